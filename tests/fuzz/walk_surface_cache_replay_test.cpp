// The walk-surface cache harness's finding: a mutant of a saved cache (records outside the grid,
// records with huge or not-a-number heights) that timed out on an overloaded machine. It loads the
// records that fit, skips the rest and answers the harness's queries.
#include "fuzz/fuzz_support.h"
#include "fuzz/walk_surface_ground.h"

#include "engine/scene/GeomObject.h"
#include "tests/fuzz/fuzz_case.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(WalkSurfaceCacheReplay, OverloadedTimeoutLoadsWhatFits) {
  ASSERT_NE(fuzzsupport::Device(), nullptr);
  GeomObject object(walkground::Data(), nullptr);
  const std::string bytes = fuzzcase::Read("walk_surface_cache_overloaded_timeout.bin");
  ASSERT_EQ(bytes.size(), 1614u);
  const std::string path =
      fuzzsupport::WriteInput("UnitSurface.bin", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  WalkSurface surface;
  EXPECT_TRUE(walkground::LoadAndQuery(surface, &object));
  std::remove(path.c_str());
  EXPECT_EQ(surface.m_Net.GetCols(), 8);
  EXPECT_EQ(surface.m_Net.GetRows(), 8);
  EXPECT_LE(surface.m_Net.GetNodeCount(), 81u);
  EXPECT_GT(surface.m_Net.GetNodeCount(), 0u);
  for (const NetNode* node : surface.m_Net.m_Nodes) EXPECT_TRUE(std::isfinite(node->z));
}

}  // namespace
