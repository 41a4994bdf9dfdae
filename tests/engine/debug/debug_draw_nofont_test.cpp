// Without "SmallFont.fnt" and "NewFont.fnt" in the working directory the instance still comes into
// being, says so once, and draws geometry.
#include "engine/debug/DebugInfo.h"
#include "support/log_mark.h"
#include "support/test_env.h"

#include <windows.h>

#include <gtest/gtest.h>

TEST(DebugDrawNoFont, LogsOnceAndGeometryStillWorks) {
  ASSERT_TRUE(SetCurrentDirectoryA(testenv::Home().c_str()));
  testlog::LogMark mark;
  CDebugInfo* debug = CDebugInfo::GetInstance();
  EXPECT_EQ(debug, CDebugInfo::GetInstance());
  debug->AddDiamond(D3DXVECTOR3(0, 0, 0), 5.0f, D3DXCOLOR(1, 1, 1, 1));
  debug->DrawText(10, 10, "text", D3DXCOLOR(1, 1, 1, 1), false);
  EXPECT_EQ(testlog::CountOf(mark.Since(), "CDebugInfo: FAILED to find any fonts\n"), 1);
  EXPECT_EQ(debug->GetWorldLines().m_vertices.size(), 24u);
  EXPECT_EQ(debug->GetLineHeight(), 0);
}
