// Input: mouse-message parameters, the cursor, and the time of the last input.
//
// Keyboard and mouse messages come from the window back end (X11 events, or a test's injection on the
// headless back end) into the queue of the window's thread. The key state of GetKeyState follows the
// key and button messages as that thread takes them from its queue.
#pragma once

#include <windef.h>

// WM_MOUSEMOVE / WM_*BUTTON* wParam
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// Signed client coordinates of a mouse message.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Screen coordinates (the primary monitor's top-left corner is 0, 0).
BOOL GetCursorPos(LPPOINT lpPoint);
BOOL SetCursorPos(int X, int Y);
// Null hides the cursor over this program's windows; returns the previous cursor.
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor();
// Display counter: the cursor shows while it is 0 or more (it starts at 0); returns the new count.
int ShowCursor(BOOL bShow);

typedef struct tagLASTINPUTINFO {
  UINT cbSize;
  DWORD dwTime;
} LASTINPUTINFO, *PLASTINPUTINFO;

// dwTime: GetTickCount of the last input this process saw, else of the process start.
BOOL GetLastInputInfo(PLASTINPUTINFO plii);

// The window that gets keyboard input (this process's), else null.
HWND GetFocus();
