// The machine (IDirect3D9): description from LUMIVALE_MACHINE or the default, mode changes of
// full-screen devices, group devices, and the refusals of CreateDevice.
#include "d3d9_test_util.h"

#include <d3d9.h>

#include "support/test_env.h"

#include <fstream>

using namespace d3d9test_util;

namespace {

class D3D9_SUITE(Machine) : public DeviceTest {};

TEST_F(D3D9_SUITE(Machine), DefaultMachineIsOneSm3MonitorOf1024x768With512MiB) {
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  EXPECT_EQ(1u, d3d->GetAdapterCount());
  D3DDISPLAYMODE mode;
  ASSERT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(0, &mode));
  EXPECT_EQ(1024u, mode.Width);
  EXPECT_EQ(768u, mode.Height);
  EXPECT_EQ(60u, mode.RefreshRate);
  EXPECT_EQ(D3DFMT_X8R8G8B8, mode.Format);
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(D3D_OK, d3d->GetAdapterIdentifier(0, 0, &id));
  EXPECT_STREQ("\\\\.\\DISPLAY1", id.DeviceName);
  D3DCAPS9 caps;
  ASSERT_EQ(D3D_OK, d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps));
  EXPECT_EQ((DWORD)D3DPS_VERSION(3, 0), caps.PixelShaderVersion);
  EXPECT_EQ((DWORD)D3DVS_VERSION(3, 0), caps.VertexShaderVersion);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_TRUE(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET);
  EXPECT_TRUE(caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA);
  EXPECT_EQ(1u, caps.NumberOfAdaptersInGroup);
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps));
  EXPECT_NE(nullptr, d3d->GetAdapterMonitor(0));
  Create();
  const UINT used = 2 * 640 * 480 * 4;  // back buffer and depth surface
  EXPECT_EQ(((512u << 20) - used) >> 20 << 20, device->GetAvailableTextureMem());  // the platform's one figure
}

TEST_F(D3D9_SUITE(Machine), TwoAdapterGroupEnumeratesAsWritten) {
  setenv("LUMIVALE_MACHINE", MachineFile("two_adapter_group.json").c_str(), 1);
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  ASSERT_EQ(2u, d3d->GetAdapterCount());
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(D3D_OK, d3d->GetAdapterIdentifier(1, 0, &id));
  EXPECT_STREQ("Lumivale Dual Head 8800", id.Description);
  EXPECT_STREQ("\\\\.\\DISPLAY2", id.DeviceName);
  EXPECT_EQ(0x10DEu, id.VendorId);
  EXPECT_EQ(0x0193u, id.DeviceId);
  EXPECT_EQ(3u, d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8));
  EXPECT_EQ(1u, d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5));
  D3DDISPLAYMODE mode;
  ASSERT_EQ(D3D_OK, d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode));
  EXPECT_EQ(1024u, mode.Width);
  EXPECT_EQ(75u, mode.RefreshRate);
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 3, &mode));
  ASSERT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(1, &mode));
  EXPECT_EQ(1024u, mode.Width);
  D3DCAPS9 caps;
  ASSERT_EQ(D3D_OK, d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps));
  EXPECT_EQ(0u, caps.MasterAdapterOrdinal);
  EXPECT_EQ(1u, caps.AdapterOrdinalInGroup);
  EXPECT_EQ(2u, caps.NumberOfAdaptersInGroup);
  EXPECT_EQ(1u, caps.AdapterOrdinal);
  EXPECT_NE(d3d->GetAdapterMonitor(0), d3d->GetAdapterMonitor(1));
}

TEST_F(D3D9_SUITE(Machine), GroupDeviceHasOneSwapChainPerAdapterAndChangesModesUntilReleased) {
  setenv("LUMIVALE_MACHINE", MachineFile("two_adapter_group.json").c_str(), 1);
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  D3DPRESENT_PARAMETERS p[2] = {Windowed(800, 600), Windowed(800, 600)};
  for (auto& x : p) x.Windowed = FALSE;
  ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_ADAPTERGROUP_DEVICE, p, &device));
  EXPECT_EQ(2u, device->GetNumberOfSwapChains());
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(D3D_OK, device->GetSwapChain(1, &chain));
  D3DPRESENT_PARAMETERS got;
  chain->GetPresentParameters(&got);
  EXPECT_EQ(800u, got.BackBufferWidth);
  chain->Release();
  D3DDISPLAYMODE mode;
  for (UINT a = 0; a < 2; ++a) {
    d3d->GetAdapterDisplayMode(a, &mode);
    EXPECT_EQ(800u, mode.Width) << a;
  }
  EXPECT_EQ(0u, device->Release());
  device = nullptr;
  d3d->GetAdapterDisplayMode(0, &mode);
  EXPECT_EQ(1280u, mode.Width);
  d3d->GetAdapterDisplayMode(1, &mode);
  EXPECT_EQ(1024u, mode.Width);
}

TEST_F(D3D9_SUITE(Machine), FullScreenDeviceChangesTheAdapterModeUntilReleased) {
  D3DPRESENT_PARAMETERS p = Windowed(800, 600);
  p.Windowed = FALSE;
  Create(p);
  D3DDISPLAYMODE mode;
  d3d->GetAdapterDisplayMode(0, &mode);
  EXPECT_EQ(800u, mode.Width);
  EXPECT_EQ(600u, mode.Height);
  EXPECT_EQ(0u, device->Release());
  device = nullptr;
  d3d->GetAdapterDisplayMode(0, &mode);
  EXPECT_EQ(1024u, mode.Width);
}

TEST_F(D3D9_SUITE(Machine), MalformedMachineFileGivesOneMessageAndNoDirect3D) {
  setenv("LUMIVALE_MACHINE", MachineFile("malformed.json").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Direct3DCreate9(D3D_SDK_VERSION));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("adapters[0].videoMemoryMB")) << err;
  EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;

  setenv("LUMIVALE_MACHINE", MachineFile("missing.json").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Direct3DCreate9(D3D_SDK_VERSION));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("LUMIVALE_MACHINE"));
}

TEST_F(D3D9_SUITE(Machine), BadMachineTextsNameTheirKey) {
  const char* cases[][2] = {
      {"{", "not valid JSON"},
      {"{\"adapters\": []}", "adapters"},
      {"{\"adapters\": [{\"caps\": \"sm9\"}]}", "adapters[0].caps"},
      {"{\"adapters\": [{\"desktop\": {\"width\": 0, \"height\": 5}}]}", "adapters[0].desktop"},
      {"{\"adapters\": [{\"textureFormats\": [\"X9R9\"]}]}", "adapters[0].textureFormats[0]"},
      {"{\"adapters\": [{\"capsOverrides\": {\"NoSuchCap\": 1}}]}", "adapters[0].capsOverrides.NoSuchCap"},
      {"{\"adapters\": [{\"rowAlignment\": 3}]}", "adapters[0].rowAlignment"},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_FALSE(t::SetTestMachineJson(c[0], &error)) << c[0];
    EXPECT_NE(std::string::npos, error.find(c[1])) << c[0] << " -> " << error;
  }
}

// A machine file carries call scripts, so a child process given LUMIVALE_MACHINE fails as told;
// they count from the first Direct3DCreate9, not again at every one.
TEST_F(D3D9_SUITE(Machine), MachineFileScriptsCountFromTheFirstUse) {
  const std::string path = testenv::Home() + "/scripted_machine.json";
  std::ofstream(path) << R"({"adapters": [{}], "scripts": [
      {"call": "Direct3DCreate9"},
      {"call": "CreateDevice", "result": "0x8876086A", "count": 2},
      {"call": "CreateTexture", "action": "resize", "matchWidth": 800, "width": 1024, "height": 512}]})";
  setenv("LUMIVALE_MACHINE", path.c_str(), 1);
  EXPECT_EQ(nullptr, Direct3DCreate9(D3D_SDK_VERSION));
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  D3DPRESENT_PARAMETERS p = Windowed();
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                                   &device));
  d3d->Release();
  d3d = Direct3DCreate9(D3D_SDK_VERSION);  // the scripts are not installed a second time
  ASSERT_NE(nullptr, d3d);
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                                   &device));
  Create();
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(800, 600, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  D3DSURFACE_DESC desc = {};
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(1024u, desc.Width);
  EXPECT_EQ(512u, desc.Height);
  texture->Release();

  std::string error;
  EXPECT_FALSE(t::SetTestMachineJson(R"({"adapters": [{}], "scripts": [{"call": "Reset", "action": "later"}]})",
                                     &error));
  EXPECT_NE(std::string::npos, error.find("scripts[0].action")) << error;
}

TEST_F(D3D9_SUITE(Machine), Direct3DCreate9RefusesOtherVersionsAndScripts) {
  EXPECT_EQ(nullptr, Direct3DCreate9(31));
  t::ScriptCall({"Direct3DCreate9"});
  EXPECT_EQ(nullptr, Direct3DCreate9(D3D_SDK_VERSION));
  d3d = Direct3DCreate9(D3D_SDK_VERSION);  // the script was for one call
  EXPECT_NE(nullptr, d3d);
}

TEST_F(D3D9_SUITE(Machine), CreateDeviceRefusals) {
  struct Case {
    const char* name;
    const char* machine;  // fixture file or null
    D3DDEVTYPE type;
    DWORD flags;
    void (*edit)(D3DPRESENT_PARAMETERS&);
    HRESULT expected;
  };
  const DWORD hw = D3DCREATE_HARDWARE_VERTEXPROCESSING, sw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  const Case cases[] = {
      {"plain windowed", nullptr, D3DDEVTYPE_HAL, hw, [](D3DPRESENT_PARAMETERS&) {}, D3D_OK},
      {"no vertex processing flag", nullptr, D3DDEVTYPE_HAL, 0, [](D3DPRESENT_PARAMETERS&) {}, D3DERR_INVALIDCALL},
      {"two vertex processing flags", nullptr, D3DDEVTYPE_HAL, hw | sw, [](D3DPRESENT_PARAMETERS&) {},
       D3DERR_INVALIDCALL},
      {"hardware processing without T&L", "software_only.json", D3DDEVTYPE_HAL, hw, [](D3DPRESENT_PARAMETERS&) {},
       D3DERR_INVALIDCALL},
      {"software processing without T&L", "software_only.json", D3DDEVTYPE_HAL, sw, [](D3DPRESENT_PARAMETERS&) {},
       D3D_OK},
      {"reference device where marked", "software_only.json", D3DDEVTYPE_REF, sw, [](D3DPRESENT_PARAMETERS&) {},
       D3D_OK},
      {"reference device elsewhere", nullptr, D3DDEVTYPE_REF, hw, [](D3DPRESENT_PARAMETERS&) {},
       D3DERR_NOTAVAILABLE},
      {"full screen in a listed mode", nullptr, D3DDEVTYPE_HAL, hw,
       [](D3DPRESENT_PARAMETERS& p) { p.Windowed = FALSE; }, D3D_OK},
      {"full screen not a mode", nullptr, D3DDEVTYPE_HAL, hw,
       [](D3DPRESENT_PARAMETERS& p) { p.Windowed = FALSE, p.BackBufferWidth = 700; }, D3DERR_INVALIDCALL},
      {"full screen only small modes", "small_modes.json", D3DDEVTYPE_HAL, hw,
       [](D3DPRESENT_PARAMETERS& p) { p.Windowed = FALSE; }, D3DERR_INVALIDCALL},
      {"windowed 32-bit on a 16-bit desktop", "desktop_16bit.json", D3DDEVTYPE_HAL, hw, [](D3DPRESENT_PARAMETERS&) {},
       D3DERR_INVALIDCALL},
      {"windowed 16-bit on a 16-bit desktop", "desktop_16bit.json", D3DDEVTYPE_HAL, hw,
       [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_R5G6B5, p.AutoDepthStencilFormat = D3DFMT_D16; },
       D3D_OK},
      {"windowed unknown format takes the desktop's", nullptr, D3DDEVTYPE_HAL, hw,
       [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_UNKNOWN; }, D3D_OK},
      {"multisample listed", nullptr, D3DDEVTYPE_HAL, hw,
       [](D3DPRESENT_PARAMETERS& p) { p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES; }, D3D_OK},
      {"multisample not listed", nullptr, D3DDEVTYPE_HAL, hw,
       [](D3DPRESENT_PARAMETERS& p) { p.MultiSampleType = D3DMULTISAMPLE_8_SAMPLES; }, D3DERR_INVALIDCALL},
      {"multisample quality too high", nullptr, D3DDEVTYPE_HAL, hw,
       [](D3DPRESENT_PARAMETERS& p) { p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES, p.MultiSampleQuality = 1; },
       D3DERR_INVALIDCALL},
      {"multisample without discard", nullptr, D3DDEVTYPE_HAL, hw,
       [](D3DPRESENT_PARAMETERS& p) {
         p.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES, p.SwapEffect = D3DSWAPEFFECT_COPY;
       },
       D3DERR_INVALIDCALL},
      {"depth format not listed", nullptr, D3DDEVTYPE_HAL, hw,
       [](D3DPRESENT_PARAMETERS& p) { p.AutoDepthStencilFormat = D3DFMT_D32; }, D3DERR_INVALIDCALL},
      {"group flag on a single adapter is fine only full screen", nullptr, D3DDEVTYPE_HAL,
       hw | D3DCREATE_ADAPTERGROUP_DEVICE, [](D3DPRESENT_PARAMETERS& p) { p.Windowed = FALSE; }, D3D_OK},
  };
  for (const Case& c : cases) {
    if (c.machine) setenv("LUMIVALE_MACHINE", MachineFile(c.machine).c_str(), 1);
    else unsetenv("LUMIVALE_MACHINE");
    IDirect3D9* machine = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, machine) << c.name;
    D3DPRESENT_PARAMETERS p = Windowed(800, 600);
    c.edit(p);
    IDirect3DDevice9* dev = nullptr;
    EXPECT_EQ(c.expected, machine->CreateDevice(0, c.type, nullptr, c.flags, &p, &dev)) << c.name;
    EXPECT_EQ(c.expected == D3D_OK, dev != nullptr) << c.name;
    if (dev) {
      EXPECT_EQ(0u, dev->Release()) << c.name;
    }
    EXPECT_EQ(0u, machine->Release()) << c.name;
  }
}

TEST_F(D3D9_SUITE(Machine), ScriptedCreateDeviceResultsComeBackInOrder) {
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  t::ScriptCall({"CreateDevice", t::ScriptAction::Fail, D3DERR_NOTAVAILABLE});
  t::ScriptCall({"CreateDevice", t::ScriptAction::Fail, D3DERR_OUTOFVIDEOMEMORY});
  t::ScriptCall({"CreateDevice", t::ScriptAction::NullObject, D3D_OK});
  const HRESULT expected[] = {D3DERR_NOTAVAILABLE, D3DERR_OUTOFVIDEOMEMORY, D3D_OK, D3D_OK};
  for (int i = 0; i < 4; ++i) {
    D3DPRESENT_PARAMETERS p = Windowed();
    IDirect3DDevice9* dev = nullptr;
    EXPECT_EQ(expected[i], d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev))
        << i;
    EXPECT_EQ(i == 3, dev != nullptr) << i;
    if (dev) dev->Release();
  }
}

TEST_F(D3D9_SUITE(Machine), BackEndChoice) {
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  D3DPRESENT_PARAMETERS p = Windowed();
  IDirect3DDevice9* dev = nullptr;
  // An explicit "gl" without a context is refused, never drawn on null.
  setenv("LUMIVALE_D3D_BACKEND", "gl", 1);
  t::ScriptCall({"CreateGlContext", t::ScriptAction::Fail, D3DERR_NOTAVAILABLE});
  EXPECT_EQ(D3DERR_NOTAVAILABLE,
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev));
  EXPECT_EQ(nullptr, dev);
  setenv("LUMIVALE_D3D_BACKEND", "null", 1);
  EXPECT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev));
  if (dev) dev->Release();
}

TEST_F(D3D9_SUITE(Machine), FormatChecksFollowTheDescription) {
  setenv("LUMIVALE_MACHINE", MachineFile("ps13_ati.json").c_str(), 1);
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  D3DCAPS9 caps;
  d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
  EXPECT_EQ((DWORD)D3DPS_VERSION(1, 3), caps.PixelShaderVersion);
  EXPECT_EQ(4u, caps.MaxSimultaneousTextures);
  EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
  D3DADAPTER_IDENTIFIER9 id;
  d3d->GetAdapterIdentifier(0, 0, &id);
  EXPECT_EQ(0x1002u, id.VendorId);
  const D3DFORMAT desk = D3DFMT_X8R8G8B8;
  EXPECT_EQ(D3D_OK, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desk, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5));
  EXPECT_EQ(D3D_OK, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desk, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                           D3DFMT_A16B16G16R16F));
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desk, D3DUSAGE_QUERY_FILTER,
                                                        D3DRTYPE_TEXTURE, D3DFMT_R32F));
  EXPECT_EQ(D3DERR_NOTAVAILABLE,
            d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desk, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32));
  EXPECT_EQ(D3D_OK, d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, desk, desk, D3DFMT_D24S8));
  DWORD levels = 0;
  EXPECT_EQ(D3D_OK, d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, desk, TRUE, D3DMULTISAMPLE_NONMASKABLE,
                                                    &levels));
  EXPECT_EQ(4u, levels);
  EXPECT_EQ(D3D_OK, d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, desk, D3DFMT_A8R8G8B8, FALSE));
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, desk, D3DFMT_R5G6B5, FALSE));
}

}  // namespace
