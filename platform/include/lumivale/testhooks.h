// Test control of the platform layer. Never included by engine code.
#pragma once

#include <cstdint>

namespace platform {

// ---- clocks ----
// While set, every monotonic reading (timeGetTime, GetTickCount, QueryPerformanceCounter)
// is computed from `monotonicNs`, and GetSystemTime/GetLocalTime/GetSystemTimeAsFileTime
// from `systemFileTime` (100 ns units since 1601, UTC); local time = UTC in tests.
void SetTestClock(uint64_t monotonicNs, uint64_t systemFileTime);
void SetTestMonotonic(uint64_t monotonicNs);
void ClearTestClock();

// ---- code pages ----
// The code page CP_ACP stands for (default 1252).
void SetAnsiCodePage(unsigned codePage);

}  // namespace platform
