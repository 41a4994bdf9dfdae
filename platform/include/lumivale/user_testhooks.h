// Test control of the window layer: input on the headless back end, the monitor list, message boxes.
// Never included by engine code.
#pragma once

#include <windef.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

// ---- input, as a window back end delivers it -----------------------------------------------
// Each goes to the queue of the window's thread and counts as user input (GetLastInputInfo).
// A key press: WM_KEYDOWN (WM_SYSKEYDOWN while Alt is held, or for Alt and F10) with the repeat count
// 1, `scanCode`, the extended bit, Alt in bit 29 and the previous key state in bit 30; `typed` is the
// character TranslateMessage makes of it (0: the US layout's character for the key and Shift).
bool InjectKey(HWND window, UINT virtualKey, bool down, char typed = 0, UINT scanCode = 0, bool extended = false);
// WM_MOUSEMOVE at client coordinates (the cursor moves there too).
bool InjectMouseMove(HWND window, int x, int y);
// Wheel steps (120 a notch, negative towards the user): no message, only the DirectInput mouse's lZ.
bool InjectMouseWheel(HWND window, int delta);
// WM_LBUTTONDOWN ... WM_MBUTTONUP at client coordinates.
bool InjectMouseButton(HWND window, UINT message, int x, int y);
// Another program takes the focus (false) or gives it back to `window` (true): WM_ACTIVATEAPP,
// WM_ACTIVATE and WM_KILLFOCUS / WM_SETFOCUS.
bool InjectActivation(HWND window, bool active);

// ---- monitors ----------------------------------------------------------------------------------
// Replaces the monitor list by `spec` in the $LUMIVALE_MONITORS syntax; null returns to the back
// end's list. False (and the list unchanged) when `spec` is malformed.
bool SetTestMonitors(const char* spec);

// ---- message boxes --------------------------------------------------------------------------
// While set, MessageBoxA asks the hook for its answer (before $LUMIVALE_MSGBOX_ANSWER); the box is
// still recorded. An empty function removes the hook.
using MessageBoxHook = std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);

struct MessageBoxRecord {
  std::string caption;
  std::string text;
  UINT type = 0;
  int answer = 0;
  DWORD processId = 0;
};
// The record file of this user's state folder, oldest first.
std::string MessageBoxRecordPath();
std::vector<MessageBoxRecord> ReadMessageBoxRecords();

}  // namespace platform
