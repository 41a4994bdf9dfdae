// The video memory of the current adapter (WMI's figure, else DirectDraw's) and the device cursor made
// from the window class cursor for full-screen runs.
#include "player/D3DApplication.h"

#include <ddraw.h>

#include <cstring>
#include <vector>

namespace {

typedef void (*AnyProc)();  // the neutral function type between FARPROC and the real ones

// DirectDraw's total local video memory of the primary display driver; 0 when any step fails.
DWORD DirectDrawVideoMemory() {
  HMODULE ddraw = LoadLibraryA("DDRAW.DLL");  // stays loaded
  if (!ddraw) return 0;
  auto create = reinterpret_cast<DirectDrawCreateExProc>(
      reinterpret_cast<AnyProc>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
  if (!create) return 0;
  IDirectDraw7* directDraw = nullptr;
  if (FAILED(create(nullptr, reinterpret_cast<LPVOID*>(&directDraw), IID_IDirectDraw7, nullptr)) || !directDraw) {
    return 0;
  }
  DDSCAPS2 caps = {};
  caps.dwCaps = DDSCAPS_LOCALVIDMEM;
  DWORD total = 0;
  const HRESULT hr = directDraw->GetAvailableVidMem(&caps, &total, nullptr);
  directDraw->Release();
  return SUCCEEDED(hr) ? total : 0;
}

// Rows of a bitmap as 32-bit bottom-up pixels; false when GDI refuses.
bool ReadBitmapRows(HDC dc, HBITMAP bitmap, LONG width, LONG rows, std::vector<DWORD>* pixels) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = rows;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  pixels->assign(size_t(width) * size_t(rows), 0);
  return GetDIBits(dc, bitmap, 0, UINT(rows), pixels->data(), &info, DIB_RGB_COLORS) == rows;
}

}  // namespace

DWORD CD3DApplication::GetVideoMemorySize() {
  // -1 (not measured, or an "AdapterRAM" of all ones) and 0 (no match) are no answer.
  if (m_nAdapterRamFromWmi != 0 && m_nAdapterRamFromWmi != -1) return DWORD(m_nAdapterRamFromWmi);
  return DirectDrawVideoMemory();
}

HRESULT SetDeviceCursor(IDirect3DDevice9* device, HCURSOR cursor) {
  if (!device || !cursor) return E_FAIL;
  ICONINFO icon = {};
  if (!GetIconInfo(HICON(cursor), &icon)) return E_FAIL;

  HRESULT hr = E_FAIL;
  BITMAP mask = {};
  IDirect3DSurface9* surface = nullptr;
  HDC screen = GetDC(nullptr);
  HDC maskDC = screen ? CreateCompatibleDC(screen) : nullptr;
  HDC colorDC = screen ? CreateCompatibleDC(screen) : nullptr;

  if (icon.hbmMask && GetObjectA(icon.hbmMask, sizeof(mask), &mask) && mask.bmWidth > 0 && mask.bmHeight > 0 &&
      maskDC && colorDC) {
    const LONG width = mask.bmWidth, maskRows = mask.bmHeight;
    const bool monochrome = icon.hbmColor == nullptr;  // AND mask over XOR image in one bitmap
    const LONG imageRows = monochrome ? maskRows / 2 : maskRows;
    std::vector<DWORD> maskBits, colorBits;
    hr = device->CreateOffscreenPlainSurface(UINT(width), UINT(imageRows), D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                             nullptr);
    if (SUCCEEDED(hr) && (!ReadBitmapRows(maskDC, icon.hbmMask, width, maskRows, &maskBits) ||
                          (!monochrome && !ReadBitmapRows(colorDC, icon.hbmColor, width, imageRows, &colorBits)))) {
      hr = E_FAIL;
    }
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(hr)) hr = surface->LockRect(&locked, nullptr, 0);
    if (SUCCEEDED(hr)) {
      // Bottom-up rows: image row y is buffer row rows - 1 - y.
      for (LONG y = 0; y < imageRows; ++y) {
        DWORD* out = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
        const DWORD* maskRow = &maskBits[size_t(maskRows - 1 - y) * size_t(width)];
        const DWORD* colorRow = monochrome ? &maskBits[size_t(imageRows - 1 - y) * size_t(width)]
                                           : &colorBits[size_t(imageRows - 1 - y) * size_t(width)];
        for (LONG x = 0; x < width; ++x) out[x] = maskRow[x] ? 0 : (colorRow[x] | 0xFF000000u);
      }
      surface->UnlockRect();
      hr = device->SetCursorProperties(icon.xHotspot, icon.yHotspot, surface);
    }
  }

  if (icon.hbmMask) DeleteObject(icon.hbmMask);
  if (icon.hbmColor) DeleteObject(icon.hbmColor);
  if (screen) ReleaseDC(nullptr, screen);
  if (maskDC) DeleteDC(maskDC);
  if (colorDC) DeleteDC(colorDC);
  if (surface) surface->Release();
  return hr;
}
