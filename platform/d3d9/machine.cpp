// The machine model: caps presets, the default adapters and the process-wide current description.
#include "platform/d3d9/machine.h"

#include "platform/d3d9/pixels.h"
#include "platform/win32/system/com_stand_ins.h"
#include "platform/win32/user/monitors.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace d3d9 {

// ---- caps presets ----

namespace {

void BaseCaps(D3DCAPS9* c) {
  std::memset(c, 0, sizeof(*c));
  c->DeviceType = D3DDEVTYPE_HAL;
  c->Caps = D3DCAPS_READ_SCANLINE;
  c->Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANMANAGERESOURCE | D3DCAPS2_DYNAMICTEXTURES |
             D3DCAPS2_CANAUTOGENMIPMAP;
  c->Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
  c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO;
  c->CursorCaps = D3DCURSORCAPS_COLOR;
  c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
               D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
               D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
               D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
  c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                         D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                         D3DPMISCCAPS_BLENDOP;
  c->RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                  D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_ANISOTROPY |
                  D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_COLORPERSPECTIVE |
                  D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
  c->ZCmpCaps = c->AlphaCmpCaps = 0xff;
  c->SrcBlendCaps = c->DestBlendCaps = 0x1fff;
  c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                 D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
  c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                   D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP |
                   D3DPTEXTURECAPS_CUBEMAP_POW2;
  const DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  c->TextureFilterCaps = c->CubeTextureFilterCaps = filters;
  c->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                             D3DPTFILTERCAPS_MAGFLINEAR;
  c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                          D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  c->LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
  c->MaxTextureWidth = c->MaxTextureHeight = 4096;
  c->MaxTextureRepeat = 8192;
  c->MaxTextureAspectRatio = 4096;
  c->MaxAnisotropy = 16;
  c->MaxVertexW = 1e10f;
  c->GuardBandLeft = c->GuardBandTop = -1e8f;
  c->GuardBandRight = c->GuardBandBottom = 1e8f;
  c->StencilCaps = 0x1ff;
  c->FVFCaps = 8 | D3DFVFCAPS_PSIZE;
  c->TextureOpCaps = 0x03ffffff;
  c->MaxTextureBlendStages = 8;
  c->MaxSimultaneousTextures = 8;
  c->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                            D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER | D3DVTXPCAPS_TEXGEN_SPHEREMAP;
  c->MaxActiveLights = 8;
  c->MaxUserClipPlanes = 6;
  c->MaxVertexBlendMatrices = 4;
  c->MaxVertexBlendMatrixIndex = 0;
  c->MaxPointSize = 64.f;
  c->MaxPrimitiveCount = 0xfffff;
  c->MaxVertexIndex = 0xffffff;
  c->MaxStreams = 16;
  c->MaxStreamStride = 255;
  c->MaxVertexShaderConst = 256;
  c->PixelShader1xMaxValue = 65504.f;
  c->DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES |
                D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET;
  c->NumberOfAdaptersInGroup = 1;
  c->DeclTypes = 0x3ff;
  c->NumSimultaneousRTs = 4;
}

}  // namespace

bool CapsPreset(const std::string& name, D3DCAPS9* c) {
  BaseCaps(c);
  if (name == "sm3") {
    c->VertexShaderVersion = D3DVS_VERSION(3, 0);
    c->PixelShaderVersion = D3DPS_VERSION(3, 0);
    c->VS20Caps = {D3DVS20CAPS_PREDICATION, 24, 32, 4};
    c->PS20Caps = {0x1f, 24, 32, 4, 512};
    c->VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    c->MaxVShaderInstructionsExecuted = 0xffff;
    c->MaxPShaderInstructionsExecuted = 0xffff;
    c->MaxVertexShader30InstructionSlots = 512;
    c->MaxPixelShader30InstructionSlots = 512;
    c->MaxTextureWidth = c->MaxTextureHeight = 8192;
    c->MaxVolumeExtent = 2048;
    c->TextureFilterCaps |= D3DPTFILTERCAPS_MIPFLINEAR;
    return true;
  }
  if (name == "sm2") {
    c->VertexShaderVersion = D3DVS_VERSION(2, 0);
    c->PixelShaderVersion = D3DPS_VERSION(2, 0);
    c->VS20Caps = {0, 0, 12, 1};
    c->PS20Caps = {0, 0, 12, 0, 96};
    c->MaxVShaderInstructionsExecuted = 65535;
    c->MaxPShaderInstructionsExecuted = 96;
    c->TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    c->MaxTextureWidth = c->MaxTextureHeight = 2048;
    return true;
  }
  if (name == "ps14" || name == "ps13") {
    c->VertexShaderVersion = D3DVS_VERSION(1, 1);
    c->PixelShaderVersion = name == "ps14" ? D3DPS_VERSION(1, 4) : D3DPS_VERSION(1, 3);
    c->PixelShader1xMaxValue = name == "ps14" ? 8.f : 1.f;
    c->MaxVertexShaderConst = 96;
    c->MaxSimultaneousTextures = name == "ps14" ? 6 : 4;
    c->MaxTextureBlendStages = 8;
    c->TextureCaps |= D3DPTEXTURECAPS_POW2;
    c->MaxTextureWidth = c->MaxTextureHeight = 2048;
    c->NumSimultaneousRTs = 1;
    c->DevCaps2 = 0;
    c->DeclTypes = D3DDTCAPS_UBYTE4;
    c->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    c->Caps2 &= ~(DWORD)(D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP);
    return true;
  }
  return false;
}

// ---- the default machine ----

AdapterDesc DefaultAdapter(const MonitorDesc& monitor, UINT ordinal) {
  AdapterDesc a;
  std::snprintf(a.identifier.Driver, sizeof(a.identifier.Driver), "%s", "lumivale_d3d9.dll");
  std::snprintf(a.identifier.Description, sizeof(a.identifier.Description), "%s", "Lumivale Direct3D 9 adapter");
  std::snprintf(a.identifier.DeviceName, sizeof(a.identifier.DeviceName), "%s", monitor.deviceName.c_str());
  a.identifier.DriverVersion.QuadPart = (6ll << 48) | (14ll << 32) | (10ll << 16) | 1;
  a.identifier.VendorId = 0x10DE;
  a.identifier.DeviceId = 0x0402;
  a.identifier.DeviceIdentifier = GUID{0x4c564d31, 0x0001, 0x0002, {0x80, 0, 0, 0, 0, 0, 0, (uint8_t)(ordinal + 1)}};
  a.identifier.WHQLLevel = 1;
  // One figure of video memory for the whole machine: WMI and DirectDraw answer the same.
  a.videoMemory = platform::VideoMemoryBytes();
  const UINT w = (UINT)(monitor.rect.right - monitor.rect.left), h = (UINT)(monitor.rect.bottom - monitor.rect.top);
  a.desktop = D3DDISPLAYMODE{w, h, monitor.refresh, monitor.format};
  static const UINT kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024},
                                   {1600, 1200}, {1920, 1080}};
  for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}) {
    bool haveDesktop = false;
    for (const auto& s : kSizes) {
      if (s[0] > w || s[1] > h) continue;
      a.modes.push_back(D3DDISPLAYMODE{s[0], s[1], 60, f});
      haveDesktop |= s[0] == w && s[1] == h;
    }
    if (!haveDesktop) a.modes.push_back(D3DDISPLAYMODE{w, h, monitor.refresh, f});
  }
  a.displayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
  a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                      D3DFMT_A4R4G4B4, D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4,
                      D3DFMT_A8B8G8R8, D3DFMT_G16R16, D3DFMT_A16B16G16R16, D3DFMT_R16F, D3DFMT_G16R16F,
                      D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_DXT1,
                      D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, D3DFMT_V8U8, D3DFMT_Q8W8V8U8};
  a.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                           D3DFMT_A4R4G4B4, D3DFMT_G16R16, D3DFMT_A16B16G16R16, D3DFMT_R16F, D3DFMT_G16R16F,
                           D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F};
  a.depthFormats = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32F_LOCKABLE, D3DFMT_D16_LOCKABLE};
  a.unfilterableFormats = {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F};
  a.multisample = {{D3DMULTISAMPLE_NONMASKABLE, 4}, {D3DMULTISAMPLE_2_SAMPLES, 1}, {D3DMULTISAMPLE_4_SAMPLES, 1}};
  CapsPreset("sm3", &a.caps);
  a.caps.AdapterOrdinal = ordinal;
  a.caps.MasterAdapterOrdinal = ordinal;
  a.caps.AdapterOrdinalInGroup = 0;
  a.caps.NumberOfAdaptersInGroup = 1;
  a.monitor = monitor;
  return a;
}

UINT PitchFor(D3DFORMAT format, UINT width, UINT rowAlignment) {
  const UINT row = pixels::RowBytes(format, width);
  const UINT align = rowAlignment < 4 ? 4 : rowAlignment;
  return (row + align - 1) / align * align;
}

void ReportProblem(const std::string& message) {
  std::fprintf(stderr, "lumivale d3d9: %s\n", message.c_str());
  std::fflush(stderr);
}

// ---- the current machine ----

namespace {

std::mutex g_machineMutex;
std::shared_ptr<const Machine> g_override;
std::vector<MonitorDesc> g_defaultMonitors;
std::string g_scriptsInstalledFrom;  // the machine file whose scripts are in force

// Without a machine description the adapters mirror the window layer's monitors, so adapter
// names, rectangles and HMONITOR values agree with EnumDisplayDevicesA and GetMonitorInfoA.
// Adapter 0 is the primary monitor, as on Windows.
void MonitorsOfDisplay(std::vector<MonitorDesc>* monitors, std::vector<DisplayDeviceDesc>* others) {
  for (const platform::DisplayMonitor& d : platform::DisplayMonitors()) {
    if (d.attached && !d.mirroring && d.handle) {
      MonitorDesc desc;
      desc.deviceName = d.deviceName;
      desc.rect = d.rect;
      desc.primary = d.primary;
      desc.refresh = d.refresh;
      desc.format = D3DFMT_X8R8G8B8;
      desc.handle = UINT(uintptr_t(d.handle));
      monitors->push_back(desc);
    } else {
      others->push_back(DisplayDeviceDesc{d.deviceName, d.deviceString, d.StateFlags()});
    }
  }
  std::stable_partition(monitors->begin(), monitors->end(), [](const MonitorDesc& d) { return d.primary; });
}

std::shared_ptr<const Machine> BuildDefault() {
  auto m = std::make_shared<Machine>();
  std::vector<MonitorDesc> monitors = g_defaultMonitors;
  if (monitors.empty()) MonitorsOfDisplay(&monitors, &m->otherDisplays);
  if (monitors.empty()) monitors.push_back(MonitorDesc{});
  for (UINT i = 0; i < monitors.size(); ++i) m->adapters.push_back(DefaultAdapter(monitors[i], i));
  return m;
}

}  // namespace

std::shared_ptr<const Machine> CurrentMachine() {
  std::lock_guard<std::mutex> lock(g_machineMutex);
  if (g_override) return g_override;
  const char* path = std::getenv("LUMIVALE_MACHINE");
  if (!path || !*path) return BuildDefault();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ReportProblem(std::string("cannot read the machine file \"") + path + "\" named by LUMIVALE_MACHINE");
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto m = std::make_shared<Machine>();
  std::string error;
  if (!ParseMachineJson(text.str(), m.get(), &error)) {
    ReportProblem(std::string("machine file \"") + path + "\": " + error);
    return nullptr;
  }
  // The file's scripts count from the process's first use of it, not from every Direct3DCreate9.
  if (g_scriptsInstalledFrom != path) {
    g_scriptsInstalledFrom = path;
    for (const platform::d3d9test::CallScript& script : m->scripts) platform::d3d9test::ScriptCall(script);
  }
  return m;
}

void SetMachineOverride(std::shared_ptr<const Machine> machine) {
  std::lock_guard<std::mutex> lock(g_machineMutex);
  g_override = std::move(machine);
  g_scriptsInstalledFrom.clear();  // a machine file taken again later brings its scripts again
}

void SetDefaultMonitors(const std::vector<MonitorDesc>& monitors) {
  std::lock_guard<std::mutex> lock(g_machineMutex);
  g_defaultMonitors = monitors;
}

}  // namespace d3d9
