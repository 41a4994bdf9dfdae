// Painting a window: the paint cycle, filled rectangles and reading a painted pixel back. Each window
// that is painted has a surface of its client size (32-bit, white until painted); a device context from
// BeginPaint draws into it. On X11, EndPaint puts the painted rectangle on the window.
#pragma once

#include <windef.h>

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define CLR_INVALID 0xFFFFFFFF

// A device context for the window's client area; the update region is emptied, and with a class
// background brush the whole client area is erased with it first (fErase then FALSE).
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// The brush: a (HBRUSH)(COLOR_x + 1) system colour, or one of CreateSolidBrush.
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
HBRUSH CreateSolidBrush(COLORREF color);
// COLORREF 0x00BBGGRR of a painted pixel of the window whose paint context this is, or of the window
// named by a GetDC of it; CLR_INVALID outside.
COLORREF GetPixel(HDC hdc, int x, int y);
DWORD GetSysColor(int nIndex);
BOOL SetSysColors(int cElements, const INT* lpaElements, const COLORREF* lpaRgbValues);
