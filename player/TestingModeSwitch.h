// The command line's testing-mode switch, "/TESTINGMODE=<shots>,<lead-in>,<interval>".
#pragma once

#include <windows.h>

// The first occurrence that holds three decimal numbers (each within 32 bits) wins; false when none does.
bool ParseTestingMode(const char* commandLine, DWORD values[3]);
