// Global memory blocks (GlobalAlloc and friends): a movable block's handle is not its address, and
// GlobalLock counts the locks on it.
#pragma once

#include <windef.h>

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// The block's address (a fixed block's handle is that address); null for an unknown handle.
LPVOID GlobalLock(HGLOBAL hMem);
// TRUE while locks remain; FALSE with ERROR_SUCCESS once the last is gone, ERROR_NOT_LOCKED when none was.
BOOL GlobalUnlock(HGLOBAL hMem);
// A movable block's size; 0 for a fixed block (its size is not kept) or an unknown handle.
SIZE_T GlobalSize(HGLOBAL hMem);
// Null on success, the handle on failure.
HGLOBAL GlobalFree(HGLOBAL hMem);
