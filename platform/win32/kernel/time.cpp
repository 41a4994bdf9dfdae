// Clocks and dates.
//
//   - test hook: SetTestClock / SetTestMonotonic / ClearTestClock
//   - monotonic readings: timeGetTime, GetTickCount(64), QueryPerformanceCounter/Frequency
//   - timer resolution: timeBeginPeriod / timeEndPeriod / timeGetDevCaps
//   - wall clock: GetSystemTimeAsFileTime, GetSystemTime, GetLocalTime
//   - conversions: SystemTimeToFileTime / FileTimeToSystemTime (proleptic Gregorian, 100 ns since 1601)
//
// Every monotonic reading derives from one nanosecond count, so the clocks agree with each other
// and a test that sets the count gets exact, repeatable readings.
#include <windows.h>
#include <mmsystem.h>
#include <lumivale/testhooks.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <time.h>

namespace {

constexpr uint64_t kFileTimeTicksPerSecond = 10000000ull;
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 1970-01-01 in 100 ns since 1601
constexpr uint64_t kQpcFrequency = 10000000ull;                   // 100 ns per count
constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

// The hook: the flags are read on every call, so keep them lock-free.
std::atomic<bool> g_monotonicSet{false};
std::atomic<bool> g_systemSet{false};
std::atomic<uint64_t> g_monotonicNs{0};
std::atomic<uint64_t> g_systemFileTime{0};

uint64_t MonotonicNs() {
  if (g_monotonicSet.load(std::memory_order_acquire)) return g_monotonicNs.load(std::memory_order_relaxed);
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// UTC now in FILETIME units, and the local zone's offset from UTC in seconds.
uint64_t SystemFileTime(int64_t* localOffsetSeconds) {
  if (g_systemSet.load(std::memory_order_acquire)) {
    if (localOffsetSeconds) *localOffsetSeconds = 0;  // tests run in UTC
    return g_systemFileTime.load(std::memory_order_relaxed);
  }
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (localOffsetSeconds) {
    time_t secs = ts.tv_sec;
    tm local;
    *localOffsetSeconds = localtime_r(&secs, &local) ? int64_t(local.tm_gmtoff) : 0;
  }
  return kUnixEpochAsFileTime + uint64_t(ts.tv_sec) * kFileTimeTicksPerSecond + uint64_t(ts.tv_nsec) / 100;
}

uint64_t ToU64(const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME FromU64(uint64_t v) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(v);
  ft.dwHighDateTime = DWORD(v >> 32);
  return ft;
}

// ---- calendar (days counted from 1601-01-01, a Monday) ----

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Days before the first of the year, from 1601-01-01.
int64_t DaysBeforeYear(int y) {
  int64_t n = y - 1601;
  return n * 365 + n / 4 - n / 100 + n / 400;
}

int64_t DaysFromCivil(int y, int m, int d) {
  int64_t days = DaysBeforeYear(y);
  for (int i = 1; i < m; ++i) days += DaysInMonth(y, i);
  return days + d - 1;
}

void CivilFromDays(int64_t days, int* y, int* m, int* d) {
  // 400-year cycles of 146097 days, then centuries, 4-year groups and years.
  int64_t cycles = days / 146097, rest = days % 146097;
  int64_t centuries = rest / 36524;
  if (centuries == 4) centuries = 3;  // the last day of a 400-year cycle
  rest -= centuries * 36524;
  int64_t quads = rest / 1461;
  rest -= quads * 1461;
  int64_t years = rest / 365;
  if (years == 4) years = 3;  // the last day of a leap year
  rest -= years * 365;
  int year = int(1601 + cycles * 400 + centuries * 100 + quads * 4 + years);
  int month = 1;
  while (rest >= DaysInMonth(year, month)) rest -= DaysInMonth(year, month++);
  *y = year;
  *m = month;
  *d = int(rest) + 1;
}

void FileTimeToSystemTimeUnchecked(uint64_t v, SYSTEMTIME* st) {
  uint64_t totalSeconds = v / kFileTimeTicksPerSecond;
  int64_t days = int64_t(totalSeconds / 86400);
  uint64_t secondOfDay = totalSeconds % 86400;
  int y, m, d;
  CivilFromDays(days, &y, &m, &d);
  st->wYear = WORD(y);
  st->wMonth = WORD(m);
  st->wDay = WORD(d);
  st->wDayOfWeek = WORD((days + 1) % 7);  // 1601-01-01 was a Monday; Sunday is 0
  st->wHour = WORD(secondOfDay / 3600);
  st->wMinute = WORD(secondOfDay / 60 % 60);
  st->wSecond = WORD(secondOfDay % 60);
  st->wMilliseconds = WORD(v % kFileTimeTicksPerSecond / 10000);
}

}  // namespace

// ---- test hook ----

namespace platform {

void SetTestClock(uint64_t monotonicNs, uint64_t systemFileTime) {
  g_monotonicNs.store(monotonicNs, std::memory_order_relaxed);
  g_systemFileTime.store(systemFileTime, std::memory_order_relaxed);
  g_monotonicSet.store(true, std::memory_order_release);
  g_systemSet.store(true, std::memory_order_release);
}

void SetTestMonotonic(uint64_t monotonicNs) {
  g_monotonicNs.store(monotonicNs, std::memory_order_relaxed);
  g_monotonicSet.store(true, std::memory_order_release);
}

void ClearTestClock() {
  g_monotonicSet.store(false, std::memory_order_release);
  g_systemSet.store(false, std::memory_order_release);
}

}  // namespace platform

// ---- monotonic readings ----

DWORD timeGetTime() { return DWORD(MonotonicNs() / 1000000ull); }

DWORD GetTickCount() { return DWORD(MonotonicNs() / 1000000ull); }

ULONGLONG GetTickCount64() { return MonotonicNs() / 1000000ull; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = LONGLONG(MonotonicNs() / (1000000000ull / kQpcFrequency));
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpFrequency->QuadPart = LONGLONG(kQpcFrequency);
  return TRUE;
}

// ---- timer resolution ----
// Linux timers already have the finest resolution; the calls only check their argument.

MMRESULT timeBeginPeriod(UINT uPeriod) {
  return uPeriod >= kPeriodMin && uPeriod <= kPeriodMax ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT uPeriod) {
  return uPeriod >= kPeriodMin && uPeriod <= kPeriodMax ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc) {
  if (!ptc || cbtc < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  ptc->wPeriodMin = kPeriodMin;
  ptc->wPeriodMax = kPeriodMax;
  return TIMERR_NOERROR;
}

// ---- wall clock ----

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime) *lpSystemTimeAsFileTime = FromU64(SystemFileTime(nullptr));
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime) FileTimeToSystemTimeUnchecked(SystemFileTime(nullptr), lpSystemTime);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  int64_t offset = 0;
  uint64_t utc = SystemFileTime(&offset);
  FileTimeToSystemTimeUnchecked(uint64_t(int64_t(utc) + offset * int64_t(kFileTimeTicksPerSecond)), lpSystemTime);
}

// ---- conversions ----

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  const SYSTEMTIME* st = lpSystemTime;
  if (!st || !lpFileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
      st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // wDayOfWeek is ignored, as on Windows.
  uint64_t days = uint64_t(DaysFromCivil(st->wYear, st->wMonth, st->wDay));
  uint64_t seconds = days * 86400 + st->wHour * 3600u + st->wMinute * 60u + st->wSecond;
  *lpFileTime = FromU64(seconds * kFileTimeTicksPerSecond + st->wMilliseconds * 10000ull);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  // Windows refuses values with the top bit set (beyond the year 30828).
  if (!lpFileTime || !lpSystemTime || (lpFileTime->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FileTimeToSystemTimeUnchecked(ToU64(*lpFileTime), lpSystemTime);
  return TRUE;
}

// ---- dates as text ----

int GetDateFormatA(LCID, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCSTR lpFormat, LPSTR lpDateStr, int cchDate) {
  if (dwFlags != 0 || !lpFormat || cchDate < 0 || (cchDate > 0 && !lpDateStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SYSTEMTIME date = {};
  if (lpDate) {
    date = *lpDate;
  } else {
    GetLocalTime(&date);
  }
  if (date.wMonth < 1 || date.wMonth > 12 || date.wDay < 1 || date.wDay > 31) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char text[256];
  size_t used = 0;
  auto putChar = [&](char c) {
    if (used + 1 < sizeof text) text[used++] = c;
  };
  auto put = [&](const char* piece) {
    for (; *piece; ++piece) putChar(*piece);
  };
  char number[16];
  for (const char* p = lpFormat; *p;) {
    if (*p == '\'') {
      for (++p; *p && *p != '\''; ++p) putChar(*p);
      if (*p) ++p;
      continue;
    }
    size_t run = 1;
    while (p[run] == p[0]) ++run;
    if (p[0] == 'd' && run <= 2) {
      snprintf(number, sizeof number, run == 1 ? "%u" : "%02u", unsigned(date.wDay));
    } else if (p[0] == 'M' && run <= 2) {
      snprintf(number, sizeof number, run == 1 ? "%u" : "%02u", unsigned(date.wMonth));
    } else if (p[0] == 'y') {
      if (run >= 3) snprintf(number, sizeof number, "%u", unsigned(date.wYear));
      else snprintf(number, sizeof number, run == 1 ? "%u" : "%02u", unsigned(date.wYear % 100));
    } else {
      number[0] = p[0];
      number[1] = '\0';
      run = 1;
    }
    put(number);
    p += run;
  }
  text[used] = '\0';
  const int needed = int(used + 1);
  if (cchDate == 0) return needed;
  if (cchDate < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpDateStr, text, used + 1);
  return needed;
}
