// Triangle-box overlap: the outcode rejections, the edge and diagonal steps, and agreement with an
// independent separating-axis test on random triangles.
#include "engine/scene/TriangleBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

struct CubeCase {
  const char* name;
  float triangle[9];
  int expected;
};

TEST(TriangleBoxTest, UnitCubeCases) {
  const CubeCase cases[] = {
      {"vertex inside, others far", {0.1f, 0.2f, 0.3f, 50, 50, 50, -40, 60, 0}, OVERLAPS},
      {"large triangle through the centre (diagonal step)", {-10, -10, 0, 10, -10, 0, 0, 10, 0}, OVERLAPS},
      {"edge lying on the face x = 0.5", {0.5f, -2, 0, 0.5f, 2, 0, 3, 0, 0}, OVERLAPS},
      {"vertex exactly on a corner", {0.5f, 0.5f, 0.5f, 3, 3, 3, 3, 4, 5}, OVERLAPS},
      {"edge crossing the cube", {-3, 0.1f, 0.1f, 3, 0.1f, 0.1f, 3, 9, 9}, OVERLAPS},
      {"beyond one face plane", {0.6f, -5, -5, 0.7f, 5, -5, 0.9f, 0, 5}, DISJOINT},
      {"beyond the edge bevel x + y > 1", {0.45f, 0.6f, 0, 0.6f, 0.45f, 0, 0.6f, 0.6f, 0.1f}, DISJOINT},
      {"beyond the corner bevel x + y + z > 1.5",
       {0.6f, 0.45f, 0.48f, 0.45f, 0.6f, 0.48f, 0.48f, 0.45f, 0.6f},
       DISJOINT},
      {"degenerate segment through the cube", {-2, 0, 0, 2, 0, 0, 2, 0, 0}, OVERLAPS},
      {"degenerate point outside", {2, 2, 2, 2, 2, 2, 2, 2, 2}, DISJOINT},
      {"plane through the cube, triangle beside it", {0.7f, 0.7f, -5, 5, 0.7f, -5, 0.7f, 5, 5}, DISJOINT},
  };
  for (const CubeCase& c : cases) EXPECT_EQ(TriangleIntersectsUnitCube(c.triangle), c.expected) << c.name;
}

TEST(TriangleBoxTest, Outcodes) {
  const float beyondAll[3] = {1, 1, 1};
  EXPECT_EQ(FaceOutcode(beyondAll), 0x15u);
  EXPECT_EQ(EdgeBevelOutcode(beyondAll), 0x111u);
  EXPECT_EQ(CornerBevelOutcode(beyondAll), 0x01u);
  const float negative[3] = {-1, -1, -1};
  EXPECT_EQ(FaceOutcode(negative), 0x2au);
  EXPECT_EQ(EdgeBevelOutcode(negative), 0x888u);
  EXPECT_EQ(CornerBevelOutcode(negative), 0x80u);
  const float onFace[3] = {0.5f, -0.5f, 0.5f};
  EXPECT_EQ(FaceOutcode(onFace), 0u);

  // The point at alpha 0.5 lies on the face x = 0.5; the mask drops that face's own bit.
  const float p1[3] = {0, 0, 0}, p2[3] = {1, 0.2f, 0};
  EXPECT_EQ(OutcodeAlongSegment(p1, p2, 0.5f, 0x3e), 0u);
  EXPECT_EQ(OutcodeAlongSegment(p1, p2, 2.0f, 0x3f), 0x01u);
  // Only the faces named in the bits are tried.
  const float a[3] = {-2, 0, 0}, b[3] = {2, 0, 0};
  EXPECT_EQ(SegmentHitsCube(a, b, 0x03), OVERLAPS);
  EXPECT_EQ(SegmentHitsCube(a, b, 0x0c), DISJOINT);
  EXPECT_EQ(SegmentHitsCube(a, b, 0), DISJOINT);
}

TEST(TriangleBoxTest, PointInTriangle) {
  // A tilted triangle: every component of its normal is well away from zero.
  const float triangle[9] = {0, 0, 0, 1, 0, 0.5f, 0, 1, 0.3f};
  const float inside[3] = {0.25f, 0.25f, 0.2f}, onEdge[3] = {0.5f, 0, 0.25f}, outside[3] = {0.6f, 0.6f, 0.48f},
              beyondBox[3] = {0.25f, 0.25f, 0.6f};
  EXPECT_EQ(PointInTriangle(inside, triangle), OVERLAPS);
  EXPECT_EQ(PointInTriangle(onEdge, triangle), OVERLAPS);
  EXPECT_EQ(PointInTriangle(outside, triangle), DISJOINT);
  EXPECT_EQ(PointInTriangle(beyondBox, triangle), DISJOINT);
  // The sign codes only need one bit in common: when a normal component is zero every cross product
  // shares its bits, so an axis-aligned triangle takes in its whole bounding box. The cube test is
  // conservative there (it may keep a triangle it does not touch, never the reverse).
  const float flat[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float corner[3] = {0.9f, 0.9f, 0};
  EXPECT_EQ(PointInTriangle(corner, flat), OVERLAPS);
}

TEST(TriangleBoxTest, BoxFormsMapOntoTheCube) {
  const float box[6] = {10, 10, 10, 12, 14, 16};
  const float through[9] = {0, 12, 13, 30, 12, 13, 11, 40, 13};
  const float beside[9] = {0, 14.5f, 13, 30, 14.5f, 13, 11, 40, 13};
  EXPECT_TRUE(TriangleBoxOverlap(box, through));
  EXPECT_FALSE(TriangleBoxOverlap(box, beside));
  EXPECT_TRUE(TriangleBoxOverlap(D3DXVECTOR3(10, 10, 10), D3DXVECTOR3(12, 14, 16), D3DXVECTOR3(0, 12, 13),
                                 D3DXVECTOR3(30, 12, 13), D3DXVECTOR3(11, 40, 13)));
  EXPECT_FALSE(TriangleBoxOverlap(D3DXVECTOR3(10, 10, 10), D3DXVECTOR3(12, 14, 16), D3DXVECTOR3(0, 14.5f, 13),
                                  D3DXVECTOR3(30, 14.5f, 13), D3DXVECTOR3(11, 40, 13)));
}

// Separating-axis test of a triangle against the box [-h, h]^3, in double precision.
bool SatOverlaps(const float* t, double h) {
  double v[3][3];
  for (int i = 0; i < 9; ++i) v[i / 3][i % 3] = t[i];
  double e[3][3];
  for (int k = 0; k < 3; ++k) e[0][k] = v[1][k] - v[0][k], e[1][k] = v[2][k] - v[1][k], e[2][k] = v[0][k] - v[2][k];
  auto separated = [&](const double* axis) {
    double lo = 1e300, hi = -1e300;
    for (const auto& p : v) {
      const double d = axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2];
      lo = std::min(lo, d), hi = std::max(hi, d);
    }
    const double r = h * (std::fabs(axis[0]) + std::fabs(axis[1]) + std::fabs(axis[2]));
    return lo > r || hi < -r;
  };
  for (int a = 0; a < 3; ++a) {
    double axis[3] = {0, 0, 0};
    axis[a] = 1;
    if (separated(axis)) return false;
    for (const auto& edge : e) {
      double c[3];
      c[0] = axis[1] * edge[2] - axis[2] * edge[1];
      c[1] = axis[2] * edge[0] - axis[0] * edge[2];
      c[2] = axis[0] * edge[1] - axis[1] * edge[0];
      if (separated(c)) return false;
    }
  }
  double n[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                 e[0][0] * e[1][1] - e[0][1] * e[1][0]};
  return !separated(n);
}

TEST(TriangleBoxTest, AgreesWithSeparatingAxesOnRandomTriangles) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> coordinate(-1.5f, 1.5f);
  int overlapping = 0, checked = 0, extra = 0;
  for (int i = 0; i < 20000; ++i) {
    float t[9];
    for (float& x : t) x = coordinate(rng);
    // Triangles within a hair of the cube are left out: the exact test rounds there.
    const bool inner = SatOverlaps(t, 0.5 - 1e-3), outer = SatOverlaps(t, 0.5 + 1e-3);
    if (inner != outer) continue;
    ++checked;
    overlapping += inner;
    const bool found = TriangleIntersectsUnitCube(t) == OVERLAPS;
    // An overlap is never missed; a few near-axis-aligned triangles are kept though they miss
    // (see the sign codes of PointInTriangle).
    ASSERT_TRUE(found || !inner) << "missed triangle " << i << ": (" << t[0] << ", " << t[1] << ", " << t[2]
                                 << ") (" << t[3] << ", " << t[4] << ", " << t[5] << ") (" << t[6] << ", " << t[7]
                                 << ", " << t[8] << ")";
    extra += found && !inner;
  }
  // Both outcomes must be well represented for the comparison to mean anything.
  EXPECT_GT(overlapping, checked / 10);
  EXPECT_LT(overlapping, checked * 9 / 10);
  EXPECT_LT(extra, checked / 200) << extra << " of " << checked;
}

TEST(TriangleBoxTest, FastNormalizeScalesAllFourFloats) {
  float v[4] = {3, 4, 0, 2};
  FastNormalize(v);
  EXPECT_NEAR(v[0], 0.6f, 1e-5f);
  EXPECT_NEAR(v[1], 0.8f, 1e-5f);
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_NEAR(v[3], 0.4f, 1e-5f);
  float w[4] = {-1e-3f, 2e-3f, -2e-3f, 0};
  FastNormalize(w);
  EXPECT_NEAR(std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]), 1.0f, 1e-5f);
}

}  // namespace
