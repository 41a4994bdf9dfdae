// The GDI subset that reads a cursor's bitmaps: icon information, bitmap objects, device contexts
// and device-independent bits. Nothing is drawn: device contexts only name where bits are read.
// The system cursor IDC_ARROW is our own 32 x 64 monochrome arrow (AND mask over XOR image).
#pragma once

#include <windef.h>
#include <winerror.h>

typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;  // null for a monochrome cursor
} ICONINFO, *PICONINFO;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;  // bytes per row, a multiple of 2
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;  // null: the bits of a device-dependent bitmap are not addressable
} BITMAP, *PBITMAP, *LPBITMAP;

#define BI_RGB 0L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: bottom-up rows; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

// New mask (and colour) bitmaps of a cursor; the caller deletes them with DeleteObject.
BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo);
// A bitmap's BITMAP record: the bytes written, or the size needed when pv is null; 0 on failure.
int GetObjectA(HANDLE h, int c, LPVOID pv);
BOOL DeleteObject(HGDIOBJ ho);

// Null: the screen.
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);

// Rows start .. start + cLines - 1 of the bitmap (row 0 is the bottom one for a bottom-up header)
// as 32-bit BI_RGB pixels (0x00RRGGBB; a monochrome bitmap gives black for 0 and white for 1).
// With lpvBits null and biBitCount 0 the header is filled in. Returns the rows copied, 0 on failure.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage);
