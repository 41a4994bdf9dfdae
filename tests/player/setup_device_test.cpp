// The framework's Direct3D set-up and device creation on the null Direct3D device and the headless
// window back end: enumeration of adapters, modes, depth formats and monitors, the render window, the
// fall-back chain, and the start-up failures that end the process (checked in forked children).
#include "player/D3DApplication.h"
#include "player/ScreensaverApp.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"

#include <lumivale/d3d9_test.h>
#include <lumivale/user_testhooks.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_env.h"

// Tests the Direct3D set-up of CD3DApplication and CScreensaverApp on a machine described in JSON
// and served by the null Direct3D device, with windows from the headless back end. The SetupTest
// fixture resets the scripted calls, remembers where the program log ends so Log() sees only the
// current test's lines, and records message boxes in place of showing them. Each test loads a
// machine or monitor list, may script calls such as CreateDevice to fail, then runs enumeration,
// PrepareForDevice and CreateDevice, or the whole Create. It checks the log text, the presentation
// parameters and the boxes. Failures that end the process run Create in an EXPECT_EXIT child that
// writes its log to a file and its boxes to the shared record file, which the parent reads
// afterwards.
WORD GetTranslationResourceId() { return 111; }

namespace {

using platform::d3d9test::CallScript;
using platform::d3d9test::ScriptAction;

// Test application whose device settings come only from the windowed field, so a test picks full
// screen by setting windowed to 0 before Create or PrepareForDevice.
class SetupApp : public CD3DApplication {
public:
  SetupApp() : CD3DApplication("") { m_strWindowTitle = "Setup Test"; }
  HRESULT PrepareDeviceSettings() override {
    m_bWindowed = windowed;
    return S_OK;
  }
  // 1 is windowed, 0 is full screen; PrepareDeviceSettings copies it into m_bWindowed.
  DWORD windowed = 1;
};

// The player's own application, drawing nothing: its constructor reads the registry switches.
class PlayerSetupApp : public CScreensaverApp {
public:
  PlayerSetupApp() : CScreensaverApp("") { m_strWindowTitle = "Setup Test"; }
  // Always windowed, so the registry test creates its device in a window on whatever machine is
  // active.
  HRESULT PrepareDeviceSettings() override {
    m_bWindowed = 1;
    return S_OK;
  }
  // Scene hooks do nothing, so Create and CreateDevice can run without any content to load or
  // draw.
  HRESULT LoadScene() override { return S_OK; }
  void ReleaseSceneObjects() override {}
  void RenderScene() override {}
};

// Reads the whole file as bytes; a path that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A machine of the Direct3D layer from JSON text; the test fails on malformed text.
void UseMachine(const std::string& json) {
  std::string error;
  // ASSERT_TRUE returns only from this helper, so the calling test records the failure but goes on
  // with the machine that was active before.
  ASSERT_TRUE(platform::d3d9test::SetTestMachineJson(json, &error)) << error;
}

// Machine files live in the directory named by the build-time macro; a missing file reaches
// UseMachine as empty text, which fails the assertion there.
std::string MachineFile(const char* name) {
  return ReadFile(std::string(LUMIVALE_MACHINES_DIR) + "/" + name);
}

// As the fall-back tests use it, count is how many CreateDevice calls fail in a row: with 2, full
// screen and windowed fail and the 640x480x16 attempt succeeds. The exit cases pass 0 and expect
// no attempt to succeed.
void FailCreateDevice(HRESULT result, unsigned count) {
  CallScript script;
  script.call = "CreateDevice";
  script.result = result;
  script.count = count;
  platform::d3d9test::ScriptCall(script);
}

class SetupTest : public ::testing::Test {
protected:
  // Runs before each test: headless windows, analytics switched off in the registry, scripted
  // calls and machine reset, log position noted, and message boxes captured with IDOK as the
  // answer.
  void SetUp() override {
    setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
    RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "DisableAnalytics", "1", true);
    platform::d3d9test::ResetTestControl();
    // Log() cuts the shared program log at this offset, so lines left by earlier tests cannot
    // satisfy a check.
    logStart = GetProgramLog()->GetText().size();
    platform::SetMessageBoxHook([this](HWND, const char* text, const char* caption, UINT type) {
      boxes.push_back({caption, text, type});
      return IDOK;
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it is removed before the fixture is destroyed. Clearing
    // the test monitors brings back the single default monitor that CreateLogsTheMachine expects.
    platform::SetMessageBoxHook(nullptr);
    platform::d3d9test::ResetTestControl();
    platform::SetTestMonitors(nullptr);
  }
  std::string Log() const { return GetProgramLog()->GetText().substr(logStart); }

  // What Create does up to the device: Direct3D, adapters, monitors, the window.
  void PrepareForDevice(CD3DApplication& app) {
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(app.m_pD3D, nullptr);
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    app.EnumerateMonitors();
    // Copies the caps of adapter 0's first device record, as Create does before it makes the
    // window.
    app.m_d3dCaps = app.m_Adapters[0].devices[0].d3dCaps;
    ASSERT_EQ(app.CreateRenderWindow(), S_OK);
    ASSERT_NE(app.m_hWnd, nullptr);
    // The render window doubles as the focus window, and its style and client rect are read back
    // from the window itself.
    app.m_hWndFocus = app.m_hWnd;
    app.m_dwWindowStyle = DWORD(GetWindowLongA(app.m_hWnd, GWL_STYLE));
    GetClientRect(app.m_hWnd, &app.m_rcWindowClient);
    // Called last, so the test's windowed choice replaces the value that enumeration leaves in
    // m_bWindowed, which the first test shows is 1.
    app.PrepareDeviceSettings();
  }

  struct Box {
    std::string caption, text;
    UINT type;
  };
  // Captured boxes, in the order they were shown.
  std::vector<Box> boxes;
  size_t logStart = 0;
};

// ---- adapters, modes, depth formats ----

TEST_F(SetupTest, EnumerationKeepsUsableModesSortedAndDropsSmallAdapters) {
  // Adapter 0 offers six modes and adapter 1 only 512x384. Modes below 640x480 drop out, so
  // adapter 1 keeps none and is removed. The 800x600 X8R8G8B8 pair at 60 and 75 Hz becomes one
  // entry.
  UseMachine(R"({"adapters": [
    {"desktop": {"width": 1024, "height": 768, "refresh": 60, "format": "X8R8G8B8"},
     "modes": [{"width": 1024, "height": 768, "refresh": 60, "format": "X8R8G8B8"},
               {"width": 640, "height": 400, "refresh": 70, "format": "X8R8G8B8"},
               {"width": 800, "height": 600, "refresh": 60, "format": "X8R8G8B8"},
               {"width": 800, "height": 600, "refresh": 75, "format": "X8R8G8B8"},
               {"width": 800, "height": 600, "refresh": 60, "format": "R5G6B5"},
               {"width": 640, "height": 480, "refresh": 60, "format": "R5G6B5"}]},
    {"desktop": {"width": 640, "height": 400, "refresh": 70, "format": "X8R8G8B8"},
     "modes": [{"width": 512, "height": 384, "refresh": 60, "format": "X8R8G8B8"}]}]})");
  SetupApp app;
  app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_EQ(app.EnumerateAdapters(), S_OK);
  EXPECT_EQ(app.m_dwNumAdapters, 1u);  // the adapter of small modes only is dropped
  const DeviceRecord& device = app.m_Adapters[0].devices[0];
  struct Expected {
    UINT width, height;
    D3DFORMAT format;
  } expected[] = {{640, 480, D3DFMT_R5G6B5}, {800, 600, D3DFMT_R5G6B5}, {800, 600, D3DFMT_X8R8G8B8},
                  {1024, 768, D3DFMT_X8R8G8B8}};
  ASSERT_EQ(device.dwNumModes, 4u);  // 640x400 dropped, the 75 Hz copy folded
  for (DWORD i = 0; i < 4; ++i) {
    EXPECT_EQ(device.modes[i].Width, expected[i].width) << i;
    EXPECT_EQ(device.modes[i].Height, expected[i].height) << i;
    EXPECT_EQ(device.modes[i].Format, expected[i].format) << i;
    EXPECT_EQ(device.modes[i].dwBehavior, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING)) << i;
  }
  // Index 3 is the desktop's 1024x768 X8R8G8B8 mode after sorting.
  EXPECT_EQ(device.dwCurrentMode, 3u);  // the desktop mode
  EXPECT_TRUE(device.bCanDoWindowed);
  EXPECT_EQ(app.m_bWindowed, 1u);
  // FindModeIndex returns the index in the sorted list. An absent size returns 0, which cannot be
  // told apart from a match on mode 0.
  EXPECT_EQ(app.FindModeIndex(0, 800, 600, D3DFMT_X8R8G8B8), 2u);
  EXPECT_EQ(app.FindModeIndex(0, 1280, 1024, D3DFMT_X8R8G8B8), 0u);
  app.m_pD3D->Release();
}

TEST_F(SetupTest, OnlyTheFirstHundredEnumeratedModesAreKept) {
  std::string modes;
  for (int i = 0; i < 120; ++i) {  // widths 2000 down to 1405: enumeration order is descending
    if (i) modes += ",";
    modes += "{\"width\": " + std::to_string(2000 - 5 * i) + ", \"height\": 1000, \"format\": \"X8R8G8B8\"}";
  }
  // Desktop 2000x1000 with no refresh rate, followed by the 120 generated modes.
  UseMachine(R"({"adapters": [{"desktop": {"width": 2000, "height": 1000, "format": "X8R8G8B8"}, "modes": [)" + modes +
             "]}]}");
  SetupApp app;
  app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_EQ(app.EnumerateAdapters(), S_OK);
  const DeviceRecord& device = app.m_Adapters[0].devices[0];
  // Only the first 100 enumerated are kept: 2000 - 5*99 = 1505 is the last kept width, and
  // ascending sort moves it to index 0 with 2000 at index 99.
  ASSERT_EQ(device.dwNumModes, 100u);
  EXPECT_EQ(device.modes[0].Width, 1505u);  // the 100th enumerated, first after sorting
  EXPECT_EQ(device.modes[99].Width, 2000u);
  app.m_pD3D->Release();
}

TEST_F(SetupTest, DepthFormatIsTheFirstAllowedOneTheAdapterAccepts) {
  UseMachine(R"({"adapters": [{"depthFormats": ["D16", "D15S1", "D24S8"]}]})");
  SetupApp app;
  app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  // Each case sets the minimum depth and stencil bits and expects the first format in the tried
  // order that the adapter accepts and that meets both minimums, or D3DFMT_UNKNOWN if none does.
  struct Case {
    DWORD depth, stencil;
    D3DFORMAT expected;
  } cases[] = {
      {16, 0, D3DFMT_D24S8},    // D32 and D24X8 refused, D24S8 allowed with S <= 8
      {24, 8, D3DFMT_D24S8},    //
      {32, 0, D3DFMT_UNKNOWN},  // only D32 allows 32 bits
      {15, 1, D3DFMT_D24S8},    // D24S8 comes before D15S1
      {24, 9, D3DFMT_UNKNOWN},  // no format has 9 stencil bits
  };
  for (const Case& c : cases) {
    app.m_dwMinDepthBits = c.depth;
    app.m_dwMinStencilBits = c.stencil;
    EXPECT_EQ(app.ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8), c.expected) << c.depth << "/" << c.stencil;
  }
  // The second machine has no D24S8. Direct3D is created again after the change, since every test
  // loads its machine before Direct3DCreate9.
  UseMachine(R"({"adapters": [{"depthFormats": ["D16", "D15S1"]}]})");
  app.m_pD3D->Release();
  app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  app.m_dwMinDepthBits = 15;
  app.m_dwMinStencilBits = 1;
  EXPECT_EQ(app.ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8), D3DFMT_D15S1);
  app.m_dwMinStencilBits = 0;
  // With no stencil needed, D16 wins over D15S1, so D16 is tried first.
  EXPECT_EQ(app.ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8), D3DFMT_D16);
  app.m_pD3D->Release();
}

// ---- monitors and the render window ----

TEST_F(SetupTest, InactiveDisplaysTakeNoMonitorRecord) {
  // Monitor syntax is WxH@Hz, with ":detached" for an inactive display and "+x+y" for its
  // position. The detached 800x600 gets no record, so the 1024x768 display becomes monitor 1,
  // spanning 1280 to 1280+1024=2304.
  ASSERT_TRUE(platform::SetTestMonitors("1280x1024@75;800x600:detached;1024x768@60+1280+0"));
  SetupApp app;
  app.EnumerateMonitors();
  ASSERT_EQ(app.m_dwNumMonitors, 2u);
  EXPECT_EQ(app.m_Monitors[1].rcMonitor.left, 1280);
  EXPECT_EQ(app.m_Monitors[1].rcMonitor.right, 2304);
  EXPECT_EQ(app.m_Monitors[1].dwRefreshRate, 60u);
  EXPECT_NE(app.m_Monitors[0].hMonitor, nullptr);
  // nAdapter stays -1 because EnumerateAdapters was never called here.
  EXPECT_EQ(app.m_Monitors[0].nAdapter, -1);  // no adapters enumerated yet
  EXPECT_TRUE(Has(Log(), "Monitor 0 found. l: 0 r: 1280 t: 0 b: 1024 75 Hz\n"));
  EXPECT_TRUE(Has(Log(), "Monitor 1 found. l: 1280 r: 2304 t: 0 b: 768 60 Hz\n"));
}

TEST_F(SetupTest, FrameLimitFollowsTheMonitorsRefreshRate) {
  const struct {
    const char* monitors;
    float limit;
  } cases[] = {{"1024x768@60", 30.0f}, {"1024x768@50", 25.0f}, {"1024x768@75", 25.0f}, {"1024x768@100", 25.0f},
               {"1024x768@85", 30.0f}};
  // Each case builds a new application after setting its monitors, and destroys the window and
  // releases Direct3D at the end, so no state carries into the next case.
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SetTestMonitors(c.monitors));
    SetupApp app;
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    app.EnumerateMonitors();
    ASSERT_EQ(app.CreateRenderWindow(), S_OK);
    EXPECT_EQ(app.m_fFPSLimit, c.limit) << c.monitors;
    // Enumeration leaves the application windowed: the window is not topmost and has the creation size.
    RECT rect = {};
    GetWindowRect(app.m_hWnd, &rect);
    EXPECT_EQ(rect.right - rect.left, LONG(app.m_dwCreationWidth));
    DestroyWindow(app.m_hWnd);
    app.m_pD3D->Release();
  }
}

// ---- Create and CreateDevice ----

TEST_F(SetupTest, CreateLogsTheMachineAndMakesAHardwareDevice) {
  // No monitors are set, so the default single 1024x768 at 60 Hz monitor is used, in full screen.
  SetupApp app;
  app.windowed = 0;
  ASSERT_EQ(app.Create(nullptr), S_OK);
  const std::string log = Log();
  for (const char* line : {"Multimedia timer resolution: ", "Local date/time: ", "User has administrative rights: ",
                           "Monitor 0 found. l: 0 r: 1024 t: 0 b: 768 60 Hz\n", "Adapter description: ",
                           "Chipset VendorId: ", "Caps = ", "GuardBand Left,Top,Right,Botton = ",
                           "PixelShaderVersion = 3.0\n", "MaxPixelShader30InstructionSlots = ",
                           "Using device: HAL (hw vp): ", "Available texture memory: "}) {
    EXPECT_TRUE(Has(log, line)) << line;
  }
  // Monitors are enumerated and logged before the adapter details.
  EXPECT_LT(log.find("Monitor 0 found"), log.find("Adapter description"));
  EXPECT_EQ(app.m_bReady, 1u);
  EXPECT_EQ(app.m_bActive, 1u);
  EXPECT_FALSE(app.m_d3dpp.Windowed);
  EXPECT_EQ(app.m_d3dpp.BackBufferWidth, 1024u);
  // The full-screen back buffer takes the depth format recorded for adapter 0's first mode.
  EXPECT_EQ(app.m_d3dpp.AutoDepthStencilFormat, app.m_Adapters[0].devices[0].modes[0].DepthStencilFormat);
  EXPECT_EQ(app.m_fScreenScaleX, 1.0f);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(app.m_pAnalytics, nullptr);  // "DisableAnalytics" is set
  // Releases the device and window made by Create.
  app.ReleaseEnvironment();
}

TEST_F(SetupTest, FullScreenFailureTriesWindowedThen640x480x16) {
  // The last fall-back is a windowed 16-bit back buffer, which needs a 16-bit desktop.
  UseMachine(MachineFile("desktop_16bit.json"));  // a windowed 16-bit back buffer needs a 16-bit desktop
  SetupApp app;
  app.windowed = 0;
  PrepareForDevice(app);
  // Full screen and windowed both fail; the third attempt, windowed 640x480 R5G6B5 with a copy
  // swap effect, succeeds.
  FailCreateDevice(D3DERR_NOTAVAILABLE, 2);
  ASSERT_EQ(app.CreateDevice(), S_OK);
  const std::string log = Log();
  const std::string expected =
      "ERROR: Failed to create device D3DERR_NOTAVAILABLE\n"
      "       Trying to create device in windowed mode\n"
      "ERROR: Failed to create device D3DERR_NOTAVAILABLE\n"
      "       Trying to create device in 640x480x16 mode\n";
  std::string plain;  // the log without its time stamps
  std::istringstream lines(log);
  // Lines longer than 16 characters lose their first 16, the time stamp; shorter lines are kept
  // whole.
  for (std::string line; std::getline(lines, line);) plain += (line.size() > 16 ? line.substr(16) : line) + "\n";
  EXPECT_TRUE(Has(plain, expected)) << plain;
  EXPECT_TRUE(app.m_d3dpp.Windowed);
  EXPECT_EQ(app.m_d3dpp.BackBufferWidth, 640u);
  EXPECT_EQ(app.m_d3dpp.BackBufferHeight, 480u);
  EXPECT_EQ(app.m_d3dpp.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(app.m_d3dpp.SwapEffect, D3DSWAPEFFECT_COPY);
  EXPECT_TRUE(Has(log, "Using device: HAL"));
  app.ReleaseEnvironment();
}

TEST_F(SetupTest, WindowedFailureGoesStraightTo640x480x16AndLostEndsAtOnce) {
  UseMachine(MachineFile("desktop_16bit.json"));
  {
    SetupApp app;
    PrepareForDevice(app);
    // Starting windowed, one failure skips the windowed retry and goes straight to 640x480x16.
    FailCreateDevice(D3DERR_NOTAVAILABLE, 1);
    ASSERT_EQ(app.CreateDevice(), S_OK);
    EXPECT_FALSE(Has(Log(), "Trying to create device in windowed mode"));
    EXPECT_TRUE(Has(Log(), "Trying to create device in 640x480x16 mode"));
    app.ReleaseEnvironment();
  }
  // Moves the log start past the first application's lines, so "Trying" below can only come from
  // the second one.
  logStart = GetProgramLog()->GetText().size();
  {
    SetupApp app;
    app.windowed = 0;
    PrepareForDevice(app);
    // A lost device gets no fall-back at all: CreateDevice returns the error at once and leaves no
    // device.
    FailCreateDevice(D3DERR_DEVICELOST, 0);
    EXPECT_EQ(app.CreateDevice(), D3DERR_DEVICELOST);
    EXPECT_FALSE(Has(Log(), "Trying"));
    EXPECT_TRUE(Has(Log(), "Can't CreateDevice: D3DERR_DEVICELOST!\n"));
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
  }
}

TEST_F(SetupTest, MultiHeadFailureEndsWindowedWithOneSwapChainPerFurtherAdapter) {
  ASSERT_TRUE(platform::SetTestMonitors("1280x1024@60;1024x768@60+1280+0"));
  UseMachine(MachineFile("two_adapter_group.json"));
  SetupApp app;
  app.windowed = 0;
  // Multi-monitor mode with two adapters in one group; PrepareForDevice maps monitor 1 to adapter
  // 1.
  app.m_dwMultiMonitor = 1;
  PrepareForDevice(app);
  ASSERT_EQ(app.m_dwNumAdapters, 2u);
  ASSERT_EQ(app.m_Monitors[1].nAdapter, 1);
  // Only the adapter-group device fails; the windowed retry then succeeds.
  FailCreateDevice(D3DERR_NOTAVAILABLE, 1);  // the adapter-group device
  ASSERT_EQ(app.CreateDevice(), S_OK);
  EXPECT_TRUE(Has(Log(), "ERROR: Failed to create multihead device D3DERR_NOTAVAILABLE\n"));
  EXPECT_TRUE(app.m_d3dpp.Windowed);
  EXPECT_EQ(app.m_wNumAdditionalSwapChains, 1u);
  // Two live swap chains: the device's own and the additional one for adapter 1.
  EXPECT_EQ(platform::d3d9test::LiveObjects(platform::d3d9test::ObjectType::SwapChain), 2u);
  ASSERT_NE(app.m_Monitors[1].hWnd, nullptr);  // the second monitor got its window
  EXPECT_EQ(app.m_GroupPresentParameters[1].hDeviceWindow, app.m_Monitors[1].hWnd);
  EXPECT_EQ(app.m_GroupPresentParameters[1].BackBufferWidth, 1024u);
  EXPECT_TRUE(app.m_GroupPresentParameters[1].Windowed);
  // The windowed multi-head result has vsync switched off.
  EXPECT_EQ(app.m_bVSync, 0);
  app.ReleaseEnvironment();
}

TEST_F(SetupTest, FailedSwapChainsFallBackToASingleDevice) {
  ASSERT_TRUE(platform::SetTestMonitors("1280x1024@60;1024x768@60+1280+0"));
  UseMachine(MachineFile("two_adapter_group.json"));
  SetupApp app;
  app.windowed = 0;
  app.m_dwMultiMonitor = 1;
  PrepareForDevice(app);
  // The group device fails once, as before, and then the additional swap chain fails with
  // E_OUTOFMEMORY.
  FailCreateDevice(D3DERR_NOTAVAILABLE, 1);
  CallScript chain;
  chain.call = "CreateAdditionalSwapChain";
  chain.result = E_OUTOFMEMORY;
  platform::d3d9test::ScriptCall(chain);
  ASSERT_EQ(app.CreateDevice(), S_OK);
  const std::string log = Log();
  EXPECT_TRUE(Has(log, "ERROR: Failed to create additional swap chain\n"));
  EXPECT_TRUE(Has(log, "ERROR: Failed to create device in multi head mode: E_OUTOFMEMORY\n"));
  EXPECT_TRUE(Has(log, "       Trying to create device when multi head mode is disabled\n"));
  // After that failure, multi-monitor mode is cleared and a single device is made without extra
  // swap chains.
  EXPECT_EQ(app.m_dwMultiMonitor, 0u);
  EXPECT_EQ(app.m_wNumAdditionalSwapChains, 0u);
  EXPECT_TRUE(app.m_d3dpp.EnableAutoDepthStencil);  // the single device has its own depth buffer
  app.ReleaseEnvironment();
}

TEST_F(SetupTest, FailingDirect3DShowsItsMessageAndCreateFails) {
  // Only the call is named; its scripted result keeps its default, and Create then ends with
  // E_FAIL and one error box captioned with the window title.
  CallScript script;
  script.call = "Direct3DCreate9";
  platform::d3d9test::ScriptCall(script);
  SetupApp app;
  EXPECT_EQ(app.Create(nullptr), E_FAIL);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Setup Test");
  EXPECT_EQ(boxes[0].text,
            "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
            "installed on your\nsystem\n\nThis screensaver will now exit.");
  EXPECT_EQ(boxes[0].type, UINT(MB_ICONERROR));
}

// ---- failures that end the process ----

// Runs Create in a forked child whose log goes to `logPath`.
void CreateInChild(const std::string& logPath, DWORD windowed) {
  GetProgramLog()->Open(logPath.c_str());
  // Turns the framework's crash path into exit code 1, the code the D3DERR_NOTAVAILABLE case
  // expects together with its source-location line.
  g_pfnCrashCallback = [] { ExitProcess(1); };
  SetupApp app;
  app.windowed = windowed;
  app.Create(nullptr);
  // 42 matches none of the expected codes, so a Create that returns makes EXPECT_EXIT fail.
  ExitProcess(42);  // not reached when Create ends the process
}

class SetupExitTest : public SetupTest {
protected:
  void SetUp() override {
    SetupTest::SetUp();
    // The child's memory is not shared with the parent, so boxes are read back from the record
    // file instead of the in-process hook.
    platform::SetMessageBoxHook(nullptr);  // boxes go to the record file the child shares
    setenv("LUMIVALE_MSGBOX_ANSWER", "1", 1);
    setenv("LUMIVALE_TEST_CHILD", "1", 1);  // the re-started child keeps this home
    logPath = testenv::Home() + "/child.log";
    // Records written before this test are skipped by NewBoxes.
    boxesBefore = platform::ReadMessageBoxRecords().size();
  }
  std::vector<platform::MessageBoxRecord> NewBoxes() {
    std::vector<platform::MessageBoxRecord> all = platform::ReadMessageBoxRecords();
    // std::min guards against a record file that is now shorter than the noted count; that case
    // yields an empty list.
    return std::vector<platform::MessageBoxRecord>(all.begin() + std::min(all.size(), boxesBefore), all.end());
  }
  std::string logPath;
  size_t boxesBefore = 0;
};

struct ExitCase {
  HRESULT result;
  int exitCode;
  const char* boxText;  // null: no box
  const char* logLine;
};

class DeviceFailureExitTest : public SetupExitTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(DeviceFailureExitTest, EndsTheProcessAsSpecified) {
  // The threadsafe style runs the child by re-executing the test binary for this test only, which
  // is why the child's environment variables are set in SetUp.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ExitCase& c = GetParam();
  // Every CreateDevice call fails with the case's result.
  FailCreateDevice(c.result, 0);
  EXPECT_EXIT(CreateInChild(logPath, 0), ::testing::ExitedWithCode(c.exitCode), "");
  const std::string log = ReadFile(logPath);
  EXPECT_TRUE(Has(log, c.logLine)) << log;
  const auto records = NewBoxes();
  if (c.boxText) {
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, c.boxText);
    EXPECT_EQ(records[0].caption, "Setup Test");
    EXPECT_EQ(records[0].type, UINT(MB_ICONERROR));
  } else {
    EXPECT_TRUE(records.empty());
  }
}

// Device lost exits with 0 and no box. The two memory errors exit with 0 after their box.
// D3DERR_NOTAVAILABLE exits with 1 through the crash callback after logging where the error came
// from.
INSTANTIATE_TEST_SUITE_P(
    Results, DeviceFailureExitTest,
    ::testing::Values(
        ExitCase{D3DERR_DEVICELOST, 0, nullptr, "Can't CreateDevice: D3DERR_DEVICELOST!"},
        ExitCase{E_OUTOFMEMORY, 0, "Not enough memory.\n\nThis screensaver will now exit.",
                 "Can't CreateDevice: E_OUTOFMEMORY!"},
        ExitCase{D3DERR_OUTOFVIDEOMEMORY, 0, "Not enough video memory for selected mode.\n\nThis screensaver will now exit.",
                 "Can't CreateDevice: D3DERR_OUTOFVIDEOMEMORY!"},
        ExitCase{D3DERR_NOTAVAILABLE, 1, nullptr, "Error in src\\D3DApplication\\d3dapp, line "}),
    [](const ::testing::TestParamInfo<ExitCase>& info) {
      // Parameter names may hold only letters, digits and underscores, so every other character in
      // the error name becomes '_'.
      std::string name = GetErrorName(info.param.result);
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(SetupExitTest, NoUsableAdapterLogsTheIdentifiersAndShowsItsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // This machine has no adapter with usable modes, so Create ends the process with code 0.
  UseMachine(MachineFile("small_modes.json"));
  EXPECT_EXIT(CreateInChild(logPath, 1), ::testing::ExitedWithCode(0), "");
  const std::string log = ReadFile(logPath);
  EXPECT_TRUE(Has(log, "No hardware-accelerated Direct3D devices")) << log;
  EXPECT_TRUE(Has(log, "Device 0:")) << log;
  EXPECT_LT(log.find("Device 0:"), log.find("Adapter description: "));
  // No monitor line, so the process ends before monitors are enumerated.
  EXPECT_FALSE(Has(log, "Monitor 0 found"));
  const auto records = NewBoxes();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text.rfind("No hardware-accelerated Direct3D devices were found.\n", 0), 0u) << records[0].text;
  EXPECT_TRUE(Has(records[0].text, "example.com"));
  // The last 33 characters are the two newlines plus the 31-character closing sentence.
  EXPECT_EQ(records[0].text.substr(records[0].text.size() - 33), "\n\nThis screensaver will now exit.");
}

}  // namespace

// ---- the player's registry switches ----

// "EnableVSync" of HKLM "Software\Quenvardis": the text "1" turns vsync on, any other text off; a value
// that is missing or not text keeps the default, on. The device is created with the interval it gives.
TEST_F(SetupTest, EnableVSyncGivesThePresentInterval) {
  // The constructor reads the switch, so each row writes the value before the application is
  // built.
  const char kKey[] = "Software\\Quenvardis";
  struct Row {
    const char* value;  // null: no value; "dword": a REG_DWORD 0
    BYTE vsync;
  } rows[] = {{"1", 1}, {"0", 0}, {"yes", 0}, {"", 0}, {nullptr, 1}, {"dword", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(none)");
    // Removed first, so a row without a value sees no value left by the previous row.
    RegRemoveValue(HKEY_LOCAL_MACHINE, kKey, "EnableVSync", true);
    if (row.value && std::string(row.value) == "dword") {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key,
                                nullptr),
                ERROR_SUCCESS);
      const DWORD zero = 0;
      // A REG_DWORD 0 is not text, so it keeps the default of 1 even though its number is zero.
      RegSetValueExA(key, "EnableVSync", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero);
      RegCloseKey(key);
    } else if (row.value) {
      ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kKey, "EnableVSync", row.value, true), S_OK);
    }
    PlayerSetupApp app;
    EXPECT_EQ(app.m_bVSync, row.vsync);
    PrepareForDevice(app);
    ASSERT_EQ(app.CreateDevice(), S_OK) << Log();
    // Vsync 1 presents once per refresh; 0 presents immediately.
    EXPECT_EQ(app.m_d3dpp.PresentationInterval, row.vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE);
    app.ReleaseEnvironment();
  }
  // Removed again, so later tests start without the switch.
  RegRemoveValue(HKEY_LOCAL_MACHINE, kKey, "EnableVSync", true);
}
