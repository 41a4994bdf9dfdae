// FrustumClipping: the layout of a vertex format, construction, and the per-frame clip.
#include "engine/scene/FrustumClipping.h"

#include <d3dx9fvf.h>

#include <cmath>
#include <cstring>

#include "engine/scene/Camera.h"
#include "engine/scene/FrustumPlanes.h"

namespace {

// The two polygons every clip works in, shared by all instances (main thread only). A triangle cut
// by six planes has at most nine corners.
uint16_t g_polygons[2][32];

// Gives 1, 0 or -1. In ClipTriangle only 1 keeps a corner, so a corner lying exactly on a plane
// counts as outside there, although Clip's whole-triangle test accepts a distance of zero.
int SignOf(float d) { return d > 0.0f ? 1 : (d == 0.0f ? 0 : -1); }

// The signed distance of the vertex's first three floats to the plane. The position is copied out
// byte-wise, so the vertex needs no float alignment.
float PlaneDistance(const D3DXPLANE& plane, const uint8_t* vertex) {
  D3DXVECTOR3 p;
  std::memcpy(&p.x, vertex, 12);
  return D3DXPlaneDotCoord(&plane, &p);
}

}  // namespace

// The texture coordinate count comes from bits 8 to 11 of the format. Diffuse and specular bytes
// are counted only when there are texture coordinates. Example: XYZ, NORMAL, DIFFUSE and TEX1 give
// normal offset 12, diffuse offset 24 and texture offset 12 + 12 + 4 = 28.
FrustumClipping::VertexLayout FrustumClipping::LayoutOf(DWORD fvf) {
  VertexLayout layout = {};
  layout.hasNormal = (fvf & D3DFVF_NORMAL) ? 1 : 0;
  layout.normalOffset = 12;
  layout.texCoordCount = static_cast<uint8_t>((fvf >> 8) & 0xF);
  const bool textured = layout.texCoordCount > 0;
  layout.hasDiffuse = textured && (fvf & D3DFVF_DIFFUSE) ? 1 : 0;
  layout.diffuseOffset = layout.hasNormal ? 24 : 12;
  layout.texCoordOffset = static_cast<uint8_t>(12 + (layout.hasNormal ? 12 : 0) +
                                               (textured && (fvf & D3DFVF_DIFFUSE) ? 4 : 0) +
                                               (textured && (fvf & D3DFVF_SPECULAR) ? 4 : 0));
  return layout;
}

FrustumClipping::FrustumClipping(const ManagedVertexBufferPtr& vertices, const ManagedIndexBufferPtr& indices)
    : m_pSourceVertices(vertices) {
  if (!vertices || !indices) return;
  const DWORD fvf = vertices->GetFormat();
  // An element size of zero falls back to the size the vertex format implies.
  m_nStride = vertices->GetElementSize() ? vertices->GetElementSize() : D3DXGetFVFVertexSize(fvf);
  m_Layout = LayoutOf(fvf);
  m_nSourceVertexCount = m_nStride ? vertices->GetSize() / m_nStride : 0;
  m_nSourceIndexCount = indices->GetSize() / 2;
  // The product is taken in 64 bits so that tripling a large count cannot wrap before the halving.
  // Example: 1000 source vertices give a capacity of 1500.
  m_nIndexCapacity = static_cast<uint32_t>(static_cast<uint64_t>(m_nSourceIndexCount) * 3 / 2);
  m_nVertexCapacity = static_cast<uint32_t>(static_cast<uint64_t>(m_nSourceVertexCount) * 3 / 2);
  // When the indices cannot be read, m_indices stays empty and every Clip emits no triangles.
  if (const void* source = indices->GetData(false)) {
    m_indices.resize(m_nSourceIndexCount);
    std::memcpy(m_indices.data(), source, m_indices.size() * 2);
  }
  m_pClippedVertices = VertexBufferManager::Instance()->CreateBuffer(m_nStride * m_nVertexCapacity, fvf,
                                                                     D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
                                                                     "FrustumClipping");
  m_pClippedIndices = IndexBufferManager::Instance()->CreateBuffer(m_nIndexCapacity * 2, D3DFMT_INDEX16,
                                                                   D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
                                                                   "FrustumClipping");
  m_nVertexCount = m_nSourceVertexCount;
}

FrustumClipping::~FrustumClipping() = default;

// Appends the vertex a fraction t along from -> to, interpolating position, normal and texture
// coordinates; false when the buffer or the 16-bit indices are full.
bool FrustumClipping::AddClipVertex(uint8_t* vertices, uint16_t from, uint16_t to, float t, uint16_t* index) {
  // The new index is stored as 16 bits, so a count above 65535 would wrap. It also must stay below
  // the buffer capacity.
  if (m_nVertexCount >= m_nVertexCapacity || m_nVertexCount > 65535) return false;
  const uint8_t* a = vertices + static_cast<size_t>(from) * m_nStride;
  const uint8_t* b = vertices + static_cast<size_t>(to) * m_nStride;
  uint8_t* out = vertices + static_cast<size_t>(m_nVertexCount) * m_nStride;
  // Skips any attribute that would run past the stride. Only position, normal and up to three
  // texture pairs are interpolated; the new slot's other bytes are not written here.
  auto lerp = [&](size_t offset, int floats) {
    if (offset + floats * 4u > m_nStride) return;
    for (int i = 0; i < floats; ++i) {
      float x, y;
      std::memcpy(&x, a + offset + i * 4, 4);
      std::memcpy(&y, b + offset + i * 4, 4);
      const float r = x + (y - x) * t;
      std::memcpy(out + offset + i * 4, &r, 4);
    }
  };
  lerp(0, 3);
  if (m_Layout.hasNormal) lerp(m_Layout.normalOffset, 3);
  const int pairs = m_Layout.texCoordCount < 3 ? m_Layout.texCoordCount : 3;
  for (int k = 0; k < pairs; ++k) lerp(m_Layout.texCoordOffset + k * 8u, 2);
  *index = static_cast<uint16_t>(m_nVertexCount++);
  return true;
}

// One Sutherland-Hodgman pass per plane over edges current to next. It keeps inside corners and
// adds a crossing point where an edge changes side. It stops early once nothing is left.
int FrustumClipping::ClipTriangle(const D3DXPLANE planes[6], uint16_t a, uint16_t b, uint16_t c, uint8_t* vertices) {
  uint16_t* in = g_polygons[0];
  uint16_t* out = g_polygons[1];
  in[0] = a;
  in[1] = b;
  in[2] = c;
  int n = 3;
  for (int p = 0; p < 6 && n > 0; ++p) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const uint16_t current = in[i];
      const uint16_t next = in[(i + 1) % n];
      const float dc = PlaneDistance(planes[p], vertices + static_cast<size_t>(current) * m_nStride);
      const float dn = PlaneDistance(planes[p], vertices + static_cast<size_t>(next) * m_nStride);
      const int sc = SignOf(dc), sn = SignOf(dn);
      if (sc == 1) out[m++] = current;
      if ((sc == 1) != (sn == 1)) {
        // Equals |dc| / (|dc| + |dn|). Example: dc = 2 and dn = -6 give t = 1 / (3 + 1) = 0.25, a
        // quarter of the way from current. When dc is 0 the quotient is infinite and t is 0.
        const float t = 1.0f / (std::fabs(dn / dc) + 1.0f);
        uint16_t added;
        if (!AddClipVertex(vertices, current, next, t, &added)) return -1;
        out[m++] = added;
      }
    }
    std::swap(in, out);
    n = m;
  }
  // Each plane swaps the buffers, so the result may sit in either one. Callers always read it from
  // g_polygons[1].
  if (in != g_polygons[1]) std::memcpy(g_polygons[1], in, static_cast<size_t>(n) * 2);
  return n;
}

void FrustumClipping::Clip(const D3DXMATRIX& world) {
  // The counts are reset first, so every early return leaves no triangles and only the source
  // vertices.
  m_nVertexCount = m_nSourceVertexCount;
  m_nIndexCount = 0;
  if (!m_pCamera || !m_pSourceVertices || !m_pClippedVertices || !m_pClippedIndices || m_nStride < 12) return;
  D3DXMATRIX wv, m;
  // The product includes the world matrix, so planes are tested against the stored source
  // positions with no per-vertex transform.
  D3DXMatrixMultiply(&wv, &world, &m_pCamera->m_matView);
  D3DXMatrixMultiply(&m, &wv, &m_pCamera->GetProjectionMatrix());
  D3DXPLANE planes[6];
  ExtractFrustumPlanes(planes, m);

  const uint8_t* source = static_cast<const uint8_t*>(m_pSourceVertices->GetData(false));
  uint8_t* vertices = static_cast<uint8_t*>(m_pClippedVertices->GetData(true));
  uint16_t* indices = static_cast<uint16_t*>(m_pClippedIndices->GetData(true));
  if (!source || !vertices || !indices) return;
  if (m_nSourceVertexCount > m_nVertexCapacity) return;  // an empty source: nothing to copy into
  // The sources are copied to the front each frame. Clip vertices are appended after them, at
  // indices from the source count up.
  std::memcpy(vertices, source, static_cast<size_t>(m_nSourceVertexCount) * m_nStride);

  // Whole triangles only; one or two trailing indices are ignored.
  for (size_t t = 0; t + 2 < m_indices.size(); t += 3) {
    const uint16_t a = m_indices[t], b = m_indices[t + 1], c = m_indices[t + 2];
    if (a >= m_nSourceVertexCount || b >= m_nSourceVertexCount || c >= m_nSourceVertexCount) continue;
    bool inside = true;
    // A triangle with all corners at or in front of all six planes passes with its own indices and
    // needs no new vertex.
    for (int p = 0; p < 6 && inside; ++p) {
      inside = PlaneDistance(planes[p], vertices + a * m_nStride) >= 0.0f &&
               PlaneDistance(planes[p], vertices + b * m_nStride) >= 0.0f &&
               PlaneDistance(planes[p], vertices + c * m_nStride) >= 0.0f;
    }
    if (inside) {
      if (m_nIndexCount + 3 > m_nIndexCapacity) continue;
      indices[m_nIndexCount++] = a;
      indices[m_nIndexCount++] = b;
      indices[m_nIndexCount++] = c;
      continue;
    }
    // Saved so that a triangle left out drops the vertices its clip appended.
    const uint32_t verticesBefore = m_nVertexCount;
    const int n = ClipTriangle(planes, a, b, c, vertices);
    // A polygon of n corners needs (n - 2) * 3 indices. Fewer than three corners emit nothing.
    if (n < 0 || (n >= 3 && m_nIndexCount + static_cast<uint32_t>(n - 2) * 3 > m_nIndexCapacity)) {
      m_nVertexCount = verticesBefore;  // left out whole
      continue;
    }
    const uint16_t* polygon = g_polygons[1];
    // Fans the polygon from corner 0. Example: five corners give (0,1,2), (0,2,3) and (0,3,4),
    // nine indices.
    for (int k = 1; k + 1 < n; ++k) {
      indices[m_nIndexCount++] = polygon[0];
      indices[m_nIndexCount++] = polygon[k];
      indices[m_nIndexCount++] = polygon[k + 1];
    }
  }
}
