// LoadDefaults in an executable without a "CONTROLFILE" 108 resource.
#include <gtest/gtest.h>

#include "tuning_test_util.h"

namespace {

TEST(TuningNoResource, LoadDefaultsFailsAndStillPreparesTheEditor) {
  TuningControl control;
  EXPECT_FALSE(control.LoadDefaults());
  EXPECT_TRUE(control.GetRoot().m_branches.empty());
  EXPECT_TRUE(control.GetRoot().m_leaves.empty());
  EXPECT_TRUE(control.GetRoot().m_expanded);
  EXPECT_EQ(control.GetCurrentItem().m_node, &control.GetRoot());
  EXPECT_EQ(control.GetCursorLine(), 0);
}

}  // namespace
