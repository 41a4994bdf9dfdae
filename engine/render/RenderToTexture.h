// Off-screen render targets: a one-level D3DPOOL_DEFAULT texture drawn into between BeginRender and
// EndRender and then sampled, with a depth-stencil surface that is the caller's, the device's own, or
// one shared through a process-wide cache by every target of the same size and depth format.
//
// Each target lets go of its texture and depth surface before a device reset (OnLostDevice) and
// re-creates them on next use at the size it had.
#pragma once

#include "engine/render/DeviceObject.h"

#include <d3d9.h>
#include <d3dx9math.h>

// 2^round(log2(x)) with log2 taken in single precision (724 gives 512, 725 gives 1024).
UINT NearestPowerOfTwo(UINT x);
// The Direct3D 9 name of a format ("D3DFMT_A8R8G8B8"), "UNKNOWN FORMAT" for the ones not listed.
const char* GetFormatName(D3DFORMAT format);

class CRenderToTexture : public CDeviceObject {
 public:
  CRenderToTexture();
  ~CRenderToTexture() override;
  CRenderToTexture(const CRenderToTexture&) = delete;
  CRenderToTexture& operator=(const CRenderToTexture&) = delete;

  // Releases the texture and the depth surface and empties the shared depth-surface cache.
  void OnLostDevice() override;

  // width, height 0: the back buffer's; format D3DFMT_UNKNOWN: the back buffer's. An external depth
  // surface of the target's size is used before the device's own and before the cache.
  HRESULT Create(IDirect3DDevice9* device, bool useDepth, UINT width, UINT height, bool allowPrimaryDepth,
                 bool allowNonPowerOfTwo, D3DFORMAT format, IDirect3DSurface9* externalDepth);
  // (Re-)creates the texture from the stored width, height and format.
  HRESULT CreateTexture();
  // Creates the texture first when there is none (after a device loss or Release).
  IDirect3DTexture9* GetTexture();
  // A surface of that size and format from the shared cache, or a new one added to it. *surface gets
  // a reference of its own.
  HRESULT CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface);

  // Binds the texture (and depth surface) with the target's own viewport; EndRender puts back what
  // was bound before. Any failure leaves the target invalid until the next Create.
  HRESULT BeginRender(bool clear);
  HRESULT EndRender();

  // Releases the texture, then the depth surface; both come back on next use.
  void Release();

  void SetClearColor(D3DXCOLOR color) { m_clearColor = color; }
  bool IsValid() const { return m_bValid; }

 private:
  void ReleaseTexture();
  // Logs a failed texture creation at `line` and clears valid; returns the failure (E_FAIL for none).
  HRESULT CreationFailed(HRESULT hr, bool named, unsigned line);
  // Lets go of the target's depth surface; a cached surface that nothing else holds any more leaves
  // the cache, so the cache never hands out a surface no target wants.
  void ReleaseDepthSurface();
  // Puts back the render target, depth surface and viewport saved by BeginRender and lets go of them.
  void RestoreSavedTarget();
  void ReleaseSavedSurfaces();

  bool m_bValid = false;
  bool m_bUseDepth = false;
  bool m_bStencil = false;
  bool m_bCapsKnown = false;
  bool m_bCapsRequirePow2 = false;
  bool m_bAllowNonPow2 = false;
  UINT m_nWidth = 0;
  UINT m_nHeight = 0;
  D3DFORMAT m_format = D3DFMT_UNKNOWN;
  D3DSURFACE_DESC m_backBufferDesc = {};
  bool m_bExternalDepth = false;
  IDirect3DTexture9* m_pTexture = nullptr;
  IDirect3DSurface9* m_pSavedRenderTarget = nullptr;
  IDirect3DSurface9* m_pSavedDepthSurface = nullptr;
  IDirect3DSurface9* m_pDepthSurface = nullptr;
  IDirect3DDevice9* m_pDevice = nullptr;
  UINT m_nDepthWidth = 0;
  UINT m_nDepthHeight = 0;
  D3DFORMAT m_depthFormat = D3DFMT_UNKNOWN;
  D3DVIEWPORT9 m_savedViewport = {};
  D3DVIEWPORT9 m_viewport = {};
  bool m_bPrimaryDepth = false;
  D3DXCOLOR m_clearColor;
};
