// MeshMender: preparation, smoothing passes with group growth and vertex splitting, orthonormalisation,
// and the two operations the whole run does not use (normal smoothing, wrap repair).
#include "engine/scene/MeshMender.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Divides by the length only when that is above FLT_EPSILON; shorter vectors stay as they are.
D3DXVECTOR3 SafeNormalize(const D3DXVECTOR3& v) {
  const float length = D3DXVec3Length(&v);
  return length > FLT_EPSILON ? v / length : v;
}

// True when the unit directions meet minCos. Two exactly zero vectors always smooth. A zero and a
// non-zero vector give a dot of 0, so they smooth only when minCos is at most 0.
bool CanSmooth(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float minCos) {
  const D3DXVECTOR3 na = SafeNormalize(a);
  const D3DXVECTOR3 nb = SafeNormalize(b);
  if (D3DXVec3Dot(&na, &nb) >= minCos) return true;
  const D3DXVECTOR3 zero(0, 0, 0);
  return na == zero && nb == zero;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 out;
  D3DXVec3Cross(&out, &a, &b);
  return out;
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

}  // namespace

bool MeshMender::CanSmoothNormalsChecker::Check(const TriangleRecord& a, const TriangleRecord& b, float minCos) const {
  return CanSmooth(a.normal, b.normal, minCos);
}

bool MeshMender::CanSmoothTangentsChecker::Check(const TriangleRecord& a, const TriangleRecord& b, float minCos) const {
  return CanSmooth(a.tangent, b.tangent, minCos);
}

bool MeshMender::CanSmoothBinormalsChecker::Check(const TriangleRecord& a, const TriangleRecord& b,
                                                  float minCos) const {
  return CanSmooth(a.binormal, b.binormal, minCos);
}

size_t MeshMender::PositionHash::operator()(const D3DXVECTOR3& p) const {
  // -0.0 and +0.0 compare equal, so they must hash alike.
  const float x = p.x == 0.0f ? 0.0f : p.x;
  // Example: (-0.0, 1, 2) hashes the same as (0, 1, 2).
  const float y = p.y == 0.0f ? 0.0f : p.y;
  const float z = p.z == 0.0f ? 0.0f : p.z;
  return Bits(x) ^ Bits(y) ^ Bits(z);
}

// These defaults hold only until BuildTangentFrames, which overwrites all three cosines and the
// edge mode.
MeshMender::MeshMender()
    : m_fMinNormalCos(0.3f), m_fMinTangentCos(0.0f), m_fMinBinormalCos(0.0f), m_nEdgeMode(EDGES_BY_POSITION),
      m_nInputVertices(0) {}

bool MeshMender::BuildTangentFrames(VertexList& vertices, IndexList& indices, MappingList& mapping) {
  // A cosine of 0 joins neighbours whose directions are at most 90 degrees apart.
  m_fMinNormalCos = m_fMinTangentCos = m_fMinBinormalCos = 0.0f;
  m_nEdgeMode = EDGES_BY_POSITION;
  // Each position gets one entry in m_positionMap, listing every triangle corner that touches it.
  PrepareTriangles(vertices, indices, mapping);
  for (const auto& entry : m_positionMap) {
    // Tangents come first, then binormals. Each pass may split vertices and re-point triangles,
    // and the binormal pass sees the splits the tangent pass made.
    SmoothTangentsAt(entry.second, vertices, mapping, entry.first);
    SmoothBinormalsAt(entry.second, vertices, mapping, entry.first);
  }
  // The re-pointed corners are written back, but the index list keeps its length, so only as many
  // triangles as it already holds are written. Split vertices are reached through these indices
  // and through mapping.
  for (size_t t = 0; t < m_triangles.size() && 3 * t + 2 < indices.size(); ++t) {
    for (int k = 0; k < 3; ++k) indices[3 * t + k] = static_cast<uint32_t>(m_triangles[t].indices[k]);
  }
  // Normals are not smoothed here; the vertices' incoming normals serve as N.
  OrthonormaliseFrames(vertices);
  // Always reports success.
  return true;
}

void MeshMender::ComputeTriangleGradients(const VertexRecord& v0, const VertexRecord& v1, const VertexRecord& v2,
                                          D3DXVECTOR3& tangent, D3DXVECTOR3& binormal) const {
  const D3DXVECTOR3 P = v1.pos - v0.pos;
  const D3DXVECTOR3 Q = v2.pos - v0.pos;
  const float s1 = v1.s - v0.s, t1 = v1.t - v0.t;
  const float s2 = v2.s - v0.s, t2 = v2.t - v0.t;
  // Unguarded: a degenerate mapping gives non-finite gradients that orthonormalisation rebuilds.
  const float r = 1.0f / (s1 * t2 - s2 * t1);
  // This solves P = s1 T + t1 B and Q = s2 T + t2 B for T and B. Example: P = (1,0,0), Q =
  // (0,1,0), s1 = 1, t1 = 0, s2 = 0, t2 = 1 give r = 1, T = (1,0,0) and B = (0,1,0).
  tangent = D3DXVECTOR3((t2 * P.x - t1 * Q.x) * r, (t2 * P.y - t1 * Q.y) * r, (t2 * P.z - t1 * Q.z) * r);
  binormal = D3DXVECTOR3((s1 * Q.x - s2 * P.x) * r, (s1 * Q.y - s2 * P.y) * r, (s1 * Q.z - s2 * P.z) * r);
}

void MeshMender::PrepareTriangles(VertexList& vertices, const IndexList& indices, MappingList& mapping) {
  const uint64_t n = vertices.size();
  // The mapping starts as the identity over the input vertices; split vertices are appended after
  // them.
  for (uint64_t i = 0; i < n; ++i) mapping.push_back(static_cast<uint32_t>(i));
  m_nInputVertices = n;
  // Triangles from earlier calls stay; only the new ones are entered in the position map.
  const size_t first = m_triangles.size();
  // A trailing one or two indices are ignored.
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    TriangleRecord record = {};
    for (int k = 0; k < 3; ++k) record.indices[k] = indices[i + k];
    ComputeTriangleGradients(vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]], record.tangent,
                             record.binormal);
    record.group = NO_GROUP;
    record.id = m_triangles.size();
    m_triangles.push_back(record);
  }
  for (size_t c = first; c < m_triangles.size(); ++c) {
    // A triangle with two corners at the same position is listed twice for that position.
    for (int k = 0; k < 3; ++k) m_positionMap[vertices[m_triangles[c].indices[k]].pos].push_back(c);
  }
}

void MeshMender::SmoothTangentsAt(const TriangleIdList& triangles, VertexList& vertices, MappingList& mapping,
                                  const D3DXVECTOR3& position) {
  SmoothAt(triangles, vertices, mapping, position, FieldTangent);
}

void MeshMender::SmoothBinormalsAt(const TriangleIdList& triangles, VertexList& vertices, MappingList& mapping,
                                   const D3DXVECTOR3& position) {
  SmoothAt(triangles, vertices, mapping, position, FieldBinormal);
}

void MeshMender::SmoothNormalsAt(const TriangleIdList& triangles, VertexList& vertices, MappingList& mapping,
                                 const D3DXVECTOR3& position) {
  SmoothAt(triangles, vertices, mapping, position, FieldNormal);
}

void MeshMender::SmoothAt(const TriangleIdList& triangles, VertexList& vertices, MappingList& mapping,
                          const D3DXVECTOR3& position, Field field) {
  // There are three steps. Group the triangles at this position. Average each group's face
  // vectors. Give each group's corners at this position the average, splitting off a new vertex
  // when an earlier group already claimed it.
  static const CanSmoothTangentsChecker tangents;
  static const CanSmoothBinormalsChecker binormals;
  static const CanSmoothNormalsChecker normals;
  const CanSmoothChecker& checker =
      field == FieldTangent ? static_cast<const CanSmoothChecker&>(tangents)
                            : field == FieldBinormal ? static_cast<const CanSmoothChecker&>(binormals) : normals;
  const float minCos =
      field == FieldTangent ? m_fMinTangentCos : field == FieldBinormal ? m_fMinBinormalCos : m_fMinNormalCos;
  auto vectorOf = [field](const TriangleRecord& t) -> const D3DXVECTOR3& {
    return field == FieldTangent ? t.tangent : field == FieldBinormal ? t.binormal : t.normal;
  };
  auto write = [field](VertexRecord& v, const D3DXVECTOR3& value) {
    if (field == FieldTangent) {
      v.tangent = value;
    } else if (field == FieldBinormal) {
      v.binormal = value;
      v.binormalW = 1.0f;
    } else {
      v.normal = value;
    }
  };

  // Only these triangles are reset, so group numbers from another position's pass do not leak in.
  for (uint64_t id : triangles) {
    m_triangles[id].handled = false;
    m_triangles[id].group = NO_GROUP;
  }
  GroupList groups;
  for (uint64_t id : triangles) {
    if (!m_triangles[id].handled) GrowSmoothingGroups(id, triangles, groups, checker, minCos, vertices);
  }

  std::vector<D3DXVECTOR3> values(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    D3DXVECTOR3 sum(0, 0, 0);
    for (uint64_t id : groups[g]) sum += vectorOf(m_triangles[id]);
    // The sum is not weighted by area or angle. Example: tangents (1,0,0) and (0,1,0) give about
    // (0.707, 0.707, 0).
    values[g] = SafeNormalize(sum);
  }

  const PositionEqual same;
  std::set<uint64_t> claimed;
  for (size_t g = 0; g < groups.size(); ++g) {
    std::set<uint64_t> mine;
    for (uint64_t id : groups[g]) {
      for (int k = 0; k < 3; ++k) {
        const uint64_t x = m_triangles[id].indices[k];
        // Only corners at this position change; a triangle's other corners are handled when their
        // own position is processed.
        if (!same(vertices[x].pos, position)) continue;
        // The first group to reach a vertex writes into it; later groups get a copy.
        if (claimed.count(x) == 0) {
          write(vertices[x], values[g]);
          mine.insert(x);
          continue;
        }
        VertexRecord copy = vertices[x];
        write(copy, values[g]);
        vertices.push_back(copy);
        RecordSourceVertex(static_cast<uint32_t>(x), mapping);
        const uint64_t added = vertices.size() - 1;
        // Every triangle of this group that used x now uses the copy; triangles of other groups
        // keep x.
        for (uint64_t member : groups[g]) {
          for (uint64_t& index : m_triangles[member].indices) {
            if (index == x) index = added;
          }
        }
        mine.insert(added);
      }
    }
    // Claims are added only after the group is done, so two corners of one group on the same
    // vertex both write into it instead of splitting.
    claimed.insert(mine.begin(), mine.end());
  }
}

void MeshMender::RecordSourceVertex(uint32_t source, MappingList& mapping) const {
  // A copy of a copy names the input vertex, never the intermediate copy.
  mapping.push_back(source < m_nInputVertices ? source : mapping[source]);
}

void MeshMender::GrowSmoothingGroups(uint64_t start, const TriangleIdList& triangles, GroupList& groups,
                                     const CanSmoothChecker& checker, float minCos, const VertexList& vertices) {
  int64_t t = static_cast<int64_t>(start);
  // The second neighbour is followed by this loop and the first by recursion, so recursion depth
  // grows with chains of first neighbours.
  while (t >= 0 && !m_triangles[t].handled) {
    int64_t e1 = -1, e2 = -1;
    FindEdgeNeighbours(static_cast<uint64_t>(t), triangles, vertices, e1, e2);
    TriangleRecord& current = m_triangles[t];
    for (int64_t e : {e1, e2}) {
      if (e < 0) continue;
      const TriangleRecord& neighbour = m_triangles[e];
      // A triangle joins each grouped neighbour it can smooth with. When both qualify, it is
      // appended to both groups and keeps the second group's number.
      if (neighbour.group != NO_GROUP && checker.Check(current, neighbour, minCos)) {
        groups[neighbour.group].push_back(current.id);
        current.group = neighbour.group;
      }
    }
    // With no smoothable grouped neighbour, the triangle starts a group of its own.
    if (current.group == NO_GROUP) {
      current.group = groups.size();
      groups.push_back(TriangleIdList{current.id});
    }
    current.handled = true;
    if (e1 >= 0) GrowSmoothingGroups(static_cast<uint64_t>(e1), triangles, groups, checker, minCos, vertices);
    t = e2;
  }
}

void MeshMender::FindEdgeNeighbours(uint64_t triangle, const TriangleIdList& triangles, const VertexList& vertices,
                                    int64_t& first, int64_t& second) const {
  // The search stops at the second match, so of a triangle's edge neighbours at most two are
  // returned, in list order.
  first = second = -1;
  for (uint64_t id : triangles) {
    if (id == triangle) continue;
    if (!TrianglesShareEdge(m_triangles[triangle], m_triangles[id], vertices)) continue;
    if (first < 0) {
      first = static_cast<int64_t>(id);
    } else {
      second = static_cast<int64_t>(id);
      return;
    }
  }
}

bool MeshMender::TrianglesShareEdge(const TriangleRecord& a, const TriangleRecord& b, const VertexList& vertices) const {
  const PositionEqual same;
  for (int i = 0; i < 3; ++i) {
    const uint64_t a0 = a.indices[i], a1 = a.indices[(i + 1) % 3];
    for (int j = 0; j < 3; ++j) {
      const uint64_t b0 = b.indices[j], b1 = b.indices[(j + 1) % 3];
      // By index, edges match only through shared vertex numbers. By position, corners of
      // different vertices at equal positions also match, in either winding.
      if (m_nEdgeMode == EDGES_BY_INDEX) {
        if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0)) return true;
      } else {
        const D3DXVECTOR3 &pa0 = vertices[a0].pos, &pa1 = vertices[a1].pos;
        const D3DXVECTOR3 &pb0 = vertices[b0].pos, &pb1 = vertices[b1].pos;
        if ((same(pa0, pb0) && same(pa1, pb1)) || (same(pa0, pb1) && same(pa1, pb0))) return true;
      }
    }
  }
  return false;
}

void MeshMender::OrthonormaliseFrames(VertexList& vertices) {
  // Gram-Schmidt step: the tangent loses its normal component, and the binormal loses its normal
  // component and a component along the tangent. Each is normalised only when longer than
  // FLT_EPSILON.
  for (VertexRecord& v : vertices) {
    const D3DXVECTOR3 N = v.normal;
    D3DXVECTOR3 T = v.tangent;
    D3DXVECTOR3 B = v.binormal;
    const float m = D3DXVec3Dot(&T, &N);
    const D3DXVECTOR3 Tp = T - m * N;
    const float along = D3DXVec3Dot(&B, &Tp);
    const float lengthT = D3DXVec3Length(&Tp);
    if (lengthT > FLT_EPSILON) T = Tp / lengthT;
    const float q = D3DXVec3Dot(&B, &N);
    const D3DXVECTOR3 Bp = B - q * N - along * Tp;
    const float lengthB = D3DXVec3Length(&Bp);
    if (lengthB > FLT_EPSILON) B = Bp / lengthB;

    const float lT = D3DXVec3Length(&T);
    const float lB = D3DXVec3Length(&B);
    // Fallbacks: nearly parallel T and B rebuild B as N x T, and a short vector is rebuilt from
    // the other. When both are short, the frame is built from an axis. Example: N = (0,0,1) has
    // N.x >= N.y, so the axis is (0,1,0), T = (-1,0,0) and B = (0,-1,0).
    if (lT > 0.001f && lB > 0.001f) {
      if (D3DXVec3Dot(&T, &B) > 0.999f) B = Cross(N, T);
    } else if (lT > 0.5f) {
      B = Cross(N, T);
    } else if (lB > 0.5f) {
      T = Cross(B, N);
    } else {
      const D3DXVECTOR3 axis = N.x >= N.y ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(1, 0, 0);
      T = Cross(N, axis);
      B = Cross(N, T);
    }
    // Normals are left as they were; only the tangent and binormal are written.
    v.tangent = T;
    v.binormal = B;
  }
}

// Handles triangle edges whose texture coordinates are more than half the unit range apart by
// raising the lower coordinate by 1.
void MeshMender::SplitWrappedTexCoords(VertexList& vertices, IndexList& indices, MappingList& mapping) {
  // Called on its own, it sets up the identity mapping; after a tangent run, it extends the
  // existing mapping.
  if (mapping.empty()) {
    for (uint32_t i = 0; i < vertices.size(); ++i) mapping.push_back(i);
    m_nInputVertices = vertices.size();
  }
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    bool copied[3] = {false, false, false};
    for (int c = 0; c < 3; ++c) {
      const int d = (c + 1) % 3;
      for (int coordinate = 0; coordinate < 2; ++coordinate) {
        auto value = [&](int corner) -> float& {
          VertexRecord& v = vertices[indices[t + corner]];
          return coordinate == 0 ? v.s : v.t;
        };
        const float a = value(c), b = value(d);
        // Only edges with both values inside [0, 1] and more than 0.5 apart count. Example: s of
        // 0.9 and 0.1 differ by 0.8, so the corner at 0.1 gets a copy with s = 1.1.
        if (a < 0.0f || a > 1.0f || b < 0.0f || b > 1.0f || std::fabs(a - b) <= 0.5f) continue;
        const int low = a < b ? c : d;
        // A corner already copied in this triangle now indexes its copy, so it is raised in place
        // without touching the shared vertex.
        if (copied[low]) {
          value(low) += 1.0f;
          continue;
        }
        const uint32_t source = indices[t + low];
        VertexRecord copy = vertices[source];
        (coordinate == 0 ? copy.s : copy.t) += 1.0f;
        vertices.push_back(copy);
        RecordSourceVertex(source, mapping);
        // Only this triangle is re-pointed; other triangles keep the original vertex.
        indices[t + low] = static_cast<uint32_t>(vertices.size() - 1);
        copied[low] = true;
      }
    }
  }
}
