// OccluderManager: the quads, the per-frame volumes, and the meshes' occlusion test that reads them.
#include "engine/scene/Occluders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/FrustumPlanes.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"

namespace {

// The normal's direction follows the point order, so swapping two points flips the plane and the
// sign of every distance; Update picks windings by this.
D3DXPLANE PlaneThrough(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  D3DXPLANE plane;
  D3DXPlaneFromPoints(&plane, &a, &b, &c);
  return plane;
}

// A plane whose normal has no length (or is not a number) puts every point at distance 0.
bool IsUsablePlane(const D3DXPLANE& p) {
  // Squared normal length: 0 for three points on one line, NaN or infinite when a corner is, and
  // such a plane is rejected.
  const float lengthSq = p.a * p.a + p.b * p.b + p.c * p.c;
  return std::isfinite(lengthSq) && std::isfinite(p.d) && lengthSq > 0.0f;
}

// One array for every mesh's test.
D3DXVECTOR3 g_worldCorners[8];

}  // namespace

bool OccluderManager::AddOccluder(GeomObject* object) {
  Mesh* mesh = object ? object->GetMesh(0) : nullptr;
  // Each vertex's first 12 bytes are read as three floats, so the stride must hold them and the
  // buffer must hold at least one whole vertex for the first copy.
  const bool hasVertices = mesh && mesh->m_pVertexData && mesh->m_nStride >= 12 && mesh->m_nVertices > 0 &&
                           mesh->m_pVertexData->size() >= static_cast<size_t>(mesh->m_nStride);
  OccluderRecord record;
  if (hasVertices) {
    const std::vector<uint8_t>& bytes = *mesh->m_pVertexData;
    // Counts only whole vertices present: 100 bytes at stride 24 give 4, even if the mesh claims
    // 10.
    const size_t count = std::min<size_t>(mesh->m_nVertices, bytes.size() / mesh->m_nStride);
    D3DXVECTOR3 lo, hi;
    std::memcpy(&lo.x, bytes.data(), 12);
    hi = lo;
    for (size_t v = 1; v < count; ++v) {
      D3DXVECTOR3 p;
      std::memcpy(&p.x, &bytes[v * mesh->m_nStride], 12);
      D3DXVec3Minimize(&lo, &lo, &p);
      D3DXVec3Maximize(&hi, &hi, &p);
    }
    // Corners run 0 (lo x, lo y), 1 (lo x, hi y), 2 (hi x, hi y), 3 (hi x, lo y), so consecutive
    // corners share an edge and 2 is opposite 0.
    record.corners[0] = D3DXVECTOR3(lo.x, lo.y, lo.z);
    record.corners[1] = D3DXVECTOR3(lo.x, hi.y, hi.z);
    record.corners[2] = D3DXVECTOR3(hi.x, hi.y, hi.z);
    record.corners[3] = D3DXVECTOR3(hi.x, lo.y, hi.z);
    record.object = object;
  }
  // With box extents dx, dy, dz the normal is (-dy·dz, -dx·dz, dx·dy), zero once two extents are
  // zero: a single vertex, or vertices along one axis, is refused.
  if (!hasVertices || !IsUsablePlane(PlaneThrough(record.corners[0], record.corners[3], record.corners[1]))) {
    LogMessage("Occluder \"%s\" refused: its first mesh gives no quad with an area\n",
               object ? object->GetName().c_str() : "");
    return false;
  }
  m_occluders.push_back(record);
  m_bEnabled = true;
  return true;
}

void OccluderManager::Update(Camera* camera) {
  // While disabled nothing changes: the last enabled update's volumes and camera stay in place.
  if (!m_bEnabled) return;
  m_volumes.clear();
  m_pCamera = camera;
  // The volumes are already emptied and m_pCamera is null, so IsActive answers false and no mesh
  // is hidden.
  if (!camera) return;
  m_pFrustumPlanes = ScenePlanes.planes;
  const float* eyePosition = camera->GetWorldPosition();
  m_vEye = D3DXVECTOR3(eyePosition[0], eyePosition[1], eyePosition[2]);
  const D3DXVECTOR3& e = m_vEye;
  for (const OccluderRecord& occluder : m_occluders) {
    OccluderRecord volume;
    volume.object = occluder.object;
    const D3DXMATRIX& world = occluder.object->GetWorldMatrix();
    for (int i = 0; i < 4; ++i) D3DXVec3TransformCoord(&volume.corners[i], &occluder.corners[i], &world);
    const D3DXVECTOR3* w = volume.corners;
    bool outside = false;
    // A quad is dropped only when all four corners lie on or behind one frustum plane; a quad
    // outside only across a frustum edge still gets a volume.
    for (int p = 0; p < 6 && !outside; ++p) {
      bool anyInFront = false;
      for (int i = 0; i < 4; ++i) anyInFront = anyInFront || D3DXPlaneDotCoord(&m_pFrustumPlanes[p], &w[i]) > 0.0f;
      outside = !anyInFront;
    }
    if (outside) continue;
    // Both windings turn every normal away from the shadowed region behind the quad.
    const D3DXPLANE quad = PlaneThrough(w[0], w[3], w[1]);
    if (D3DXPlaneDotCoord(&quad, &e) > 0.0f) {
      volume.planes[0] = quad;
      volume.planes[1] = PlaneThrough(e, w[1], w[0]);
      volume.planes[2] = PlaneThrough(e, w[3], w[2]);
      volume.planes[3] = PlaneThrough(e, w[2], w[1]);
      volume.planes[4] = PlaneThrough(e, w[0], w[3]);
    } else {
      volume.planes[0] = PlaneThrough(w[0], w[1], w[3]);
      volume.planes[1] = PlaneThrough(e, w[2], w[3]);
      volume.planes[2] = PlaneThrough(e, w[0], w[1]);
      volume.planes[3] = PlaneThrough(e, w[1], w[2]);
      volume.planes[4] = PlaneThrough(e, w[3], w[0]);
    }
    bool usable = true;
    // One unusable plane, such as from an eye lying on an edge's line, drops the whole volume.
    for (const D3DXPLANE& plane : volume.planes) usable = usable && IsUsablePlane(plane);
    if (usable) m_volumes.push_back(volume);
  }
}

bool OccluderManager::IsBoxOccluded(const D3DXVECTOR3 corners[8]) const {
  for (const OccluderRecord& volume : m_volumes) {
    bool hides = true;
    // A box counts only when all eight corners are inside one volume; a box split between two
    // adjacent occluders' volumes stays visible.
    for (int p = 0; p < 5 && hides; ++p) {
      for (int i = 0; i < 8 && hides; ++i) hides = D3DXPlaneDotCoord(&volume.planes[p], &corners[i]) <= 0.0f;
    }
    if (hides) return true;
  }
  return false;
}

void Mesh::UpdateOcclusion(IDirect3DDevice9* device) {
  m_bOccluded = false;
  if (!m_pOccluders || (m_pOwner && !m_pOwner->m_bOcclusionTest) || m_pOccluders->GetVolumes().empty()) return;
  D3DXMATRIX world;
  // GetTransform can fail, for example on a pure device, and then the state manager's copy of the
  // world transform is used.
  if (!device || FAILED(device->GetTransform(D3DTS_WORLD, &world))) {
    world = CDeviceStateManager::Instance()->GetTransform(D3DTS_WORLD);
  }
  for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&g_worldCorners[i], &m_boxCorners[i], &world);
  m_bOccluded = m_pOccluders->IsBoxOccluded(g_worldCorners);
}
