// Mesh: the bone stream ("BoneInfo") and palette ("BoneMatrices") for skinning in the vertex shader,
// the bone table behind the palette, bone renaming, bone boxes, and the copy of this state.
//
// Tables are sized by the highest bone index the mesh lists + 1 (index 255 means "no bone" and is
// skipped), so a bone index always addresses a filled entry; entries without bone object, and bind
// poses that cannot be inverted, give identity rows.
#include <algorithm>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/debug/DebugInfo.h"
#include "engine/effects/EffectVariable.h"
#include "engine/effects/Material.h"
#include "engine/effects/Technique.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"

namespace {

constexpr DWORD kBoneInfoFVF = 0x42;
// Bytes per vertex in the bone stream: three float weights (12 bytes) then four index bytes. This
// matches the memcpy layout in CreateBoneInfoBuffer and the stride SetBoneMatrices passes to
// SetStreamSource.
constexpr uint32_t kBoneInfoRecord = 16;

// Highest listed bone index + 1, index 255 left out.
size_t BoneTableSize(const std::vector<MeshBone>& bones) {
  // Example: bones with indices 0, 4 and 255 give 5. An empty list, or one holding only 255, gives
  // 0, so the tables stay empty.
  size_t size = 0;
  for (const MeshBone& bone : bones) {
    if (bone.index != 255) size = std::max<size_t>(size, bone.index + 1u);
  }
  return size;
}

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

}  // namespace

D3DXMATRIX GetBindPoseWorldMatrix(Object* object) {
  // Each ancestor's key matrix is multiplied on the right, so a point goes through the object's
  // key 0 first, then its parent's, and so on up. GetKeyMatrix(0) is dereferenced for the object
  // and every ancestor, so each must have one.
  D3DXMATRIX result = object->GetKeyMatrix(0)->matrix;
  for (Object* ancestor = object->GetParent(); ancestor; ancestor = ancestor->GetParent()) {
    D3DXMatrixMultiply(&result, &result, &ancestor->GetKeyMatrix(0)->matrix);
  }
  return result;
}

// Turning skinning off returns before touching m_bFrustumTest, so frustum testing stays off once
// it has been turned on.
void Mesh::SetEnableHardwareSkinning(bool on) {
  m_bHardwareSkinning = on;
  if (!on) return;
  if (IsSkinned() && !m_pBoneInfoBuffer) {
    CreateBoneInfoBuffer();
    // Forces SetBoneMatrices to rebuild the table on its next call.
    m_bBoneTableBuilt = false;
  }
  m_bFrustumTest = false;
}

void Mesh::CreateBoneInfoBuffer() {
  // One 16-byte record per BoneWeights entry, in the default pool.
  m_pBoneInfoBuffer = VertexBufferManager::Instance()->CreateBuffer(
      static_cast<uint32_t>(m_boneWeights.size() * kBoneInfoRecord), kBoneInfoFVF, 0, D3DPOOL_DEFAULT, false,
      "BoneInfo");
  uint8_t* out = m_pBoneInfoBuffer ? static_cast<uint8_t*>(m_pBoneInfoBuffer->GetData(true)) : nullptr;
  // With no buffer or no writable data, the records stay unwritten.
  if (!out) return;
  const size_t tableSize = BoneTableSize(m_bones);
  for (const BoneWeights& source : m_boneWeights) {
    float weights[3];
    uint8_t indices[4];
    for (int k = 0; k < 4; ++k) {
      // No bone, or an index past the table: bone 0 with no weight.
      const bool valid = source.indices[k] != 255 && source.indices[k] < tableSize;
      indices[k] = valid ? source.indices[k] : 0;
      // Only the first three slots carry a weight. Example: indices {2, 255, 9, 0} with a table
      // size of 5 become {2, 0, 0, 0}, and the weights become {w0, 0, 0}.
      if (k < 3) weights[k] = valid ? source.weights[k] : 0.0f;
    }
    std::memcpy(out, weights, 12);
    std::memcpy(out + 12, indices, 4);
    out += kBoneInfoRecord;
  }
}

void Mesh::BuildBoneTable() {
  const size_t size = BoneTableSize(m_bones);
  // The tables are rebuilt from scratch, so entries of bones no longer listed or no longer found
  // go back to null and identity.
  m_boneObjects.assign(size, nullptr);
  m_boneOffsets.assign(size, Identity());
  // Without an owner, the offset is just the inverse of the bone's bind pose.
  const D3DXMATRIX ownerPose = m_pOwner ? GetBindPoseWorldMatrix(m_pOwner) : Identity();
  for (const MeshBone& bone : m_bones) {
    if (bone.index == 255) continue;
    // Bones are looked up by name on each build, so suffixes and renames take effect at the next
    // rebuild.
    Object* object = m_pScene ? m_pScene->GetObject(bone.name, OBJECT_PLAIN) : nullptr;
    m_boneObjects[bone.index] = object;
    if (!object) continue;
    const D3DXMATRIX pose = GetBindPoseWorldMatrix(object);
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &pose)) {
      LogMessage("Bone %s has a singular bind pose, identity used\n", bone.name.c_str());
      continue;
    }
    // The offset is the owner's bind pose times the inverse bone bind pose. SetBoneMatrices
    // multiplies the bone's world matrix after it, so a bone whose world matrix equals its bind
    // pose yields the owner's bind pose.
    D3DXMatrixMultiply(&m_boneOffsets[bone.index], &ownerPose, &inverse);
  }
  m_bBoneTableBuilt = true;
}

UINT Mesh::SetBoneMatrices(IDirect3DDevice9* device, UINT stream) {
  // The table is built lazily: on first use and after any call that clears m_bBoneTableBuilt.
  if (!m_bBoneTableBuilt) BuildBoneTable();
  // The BoneMatrices variable is looked up again only when the material has changed or the weak
  // reference has lapsed.
  if (m_pMaterial != m_pPaletteMaterial || m_pBoneMatrices.expired()) {
    m_pPaletteMaterial = m_pMaterial;
    Technique* technique = m_pMaterial ? m_pMaterial->GetTechnique() : nullptr;
    m_pBoneMatrices = technique ? technique->GetVariable("BoneMatrices") : EffectVariablePtr();
  }
  EffectVariablePtr variable = m_pBoneMatrices.lock();
  // Without the variable or the bone stream, nothing is set and the stream number comes back
  // unchanged.
  if (!variable || !m_pBoneInfoBuffer) return stream;
  // There are three float4 rows per table entry; row k holds column k of the 4x4 matrix, and the
  // fourth column is dropped. Example: 5 entries give 15 vectors.
  m_palette.resize(3 * m_boneObjects.size());
  for (size_t b = 0; b < m_boneObjects.size(); ++b) {
    D3DXMATRIX M = Identity();
    if (m_boneObjects[b]) D3DXMatrixMultiply(&M, &m_boneOffsets[b], &m_boneObjects[b]->GetWorldMatrix());
    for (int k = 0; k < 3; ++k) m_palette[3 * b + k] = D3DXVECTOR4(M(0, k), M(1, k), M(2, k), M(3, k));
  }
  variable->SetVectorArray(m_palette.data(), m_palette.size());
  // Update runs before binding so that the buffer and offset passed to the device are current.
  m_pBoneInfoBuffer->Update();
  device->SetStreamSource(stream, m_pBoneInfoBuffer->GetBuffer(), m_pBoneInfoBuffer->GetOffset(), kBoneInfoRecord);
  // The caller binds its next stream at the returned number.
  return stream + 1;
}

void Mesh::AddBoneNameSuffix(const std::string& suffix) {
  // Every bone gets the suffix, so the next table build looks up the suffixed names.
  for (MeshBone& bone : m_bones) bone.name += suffix;
  m_bBoneTableBuilt = false;
}

void Mesh::RenameBone(const std::string& oldName, const std::string& newName) {
  for (MeshBone& bone : m_bones) {
    // Only the first bone with that name is renamed.
    if (bone.name == oldName) {
      bone.name = newName;
      break;
    }
  }
  // The rebuild flag is cleared even when no name matched.
  m_bBoneTableBuilt = false;
}

void Mesh::DrawBoneBoxes() {
  CDebugInfo* debug = CDebugInfo::GetInstance();
  const D3DXVECTOR3 extent = m_vBoundsMax - m_vBoundsMin;
  // A box's half-size starts at 5% of the smallest extent of the mesh bounds; a flat mesh gives 0.
  const float e = 0.05f * std::min(extent.x, std::min(extent.y, extent.z));
  const float white[4] = {1, 1, 1, 1};
  for (Object* bone : m_boneObjects) {
    if (!bone) continue;
    D3DXVECTOR3 low(-e, -e, -e), high(e, e, e);
    // The box grows to cover the local positions of the bone's children, so it reaches toward its
    // child joints.
    for (Object* child : bone->GetChildren()) {
      const float* p = child->GetLocalPosition();
      low = D3DXVECTOR3(std::min(low.x, p[0]), std::min(low.y, p[1]), std::min(low.z, p[2]));
      high = D3DXVECTOR3(std::max(high.x, p[0]), std::max(high.y, p[1]), std::max(high.z, p[2]));
    }
    const D3DXMATRIX& world = bone->GetWorldMatrix();
    const D3DXVECTOR3 size = high - low;
    const D3DXVECTOR3 half = size * 0.5f;
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &half, &world);
    const float* position = bone->GetWorldPosition();
    const float centre[3] = {position[0] + turned.x, position[1] + turned.y, position[2] + turned.z};
    const float extents[3] = {size.x, size.y, size.z};
    // The extents passed are the full size, not the half size, and the box is oriented by the
    // bone's world matrix.
    debug->AddOrientedBox(centre, extents, world, white);
  }
}

// Bone objects and the palette material are the same objects the source points at, so the copy
// follows the same scene bones.
void Mesh::CopyStreamState(const Mesh& source) {
  m_bTangentsBuilt = source.m_bTangentsBuilt;
  m_pTangentBuffer = source.m_pTangentBuffer;
  m_pRecomputedTangentBuffer = source.m_pRecomputedTangentBuffer;
  m_vertexMap = source.m_vertexMap;
  m_indices32 = source.m_indices32;
  m_pBoneInfoBuffer = source.m_pBoneInfoBuffer;
  m_boneOffsets = source.m_boneOffsets;
  m_boneObjects = source.m_boneObjects;
  m_palette = source.m_palette;
  m_pPaletteMaterial = source.m_pPaletteMaterial;
  m_pBoneMatrices = source.m_pBoneMatrices;
  m_bBoneTableBuilt = source.m_bBoneTableBuilt;
  m_octreePositions = source.m_octreePositions;
  m_triangleOctree = source.m_triangleOctree;
  m_nLoadVertices = source.m_nLoadVertices;
  m_nCacheHash = source.m_nCacheHash;
}
