// Mesh: the ray test (linear and triangle-octree paths), vertex and index export into other buffers and
// formats, triangle sorting by distance, the mesh's own debug picture, and the geometry-object
// operations over them.
//
//   ray test          IntersectRay (both forms), BuildTriangleOctree, DrawTriangleOctree
//   export            CopyVertices, CopyVerticesToBuffer, CopyIndicesToBuffer, CopyIndices
//   sorting, drawing  SortTrianglesByDistance, DrawDebug, the debug vector length
#include <d3dx9fvf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/debug/DebugInfo.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"

namespace {

// Scales each normal, tangent and binormal line that DrawDebug draws, as a multiple of the
// transformed vector.
float s_fDebugVectorLength = 0.01f;

// The inverse, or the identity when the matrix has none.
D3DXMATRIX InverseOrIdentity(const D3DXMATRIX& matrix) {
  D3DXMATRIX inverse;
  // D3DXMatrixInverse returns null for a singular matrix, and the identity then keeps later
  // transforms defined.
  if (!D3DXMatrixInverse(&inverse, nullptr, &matrix)) D3DXMatrixIdentity(&inverse);
  return inverse;
}

D3DXVECTOR3 PositionAt(const uint8_t* vertices, uint32_t stride, uint32_t index) {
  D3DXVECTOR3 p;
  // Only the first 12 bytes are read, because every layout handled here starts with the position.
  std::memcpy(&p, vertices + static_cast<size_t>(index) * stride, 12);
  return p;
}

// Where each part of a vertex of the format starts, as far as the export copies it.
struct ExportLayout {
  bool normal;
  bool diffuse;
  uint32_t diffuseOffset;
  uint32_t texOffset;
  uint32_t texSets;
  uint32_t size;
};

ExportLayout LayoutOf(DWORD fvf) {
  ExportLayout l;
  l.normal = (fvf & D3DFVF_NORMAL) != 0;
  l.diffuse = (fvf & D3DFVF_DIFFUSE) != 0;
  l.diffuseOffset = l.normal ? 24 : 12;
  // Specular sits between diffuse and the texture sets, so it moves texOffset, but the export
  // never copies it.
  l.texOffset = l.diffuseOffset + (l.diffuse ? 4 : 0) + ((fvf & D3DFVF_SPECULAR) ? 4 : 0);
  // The texture set count comes from the FVF count bits; the copy below takes each set as 8 bytes.
  l.texSets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  l.size = D3DXGetFVFVertexSize(fvf);
  return l;
}

}  // namespace

void SetDebugVectorLength(float length) { s_fDebugVectorLength = length; }
float GetDebugVectorLength() { return s_fDebugVectorLength; }

// ---------------------------------------------------------------------------------------------
// ray test

bool Mesh::IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        const D3DXMATRIX& world) {
  uint32_t face = 0;
  // The face index is discarded; this form reports only the hit point.
  return IntersectRay(hit, &face, origin, direction, world);
}

bool Mesh::IntersectRay(D3DXVECTOR3* hit, uint32_t* face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        const D3DXMATRIX& world) {
  // When the octree is built it replaces the linear scan. Its query runs in mesh space, and the
  // hit is turned back into world space.
  if (!m_triangleOctree.IsEmpty()) {
    const D3DXMATRIX inverse = InverseOrIdentity(world);
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &world);
    D3DXVECTOR3 localOrigin, localDirection, localHit;
    D3DXVec3TransformCoord(&localOrigin, &origin, &inverse);
    D3DXVec3TransformNormal(&localDirection, &direction, &transposed);
    if (!m_triangleOctree.Query(localOrigin, localDirection, m_octreePositions, &localHit)) return false;
    D3DXVec3TransformCoord(hit, &localHit, &world);
    return true;
  }
  if (!m_pVertexBuffer || !m_pIndexBuffer) return false;
  const uint8_t* vertices = static_cast<const uint8_t*>(m_pVertexBuffer->GetData(false));
  const uint16_t* indices = static_cast<const uint16_t*>(m_pIndexBuffer->GetData(false));
  if (!vertices || !indices) return false;
  // Counts are clamped to what the slices hold. A stride of 0 is divided as 1, and each face takes
  // 6 bytes of 16-bit indices.
  const uint32_t vertexCount = std::min(m_nVertices, m_pVertexBuffer->GetSize() / std::max(m_nStride, 1u));
  const uint32_t faces = std::min(m_nFaces, m_pIndexBuffer->GetSize() / 6);
  bool found = false;
  float best = 0.0f;
  for (uint32_t k = 0; k < faces; ++k) {
    D3DXVECTOR3 p[3];
    bool inside = true;
    for (int c = 0; c < 3; ++c) {
      const uint16_t index = indices[3 * k + c];
      // A face that names a vertex past the slice is skipped rather than read.
      if (index >= vertexCount) {
        inside = false;
        break;
      }
      const D3DXVECTOR3 local = PositionAt(vertices, m_nStride, index);
      // Corners go to world space, so the distance compared below is a world distance from the ray
      // origin.
      D3DXVec3TransformCoord(&p[c], &local, &world);
    }
    D3DXVECTOR3 point;
    if (!inside || !RayIntersectsTriangle(&point, p[0], p[1], p[2], origin, direction)) continue;
    const D3DXVECTOR3 d = point - origin;
    const float distance = D3DXVec3Length(&d);
    // Strictly nearer only: the earlier triangle wins a tie.
    if (!found || distance < best) {
      found = true;
      best = distance;
      *hit = point;
      *face = k;
    }
  }
  // hit and face are written only when some triangle was hit.
  return found;
}

void Mesh::BuildTriangleOctree() {
  // Reset first, so that on any early return the octree stays empty and IntersectRay uses the
  // linear path.
  m_triangleOctree = TriangleOctreeNode();
  m_octreePositions.clear();
  if (m_nVertices == 0 || m_nFaces == 0) return;
  float b = 0.0f;
  // b is the largest absolute coordinate of the box corners, so a cube of side 2b centred on the
  // origin contains the whole box. For example, corners reaching x = -3 and z = 2 give b = 3 and a
  // cube of side 6.
  for (const D3DXVECTOR3& corner : m_boxCorners) {
    b = std::max(b, std::max(std::fabs(corner.x), std::max(std::fabs(corner.y), std::fabs(corner.z))));
  }
  // A box of no size (or of no finite size) has no cube to divide: the linear path stays.
  if (!(b > 0.0f) || !std::isfinite(b)) return;
  m_octreePositions.resize(m_nVertices);
  // Positions are read from the CPU copy of the vertices, not the slice, and are kept for the
  // octree's later queries.
  for (uint32_t v = 0; v < m_nVertices; ++v) m_octreePositions[v] = PositionAt(m_pVertexData->data(), m_nStride, v);
  std::vector<TriangleOctreeNode::Triangle> triangles(m_nFaces);
  for (uint32_t f = 0; f < m_nFaces; ++f) {
    for (int k = 0; k < 3; ++k) triangles[f][k] = (*m_pIndexData)[3 * f + k];
  }
  m_triangleOctree.Build(D3DXVECTOR3(0, 0, 0), 2 * b, triangles, m_octreePositions, 0);
}

void Mesh::DrawTriangleOctree(const D3DXMATRIX& matrix) { m_triangleOctree.Draw(matrix); }

// ---------------------------------------------------------------------------------------------
// export

void Mesh::CopyVertices(void* destination, uint32_t length, DWORD fvf) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  const std::vector<uint8_t>& source = *m_pVertexData;
  // With the same format, or none given, the raw bytes are copied, never more than length.
  if (fvf == 0 || fvf == m_dwFVF) {
    std::memcpy(out, source.data(), std::min<size_t>(length, source.size()));
    return;
  }
  // The destination is zeroed first, so every field the source format lacks reads zero.
  std::memset(out, 0, length);
  const ExportLayout from = LayoutOf(m_dwFVF);
  const ExportLayout to = LayoutOf(fvf);
  if (to.size == 0) return;
  for (uint32_t i = 0; i < m_nVertices; ++i) {
    // Never past the caller's length.
    if (static_cast<uint64_t>(i + 1) * to.size > length) break;
    if (static_cast<size_t>(i + 1) * m_nStride > source.size()) break;
    const uint8_t* s = source.data() + static_cast<size_t>(i) * m_nStride;
    uint8_t* d = out + static_cast<size_t>(i) * to.size;
    // The position is always copied. The normal is copied only when both formats carry one, at
    // offset 12 in both.
    std::memcpy(d, s, 12);
    if (from.normal && to.normal) std::memcpy(d + 12, s + 12, 12);
    // Diffuse is copied only when both formats have diffuse and both carry texture sets.
    if (from.diffuse && to.diffuse && from.texSets > 0 && to.texSets > 0) {
      std::memcpy(d + to.diffuseOffset, s + from.diffuseOffset, 4);
    }
    // At most three sets of 8 bytes are copied, stopping at the first one that would run past
    // either vertex.
    for (uint32_t k = 0; k < 3 && k < from.texSets && k < to.texSets; ++k) {
      if (from.texOffset + 8 * k + 8 > m_nStride || to.texOffset + 8 * k + 8 > to.size) break;
      std::memcpy(d + to.texOffset + 8 * k, s + from.texOffset + 8 * k, 8);
    }
  }
}

HRESULT Mesh::CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer) {
  void* memory = nullptr;
  // An offset and size of 0 lock the whole buffer.
  const HRESULT hr = buffer->Lock(0, 0, &memory, 0);
  if (FAILED(hr)) return hr;
  // The description is zeroed, so if GetDesc fails the size is 0 and nothing is copied. Otherwise
  // the buffer's own FVF decides the conversion.
  D3DVERTEXBUFFER_DESC desc = {};
  buffer->GetDesc(&desc);
  CopyVertices(memory, desc.Size, desc.FVF);
  // The Unlock result is the function's result.
  return buffer->Unlock();
}

HRESULT Mesh::CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer) {
  void* memory = nullptr;
  const HRESULT hr = buffer->Lock(0, 0, &memory, 0);
  if (FAILED(hr)) return hr;
  D3DINDEXBUFFER_DESC desc = {};
  buffer->GetDesc(&desc);
  CopyIndices(memory, desc.Size);
  return buffer->Unlock();
}

void Mesh::CopyIndices(void* destination, uint32_t length) {
  // Two bytes per index, never more than length.
  const size_t bytes = std::min<size_t>(length, m_pIndexData->size() * 2);
  if (bytes) std::memcpy(destination, m_pIndexData->data(), bytes);
}

// ---------------------------------------------------------------------------------------------
// sorting and drawing

void Mesh::SortTrianglesByDistance(const D3DXVECTOR3& point, const D3DXMATRIX& world, bool farFirst) {
  if (!m_pVertexBuffer || !m_pIndexBuffer) return;
  uint16_t* indices = static_cast<uint16_t*>(m_pIndexBuffer->GetData(true));
  const uint8_t* vertices = static_cast<const uint8_t*>(m_pVertexBuffer->GetData(false));
  if (!indices || !vertices) return;
  // The same clamps as in the linear ray test.
  const uint32_t vertexCount = std::min(m_nVertices, m_pVertexBuffer->GetSize() / std::max(m_nStride, 1u));
  const uint32_t faces = std::min(m_nFaces, m_pIndexBuffer->GetSize() / 6);
  // Distances are computed once per vertex and shared by every face that uses the vertex.
  std::vector<float> distance(vertexCount);
  for (uint32_t v = 0; v < vertexCount; ++v) {
    const D3DXVECTOR3 local = PositionAt(vertices, m_nStride, v);
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &local, &world);
    const D3DXVECTOR3 d = p - point;
    distance[v] = D3DXVec3Length(&d);
  }
  struct Face {
    uint16_t index[3];
    float key;
  };
  std::vector<Face> order(faces);
  for (uint32_t f = 0; f < faces; ++f) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
      order[f].index[k] = indices[3 * f + k];
      // A corner past the slice adds 0, which pulls its face nearer.
      sum += order[f].index[k] < vertexCount ? distance[order[f].index[k]] : 0.0f;
    }
    // The key is the mean corner distance; for example, corners at 1, 2 and 6 give 3.
    order[f].key = sum * 0.33333334f;
  }
  // The sort is stable, so faces with equal keys keep their current order.
  std::stable_sort(order.begin(), order.end(),
                   [farFirst](const Face& a, const Face& b) { return farFirst ? a.key > b.key : a.key < b.key; });
  // Faces are written back into the index slice in place; faces beyond the clamped count keep
  // their place.
  for (uint32_t f = 0; f < faces; ++f) std::memcpy(indices + 3 * f, order[f].index, 6);
}

void Mesh::DrawDebug() {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  IDirect3DDevice9* device = cache->GetDevice();
  if (!device || !m_pVertexBuffer || !m_pIndexBuffer) return;
  // Paired with PopStates at the end; the index, stream, FVF and shader settings below go to the
  // device directly, not through the cache.
  cache->PushStates();
  device->SetIndices(m_pIndexBuffer->GetBuffer());
  device->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), 0, m_nStride);
  device->SetFVF(m_dwFVF);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  // The mesh draws as flat white wireframe whatever its textures: the texture factor is all ones,
  // stage 0 selects it for colour and alpha, and stage 1 is off.
  cache->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  cache->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  cache->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Slice offsets are in bytes; these turn them into a vertex count and an index count, dividing
  // by at least 1.
  const INT baseVertex = static_cast<INT>(m_pVertexBuffer->GetOffset() / std::max(m_nStride, 1u));
  const UINT startIndex = m_pIndexBuffer->GetOffset() / std::max(m_pIndexBuffer->GetElementSize(), 1u);
  if (m_nFaces > 0) {
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, m_nVertices, startIndex, m_nFaces);
  }

  const uint8_t* vertices = static_cast<const uint8_t*>(m_pVertexBuffer->GetData(false));
  if (vertices) {
    D3DXMATRIX world;
    if (m_pOwner) {
      world = m_pOwner->GetWorldMatrix();
    } else {
      D3DXMatrixIdentity(&world);
    }
    // Direction vectors use the inverse transpose of the world matrix, which keeps normals
    // perpendicular under non-uniform scale.
    D3DXMATRIX normalMatrix;
    const D3DXMATRIX inverse = InverseOrIdentity(world);
    D3DXMatrixTranspose(&normalMatrix, &inverse);
    const float* frames = m_pTangentBuffer ? static_cast<const float*>(m_pTangentBuffer->GetData(false)) : nullptr;
    // Frame records are 32 bytes: the tangent in floats 0 to 3 and the binormal in floats 4 to 7.
    const uint32_t frameCount = m_pTangentBuffer ? m_pTangentBuffer->GetSize() / 32 : 0;
    const uint32_t count = std::min(m_nVertices, m_pVertexBuffer->GetSize() / std::max(m_nStride, 1u));
    // The normal is taken from bytes 12 to 23 whenever the stride has room, whatever the FVF says.
    const bool hasNormal = m_nStride >= 24;
    CDebugInfo* debug = CDebugInfo::GetInstance();
    const float L = s_fDebugVectorLength;
    auto line = [&](const D3DXVECTOR3& from, const float* vector, DWORD colour) {
      D3DXVECTOR3 v(vector[0], vector[1], vector[2]), turned;
      D3DXVec3TransformNormal(&turned, &v, &normalMatrix);
      // The line is L times the transformed vector, not renormalised, so scale in the world matrix
      // changes its length.
      debug->AddLine(from, from + L * turned, colour, colour);
    };
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* v = vertices + static_cast<size_t>(i) * m_nStride;
      const D3DXVECTOR3 local = PositionAt(vertices, m_nStride, i);
      D3DXVECTOR3 P;
      D3DXVec3TransformCoord(&P, &local, &world);
      if (hasNormal) {
        float normal[3];
        std::memcpy(normal, v + 12, 12);
        // Normals are drawn red, tangents green and binormals blue.
        line(P, normal, 0xFFFF0000);
      }
      if (frames && i < frameCount) {
        line(P, frames + 8 * i, 0xFF00FF00);
        line(P, frames + 8 * i + 4, 0xFF0000FF);
      }
    }
  }
  cache->PopStates();
}

// ---------------------------------------------------------------------------------------------
// over every mesh of a geometry object

void GeomObject::SortMeshTriangles(const D3DXVECTOR3& point, bool farFirst) {
  // Every mesh sorts against the object's world matrix, so point is in world space.
  for (const MeshPtr& mesh : m_meshes) mesh->SortTrianglesByDistance(point, m_matWorld, farFirst);
}

void GeomObject::BuildTriangleOctrees() {
  for (const MeshPtr& mesh : m_meshes) mesh->BuildTriangleOctree();
}
