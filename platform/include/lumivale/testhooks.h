// Test control of the platform layer. Never included by engine code.
#pragma once

#include <cstdint>

namespace platform {

// ---- clocks ----
// While set, every monotonic reading is computed exactly from `monotonicNs`:
// timeGetTime/GetTickCount = ns / 1,000,000 truncated to 32 bits, GetTickCount64 = ns / 1,000,000,
// QueryPerformanceCounter = ns / 100 (frequency 10,000,000); and GetSystemTime/GetLocalTime/
// GetSystemTimeAsFileTime come from `systemFileTime` (100 ns units since 1601, UTC), with local
// time = UTC. SetTestMonotonic sets only the monotonic count (the wall clock stays real or as
// set before). ClearTestClock returns both to the real clocks.
void SetTestClock(uint64_t monotonicNs, uint64_t systemFileTime);
void SetTestMonotonic(uint64_t monotonicNs);
void ClearTestClock();

// ---- code pages ----
// The code page CP_ACP stands for (1251, 1252 and 65001 are supported); it wins over the locale.
// 0 returns to the locale's (LC_ALL, else LC_CTYPE, else LANG: ru, uk, be, bg, sr give 1251, all
// else 1252).
void SetAnsiCodePage(unsigned codePage);

}  // namespace platform
