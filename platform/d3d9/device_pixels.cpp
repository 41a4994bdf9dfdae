// Resource creation, render targets, clears and copies of the device front end. Validation is
// Windows' (pools, usages, formats, caps); the pixels themselves are the back end's.
//
//   creation   CreateTexture, CreateCubeTexture, buffers, depth and offscreen surfaces
//   targets    Set/GetRenderTarget, Set/GetDepthStencilSurface
//   pixels     Clear, ColorFill, StretchRect, UpdateSurface, GetRenderTargetData
#include "platform/d3d9/device.h"

#include <algorithm>

namespace d3d9 {

using platform::d3d9test::ScriptAction;

namespace {

bool IsPow2(UINT v) { return v && !(v & (v - 1)); }

UINT FullChain(UINT w, UINT h) {
  UINT n = 1, m = std::max(w, h);
  while (m > 1) m >>= 1, ++n;
  return n;
}

// A script's answer for a creation call: true when the call ends here with *hr.
template <class T>
bool ScriptedCreation(const char* call, UINT& width, UINT& height, T** out, HRESULT* hr) {
  ScriptHit hit;
  if (!TakeScript(call, width, height, &hit)) return false;
  if (hit.action == ScriptAction::Resize) {
    if (hit.width) width = hit.width;
    if (hit.height) height = hit.height;
    return false;
  }
  *out = nullptr;
  *hr = hit.action == ScriptAction::NullObject ? D3D_OK : hit.result;
  return true;
}

// Registers a new resource and hands it out; one the device refuses is released.
template <class R, class I>
HRESULT HandOut(Device* device, R* resource, I** out) {
  const HRESULT hr = device->RegisterResource(*resource);
  if (FAILED(hr)) {
    resource->Release();
    return hr;
  }
  *out = resource;
  return D3D_OK;
}

// Windows' rules shared by vertex and index buffers.
bool ValidBuffer(UINT length, DWORD usage, D3DPOOL pool) {
  if (length == 0 || pool > D3DPOOL_SYSTEMMEM) return false;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return false;
  return !(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
}

}  // namespace

Surface* Device::AsSurface(IDirect3DSurface9* s) const { return s ? ToSurface(s) : nullptr; }

// ---- creation ----

HRESULT Device::CheckTextureCreation(UINT& width, UINT& height, UINT& levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, D3DRESOURCETYPE type) {
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  if (pool > D3DPOOL_SCRATCH || !pixels::Info(format)) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    // One level shows; the chain below it is the device's own affair. Not for system memory.
    if (levels > 1 || pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    levels = 1;
  }
  const UINT full = FullChain(width, height);
  if (levels == 0) levels = full;
  if (levels > full) return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_SCRATCH) return D3D_OK;  // scratch resources know no caps
  const DWORD checkUsage = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC);
  if (FAILED(d3d_->CheckDeviceFormat(adapter_, type_, d3d_->CurrentMode(adapter_).Format, checkUsage, type, format)))
    return D3DERR_INVALIDCALL;
  if (width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight) return D3DERR_INVALIDCALL;
  if (type == D3DRTYPE_CUBETEXTURE) {
    if ((caps_.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) && !IsPow2(width)) return D3DERR_INVALIDCALL;
  } else if ((caps_.TextureCaps & D3DPTEXTURECAPS_POW2) && (!IsPow2(width) || !IsPow2(height))) {
    // POW2 with NONPOW2CONDITIONAL allows other sizes without mipmaps.
    if (!(caps_.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || levels != 1) return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** out, HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  HRESULT hr;
  if (ScriptedCreation("CreateTexture", width, height, out, &hr)) return hr;
  hr = CheckTextureCreation(width, height, levels, usage, format, pool, D3DRTYPE_TEXTURE);
  if (FAILED(hr)) return hr;
  Texture* t = new Texture(this, width, height, levels, usage, format, pool, adapter().rowAlignment);
  return HandOut(this, t, out);
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** out, HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  UINT height = edge;
  HRESULT hr;
  if (ScriptedCreation("CreateCubeTexture", edge, height, out, &hr)) return hr;
  if (!(caps_.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) && pool != D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  hr = CheckTextureCreation(edge, height, levels, usage, format, pool, D3DRTYPE_CUBETEXTURE);
  if (FAILED(hr)) return hr;
  CubeTexture* t = new CubeTexture(this, edge, levels, usage, format, pool, adapter().rowAlignment);
  return HandOut(this, t, out);
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                   HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  UINT h = 0;
  HRESULT hr;
  if (ScriptedCreation("CreateVertexBuffer", length, h, out, &hr)) return hr;
  if (!ValidBuffer(length, usage, pool)) return D3DERR_INVALIDCALL;
  VertexBuffer* b = new VertexBuffer(this, length, usage, fvf, pool);
  return HandOut(this, b, out);
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** out, HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  UINT h = 0;
  HRESULT hr;
  if (ScriptedCreation("CreateIndexBuffer", length, h, out, &hr)) return hr;
  if (!ValidBuffer(length, usage, pool)) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  IndexBuffer* b = new IndexBuffer(this, length, usage, format, pool);
  return HandOut(this, b, out);
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                          DWORD quality, BOOL, IDirect3DSurface9** out, HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  HRESULT hr;
  if (ScriptedCreation("CreateDepthStencilSurface", width, height, out, &hr)) return hr;
  if (width == 0 || height == 0 || width > 16384 || height > 16384 || !pixels::IsDepth(format))
    return D3DERR_INVALIDCALL;
  if (FAILED(d3d_->CheckDeviceFormat(adapter_, type_, d3d_->CurrentMode(adapter_).Format, D3DUSAGE_DEPTHSTENCIL,
                                     D3DRTYPE_SURFACE, format)))
    return D3DERR_INVALIDCALL;
  if (ms != D3DMULTISAMPLE_NONE) {
    DWORD levels = 0;
    if (FAILED(d3d_->CheckDeviceMultiSampleType(adapter_, type_, format, TRUE, ms, &levels)) || quality >= levels)
      return D3DERR_INVALIDCALL;
  }
  D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, ms, quality, width, height};
  Surface* s = new Surface(this, desc, adapter().rowAlignment, nullptr, 0, 0, 1);
  return HandOut(this, s, out);
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** out, HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  HRESULT hr;
  if (ScriptedCreation("CreateOffscreenPlainSurface", width, height, out, &hr)) return hr;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  const pixels::FormatInfo* info = pixels::Info(format);
  if (!info || info->kind == pixels::Kind::Depth || info->kind == pixels::Kind::Index) return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_DEFAULT) {
    const AdapterDesc& a = adapter();
    const bool known = std::count(a.textureFormats.begin(), a.textureFormats.end(), format) ||
                       std::count(a.renderTargetFormats.begin(), a.renderTargetFormats.end(), format) ||
                       std::count(a.displayFormats.begin(), a.displayFormats.end(), format);
    if (!known) return D3DERR_INVALIDCALL;
  }
  D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
  Surface* s = new Surface(this, desc, adapter().rowAlignment, nullptr, 0, 0, 1);
  return HandOut(this, s, out);
}

// ---- targets ----

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* target) {
  RecordSet("SetRenderTarget", {index}, target);
  if (HRESULT hr; ScriptedCall("SetRenderTarget", &hr)) return hr;
  if (index >= kRenderTargets || index >= std::max<DWORD>(caps_.NumSimultaneousRTs, 1)) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(target);
  if (index == 0 && !s) return D3DERR_INVALIDCALL;
  if (s && !(s->desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  SetHeld(state_.renderTargets[index], s);
  if (index == 0) {  // the viewport and scissor rectangle become the whole new target
    state_.viewport = D3DVIEWPORT9{0, 0, s->desc.Width, s->desc.Height, 0.f, 1.f};
    state_.scissor = RECT{0, 0, (LONG)s->desc.Width, (LONG)s->desc.Height};
  }
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
  if (HRESULT hr; ScriptedCall("GetRenderTarget", &hr, out)) return hr;
  if (!out || index >= kRenderTargets) return D3DERR_INVALIDCALL;
  Surface* s = state_.renderTargets[index];
  *out = s;
  if (!s) return D3DERR_NOTFOUND;
  s->AddRef();
  return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  RecordSet("SetDepthStencilSurface", {}, surface);
  if (HRESULT hr; ScriptedCall("SetDepthStencilSurface", &hr)) return hr;
  Surface* s = AsSurface(surface);
  if (s && !(s->desc.Usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  SetHeld(state_.depthStencil, s);
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** out) {
  if (HRESULT hr; ScriptedCall("GetDepthStencilSurface", &hr, out)) return hr;
  if (!out) return D3DERR_INVALIDCALL;
  Surface* s = state_.depthStencil;
  *out = s;
  if (!s) return D3DERR_NOTFOUND;
  s->AddRef();
  return D3D_OK;
}

// ---- pixels ----

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  ScriptHit hit;
  if (TakeScript("Clear", 0, 0, &hit)) return hit.result;
  if ((count && !rects) || !flags || (flags & ~(DWORD)(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
    return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_TARGET) && !state_.renderTargets[0]) return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !state_.depthStencil) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && !pixels::HasStencil(state_.depthStencil->desc.Format)) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.f && z <= 1.f)) return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;
  ClearArgs args;
  if (rects) args.rects.assign(rects, rects + count);
  const D3DVIEWPORT9& vp = state_.viewport;
  args.area = RECT{(LONG)vp.X, (LONG)vp.Y, (LONG)(vp.X + vp.Width), (LONG)(vp.Y + vp.Height)};
  if (state_.renderStates[D3DRS_SCISSORTESTENABLE]) args.area = pixels::IntersectRects(args.area, state_.scissor);
  args.flags = flags;
  args.color = color;
  args.z = z;
  args.stencil = stencil;
  return backend_->Clear(args, state_);
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  ScriptHit hit;
  if (TakeScript("ColorFill", 0, 0, &hit)) return hit.result;
  Surface* s = AsSurface(surface);
  if (!s || s->desc.Pool != D3DPOOL_DEFAULT || s->locked) return D3DERR_INVALIDCALL;
  // Render targets and plain surfaces; not the levels of ordinary textures.
  if (s->container && !(s->desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  if (!pixels::IsConvertible(s->desc.Format)) return D3DERR_INVALIDCALL;
  const RECT r = rect ? *rect : pixels::WholeRect(s->desc.Width, s->desc.Height);
  if (!pixels::RectInside(r, s->desc.Width, s->desc.Height)) return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;
  return backend_->ColorFill(*s, r, color);
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  ScriptHit hit;
  if (TakeScript("StretchRect", 0, 0, &hit)) return hit.result;
  Surface* src = AsSurface(source);
  Surface* dst = AsSurface(dest);
  if (!src || !dst || src == dst || src->locked || dst->locked) return D3DERR_INVALIDCALL;
  if (src->desc.Pool != D3DPOOL_DEFAULT || dst->desc.Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (!(dst->desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  if (src->container && !(src->desc.Usage & D3DUSAGE_RENDERTARGET) &&
      !(caps_.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES))
    return D3DERR_INVALIDCALL;
  if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  if (!pixels::IsConvertible(src->desc.Format) || !pixels::IsConvertible(dst->desc.Format)) return D3DERR_INVALIDCALL;
  const RECT sr = sourceRect ? *sourceRect : pixels::WholeRect(src->desc.Width, src->desc.Height);
  const RECT dr = destRect ? *destRect : pixels::WholeRect(dst->desc.Width, dst->desc.Height);
  if (!pixels::RectInside(sr, src->desc.Width, src->desc.Height) ||
      !pixels::RectInside(dr, dst->desc.Width, dst->desc.Height))
    return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;
  return backend_->StretchRect(*src, sr, *dst, dr, filter);
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint) {
  ScriptHit hit;
  if (TakeScript("UpdateSurface", 0, 0, &hit)) return hit.result;
  Surface* src = AsSurface(source);
  Surface* dst = AsSurface(dest);
  if (!src || !dst || src->locked || dst->locked) return D3DERR_INVALIDCALL;
  if (src->desc.Pool != D3DPOOL_SYSTEMMEM || dst->desc.Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (src->desc.Format != dst->desc.Format || pixels::IsDepth(src->desc.Format)) return D3DERR_INVALIDCALL;
  if (src->desc.MultiSampleType != D3DMULTISAMPLE_NONE || dst->desc.MultiSampleType != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  const RECT sr = sourceRect ? *sourceRect : pixels::WholeRect(src->desc.Width, src->desc.Height);
  const POINT dp = destPoint ? *destPoint : POINT{0, 0};
  const RECT dr{dp.x, dp.y, dp.x + (sr.right - sr.left), dp.y + (sr.bottom - sr.top)};
  if (!pixels::RectInside(sr, src->desc.Width, src->desc.Height) ||
      !pixels::RectInside(dr, dst->desc.Width, dst->desc.Height))
    return D3DERR_INVALIDCALL;
  if (pixels::IsBlock(src->desc.Format) && (sr.left % 4 || sr.top % 4 || dp.x % 4 || dp.y % 4))
    return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;
  return backend_->UpdateSurface(*src, sr, *dst, dp);
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  ScriptHit hit;
  if (TakeScript("GetRenderTargetData", 0, 0, &hit)) return hit.result;
  Surface* rt = AsSurface(renderTarget);
  Surface* dst = AsSurface(dest);
  if (!rt || !dst || rt->locked || dst->locked) return D3DERR_INVALIDCALL;
  if (!(rt->desc.Usage & D3DUSAGE_RENDERTARGET) || rt->desc.MultiSampleType != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  if (dst->desc.Pool != D3DPOOL_SYSTEMMEM || dst->desc.Format != rt->desc.Format ||
      dst->desc.Width != rt->desc.Width || dst->desc.Height != rt->desc.Height)
    return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;
  return backend_->GetRenderTargetData(*rt, *dst);
}

}  // namespace d3d9
