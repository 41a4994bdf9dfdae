// Thread error code.
#pragma once

#include <windef.h>
#include <winerror.h>

// ---- errors ----
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
