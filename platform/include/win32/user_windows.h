// Windows: creation, text, Z order and hierarchy.
//
// Every window lives in one process-wide table (platform/win32/window.cpp); for now each window is
// headless: its class name, text, styles, rectangle, parent or owner and children exist, nothing is
// drawn and no message is sent. Child windows join the bottom of their siblings (so creation order is
// the order GW_HWNDNEXT walks, as a dialog's controls), top-level windows the top of theirs.
#pragma once

#include <windef.h>

// ---- windows -------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_LAYERED 0x00080000

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Destroys the window, its children and the windows it owns.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
// Copies at most nMaxCount - 1 characters and a zero; returns the characters copied.
int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
int GetWindowTextLengthA(HWND hWnd);
BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString);
// The child at the top of the Z order; with no window, the top-level window at the top.
HWND GetTopWindow(HWND hWnd);
HWND GetWindow(HWND hWnd, UINT uCmd);
// The parent of a child window, the owner of a WS_POPUP window, else null.
HWND GetParent(HWND hWnd);
