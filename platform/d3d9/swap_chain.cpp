// Swap chains: back buffers, the front image, presents and front-buffer reads.
#include "platform/d3d9/device.h"

namespace d3d9 {

SwapChain::SwapChain(Device* d, UINT i, UINT a, const D3DPRESENT_PARAMETERS& p, bool imp)
    : ComObject<IDirect3DSwapChain9>(ObjectType::SwapChain, imp ? 0 : 1), device(d), index(i), adapter(a), params(p),
      implicit(imp) {
  device->Object().Hold();
  CountOnParent(device->Object());
  for (UINT n = 0; n < 256; ++n) gamma.red[n] = gamma.green[n] = gamma.blue[n] = (WORD)(n * 257);
  const UINT count = params.BackBufferCount ? params.BackBufferCount : 1;
  for (UINT n = 0; n < count; ++n) {
    const D3DSURFACE_DESC desc{params.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                               params.MultiSampleType, params.MultiSampleQuality, params.BackBufferWidth,
                               params.BackBufferHeight};
    Surface* s = new Surface(device, desc, device->adapterOf(adapter).rowAlignment, nullptr, 0, 0, 0);
    s->implicit = true;
    s->lockable = (params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    s->Hold();
    backBuffers.push_back(s);
  }
  front.Allocate(params.BackBufferFormat, params.BackBufferWidth, params.BackBufferHeight, 4);
  device->backend().SwapChainCreated(*this);
}

SwapChain::~SwapChain() {
  device->backend().SwapChainDestroyed(*this);
  device->SwapChainGone(this);
  device->Object().Unhold();
}

void SwapChain::OnLastPublicRelease() {
  // An additional chain goes with its last reference; its back buffers go with it unless held.
  if (implicit) return;
  for (Surface* s : backBuffers) {
    s->implicit = false;  // no longer counted against Reset once the chain is gone
  }
  std::vector<Surface*> buffers;
  buffers.swap(backBuffers);
  for (Surface* s : buffers) s->Unhold();
}

void* SwapChain::Cast(REFIID riid) {
  return riid == IID_IDirect3DSwapChain9 ? static_cast<IDirect3DSwapChain9*>(this) : nullptr;
}

HRESULT SwapChain::Present(const RECT*, const RECT*, HWND, const RGNDATA*, DWORD flags) {
  return device->PresentSwapChain(*this, flags);
}

HRESULT SwapChain::GetFrontBufferData(IDirect3DSurface9* dest) { return device->FrontBufferData(*this, dest); }

HRESULT SwapChain::GetBackBuffer(UINT i, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (i >= backBuffers.size() || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  ScriptHit hit;
  if (TakeScript("GetBackBuffer", 0, 0, &hit)) {
    if (hit.action == platform::d3d9test::ScriptAction::NullObject) return D3D_OK;
    return hit.result;
  }
  backBuffers[i]->AddRef();
  *out = backBuffers[i];
  return D3D_OK;
}

HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode) {
  return ScriptedGet("GetDisplayMode", device->ModeOfSwapChain(*this), mode);
}

HRESULT SwapChain::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  device->AddRef();
  *out = device;
  return D3D_OK;
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* out) {
  return ScriptedGet("GetPresentParameters", params, out);
}

}  // namespace d3d9
