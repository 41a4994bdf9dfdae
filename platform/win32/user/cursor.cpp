// The cursor: its shape (only "none" and "a cursor" are told apart here), the display counter, and its
// position through the window back end.
#include "platform/win32/user/window_backend.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

struct CursorState {
  std::mutex lock;
  HCURSOR cursor = reinterpret_cast<HCURSOR>(uintptr_t(0x10003));  // the arrow
  int displayCount = 0;
  bool shown = true;  // what the back end was last told
};

CursorState& Cursor() {
  static CursorState* state = new CursorState;
  return *state;
}

// Tells the back end when visibility changed; called with the lock released.
void Apply(bool visible) {
  CursorState& state = Cursor();
  {
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.shown == visible) return;
    state.shown = visible;
  }
  Backend().ShowCursor(visible);
}

}  // namespace

bool CursorVisible() {
  CursorState& state = Cursor();
  std::lock_guard<std::mutex> lock(state.lock);
  return state.cursor && state.displayCount >= 0;
}

}  // namespace platform

using namespace platform;

HCURSOR SetCursor(HCURSOR hCursor) {
  HCURSOR previous;
  {
    CursorState& state = Cursor();
    std::lock_guard<std::mutex> lock(state.lock);
    previous = state.cursor;
    state.cursor = hCursor;
  }
  Apply(CursorVisible());
  return previous;
}

HCURSOR GetCursor() {
  CursorState& state = Cursor();
  std::lock_guard<std::mutex> lock(state.lock);
  return state.cursor;
}

int ShowCursor(BOOL bShow) {
  int count;
  {
    CursorState& state = Cursor();
    std::lock_guard<std::mutex> lock(state.lock);
    count = bShow ? ++state.displayCount : --state.displayCount;
  }
  Apply(CursorVisible());
  return count;
}

BOOL GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  if (!Backend().GetCursorPos(lpPoint)) {
    *lpPoint = LastCursorPosition();
    return TRUE;
  }
  NotePointerSeen(*lpPoint);
  return TRUE;
}

BOOL SetCursorPos(int X, int Y) {
  // The cursor stays on the desktop: clamp into the monitors' bounding box.
  RECT bounds = {0, 0, 0, 0};
  bool first = true;
  for (const DisplayMonitor& monitor : DisplayMonitors()) {
    if (!monitor.handle) continue;
    if (first) {
      bounds = monitor.rect;
      first = false;
    } else {
      bounds.left = std::min(bounds.left, monitor.rect.left);
      bounds.top = std::min(bounds.top, monitor.rect.top);
      bounds.right = std::max(bounds.right, monitor.rect.right);
      bounds.bottom = std::max(bounds.bottom, monitor.rect.bottom);
    }
  }
  POINT point = {std::min(std::max(LONG(X), bounds.left), bounds.right - 1),
                 std::min(std::max(LONG(Y), bounds.top), bounds.bottom - 1)};
  NoteCursorPosition(point);
  return Backend().SetCursorPos(point) ? TRUE : FALSE;
}
