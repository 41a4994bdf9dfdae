// The preview window.
#include "settings/PreviewWnd.h"

#include "engine/core/Log.h"

namespace {

LRESULT CALLBACK PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

void RunPreview(HINSTANCE instance, HWND parent) {
  RECT rect = {};
  if (!IsWindow(parent) || !GetClientRect(parent, &rect)) {
    LogMessage("Preview: window %llu is no window\n", (unsigned long long)(uintptr_t)parent);
    return;
  }
  AdjustWindowRect(&rect, WS_CHILD | WS_VISIBLE, FALSE);
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  windowClass.lpfnWndProc = PreviewProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = "LumivalePreviewWindow";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, instance, nullptr);
  if (!window) {
    LogMessage("Preview: no window in %llu\n", (unsigned long long)(uintptr_t)parent);
    return;
  }
  ShowWindow(window, SW_SHOW);
  MSG message;
  for (;;) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
