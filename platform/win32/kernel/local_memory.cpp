// LocalAlloc, LocalLock, LocalUnlock, LocalFree over the C heap.
#include <windows.h>

#include <cstdlib>
#include <cstring>

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  void* block = std::malloc(uBytes ? uBytes : 1);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (uFlags & LMEM_ZEROINIT) std::memset(block, 0, uBytes);
  return block;
}

LPVOID LocalLock(HLOCAL hMem) {
  if (!hMem) SetLastError(ERROR_INVALID_HANDLE);
  return hMem;
}

BOOL LocalUnlock(HLOCAL hMem) {
  // No lock count is kept: FALSE with no error means "no longer locked", as for a fixed block.
  SetLastError(hMem ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
  return FALSE;
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}
