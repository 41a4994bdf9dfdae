// Mesh: the box of its vertex positions under a matrix, the occlusion and buffer-order queries, and
// giving up its slices.
#include <cstring>

#include "engine/render/DeviceStateManager.h"
#include "engine/core/Geometry.h"
#include "engine/scene/Mesh.h"

namespace {

using geometry_constants::kFloatMax;

}  // namespace

// The first 12 bytes of each vertex are read as its position, so the format must start with an xyz
// position. With no vertices, lo and hi stay as passed in.
void Mesh::FoldWorldBounds(const D3DXMATRIX& matrix, D3DXVECTOR3* lo, D3DXVECTOR3* hi) const {
  for (uint32_t v = 0; v < m_nVertices; ++v) {
    D3DXVECTOR3 p;
    std::memcpy(&p, m_pVertexData->data() + static_cast<size_t>(v) * m_nStride, 12);
    D3DXVec3TransformCoord(&p, &p, &matrix);
    D3DXVec3Minimize(lo, lo, &p);
    D3DXVec3Maximize(hi, hi, &p);
  }
}

D3DXVECTOR3 Mesh::GetWorldBoundsMin(const D3DXMATRIX& matrix) const {
  // Each getter runs the full fold. With no vertices the minimum is kFloatMax on each axis and the
  // maximum is -kFloatMax.
  D3DXVECTOR3 lo(kFloatMax, kFloatMax, kFloatMax), hi(-kFloatMax, -kFloatMax, -kFloatMax);
  FoldWorldBounds(matrix, &lo, &hi);
  return lo;
}

D3DXVECTOR3 Mesh::GetWorldBoundsMax(const D3DXMATRIX& matrix) const {
  D3DXVECTOR3 lo(kFloatMax, kFloatMax, kFloatMax), hi(-kFloatMax, -kFloatMax, -kFloatMax);
  FoldWorldBounds(matrix, &lo, &hi);
  return hi;
}

bool Mesh::TestOcclusion() {
  UpdateOcclusion(CDeviceStateManager::Instance()->GetDevice());
  return m_bOccluded;
}

void Mesh::ReleaseBuffers() {
  // The vertex and index data kept in system memory stay; only the slice references go.
  m_pVertexBuffer.reset();
  m_pIndexBuffer.reset();
}

bool Mesh::CompareVertexBuffers(Mesh& other) {
  // A mesh without a vertex slice compares as the null buffer.
  IDirect3DVertexBuffer9* mine = m_pVertexBuffer ? m_pVertexBuffer->GetBuffer() : nullptr;
  IDirect3DVertexBuffer9* theirs = other.m_pVertexBuffer ? other.m_pVertexBuffer->GetBuffer() : nullptr;
  return mine < theirs;
}
