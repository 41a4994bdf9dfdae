// The paint cycle over window surfaces: BeginPaint, EndPaint, FillRect, solid and system-colour brushes.
//
// A window's surface is made at its first BeginPaint at the client size (white) and made anew, white,
// when that size changes. Each window has one paint context handle, valid from its first BeginPaint.
// EndPaint hands the surface to the window back end, which shows it (X11: on the window's X window).
#include <windows.h>
#include <win32/gdi_paint.h>

#include <lumivale/paint_testhooks.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win32/user/desktop_model.h"
#include "platform/win32/user/paint_surface.h"
#include "platform/win32/user/window_backend.h"

namespace {

struct Surface {
  LONG width = 0;
  LONG height = 0;
  std::vector<DWORD> pixels;  // 0x00RRGGBB, top row first
};

struct PaintTable {
  std::mutex lock;
  std::map<HWND, Surface> surfaces;
  std::map<HWND, HDC> contexts;
  std::map<HDC, HWND> windows;
  uintptr_t nextContext = uintptr_t(0x0202) << 32;
};

PaintTable& PaintSurfaces() {
  static PaintTable* table = new PaintTable;  // never destroyed: late window destructions may paint
  return *table;
}

const uintptr_t kSolidBrushBase = uintptr_t(0x0303) << 32;

DWORD SysColorRgb(int index) {
  switch (index) {
    case COLOR_WINDOWTEXT: return 0x000000;
    case COLOR_BTNFACE: return 0xF0F0F0;
    case COLOR_BACKGROUND: return 0x000000;
    case COLOR_SCROLLBAR: return 0xC8C8C8;
    default: return 0xFFFFFF;  // COLOR_WINDOW and the rest
  }
}

DWORD RgbOfColorRef(COLORREF color) {
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

// 0x00RRGGBB of a brush; false for no brush.
bool BrushRgb(HBRUSH brush, DWORD* rgb) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(brush);
  if (value >= 1 && value <= 31) {
    *rgb = SysColorRgb(int(value) - 1);
    return true;
  }
  if ((value & ~uintptr_t(0xFFFFFFFF)) == kSolidBrushBase) {
    *rgb = RgbOfColorRef(COLORREF(value & 0xFFFFFF));
    return true;
  }
  return false;
}

void Fill(DWORD* pixels, LONG width, LONG height, RECT rect, DWORD rgb) {
  rect.left = std::max<LONG>(rect.left, 0);
  rect.top = std::max<LONG>(rect.top, 0);
  rect.right = std::min(rect.right, width);
  rect.bottom = std::min(rect.bottom, height);
  if (rect.right <= rect.left) return;
  for (LONG y = rect.top; y < rect.bottom; ++y)
    std::fill_n(pixels + ptrdiff_t(y) * width + rect.left, rect.right - rect.left, rgb);
}

}  // namespace

DWORD GetSysColor(int nIndex) {
  if (nIndex == COLOR_BACKGROUND) return platform::DesktopBackgroundColor();
  const DWORD rgb = SysColorRgb(nIndex);
  return RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

HBRUSH CreateSolidBrush(COLORREF color) { return reinterpret_cast<HBRUSH>(kSolidBrushBase | (color & 0xFFFFFF)); }

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  RECT client = {};
  if (!lpPaint || !IsWindow(hWnd) || !GetClientRect(hWnd, &client)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  ValidateRect(hWnd, nullptr);
  const HBRUSH background = reinterpret_cast<HBRUSH>(GetClassLongPtrA(hWnd, GCLP_HBRBACKGROUND));
  PaintTable& table = PaintSurfaces();
  std::lock_guard<std::mutex> hold(table.lock);
  Surface& surface = table.surfaces[hWnd];
  const LONG width = client.right - client.left, height = client.bottom - client.top;
  if (surface.width != width || surface.height != height) {
    surface.width = width;
    surface.height = height;
    surface.pixels.assign(size_t(std::max<LONG>(width, 0)) * size_t(std::max<LONG>(height, 0)), 0xFFFFFF);
  }
  DWORD rgb = 0;
  const bool erased = BrushRgb(background, &rgb);
  if (erased) Fill(surface.pixels.data(), surface.width, surface.height, {0, 0, width, height}, rgb);
  HDC& dc = table.contexts[hWnd];
  if (!dc) {
    table.nextContext += 4;
    dc = reinterpret_cast<HDC>(table.nextContext);
    table.windows[dc] = hWnd;
  }
  *lpPaint = PAINTSTRUCT{};
  lpPaint->hdc = dc;
  lpPaint->fErase = erased ? FALSE : TRUE;
  lpPaint->rcPaint = {0, 0, width, height};
  return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (!hWnd || !lpPaint) return FALSE;
  platform::WindowBackend& backend = platform::Backend();
  if (backend.IsHeadless()) return TRUE;
  std::vector<DWORD> pixels;
  LONG width = 0, height = 0;
  // A copy: the back end is called without the surfaces' lock.
  if (platform::ReadWindowSurface(hWnd, &pixels, &width, &height)) backend.PutPaintedPixels(hWnd, pixels.data(), width, height);
  return TRUE;
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  DWORD rgb = 0;
  if (!lprc || !BrushRgb(hbr, &rgb)) return 0;
  const bool drawn = platform::DrawOnPaintSurface(
      hDC, [&](DWORD* pixels, LONG width, LONG height) { Fill(pixels, width, height, *lprc, rgb); });
  return drawn ? 1 : 0;
}

namespace platform {

bool DrawOnPaintSurface(HDC dc, const std::function<void(DWORD* pixels, LONG width, LONG height)>& draw) {
  PaintTable& table = PaintSurfaces();
  std::lock_guard<std::mutex> hold(table.lock);
  auto window = table.windows.find(dc);
  if (window == table.windows.end()) return false;
  Surface& surface = table.surfaces[window->second];
  draw(surface.pixels.data(), surface.width, surface.height);
  return true;
}

bool ReadWindowSurface(HWND window, std::vector<DWORD>* pixels, LONG* width, LONG* height) {
  PaintTable& table = PaintSurfaces();
  std::lock_guard<std::mutex> hold(table.lock);
  auto found = table.surfaces.find(window);
  if (found == table.surfaces.end()) return false;
  *pixels = found->second.pixels;
  *width = found->second.width;
  *height = found->second.height;
  return true;
}

}  // namespace platform
