// The triangle octree of the mesh ray test and the ray-triangle test it shares with the linear path.
#include "engine/scene/TriangleOctree.h"

#include <algorithm>

#include "engine/core/Geometry.h"
#include "engine/debug/DebugInfo.h"
#include "engine/scene/TriangleBox.h"

bool RayIntersectsTriangle(D3DXVECTOR3* hit, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                           const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) {
  const D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0;
  D3DXVECTOR3 p, q;
  D3DXVec3Cross(&p, &direction, &e2);
  const float det = D3DXVec3Dot(&e1, &p);
  if (det > -1.1920929e-7f && det < 1.1920929e-7f) return false;
  const D3DXVECTOR3 s = origin - p0;
  const float u = D3DXVec3Dot(&s, &p) / det;
  if (u < 0.0f || u > 1.0f) return false;
  D3DXVec3Cross(&q, &s, &e1);
  const float v = D3DXVec3Dot(&direction, &q) / det;
  if (v < 0.0f || u + v > 1.0f) return false;
  const float t = D3DXVec3Dot(&e2, &q) / det;
  *hit = origin + t * direction;
  return true;
}

void TriangleOctreeNode::Build(const D3DXVECTOR3& centre, float size, const std::vector<Triangle>& list,
                               const std::vector<D3DXVECTOR3>& positions, int depth) {
  m_vCentre = centre;
  m_fSize = size;
  std::vector<Triangle> kept;
  for (const Triangle& triangle : list) {
    float unit[9];
    for (int k = 0; k < 3; ++k) {
      const D3DXVECTOR3 p = (positions[triangle[k]] - centre) / size;
      unit[3 * k] = p.x;
      unit[3 * k + 1] = p.y;
      unit[3 * k + 2] = p.z;
    }
    if (TriangleIntersectsUnitCube(unit) == OVERLAPS) kept.push_back(triangle);
  }
  if (kept.size() >= 2 && depth < 6) {
    static const float signs[8][3] = {{1, 1, 1},   {1, 1, -1},   {-1, 1, -1},  {-1, 1, 1},
                                      {1, -1, 1},  {1, -1, -1},  {-1, -1, -1}, {-1, -1, 1}};
    m_children.resize(8);
    for (int c = 0; c < 8; ++c) {
      const D3DXVECTOR3 offset(signs[c][0], signs[c][1], signs[c][2]);
      m_children[c].Build(centre + offset * (size / 4), size / 2, kept, positions, depth + 1);
    }
  } else {
    m_triangles = std::move(kept);
  }
}

bool TriangleOctreeNode::Query(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                               const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* hit) const {
  const D3DXVECTOR3 half(m_fSize / 2, m_fSize / 2, m_fSize / 2);
  if (!RayIntersectsBox(origin, direction, m_vCentre - half, m_vCentre + half)) return false;
  if (!m_triangles.empty()) {
    for (const Triangle& t : m_triangles) {
      if (RayIntersectsTriangle(hit, positions[t[0]], positions[t[1]], positions[t[2]], origin, direction)) return true;
    }
    return false;
  }
  std::vector<std::pair<float, const TriangleOctreeNode*>> order;
  order.reserve(m_children.size());
  for (const TriangleOctreeNode& child : m_children) {
    const D3DXVECTOR3 d = child.m_vCentre - origin;
    order.emplace_back(D3DXVec3Length(&d), &child);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : order) {
    if (entry.second->Query(origin, direction, positions, hit)) return true;
  }
  return false;
}

void TriangleOctreeNode::Draw(const D3DXMATRIX& matrix) const {
  if (!m_triangles.empty()) {
    const float h = m_fSize / 2;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i) {
      const D3DXVECTOR3 c = m_vCentre + D3DXVECTOR3(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h);
      D3DXVec3TransformCoord(&corners[i], &c, &matrix);
    }
    static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                     {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    CDebugInfo* debug = CDebugInfo::GetInstance();
    for (const auto& e : edges) debug->AddLine(corners[e[0]], corners[e[1]], 0xFFFFFFFF, 0xFFFFFFFF);
  }
  for (const TriangleOctreeNode& child : m_children) child.Draw(matrix);
}
