// Clipping of an indexed triangle mesh against a camera's frustum on the processor: triangles inside
// pass unchanged, crossing ones are cut into convex polygons (Sutherland-Hodgman) whose new corners are
// interpolated, and the result goes into dynamic buffers of its own, ready to draw instead of the
// source. The frame's counts never pass the buffers' capacities (1.5 times the source counts).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/BufferManager.h"

class Camera;

class FrustumClipping {
public:
  // Where a vertex's attributes lie; the position is three floats at offset 0.
  struct VertexLayout {
    uint8_t hasNormal;
    uint8_t normalOffset;
    uint8_t hasDiffuse;
    uint8_t diffuseOffset;
    uint8_t texCoordCount;
    uint8_t texCoordOffset;
  };
  static VertexLayout LayoutOf(DWORD fvf);

  // Copies the source indices and creates two dynamic system-memory buffers named "FrustumClipping".
  FrustumClipping(const ManagedVertexBufferPtr& vertices, const ManagedIndexBufferPtr& indices);
  ~FrustumClipping();
  FrustumClipping(const FrustumClipping&) = delete;
  FrustumClipping& operator=(const FrustumClipping&) = delete;

  // The camera whose view and projection bound the clip; without one Clip writes nothing.
  void SetCamera(Camera* camera) { m_pCamera = camera; }
  Camera* GetCamera() const { return m_pCamera; }

  // This frame's vertices (the sources, then the clip vertices) and indices. A triangle whose result
  // would not fit, or would need a vertex index above 65535, is left out, as is one with an index
  // not below the source vertex count.
  void Clip(const D3DXMATRIX& world);

  const ManagedIndexBufferPtr& GetIndexBuffer() const { return m_pClippedIndices; }
  const ManagedVertexBufferPtr& GetVertexBuffer() const { return m_pClippedVertices; }
  uint32_t GetIndexCount() const { return m_nIndexCount; }
  uint32_t GetVertexCount() const { return m_nVertexCount; }
  uint32_t GetIndexCapacity() const { return m_nIndexCapacity; }
  uint32_t GetVertexCapacity() const { return m_nVertexCapacity; }
  const VertexLayout& GetLayout() const { return m_Layout; }

private:
  // Clips one triangle into the second scratch polygon; answers its corner count, or -1 when a new
  // vertex would not fit.
  int ClipTriangle(const D3DXPLANE planes[6], uint16_t a, uint16_t b, uint16_t c, uint8_t* vertices);
  bool AddClipVertex(uint8_t* vertices, uint16_t from, uint16_t to, float t, uint16_t* index);

  Camera* m_pCamera = nullptr;
  uint32_t m_nIndexCapacity = 0;
  uint32_t m_nVertexCapacity = 0;
  uint32_t m_nSourceVertexCount = 0;
  uint32_t m_nSourceIndexCount = 0;
  ManagedVertexBufferPtr m_pSourceVertices;
  std::vector<uint16_t> m_indices;
  uint32_t m_nVertexCount = 0;
  uint32_t m_nIndexCount = 0;
  ManagedIndexBufferPtr m_pClippedIndices;
  ManagedVertexBufferPtr m_pClippedVertices;
  VertexLayout m_Layout = {};
  uint32_t m_nStride = 0;
};
