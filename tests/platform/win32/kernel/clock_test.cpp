// Clocks through the test hook, and the FILETIME <-> SYSTEMTIME calendar.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <lumivale/testhooks.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

constexpr uint64_t kMs = 1000000ull;                           // ns per ms
constexpr uint64_t kAug1st2022 = 133037913250000000ull;        // 2022-08-01 01:35:25.000 UTC
constexpr uint64_t kTicksPerDay = 864000000000ull;

uint64_t ToU64(const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
FILETIME FromU64(uint64_t v) { return FILETIME{DWORD(v), DWORD(v >> 32)}; }

struct ClockHook : ::testing::Test {
  void TearDown() override { platform::ClearTestClock(); }
};

TEST_F(ClockHook, MonotonicReadingsDeriveExactlyFromTheSetNanoseconds) {
  platform::SetTestMonotonic(1234567891234ull);
  EXPECT_EQ(timeGetTime(), 1234567u);
  EXPECT_EQ(GetTickCount(), 1234567u);
  EXPECT_EQ(GetTickCount64(), 1234567ull);
  LARGE_INTEGER qpc, freq;
  ASSERT_TRUE(QueryPerformanceCounter(&qpc));
  ASSERT_TRUE(QueryPerformanceFrequency(&freq));
  EXPECT_EQ(qpc.QuadPart, 12345678912ll);
  EXPECT_EQ(freq.QuadPart, 10000000ll);
}

TEST_F(ClockHook, MillisecondClockWrapsAt32Bits) {
  platform::SetTestMonotonic((0xFFFFFFFFull - 1) * kMs);
  DWORD before = timeGetTime();
  EXPECT_EQ(before, 0xFFFFFFFEu);
  platform::SetTestMonotonic((0x100000000ull + 3) * kMs);
  DWORD after = timeGetTime();
  EXPECT_EQ(after, 3u);
  EXPECT_EQ(DWORD(after - before), 5u);                // unsigned difference stays right across the wrap
  EXPECT_EQ(GetTickCount64(), 0x100000003ull);         // the 64-bit count does not wrap
}

TEST_F(ClockHook, TimerResolutionCalls) {
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), MMRESULT(TIMERR_NOERROR));
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_EQ(caps.wPeriodMax, 1000000u);
  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), MMRESULT(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), MMRESULT(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(0), MMRESULT(TIMERR_NOCANDO));
  EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), MMRESULT(TIMERR_NOCANDO));
  EXPECT_EQ(timeGetDevCaps(&caps, 1), MMRESULT(TIMERR_NOCANDO));
}

TEST_F(ClockHook, WallClockReadsTheSetFileTime) {
  platform::SetTestClock(0, kAug1st2022 + 90 * 10000000ull + 5000000ull);  // + 90.5 s
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  EXPECT_EQ(ToU64(ft), kAug1st2022 + 905000000ull);
  SYSTEMTIME local{}, utc{};
  GetLocalTime(&local);
  GetSystemTime(&utc);
  for (const SYSTEMTIME& st : {local, utc}) {
    EXPECT_EQ(st.wYear, 2022);
    EXPECT_EQ(st.wMonth, 8);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wDayOfWeek, 1);  // Monday
    EXPECT_EQ(st.wHour, 1);
    EXPECT_EQ(st.wMinute, 36);
    EXPECT_EQ(st.wSecond, 55);
    EXPECT_EQ(st.wMilliseconds, 500);
  }
}

TEST_F(ClockHook, ClearingReturnsToTheRealClocks) {
  platform::SetTestClock(5 * kMs, 0);
  platform::ClearTestClock();
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  uint64_t expected = 116444736000000000ull + uint64_t(std::time(nullptr)) * 10000000ull;
  EXPECT_NEAR(double(ToU64(ft)), double(expected), 5.0 * 10000000.0);
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  QueryPerformanceCounter(&b);
  EXPECT_GT(a.QuadPart, 50000);  // not the hooked 5 ms
  EXPECT_LE(a.QuadPart, b.QuadPart);
}

TEST(LocalTime, FollowsTheLocalZone) {
  // A fixed zone three hours east of UTC, without daylight saving.
  const char* oldTz = std::getenv("TZ");
  std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "XST-3", 1);
  tzset();
  SYSTEMTIME local{}, utc{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  FILETIME fl, fu;
  ASSERT_TRUE(SystemTimeToFileTime(&local, &fl));
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &fu));
  double hours = (double(ToU64(fl)) - double(ToU64(fu))) / 36000000000.0;
  EXPECT_NEAR(hours, 3.0, 0.01);
}

struct KnownDate {
  uint64_t fileTime;
  SYSTEMTIME st;  // year, month, day of week, day, hour, minute, second, ms
};

TEST(Calendar, KnownDatesBothWays) {
  const KnownDate cases[] = {
      {0ull, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {125963423999990000ull, {2000, 2, 2, 29, 23, 59, 59, 999}},
      {kAug1st2022, {2022, 8, 1, 1, 1, 35, 25, 0}},
  };
  for (const KnownDate& c : cases) {
    SCOPED_TRACE(c.fileTime);
    SYSTEMTIME st{};
    FILETIME ft = FromU64(c.fileTime);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.st.wYear);
    EXPECT_EQ(st.wMonth, c.st.wMonth);
    EXPECT_EQ(st.wDayOfWeek, c.st.wDayOfWeek);
    EXPECT_EQ(st.wDay, c.st.wDay);
    EXPECT_EQ(st.wHour, c.st.wHour);
    EXPECT_EQ(st.wMinute, c.st.wMinute);
    EXPECT_EQ(st.wSecond, c.st.wSecond);
    EXPECT_EQ(st.wMilliseconds, c.st.wMilliseconds);
    SYSTEMTIME in = c.st;
    in.wDayOfWeek = 6;  // ignored on the way in
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&in, &back));
    EXPECT_EQ(ToU64(back), c.fileTime);
  }
}

TEST(Calendar, EveryDayRoundTripsAndFollowsTheDayBefore) {
  // 1601 .. 2700: leap years, century years and the 400-year boundaries (at 00:20:34.567).
  SYSTEMTIME prev{};
  for (uint64_t day = 0; day < 401000; ++day) {
    FILETIME ft = FromU64(day * kTicksPerDay + 12345670000ull), back{};
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back)) << day;
    ASSERT_EQ(ToU64(back), ToU64(ft)) << day;
    ASSERT_EQ(st.wDayOfWeek, (day + 1) % 7) << day;
    if (day > 0) {
      bool nextDay = st.wYear == prev.wYear && st.wMonth == prev.wMonth && st.wDay == prev.wDay + 1;
      bool nextMonth = st.wYear == prev.wYear && st.wMonth == prev.wMonth + 1 && st.wDay == 1;
      bool nextYear = st.wYear == prev.wYear + 1 && st.wMonth == 1 && st.wDay == 1 && prev.wMonth == 12 &&
                      prev.wDay == 31;
      ASSERT_TRUE(nextDay || nextMonth || nextYear) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
      if (nextMonth || nextYear) {
        bool leap = (prev.wYear % 4 == 0 && prev.wYear % 100 != 0) || prev.wYear % 400 == 0;
        static const int kLast[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        ASSERT_EQ(prev.wDay, prev.wMonth == 2 && leap ? 29 : kLast[prev.wMonth]) << prev.wYear;
      }
    }
    prev = st;
  }
}

TEST(Calendar, InvalidFieldsFail) {
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2022, 0, 0, 1, 0, 0, 0, 0},   {2022, 13, 0, 1, 0, 0, 0, 0},
      {2023, 2, 0, 29, 0, 0, 0, 0},  {1900, 2, 0, 29, 0, 0, 0, 0},  {2022, 4, 0, 31, 0, 0, 0, 0},
      {2022, 1, 0, 0, 0, 0, 0, 0},   {2022, 1, 0, 1, 24, 0, 0, 0},  {2022, 1, 0, 1, 0, 60, 0, 0},
      {2022, 1, 0, 1, 0, 0, 60, 0},  {2022, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const SYSTEMTIME& st : bad) {
    FILETIME ft{};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  FILETIME huge = FromU64(0x8000000000000000ull);
  SYSTEMTIME st{};
  EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
}

}  // namespace
