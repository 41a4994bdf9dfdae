// GeomObject queries: vertex and face counts, world bounds, the screen rectangle of the world box,
// ray tests and picking at a viewport pixel.
#include <cmath>

#include "engine/render/DeviceStateManager.h"
#include "engine/core/Geometry.h"
#include "engine/scene/Camera.h"
#include "engine/scene/FrustumPlanes.h"
#include "engine/scene/GeomObject.h"

namespace {

using geometry_constants::kFloatMax;
constexpr float kFloatMinNormal = 1.1754944e-38f;
constexpr float kEpsilon = 1.1920929e-7f;

D3DVIEWPORT9 CurrentViewport() {
  D3DVIEWPORT9 viewport = {};
  if (IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice()) device->GetViewport(&viewport);
  return viewport;
}

}  // namespace

uint32_t GeomObject::GetVertexCount() {
  uint32_t count = 0;
  for (const MeshPtr& mesh : m_meshes) count += static_cast<uint16_t>(mesh->m_nVertices);
  return count;
}

uint32_t GeomObject::GetFaceCount() {
  uint32_t count = 0;
  for (const MeshPtr& mesh : m_meshes) count += mesh->m_nFaces;
  return count;
}

// ---------------------------------------------------------------------------------------------
// bounds

void GeomObject::FoldWorldBounds(D3DXVECTOR3& lo, D3DXVECTOR3& hi, bool withChildren) {
  for (const MeshPtr& mesh : m_meshes) mesh->FoldWorldBounds(m_matWorld, &lo, &hi);
  if (!withChildren) return;
  for (Object* child : m_children) {
    if (child->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(child)->FoldWorldBounds(lo, hi, true);
  }
}

D3DXVECTOR3 GeomObject::GetWorldBoundsMin(bool withChildren) {
  D3DXVECTOR3 lo(kFloatMax, kFloatMax, kFloatMax), hi(-kFloatMax, -kFloatMax, -kFloatMax);
  FoldWorldBounds(lo, hi, withChildren);
  return lo;
}

D3DXVECTOR3 GeomObject::GetWorldBoundsMax(bool withChildren) {
  D3DXVECTOR3 lo(kFloatMax, kFloatMax, kFloatMax), hi(-kFloatMax, -kFloatMax, -kFloatMax);
  FoldWorldBounds(lo, hi, withChildren);
  return hi;
}

// ---------------------------------------------------------------------------------------------
// screen rectangle

void GeomObject::GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY) {
  *minX = *minY = kFloatMax;
  *maxX = *maxY = kFloatMinNormal;
  const D3DVIEWPORT9 viewport = CurrentViewport();
  const float width = static_cast<float>(viewport.Width), height = static_cast<float>(viewport.Height);
  const float left = static_cast<float>(viewport.X), top = static_cast<float>(viewport.Y);
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, &camera->m_matView, &camera->GetProjectionMatrix());
  const D3DXVECTOR3 lo = GetWorldBoundsMin(false), hi = GetWorldBoundsMax(false);

  D3DXPLANE frustum[6];
  ExtractFrustumPlanes(frustum, m);
  const D3DXPLANE* sides = frustum;  // left, right, top, bottom
  const D3DXPLANE& nearPlane = frustum[4];

  const D3DXVECTOR3 corners[8] = {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z},
                                  {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}};
  static const int kEdges[12][2] = {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3},
                                    {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7}};
  auto fold = [&](const D3DXVECTOR3& point, bool clamp) {
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &point, &m);
    float sx = (clip.x / clip.w + 1.0f) * 0.5f * width;
    float sy = (0.5f - 0.5f * clip.y / clip.w) * height;
    if (clamp) {
      sx = std::min(std::max(sx, left), left + width);
      sy = std::min(std::max(sy, top), top + height);
    }
    *minX = std::min(*minX, sx);
    *minY = std::min(*minY, sy);
    *maxX = std::max(*maxX, sx);
    *maxY = std::max(*maxY, sy);
  };

  bool inside[8];
  bool anyOutside = false;
  for (int i = 0; i < 8; ++i) {
    inside[i] = D3DXPlaneDotCoord(&nearPlane, &corners[i]) >= 0.0f;
    for (int p = 0; p < 4 && inside[i]; ++p) inside[i] = D3DXPlaneDotCoord(&sides[p], &corners[i]) >= 0.0f;
    if (inside[i]) {
      fold(corners[i], false);
    } else {
      anyOutside = true;
    }
  }
  if (!anyOutside) return;
  // Where an edge leaving the view crosses a side plane in front of the camera, the rectangle
  // reaches the screen edge.
  for (const auto& edge : kEdges) {
    if (inside[edge[0]] && inside[edge[1]]) continue;
    const D3DXVECTOR3& p = corners[edge[0]];
    const D3DXVECTOR3& q = corners[edge[1]];
    const D3DXVECTOR3 span = p - q;
    for (int s = 0; s < 4; ++s) {
      const D3DXVECTOR3 n(sides[s].a, sides[s].b, sides[s].c);
      const float denominator = D3DXVec3Dot(&n, &span);
      if (std::fabs(denominator) <= kEpsilon) continue;
      const float t = (D3DXVec3Dot(&n, &p) + sides[s].d) / denominator;
      if (t < 0.0f || t > 1.0f) continue;
      const D3DXVECTOR3 point = p - span * t;
      if (D3DXPlaneDotCoord(&nearPlane, &point) > 0.0f) fold(point, true);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// ray tests and picking

bool GeomObject::IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) {
  bool found = false;
  float best = 0.0f;
  for (const MeshPtr& mesh : m_meshes) {
    D3DXVECTOR3 point;
    if (!mesh->IntersectRay(&point, origin, direction, m_matWorld)) continue;
    const D3DXVECTOR3 offset = point - origin;
    const float distance = D3DXVec3Length(&offset);
    if (!found || distance < best) {
      best = distance;
      *hit = point;
      found = true;
    }
  }
  return found;
}

bool GeomObject::PickScreenPoint(unsigned x, unsigned y, float* distance) {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  const D3DXMATRIX& view = cache->GetTransform(D3DTS_VIEW);
  const D3DXMATRIX& projection = cache->GetTransform(D3DTS_PROJECTION);
  const D3DVIEWPORT9 viewport = CurrentViewport();
  D3DXMATRIX viewProjection, inverse, inverseView;
  D3DXMatrixMultiply(&viewProjection, &view, &projection);
  if (!D3DXMatrixInverse(&inverse, nullptr, &viewProjection) || !D3DXMatrixInverse(&inverseView, nullptr, &view))
    return false;
  const D3DXVECTOR3 pixel(static_cast<float>(x) / viewport.Width * 2.0f - 1.0f,
                          1.0f - static_cast<float>(y) / viewport.Height * 2.0f, 2.0f);
  D3DXVECTOR3 q, eye;
  const D3DXVECTOR3 zero(0, 0, 0);
  D3DXVec3TransformCoord(&q, &pixel, &inverse);
  D3DXVec3TransformCoord(&eye, &zero, &inverseView);
  const D3DXVECTOR3 direction = eye - q;
  for (const MeshPtr& mesh : m_meshes) {
    if (mesh->m_bFrustumTest && !mesh->m_bVisible) continue;
    D3DXVECTOR3 hit;
    if (!mesh->IntersectRay(&hit, eye, direction, m_matWorld)) continue;
    if (distance) {
      const D3DXVECTOR3 toHit = hit - eye, toPixel = q - eye;
      *distance = D3DXVec3Length(&toHit);
      if (D3DXVec3Dot(&toHit, &toPixel) >= 0.0f) *distance = -*distance;
    }
    return true;
  }
  return false;
}
