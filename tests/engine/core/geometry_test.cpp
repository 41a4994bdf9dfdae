// Geometry helpers and FastSqrt.
#include "engine/core/FastSqrt.h"
#include "engine/core/Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const float kPi = 3.1415927f;
const D3DXVECTOR3 kBoxMin(0.0f, 0.0f, 0.0f);
const D3DXVECTOR3 kBoxMax(1.0f, 1.0f, 1.0f);

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-6f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-6f) << what;
}

TEST(GeometryTest, NearZero) {
  EXPECT_FALSE(IsNearZero(1e-5f));
  EXPECT_FALSE(IsNearZero(-1e-5f));
  EXPECT_TRUE(IsNearZero(-9.9e-6f));
  EXPECT_TRUE(IsNearZero(0.0f));
  EXPECT_FALSE(IsNearZero(std::numeric_limits<float>::quiet_NaN()));
}

TEST(GeometryTest, RayAgainstBox) {
  struct Case {
    const char* what;
    D3DXVECTOR3 origin, direction;
    bool hit;
  };
  const Case cases[] = {
      {"straight up into the box", {0.5f, 0.5f, -5.0f}, {0, 0, 1}, true},
      {"box behind the origin", {0.5f, 0.5f, 5.0f}, {0, 0, 1}, false},
      {"beside the box on x", {2.0f, 0.5f, -5.0f}, {0, 0, 1}, false},
      {"beside the box on y", {0.5f, -0.5f, -5.0f}, {0, 0, 1}, false},
      {"inside, along +x", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, true},
      {"inside, along -y", {0.5f, 0.5f, 0.5f}, {0, -1, 0}, true},
      {"inside, diagonal", {0.2f, 0.9f, 0.1f}, {-1, -1, -1}, true},
      {"inside, zero direction", {0.5f, 0.5f, 0.5f}, {0, 0, 0}, true},
      {"outside, moving away", {-1.0f, 0.5f, 0.5f}, {-1, 0, 0}, false},
      {"diagonal hit", {-1.0f, -1.0f, -1.0f}, {1, 1, 1}, true},
      {"intervals do not overlap", {-2.0f, 0.0f, 0.5f}, {1, 1, 0}, false},
      {"intervals overlap", {-1.0f, -0.5f, 0.5f}, {1, 1, 0}, true},
      {"tiny x component counts as zero", {0.5f, 0.5f, -5.0f}, {9e-6f, 0, 1}, true},
      {"tiny x component, origin outside x", {1.5f, 0.5f, -5.0f}, {-9e-6f, 0, 1}, false},
      {"small but not near zero x component", {1.5f, 0.5f, -5.0f}, {-0.2f, 0, 1}, true},
      {"on the face", {1.0f, 0.5f, 0.5f}, {1, 0, 0}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(RayIntersectsBox(c.origin, c.direction, kBoxMin, kBoxMax), c.hit) << c.what;
}

TEST(GeometryTest, SlabNarrowsTheInterval) {
  float tMin = -3.4028235e38f, tMax = 3.4028235e38f;
  EXPECT_TRUE(RayIntersectsSlab(0.0f, 2.0f, 1.0f, 3.0f, tMin, tMax));
  EXPECT_EQ(tMin, 0.5f);
  EXPECT_EQ(tMax, 1.5f);
  EXPECT_TRUE(RayIntersectsSlab(2.0f, 0.0f, 1.0f, 3.0f, tMin, tMax));  // containment only
  EXPECT_EQ(tMin, 0.5f);
  EXPECT_EQ(tMax, 1.5f);
  EXPECT_FALSE(RayIntersectsSlab(0.0f, -1.0f, -10.0f, -5.0f, tMin, tMax));  // interval [5, 10] after [0.5, 1.5]
}

TEST(GeometryTest, SphereAgainstBox) {
  EXPECT_TRUE(SphereIntersectsBox(kBoxMin, kBoxMax, 1.0f, D3DXVECTOR3(2.0f, 0.5f, 0.5f)));  // touching a face
  EXPECT_FALSE(SphereIntersectsBox(kBoxMin, kBoxMax, 0.999f, D3DXVECTOR3(2.0f, 0.5f, 0.5f)));
  EXPECT_TRUE(SphereIntersectsBox(kBoxMin, kBoxMax, 0.0f, D3DXVECTOR3(0.5f, 0.5f, 0.5f)));
  EXPECT_TRUE(SphereIntersectsBox(kBoxMin, kBoxMax, 5.1f, D3DXVECTOR3(4.0f, 5.0f, 0.5f)));  // corner at distance 5
  EXPECT_FALSE(SphereIntersectsBox(kBoxMin, kBoxMax, 4.9f, D3DXVECTOR3(4.0f, 5.0f, 0.5f)));
}

TEST(GeometryTest, SphereAgainstRotatedScaledBox) {
  // Unit box scaled by 2, turned 90 degrees about z, moved by (10, 0, 0): world [8, 10] x [0, 2] x [0, 2].
  D3DXMATRIX scaling, rotation, translation, world;
  D3DXMatrixScaling(&scaling, 2.0f, 2.0f, 2.0f);
  D3DXMatrixRotationZ(&rotation, kPi / 2.0f);
  D3DXMatrixTranslation(&translation, 10.0f, 0.0f, 0.0f);
  D3DXMatrixMultiply(&world, &scaling, &rotation);
  D3DXMatrixMultiply(&world, &world, &translation);

  struct Case {
    D3DXVECTOR3 centre;
    float radius;
    bool hit;
  };
  const Case cases[] = {
      {{11.0f, 1.0f, 1.0f}, 1.05f, true},  {{11.0f, 1.0f, 1.0f}, 0.95f, false},
      {{9.0f, 3.0f, 1.0f}, 1.05f, true},   {{9.0f, 3.0f, 1.0f}, 0.95f, false},
      {{9.0f, 1.0f, 1.0f}, 0.01f, true},   {{7.0f, 1.0f, -1.0f}, 1.45f, true},
      {{7.0f, 1.0f, -1.0f}, 1.35f, false}, {{0.5f, 0.5f, 0.5f}, 1.0f, false},  // where the unplaced box would be
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SphereIntersectsOrientedBox(kBoxMin, kBoxMax, world, c.radius, c.centre), c.hit)
        << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r " << c.radius;
  }

  D3DXMATRIX flat;
  D3DXMatrixScaling(&flat, 1.0f, 0.0f, 1.0f);
  EXPECT_FALSE(SphereIntersectsOrientedBox(kBoxMin, kBoxMax, flat, 10.0f, D3DXVECTOR3(0.5f, 0.0f, 0.5f)));
}

TEST(GeometryTest, DirectionToAngles) {
  struct Case {
    D3DXVECTOR3 direction;
    float yaw, pitch;
  };
  const Case cases[] = {
      {{-1, 0, 0}, kPi, 0.0f},
      {{0, -1, 0}, -kPi / 2, 0.0f},
      {{0, 0, 0}, 0.0f, 0.0f},
      {{0, 0, 2}, 0.0f, 0.0f},          // asin out of range
      {{0, 0, -1}, 0.0f, kPi / 2},      // pointing down is a positive pitch
      {{3, 3, 0}, kPi / 4, 0.0f},       // any length for the yaw
      {{-1, -1, 0}, 5 * kPi / 4, 0.0f}, // the yaw range ends below 3 pi / 2
  };
  for (const Case& c : cases) {
    float yaw = 99.0f, pitch = 99.0f;
    DirectionToAngles(c.direction, &yaw, &pitch);
    EXPECT_NEAR(yaw, c.yaw, 1e-6f) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
    EXPECT_NEAR(pitch, c.pitch, 1e-6f) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
  }
  float pitchOnly = 99.0f;
  DirectionToAngles(D3DXVECTOR3(0, 0, 1), nullptr, &pitchOnly);
  EXPECT_NEAR(pitchOnly, -kPi / 2, 1e-6f);
}

TEST(GeometryTest, AnglesToDirectionAndBack) {
  D3DXVECTOR3 out(7, 7, 7);
  EXPECT_EQ(AnglesToDirection(&out, 0.0f, kPi / 2), &out);
  ExpectNear(out, D3DXVECTOR3(0, 0, -1), "pitch pi/2");
  AnglesToDirection(&out, kPi / 2, 0.0f);
  ExpectNear(out, D3DXVECTOR3(0, 1, 0), "yaw pi/2");
  const float yaw = 2.0f, pitch = -0.4f;
  AnglesToDirection(&out, yaw, pitch);
  ExpectNear(out, D3DXVECTOR3(std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)),
             "general");
  float yawBack, pitchBack;
  DirectionToAngles(out, &yawBack, &pitchBack);
  EXPECT_NEAR(yawBack, yaw, 1e-5f);
  EXPECT_NEAR(pitchBack, pitch, 1e-5f);
}

TEST(GeometryTest, LerpAngleTakesTheShorterWay) {
  EXPECT_NEAR(LerpAngle(0.1f, 6.0f, 0.5f), -0.0915927f, 1e-6f);
  EXPECT_NEAR(LerpAngle(6.0f, 0.1f, 0.5f), 6.1915927f, 1e-6f);  // forwards through 2 pi, not wrapped
  EXPECT_FLOAT_EQ(LerpAngle(0.0f, kPi, 0.5f), kPi / 2);          // exactly pi is not wrapped
  EXPECT_FLOAT_EQ(LerpAngle(1.0f, 2.0f, 0.25f), 1.25f);
}

TEST(GeometryTest, LerpDirection) {
  const D3DXVECTOR3 from(2, 0, 0), to(0, 0, -3);
  D3DXVECTOR3 out;
  EXPECT_EQ(LerpDirection(&out, from, to, 0.0f), &out);
  ExpectNear(out, D3DXVECTOR3(1, 0, 0), "t = 0");
  LerpDirection(&out, from, to, 1.0f);
  ExpectNear(out, D3DXVECTOR3(0, 0, -1), "t = 1");
  LerpDirection(&out, from, to, 0.5f);
  const float half = std::sqrt(0.5f);
  ExpectNear(out, D3DXVECTOR3(half, 0, -half), "t = 0.5");
  // Across the yaw seam: from yaw -pi/2 (as 3 pi / 2 would be) to yaw pi goes through -3 pi / 4.
  LerpDirection(&out, D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(-4, 0, 0), 0.5f);
  ExpectNear(out, D3DXVECTOR3(-half, -half, 0), "seam");
  EXPECT_NEAR(D3DXVec3Length(&out), 1.0f, 1e-6f);
}

float FloatOfBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

TEST(FastSqrtTest, ExactAtPowersOfFour) {
  EXPECT_EQ(FastSqrt(0.0f), 0.0f);
  EXPECT_EQ(FastSqrt(0.25f), 0.5f);
  EXPECT_EQ(FastSqrt(1.0f), 1.0f);
  EXPECT_EQ(FastSqrt(4.0f), 2.0f);
  EXPECT_EQ(FastSqrt(16.0f), 4.0f);
}

TEST(FastSqrtTest, RelativeErrorWithinTwoToMinus15) {
  const double bound = std::ldexp(1.0, -15);
  double worst = 0.0;
  // Every table entry at the far end of its bucket (the largest error), at both exponent parities.
  for (uint32_t index = 0; index < 65536; ++index) {
    const uint32_t exponent = index < 32768 ? 128u : 127u;
    const float x = FloatOfBits((exponent << 23) | ((index & 0x7FFFu) << 8) | 0xFFu);
    worst = std::max(worst, std::fabs(FastSqrt(x) - std::sqrt(double(x))) / std::sqrt(double(x)));
  }
  // A sweep over many magnitudes.
  for (double x = 1e-30; x < 1e30; x *= 1.01) {
    const float f = float(x);
    worst = std::max(worst, std::fabs(FastSqrt(f) - std::sqrt(double(f))) / std::sqrt(double(f)));
  }
  EXPECT_LE(worst, bound);
  EXPECT_GT(worst, 0.0);  // it is an approximation
}

}  // namespace
