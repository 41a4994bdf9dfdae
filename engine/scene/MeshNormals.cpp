// Mesh: recomputed smooth normals and which copy the vertex slice holds; the render information a
// mesh writes per pass while asked to.
#include <d3d9.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include <lumivale/paths.h>

#include "engine/core/Log.h"
#include "engine/debug/DebugInfo.h"
#include "engine/effects/Material.h"
#include "engine/effects/Technique.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"

namespace {

typedef std::tuple<int32_t, int32_t, int32_t> PositionKey;

// Coordinates times 10000, truncated toward zero; values beyond 32 bits saturate.
int32_t KeyOf(float coordinate) {
  // A double holds any float times 10000 without overflow, so the range checks can run before the
  // cast. For example, 1.23456 scales to 12345.6 and keys as 12345, and -0.00004 scales to -0.4
  // and keys as 0, the same key as 0.00004.
  const double scaled = static_cast<double>(coordinate) * 10000.0;
  // A NaN coordinate fails this comparison as well, so it keys as the minimum rather than reaching
  // the cast.
  if (!(scaled > -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (!(scaled < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(scaled);
}

// An owner name reaches the file system as a folder name: no separators, drive colons or parent steps.
std::string SafeFolderPart(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  // For example, "a/b..c" becomes "a_b__c". The search resumes at the replaced spot, which now
  // holds "__" and cannot match again.
  for (size_t at = name.find(".."); at != std::string::npos; at = name.find("..", at)) name.replace(at, 2, "__");
  return name;
}

}  // namespace

void Mesh::RecomputeNormals() {
  // The copy starts as the original, so it is full length even when no normal is written, and a
  // vertex that no face uses keeps its own normal.
  m_recomputedVertexData = *m_pVertexData;
  // Without a normal in the format there is nothing to write (the bytes after the position are
  // something else, or past the vertex).
  if (!(m_dwFVF & D3DFVF_NORMAL) || m_nStride < 24) {
    m_bNormalsRecomputed = true;
    return;
  }
  // The position is the first 12 bytes of each vertex, and the normal is the 12 bytes after it,
  // which the loop below writes at offset 12.
  auto position = [this](uint32_t v) {
    D3DXVECTOR3 p;
    std::memcpy(&p, m_pVertexData->data() + static_cast<size_t>(v) * m_nStride, sizeof p);
    return p;
  };
  auto keyOf = [](const D3DXVECTOR3& p) { return PositionKey(KeyOf(p.x), KeyOf(p.y), KeyOf(p.z)); };
  std::map<PositionKey, std::vector<uint32_t>> vertices;
  // Vertices are grouped by quantised position, so every vertex at a shared position receives the
  // same averaged normal.
  for (uint32_t v = 0; v < m_nVertices; ++v) vertices[keyOf(position(v))].push_back(v);

  std::map<PositionKey, std::vector<D3DXVECTOR3>> normals;
  const std::vector<uint16_t>& indices = *m_pIndexData;
  // The face count is clamped to the whole triangles the index list really holds.
  const size_t faces = std::min<size_t>(m_nFaces, indices.size() / 3);
  for (size_t f = 0; f < faces; ++f) {
    const D3DXVECTOR3 a = position(indices[f * 3]), b = position(indices[f * 3 + 1]), c = position(indices[f * 3 + 2]);
    const D3DXVECTOR3 ca = c - a, ba = b - a;
    D3DXVECTOR3 n;
    // The cross of (c - a) with (b - a) sets the facing of n. Each face adds its unit normal once
    // per corner, so faces weigh equally whatever their area.
    D3DXVec3Cross(&n, &ca, &ba);
    D3DXVec3Normalize(&n, &n);
    for (const D3DXVECTOR3* corner : {&a, &b, &c}) normals[keyOf(*corner)].push_back(n);
  }
  for (const auto& entry : normals) {
    D3DXVECTOR3 sum(0, 0, 0);
    for (const D3DXVECTOR3& n : entry.second) sum += n;
    D3DXVec3Normalize(&sum, &sum);
    for (uint32_t v : vertices[entry.first]) {
      std::memcpy(m_recomputedVertexData.data() + static_cast<size_t>(v) * m_nStride + 12, &sum, sizeof sum);
    }
  }
  m_bNormalsRecomputed = true;
}

void Mesh::UseRecomputedNormals(bool wanted) {
  // Nothing to do when the slice already holds the wanted copy.
  if (wanted == m_bRecomputedInSlice) return;
  if (m_bRecomputeNormals && !m_bNormalsRecomputed) RecomputeNormals();
  uint8_t* slice = m_pVertexBuffer ? static_cast<uint8_t*>(m_pVertexBuffer->GetData(true)) : nullptr;
  // With no writable slice the flag stays unchanged, so a later call tries again.
  if (!slice) return;
  const std::vector<uint8_t>& copy = wanted ? m_recomputedVertexData : *m_pVertexData;
  // Never more bytes than the slice's vertices or the copy's length.
  const size_t bytes = std::min<size_t>(static_cast<size_t>(m_nStride) * m_nVertices, copy.size());
  if (bytes) std::memcpy(slice, copy.data(), bytes);
  m_bRecomputedInSlice = wanted;
}

void Mesh::WriteRenderInfoForPass(int pass) {
  const std::string owner = m_pOwner ? m_pOwner->Object::GetName() : std::string();
  LogMessage("Out render information %u mesh of %s object\n", m_nIndex, owner.c_str());
  // For example, owner "Rock", mesh 3 and pass 1 give the folder "Rock_Mesh03_Pass01".
  WriteRenderInfo(FormatString("%s_Mesh%02u_Pass%02u", SafeFolderPart(owner).c_str(), m_nIndex, pass));
}

void Mesh::WriteRenderInfo(const std::string& folder) {
  DumpDeviceState(folder);
  const std::string path = folder + "\\MeshInfo.txt";
  // The file is created even without a material, and then stays empty.
  FILE* file = std::fopen(platform::MapPath(path.c_str()).c_str(), "wb");
  if (!file) return;
  if (m_pMaterial) {
    const MaterialEffectState& state = m_pMaterial->GetEffectState();
    if (state.ambientEffect) {
      const Technique& ambient = m_pMaterial->GetAmbientTechnique();
      std::fprintf(file, "Ambient effect: %s [%u]\n", ambient.GetName().c_str(),
                   static_cast<unsigned>(ambient.GetPassCount()));
    }
    Technique* technique = m_pMaterial->GetTechnique();
    std::fprintf(file, "Effect: %s; Technique: %s [%u]\n", m_pMaterial->GetEffectName().c_str(),
                 technique ? technique->GetName().c_str() : "", technique ? static_cast<unsigned>(technique->GetPassCount()) : 0u);
  }
  std::fclose(file);
}
