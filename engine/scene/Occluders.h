// The scene's occluders: quads taken from geometry objects and, rebuilt every frame for those inside
// the frustum, occlusion volumes of five planes (the quad's and one through the eye and each edge). A
// mesh whose world box lies wholly inside one volume is not drawn (Mesh::UpdateOcclusion).
//
//   OccluderRecord    four corners, the owning object, five planes
//   OccluderManager   the quads, the volumes of the last update, the camera they were built from
#pragma once

#include <d3dx9math.h>

#include <vector>

#include "engine/scene/Octree.h"

class Camera;
class GeomObject;

struct OccluderRecord {
  D3DXVECTOR3 corners[4];
  GeomObject* object = nullptr;
  D3DXPLANE planes[5] = {};
};

class OccluderManager {
public:
  OccluderManager() = default;

  // Takes the box corners of the object's first mesh as the quad and enables the set. A mesh without
  // vertices, or one whose quad has no area, would give planes that hide everything in front of
  // them: it is refused with one log line.
  bool AddOccluder(GeomObject* object);
  // Rebuilds the volumes from the camera while enabled. Without a camera the volumes are emptied.
  void Update(Camera* camera);
  void Enable() { m_bEnabled = true; }
  void Disable() { m_bEnabled = false; }
  bool IsEnabled() const { return m_bEnabled; }
  bool IsActive() const { return m_bEnabled && m_pCamera != nullptr; }
  Camera* GetCamera() const { return m_pCamera; }
  const std::vector<OccluderRecord>& GetVolumes() const { return m_volumes; }
  const std::vector<OccluderRecord>& GetOccluders() const { return m_occluders; }
  const D3DXVECTOR3& GetEye() const { return m_vEye; }
  // All eight points lie on the inner side (distance 0 or below) of one volume's five planes.
  bool IsBoxOccluded(const D3DXVECTOR3 corners[8]) const;

private:
  std::vector<OccluderRecord> m_occluders;
  std::vector<OccluderRecord> m_volumes;
  bool m_bEnabled = false;
  const D3DXPLANE* m_pFrustumPlanes = nullptr;
  D3DXVECTOR3 m_vEye = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  Camera* m_pCamera = nullptr;
};
