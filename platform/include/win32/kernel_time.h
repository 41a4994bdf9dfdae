// Clocks and dates.
#pragma once

#include <windef.h>
#include <winerror.h>

// ---- time ----
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);

// ---- dates as text ----
// A date picture of d, dd, M, MM, y, yy and yyyy (other letters of the picture and text in single
// quotes are copied); lpDate null means today (GetLocalTime, so the test clock counts). Numbers only:
// no names of days or months, so every locale gives the same text. dwFlags must be 0. Returns the
// characters written with the zero, or the size needed when cchDate is 0.
int GetDateFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCSTR lpFormat, LPSTR lpDateStr,
                   int cchDate);
