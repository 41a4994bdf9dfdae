// Clocks in testing mode. The mode is one-way for the process, so these tests have their own executable.
#include "engine/core/Timer.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

class TestingModeTimerTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetTestTimerMode();
    GetGlobalTimer()->SetTime(0.0f);
  }
};

TEST_F(TestingModeTimerTest, FixedStepPerUpdate) {
  CTimer* global = GetGlobalTimer();
  ASSERT_NE(dynamic_cast<CGlobalDebugTimer*>(global), nullptr);
  for (int i = 0; i < 100; ++i) global->Update();
  EXPECT_EQ(global->GetTime(), 0.9999999776482582);  // 100 single-precision 0.01 steps, not 1.0
  EXPECT_EQ(global->GetDelta(), 0.01f);
  global->SetTime(2.25f);
  EXPECT_EQ(global->GetTime(), 2.25);
}

TEST_F(TestingModeTimerTest, FreeRunningClocksReadTheGlobalClock) {
  CTimer* global = GetGlobalTimer();
  global->SetTime(2.5f);
  CQueryPerformanceTimer counter;
  CMultimediaTimer multimedia;
  EXPECT_EQ(counter.m_frequency, 1000);
  global->SetTime(3.0f);
  EXPECT_EQ(counter.GetTime(), 0.5);
  EXPECT_DOUBLE_EQ(multimedia.GetTime(), 0.5);
  // Readings are whole milliseconds of the global clock, truncated.
  global->SetTime(3.0009f);
  EXPECT_EQ(counter.GetTime(), 0.5);
}

TEST_F(TestingModeTimerTest, LocalTimeIsTheFixedDatePlusGlobalTime) {
  struct Case {
    float globalSeconds;
    WORD minute, second, millisecond;
  };
  const Case cases[] = {{0.0f, 35, 25, 0}, {90.5f, 36, 55, 500}};
  for (const Case& c : cases) {
    GetGlobalTimer()->SetTime(c.globalSeconds);
    SYSTEMTIME time = {};
    GetTimerLocalTime(&time);
    EXPECT_EQ(time.wYear, 2022);
    EXPECT_EQ(time.wMonth, 8);
    EXPECT_EQ(time.wDay, 1);
    EXPECT_EQ(time.wDayOfWeek, 1);  // a Monday
    EXPECT_EQ(time.wHour, 1);
    EXPECT_EQ(time.wMinute, c.minute);
    EXPECT_EQ(time.wSecond, c.second);
    EXPECT_EQ(time.wMilliseconds, c.millisecond);
  }
}

}  // namespace
