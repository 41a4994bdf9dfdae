// The triangle octree of a mesh's ray test: cubes in the mesh's own space, each leaf holding the
// index triples of the triangles that overlap it (a triangle may sit in several leaves).
#pragma once

#include <d3dx9math.h>

#include <array>
#include <cstdint>
#include <vector>

struct TriangleOctreeNode {
  typedef std::array<uint32_t, 3> Triangle;

  std::vector<Triangle> m_triangles;
  std::vector<TriangleOctreeNode> m_children;
  D3DXVECTOR3 m_vCentre = D3DXVECTOR3(0, 0, 0);
  float m_fSize = 0.0f;

  bool IsEmpty() const { return m_triangles.empty() && m_children.empty(); }
  // Keeps the triangles of list that overlap the cube; splits while two or more remain, to depth 6.
  void Build(const D3DXVECTOR3& centre, float size, const std::vector<Triangle>& list,
             const std::vector<D3DXVECTOR3>& positions, int depth);
  // The first hit in list order of the first leaf (children nearest first) the ray reaches.
  bool Query(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const std::vector<D3DXVECTOR3>& positions,
             D3DXVECTOR3* hit) const;
  // The twelve edges of every node with triangles, through the matrix, as white debug lines.
  void Draw(const D3DXMATRIX& matrix) const;
};

// Moller-Trumbore on the whole line through origin: hits behind the origin count; edges count.
bool RayIntersectsTriangle(D3DXVECTOR3* hit, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                           const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
