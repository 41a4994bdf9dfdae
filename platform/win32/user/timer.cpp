// SetTimer / KillTimer: timers live in the queue of the thread that serves them (message.cpp), which
// makes WM_TIMER when nothing else waits; DispatchMessageA calls their procedures.
#include "platform/win32/user/window_backend.h"

using namespace platform;

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  DWORD threadId = GetCurrentThreadId();
  if (hWnd) {
    threadId = WindowThreadId(hWnd);
    if (!threadId) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  } else {
    EnsureThreadQueue();
  }
  return QueueSetTimer(threadId, hWnd, nIDEvent, uElapse, lpTimerFunc);
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  DWORD threadId = 0;
  if (hWnd) {
    threadId = WindowThreadId(hWnd);
    if (!threadId) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
  }
  if (QueueKillTimer(threadId, hWnd, uIDEvent)) return TRUE;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
