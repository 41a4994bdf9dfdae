// Mesh: the tangent stream. The mender runs once over the mesh's vertices; its split vertices grow the
// vertex and index slices; the frames go into a 32-byte-per-vertex slice bound as stream 1. The tangent
// cache (off unless switched on) keeps mender results in "Tangents" as a mend file behind our header
// and a tangent file; a cache is used only when it matches this mesh exactly.
//
//   helpers            mender input, hashing, file names
//   BuildTangentFrames the build and its failure paths; BindTangentStream for Mesh::Render
//   cache files        LoadTangentCache, SaveTangentCache, ReadMendFile, WriteMendFile
#include <windows.h>

#include <d3dx9fvf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <lumivale/paths.h>

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/effects/Material.h"
#include "engine/render/TexMap.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshMender.h"

namespace {

// The FVF the tangent slices are created with; each of their records is kTangentRecord bytes.
constexpr DWORD kTangentFVF = 0xA0200;
// Eight floats per vertex: the tangent's xyz and 1, then the binormal's xyz and its w.
constexpr uint32_t kTangentRecord = 32;
// 16-bit indices reach at most 65536 vertices (0 to 65535), so a mend that splits past this count
// is dropped.
constexpr uint32_t kMaxMendVertices = 65536;
// A mend file starts with these four bytes, then the version, load vertex count, index count and
// input hash, kCacheHeader bytes in all. The split vertex count follows at offset 20.
constexpr char kCacheMagic[4] = {'L', 'V', 'T', 'M'};
constexpr uint32_t kCacheVersion = 1;
constexpr uint32_t kCacheHeader = 20;

// Off by default; SetTangentCacheEnabled switches it for every mesh at once.
bool s_bTangentCache = false;

bool Finite(const float* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// 32-bit FNV-1a with its standard offset basis and prime. Passing an earlier hash continues it
// over more data, as HashMenderInput does.
uint32_t Fnv1a(const void* data, size_t size, uint32_t hash = 2166136261u) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

uint32_t ReadU32(const uint8_t* at) {
  uint32_t value;
  // memcpy permits unaligned reads; the value is in the machine's byte order, the order
  // WriteMendData writes in.
  std::memcpy(&value, at, 4);
  return value;
}

// Scene-file names become one file name inside "Tangents": no separators, drive colons or "..".
std::string SafeFileName(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  // For example, "lvl/a..b" becomes "lvl_a_b".
  for (size_t at = name.find(".."); at != std::string::npos; at = name.find("..", at)) name.replace(at, 2, "_");
  return name;
}

// The whole of a file of the main storage, or false when it cannot be opened.
bool ReadStorageFile(const std::string& name, std::vector<uint8_t>& bytes, uint32_t limit) {
  Storage::IStorage* storage = Storage::GetMainStorage();
  Storage::IStorageFile* file = storage->Open(name);
  if (!file) return false;
  // The limit is checked before anything is allocated; a larger file is closed unread, and the
  // bytes come back empty.
  const uint32_t size = file->Size();
  const bool fits = size <= limit;
  if (fits) {
    bytes.resize(size);
    if (size) file->Read(bytes.data(), size);
  }
  storage->Close(file);
  if (!fits) bytes.clear();
  return fits;
}

}  // namespace

void Mesh::SetTangentCacheEnabled(bool on) { s_bTangentCache = on; }
bool Mesh::IsTangentCacheEnabled() { return s_bTangentCache; }

// ---------------------------------------------------------------------------------------------
// the build

namespace {

// Mender records from the vertices: position, normal ((0, 0, 1) when too short), one texture set.
// False (with the reason) when the layout is too short or a value is not finite.
bool FillMenderInput(const Mesh& mesh, const std::vector<uint8_t>& vertices, std::vector<MeshMender::VertexRecord>& out,
                     const char** fault) {
  // The bump map chooses the set: a non-zero texture coordinate index takes the second set at
  // offset 32, otherwise the first at offset 24, right after position and normal.
  int texCoordSet = 0;
  if (Material* material = mesh.m_pMaterial) {
    const MaterialMapEntry& bump = material->GetMapEntry(SlotBump);
    if (bump.map && bump.map->GetTexCoordIndex() != 0) texCoordSet = 1;
  }
  const uint32_t stride = mesh.m_nStride;
  const uint32_t texOffset = texCoordSet ? 32 : 24;
  // Every vertex must lie whole inside the data, so the loop below never reads past it.
  if (stride < texOffset + 8 || vertices.size() < static_cast<size_t>(stride) * mesh.m_nVertices) {
    *fault = "the vertex layout holds no position, normal and texture set";
    return false;
  }
  // Value-initialised, so the tangent and binormal fields start at zero and hash the same on every
  // run.
  out.assign(mesh.m_nVertices, MeshMender::VertexRecord{});
  for (uint32_t i = 0; i < mesh.m_nVertices; ++i) {
    const uint8_t* v = vertices.data() + static_cast<size_t>(i) * stride;
    MeshMender::VertexRecord& r = out[i];
    std::memcpy(&r.pos, v, 12);
    std::memcpy(&r.normal, v + 12, 12);
    std::memcpy(&r.s, v + texOffset, 4);
    std::memcpy(&r.t, v + texOffset + 4, 4);
    if (!Finite(&r.pos.x, 3) || !Finite(&r.normal.x, 3) || !Finite(&r.s, 2)) {
      *fault = "a position, normal or texture coordinate is not finite";
      return false;
    }
    // A normal no longer than float epsilon becomes +Z, so the mender always gets a direction.
    if (D3DXVec3Length(&r.normal) <= 1.1920929e-7f) r.normal = D3DXVECTOR3(0, 0, 1);
  }
  return true;
}

uint32_t HashMenderInput(const std::vector<MeshMender::VertexRecord>& records, const std::vector<uint16_t>& indices,
                         uint32_t indexCount) {
  // The hash covers the records as the mender receives them, substituted normals included, and
  // only the indices of whole faces. A cache file must match it.
  uint32_t hash = Fnv1a(records.data(), records.size() * sizeof(MeshMender::VertexRecord));
  return Fnv1a(indices.data(), std::min<size_t>(indexCount, indices.size()) * sizeof(uint16_t), hash);
}

}  // namespace

void Mesh::BuildTangentFramesIfNeeded() {
  // An existing tangent slice, or no material, leaves nothing to build.
  if (m_pTangentBuffer || m_pRecomputedTangentBuffer || !m_pMaterial) return;
  // The technique is fetched before NeedsTangentFrame is asked, the same order BindTangentStream
  // uses.
  m_pMaterial->GetTechnique();
  if (m_pMaterial->NeedsTangentFrame()) BuildTangentFrames();
}

void Mesh::BuildTangentFrames() {
  if (m_bTangentsBuilt) return;
  // Set before any failure path, so the build runs at most once, and a mesh that fails below stays
  // without frames.
  m_bTangentsBuilt = true;
  const std::string owner = m_pOwner ? m_pOwner->Object::GetName() : std::string();
  if (m_nFaces == 0 || m_nVertices == 0) return;
  // A mesh with recomputed normals gets its frames from that copy, into a slice of its own.
  const bool copy = m_bRecomputeNormals;
  if (copy && !m_bNormalsRecomputed) RecomputeNormals();

  const char* fault = nullptr;
  std::vector<MeshMender::VertexRecord> records;
  if (!FillMenderInput(*this, MenderVertices(copy), records, &fault)) {
    LogMessage("Object %s mesh %u: %s, no tangent frames\n", owner.c_str(), m_nIndex, fault);
    return;
  }
  // The load-time count and hash are kept for SaveTangentCache(copy) and WriteMendFile, which run
  // after m_nVertices has changed.
  const uint32_t loadVertices = m_nVertices;
  const uint32_t inputHash = HashMenderInput(records, *m_pIndexData, m_nFaces * 3);
  m_nLoadVertices = loadVertices;
  m_nCacheHash = inputHash;
  m_vertexMap.clear();
  m_indices32.clear();
  ManagedVertexBufferPtr tangents;
  // On success, LoadTangentCache has already filled the map, the indices, the vertex count and the
  // tangent slice.
  const bool cached = s_bTangentCache && LoadTangentCache(copy);
  if (cached) {
    tangents = copy ? m_pRecomputedTangentBuffer : m_pTangentBuffer;
  } else {
    m_indices32.assign(m_pIndexData->begin(), m_pIndexData->end());
    // Whole triangles only: the index list may end in a partial one.
    m_indices32.resize(static_cast<size_t>(m_nFaces) * 3);
    MeshMender mender;
    // The mender replaces records, indices and map in place. Afterwards records[i] is new vertex
    // i, and m_vertexMap[i] is the input vertex it came from.
    mender.BuildTangentFrames(records, m_indices32, m_vertexMap);
    // For example, 65000 input vertices split to 66000 cannot be indexed in 16 bits, so the build
    // stops with the buffers, counts and vertex data unchanged.
    if (records.size() > kMaxMendVertices) {
      LogMessage("Object %s mesh %u: %zu vertices after the tangent build exceed 16-bit indices, no tangent frames\n",
                 owner.c_str(), m_nIndex, records.size());
      m_vertexMap.clear();
      m_indices32.clear();
      return;
    }
  }
  // One new vertex per map entry.
  const uint32_t count = static_cast<uint32_t>(m_vertexMap.size());

  // New slices first; the mesh changes only when all of them exist.
  auto* vertexManager = VertexBufferManager::Instance();
  // Each slice is created only if the one before it was, so a failure leaves the later pointers
  // null for the check below.
  const std::string name = BufferName();
  ManagedVertexBufferPtr vertexSlice =
      vertexManager->CreateBuffer(count * m_nStride, m_dwFVF, VertexUsage(), D3DPOOL_DEFAULT, false, name);
  ManagedIndexBufferPtr indexSlice =
      vertexSlice ? IndexBufferManager::Instance()->CreateBuffer(static_cast<uint32_t>(m_indices32.size() * 2),
                                                                 D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                                 false, name)
                  : nullptr;
  if (!cached && indexSlice) {
    tangents = vertexManager->CreateBuffer(count * kTangentRecord, kTangentFVF, VertexUsage(), D3DPOOL_DEFAULT, false,
                                           name);
  }
  uint8_t* vertexBytes = vertexSlice ? static_cast<uint8_t*>(vertexSlice->GetData(true)) : nullptr;
  uint16_t* indexBytes = indexSlice ? static_cast<uint16_t*>(indexSlice->GetData(true)) : nullptr;
  // A fresh tangent slice is opened for writing; a cached one is only read, since its frames are
  // already in it.
  float* tangentBytes = tangents ? static_cast<float*>(tangents->GetData(!cached)) : nullptr;
  // On failure both tangent slices are dropped, including one a cache load just set, and the
  // vertex count goes back to the load count.
  if (!vertexBytes || !indexBytes || !tangentBytes) {
    LogMessage("Object %s mesh %u: tangent build buffers could not be created, no tangent frames\n", owner.c_str(),
               m_nIndex);
    m_pTangentBuffer.reset();
    m_pRecomputedTangentBuffer.reset();
    m_vertexMap.clear();
    m_indices32.clear();
    m_nVertices = loadVertices;
    return;
  }

  // The old vertices are laid out by the map. The recomputed copy is remapped too, and stays empty
  // when there is none.
  auto remapped = std::make_shared<std::vector<uint8_t>>(RemapVertices(*m_pVertexData));
  std::vector<uint8_t> recomputed = RemapVertices(m_recomputedVertexData);
  // The new slice holds the copy the old one held.
  const std::vector<uint8_t>& drawn = m_bRecomputedInSlice && !recomputed.empty() ? recomputed : *remapped;
  std::memcpy(vertexBytes, drawn.data(), std::min(drawn.size(), static_cast<size_t>(count) * m_nStride));
  // The narrowing stays in range, because the vertex count was held to 65536, either above or by
  // the cache's checks.
  for (size_t i = 0; i < m_indices32.size(); ++i) indexBytes[i] = static_cast<uint16_t>(m_indices32[i]);
  if (!cached) {
    for (uint32_t i = 0; i < count; ++i) {
      const MeshMender::VertexRecord& r = records[i];
      float* out = tangentBytes + i * 8;
      std::memcpy(out, &r.tangent, 12);
      // Tangent w is always 1; the binormal keeps the mender's binormalW.
      out[3] = 1.0f;
      std::memcpy(out + 4, &r.binormal, 12);
      out[7] = r.binormalW;
    }
  }

  if (IsSkinned()) {
    const std::vector<BoneWeights> kept = m_boneWeights;
    m_boneWeights.resize(count);
    // Bone weights follow the same map, so each new vertex is weighted like its source vertex.
    for (uint32_t i = 0; i < count; ++i) m_boneWeights[i] = kept[m_vertexMap[i]];
  }
  // The commit: only here does the mesh take its new slices, counts and CPU copies.
  m_pVertexBuffer = vertexSlice;
  m_pIndexBuffer = indexSlice;
  m_nVertices = count;
  m_nFaces = static_cast<uint32_t>(m_indices32.size() / 3);
  m_pVertexData = remapped;
  m_recomputedVertexData = std::move(recomputed);
  (copy ? m_pRecomputedTangentBuffer : m_pTangentBuffer) = tangents;
  if (IsSkinned()) {
    // The bone info buffer is rebuilt for the new vertex count, and the bone table is marked for
    // rebuilding.
    CreateBoneInfoBuffer();
    m_bBoneTableBuilt = false;
  }
  // Only fresh results are saved; a cache that was just loaded is not written again.
  if (s_bTangentCache && !cached) SaveTangentCache(copy, loadVertices, inputHash);
}

std::vector<uint8_t> Mesh::RemapVertices(const std::vector<uint8_t>& vertices) const {
  std::vector<uint8_t> remapped;
  // An empty source, such as a recomputed copy that was never made, gives an empty result, which
  // the build treats as absent.
  if (vertices.empty()) return remapped;
  remapped.resize(m_vertexMap.size() * m_nStride);
  // For example, map {0, 1, 1, 2} gives four vertices, with input vertex 1 appearing twice.
  for (size_t i = 0; i < m_vertexMap.size(); ++i) {
    std::memcpy(remapped.data() + i * m_nStride, vertices.data() + static_cast<size_t>(m_vertexMap[i]) * m_nStride,
                m_nStride);
  }
  return remapped;
}

const std::vector<uint8_t>& Mesh::MenderVertices(bool copy) const {
  // The recomputed copy is used only when requested and only when it is as long as the original;
  // otherwise the original is used.
  return copy && m_recomputedVertexData.size() == m_pVertexData->size() ? m_recomputedVertexData : *m_pVertexData;
}

UINT Mesh::BindTangentStream(IDirect3DDevice9* device) {
  bool needs = false;
  if (m_pMaterial) {
    m_pMaterial->GetTechnique();
    needs = m_pMaterial->NeedsTangentFrame();
  }
  // A reference to the member, so a build on the next line is seen by the check after it.
  const ManagedVertexBufferPtr& slice = m_bRecomputeNormals ? m_pRecomputedTangentBuffer : m_pTangentBuffer;
  if (needs && !slice) BuildTangentFrames();
  if (needs && slice) {
    slice->Update();
    device->SetStreamSource(1, slice->GetBuffer(), slice->GetOffset(), kTangentRecord);
    // Returns the number of streams bound: 2 with the tangent stream, 1 without it.
    return 2;
  }
  // Otherwise stream 1 is cleared, so a tangent stream set for an earlier draw does not stay
  // bound.
  device->SetStreamSource(1, nullptr, 0, 0);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// cache files

std::string Mesh::TangentCacheName(bool copy, bool tangentFile) const {
  const std::string owner = SafeFileName(m_pOwner ? m_pOwner->Object::GetName() : std::string());
  // For example, owner "Rock" and mesh 2 give "Rock2.mend" and "Rock2.tbn", or "Rock2.mends" and
  // "Rock2.tbns" for the recomputed-normal copy.
  const char* format = tangentFile ? (copy ? "%s%u.tbns" : "%s%u.tbn") : (copy ? "%s%u.mends" : "%s%u.mend");
  return FormatString(format, owner.c_str(), m_nIndex);
}

bool Mesh::LoadTangentCache(bool copy) {
  static Storage::CDiskStorage* folder = [] {
    // Once per process, behind every other storage: the cache never shadows a resource.
    static Storage::CDiskStorage disk;
    disk.SetRoot("Tangents");
    Storage::GetMainStorage()->AddStorage(&disk, false);
    return &disk;
  }();
  (void)folder;
  // The names carry no folder; they are opened through the main storage, which holds the disk
  // storage added above.
  const std::string mendName = TangentCacheName(copy, false);
  const std::string tangentName = TangentCacheName(copy, true);
  std::vector<MeshMender::VertexRecord> records;
  const char* fault = nullptr;
  if (!FillMenderInput(*this, MenderVertices(copy), records, &fault)) return false;
  // The same input hash BuildTangentFrames computes, so a cache loads only for the same vertices
  // and whole-face indices.
  const uint32_t hash = HashMenderInput(records, *m_pIndexData, m_nFaces * 3);

  std::vector<uint32_t> map, indices;
  // m_nVertices is still the load-time count here.
  if (!ReadMendData(mendName, m_nVertices, hash, map, indices)) return false;
  const uint32_t count = static_cast<uint32_t>(map.size());
  std::vector<uint8_t> bytes;
  // The limit is one byte past the expected size: a longer file is refused unread, and one that
  // fits but differs fails the length check below.
  if (!ReadStorageFile(tangentName, bytes, count * kTangentRecord + 1)) return false;
  const char* check = nullptr;
  if (bytes.size() != static_cast<size_t>(count) * kTangentRecord) {
    check = "length";
  } else if (!Finite(reinterpret_cast<const float*>(bytes.data()), static_cast<int>(bytes.size() / 4))) {
    check = "finite values";
  }
  if (check) {
    LogMessage("Tangent cache %s failed the %s check, frames rebuilt\n", tangentName.c_str(), check);
    return false;
  }
  ManagedVertexBufferPtr slice = VertexBufferManager::Instance()->CreateBuffer(
      count * kTangentRecord, kTangentFVF, VertexUsage(), D3DPOOL_DEFAULT, false, BufferName());
  void* target = slice ? slice->GetData(true) : nullptr;
  // Mesh state changes only after every check has passed and the slice exists.
  if (!target) return false;
  std::memcpy(target, bytes.data(), bytes.size());
  (copy ? m_pRecomputedTangentBuffer : m_pTangentBuffer) = slice;
  m_vertexMap = std::move(map);
  m_indices32 = std::move(indices);
  m_nVertices = count;
  return true;
}

bool Mesh::ReadMendData(const std::string& name, uint32_t loadVertices, uint32_t hash, std::vector<uint32_t>& map,
                        std::vector<uint32_t>& indices) const {
  Storage::IStorage* storage = Storage::GetMainStorage();
  Storage::IStorageFile* file = storage->Open(name);
  if (!file) return false;
  const uint32_t size = file->Size();
  // Only whole faces count, as in the hash.
  const uint32_t indexCount = m_nFaces * 3;
  const char* check = nullptr;
  // The 20 header bytes plus the split vertex count word.
  uint8_t head[kCacheHeader + 4] = {};
  uint32_t count = 0;
  if (size < sizeof head) {
    check = "length";
  } else {
    file->Read(head, sizeof head);
    count = ReadU32(head + 20);
    if (std::memcmp(head, kCacheMagic, 4) != 0) {
      check = "magic";
    } else if (ReadU32(head + 4) != kCacheVersion) {
      check = "version";
    } else if (ReadU32(head + 8) != loadVertices || ReadU32(head + 12) != indexCount) {
      check = "counts";
    } else if (ReadU32(head + 16) != hash) {
      check = "hash";
    } else if (count < loadVertices || count > kMaxMendVertices) {
      check = "vertex count";
    } else if (size != sizeof head + 4ull * count + 4 + 4ull * indexCount) {
      // Checked before anything is allocated: the counts say exactly how long the file is.
      check = "length";
    }
  }
  // Once the size matches, every read below stays inside the file. For example, 4 split vertices
  // and one face make 24 + 16 + 4 + 12 = 56 bytes.
  if (!check) {
    map.resize(count);
    file->Read(map.data(), count * 4);
    uint8_t m[4];
    file->Read(m, 4);
    indices.resize(indexCount);
    if (indexCount) file->Read(indices.data(), indexCount * 4);
    // The stored index count must repeat the header's count.
    if (ReadU32(m) != indexCount) {
      check = "index count";
    } else {
      for (uint32_t entry : map) {
        // Every map entry must name an input vertex.
        if (entry >= loadVertices) check = "map entry";
      }
      for (size_t k = 0; k < indices.size() && !check; ++k) {
        // Each cached index must map back to the input index at the same place, so the cached
        // triangles are the input triangles over split vertices. For example, input index 5 may be
        // stored as 70 only if map[70] is 5.
        if (indices[k] >= count || map[indices[k]] != (*m_pIndexData)[k]) check = "index";
      }
    }
  }
  // Closed on every path once opened.
  storage->Close(file);
  if (check) {
    LogMessage("Tangent cache %s failed the %s check, frames rebuilt\n", name.c_str(), check);
    // On any failed check both outputs are emptied.
    map.clear();
    indices.clear();
    return false;
  }
  return true;
}

// Uses the load-time count and hash stored by BuildTangentFrames, not values from the current
// mesh.
void Mesh::SaveTangentCache(bool copy) { SaveTangentCache(copy, m_nLoadVertices, m_nCacheHash); }

void Mesh::SaveTangentCache(bool copy, uint32_t loadVertices, uint32_t hash) {
  // Nothing is saved before a mend has produced a map and indices.
  if (m_vertexMap.empty() || m_indices32.empty()) return;
  // The result is not checked, so a folder that already exists is fine.
  CreateDirectoryA("Tangents", nullptr);
  const std::string mendPath = "Tangents\\" + TangentCacheName(copy, false);
  WriteMendData(mendPath, loadVertices, hash);
  const ManagedVertexBufferPtr& slice = copy ? m_pRecomputedTangentBuffer : m_pTangentBuffer;
  // The mend file is already written even when no tangent slice can be read.
  const void* frames = slice ? slice->GetData(false) : nullptr;
  if (!frames) return;
  const std::string tangentPath = "Tangents\\" + TangentCacheName(copy, true);
  if (FILE* out = fopen(platform::MapPath(tangentPath.c_str()).c_str(), "wb")) {
    // Writes m_nVertices records, the count after the split.
    fwrite(frames, kTangentRecord, m_nVertices, out);
    fclose(out);
  }
}

void Mesh::WriteMendData(const std::string& path, uint32_t loadVertices, uint32_t hash) const {
  FILE* out = fopen(platform::MapPath(path.c_str()).c_str(), "wb");
  if (!out) return;
  // head[0] is never written: the magic bytes take its place, followed by the version, load count,
  // index count and hash, 20 bytes as ReadMendData expects.
  const uint32_t head[5] = {0, kCacheVersion, loadVertices, m_nFaces * 3, hash};
  fwrite(kCacheMagic, 1, 4, out);
  fwrite(head + 1, 4, 4, out);
  const uint32_t n = static_cast<uint32_t>(m_vertexMap.size());
  const uint32_t m = static_cast<uint32_t>(m_indices32.size());
  // Then come the vertex count, the map, the index count and the indices, four bytes each, which
  // is the layout ReadMendData's length check expects.
  fwrite(&n, 4, 1, out);
  fwrite(m_vertexMap.data(), 4, n, out);
  fwrite(&m, 4, 1, out);
  fwrite(m_indices32.data(), 4, m, out);
  fclose(out);
}

// Writes with the stored load-time count and hash.
void Mesh::WriteMendFile(const std::string& path) { WriteMendData(path, m_nLoadVertices, m_nCacheHash); }

bool Mesh::ReadMendFile(const std::string& path) {
  // Once frames are built, the stored load values describe the input, because the current mesh has
  // been remapped.
  uint32_t loadVertices = m_nLoadVertices, hash = m_nCacheHash;
  if (!m_bTangentsBuilt) {
    // Not built yet: the mesh as it is now is the load-time input.
    std::vector<MeshMender::VertexRecord> records;
    const char* fault = nullptr;
    if (!FillMenderInput(*this, MenderVertices(m_bRecomputeNormals), records, &fault)) return false;
    loadVertices = m_nVertices;
    hash = HashMenderInput(records, *m_pIndexData, m_nFaces * 3);
  }
  std::vector<uint32_t> map, indices;
  if (!ReadMendData(path, loadVertices, hash, map, indices)) return false;
  // Only the map, the indices and the vertex count change; the slices and the vertex data stay as
  // they are.
  m_vertexMap = std::move(map);
  m_indices32 = std::move(indices);
  m_nVertices = static_cast<uint32_t>(m_vertexMap.size());
  return true;
}
