// C runtime names of the Windows runtime.
#pragma once

#include <windef.h>
#include <winerror.h>

// ---- C runtime names the system uses ----
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);
#define stricmp _stricmp
#define strnicmp _strnicmp
