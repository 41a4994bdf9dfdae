// Texture creation fitted to the device and writing pixels into surfaces, shared by the D3DX
// texture calls. Platform-internal.
#pragma once

#include "platform/d3dx9/image.h"

namespace d3dx {

struct TextureRequest {
  UINT width = 0, height = 0;  // resolved sizes (no D3DX_DEFAULT left)
  UINT levels = 0;             // 0 or D3DX_DEFAULT: the full chain
  DWORD usage = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;  // resolved: never D3DFMT_UNKNOWN
  D3DPOOL pool = D3DPOOL_MANAGED;
  bool cube = false;
};

// Fits size (powers of two, limits, square-only, aspect ratio), levels (full chain, mipmap caps)
// and format (CheckDeviceFormat, else the nearest accepted format) to the device.
// D3DERR_NOTAVAILABLE when no format is accepted or cube maps are not supported.
HRESULT FitTextureRequest(IDirect3DDevice9* device, TextureRequest* request);
// FitTextureRequest, then CreateTexture / CreateCubeTexture.
HRESULT CreateFittedTexture(IDirect3DDevice9* device, TextureRequest request, IDirect3DBaseTexture9** texture);

UINT RoundUpToPowerOfTwo(UINT value);

// Write access to a surface's pixels: the surface itself when it locks, else a system-memory
// surface of the same size and format that Close copies over with UpdateSurface.
class SurfaceWriter {
 public:
  ~SurfaceWriter();
  HRESULT Open(IDirect3DSurface9* target);
  // Unlocks; with a system-memory copy, sends `changed` to the target.
  HRESULT Close(const RECT& changed);

  D3DSURFACE_DESC desc = {};
  BYTE* bits = nullptr;
  UINT pitch = 0;

 private:
  IDirect3DSurface9* target_ = nullptr;
  IDirect3DSurface9* locked_ = nullptr;
  IDirect3DSurface9* staging_ = nullptr;
};

// Read access for saving: render targets are read back with GetRenderTargetData first.
class SurfaceReader {
 public:
  ~SurfaceReader();
  HRESULT Open(IDirect3DSurface9* source);

  D3DSURFACE_DESC desc = {};
  const BYTE* bits = nullptr;
  UINT pitch = 0;

 private:
  IDirect3DSurface9* locked_ = nullptr;
  IDirect3DSurface9* staging_ = nullptr;
};

}  // namespace d3dx
