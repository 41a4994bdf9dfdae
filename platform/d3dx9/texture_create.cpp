// D3DXCreateTexture and D3DXCreateCubeTexture, the fitting of a texture request to the device's
// caps and formats, and the surface readers and writers of the texture calls.
//
//   fitting        FitTextureRequest, PickFormat
//   creation       CreateFittedTexture, D3DXCreateTexture, D3DXCreateCubeTexture
//   surface access SurfaceWriter, SurfaceReader
#include "platform/d3dx9/texture.h"

#include "platform/d3d9/test_control.h"
#include "platform/d3dx9/d3dx_common.h"

#include <algorithm>
#include <initializer_list>

namespace d3dx {

UINT RoundUpToPowerOfTwo(UINT value) {
  UINT p = 1;
  while (p < value && p < 0x80000000u) p <<= 1;
  return p;
}

// ---- fitting ----

namespace {

template <typename T>
void ReleaseAndNull(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Formats to try, in order, when the wanted one is refused: keep alpha, luminance and precision
// where the device allows, else fall back to the common 32-bit formats.
std::vector<D3DFORMAT> SubstituteFormats(D3DFORMAT wanted) {
  std::vector<D3DFORMAT> list;
  auto add = [&](std::initializer_list<D3DFORMAT> formats) { list.insert(list.end(), formats); };
  switch (wanted) {
    case D3DFMT_L8:
    case D3DFMT_L16: add({D3DFMT_L8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}); break;
    case D3DFMT_A8L8:
    case D3DFMT_A4L4: add({D3DFMT_A8L8, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}); break;
    case D3DFMT_A8: add({D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8L8}); break;
    case D3DFMT_R16F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F: add({D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}); break;
    default: break;
  }
  if (FormatHasAlpha(wanted))
    add({D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_A8R3G3B2});
  add({D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
       D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4, D3DFMT_R3G3B2});
  return list;
}

HRESULT PickFormat(IDirect3DDevice9* device, const TextureRequest& request, D3DFORMAT* format) {
  D3DDEVICE_CREATION_PARAMETERS creation = {};
  IDirect3D9* d3d = nullptr;
  if (FAILED(device->GetCreationParameters(&creation)) || FAILED(device->GetDirect3D(&d3d)) || !d3d)
    return D3DERR_INVALIDCALL;
  D3DDISPLAYMODE mode = {};
  d3d->GetAdapterDisplayMode(creation.AdapterOrdinal, &mode);
  const D3DRESOURCETYPE type = request.cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
  auto accepted = [&](D3DFORMAT f) {
    return SUCCEEDED(d3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, mode.Format,
                                            request.usage, type, f));
  };
  HRESULT hr = D3DERR_NOTAVAILABLE;
  if (accepted(request.format)) {
    *format = request.format;
    hr = S_OK;
  } else {
    for (D3DFORMAT f : SubstituteFormats(request.format)) {
      if (accepted(f)) {
        *format = f;
        hr = S_OK;
        break;
      }
    }
  }
  d3d->Release();
  return hr;
}

}  // namespace

HRESULT FitTextureRequest(IDirect3DDevice9* device, TextureRequest* request) {
  D3DCAPS9 caps = {};
  if (FAILED(device->GetDeviceCaps(&caps))) return D3DERR_INVALIDCALL;
  TextureRequest& r = *request;
  if (r.cube && !(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) return D3DERR_NOTAVAILABLE;
  r.width = std::max(1u, r.width);
  r.height = std::max(1u, r.height);
  if (r.cube) r.width = r.height = std::max(r.width, r.height);

  const bool wantsChain = r.levels != 1;
  bool pow2;
  if (r.cube) pow2 = caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2;
  else pow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
              !((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && !wantsChain);
  if (pow2) {
    r.width = RoundUpToPowerOfTwo(r.width);
    r.height = RoundUpToPowerOfTwo(r.height);
  }
  if (caps.MaxTextureWidth && r.width > caps.MaxTextureWidth) r.width = caps.MaxTextureWidth;
  if (caps.MaxTextureHeight && r.height > caps.MaxTextureHeight) r.height = caps.MaxTextureHeight;
  if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) r.width = r.height = std::max(r.width, r.height);
  if (const UINT ratio = caps.MaxTextureAspectRatio) {
    if (r.width / r.height > ratio) r.height = std::max(1u, r.width / ratio);
    if (r.height / r.width > ratio) r.width = std::max(1u, r.height / ratio);
  }

  const UINT full = FullChainLevels(r.width, r.height);
  if (r.levels == 0 || r.levels == D3DX_DEFAULT || r.levels > full) r.levels = full;
  const DWORD mipCap = r.cube ? D3DPTEXTURECAPS_MIPCUBEMAP : D3DPTEXTURECAPS_MIPMAP;
  if (!(caps.TextureCaps & mipCap)) r.levels = 1;
  if (r.usage & D3DUSAGE_AUTOGENMIPMAP) r.levels = 0;

  return PickFormat(device, r, &r.format);
}

HRESULT CreateFittedTexture(IDirect3DDevice9* device, TextureRequest request, IDirect3DBaseTexture9** texture) {
  *texture = nullptr;
  HRESULT hr = FitTextureRequest(device, &request);
  if (FAILED(hr)) return hr;
  if (request.cube) {
    IDirect3DCubeTexture9* cube = nullptr;
    hr = device->CreateCubeTexture(request.width, request.levels, request.usage, request.format, request.pool,
                                   &cube, nullptr);
    *texture = cube;
  } else {
    IDirect3DTexture9* plain = nullptr;
    hr = device->CreateTexture(request.width, request.height, request.levels, request.usage, request.format,
                               request.pool, &plain, nullptr);
    *texture = plain;
  }
  if (SUCCEEDED(hr) && !*texture) hr = E_OUTOFMEMORY;
  return hr;
}

// ---- surface access ----

SurfaceWriter::~SurfaceWriter() {
  if (locked_) locked_->UnlockRect();
  ReleaseAndNull(staging_);
}

HRESULT SurfaceWriter::Open(IDirect3DSurface9* target) {
  target_ = target;
  HRESULT hr = target->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  D3DLOCKED_RECT lr = {};
  if (SUCCEEDED(target->LockRect(&lr, nullptr, 0))) {
    locked_ = target;
  } else {
    IDirect3DDevice9* device = nullptr;
    hr = target->GetDevice(&device);
    if (FAILED(hr)) return hr;
    hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &staging_,
                                             nullptr);
    device->Release();
    if (FAILED(hr) || !staging_) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    hr = staging_->LockRect(&lr, nullptr, 0);
    if (FAILED(hr)) return hr;
    locked_ = staging_;
  }
  bits = static_cast<BYTE*>(lr.pBits);
  pitch = UINT(lr.Pitch);
  return S_OK;
}

HRESULT SurfaceWriter::Close(const RECT& changed) {
  if (!locked_) return D3DERR_INVALIDCALL;
  HRESULT hr = locked_->UnlockRect();
  locked_ = nullptr;
  if (FAILED(hr) || !staging_) return hr;
  IDirect3DDevice9* device = nullptr;
  hr = target_->GetDevice(&device);
  if (FAILED(hr)) return hr;
  const POINT at = {changed.left, changed.top};
  hr = device->UpdateSurface(staging_, &changed, target_, &at);
  device->Release();
  return hr;
}

SurfaceReader::~SurfaceReader() {
  if (locked_) locked_->UnlockRect();
  ReleaseAndNull(staging_);
}

HRESULT SurfaceReader::Open(IDirect3DSurface9* source) {
  HRESULT hr = source->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  IDirect3DSurface9* readable = source;
  if (desc.Usage & D3DUSAGE_RENDERTARGET) {
    IDirect3DDevice9* device = nullptr;
    hr = source->GetDevice(&device);
    if (FAILED(hr)) return hr;
    hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &staging_,
                                             nullptr);
    if (SUCCEEDED(hr) && staging_) hr = device->GetRenderTargetData(source, staging_);
    device->Release();
    if (FAILED(hr) || !staging_) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    readable = staging_;
  }
  D3DLOCKED_RECT lr = {};
  hr = readable->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  locked_ = readable;
  bits = static_cast<const BYTE*>(lr.pBits);
  pitch = UINT(lr.Pitch);
  return S_OK;
}

}  // namespace d3dx

// ---- the calls ----

namespace {

UINT DefaultSize(UINT size) {
  return (size == 0 || size == D3DX_DEFAULT || size == D3DX_DEFAULT_NONPOW2 || size == D3DX_FROM_FILE) ? 256 : size;
}

}  // namespace

HRESULT WINAPI D3DXCreateTexture(LPDIRECT3DDEVICE9 pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                 D3DFORMAT Format, D3DPOOL Pool, LPDIRECT3DTEXTURE9* ppTexture) {
  d3d9::ScopedUnscripted unscripted;  // the device calls below are ours, not the caller's
  if (!pDevice || !ppTexture) return D3DERR_INVALIDCALL;
  d3dx::TextureRequest request;
  request.width = DefaultSize(Width);
  request.height = DefaultSize(Height);
  request.levels = MipLevels;
  request.usage = Usage;
  request.format = Format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : Format;
  request.pool = Pool;
  IDirect3DBaseTexture9* texture = nullptr;
  HRESULT hr = d3dx::CreateFittedTexture(pDevice, request, &texture);
  *ppTexture = static_cast<IDirect3DTexture9*>(texture);
  return hr;
}

HRESULT WINAPI D3DXCreateCubeTexture(LPDIRECT3DDEVICE9 pDevice, UINT Size, UINT MipLevels, DWORD Usage,
                                     D3DFORMAT Format, D3DPOOL Pool, LPDIRECT3DCUBETEXTURE9* ppCubeTexture) {
  d3d9::ScopedUnscripted unscripted;  // the device calls below are ours, not the caller's
  if (!pDevice || !ppCubeTexture) return D3DERR_INVALIDCALL;
  d3dx::TextureRequest request;
  request.width = request.height = DefaultSize(Size);
  request.levels = MipLevels;
  request.usage = Usage;
  request.format = Format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : Format;
  request.pool = Pool;
  request.cube = true;
  IDirect3DBaseTexture9* texture = nullptr;
  HRESULT hr = d3dx::CreateFittedTexture(pDevice, request, &texture);
  *ppCubeTexture = static_cast<IDirect3DCubeTexture9*>(texture);
  return hr;
}
