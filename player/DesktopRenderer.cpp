// The desktop renderers: the base's slots and the DirectDraw overlay renderer.
#include "player/DesktopRenderer.h"

#include <cstring>

#include "engine/core/Log.h"

namespace {

typedef void (*AnyProc)();  // the neutral function type between FARPROC and the real ones

const DWORD kUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
const DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');

}  // namespace

// Byte positions of U, Y0, V, Y1 inside one macropixel of the overlay's format.
struct MacropixelOrder {
  int u, y0, v, y1;
};

namespace {

MacropixelOrder OrderOf(DWORD fourCC) {
  if (fourCC == kUyvy) return {0, 1, 2, 3};
  return {1, 0, 3, 2};  // YUY2: Y0, U, Y1, V
}

// 7-bit fixed point, BT.601 studio range.
inline int LumaOf(const BYTE* p) { return ((13 * p[0]) >> 7) + ((65 * p[1]) >> 7) + (p[2] >> 2) + 16; }
inline int BlueDifferenceOf(const BYTE* p) { return ((56 * p[0]) >> 7) - ((37 * p[1]) >> 7) - ((19 * p[2]) >> 7) + 128; }
inline int RedDifferenceOf(const BYTE* p) { return ((56 * p[2]) >> 7) - ((47 * p[1]) >> 7) - ((9 * p[0]) >> 7) + 128; }

}  // namespace

// ---- DesktopRenderer ----

HRESULT DesktopRenderer::ShowWithColorKey(DWORD /*colorKey*/) { return 0; }

bool DesktopRenderer::IsInitialized() { return m_bInitialized; }

void DesktopRenderer::SetYuvInput(bool on) { m_bYuvInput = on; }

// ---- OverlayRenderer ----

HRESULT OverlayRenderer::Init(int width, int height) {
  LogMessage("Initializing overlay desktop renderer.\n");
  m_nWidth = width;
  m_nHeight = height;
  m_bInitialized = false;

  HMODULE ddraw = LoadLibraryA("DDRAW.DLL");  // stays loaded
  if (!ddraw) {
    LogMessage("Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
    return E_FAIL;
  }
  auto create = reinterpret_cast<DirectDrawCreateExProc>(
      reinterpret_cast<AnyProc>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
  if (!create) {
    LogMessage("Error failed to load function DirectDrawCreateEx from dll.\n");
    return E_FAIL;
  }
  HRESULT hr = create(nullptr, reinterpret_cast<LPVOID*>(&m_pDirectDraw), IID_IDirectDraw7, nullptr);
  if (FAILED(hr)) {
    LogMessage("Error failed to creat IID_IDirectDraw7.\n");
    return hr;
  }
  hr = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
  if (FAILED(hr)) {
    LogMessage("Error failed to set cooperative level to DDSCL_NORMAL.\n");
    return hr;
  }
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  hr = m_pDirectDraw->CreateSurface(&desc, &m_pPrimarySurface, nullptr);
  if (FAILED(hr)) {
    LogMessage("Failed to creat surface.\n");
    return hr;
  }
  DDPIXELFORMAT primaryFormat = {};
  hr = GetPixelFormatInfo(m_pPrimarySurface, &primaryFormat);
  if (FAILED(hr)) {
    LogMessage("Failed to get pixel format from surface.\n");
    return hr;
  }
  LogMessage("Direct draw initialized correctly.\n");
  hr = CreateOverlay();
  if (FAILED(hr)) return hr;
  LogMessage("Overlay initialized correctly.\n");
  m_bInitialized = true;
  return hr;
}

HRESULT OverlayRenderer::GetPixelFormatInfo(IDirectDrawSurface7* surface, DDPIXELFORMAT* format) {
  std::memset(format, 0, sizeof *format);
  format->dwSize = sizeof *format;
  return surface->GetPixelFormat(format);
}

HRESULT OverlayRenderer::CreateOverlay() {
  DDCAPS caps = {};
  caps.dwSize = sizeof caps;
  HRESULT hr = m_pDirectDraw->GetCaps(&caps, nullptr);
  if (FAILED(hr)) {
    LogMessage("Failed to get overlay caps.\n");
    return hr;
  }
  const bool enabled = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
  const bool stretch = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
  const bool destKey = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
  if (!enabled || !stretch || !destKey) {
    LogMessage("Bad overlay caps.\n");
    LogMessage("Overlay.Enabled (%s).\n", enabled ? "true" : "false");
    LogMessage("Overlay.Stretch(%s).\n", stretch ? "true" : "false");
    LogMessage("Overlay.DestCKey(%s).\n", destKey ? "true" : "false");
    return E_FAIL;
  }
  for (DWORD fourCC : {kUyvy, kYuy2}) {
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
    desc.dwHeight = DWORD(m_nHeight);
    desc.dwWidth = DWORD(m_nWidth);
    desc.dwBackBufferCount = 1;
    desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = fourCC;
    hr = m_pDirectDraw->CreateSurface(&desc, &m_pOverlaySurface, nullptr);
    if (SUCCEEDED(hr)) {
      DDBLTFX fill = {};
      fill.dwSize = sizeof fill;
      fill.dwFillColor = 0;
      m_pOverlaySurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill);
    }
    if (hr == DD_OK) {
      m_OverlayPixelFormat = desc.ddpfPixelFormat;
      DDSCAPS2 backCaps = {};
      backCaps.dwCaps = DDSCAPS_BACKBUFFER;
      return m_pOverlaySurface->GetAttachedSurface(&backCaps, &m_pOverlayBackBuffer);
    }
  }
  LogMessage("Error while creating overlay no overlay formats support.\n");
  LogMessage("Failed to create overaly.\n");
  return E_FAIL;
}

HRESULT OverlayRenderer::ShowWithColorKey(DWORD colorKey) {
  m_dwColorKey = colorKey;
  RECT source = {0, 0, m_nWidth, m_nHeight};
  DDOVERLAYFX fx = {};
  fx.dwSize = sizeof fx;
  fx.dckDestColorkey.dwColorSpaceLowValue = colorKey;
  fx.dckDestColorkey.dwColorSpaceHighValue = colorKey;
  return m_pOverlaySurface->UpdateOverlay(&source, m_pPrimarySurface, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE,
                                          &fx);
}

HRESULT OverlayRenderer::RestoreLostSurfaces() {
  bool restored = false;
  for (IDirectDrawSurface7* surface : {m_pPrimarySurface, m_pOverlaySurface, m_pOverlayBackBuffer}) {
    if (surface->IsLost() != DDERR_SURFACELOST) continue;
    if (FAILED(surface->Restore())) return E_FAIL;
    restored = true;
  }
  if (restored) ShowWithColorKey(m_dwColorKey);
  return S_OK;
}

HRESULT OverlayRenderer::LockSurfaceForWrite(BYTE** memory, LONG* pitch) {
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof desc;
  const HRESULT hr = m_pOverlayBackBuffer->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr);
  if (FAILED(hr)) return hr;
  *memory = static_cast<BYTE*>(desc.lpSurface);
  *pitch = desc.lPitch;
  return hr;
}

HRESULT OverlayRenderer::Render(const BYTE* pixels) { return m_bYuvInput ? UploadYuv(pixels) : UploadRgb(pixels); }

// The steps both uploads share: restore lost surfaces, lock the back buffer, one macropixel per
// pixel pair (the last column of an odd width stays unwritten), unlock and flip.
template <class PackPair>
HRESULT OverlayRenderer::Upload(const BYTE* pixels, PackPair packPair) {
  if (FAILED(RestoreLostSurfaces())) return E_FAIL;
  BYTE* memory = nullptr;
  LONG pitch = 0;
  if (FAILED(LockSurfaceForWrite(&memory, &pitch))) return E_FAIL;
  const MacropixelOrder order = OrderOf(m_OverlayPixelFormat.dwFourCC);
  const int pairs = m_nWidth / 2;
  for (int y = 0; y < m_nHeight; ++y) {
    const BYTE* p0 = pixels + size_t(y) * size_t(m_nWidth) * 4;
    BYTE* out = memory + size_t(y) * size_t(pitch);
    for (int i = 0; i < pairs; ++i, p0 += 8, out += 4) packPair(p0, p0 + 4, order, out);
  }
  m_pOverlayBackBuffer->Unlock(nullptr);
  m_pOverlaySurface->Flip(nullptr, DDFLIP_WAIT);
  return S_OK;
}

HRESULT OverlayRenderer::UploadRgb(const BYTE* pixels) {
  return Upload(pixels, [](const BYTE* p0, const BYTE* p1, const MacropixelOrder& order, BYTE* out) {
    out[order.y0] = BYTE(LumaOf(p0));
    out[order.y1] = BYTE(LumaOf(p1));
    out[order.u] = BYTE((BlueDifferenceOf(p0) + BlueDifferenceOf(p1)) >> 1);
    out[order.v] = BYTE((RedDifferenceOf(p0) + RedDifferenceOf(p1)) >> 1);
  });
}

HRESULT OverlayRenderer::UploadYuv(const BYTE* pixels) {
  return Upload(pixels, [](const BYTE* p0, const BYTE* p1, const MacropixelOrder& order, BYTE* out) {
    out[order.u] = BYTE((p0[0] + p1[0]) >> 1);
    out[order.v] = BYTE((p0[1] + p1[1]) >> 1);
    out[order.y0] = p0[2];
    out[order.y1] = p1[2];
  });
}

void OverlayRenderer::Release() {
  // The back buffer belongs to the overlay chain and goes with it.
  if (m_pDirectDraw) {
    m_pDirectDraw->Release();
    m_pDirectDraw = nullptr;
  }
  if (m_pPrimarySurface) {
    m_pPrimarySurface->Release();
    m_pPrimarySurface = nullptr;
  }
  if (m_pOverlaySurface) {
    m_pOverlaySurface->Release();
    m_pOverlaySurface = nullptr;
  }
  m_pOverlayBackBuffer = nullptr;
}
