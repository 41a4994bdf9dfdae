#include "engine/scene/WaterSurfaceObject.h"

#include <algorithm>
#include <cstring>

#include "engine/render/DeviceStateManager.h"
#include "engine/scene/GeomObject.h"

HRESULT WaterSurfaceObject::Create(GeomObject& object) {
  const float* position = object.Object::GetWorldPosition();
  m_vPosition = D3DXVECTOR3(position[0], position[1], position[2]);
  if (!m_pStateManager) m_pStateManager = CDeviceStateManager::Instance();
  if (!m_pDevice) m_pDevice = m_pStateManager->GetDevice();
  if (!m_pDevice) return E_FAIL;
  // An object without a mesh has nothing to copy.
  Mesh* mesh = object.GetMesh(0);
  if (!mesh) return E_FAIL;
  m_nVertices = mesh->m_nVertices & 0xFFFF;
  m_nStride = mesh->m_nStride;
  m_nTriangles = mesh->m_nFaces;
  m_dwFVF = mesh->m_dwFVF;
  m_vertexBuffer = VertexBufferManager::Instance()->CreateBuffer(m_nStride * m_nVertices, m_dwFVF, D3DUSAGE_WRITEONLY,
                                                                D3DPOOL_DEFAULT, false, "WaterSurfaceObject_Vertices");
  m_indexBuffer = IndexBufferManager::Instance()->CreateBuffer(m_nTriangles * 6, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                              D3DPOOL_DEFAULT, false, "WaterSurfaceObject_Indices");
  if (m_vertexBuffer) {
    if (uint8_t* target = static_cast<uint8_t*>(m_vertexBuffer->GetData(true))) {
      const size_t bytes = std::min<size_t>(m_vertexBuffer->GetSize(), mesh->m_pVertexData->size());
      std::memcpy(target, mesh->GetVertexData(), bytes);
      const D3DXMATRIX& world = object.GetWorldMatrix();
      for (uint32_t v = 0; v < m_nVertices && (v + 1) * size_t(m_nStride) <= bytes; ++v) {
        D3DXVECTOR3 p;
        std::memcpy(&p, target + static_cast<size_t>(v) * m_nStride, 12);
        D3DXVec3TransformCoord(&p, &p, &world);
        std::memcpy(target + static_cast<size_t>(v) * m_nStride, &p, 12);
      }
    }
  }
  if (m_indexBuffer) {
    if (void* target = m_indexBuffer->GetData(true)) {
      const size_t count = std::min<size_t>(m_indexBuffer->GetSize() / 2, mesh->GetIndexData().size());
      std::memcpy(target, mesh->GetIndexData().data(), count * 2);
    }
  }
  return S_OK;
}

void WaterSurfaceObject::Render() {
  if (!m_pStateManager) m_pStateManager = CDeviceStateManager::Instance();
  if (!m_pDevice) m_pDevice = m_pStateManager->GetDevice();
  if (!m_pDevice || !m_vertexBuffer || !m_indexBuffer) return;
  m_pDevice->SetStreamSource(0, m_vertexBuffer->GetBuffer(), m_vertexBuffer->GetOffset(), m_nStride);
  m_pDevice->SetIndices(m_indexBuffer->GetBuffer());
  m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertices, m_indexBuffer->GetOffset() / 2,
                                  m_nTriangles);
}

void WaterSurfaceObject::Release() {
  m_vertexBuffer.reset();
  m_indexBuffer.reset();
}
