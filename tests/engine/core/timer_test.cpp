// Clocks of normal runs, over hardware readings set through the platform's test clock.
#include "engine/core/Timer.h"

#include <windows.h>
#include <lumivale/testhooks.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const uint64_t kNsPerSecond = 1000000000ull;

class TimerTest : public ::testing::Test {
protected:
  void SetUp() override { SetSeconds(1.0); }
  void TearDown() override { platform::ClearTestClock(); }
  // The monotonic hardware reading; counter at 10 MHz, timeGetTime in whole milliseconds.
  static void SetSeconds(double seconds) { platform::SetTestMonotonic(uint64_t(std::llround(seconds * 1e9))); }
};

using RealTimer = CGlobalRealTimer<CQueryPerformanceTimer>;

TEST_F(TimerTest, UpdatePauseAndResume) {
  RealTimer timer;
  SetSeconds(2.0);
  timer.Update();
  EXPECT_EQ(timer.GetTime(), 1.0);
  EXPECT_EQ(timer.GetDelta(), 1.0f);

  timer.Pause();
  EXPECT_EQ(timer.GetDelta(), 0.0f);
  SetSeconds(7.0);
  timer.Update();  // nothing while paused, not counted
  EXPECT_EQ(timer.GetTime(), 1.0);
  EXPECT_EQ(timer.m_updateCount, 1u);

  timer.Resume();
  SetSeconds(7.25);
  timer.Update();
  EXPECT_EQ(timer.GetDelta(), 0.25f);  // only the time since Resume
  EXPECT_EQ(timer.GetTime(), 1.25);
  EXPECT_EQ(timer.m_updateCount, 2u);
}

TEST_F(TimerTest, SetTimeIsExactOnFrameClocksAndRunsOnOthers) {
  RealTimer frame;
  SetSeconds(3.0);
  frame.Update();
  frame.SetTime(4.5f);
  EXPECT_EQ(frame.GetTime(), 4.5);
  EXPECT_EQ(frame.GetDelta(), 0.0f);
  EXPECT_EQ(frame.GetAverageDelta(), 0.0f);
  SetSeconds(3.5);
  frame.Update();
  SetSeconds(4.0);
  frame.Update();
  EXPECT_EQ(frame.GetTime(), 5.5);
  EXPECT_EQ(frame.GetAverageDelta(), 0.5f);
  frame.SetSpeed(2.0f);
  EXPECT_EQ(frame.GetSpeed(), 2.0f);
  SetSeconds(4.5);
  frame.Update();
  EXPECT_EQ(frame.GetDelta(), 1.0f);

  CGlobalDebugTimer debug;
  debug.SetTime(4.5f);
  EXPECT_EQ(debug.GetTime(), 4.5);

  // Free-running clocks: t plus the time since SetTime.
  CQueryPerformanceTimer counter;
  CMultimediaTimer multimedia;
  counter.SetTime(10.0f);
  multimedia.SetTime(10.0f);
  SetSeconds(4.75);
  EXPECT_DOUBLE_EQ(counter.GetTime(), 10.25);
  EXPECT_DOUBLE_EQ(multimedia.GetTime(), 10.25);
}

TEST_F(TimerTest, SpeedOfFreeRunningClocks) {
  CQueryPerformanceTimer counter;
  counter.SetSpeed(3.0f);  // no speed: ignored
  EXPECT_EQ(counter.GetSpeed(), 0.0f);

  CMultimediaTimer multimedia;
  SetSeconds(2.0);
  // The new speed already applies to the reading that becomes the new offset.
  multimedia.SetSpeed(2.0f);
  EXPECT_DOUBLE_EQ(multimedia.GetTime(), 2.0);
  SetSeconds(3.0);
  EXPECT_DOUBLE_EQ(counter.GetTime(), 2.0);
  EXPECT_DOUBLE_EQ(multimedia.GetTime(), 4.0);
}

TEST_F(TimerTest, FrameDeltasAreQuantisedToFloatSeconds) {
  RealTimer timer;
  SetSeconds(1.0 + 10000.0);
  timer.Update();
  double now = 1.0 + 10000.0;
  bool sawNonZero = false;
  for (int frame = 0; frame < 60; ++frame) {
    now += 1.0 / 60.0;
    SetSeconds(now);
    timer.Update();
    const double scaled = double(timer.GetDelta()) * 1024.0;
    EXPECT_EQ(scaled, std::floor(scaled)) << frame;
    sawNonZero |= timer.GetDelta() > 0.0f;
  }
  EXPECT_TRUE(sawNonZero);
}

TEST_F(TimerTest, MultimediaClockAcrossTheWrap) {
  const double wrapSeconds = 4294967296.0 / 1000.0;  // 2^32 ms
  SetSeconds(wrapSeconds - 0.5);
  CMultimediaTimer timer;
  SetSeconds(wrapSeconds + 1.5);
  EXPECT_DOUBLE_EQ(timer.GetTime(), 2.0);
  // Beyond 2^31 ms the signed difference turns negative, as designed.
  SetSeconds(wrapSeconds - 0.5 + 2147483.648);
  EXPECT_LT(timer.GetTime(), 0.0);
}

TEST_F(TimerTest, LocalClocks) {
  RealTimer parent;
  CLocalTimer local(&parent, 2.0f);
  SetSeconds(2.0);
  parent.Update();
  EXPECT_EQ(local.GetTime(), 2.0);
  EXPECT_EQ(local.GetDelta(), 2.0f);
  EXPECT_EQ(local.GetSpeed(), 2.0f);
  EXPECT_EQ(local.GetAverageDelta(), 2.0f);
  local.SetTime(10.0f);
  SetSeconds(2.5);
  parent.Update();
  EXPECT_EQ(local.GetTime(), 11.0);

  CLocalTimer countdown(&parent, -1.0f);
  SetSeconds(3.0);
  parent.Update();
  EXPECT_EQ(countdown.GetTime(), -0.5);

  CLocalTimer overGlobal;
  EXPECT_EQ(overGlobal.m_parent, GetGlobalTimer());
  EXPECT_EQ(overGlobal.GetSpeed(), 1.0f);
}

TEST_F(TimerTest, SpeedChangeOfLocalAndAdjustableClocks) {
  CGlobalDebugTimer parent;  // a parent whose time the test sets directly
  CLocalTimer local(&parent);
  CAdjustableLocalTimer adjustable(&parent);
  parent.SetTime(1.0f);
  local.SetSpeed(0.5f);       // the past second counts at speed 1
  adjustable.SetSpeed(0.5f);  // the past second is rescaled
  EXPECT_EQ(local.GetTime(), 1.0);
  EXPECT_EQ(adjustable.GetTime(), 0.5);
  parent.SetTime(3.0f);
  EXPECT_EQ(local.GetTime(), 2.0);
  EXPECT_EQ(adjustable.GetTime(), 1.5);
  EXPECT_EQ(adjustable.GetDelta(), parent.GetDelta() * 0.5f);
  EXPECT_EQ(adjustable.GetAverageDelta(), 0.0f);

  // The adjustable clock reads its parent in single precision.
  parent.m_time = 3.1;
  EXPECT_EQ(adjustable.GetTime(), 1.5 + (double(3.1f) - 3.0) * 0.5);
}

TEST_F(TimerTest, GlobalClockAndLocalTimeOfNormalRuns) {
  CTimer* global = GetGlobalTimer();
  EXPECT_NE(dynamic_cast<RealTimer*>(global), nullptr);
  EXPECT_EQ(GetGlobalTimer(), global);

  SYSTEMTIME wall = {};
  wall.wYear = 2031;
  wall.wMonth = 12;
  wall.wDay = 24;
  wall.wHour = 18;
  wall.wMinute = 5;
  wall.wSecond = 9;
  wall.wMilliseconds = 250;
  FILETIME fileTime;
  ASSERT_TRUE(SystemTimeToFileTime(&wall, &fileTime));
  platform::SetTestClock(kNsPerSecond, (uint64_t(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime);
  SYSTEMTIME local = {};
  GetTimerLocalTime(&local);
  EXPECT_EQ(local.wYear, 2031);
  EXPECT_EQ(local.wHour, 18);
  EXPECT_EQ(local.wSecond, 9);
  EXPECT_EQ(local.wMilliseconds, 250);
}

}  // namespace
