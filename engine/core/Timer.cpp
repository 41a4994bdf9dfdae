// Clocks: the two free-running hardware clocks, the local clocks and the global clock's choice.
#include "engine/core/Timer.h"

#include <windows.h>

namespace {

// 0 normal, 1 testing mode; set once, never cleared.
int32_t s_testTimerMode = 0;

// Testing mode: the free-running clocks read the global clock in milliseconds.
double GlobalMilliseconds() {
  return GetGlobalTimer()->GetTime() * 1000.0;
}

}  // namespace

// ---- CMultimediaTimer ----

CMultimediaTimer::CMultimediaTimer() {
  TIMECAPS caps = {};
  timeGetDevCaps(&caps, sizeof(caps));
  m_timerPeriod = caps.wPeriodMin;
  m_start = ReadMilliseconds();
}

DWORD CMultimediaTimer::ReadMilliseconds() const {
  if (s_testTimerMode) return static_cast<DWORD>(static_cast<int64_t>(GlobalMilliseconds()));
  // The raised resolution is held only for the moment of the reading.
  timeBeginPeriod(m_timerPeriod);
  const DWORD now = timeGetTime();
  timeEndPeriod(m_timerPeriod);
  return now;
}

double CMultimediaTimer::GetTime() {
  // Unsigned difference read as signed: wraps after 2^31 ms from the start.
  const int32_t elapsed = static_cast<int32_t>(ReadMilliseconds() - m_start);
  return elapsed * 0.001 * m_speed + m_offset;
}

void CMultimediaTimer::SetTime(float seconds) {
  m_start = ReadMilliseconds();
  m_offset = seconds;
}

void CMultimediaTimer::SetSpeed(float speed) {
  m_speed = speed;
  SetTime(static_cast<float>(GetTime()));
}

// ---- CQueryPerformanceTimer ----

CQueryPerformanceTimer::CQueryPerformanceTimer() {
  if (s_testTimerMode) {
    m_frequency = 1000;
  } else {
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    QueryPerformanceFrequency(&frequency);
    m_frequency = frequency.QuadPart;
  }
  m_secondsPerCount = 1.0 / static_cast<double>(m_frequency);
  m_start = ReadCount();
}

int64_t CQueryPerformanceTimer::ReadCount() const {
  if (s_testTimerMode) return static_cast<int64_t>(GlobalMilliseconds());
  LARGE_INTEGER count;
  count.QuadPart = 0;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

double CQueryPerformanceTimer::GetTime() {
  return static_cast<double>(ReadCount() - m_start) * m_secondsPerCount + m_offset;
}

void CQueryPerformanceTimer::SetTime(float seconds) {
  m_start = ReadCount();
  m_offset = seconds;
}

// ---- local clocks ----

CLocalTimer::CLocalTimer(CTimer* parent, float speed)
    : m_speed(speed), m_parent(parent ? parent : GetGlobalTimer()) {
  m_lastParentReading = m_parent->GetTime();
}

double CLocalTimer::GetTime() {
  const double parentTime = m_parent->GetTime();
  m_time += (parentTime - m_lastParentReading) * m_speed;
  m_lastParentReading = parentTime;
  return m_time;
}

void CLocalTimer::SetTime(float seconds) {
  m_time = seconds;
  m_lastParentReading = m_parent->GetTime();
}

void CLocalTimer::SetSpeed(float speed) {
  GetTime();  // the old speed counts up to the moment of the change
  m_speed = speed;
}

float CLocalTimer::GetDelta() {
  return m_parent->GetDelta() * m_speed;
}

float CLocalTimer::GetAverageDelta() {
  return m_parent->GetAverageDelta() * m_speed;
}

CAdjustableLocalTimer::CAdjustableLocalTimer(CTimer* parent, float speed)
    : m_speed(speed), m_parent(parent ? parent : GetGlobalTimer()) {
  m_lastParentReading = m_parent->GetTime();
}

double CAdjustableLocalTimer::GetTime() {
  const double parentTime = static_cast<double>(static_cast<float>(m_parent->GetTime()));
  m_time += (parentTime - m_lastParentReading) * m_speed;
  m_lastParentReading = parentTime;
  return m_time;
}

void CAdjustableLocalTimer::SetTime(float seconds) {
  m_time = seconds;
  m_lastParentReading = m_parent->GetTime();
}

float CAdjustableLocalTimer::GetDelta() {
  return m_parent->GetDelta() * m_speed;
}

// ---- global clock ----

CTimer* GetGlobalTimer() {
  if (s_testTimerMode) {
    static CGlobalDebugTimer* const debugTimer = new CGlobalDebugTimer();
    return debugTimer;
  }
  static CTimer* realTimer = nullptr;
  if (!realTimer) {
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    if (QueryPerformanceFrequency(&frequency))
      realTimer = new CGlobalRealTimer<CQueryPerformanceTimer>();
    else
      realTimer = new CGlobalRealTimer<CMultimediaTimer>();
  }
  return realTimer;
}

void SetTestTimerMode() {
  s_testTimerMode = 1;
}

void GetTimerLocalTime(SYSTEMTIME* time) {
  if (!s_testTimerMode) {
    GetLocalTime(time);
    return;
  }
  SYSTEMTIME fixed = {};
  fixed.wYear = 2022;
  fixed.wMonth = 8;
  fixed.wDayOfWeek = 1;
  fixed.wDay = 1;
  fixed.wHour = 1;
  fixed.wMinute = 35;
  fixed.wSecond = 25;
  FILETIME fileTime;
  SystemTimeToFileTime(&fixed, &fileTime);
  uint64_t ticks = (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
  ticks += static_cast<uint64_t>(GetGlobalTimer()->GetTime() * 10000000.0);
  fileTime.dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  FileTimeToSystemTime(&fileTime, time);
}
