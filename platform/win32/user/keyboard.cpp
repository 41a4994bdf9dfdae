// The key-state table of the calling thread (GetKeyState and friends).
//
// Each thread keeps 256 bytes, one per virtual key: bit 7 set = key down, bit 0 = toggled. The window
// back ends write it as key messages are taken from the queue; tests set it with SetKeyboardState.
#include <windows.h>

#include <cstring>

namespace {
thread_local BYTE t_keyState[256];
}

SHORT GetKeyState(int nVirtKey) {
  if (nVirtKey < 0 || nVirtKey > 255) return 0;
  BYTE state = t_keyState[nVirtKey];
  // A held key reads negative, as callers test with "< 0".
  return SHORT(((state & 0x80) ? 0xFF80 : 0) | (state & 0x01));
}

BOOL GetKeyboardState(PBYTE lpKeyState) {
  if (!lpKeyState) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memcpy(lpKeyState, t_keyState, sizeof t_keyState);
  return TRUE;
}

BOOL SetKeyboardState(LPBYTE lpKeyState) {
  if (!lpKeyState) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memcpy(t_keyState, lpKeyState, sizeof t_keyState);
  return TRUE;
}
