// Local memory blocks (LocalAlloc and friends): plain heap blocks; LMEM_FIXED and LMEM_MOVEABLE
// both give a block whose handle is its address, so LocalLock only checks the handle.
#pragma once

#include <windef.h>

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
LPVOID LocalLock(HLOCAL hMem);
BOOL LocalUnlock(HLOCAL hMem);
// Null on success, the handle on failure (as on Windows).
HLOCAL LocalFree(HLOCAL hMem);
