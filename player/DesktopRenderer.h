// Desktop renderers of the wallpaper's overlay mode: the frame, read back to system memory, goes to the
// screen underneath the desktop icons.
//
//   DesktopRenderer   the abstract base (slot order: Render, ShowWithColorKey, IsInitialized, SetYuvInput)
//   OverlayRenderer   a DirectDraw 7 packed 4:2:2 YUV overlay ("UYVY", else "YUY2") stretched over the
//                     primary surface and shown where the desktop has the destination colour key
#pragma once

#include <windows.h>
#include <ddraw.h>

struct MacropixelOrder;

class DesktopRenderer {
 public:
  // One frame of W x H pixels of 4 bytes, rows back to back; B, G, R (or U, V, Y with YUV input).
  virtual HRESULT Render(const BYTE* pixels) = 0;
  virtual HRESULT ShowWithColorKey(DWORD colorKey);
  virtual bool IsInitialized();
  virtual void SetYuvInput(bool on);

 protected:
  DesktopRenderer() = default;
  ~DesktopRenderer() = default;  // the owner destroys the concrete object

  bool m_bInitialized = false;
  bool m_bYuvInput = false;
};

class OverlayRenderer final : public DesktopRenderer {
 public:
  OverlayRenderer() = default;
  ~OverlayRenderer() = default;
  OverlayRenderer(const OverlayRenderer&) = delete;
  OverlayRenderer& operator=(const OverlayRenderer&) = delete;

  HRESULT Init(int width, int height);
  HRESULT Render(const BYTE* pixels) override;
  HRESULT ShowWithColorKey(DWORD colorKey) override;
  // Releases the DirectDraw object, the primary and the overlay chain.
  void Release();

 private:
  HRESULT CreateOverlay();
  HRESULT GetPixelFormatInfo(IDirectDrawSurface7* surface, DDPIXELFORMAT* format);
  HRESULT LockSurfaceForWrite(BYTE** memory, LONG* pitch);
  HRESULT RestoreLostSurfaces();
  HRESULT UploadRgb(const BYTE* pixels);
  HRESULT UploadYuv(const BYTE* pixels);
  template <class PackPair>
  HRESULT Upload(const BYTE* pixels, PackPair packPair);

  int m_nWidth = 0;
  int m_nHeight = 0;
  IDirectDraw7* m_pDirectDraw = nullptr;
  IDirectDrawSurface7* m_pPrimarySurface = nullptr;
  IDirectDrawSurface7* m_pOverlaySurface = nullptr;
  IDirectDrawSurface7* m_pOverlayBackBuffer = nullptr;
  DDPIXELFORMAT m_OverlayPixelFormat = {};
  DWORD m_dwColorKey = 0;
};
