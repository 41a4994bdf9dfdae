// LoadDefaults finds the text embedded as "CONTROLFILE" 108 (this executable embeds a fixture).
#include <gtest/gtest.h>

#include "tuning_test_util.h"

namespace {

TEST(TuningResource, LoadDefaultsReadsTheEmbeddedText) {
  TuningControl control;
  EXPECT_TRUE(control.LoadDefaults());
  EXPECT_TRUE(control.HasParameter("Fixture.a"));
  EXPECT_EQ(control.FindOrCreateLeaf("Fixture.b").ValueCount(), 2);
  EXPECT_TRUE(control.GetRoot().m_expanded);
  EXPECT_TRUE(control.GetRoot().FindBranch("Fixture")->m_expanded);
  EXPECT_EQ(control.GetCurrentItem().m_path, "Fixture.b");
  EXPECT_EQ(control.GetCurrentItem().m_index, -1);
}

}  // namespace
