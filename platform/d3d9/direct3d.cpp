// IDirect3D9 over the machine model: adapters, modes, format checks, caps and CreateDevice.
#include "platform/d3d9/direct3d.h"

#include "platform/d3d9/device.h"

#include <algorithm>

namespace d3d9 {

using platform::d3d9test::ScriptAction;

namespace {

bool Has(const std::vector<D3DFORMAT>& v, D3DFORMAT f) { return std::find(v.begin(), v.end(), f) != v.end(); }

// The back-buffer formats that go with a display format: itself and its alpha variant.
bool BackBufferMatches(D3DFORMAT display, D3DFORMAT back) {
  if (back == display) return true;
  return (display == D3DFMT_X8R8G8B8 && back == D3DFMT_A8R8G8B8) ||
         (display == D3DFMT_X1R5G5B5 && back == D3DFMT_A1R5G5B5) ||
         (display == D3DFMT_A2R10G10B10 && back == D3DFMT_A2R10G10B10);
}

}  // namespace

Direct3D::Direct3D(std::shared_ptr<const Machine> machine)
    : ComObject<IDirect3D9>(ObjectType::Direct3D), machine_(std::move(machine)),
      fullScreenMode_(machine_->adapters.size()), fullScreen_(machine_->adapters.size(), false) {}

Direct3D::~Direct3D() = default;

void* Direct3D::Cast(REFIID riid) { return riid == IID_IDirect3D9 ? static_cast<IDirect3D9*>(this) : nullptr; }

bool Direct3D::HasDeviceType(UINT adapter, D3DDEVTYPE type) const {
  if (adapter >= machine_->adapters.size()) return false;
  return type == D3DDEVTYPE_HAL || (type == D3DDEVTYPE_REF && machine_->adapters[adapter].reference);
}

D3DDISPLAYMODE Direct3D::CurrentMode(UINT adapter) const {
  if (adapter >= machine_->adapters.size()) return D3DDISPLAYMODE{};
  return fullScreen_[adapter] ? fullScreenMode_[adapter] : machine_->adapters[adapter].desktop;
}

void Direct3D::SetFullScreenMode(UINT adapter, const D3DDISPLAYMODE* mode) {
  if (adapter >= machine_->adapters.size()) return;
  fullScreen_[adapter] = mode != nullptr;
  if (mode) fullScreenMode_[adapter] = *mode;
}

UINT Direct3D::GetAdapterCount() { return (UINT)machine_->adapters.size(); }

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* out) {
  if (!out || adapter >= machine_->adapters.size()) return D3DERR_INVALIDCALL;
  *out = machine_->adapters[adapter].identifier;
  return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  if (adapter >= machine_->adapters.size()) return 0;
  UINT n = 0;
  for (const D3DDISPLAYMODE& m : machine_->adapters[adapter].modes) n += m.Format == format;
  return n;
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* out) {
  if (!out || adapter >= machine_->adapters.size()) return D3DERR_INVALIDCALL;
  for (const D3DDISPLAYMODE& m : machine_->adapters[adapter].modes) {
    if (m.Format != format) continue;
    if (index-- == 0) {
      *out = m;
      return D3D_OK;
    }
  }
  return D3DERR_INVALIDCALL;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) {
  if (!out || adapter >= machine_->adapters.size()) return D3DERR_INVALIDCALL;
  *out = CurrentMode(adapter);
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back, BOOL windowed) {
  if (adapter >= machine_->adapters.size()) return D3DERR_INVALIDCALL;
  if (!HasDeviceType(adapter, type)) return D3DERR_NOTAVAILABLE;
  const AdapterDesc& a = machine_->adapters[adapter];
  if (!Has(a.displayFormats, display)) return D3DERR_NOTAVAILABLE;
  // Windowed presentation shows the back buffer in the current desktop format.
  if (windowed && display != CurrentMode(adapter).Format) return D3DERR_NOTAVAILABLE;
  if (back == D3DFMT_UNKNOWN) return windowed ? D3D_OK : D3DERR_INVALIDCALL;
  return BackBufferMatches(display, back) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, DWORD usage,
                                    D3DRESOURCETYPE rtype, D3DFORMAT format) {
  if (adapter >= machine_->adapters.size()) return D3DERR_INVALIDCALL;
  if (!HasDeviceType(adapter, type)) return D3DERR_NOTAVAILABLE;
  const AdapterDesc& a = machine_->adapters[adapter];
  if (!Has(a.displayFormats, display)) return D3DERR_NOTAVAILABLE;
  bool ok;
  switch (rtype) {
    case D3DRTYPE_VERTEXBUFFER: ok = format == D3DFMT_VERTEXDATA; break;
    case D3DRTYPE_INDEXBUFFER: ok = format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32; break;
    case D3DRTYPE_VOLUME:
    case D3DRTYPE_VOLUMETEXTURE: ok = false; break;
    case D3DRTYPE_SURFACE:
      if (usage & D3DUSAGE_DEPTHSTENCIL) ok = Has(a.depthFormats, format);
      else if (usage & D3DUSAGE_RENDERTARGET) ok = Has(a.renderTargetFormats, format);
      else ok = Has(a.textureFormats, format) || Has(a.renderTargetFormats, format) || Has(a.displayFormats, format);
      break;
    default:  // textures and cube textures
      if (usage & D3DUSAGE_DEPTHSTENCIL) ok = Has(a.depthFormats, format) && Has(a.textureFormats, format);
      else if (usage & D3DUSAGE_RENDERTARGET) ok = Has(a.renderTargetFormats, format);
      else ok = Has(a.textureFormats, format);
      if (rtype == D3DRTYPE_CUBETEXTURE && !(a.caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) ok = false;
      break;
  }
  if (!ok) return D3DERR_NOTAVAILABLE;
  const bool float32 = format == D3DFMT_R32F || format == D3DFMT_G32R32F || format == D3DFMT_A32B32G32R32F;
  if ((usage & D3DUSAGE_QUERY_FILTER) && Has(a.unfilterableFormats, format)) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && float32) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) &&
      (!float32 || (a.caps.VertexShaderVersion & 0xFFFF) < 0x300))
    return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_DYNAMIC) && rtype != D3DRTYPE_SURFACE && !(a.caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES))
    return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (!(a.caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) || pixels::IsBlock(format)))
    return D3DOK_NOAUTOGEN;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                             D3DMULTISAMPLE_TYPE ms, DWORD* quality) {
  if (adapter >= machine_->adapters.size() || ms > D3DMULTISAMPLE_16_SAMPLES) return D3DERR_INVALIDCALL;
  if (!HasDeviceType(adapter, type)) return D3DERR_NOTAVAILABLE;
  const AdapterDesc& a = machine_->adapters[adapter];
  if (quality) *quality = 0;
  if (ms == D3DMULTISAMPLE_NONE) {
    if (quality) *quality = 1;
    return D3D_OK;
  }
  if (!Has(a.renderTargetFormats, format) && !Has(a.depthFormats, format) && !Has(a.displayFormats, format))
    return D3DERR_NOTAVAILABLE;
  for (const MultisampleDesc& m : a.multisample)
    if (m.type == ms && m.qualityLevels > 0) {
      if (quality) *quality = m.qualityLevels;
      return D3D_OK;
    }
  return D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT target,
                                         D3DFORMAT depth) {
  if (adapter >= machine_->adapters.size()) return D3DERR_INVALIDCALL;
  if (!HasDeviceType(adapter, type)) return D3DERR_NOTAVAILABLE;
  const AdapterDesc& a = machine_->adapters[adapter];
  if (!Has(a.displayFormats, display) || !Has(a.depthFormats, depth)) return D3DERR_NOTAVAILABLE;
  if (!Has(a.renderTargetFormats, target) && !Has(a.displayFormats, target)) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) {
  if (adapter >= machine_->adapters.size()) return D3DERR_INVALIDCALL;
  if (!HasDeviceType(adapter, type)) return D3DERR_NOTAVAILABLE;
  const AdapterDesc& a = machine_->adapters[adapter];
  if (!pixels::IsConvertible(source) || !pixels::IsConvertible(target)) return D3DERR_NOTAVAILABLE;
  return Has(a.renderTargetFormats, target) || Has(a.displayFormats, target) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (!caps || adapter >= machine_->adapters.size()) return D3DERR_INVALIDCALL;
  if (!HasDeviceType(adapter, type)) return D3DERR_NOTAVAILABLE;
  *caps = machine_->adapters[adapter].caps;
  caps->DeviceType = type;
  caps->AdapterOrdinal = adapter;
  if (EnvironmentChoosesGl()) LimitCapsForGl(caps);
  return D3D_OK;
}

HMONITOR Direct3D::GetAdapterMonitor(UINT adapter) {
  if (adapter >= machine_->adapters.size()) return nullptr;
  return reinterpret_cast<HMONITOR>((uintptr_t)machine_->adapters[adapter].monitor.handle);
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                               IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!params || adapter >= machine_->adapters.size()) return D3DERR_INVALIDCALL;
  ScriptHit hit;
  if (TakeScript("CreateDevice", params->BackBufferWidth, params->BackBufferHeight, &hit)) {
    return hit.action == ScriptAction::NullObject ? D3D_OK : hit.result;
  }
  if (!HasDeviceType(adapter, type)) return D3DERR_NOTAVAILABLE;
  HRESULT hr = D3D_OK;
  std::unique_ptr<Backend> backend = CreateBackend(&hr);
  if (!backend) return hr;
  return Device::Create(this, adapter, type, focus, flags, params, std::move(backend), out);
}

}  // namespace d3d9

IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  std::shared_ptr<const d3d9::Machine> machine = d3d9::CurrentMachine();  // may bring scripts of its own
  if (!machine) return nullptr;
  d3d9::ScriptHit hit;
  if (d3d9::TakeScript("Direct3DCreate9", 0, 0, &hit)) return nullptr;
  return new d3d9::Direct3D(std::move(machine));
}

