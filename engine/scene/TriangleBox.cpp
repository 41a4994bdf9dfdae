#include "engine/scene/TriangleBox.h"

#include <cmath>
#include <xmmintrin.h>

namespace {

const float kEpsilon = 0.0001f;

void Subtract(const float* a, const float* b, float* out) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

void Cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

float Max3(float a, float b, float c) { return std::fmax(a, std::fmax(b, c)); }
float Min3(float a, float b, float c) { return std::fmin(a, std::fmin(b, c)); }

// Components near zero set both their bits, so an edge point matches either side.
uint32_t SignCode(const float* v) {
  const double x = v[0], y = v[1], z = v[2];
  uint32_t code = 0;
  if (x < kEpsilon) code |= 4;
  if (x > -kEpsilon) code |= 32;
  if (y < kEpsilon) code |= 2;
  if (y > -kEpsilon) code |= 16;
  if (z < kEpsilon) code |= 1;
  if (z > -kEpsilon) code |= 8;
  return code;
}

}  // namespace

uint32_t FaceOutcode(const float* p) {
  uint32_t code = 0;
  if (p[0] > 0.5f) code |= 0x01;
  if (p[0] < -0.5f) code |= 0x02;
  if (p[1] > 0.5f) code |= 0x04;
  if (p[1] < -0.5f) code |= 0x08;
  if (p[2] > 0.5f) code |= 0x10;
  if (p[2] < -0.5f) code |= 0x20;
  return code;
}

uint32_t EdgeBevelOutcode(const float* p) {
  const float x = p[0], y = p[1], z = p[2];
  uint32_t code = 0;
  if (x + y > 1.0f) code |= 0x001;
  if (x - y > 1.0f) code |= 0x002;
  if (-x + y > 1.0f) code |= 0x004;
  if (-x - y > 1.0f) code |= 0x008;
  if (x + z > 1.0f) code |= 0x010;
  if (x - z > 1.0f) code |= 0x020;
  if (-x + z > 1.0f) code |= 0x040;
  if (-x - z > 1.0f) code |= 0x080;
  if (y + z > 1.0f) code |= 0x100;
  if (y - z > 1.0f) code |= 0x200;
  if (-y + z > 1.0f) code |= 0x400;
  if (-y - z > 1.0f) code |= 0x800;
  return code;
}

uint32_t CornerBevelOutcode(const float* p) {
  const float x = p[0], y = p[1], z = p[2];
  uint32_t code = 0;
  if (x + y + z > 1.5f) code |= 0x01;
  if (x + y - z > 1.5f) code |= 0x02;
  if (x - y + z > 1.5f) code |= 0x04;
  if (x - y - z > 1.5f) code |= 0x08;
  if (-x + y + z > 1.5f) code |= 0x10;
  if (-x + y - z > 1.5f) code |= 0x20;
  if (-x - y + z > 1.5f) code |= 0x40;
  if (-x - y - z > 1.5f) code |= 0x80;
  return code;
}

uint32_t OutcodeAlongSegment(const float* p1, const float* p2, float alpha, uint32_t mask) {
  float point[3];
  for (int i = 0; i < 3; ++i) point[i] = p1[i] + alpha * (p2[i] - p1[i]);
  return FaceOutcode(point) & mask;
}

int SegmentHitsCube(const float* p1, const float* p2, uint32_t outcode) {
  // Face bit, axis, plane and the mask that leaves out the face the point lies on.
  struct Face {
    uint32_t bit;
    int axis;
    float plane;
    uint32_t mask;
  };
  static const Face kFaces[6] = {{0x01, 0, 0.5f, 0x3e},  {0x02, 0, -0.5f, 0x3d}, {0x04, 1, 0.5f, 0x3b},
                                 {0x08, 1, -0.5f, 0x37}, {0x10, 2, 0.5f, 0x2f},  {0x20, 2, -0.5f, 0x1f}};
  for (const Face& face : kFaces) {
    if (!(outcode & face.bit)) continue;
    const float alpha = (face.plane - p1[face.axis]) / (p2[face.axis] - p1[face.axis]);
    if (OutcodeAlongSegment(p1, p2, alpha, face.mask) == 0) return OVERLAPS;
  }
  return DISJOINT;
}

int PointInTriangle(const float* p, const float* t) {
  const float* v1 = t;
  const float* v2 = t + 3;
  const float* v3 = t + 6;
  if (p[0] > Max3(v1[0], v2[0], v3[0])) return DISJOINT;
  if (p[1] > Max3(v1[1], v2[1], v3[1])) return DISJOINT;
  if (p[2] > Max3(v1[2], v2[2], v3[2])) return DISJOINT;
  if (p[0] < Min3(v1[0], v2[0], v3[0])) return DISJOINT;
  if (p[1] < Min3(v1[1], v2[1], v3[1])) return DISJOINT;
  if (p[2] < Min3(v1[2], v2[2], v3[2])) return DISJOINT;

  float edge[3], toPoint[3], c12[3], c23[3], c31[3];
  Subtract(v1, v2, edge);
  Subtract(v1, p, toPoint);
  Cross(edge, toPoint, c12);
  Subtract(v2, v3, edge);
  Subtract(v2, p, toPoint);
  Cross(edge, toPoint, c23);
  Subtract(v3, v1, edge);
  Subtract(v3, p, toPoint);
  Cross(edge, toPoint, c31);
  return (SignCode(c12) & SignCode(c23) & SignCode(c31)) != 0 ? OVERLAPS : DISJOINT;
}

int TriangleIntersectsUnitCube(const float* t) {
  const float* v[3] = {t, t + 3, t + 6};
  uint32_t face[3];
  for (int i = 0; i < 3; ++i) {
    face[i] = FaceOutcode(v[i]);
    if (face[i] == 0) return OVERLAPS;
  }
  if (face[0] & face[1] & face[2]) return DISJOINT;

  uint32_t combined[3];
  for (int i = 0; i < 3; ++i) combined[i] = face[i] | (EdgeBevelOutcode(v[i]) << 8);
  if (combined[0] & combined[1] & combined[2]) return DISJOINT;
  for (int i = 0; i < 3; ++i) combined[i] |= CornerBevelOutcode(v[i]) << 24;
  if (combined[0] & combined[1] & combined[2]) return DISJOINT;

  static const int kEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& e : kEdges) {
    const int a = e[0], b = e[1];
    if ((combined[a] & combined[b]) == 0 && SegmentHitsCube(v[a], v[b], face[a] | face[b]) == OVERLAPS)
      return OVERLAPS;
  }

  float e12[3], e13[3], normal[3];
  Subtract(v[0], v[1], e12);
  Subtract(v[0], v[2], e13);
  Cross(e12, e13, normal);
  const float d = normal[0] * v[0][0] + normal[1] * v[0][1] + normal[2] * v[0][2];
  // Diagonal directions (1, sy, sz) in the order (+,+), (+,-), (-,+), (-,-).
  static const float kSigns[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (const auto& s : kSigns) {
    const float denominator = normal[0] + s[0] * normal[1] + s[1] * normal[2];
    if (std::fabs(static_cast<double>(denominator)) <= 0.0001) continue;
    const float tt = d / denominator;
    if (std::fabs(tt) > 0.5f) continue;
    const float hit[3] = {tt, s[0] * tt, s[1] * tt};
    if (PointInTriangle(hit, t) == OVERLAPS) return OVERLAPS;
  }
  return DISJOINT;
}

bool TriangleBoxOverlap(const float* box, const float* triangle) {
  float mapped[9];
  for (int axis = 0; axis < 3; ++axis) {
    const float centre = (box[axis] + box[axis + 3]) * 0.5f;
    const float inverseSize = 1.0f / (box[axis + 3] - box[axis]);
    for (int vertex = 0; vertex < 3; ++vertex)
      mapped[vertex * 3 + axis] = (triangle[vertex * 3 + axis] - centre) * inverseSize;
  }
  return TriangleIntersectsUnitCube(mapped) == OVERLAPS;
}

bool TriangleBoxOverlap(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& v1,
                        const D3DXVECTOR3& v2, const D3DXVECTOR3& v3) {
  const float box[6] = {boxMin.x, boxMin.y, boxMin.z, boxMax.x, boxMax.y, boxMax.z};
  const float triangle[9] = {v1.x, v1.y, v1.z, v2.x, v2.y, v2.z, v3.x, v3.y, v3.z};
  return TriangleBoxOverlap(box, triangle);
}

void FastNormalize(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(length)));
  r = r * (2.0f - r * length);
  for (int i = 0; i < 4; ++i) v[i] *= r;
}
