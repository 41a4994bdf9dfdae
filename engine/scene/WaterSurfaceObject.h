// A frozen world-space copy of a geometry object's first mesh in buffers of its own, drawn with one
// indexed draw and no world transform (the water passes draw the pond's surface with it).
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include "engine/render/BufferManager.h"

class CDeviceStateManager;
class GeomObject;

class WaterSurfaceObject {
public:
  // S_OK; E_FAIL without a device yet, or for an object without a mesh.
  HRESULT Create(GeomObject& object);
  void Render();
  void Release();

  const D3DXVECTOR3& GetPosition() const { return m_vPosition; }
  DWORD GetFVF() const { return m_dwFVF; }
  const ManagedVertexBufferPtr& GetVertexBuffer() const { return m_vertexBuffer; }
  const ManagedIndexBufferPtr& GetIndexBuffer() const { return m_indexBuffer; }

private:
  CDeviceStateManager* m_pStateManager = nullptr;
  IDirect3DDevice9* m_pDevice = nullptr;
  ManagedVertexBufferPtr m_vertexBuffer;
  ManagedIndexBufferPtr m_indexBuffer;
  uint32_t m_nStride = 0;
  uint32_t m_nVertices = 0;
  uint32_t m_nTriangles = 0;
  DWORD m_dwFVF = 0;
  D3DXVECTOR3 m_vPosition = D3DXVECTOR3(0, 0, 0);
};
