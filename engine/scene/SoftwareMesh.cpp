// Software meshes of the vertex-animation frames and the blend of two frames into a drawable mesh.
#include "engine/scene/SoftwareMesh.h"

#include <d3d9.h>
#include <d3dx9fvf.h>

#include <algorithm>
#include <cstring>

#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.pb.h"

static_assert(sizeof(SoftwareVertex) == 24, "position and normal, packed");

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& data) {
  if (!IsUsable(data)) return;
  const uint32_t stride = D3DXGetFVFVertexSize(static_cast<DWORD>(data.vertexformat()));
  m_vertices.resize(static_cast<size_t>(data.numvertices()));
  const char* bytes = data.vertices().data();
  for (size_t v = 0; v < m_vertices.size(); ++v) std::memcpy(&m_vertices[v], bytes + v * stride, sizeof(SoftwareVertex));
}

SoftwareMesh::~SoftwareMesh() = default;

bool SoftwareMesh::IsUsable(const ScenePack::Mesh& data) {
  const DWORD fvf = static_cast<DWORD>(data.vertexformat());
  if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || !(fvf & D3DFVF_NORMAL)) return false;
  const uint32_t stride = D3DXGetFVFVertexSize(fvf);
  return stride >= sizeof(SoftwareVertex) && data.numvertices() >= 0 &&
         data.vertices().size() == static_cast<size_t>(data.numvertices()) * stride;
}

void Mesh::BlendFrames(const SoftwareMesh& a, const SoftwareMesh& b, float f) {
  if (!m_pVertexBuffer || m_nStride < sizeof(SoftwareVertex)) return;
  uint8_t* slice = static_cast<uint8_t*>(m_pVertexBuffer->GetData(true));
  if (!slice) return;
  const size_t frameVertices = std::min(a.GetVertexCount(), b.GetVertexCount());
  const float g = 1.0f - f;
  for (size_t v = 0; v < m_nVertices; ++v) {
    // A tangent build appends copies of the file's vertices: each takes its source's frame values.
    const size_t source = v < m_vertexMap.size() ? m_vertexMap[v] : v;
    if (source >= frameVertices) continue;
    float pa[6], pb[6], blended[6];
    std::memcpy(pa, &a.m_vertices[source], sizeof pa);
    std::memcpy(pb, &b.m_vertices[source], sizeof pb);
    for (int k = 0; k < 6; ++k) blended[k] = g * pa[k] + f * pb[k];
    std::memcpy(slice + v * m_nStride, blended, sizeof blended);
  }
}
