// Render-to-texture targets.
//
//   NearestPowerOfTwo, GetFormatName     sizes and log names
//   depth-surface cache                  surfaces shared by targets of one size and format
//   Create, CreateTexture                texture size from the caps, depth surface choice
//   CreateDepthBuffer                    cache lookup or a new counted surface
//   BeginRender, EndRender               bind the target, put back what was bound
//   Release, OnLostDevice, destructor
#include "engine/render/RenderToTexture.h"

#include "engine/core/Log.h"

#include <dxerr.h>

#include <algorithm>
#include <cmath>
#include <vector>

#define LOG_ERROR_LINE() LogMessage("Error in %s, line %u\n", "RenderToTexture.cpp", unsigned(__LINE__))

// ---- sizes and names ----

namespace {

float Log2Single(UINT x) { return std::log(float(x)) * 1.442695f; }

bool IsPowerOfTwo(UINT x) {
  const float e = Log2Single(x);
  return e - std::floor(e) < 1e-6f;
}

struct FormatName {
  DWORD format;
  const char* name;
};

const FormatName kFormatNames[] = {
    {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8"},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4"},
    {D3DFMT_R3G3B2, "D3DFMT_R3G3B2"},
    {D3DFMT_A8, "D3DFMT_A8"},
    {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2"},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4"},
    {D3DFMT_A8P8, "D3DFMT_A8P8"},
    {D3DFMT_P8, "D3DFMT_P8"},
    {D3DFMT_L8, "D3DFMT_L8"},
    {D3DFMT_A8L8, "D3DFMT_A8L8"},
    {D3DFMT_A4L4, "D3DFMT_A4L4"},
    {D3DFMT_V8U8, "D3DFMT_V8U8"},
    {D3DFMT_L6V5U5, "D3DFMT_L6V5U5"},
    {D3DFMT_X8L8V8U8, "D3DFMT_X8L8V8U8"},
    {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8"},
    {D3DFMT_V16U16, "D3DFMT_V16U16"},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE"},
    {D3DFMT_D32, "D3DFMT_D32"},
    {D3DFMT_D15S1, "D3DFMT_D15S1"},
    {D3DFMT_D24S8, "D3DFMT_D24S8"},
    {D3DFMT_D24X8, "D3DFMT_D24X8"},
    {D3DFMT_D24X4S4, "D3DFMT_D24X4S4"},
    {D3DFMT_D16, "D3DFMT_D16"},
    {D3DFMT_L16, "D3DFMT_L16"},
    {84, "D3DFMT_D32_LOCKABLE"},
    {85, "D3DFMT_S8_LOCKABLE"},
    {D3DFMT_VERTEXDATA, "D3DFMT_VERTEXDATA"},
    {D3DFMT_INDEX16, "D3DFMT_INDEX16"},
    {D3DFMT_INDEX32, "D3DFMT_INDEX32"},
    {D3DFMT_Q16W16V16U16, "D3DFMT_Q16W16V16U16"},
    {D3DFMT_R16F, "D3DFMT_R16F"},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F"},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F"},
    {D3DFMT_R32F, "D3DFMT_R32F"},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F"},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"},
    {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},
    {D3DFMT_UYVY, "D3DFMT_UYVY"},
    {D3DFMT_YUY2, "D3DFMT_YUY2"},
    {D3DFMT_DXT1, "D3DFMT_DXT1"},
    {D3DFMT_DXT2, "D3DFMT_DXT2"},
    {D3DFMT_DXT3, "D3DFMT_DXT3"},
    {D3DFMT_DXT4, "D3DFMT_DXT4"},
    {D3DFMT_DXT5, "D3DFMT_DXT5"},
    {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"},
};

bool HasStencil(D3DFORMAT format) {
  return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

DWORD ColorByte(float c) {
  if (c >= 1.0f) return 255;
  if (c <= 0.0f) return 0;
  return DWORD(int(c * 255.0f + 0.5f));
}

// ---- depth-surface cache ----
// Creation order. Each entry holds one reference, so a listed surface is always alive; an entry
// leaves when the last target lets go of it, and a device loss empties the whole list.
std::vector<IDirect3DSurface9*>& DepthCache() {
  static auto* cache = new std::vector<IDirect3DSurface9*>();  // outlives targets destroyed at exit
  return *cache;
}

void EmptyDepthCache() {
  std::vector<IDirect3DSurface9*>& cache = DepthCache();
  for (IDirect3DSurface9* surface : cache) surface->Release();
  cache.clear();
}

}  // namespace

UINT NearestPowerOfTwo(UINT x) {
  if (x <= 1) return 1;
  const float e = Log2Single(x);
  const float whole = std::floor(e);
  const int exponent = int(whole) + (e - whole < 0.5f ? 0 : 1);
  return exponent >= 31 ? 0x80000000u : UINT(1) << exponent;
}

const char* GetFormatName(D3DFORMAT format) {
  for (const FormatName& entry : kFormatNames) {
    if (entry.format == DWORD(format)) return entry.name;
  }
  return "UNKNOWN FORMAT";
}

// ---- construction ----

CRenderToTexture::CRenderToTexture() : m_clearColor(0.0f, 0.0f, 0.0f, 1.0f) {}

CRenderToTexture::~CRenderToTexture() {
  ReleaseSavedSurfaces();  // a BeginRender without its EndRender
  ReleaseDepthSurface();
  ReleaseTexture();
  if (m_pDevice) {
    m_pDevice->Release();
    m_pDevice = nullptr;
  }
}

void CRenderToTexture::ReleaseTexture() {
  if (m_pTexture) {
    m_pTexture->Release();
    m_pTexture = nullptr;
  }
}

void CRenderToTexture::ReleaseDepthSurface() {
  if (!m_pDepthSurface) return;
  IDirect3DSurface9* surface = m_pDepthSurface;
  m_pDepthSurface = nullptr;
  if (surface->Release() != 1) return;
  std::vector<IDirect3DSurface9*>& cache = DepthCache();
  auto entry = std::find(cache.begin(), cache.end(), surface);
  if (entry != cache.end()) {
    cache.erase(entry);
    surface->Release();
  }
}

void CRenderToTexture::ReleaseSavedSurfaces() {
  if (m_pSavedRenderTarget) {
    m_pSavedRenderTarget->Release();
    m_pSavedRenderTarget = nullptr;
  }
  if (m_pSavedDepthSurface) {
    m_pSavedDepthSurface->Release();
    m_pSavedDepthSurface = nullptr;
  }
}

void CRenderToTexture::RestoreSavedTarget() {
  m_pDevice->SetRenderTarget(0, m_pSavedRenderTarget);
  m_pDevice->SetDepthStencilSurface(m_pSavedDepthSurface);
  m_pDevice->SetViewport(&m_savedViewport);
  ReleaseSavedSurfaces();
}

// ---- Create ----

HRESULT CRenderToTexture::Create(IDirect3DDevice9* device, bool useDepth, UINT width, UINT height,
                                 bool allowPrimaryDepth, bool allowNonPowerOfTwo, D3DFORMAT format,
                                 IDirect3DSurface9* externalDepth) {
  m_bAllowNonPow2 = allowNonPowerOfTwo;
  m_bValid = false;
  m_bCapsKnown = false;
  m_bCapsRequirePow2 = false;
  m_bExternalDepth = false;
  // A target created again may choose another surface; a stale flag would bind the device's own
  // depth surface to a target of another size after a device loss.
  m_bPrimaryDepth = false;

  D3DCAPS9 caps = {};
  if (SUCCEEDED(device->GetDeviceCaps(&caps))) {
    m_bCapsKnown = true;
    m_bCapsRequirePow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
  }

  m_bUseDepth = useDepth;
  ReleaseTexture();
  ReleaseDepthSurface();
  device->AddRef();
  if (m_pDevice) m_pDevice->Release();
  m_pDevice = device;

  HRESULT hr = device->GetViewport(&m_savedViewport);
  if (FAILED(hr)) return hr;

  IDirect3DSurface9* backBuffer = nullptr;
  hr = device->GetRenderTarget(0, &backBuffer);
  if (SUCCEEDED(hr)) hr = backBuffer->GetDesc(&m_backBufferDesc);
  if (FAILED(hr)) {
    if (backBuffer) backBuffer->Release();
    return hr;
  }
  m_format = format != D3DFMT_UNKNOWN ? format : m_backBufferDesc.Format;
  backBuffer->Release();

  IDirect3DSurface9* primaryDepth = nullptr;
  hr = device->GetDepthStencilSurface(&primaryDepth);
  if (FAILED(hr)) return hr;

  m_nWidth = width ? width : m_backBufferDesc.Width;
  m_nHeight = height ? height : m_backBufferDesc.Height;

  hr = CreateTexture();
  if (FAILED(hr)) {
    primaryDepth->Release();
    return hr;
  }

  D3DSURFACE_DESC primaryDesc = {};
  primaryDepth->GetDesc(&primaryDesc);

  if (useDepth) {
    D3DFORMAT chosenFormat = D3DFMT_UNKNOWN;
    if (externalDepth) {
      D3DSURFACE_DESC externalDesc = {};
      hr = externalDepth->GetDesc(&externalDesc);
      if (FAILED(hr)) {
        primaryDepth->Release();
        return hr;
      }
      if (externalDesc.Width == m_nWidth && externalDesc.Height == m_nHeight) {
        externalDepth->AddRef();
        m_pDepthSurface = externalDepth;
        m_bExternalDepth = true;
        chosenFormat = externalDesc.Format;
        LogMessage(" RenderToTexture: using external depth buffer  %u x %u x %s\n", m_nWidth, m_nHeight,
                   GetFormatName(primaryDesc.Format));
      }
    }
    if (!m_pDepthSurface && allowPrimaryDepth && m_nWidth == m_backBufferDesc.Width &&
        m_nHeight == m_backBufferDesc.Height && m_backBufferDesc.MultiSampleType == D3DMULTISAMPLE_NONE) {
      primaryDepth->AddRef();
      m_pDepthSurface = primaryDepth;
      m_bPrimaryDepth = true;
      chosenFormat = primaryDesc.Format;
      LogMessage(" RenderToTexture:  using primary depth buffer %u x %u x %s\n", m_nWidth, m_nHeight,
                 GetFormatName(primaryDesc.Format));
    }
    if (!m_pDepthSurface) {
      hr = CreateDepthBuffer(m_nWidth, m_nHeight, primaryDesc.Format, &m_pDepthSurface);
      if (FAILED(hr)) hr = CreateDepthBuffer(m_nWidth, m_nHeight, D3DFMT_D16, &m_pDepthSurface);
      if (FAILED(hr)) {
        LOG_ERROR_LINE();
        primaryDepth->Release();
        ReleaseTexture();
        return hr;
      }
      D3DSURFACE_DESC cachedDesc = {};
      m_pDepthSurface->GetDesc(&cachedDesc);
      chosenFormat = cachedDesc.Format;
    }
    m_bStencil = HasStencil(chosenFormat);
  }

  primaryDepth->Release();

  m_viewport.X = 0;
  m_viewport.Y = 0;
  m_viewport.Width = m_nWidth;
  m_viewport.Height = m_nHeight;
  m_viewport.MinZ = 0.0f;
  m_viewport.MaxZ = 1.0f;
  m_bValid = true;
  return S_OK;
}

// ---- CreateTexture ----

HRESULT CRenderToTexture::CreateTexture() {
  CDeviceStateManager* manager = CDeviceStateManager::Instance();
  if (!manager->GetDevice()) {
    m_bValid = false;
    LOG_ERROR_LINE();
    return D3DERR_INVALIDCALL;
  }
  const UINT pw = NearestPowerOfTwo(m_nWidth);
  const UINT ph = NearestPowerOfTwo(m_nHeight);
  const bool exact = IsPowerOfTwo(m_nWidth) && IsPowerOfTwo(m_nHeight);

  bool created = false;
  bool keepSize = false;
  if (m_bAllowNonPow2) {
    if (!m_bCapsKnown) {
      keepSize = true;
    } else if (!m_bCapsRequirePow2 && !exact) {
      if (SUCCEEDED(manager->CreateTexture(m_nWidth, m_nHeight, m_format, &m_pTexture)) && m_pTexture) {
        LogMessage(" RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ", m_nWidth,
                   m_nHeight, GetFormatName(m_format));
        created = true;
      }
    }
  }

  if (!created) {
    if (!keepSize && m_bCapsKnown && m_bCapsRequirePow2 && !exact) {
      m_nWidth = pw;
      m_nHeight = ph;
    }
    LogMessage(" RenderToTexture: Creating render target %u x %u x %s... ", m_nWidth, m_nHeight,
               GetFormatName(m_format));
    const HRESULT hr = manager->CreateRenderTargetTexture(m_nWidth, m_nHeight, m_format, &m_pTexture);
    if (FAILED(hr) || !m_pTexture) return CreationFailed(hr, true, __LINE__);
  }

  D3DSURFACE_DESC desc = {};
  m_pTexture->GetLevelDesc(0, &desc);
  LogMessage("real params %u x %u\n", desc.Width, desc.Height);

  if ((desc.Width != m_nWidth && desc.Width != pw) || (desc.Height != m_nHeight && desc.Height != ph)) {
    m_nWidth = pw;
    m_nHeight = ph;
    ReleaseTexture();
    LogMessage(" RenderToTexture:  adjusting params to %u x %u x %s... ", m_nWidth, m_nHeight,
               GetFormatName(m_format));
    const HRESULT hr = manager->CreateRenderTargetTexture(m_nWidth, m_nHeight, m_format, &m_pTexture);
    if (FAILED(hr) || !m_pTexture) return CreationFailed(hr, false, __LINE__);
    desc = {};
    m_pTexture->GetLevelDesc(0, &desc);
    LogMessage("real params %u x %u\n", desc.Width, desc.Height);
  }

  m_nWidth = desc.Width;
  m_nHeight = desc.Height;
  CResourceManager::Instance()->AddTexture(FormatString("Render texture %ux%u", m_nWidth, m_nHeight), m_pTexture);
  return S_OK;
}

// A creation that failed or gave no texture: the target is invalid until the next Create. The first
// attempt names the code; the retry at the rounded size logs it bare.
HRESULT CRenderToTexture::CreationFailed(HRESULT hr, bool named, unsigned line) {
  const HRESULT failure = FAILED(hr) ? hr : E_FAIL;
  m_pTexture = nullptr;
  m_bValid = false;
  if (named)
    LogMessage("error %x - %s\n", unsigned(failure), DXGetErrorString(failure));
  else
    LogMessage("error %x\n", unsigned(failure));
  LogMessage("Error in %s, line %u\n", "RenderToTexture.cpp", line);
  return failure;
}

IDirect3DTexture9* CRenderToTexture::GetTexture() {
  // A target that never got a size has nothing to create.
  if (!m_pTexture && m_nWidth && m_nHeight) CreateTexture();
  return m_pTexture;
}

// ---- CreateDepthBuffer ----

HRESULT CRenderToTexture::CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface) {
  LogMessage(" RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height, GetFormatName(format));
  m_nDepthWidth = width;
  m_nDepthHeight = height;
  m_depthFormat = format;

  std::vector<IDirect3DSurface9*>& cache = DepthCache();
  for (IDirect3DSurface9* cached : cache) {
    D3DSURFACE_DESC desc = {};
    if (FAILED(cached->GetDesc(&desc))) continue;
    if (desc.Width == width && desc.Height == height && desc.Format == format) {
      LogMessage("found in cache\n");
      cached->AddRef();
      *surface = cached;
      return S_OK;
    }
  }

  IDirect3DSurface9* created = nullptr;
  HRESULT hr = CDeviceStateManager::Instance()->CreateDepthStencilSurface(width, height, format, &created);
  if (SUCCEEDED(hr) && !created) hr = E_FAIL;
  if (FAILED(hr)) {
    LogMessage("error %x\n", unsigned(hr));
    return hr;
  }
  D3DSURFACE_DESC desc = {};
  created->GetDesc(&desc);
  LogMessage("real params %u x %u\n", desc.Width, desc.Height);
  created->AddRef();  // the cache's own reference
  cache.push_back(created);
  *surface = created;
  return S_OK;
}

// ---- BeginRender, EndRender ----

HRESULT CRenderToTexture::BeginRender(bool clear) {
  if (!m_bValid) {
    LOG_ERROR_LINE();
    return E_FAIL;
  }
  if (!m_pTexture) {
    const HRESULT hr = CreateTexture();
    if (FAILED(hr)) {
      LOG_ERROR_LINE();
      m_bValid = false;
      return hr;
    }
  }

  // Every failure from here on leaves the device bound as it was and holds no saved surface.
  HRESULT hr = m_pDevice->GetViewport(&m_savedViewport);
  if (FAILED(hr)) {
    LOG_ERROR_LINE();
    m_bValid = false;
    return hr;
  }
  hr = m_pDevice->GetRenderTarget(0, &m_pSavedRenderTarget);
  if (FAILED(hr)) {
    LOG_ERROR_LINE();
    m_pSavedRenderTarget = nullptr;
    m_bValid = false;
    return hr;
  }
  hr = m_pDevice->GetDepthStencilSurface(&m_pSavedDepthSurface);
  if (FAILED(hr)) {
    LOG_ERROR_LINE();
    m_pSavedDepthSurface = nullptr;
    ReleaseSavedSurfaces();
    m_bValid = false;
    return hr;
  }

  IDirect3DSurface9* level = nullptr;
  hr = m_pTexture->GetSurfaceLevel(0, &level);
  if (FAILED(hr)) {
    LOG_ERROR_LINE();
    ReleaseSavedSurfaces();
    m_bValid = false;
    return hr;
  }

  if (m_bUseDepth && !m_pDepthSurface) {
    if (m_bPrimaryDepth) {
      m_pDepthSurface = m_pSavedDepthSurface;
      if (m_pDepthSurface) m_pDepthSurface->AddRef();
    } else {
      // Without a remembered request this fails and the target draws without depth.
      IDirect3DSurface9* surface = nullptr;
      if (SUCCEEDED(CreateDepthBuffer(m_nDepthWidth, m_nDepthHeight, m_depthFormat, &surface))) {
        m_pDepthSurface = surface;
      }
    }
  }

  hr = m_pDevice->SetRenderTarget(0, level);
  if (SUCCEEDED(hr)) {
    hr = m_pDevice->SetDepthStencilSurface(m_bUseDepth ? m_pDepthSurface : nullptr);
    if (FAILED(hr)) m_pDevice->SetRenderTarget(0, m_pSavedRenderTarget);
  }
  level->Release();
  if (FAILED(hr)) {
    LOG_ERROR_LINE();
    ReleaseSavedSurfaces();
    m_bValid = false;
    return hr;
  }

  hr = m_pDevice->SetViewport(&m_viewport);
  if (FAILED(hr)) {
    RestoreSavedTarget();
    LOG_ERROR_LINE();
    m_bValid = false;
    return hr;
  }

  if (clear) {
    DWORD flags = D3DCLEAR_TARGET;
    if (m_bUseDepth && !m_bExternalDepth) flags |= D3DCLEAR_ZBUFFER;
    if (m_bStencil) flags |= D3DCLEAR_STENCIL;
    const D3DCOLOR color = D3DCOLOR_ARGB(ColorByte(m_clearColor.a), ColorByte(m_clearColor.r),
                                         ColorByte(m_clearColor.g), ColorByte(m_clearColor.b));
    m_pDevice->Clear(0, nullptr, flags, color, 1.0f, 0);
  }
  return hr;
}

HRESULT CRenderToTexture::EndRender() {
  if (!m_bValid) return E_FAIL;

  HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedRenderTarget);
  if (SUCCEEDED(hr)) hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepthSurface);
  if (FAILED(hr)) {
    LOG_ERROR_LINE();
    ReleaseSavedSurfaces();
    m_bValid = false;
    return hr;
  }
  ReleaseSavedSurfaces();

  hr = m_pDevice->SetViewport(&m_savedViewport);
  if (FAILED(hr)) {
    LOG_ERROR_LINE();
    m_bValid = false;
    return hr;
  }
  return hr;
}

// ---- Release, OnLostDevice ----

void CRenderToTexture::Release() {
  ReleaseTexture();
  ReleaseDepthSurface();
}

void CRenderToTexture::OnLostDevice() {
  ReleaseTexture();
  if (m_pDepthSurface) {
    m_pDepthSurface->Release();
    m_pDepthSurface = nullptr;
  }
  EmptyDepthCache();
}
