// Mesh: validation and construction (skin split, buffers, material, box), drawing pass by pass,
// the frustum and occlusion tests, copies and the vertex-slice usage.
#include "engine/scene/Mesh.h"
#include "engine/core/Geometry.h"

#include <d3dx9fvf.h>
#include <d3dx9mesh.h>

#include <cstring>
#include <limits>

#include "engine/core/Log.h"
#include "engine/effects/Material.h"
#include "engine/effects/Technique.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/FrustumPlanes.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Occluders.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Scene.pb.h"

namespace {

constexpr DWORD kSkinBits = 0x0004 | 0x0008 | 0x1000;
using geometry_constants::kFloatMax;

}  // namespace

Mesh::Mesh(const ScenePack::Mesh& data, Scene* scene, GeomObject* owner, uint32_t index, bool singleFrame)
    : m_pVertexData(std::make_shared<std::vector<uint8_t>>()),
      m_pIndexData(std::make_shared<std::vector<uint16_t>>()),
      m_vBoundsMin(kFloatMax, kFloatMax, kFloatMax),
      m_vBoundsMax(-kFloatMax, -kFloatMax, -kFloatMax),
      m_pOwner(owner),
      m_nIndex(index),
      m_pScene(scene) {
  std::memset(m_frustumPlanes, 0, sizeof m_frustumPlanes);
  std::memset(&m_matWorldCache, 0, sizeof m_matWorldCache);
  const std::string ownerName = owner ? owner->Object::GetName() : std::string();
  m_dwFVF = static_cast<DWORD>(data.vertexformat());
  if (m_dwFVF & D3DFVF_DIFFUSE) LogMessage("Object %s[%u] have vertex color.\n", ownerName.c_str(), index);
  const uint32_t fileStride = D3DXGetFVFVertexSize(m_dwFVF);
  m_nStride = fileStride;
  if (data.numvertices() > 65535) LogMessage("ERROR: Object %s contain more than 65535 vertices\n", ownerName.c_str());

  m_bRecomputeNormals = scene && scene->MatchesNormalRecomputePattern(ownerName);
  if (Validate(data, fileStride)) {
    m_nVertices = static_cast<uint32_t>(data.numvertices());
    m_pVertexData->assign(data.vertices().begin(), data.vertices().end());
    if (m_dwFVF & kSkinBits) {
      // Position, then 16 bytes of blend data, then the rest: the blend data goes to the weights.
      const DWORD fvf = (m_dwFVF & ~DWORD(0x100C)) | D3DFVF_XYZ;
      const uint32_t stride = D3DXGetFVFVertexSize(fvf);
      std::vector<uint8_t> split(static_cast<size_t>(stride) * m_nVertices);
      m_boneWeights.resize(m_nVertices);
      for (uint32_t v = 0; v < m_nVertices; ++v) {
        const uint8_t* source = m_pVertexData->data() + static_cast<size_t>(v) * fileStride;
        uint8_t* target = split.data() + static_cast<size_t>(v) * stride;
        std::memcpy(target, source, 12);
        std::memcpy(target + 12, source + 28, fileStride - 28);
        std::memcpy(&m_boneWeights[v], source + 12, 16);
      }
      m_dwFVF = fvf;
      m_nStride = stride;
      *m_pVertexData = std::move(split);
    }
    const size_t indexCount = data.indices().size() / 2;
    m_pIndexData->resize(indexCount);
    if (indexCount) std::memcpy(m_pIndexData->data(), data.indices().data(), indexCount * 2);
    // Faces never reach past the index data.
    m_nFaces = static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(data.numindices()) / 3, indexCount / 3));
  }
  CreateBuffers(!IsSkinned() && singleFrame && s_bOptimize);
  UseRecomputedNormals(m_bRecomputeNormals);

  Material* material = scene ? scene->GetMaterial(data.materialname()) : nullptr;
  if (!material) {
    m_pPrivateMaterial = std::make_shared<Material>();
    m_pPrivateMaterial->SetName(data.materialname());
    material = m_pPrivateMaterial.get();
  } else if (material->IsMapEnabled(SlotLight) && ((m_dwFVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) == 1) {
    // A light map on a mesh with one texture set reads that set.
    if (Map* lightMap = material->GetMapEntry(SlotLight).map) lightMap->SetTexCoordIndex(0);
  }
  SetMaterial(material);

  if (IsSkinned()) {
    for (const ScenePack::Bone& bone : data.bone()) {
      m_bones.push_back(MeshBone{bone.name(), static_cast<uint8_t>(bone.index() & 0xFF)});
    }
  }
  ComputeBox();
}

bool Mesh::Validate(const ScenePack::Mesh& data, uint32_t fileStride) {
  const std::string ownerName = m_pOwner ? m_pOwner->Object::GetName() : std::string();
  const char* fault = nullptr;
  if (fileStride == 0) {
    fault = "unknown vertex format";
  } else if (data.numvertices() < 0 || data.numindices() < 0) {
    fault = "negative count";
  } else if (data.vertices().size() != static_cast<size_t>(data.numvertices()) * fileStride) {
    fault = "vertex bytes do not match the vertex count";
  } else if ((m_dwFVF & kSkinBits) && fileStride < 28) {
    fault = "skinned vertex shorter than its blend data";
  } else {
    const size_t count = data.indices().size() / 2;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.indices().data());
    for (size_t i = 0; i < count; ++i) {
      const uint32_t value = bytes[i * 2] | (uint32_t(bytes[i * 2 + 1]) << 8);
      if (value >= static_cast<uint32_t>(data.numvertices())) {
        fault = "index past the vertices";
        break;
      }
    }
  }
  if (!fault) return true;
  LogMessage("Object %s mesh %u: %s, mesh left empty\n", ownerName.c_str(), m_nIndex, fault);
  m_dwFVF = fileStride ? m_dwFVF : D3DFVF_XYZ;
  if (m_dwFVF & kSkinBits) m_dwFVF = (m_dwFVF & ~DWORD(0x100C)) | D3DFVF_XYZ;
  m_nStride = D3DXGetFVFVertexSize(m_dwFVF);
  return false;
}

Mesh::Mesh(const Mesh& source)
    : RefCounter(),
      m_recomputedVertexData(source.m_recomputedVertexData),
      m_bNormalsRecomputed(source.m_bNormalsRecomputed),
      m_bRecomputedInSlice(source.m_bRecomputedInSlice),
      m_bRecomputeNormals(source.m_bRecomputeNormals),
      m_pVertexData(source.m_pVertexData),
      m_nVertices(source.m_nVertices),
      m_pIndexData(source.m_pIndexData),
      m_nFaces(source.m_nFaces),
      m_pMaterial(source.m_pMaterial),
      m_pTechnique(source.m_pTechnique),
      m_bOmniPass(source.m_bOmniPass),
      m_dwFVF(source.m_dwFVF),
      m_boneWeights(source.m_boneWeights),
      m_bTransparent(source.m_bTransparent),
      m_pVertexBuffer(source.m_pVertexBuffer),
      m_nStride(source.m_nStride),
      m_pIndexBuffer(source.m_pIndexBuffer),
      m_dwCullMode(source.m_dwCullMode),
      m_vBoundsMin(source.m_vBoundsMin),
      m_vBoundsMax(source.m_vBoundsMax),
      m_bVisible(source.m_bVisible),
      m_matWorldCache(source.m_matWorldCache),
      m_bFrustumTest(source.m_bFrustumTest),
      m_bSetFVF(source.m_bSetFVF),
      m_bUseMaterial(source.m_bUseMaterial),
      m_bones(source.m_bones),
      m_bRenderInfo(source.m_bRenderInfo),
      m_pOwner(source.m_pOwner),
      m_nIndex(source.m_nIndex),
      m_pOccluders(source.m_pOccluders),
      m_bOccluded(source.m_bOccluded),
      m_bUsageOverride(source.m_bUsageOverride),
      m_dwUsageOverride(source.m_dwUsageOverride),
      m_pScene(source.m_pScene),
      m_bHardwareSkinning(source.m_bHardwareSkinning),
      m_pPrivateMaterial(source.m_pPrivateMaterial) {
  std::memcpy(m_boxCorners, source.m_boxCorners, sizeof m_boxCorners);
  std::memcpy(m_frustumPlanes, source.m_frustumPlanes, sizeof m_frustumPlanes);
  CopyStreamState(source);
}

Mesh* Mesh::Clone() const {
  Mesh* clone = new Mesh(*this);
  clone->m_pOccluders = nullptr;
  clone->m_bOccluded = false;
  clone->m_pVertexData = std::make_shared<std::vector<uint8_t>>(*m_pVertexData);
  const uint32_t bytes = m_nStride * m_nVertices;
  const std::string owner = m_pOwner ? m_pOwner->Object::GetName() : std::string();
  clone->m_pVertexBuffer = VertexBufferManager::Instance()->CreateBuffer(
      bytes, m_dwFVF, VertexUsage(), D3DPOOL_DEFAULT, false, owner + FormatString("_mesh%02u_clone", m_nIndex));
  // The source's current pose, which animation may have moved away from its vertex data.
  const void* pose = m_pVertexBuffer ? m_pVertexBuffer->GetData(false) : nullptr;
  void* target = clone->m_pVertexBuffer ? clone->m_pVertexBuffer->GetData(true) : nullptr;
  if (pose && target && bytes) std::memcpy(target, pose, bytes);
  return clone;
}

Mesh::~Mesh() = default;

std::string Mesh::BufferName() const {
  const std::string owner = m_pOwner ? m_pOwner->Object::GetName() : std::string();
  return owner + FormatString("_mesh%02u", m_nIndex);
}

DWORD Mesh::VertexUsage() const {
  DWORD usage = m_bUsageOverride ? m_dwUsageOverride : (IsSkinned() ? D3DUSAGE_DYNAMIC : 0);
  return usage | D3DUSAGE_WRITEONLY;
}

void Mesh::CreateBuffers(bool optimise) {
  const std::string name = BufferName();
  const std::string ownerName = m_pOwner ? m_pOwner->Object::GetName() : std::string();
  // An empty mesh has nothing to order.
  optimise = optimise && m_nFaces > 0 && m_nVertices > 0;
  std::vector<uint16_t>& indices = *m_pIndexData;
  const uint32_t indexBytes = static_cast<uint32_t>(indices.size() * 2);
  m_pIndexBuffer = IndexBufferManager::Instance()->CreateBuffer(indexBytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                               D3DPOOL_DEFAULT, false, name);
  uint16_t* indexSlice = m_pIndexBuffer ? static_cast<uint16_t*>(m_pIndexBuffer->GetData(true)) : nullptr;
  if (indexSlice && indexBytes) std::memcpy(indexSlice, indices.data(), indexBytes);
  if (optimise) {
    std::vector<DWORD> faceRemap(m_nFaces);
    const HRESULT hr = D3DXOptimizeFaces(indices.data(), m_nFaces, m_nVertices, FALSE, faceRemap.data());
    if (FAILED(hr)) {
      LogMessage("FAILED to optimize mesh (parent object %s) index buffer: %s\n", ownerName.c_str(), GetErrorName(hr));
      optimise = false;
    } else {
      std::vector<uint16_t> reordered(indices);
      for (uint32_t f = 0; f < m_nFaces; ++f) std::memcpy(&reordered[f * 3], &indices[faceRemap[f] * 3], 6);
      indices.swap(reordered);
      if (indexSlice) std::memcpy(indexSlice, indices.data(), indexBytes);
    }
  }
  const uint32_t vertexBytes = m_nStride * m_nVertices;
  m_pVertexBuffer =
      VertexBufferManager::Instance()->CreateBuffer(vertexBytes, m_dwFVF, VertexUsage(), D3DPOOL_DEFAULT, false, name);
  uint8_t* vertexSlice = m_pVertexBuffer ? static_cast<uint8_t*>(m_pVertexBuffer->GetData(true)) : nullptr;
  if (vertexSlice && vertexBytes) std::memcpy(vertexSlice, m_pVertexData->data(), vertexBytes);
  if (optimise) {
    std::vector<DWORD> vertexRemap(m_nVertices);
    const HRESULT hr = D3DXOptimizeVertices(indices.data(), m_nFaces, m_nVertices, FALSE, vertexRemap.data());
    if (FAILED(hr)) {
      LogMessage("FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", ownerName.c_str(), GetErrorName(hr));
    } else {
      std::vector<uint8_t> reordered(m_pVertexData->size());
      for (uint32_t v = 0; v < m_nVertices; ++v) {
        std::memcpy(&reordered[static_cast<size_t>(vertexRemap[v]) * m_nStride],
                    m_pVertexData->data() + static_cast<size_t>(v) * m_nStride, m_nStride);
      }
      for (uint16_t& index : indices) index = static_cast<uint16_t>(vertexRemap[index]);
      *m_pVertexData = std::move(reordered);
      if (vertexSlice) std::memcpy(vertexSlice, m_pVertexData->data(), vertexBytes);
      if (indexSlice) std::memcpy(indexSlice, indices.data(), indexBytes);
    }
  }
}

void Mesh::ComputeBox() {
  for (uint32_t v = 0; v < m_nVertices; ++v) {
    float p[3];
    std::memcpy(p, m_pVertexData->data() + static_cast<size_t>(v) * m_nStride, 12);
    m_vBoundsMin = D3DXVECTOR3(std::min(m_vBoundsMin.x, p[0]), std::min(m_vBoundsMin.y, p[1]),
                               std::min(m_vBoundsMin.z, p[2]));
    m_vBoundsMax = D3DXVECTOR3(std::max(m_vBoundsMax.x, p[0]), std::max(m_vBoundsMax.y, p[1]),
                               std::max(m_vBoundsMax.z, p[2]));
  }
  const D3DXVECTOR3& a = m_vBoundsMin;
  const D3DXVECTOR3& b = m_vBoundsMax;
  m_boxCorners[0] = D3DXVECTOR3(a.x, a.y, a.z);
  m_boxCorners[1] = D3DXVECTOR3(b.x, b.y, b.z);
  m_boxCorners[2] = D3DXVECTOR3(a.x, a.y, b.z);
  m_boxCorners[3] = D3DXVECTOR3(a.x, b.y, b.z);
  m_boxCorners[4] = D3DXVECTOR3(b.x, a.y, b.z);
  m_boxCorners[5] = D3DXVECTOR3(b.x, a.y, a.z);
  m_boxCorners[6] = D3DXVECTOR3(b.x, b.y, a.z);
  m_boxCorners[7] = D3DXVECTOR3(a.x, b.y, a.z);
}

void Mesh::SetMaterial(Material* material) {
  m_pMaterial = material;
  if (material) m_bTransparent = material->IsMapEnabled(SlotAlpha) || material->IsMapEnabled(SlotDiffuseAlpha);
}

namespace {

// The slice again with the usage and the same bytes; kept as it is when the new one cannot be made.
void RecreateWithUsage(ManagedVertexBufferPtr& slice, DWORD usage, const std::string& name) {
  if (!slice || slice->GetUsage() == usage) return;
  ManagedVertexBufferPtr replacement = VertexBufferManager::Instance()->CreateBuffer(
      slice->GetSize(), slice->GetFormat(), usage, slice->GetPool(), slice->IsOwnBuffer(), name);
  if (!replacement) return;
  const void* old = slice->GetData(false);
  void* target = replacement->GetData(true);
  if (old && target) std::memcpy(target, old, slice->GetSize());
  slice = replacement;
}

}  // namespace

void Mesh::SetVertexBufferUsage(DWORD usage) {
  RecreateWithUsage(m_pVertexBuffer, usage, BufferName());
  // The tangent slice follows the vertices it belongs to.
  if (m_pTangentBuffer) RecreateWithUsage(m_pTangentBuffer, usage, m_pTangentBuffer->GetName());
  if (m_pRecomputedTangentBuffer)
    RecreateWithUsage(m_pRecomputedTangentBuffer, usage, m_pRecomputedTangentBuffer->GetName());
  m_bUsageOverride = true;
  m_dwUsageOverride = usage;
}

// ---------------------------------------------------------------------------------------------
// drawing

void Mesh::Render(IDirect3DDevice9* device) {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  const bool useMaterial = m_pMaterial && m_bUseMaterial;
  int passes = 1;
  if (useMaterial) {
    passes = m_pMaterial->GetPassCount();
    if (passes <= 0) return;
    Technique* technique = m_pMaterial->GetTechnique();
    if (technique && technique != m_pTechnique) {
      m_pTechnique = technique;
      m_bOmniPass = technique->GetName() == "OmniPass";
    }
  }
  UseRecomputedNormals(m_bRecomputeNormals && m_bOmniPass);
  if (m_nFaces == 0 || !m_pVertexBuffer || !m_pIndexBuffer) return;
  for (int pass = 0; pass < passes; ++pass) {
    cache->PushStates();
    const UINT stream = BindTangentStream(device);
    if (m_bHardwareSkinning && m_pBoneInfoBuffer) {
      SetBoneMatrices(device, stream);
    } else {
      // Nothing of an earlier mesh (its bone stream) may stay bound behind this one's streams.
      device->SetStreamSource(stream, nullptr, 0, 0);
    }
    if (m_bSetFVF) {
      device->SetFVF(m_dwFVF);
      device->SetVertexShader(nullptr);
    }
    if (useMaterial) m_pMaterial->ApplyPass(device, pass);
    if (m_dwCullMode != 0) cache->SetRenderState(D3DRS_CULLMODE, m_dwCullMode);
    if (m_bRenderInfo) WriteRenderInfoForPass(pass);
    device->SetIndices(m_pIndexBuffer->GetBuffer());
    const UINT startIndex = m_pIndexBuffer->GetOffset() / 2;
    device->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(), m_nStride);
    if (cache->ApplyClipPlane()) {
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertices, startIndex, 1);
      cache->ApplyClipPlane();
    }
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertices, startIndex, m_nFaces);
    s_nTriangles += m_nFaces;
    ++s_nDrawCalls;
    cache->PopStates();
  }
}

void Mesh::UpdateFrustumVisibility() {
  const D3DXMATRIX& world = CDeviceStateManager::Instance()->GetTransform(D3DTS_WORLD);
  if (std::memcmp(m_frustumPlanes, ScenePlanes.planes, sizeof m_frustumPlanes) == 0 &&
      std::memcmp(&m_matWorldCache, &world, sizeof world) == 0) {
    return;
  }
  std::memcpy(m_frustumPlanes, ScenePlanes.planes, sizeof m_frustumPlanes);
  m_matWorldCache = world;
  m_bVisible = IsBoxInsidePlanes(ScenePlanes.planes);
}

bool Mesh::IsBoxInsidePlanes(const D3DXPLANE planes[6]) const {
  D3DXMATRIX world;
  if (m_pOwner) {
    world = m_pOwner->GetWorldMatrix();
  } else {
    D3DXMatrixIdentity(&world);
  }
  D3DXVECTOR3 corners[8];
  for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&corners[i], &m_boxCorners[i], &world);
  for (int p = 0; p < 6; ++p) {
    bool allOutside = true;
    for (int i = 0; i < 8 && allOutside; ++i) {
      if (D3DXPlaneDotCoord(&planes[p], &corners[i]) > 0.0f) allOutside = false;
    }
    if (allOutside) return false;
  }
  return true;
}

bool Mesh::TestVisibility(bool test) {
  if (test) UpdateFrustumVisibility();
  return m_bVisible;
}
