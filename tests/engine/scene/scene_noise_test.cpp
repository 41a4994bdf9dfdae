// Perlin noise against values of the reference algorithm (computed in double precision), its
// lattice zeros, period and bad coordinates; RandomFloat on the Windows rand sequence.
#include "engine/scene/PerlinNoise.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(PerlinNoiseTest, MatchesTheReferenceAlgorithm) {
  struct Case {
    float x, y, z;
    double expected;
  };
  const Case cases[] = {
      {0.5f, 0.5f, 0.5f, -0.25},
      {3.7f, 1.2f, 0.3f, 0.33605858528686067},
      {-2.3f, 7.9f, 100.25f, -0.10425563849437514},
      {255.5f, -0.75f, 1000.1f, 0.13180662890625147},
      {-300.2f, 12.6f, -0.4f, 0.17746923519999938},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(PerlinNoise(c.x, c.y, c.z), c.expected, 2e-5) << c.x << ", " << c.y << ", " << c.z;
}

TEST(PerlinNoiseTest, ZeroAtLatticePointsAndPeriodic) {
  const float lattice[][3] = {{0, 0, 0}, {1, 2, 3}, {-7, 255, 256}, {-1000, 4096, -3}};
  for (const auto& p : lattice) EXPECT_EQ(PerlinNoise(p[0], p[1], p[2]), 0.0f) << p[0] << ", " << p[1] << ", " << p[2];
  // The lattice repeats every 256 cells on each axis, negative cells included.
  EXPECT_FLOAT_EQ(PerlinNoise(3.25f, 1.5f, 0.75f), PerlinNoise(259.25f, 1.5f, 0.75f));
  EXPECT_FLOAT_EQ(PerlinNoise(3.25f, 1.5f, 0.75f), PerlinNoise(3.25f, -254.5f, 0.75f));
  EXPECT_FLOAT_EQ(PerlinNoise(3.25f, 1.5f, 0.75f), PerlinNoise(3.25f, 1.5f, 512.75f));
}

TEST(PerlinNoiseTest, BadAndHugeCoordinates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float bad[][3] = {{nan, 0.5f, 0.5f}, {0.5f, -inf, 0.5f}, {0.5f, 0.5f, inf}};
  for (const auto& p : bad) EXPECT_EQ(PerlinNoise(p[0], p[1], p[2]), 0.0f);
  // Beyond the range of int the cell is still found; such floats are whole numbers, so lattice points.
  for (float huge : {1e30f, -1e30f, 3e9f, std::numeric_limits<float>::max()}) {
    const float n = PerlinNoise(huge, 0.5f, 0.5f);
    EXPECT_TRUE(std::isfinite(n)) << huge;
    EXPECT_LE(std::fabs(n), 1.1f) << huge;
  }
}

TEST(RandomFloatTest, FollowsTheWindowsRandSequence) {
  srand(1);  // draws 41, 18467, 6334, 26500
  EXPECT_FLOAT_EQ(RandomFloat(0, 1), 41.0f / 32767.0f);
  EXPECT_FLOAT_EQ(RandomFloat(2, 4), 2 + 18467.0f / 32767.0f * 2);
  EXPECT_FLOAT_EQ(RandomFloat(5, 5), 5.0f);
  EXPECT_FLOAT_EQ(RandomFloat(1, -1), 1 - 26500.0f / 32767.0f * 2);
}

}  // namespace
