// Tangent frames for a triangle mesh: per-triangle texture gradients averaged over smoothing groups of
// edge-connected triangles around each position, vertices split where two groups disagree, frames
// made orthonormal to the normals. Pure computation on plain arrays; one object serves one mesh.
//
//   MeshMender::VertexRecord / TriangleRecord   the working records
//   MeshMender::CanSmooth*Checker               the three smoothing tests
//   MeshMender                                  the whole operation and its steps (MeshMender.cpp)
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

class MeshMender {
public:
  struct VertexRecord {
    D3DXVECTOR3 pos;
    D3DXVECTOR3 normal;
    float s;
    float t;
    D3DXVECTOR3 tangent;
    D3DXVECTOR3 binormal;
    float binormalW;
  };

  struct TriangleRecord {
    uint64_t indices[3];
    D3DXVECTOR3 normal;
    D3DXVECTOR3 tangent;
    D3DXVECTOR3 binormal;
    bool handled;
    uint64_t group;
    uint64_t id;
  };

  // The all-ones 32-bit value, kept as it is in a 64-bit field.
  static constexpr uint64_t NO_GROUP = 4294967295u;
  enum { EDGES_BY_POSITION = 0, EDGES_BY_INDEX = 1 };

  class CanSmoothChecker {
  public:
    virtual bool Check(const TriangleRecord& a, const TriangleRecord& b, float minCos) const = 0;

  protected:
    ~CanSmoothChecker() = default;
  };
  class CanSmoothNormalsChecker final : public CanSmoothChecker {
  public:
    bool Check(const TriangleRecord& a, const TriangleRecord& b, float minCos) const override;
  };
  class CanSmoothTangentsChecker final : public CanSmoothChecker {
  public:
    bool Check(const TriangleRecord& a, const TriangleRecord& b, float minCos) const override;
  };
  class CanSmoothBinormalsChecker final : public CanSmoothChecker {
  public:
    bool Check(const TriangleRecord& a, const TriangleRecord& b, float minCos) const override;
  };

  typedef std::vector<VertexRecord> VertexList;
  typedef std::vector<uint32_t> IndexList;
  typedef std::vector<uint32_t> MappingList;
  typedef std::vector<uint64_t> TriangleIdList;

  MeshMender();

  // Always true; all three lists are replaced in place (see the .cpp for the steps).
  bool BuildTangentFrames(VertexList& vertices, IndexList& indices, MappingList& mapping);

  void PrepareTriangles(VertexList& vertices, const IndexList& indices, MappingList& mapping);
  void SmoothTangentsAt(const TriangleIdList& triangles, VertexList& vertices, MappingList& mapping,
                        const D3DXVECTOR3& position);
  void SmoothBinormalsAt(const TriangleIdList& triangles, VertexList& vertices, MappingList& mapping,
                         const D3DXVECTOR3& position);
  void SmoothNormalsAt(const TriangleIdList& triangles, VertexList& vertices, MappingList& mapping,
                       const D3DXVECTOR3& position);
  void OrthonormaliseFrames(VertexList& vertices);
  // Repairs texture coordinates that wrap across a triangle; the whole operation does not run it.
  void SplitWrappedTexCoords(VertexList& vertices, IndexList& indices, MappingList& mapping);
  void ComputeTriangleGradients(const VertexRecord& v0, const VertexRecord& v1, const VertexRecord& v2,
                                D3DXVECTOR3& tangent, D3DXVECTOR3& binormal) const;

  const std::vector<TriangleRecord>& GetTriangles() const { return m_triangles; }
  std::vector<TriangleRecord>& GetTriangles() { return m_triangles; }

  float m_fMinNormalCos;
  float m_fMinTangentCos;
  float m_fMinBinormalCos;
  int32_t m_nEdgeMode;

private:
  struct PositionHash {
    size_t operator()(const D3DXVECTOR3& p) const;
  };
  struct PositionEqual {
    bool operator()(const D3DXVECTOR3& a, const D3DXVECTOR3& b) const { return a.x == b.x && a.y == b.y && a.z == b.z; }
  };
  enum Field { FieldTangent, FieldBinormal, FieldNormal };
  typedef std::vector<TriangleIdList> GroupList;

  void SmoothAt(const TriangleIdList& triangles, VertexList& vertices, MappingList& mapping,
                const D3DXVECTOR3& position, Field field);
  void GrowSmoothingGroups(uint64_t start, const TriangleIdList& triangles, GroupList& groups,
                           const CanSmoothChecker& checker, float minCos, const VertexList& vertices);
  void FindEdgeNeighbours(uint64_t triangle, const TriangleIdList& triangles, const VertexList& vertices,
                          int64_t& first, int64_t& second) const;
  bool TrianglesShareEdge(const TriangleRecord& a, const TriangleRecord& b, const VertexList& vertices) const;
  void RecordSourceVertex(uint32_t source, MappingList& mapping) const;

  std::vector<TriangleRecord> m_triangles;
  std::unordered_map<D3DXVECTOR3, TriangleIdList, PositionHash, PositionEqual> m_positionMap;
  uint64_t m_nInputVertices;
};
