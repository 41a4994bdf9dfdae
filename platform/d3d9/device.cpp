// Device creation, presentation, loss and reset, swap chains, cursor and gamma.
//
//   creation           Device::Create (Windows' rules), construction, swap chains
//   bookkeeping        resources, video memory, last release
//   presentation       Present, GetFrontBufferData, swap chains, gamma, cursor
//   loss and reset     TestCooperativeLevel, Reset
#include "platform/d3d9/device.h"

#include <algorithm>
#include <cstring>

namespace d3d9 {

using platform::d3d9test::ScriptAction;

namespace {

// The adapters of the group whose master is `master`, by their index in the group.
std::vector<UINT> GroupAdapters(const Machine& m, UINT master) {
  std::vector<std::pair<UINT, UINT>> order;
  for (UINT i = 0; i < m.adapters.size(); ++i)
    if (m.adapters[i].caps.MasterAdapterOrdinal == master) order.push_back({m.adapters[i].caps.AdapterOrdinalInGroup, i});
  std::sort(order.begin(), order.end());
  std::vector<UINT> out;
  for (auto& o : order) out.push_back(o.second);
  if (out.empty()) out.push_back(master);
  return out;
}

// Devices alive, for the profiler markers (process-wide calls without a device).
std::vector<Device*>& LiveDevices() {
  static std::vector<Device*>* devices = new std::vector<Device*>;
  return *devices;
}

// A windowed swap chain's blanks: a width or height of 0 takes the client area of the device
// window (else the focus window); without either window, the desktop mode's. The format
// UNKNOWN takes the desktop's.
void FillWindowedBlanks(D3DPRESENT_PARAMETERS& p, HWND focus, const D3DDISPLAYMODE& desktop) {
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
    const HWND window = p.hDeviceWindow ? p.hDeviceWindow : focus;
    RECT client{};
    if (window && GetClientRect(window, &client)) {
      // A window without a client area still gets a back buffer of one pixel.
      if (p.BackBufferWidth == 0) p.BackBufferWidth = (UINT)std::max<LONG>(1, client.right - client.left);
      if (p.BackBufferHeight == 0) p.BackBufferHeight = (UINT)std::max<LONG>(1, client.bottom - client.top);
    } else {
      if (p.BackBufferWidth == 0) p.BackBufferWidth = desktop.Width;
      if (p.BackBufferHeight == 0) p.BackBufferHeight = desktop.Height;
    }
  }
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = desktop.Format;
}

}  // namespace

// ---- creation ----

HRESULT Device::CheckPresentParameters(const D3DPRESENT_PARAMETERS& p, UINT adapter) const {
  const AdapterDesc& a = d3d_->machine().adapters[adapter];
  if (p.BackBufferCount > 3) return D3DERR_INVALIDCALL;
  if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  if (p.SwapEffect == D3DSWAPEFFECT_COPY && p.BackBufferCount > 1) return D3DERR_INVALIDCALL;
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferWidth > 16384 || p.BackBufferHeight > 16384)
    return D3DERR_INVALIDCALL;
  if (p.Windowed) {
    if (p.FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
    if (FAILED(d3d_->CheckDeviceType(adapter, type_, d3d_->CurrentMode(adapter).Format, p.BackBufferFormat, TRUE)))
      return D3DERR_INVALIDCALL;
  } else {
    // Full screen: the back buffer must be one of the adapter's modes.
    bool found = false;
    for (const D3DDISPLAYMODE& m : a.modes)
      found |= m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight && m.Format == p.BackBufferFormat &&
               (p.FullScreen_RefreshRateInHz == 0 || p.FullScreen_RefreshRateInHz == m.RefreshRate);
    if (!found) return D3DERR_INVALIDCALL;
  }
  if (p.MultiSampleType != D3DMULTISAMPLE_NONE) {
    DWORD levels = 0;
    if (FAILED(d3d_->CheckDeviceMultiSampleType(adapter, type_, p.BackBufferFormat, p.Windowed, p.MultiSampleType,
                                                &levels)) ||
        p.MultiSampleQuality >= levels || p.SwapEffect != D3DSWAPEFFECT_DISCARD ||
        (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
      return D3DERR_INVALIDCALL;
  } else if (p.MultiSampleQuality != 0) {
    return D3DERR_INVALIDCALL;
  }
  if (p.EnableAutoDepthStencil &&
      FAILED(d3d_->CheckDepthStencilMatch(adapter, type_, d3d_->CurrentMode(adapter).Format, p.BackBufferFormat,
                                          p.AutoDepthStencilFormat)))
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Device::Create(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                       D3DPRESENT_PARAMETERS* params, std::unique_ptr<Backend> backend, IDirect3DDevice9** out) {
  const Machine& m = d3d->machine();
  const AdapterDesc& a = m.adapters[adapter];
  const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                            D3DCREATE_MIXED_VERTEXPROCESSING);
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !(a.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
    return D3DERR_INVALIDCALL;
  if ((flags & D3DCREATE_PUREDEVICE) && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING) return D3DERR_INVALIDCALL;

  std::vector<UINT> adapters{adapter};
  if (flags & D3DCREATE_ADAPTERGROUP_DEVICE) {
    if (a.caps.MasterAdapterOrdinal != adapter) return D3DERR_INVALIDCALL;
    adapters = GroupAdapters(m, adapter);
  }
  Device* device = new Device(d3d, adapter, type, focus, flags, std::move(backend));
  HRESULT hr = D3D_OK;
  for (UINT i = 0; i < adapters.size() && SUCCEEDED(hr); ++i) {
    D3DPRESENT_PARAMETERS& p = params[i];
    if (adapters.size() > 1 && p.Windowed) hr = D3DERR_INVALIDCALL;  // a group device is full screen
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.Windowed) FillWindowedBlanks(p, focus, d3d->CurrentMode(adapters[i]));
    if (SUCCEEDED(hr)) hr = device->CheckPresentParameters(p, adapters[i]);
  }
  if (SUCCEEDED(hr)) {
    std::vector<D3DPRESENT_PARAMETERS> list(params, params + adapters.size());
    hr = device->BuildSwapChains(list.data());
  }
  if (FAILED(hr)) {
    device->ReleaseSwapChains();
    device->Release();
    return hr;
  }
  for (UINT i = 0; i < adapters.size(); ++i)
    if (!params[i].Windowed) {
      const D3DDISPLAYMODE mode{params[i].BackBufferWidth, params[i].BackBufferHeight,
                                params[i].FullScreen_RefreshRateInHz ? params[i].FullScreen_RefreshRateInHz
                                                                     : d3d->CurrentMode(adapters[i]).RefreshRate,
                                params[i].BackBufferFormat};
      d3d->SetFullScreenMode(adapters[i], &mode);
      device->fullScreen_ = true;
    }
  device->ResetStates();
  *out = device;
  return D3D_OK;
}

Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, std::unique_ptr<Backend> b)
    : ComObject<IDirect3DDevice9>(ObjectType::Device), d3d_(d3d), adapter_(adapter), type_(type), focus_(focus),
      flags_(flags), backend_(std::move(b)) {
  d3d_->Object().Hold();
  CountOnParent(d3d_->Object());
  LiveDevices().push_back(this);
  caps_ = adapter_ < d3d_->machine().adapters.size() ? d3d_->machine().adapters[adapter_].caps : D3DCAPS9{};
  caps_.DeviceType = type;
  backend_->LimitCaps(&caps_);
  InitialDeviceState(&state_, caps_.MaxPointSize, false);
}

Device::~Device() {
  auto& live = LiveDevices();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  backend_.reset();
  d3d_->Object().Unhold();
}

void* Device::Cast(REFIID riid) {
  return riid == IID_IDirect3DDevice9 ? static_cast<IDirect3DDevice9*>(this) : nullptr;
}

HRESULT Device::BuildSwapChains(const D3DPRESENT_PARAMETERS* params) {
  const std::vector<UINT> adapters =
      (flags_ & D3DCREATE_ADAPTERGROUP_DEVICE) ? GroupAdapters(d3d_->machine(), adapter_) : std::vector<UINT>{adapter_};
  for (UINT i = 0; i < adapters.size(); ++i) {
    SwapChain* chain = new SwapChain(this, i, adapters[i], params[i], true);
    chain->Hold();
    swapChains_.push_back(chain);
    for (Surface* s : chain->backBuffers) {
      s->implicit = true;
      const HRESULT hr = RegisterResource(*s);
      if (FAILED(hr)) return hr;
    }
  }
  const D3DPRESENT_PARAMETERS& p = params[0];
  if (p.EnableAutoDepthStencil) {
    const D3DSURFACE_DESC desc{p.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL,
                               D3DPOOL_DEFAULT, p.MultiSampleType, p.MultiSampleQuality,
                               p.BackBufferWidth, p.BackBufferHeight};
    autoDepth_ = new Surface(this, desc, adapter().rowAlignment, nullptr, 0, 0, 0);
    autoDepth_->implicit = true;
    autoDepth_->Hold();
    const HRESULT hr = RegisterResource(*autoDepth_);
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

void Device::ReleaseSwapChains() {
  std::vector<SwapChain*> chains;
  chains.swap(swapChains_);
  for (SwapChain* c : chains) {
    std::vector<Surface*> buffers;
    buffers.swap(c->backBuffers);
    for (Surface* s : buffers) s->Unhold();
    c->Unhold();
  }
  if (autoDepth_) {
    Surface* depth = autoDepth_;
    autoDepth_ = nullptr;
    depth->Unhold();
  }
}

void Device::UnbindAll() {
  for (UINT i = 0; i < kSamplerSlots; ++i) SetHeld(state_.textures[i], (BaseTexture*)nullptr);
  for (UINT i = 0; i < kStreams; ++i) SetHeld(state_.streams[i].buffer, (VertexBuffer*)nullptr);
  SetHeld(state_.indices, (IndexBuffer*)nullptr);
  SetHeld(state_.declaration, (VertexDeclaration*)nullptr);
  SetHeld(state_.vertexShader, (Shader*)nullptr);
  SetHeld(state_.pixelShader, (Shader*)nullptr);
  for (UINT i = 0; i < kRenderTargets; ++i) SetHeld(state_.renderTargets[i], (Surface*)nullptr);
  SetHeld(state_.depthStencil, (Surface*)nullptr);
}

void Device::ResetStates() {
  UnbindAll();
  InitialDeviceState(&state_, caps_.MaxPointSize, autoDepth_ != nullptr);
  Surface* back = swapChains_.empty() ? nullptr : swapChains_[0]->backBuffers[0];
  SetHeld(state_.renderTargets[0], back);
  SetHeld(state_.depthStencil, autoDepth_);
  if (back) state_.viewport = D3DVIEWPORT9{0, 0, back->desc.Width, back->desc.Height, 0.f, 1.f};
  if (back) state_.scissor = RECT{0, 0, (LONG)back->desc.Width, (LONG)back->desc.Height};
  changes_.Clear();
  inScene_ = false;
  backend_->Reset(state_);
}

// ---- bookkeeping ----

HRESULT Device::RegisterResource(Resource& r) {
  ULONGLONG bytes = 0;
  if (r.pool == D3DPOOL_DEFAULT) {
    if (r.type == D3DRTYPE_VERTEXBUFFER) bytes = static_cast<VertexBuffer&>(r).buffer.bytes.size();
    else if (r.type == D3DRTYPE_INDEXBUFFER) bytes = static_cast<IndexBuffer&>(r).buffer.bytes.size();
    else if (r.type == D3DRTYPE_SURFACE) {
      const Surface& s = static_cast<Surface&>(r);
      const pixels::FormatInfo* info = pixels::Info(s.desc.Format);
      bytes = pixels::IsDepth(s.desc.Format) ? (ULONGLONG)s.desc.Width * s.desc.Height * (info ? info->bytes : 4)
                                             : pixels::LevelBytes(s.desc.Format, s.desc.Width, s.desc.Height);
    } else {
      BaseTexture* t = r.type == D3DRTYPE_CUBETEXTURE ? static_cast<BaseTexture*>(static_cast<CubeTexture*>(&r))
                                                      : static_cast<BaseTexture*>(static_cast<Texture*>(&r));
      for (auto& s : t->surfaces) bytes += pixels::LevelBytes(s->desc.Format, s->desc.Width, s->desc.Height);
    }
    if (bytes > AvailableVideoMemory()) return D3DERR_OUTOFVIDEOMEMORY;
  }
  const HRESULT hr = backend_->ResourceCreated(r);
  if (FAILED(hr)) return hr;
  r.videoBytes = bytes;
  defaultPoolBytes_ += bytes;
  r.registered = true;
  resources_.push_back(&r);
  return D3D_OK;
}

void Device::UnregisterResource(Resource& r) {
  if (!r.registered) return;
  r.registered = false;
  defaultPoolBytes_ -= r.videoBytes;
  resources_.erase(std::remove(resources_.begin(), resources_.end(), &r), resources_.end());
  backend_->ResourceDestroyed(r);
}

void Device::SwapChainGone(SwapChain* chain) {
  additional_.erase(std::remove(additional_.begin(), additional_.end(), chain), additional_.end());
}

ULONGLONG Device::AvailableVideoMemory() const {
  const ULONGLONG total = adapter().videoMemory;
  return total > defaultPoolBytes_ ? total - defaultPoolBytes_ : 0;
}

void Device::OnLastPublicRelease() {
  // The device goes: bindings and its own surfaces are let go; resources still alive keep the
  // memory of this object (not its function) until they are released.
  UnbindAll();
  ReleaseSwapChains();
  if (fullScreen_) {
    for (UINT i = 0; i < d3d_->machine().adapters.size(); ++i)
      if (i == adapter_ || ((flags_ & D3DCREATE_ADAPTERGROUP_DEVICE) &&
                            d3d_->machine().adapters[i].caps.MasterAdapterOrdinal == adapter_))
        d3d_->SetFullScreenMode(i, nullptr);
    fullScreen_ = false;
  }
}

// ---- presentation ----

HRESULT Device::TestCooperativeLevel() {
  ScriptHit hit;
  if (TakeScript("TestCooperativeLevel", 0, 0, &hit)) return hit.result;
  if (!lost_) return D3D_OK;
  return resetAllowed_ ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
}

UINT Device::GetAvailableTextureMem() {
  const ULONGLONG mib = AvailableVideoMemory() >> 20;
  const ULONGLONG bytes = mib << 20;
  return bytes > 0xFFF00000ull ? 0xFFF00000u : (UINT)bytes;
}

HRESULT Device::EvictManagedResources() {
  if (HRESULT hr; ScriptedCall("EvictManagedResources", &hr)) return hr;
  return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** out) {
  if (HRESULT hr; ScriptedCall("GetDirect3D", &hr, out)) return hr;
  if (!out) return D3DERR_INVALIDCALL;
  d3d_->AddRef();
  *out = d3d_;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* out) {
  return ScriptedGet("GetDeviceCaps", caps_, out);
}

D3DDISPLAYMODE Device::ModeOfSwapChain(const SwapChain& chain) const { return d3d_->CurrentMode(chain.adapter); }

HRESULT Device::GetDisplayMode(UINT i, D3DDISPLAYMODE* out) {
  if (HRESULT hr; ScriptedCall("GetDisplayMode", &hr)) return hr;
  if (!out || i >= swapChains_.size()) return D3DERR_INVALIDCALL;
  *out = ModeOfSwapChain(*swapChains_[i]);
  return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out) {
  return ScriptedGet("GetCreationParameters", D3DDEVICE_CREATION_PARAMETERS{adapter_, type_, focus_, flags_}, out);
}

HRESULT Device::SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* bitmap) {
  RecordSet("SetCursorProperties", {x, y}, bitmap);
  if (HRESULT hr; ScriptedCall("SetCursorProperties", &hr)) return hr;
  if (!bitmap) return D3DERR_INVALIDCALL;
  const Surface* s = ToSurface(bitmap);
  if (s->desc.Format != D3DFMT_A8R8G8B8 || x >= s->desc.Width || y >= s->desc.Height) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

void Device::SetCursorPosition(int x, int y, DWORD flags) {
  RecordSet("SetCursorPosition", {(DWORD)x, (DWORD)y, flags});
}

BOOL Device::ShowCursor(BOOL show) {
  const BOOL old = cursorShown_;
  cursorShown_ = show ? TRUE : FALSE;
  return old;
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* p, IDirect3DSwapChain9** out) {
  if (!p || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  ScriptHit hit;
  if (TakeScript("CreateAdditionalSwapChain", p->BackBufferWidth, p->BackBufferHeight, &hit)) {
    if (hit.action == ScriptAction::NullObject) return D3D_OK;
    return hit.result;
  }
  if (!p->Windowed || fullScreen_) return D3DERR_INVALIDCALL;
  if (p->BackBufferCount == 0) p->BackBufferCount = 1;
  FillWindowedBlanks(*p, focus_, d3d_->CurrentMode(adapter_));
  HRESULT hr = CheckPresentParameters(*p, adapter_);
  if (FAILED(hr)) return hr;
  SwapChain* chain = new SwapChain(this, (UINT)(swapChains_.size() + additional_.size()), adapter_, *p, false);
  additional_.push_back(chain);
  for (Surface* s : chain->backBuffers) {
    s->implicit = true;
    hr = RegisterResource(*s);
    if (FAILED(hr)) {
      chain->Release();
      return hr;
    }
  }
  *out = chain;
  return D3D_OK;
}

HRESULT Device::GetSwapChain(UINT i, IDirect3DSwapChain9** out) {
  if (HRESULT hr; ScriptedCall("GetSwapChain", &hr, out)) return hr;
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (i >= swapChains_.size()) return D3DERR_INVALIDCALL;
  swapChains_[i]->AddRef();
  *out = swapChains_[i];
  return D3D_OK;
}

UINT Device::GetNumberOfSwapChains() { return (UINT)swapChains_.size(); }

HRESULT Device::PresentSwapChain(SwapChain& chain, DWORD flags) {
  ScriptHit hit;
  if (TakeScript("Present", 0, 0, &hit)) return hit.result;
  if (lost_) return D3DERR_DEVICELOST;
  if ((flags & D3DPRESENT_DONOTWAIT) && TakeStillDrawingPresent()) return D3DERR_WASSTILLDRAWING;
  if (chain.backBuffers.empty()) return D3DERR_INVALIDCALL;
  const HRESULT hr = backend_->Present(chain, flags);
  if (SUCCEEDED(hr)) chain.presented = true;
  return hr;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND, const RGNDATA*) {
  HRESULT hr = D3D_OK;
  for (SwapChain* chain : swapChains_) {
    hr = PresentSwapChain(*chain, 0);
    if (FAILED(hr)) break;
  }
  return hr;
}

HRESULT Device::GetBackBuffer(UINT i, UINT n, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (i >= swapChains_.size()) return D3DERR_INVALIDCALL;
  return swapChains_[i]->GetBackBuffer(n, type, out);
}

HRESULT Device::FrontBufferData(SwapChain& chain, IDirect3DSurface9* dest) {
  if (!dest) return D3DERR_INVALIDCALL;
  ScriptHit hit;
  if (TakeScript("GetFrontBufferData", 0, 0, &hit)) return hit.result;
  Surface* d = ToSurface(dest);
  const D3DDISPLAYMODE mode = ModeOfSwapChain(chain);
  // The front buffer has the size of the display mode, whatever the window's size.
  if (d->desc.Format != D3DFMT_A8R8G8B8 || (d->desc.Pool != D3DPOOL_SYSTEMMEM && d->desc.Pool != D3DPOOL_SCRATCH) ||
      d->desc.Width != mode.Width || d->desc.Height != mode.Height || d->locked)
    return D3DERR_INVALIDCALL;
  // A windowed chain's image sits where its window's client area is on the adapter's monitor.
  POINT origin{0, 0};
  const HWND window = chain.params.hDeviceWindow ? chain.params.hDeviceWindow : focus_;
  POINT client{0, 0};
  if (chain.params.Windowed && window && ClientToScreen(window, &client)) {
    const RECT& monitor = adapterOf(chain.adapter).monitor.rect;
    origin = POINT{client.x - monitor.left, client.y - monitor.top};
  }
  return backend_->GetFrontBufferData(chain, *d, origin);
}

HRESULT Device::GetFrontBufferData(UINT i, IDirect3DSurface9* dest) {
  if (i >= swapChains_.size()) return D3DERR_INVALIDCALL;
  return FrontBufferData(*swapChains_[i], dest);
}

void Device::SetGammaRamp(UINT i, DWORD flags, const D3DGAMMARAMP* ramp) {
  RecordSet("SetGammaRamp", {i, flags}, nullptr, ramp, ramp ? sizeof(*ramp) : 0);
  if (ramp && i < swapChains_.size()) swapChains_[i]->gamma = *ramp;
}

void Device::GetGammaRamp(UINT i, D3DGAMMARAMP* ramp) {
  if (ramp && i < swapChains_.size()) *ramp = swapChains_[i]->gamma;
}

HRESULT Device::BeginScene() {
  ScriptHit hit;
  if (TakeScript("BeginScene", 0, 0, &hit)) return hit.result;
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  backend_->Scene(true);
  return D3D_OK;
}

HRESULT Device::EndScene() {
  ScriptHit hit;
  if (TakeScript("EndScene", 0, 0, &hit)) return hit.result;
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  backend_->Scene(false);
  return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
  if (HRESULT hr; ScriptedCall("ValidateDevice", &hr)) return hr;
  HRESULT hr = ValidateDeviceResult();
  if (SUCCEEDED(hr)) hr = backend_->Validate(state_);
  if (FAILED(hr)) return hr;
  if (passes) *passes = 1;
  return D3D_OK;
}

// ---- loss and reset ----

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  ScriptHit hit;
  if (TakeScript("Reset", params->BackBufferWidth, params->BackBufferHeight, &hit)) {
    lost_ = resetAllowed_ = true;
    return hit.result;
  }
  if (lost_ && !resetAllowed_) return D3DERR_DEVICELOST;
  // Windows refuses while anything of the default pool, an additional swap chain or a reference to
  // the implicit surfaces lives; the device then stays lost until a Reset succeeds.
  bool busy = !additional_.empty();
  for (Resource* r : resources_) {
    if (r->implicit) busy |= r->Object().PublicCount() > 0;
    else busy |= r->pool == D3DPOOL_DEFAULT;
  }
  const UINT count = (UINT)swapChains_.size();
  std::vector<D3DPRESENT_PARAMETERS> list(params, params + count);
  for (UINT i = 0; i < count && !busy; ++i) {
    D3DPRESENT_PARAMETERS& p = list[i];
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.Windowed) FillWindowedBlanks(p, focus_, d3d_->CurrentMode(swapChains_[i]->adapter));
    busy |= FAILED(CheckPresentParameters(p, swapChains_[i]->adapter));
  }
  if (busy) {
    lost_ = resetAllowed_ = true;
    return D3DERR_INVALIDCALL;
  }
  std::vector<UINT> adapters;
  for (SwapChain* c : swapChains_) adapters.push_back(c->adapter);
  UnbindAll();
  ReleaseSwapChains();
  HRESULT hr = BuildSwapChains(list.data());
  if (FAILED(hr)) {
    ReleaseSwapChains();
    lost_ = resetAllowed_ = true;
    return hr;
  }
  fullScreen_ = false;
  for (UINT i = 0; i < count; ++i) {
    params[i] = list[i];
    if (list[i].Windowed) {
      d3d_->SetFullScreenMode(adapters[i], nullptr);
    } else {
      const D3DDISPLAYMODE mode{list[i].BackBufferWidth, list[i].BackBufferHeight,
                                list[i].FullScreen_RefreshRateInHz ? list[i].FullScreen_RefreshRateInHz : 60,
                                list[i].BackBufferFormat};
      d3d_->SetFullScreenMode(adapters[i], &mode);
      fullScreen_ = true;
    }
  }
  ResetStates();
  lost_ = resetAllowed_ = false;
  return D3D_OK;
}

// ---- profiler markers ----

namespace {

int g_markerDepth = 0;

std::string MarkerName(LPCWSTR name) {
  std::string out;
  for (; name && *name; ++name) {  // UTF-16 to UTF-8 (unpaired surrogates become '?')
    uint32_t c = *name;
    if (c >= 0xD800 && c < 0xDC00 && name[1] >= 0xDC00 && name[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (name[1] - 0xDC00);
      ++name;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = '?';
    }
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | (c >> 6));
      out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += (char)(0xE0 | (c >> 12));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xF0 | (c >> 18));
      out += (char)(0x80 | ((c >> 12) & 0x3F));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

}  // namespace d3d9

int WINAPI D3DPERF_BeginEvent(D3DCOLOR color, LPCWSTR name) {
  const std::string text = d3d9::MarkerName(name);
  for (d3d9::Device* d : d3d9::LiveDevices()) d->backend().Marker(true, color, text);
  return d3d9::g_markerDepth++;
}

int WINAPI D3DPERF_EndEvent() {
  if (d3d9::g_markerDepth == 0) return -1;
  for (d3d9::Device* d : d3d9::LiveDevices()) d->backend().Marker(false, 0, std::string());
  return --d3d9::g_markerDepth;
}
