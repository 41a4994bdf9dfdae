// The framework's loop, messages and power handling, in-process on the null Direct3D device and the
// headless window back end.
#include "player/D3DApplication.h"
#include "player/scene/Lumivale.h"
#include "support/app_device.h"

#include "engine/core/Log.h"
#include "engine/render/DeviceStateManager.h"

#include <d3dx9.h>
#include <lumivale/d3d9_test.h>
#include <lumivale/testhooks.h>
#include <lumivale/user_testhooks.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

WORD GetTranslationResourceId() { return 111; }

namespace {

// Counts occurrences of part in text, overlapping ones included, because each search resumes one
// character after the last match; for example "aaa" holds "aa" twice.
int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Returns the program log's text, which the tests search for lines the code under test writes.
std::string LogText() { return GetProgramLog()->GetText(); }

// A framework application whose frame is one clear in a known colour.
class ColorApp : public CD3DApplication {
public:
  explicit ColorApp(const char* commandLine) : CD3DApplication(commandLine) {}
  // Each frame is a single clear of the render target to color, so any pixel of a captured image
  // should read back as that colour.
  HRESULT Render() override {
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
    return S_OK;
  }
  // The testing-mode image files are named from this value: "Shot" gives Shot01.jpg and
  // Shot02.jpg, and a name holding a folder that does not exist makes every image fail to be
  // created.
  std::string GetProductName() override { return productName; }

  // The gl fade test expects half of each channel of this colour: (40, 160, 220) at fade 0.5 gives
  // (20, 80, 110).
  D3DCOLOR color = D3DCOLOR_XRGB(40, 160, 220);
  std::string productName = "Shot";
};

// Width, height and a pixel near the top-left corner (where a window at the monitor's origin shows).
struct Image {
  // All fields stay zero when the file cannot be loaded, so a missing image fails the size checks.
  UINT width = 0, height = 0;
  D3DCOLOR corner = 0;
};
// Loads the file into a system-memory A8R8G8B8 texture at the file's own size, with no filtering
// so pixels are not resampled, then reads the pixel at row 16, column 16.
Image ReadImage(IDirect3DDevice9* device, const std::string& path) {
  Image image;
  D3DXIMAGE_INFO info = {};
  IDirect3DTexture9* texture = nullptr;
  // D3DX_DEFAULT_NONPOW2 keeps the file's width and height instead of rounding them up to a power
  // of two, so info holds the real image size.
  if (FAILED(D3DXCreateTextureFromFileExA(device, path.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                          D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0,
                                          &info, nullptr, &texture)))
    return image;
  image.width = info.Width;
  image.height = info.Height;
  D3DLOCKED_RECT locked = {};
  if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
    // Rows are stepped by Pitch, the byte length of a locked row, which can be larger than width
    // times four; the column is then indexed in 4-byte pixels.
    const BYTE* row = static_cast<const BYTE*>(locked.pBits) + 16 * locked.Pitch;
    image.corner = reinterpret_cast<const D3DCOLOR*>(row)[16];
    texture->UnlockRect(0);
  }
  // The texture is released even when the lock failed.
  texture->Release();
  return image;
}

// Compares the blue, green and red bytes (shifts 0, 8 and 16) and ignores alpha in bits 24 to 31.
// JPEG compression shifts colours slightly, hence the tolerance: 0x28A0DC against 0x2BA0DC differs
// by 3 in red and passes with tolerance 3.
bool CloseTo(D3DCOLOR a, D3DCOLOR b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// Runs the test in a fresh empty folder, so images land where the test looks.
class InFreshFolder : public ::testing::Test {
protected:
  // mkdtemp replaces the trailing XXXXXX of the writable buffer in place and returns null on
  // failure. A failed ASSERT in SetUp stops the test before its body runs; chdir makes relative
  // image names land in the new folder.
  void SetUp() override {
    std::string pattern = std::string(std::getenv("LUMIVALE_HOME")) + "/cwdXXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    folder = pattern;
    ASSERT_EQ(chdir(folder.c_str()), 0);
  }
  // The folder the test runs in, used to build the paths of the images to read back.
  std::string folder;
};

}  // namespace

// ---- frame pacing and copies ----

TEST(FitIntoRectTest, KeepsTheAspectRatioCentred) {
  // Source size, target size and the expected rectangle. For the first row the scale is 1280/1024
  // = 1.25, so the height becomes 960 and (1024 - 960) / 2 = 32 goes above and below. For the
  // second the scale is 1080/1024, the width 1280 * 1080 / 1024 = 1350, and (1920 - 1350) / 2 =
  // 285 on each side.
  struct Case {
    UINT sw, sh, tw, th;
    RECT expected;
  } cases[] = {
      {1024, 768, 1280, 1024, {0, 32, 1280, 992}},     // taller target: bars above and below
      {1280, 1024, 1920, 1080, {285, 0, 1635, 1080}},  // wider target: bars left and right
      {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},    // same size
      {800, 600, 1024, 768, {0, 0, 1024, 768}},        // same ratio, scaled
  };
  for (const Case& c : cases) {
    const RECT r = FitIntoRect(c.sw, c.sh, c.tw, c.th);
    // Only the first check of a case prints its sizes, and a failure of any of the four shows up
    // next to it.
    EXPECT_EQ(r.left, c.expected.left) << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

// At 25 frames per second the period is 40 ms. The test clock is set in nanoseconds, so each
// millisecond step is multiplied by 1,000,000.
TEST(FrameLimiterTest, AveragesTheLimitWhenTurnsAreLate) {
  uint64_t now = 1'000'000'000ull;
  platform::SetTestMonotonic(now);
  ColorApp app("");
  app.m_fFPSLimit = 25.0f;
  // The result of the first call is ignored; later calls measure from this time.
  app.IsFrameDue();  // starts the limiter's clock

  // Irregular turns of 7 to 43 ms for ten seconds: the remainder of each period carries over.
  const unsigned steps[] = {7, 13, 43, 29, 11, 31, 19, 37, 23, 17};
  unsigned elapsed = 0, due = 0;
  // The ten steps add up to 230 ms and repeat until 10,000 ms have passed. If a late turn's
  // surplus were dropped, fewer than 250 frames would be due.
  for (int turn = 0; elapsed < 10000; ++turn) {
    const unsigned step = steps[turn % 10];
    elapsed += step;
    now += uint64_t(step) * 1'000'000;
    platform::SetTestMonotonic(now);
    if (app.IsFrameDue()) ++due;
  }
  // 10,000 ms / 40 ms = 250 frames, with a margin of two for the first and last partial periods.
  EXPECT_NEAR(double(due), 250.0, 2.0);

  // Several periods late: one frame, and only the remainder of the last period counts.
  now += 135'000'000;
  platform::SetTestMonotonic(now);
  // This unchecked call settles whatever the irregular run left over. After a gap of several
  // periods only 135 mod 40 = 15 ms remains, so the checks below start from a known carry.
  app.IsFrameDue();
  now += 135'000'000;
  platform::SetTestMonotonic(now);
  EXPECT_TRUE(app.IsFrameDue());   // 135 ms: due, 15 ms carried
  now += 20'000'000;
  platform::SetTestMonotonic(now);
  EXPECT_FALSE(app.IsFrameDue());  // 15 + 20 ms < 40 ms
  now += 10'000'000;
  platform::SetTestMonotonic(now);
  EXPECT_TRUE(app.IsFrameDue());   // 15 + 30 ms
  // Clears the fixed clock so later tests do not run on it.
  platform::ClearTestClock();
}

// ---- countdowns ----

TEST(PowerCountdownTest, SleepEndsWithBothPowerCallsFailingAndIsNotRetried) {
  uint64_t now = 5'000'000'000ull;
  platform::SetTestMonotonic(now);
  ColorApp app("");
  app.m_bActive = 1;
  // A timeout of 600 marks the countdown as enabled, and the countdown of 0.5 s runs out within
  // the one second added below.
  app.m_nSleepTimeout = 600;
  app.m_fSleepCountdown = 0.5f;
  app.UpdateSleepCountdown();  // first check: the time base
  EXPECT_EQ(app.m_bActive, 1u);
  now += 1'000'000'000;
  platform::SetTestMonotonic(now);
  // The countdown goes below zero here. Both power calls fail in this environment, and the run is
  // ended by posting WM_CLOSE.
  app.UpdateSleepCountdown();

  const std::string log = LogText();
  EXPECT_EQ(CountOf(log, "PM: executing SetSuspendState\n"), 1);
  EXPECT_EQ(CountOf(log, "PM: SetSuspendState call failed! Error code: "), 1);
  EXPECT_EQ(CountOf(log, "PM: SetSystemPowerState call failed! Error code: "), 1);
  // The timeout is set to zero after the attempt, which is what keeps the call at the end from
  // trying to sleep again.
  EXPECT_EQ(app.m_nSleepTimeout, 0);
  EXPECT_EQ(app.m_bActive, 0u);
  MSG msg;
  // With a null window handle PeekMessageA takes any message of this thread, including one posted
  // to the application's window.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_CLOSE));

  now += 5'000'000'000ull;
  platform::SetTestMonotonic(now);
  app.UpdateSleepCountdown();
  EXPECT_EQ(CountOf(LogText(), "PM: executing SetSuspendState\n"), 1);
  platform::ClearTestClock();
}

TEST(PowerCountdownTest, TheManagersEventAloneSwitchesTheMonitorOff) {
  // Named auto-reset events, created before the application is constructed; the next check expects
  // the application to hold a handle to the power-off event by then.
  HANDLE powerOff = CreateEventA(nullptr, FALSE, FALSE, "Quenvardis screensaver manager event monitor power off");
  HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, "Quenvardis screensaver manager event stop timer");
  ColorApp app("");
  ASSERT_NE(app.m_hMonitorPowerOffEvent, nullptr);
  app.m_bActive = 1;
  app.m_nMonitorOffTimeout = 1;
  app.m_fMonitorOffCountdown = -5.0f;  // long past: still not switched off while the event waits
  // While the event is not signalled the countdown never switches the monitor off, and each update
  // sets it back to the timeout of 1 s instead of letting it fall further below zero.
  for (int turn = 0; turn < 3; ++turn) app.UpdateMonitorOffCountdown();
  EXPECT_EQ(app.m_bMonitorOff, 0u);
  EXPECT_EQ(app.m_fMonitorOffCountdown, 1.0f);

  // Once the event is signalled, one update switches the monitor off, pauses the application and
  // signals the stop-timer event.
  SetEvent(powerOff);
  app.UpdateMonitorOffCountdown();
  EXPECT_EQ(app.m_bMonitorOff, 1u);
  EXPECT_EQ(app.m_bActive, 0u);
  // A zero timeout only tests whether the auto-reset event is signalled and, if it is, resets it.
  EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
  const std::string log = LogText();
  EXPECT_NE(log.find("PM: m_hMonitorPowerOffEvent is signaling\n"), std::string::npos);
  EXPECT_NE(log.find("PM: sending SC_MONITORPOWER\n"), std::string::npos);

  // A timeout of 0 turns the countdown off, whatever the event says.
  ColorApp other("");
  other.m_nMonitorOffTimeout = 0;
  // The event is signalled again for the second application, because the first one's wait may
  // already have reset it.
  SetEvent(powerOff);
  other.UpdateMonitorOffCountdown();
  EXPECT_EQ(other.m_bMonitorOff, 0u);
  CloseHandle(powerOff);
  CloseHandle(stop);
}

// ---- messages ----

TEST(MsgProcTest, OnlyRealUserActivityRestartsTheCountdowns) {
  HANDLE restart = CreateEventA(nullptr, FALSE, FALSE, "Quenvardis screensaver manager event restart timer");
  HANDLE start = CreateEventA(nullptr, FALSE, FALSE, "Quenvardis screensaver manager event start timer");
  ColorApp app("");
  // Gives the application a 320 by 240 device and window to receive the messages.
  AttachDevice(app, 320, 240, false);
  app.m_nSleepTimeout = 900;
  app.m_nMonitorOffTimeout = 600;
  app.m_fSleepCountdown = 10.0f;
  app.m_fMonitorOffCountdown = 20.0f;
  HWND w = app.m_hWnd;

  app.MsgProc(w, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));  // the first position is only recorded
  app.MsgProc(w, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));  // no movement
  EXPECT_EQ(app.m_fSleepCountdown, 10.0f);
  EXPECT_EQ(app.m_fMonitorOffCountdown, 20.0f);
  EXPECT_NE(WaitForSingleObject(restart, 0), WAIT_OBJECT_0);

  app.MsgProc(w, WM_MOUSEMOVE, 0, MAKELPARAM(11, 10));
  // A one-pixel move counts as activity: both countdowns restart from their timeouts, 900 and 600,
  // and the restart-timer event is signalled.
  EXPECT_EQ(app.m_fSleepCountdown, 900.0f);
  EXPECT_EQ(app.m_fMonitorOffCountdown, 600.0f);
  EXPECT_EQ(WaitForSingleObject(restart, 0), WAIT_OBJECT_0);

  // Input while this program has the monitor off switches it back on.
  app.m_bMonitorOff = 1;
  app.m_bActive = 0;
  app.MsgProc(w, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(app.m_bMonitorOff, 0u);
  EXPECT_EQ(app.m_bActive, 1u);
  EXPECT_EQ(WaitForSingleObject(start, 0), WAIT_OBJECT_0);
  EXPECT_NE(LogText().find("PM: monitor power on\n"), std::string::npos);

  // Another program's SC_MONITORPOWER: the loop switches off its own way.
  app.MsgProc(w, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
  EXPECT_EQ(app.m_fMonitorOffCountdown, -1.0f);
  EXPECT_NE(LogText().find("SC_MONITORPOWER received.\n"), std::string::npos);

  // Alt+Space and dragging do nothing in full screen.
  EXPECT_EQ(app.MsgProc(w, WM_SYSCOMMAND, SC_KEYMENU, 0), 1);
  EXPECT_EQ(app.MsgProc(w, WM_NCHITTEST, 0, 0), HTCLIENT);
  CloseHandle(restart);
  CloseHandle(start);
}

TEST(MsgProcTest, MonitorPowerNotificationsPauseAndResume) {
  ColorApp app("");
  AttachDevice(app, 320, 240, true);
  // DataLength claims four bytes while POWERBROADCAST_SETTING declares a single Data byte, so the
  // extra bytes give the read room past Data[0].
  struct {
    POWERBROADCAST_SETTING setting;
    BYTE more[4];
  } message = {};
  message.setting.PowerSetting = GUID_MONITOR_POWER_ON;
  message.setting.DataLength = sizeof(DWORD);
  const LPARAM lParam = reinterpret_cast<LPARAM>(&message.setting);

  // Data 0 reports the monitor off, which pauses the application; Data 1 reports it on again and
  // resumes.
  message.setting.Data[0] = 0;
  app.MsgProc(app.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, lParam);
  EXPECT_EQ(app.m_bMonitorOn, 0);
  EXPECT_EQ(app.m_bActive, 0u);
  message.setting.Data[0] = 1;
  app.MsgProc(app.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, lParam);
  EXPECT_EQ(app.m_bMonitorOn, 1);
  EXPECT_EQ(app.m_bActive, 1u);
  const std::string log = LogText();
  EXPECT_NE(log.find("PBT_POWERSETTINGCHANGE received: Monitor Off\n"), std::string::npos);
  EXPECT_NE(log.find("PBT_POWERSETTINGCHANGE received: Monitor On\n"), std::string::npos);
  // Returning TRUE to PBT_APMQUERYSUSPEND grants the suspend request.
  EXPECT_EQ(app.MsgProc(app.m_hWnd, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 1);
}

TEST(MsgProcTest, CloseReleasesTheEnvironmentAndQuits) {
  ColorApp app("");
  AttachDevice(app, 320, 240, true);
  // Handling WM_CLOSE returns 0 and releases the device and the Direct3D object, the device first,
  // as the log order checked below shows.
  EXPECT_EQ(app.MsgProc(app.m_hWnd, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(app.m_pd3dDevice, nullptr);
  EXPECT_EQ(app.m_pD3D, nullptr);
  EXPECT_EQ(app.m_bActive, 0u);
  const std::string log = LogText();
  EXPECT_LT(log.find("Release m_pd3dDevice\n"), log.find("FinalCleanup\n"));
  MSG msg;
  bool quit = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
  EXPECT_TRUE(quit);
}

// ---- testing mode ----

TEST(TestingModeSwitchTest, NumbersAreReadInOnePassAndOutOfRangeIsRefused) {
  // Thirty thousand leading zeros before the 7 must still give 7, because the digits are read one
  // by one in a single pass and zeros never push the value past the DWORD range.
  const std::string longZeros = "/TESTINGMODE=0,0," + std::string(30000, '0') + "7";
  // Each case gives the command line, whether testing mode is on, and the shot count, lead-in and
  // interval it should give.
  const struct {
    std::string line;
    bool on;
    DWORD shots, leadIn, interval;
  } cases[] = {
      {longZeros, true, 0, 0, 7},  // a command line can hold this many digits
      {"x /TESTINGMODE=3,2,1", true, 3, 2, 1},
      {"/TESTINGMODE=4294967295,0,1", true, 4294967295u, 0, 1},
      {"/TESTINGMODE=4294967296,0,1", false, 0, 0, 0},
      {"/TESTINGMODE=1,2", false, 0, 0, 0},
      {"/TESTINGMODE=1,,2", false, 0, 0, 0},
      {"/TESTINGMODE=a,1,2 /TESTINGMODE=5,6,7", true, 5, 6, 7},
      {"/testingmode=1,2,3", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ColorApp app(c.line.c_str());
    // Only the first 40 characters of the command line go into failure messages, so the long line
    // does not flood the output.
    const std::string shown = c.line.substr(0, 40);
    EXPECT_EQ(app.m_bTestingMode, c.on ? 1 : 0) << shown;
    EXPECT_EQ(app.m_dwTestShots, c.shots) << shown;
    EXPECT_EQ(app.m_dwTestLeadIn, c.leadIn) << shown;
    EXPECT_EQ(app.m_dwTestInterval, c.interval) << shown;
  }
}

TEST_F(InFreshFolder, TestingModeWritesImagesOfTheClearColour) {
  // Two shots, with a lead-in and an interval of one each.
  ColorApp app("x /TESTINGMODE=2,1,1");
  ASSERT_EQ(app.m_bTestingMode, 1);
  AttachDevice(app, 320, 240, true);
  IDirect3DDevice9* reader = app.m_pd3dDevice;
  // The extra reference keeps the device usable for reading the images back after Run has released
  // the application's reference.
  reader->AddRef();  // the run releases the application's reference
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(app.m_pd3dDevice, nullptr);  // the environment was released
  for (const char* name : {"Shot01.jpg", "Shot02.jpg"}) {
    const Image image = ReadImage(reader, folder + "/" + name);
    EXPECT_EQ(image.width, 1024u) << name;  // the display mode of the default monitor
    EXPECT_EQ(image.height, 768u) << name;
    EXPECT_TRUE(CloseTo(image.corner, app.color, 6)) << std::hex << image.corner;
  }
  // access returns nonzero when the file does not exist, so exactly two images were written.
  EXPECT_NE(access((folder + "/Shot03.jpg").c_str(), F_OK), 0);
  reader->Release();
}

TEST_F(InFreshFolder, TestingModeImagesHoldTheFadeDrawnOnGl) {
  // On gl the start-up fade is drawn: half of black over the clear colour (on null only the clear).
  platform::d3d9test::SetBackendFactory(platform::d3d9test::GlBackendFactory());
  ColorApp app("x /TESTINGMODE=1,1,1");
  AttachDevice(app, 320, 240, true);
  // With fade 0.5 the expected pixel is half of the clear colour: (20, 80, 110).
  app.m_fFade = 0.5f;
  IDirect3DDevice9* reader = app.m_pd3dDevice;
  reader->AddRef();
  EXPECT_EQ(app.Run(), 0);
  const Image image = ReadImage(reader, folder + "/Shot01.jpg");
  EXPECT_TRUE(CloseTo(image.corner, D3DCOLOR_XRGB(20, 80, 110), 3)) << std::hex << image.corner;
  reader->Release();
  platform::d3d9test::SetBackendFactory(nullptr);
}

TEST_F(InFreshFolder, TestingModeImageHasTheMonitorsSizeForASmallerWindow) {
  // A single 1920 by 1080 monitor at 60 Hz. The image takes the monitor's size, not the 800 by 600
  // window's.
  ASSERT_TRUE(platform::SetTestMonitors("1920x1080@60"));
  ColorApp app("/TESTINGMODE=1,0,1");
  AttachDevice(app, 800, 600, true);
  IDirect3DDevice9* reader = app.m_pd3dDevice;
  reader->AddRef();
  EXPECT_EQ(app.Run(), 0);
  const Image image = ReadImage(reader, folder + "/Shot01.jpg");
  EXPECT_EQ(image.width, 1920u);
  EXPECT_EQ(image.height, 1080u);
  reader->Release();
}

TEST_F(InFreshFolder, AFailedImageIsLoggedAndTheRunGoesOn) {
  ColorApp app("/TESTINGMODE=2,0,1");
  // No such folder exists under the fresh folder, so both shots fail, each with its own log line,
  // and the run still reaches FinalCleanup.
  app.productName = "no such folder\\Shot";  // the file cannot be created
  AttachDevice(app, 320, 240, true);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(CountOf(LogText(), "could not be created."), 2);
  EXPECT_NE(LogText().find("FinalCleanup\n"), std::string::npos);
}

// ---- the scene class ----

TEST(LoadingScreenTest, WithoutALogoTheScreenIsDrawnOnBlack) {
  Lumivale app("");  // this test program has neither "logo.jpg" nor resource 104
  AttachDevice(app, 320, 240, true);
  // Two loading steps in total, and the screen is drawn for step one.
  app.m_nLoadingTotal = 2;
  // The result is dropped here so that the log read below holds only what DrawLoadingScreen
  // records.
  platform::d3d9test::TakeDrawLog(app.m_pd3dDevice);
  app.DrawLoadingScreen(1);
  EXPECT_EQ(app.m_pLogoTexture, nullptr);
  int draws = 0, presents = 0;
  // Every clear must be opaque black, the first draw must have no texture, and there must be three
  // draws and one present.
  for (const platform::d3d9test::LogEntry& entry : platform::d3d9test::TakeDrawLog(app.m_pd3dDevice)) {
    if (entry.kind == platform::d3d9test::LogKind::Clear) {
      EXPECT_EQ(entry.color, D3DCOLOR_ARGB(255, 0, 0, 0));
    }
    if (entry.kind == platform::d3d9test::LogKind::Present) ++presents;
    if (entry.kind != platform::d3d9test::LogKind::Draw) continue;
    if (draws++ == 0) {
      EXPECT_TRUE(entry.textures.empty() || entry.textures[0] == nullptr) << "the logo quad, untextured";
    }
  }
  EXPECT_EQ(draws, 3) << "the logo's quad and the bar's two";
  EXPECT_EQ(presents, 1);
}

TEST(LumivaleTest, IdentityAndStartupFade) {
  Lumivale app("");
  EXPECT_EQ(app.GetProductName(), "Lumivale");
  EXPECT_EQ(app.m_strProductTitle, "Lumivale 3D Screensaver");
  EXPECT_EQ(app.m_strWallpaperTitle, "Lumivale 3D Animated Wallpaper");
  EXPECT_EQ(app.GetProductKey(), "lumivale");
  EXPECT_EQ(app.GetVersionString(), "1.2");
  EXPECT_EQ(app.m_dwMinDepthBits, 24u);
  EXPECT_EQ(app.m_dwMinStencilBits, 8u);
  EXPECT_EQ(app.m_bWallpaperMode, 0);

  Lumivale wallpaper("/wallpaper");
  EXPECT_EQ(wallpaper.m_bWallpaperMode, 1);
  // Wallpaper mode also sets a frame limit of 25.
  EXPECT_EQ(wallpaper.m_fFPSLimit, 25.0f);
  // Upper-case "/W" does not turn wallpaper mode on, while other tests use "/w" for it.
  Lumivale upper("/W");
  EXPECT_EQ(upper.m_bWallpaperMode, 0);
}

TEST(LumivaleTest, FadeRisesOverThreeSecondsOfTheTestClock) {
  Lumivale app("/TESTINGMODE=1,1,1");
  // With speed 0.04, 25 timer updates stand for one second in this test. The expected values
  // follow sin(90° * t / 3): 1 s gives 0.5, 2 s about 0.866, and 74 updates, 2.96 s, about
  // 0.99978.
  app.m_pGlobalTimer->SetSpeed(0.04f);
  const struct {
    int frames;
    float fade;
  } cases[] = {{0, 0.0f}, {25, 0.5f}, {50, 0.8660254f}, {74, 0.99978f}};
  int done = 0;
  for (const auto& c : cases) {
    // done carries over between cases, so the timer is only ever advanced up to each case's total
    // frame count before the fade is computed.
    for (; done < c.frames; ++done) app.m_pGlobalTimer->Update();
    app.UpdateFrame();
    EXPECT_NEAR(app.m_fFade, c.fade, 1e-3) << c.frames;
  }
}

// ---- the render window's frame limit ----

TEST(RenderWindowTest, FrameLimitFollowsTheMonitorsRefreshRate) {
  setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
  const struct {
    const char* monitors;
    float limit;
  } cases[] = {{"1024x768@60", 30.0f}, {"1024x768@50", 25.0f}, {"1024x768@75", 25.0f}, {"1024x768@100", 25.0f},
               {"1024x768@144", 30.0f}};
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SetTestMonitors(c.monitors));
    ColorApp app("");
    // CreateRenderWindow is called only after the Direct3D object is created and the adapters and
    // monitors are enumerated; each case then destroys its window and releases the object, so the
    // next case starts clean.
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(app.m_pD3D, nullptr);
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    app.EnumerateMonitors();
    ASSERT_EQ(app.CreateRenderWindow(), S_OK) << c.monitors;
    EXPECT_EQ(app.m_fFPSLimit, c.limit) << c.monitors;
    DestroyWindow(app.m_hWnd);
    app.m_hWnd = nullptr;
    app.m_pD3D->Release();
    app.m_pD3D = nullptr;
  }
}

// ---- the wallpaper's idle hook ----

TEST(WallpaperIdleTest, PausesForAScreensaverAndResumesWhenItHasEnded) {
  uint64_t now = 9'000'000'000ull;
  platform::SetTestMonotonic(now);
  Lumivale app("/w");
  app.m_bActive = 1;
  app.m_hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, "Quenvardis Animated Wallpaper pause event");
  // Advances the test clock by the given milliseconds and runs one idle turn.
  auto turn = [&](unsigned milliseconds) {
    now += uint64_t(milliseconds) * 1'000'000;
    platform::SetTestMonotonic(now);
    app.OnIdle();
  };
  // A zero step sets the time the later checks measure from.
  turn(0);  // the first check time

  // A screensaver starts: it holds its mutex and signals the pause event once.
  HANDLE screensaver = CreateMutexA(nullptr, TRUE, "Quenvardis Screensaver mutex");
  // Opened by name and signalled once, then the handle is closed; the application keeps its own
  // handle to the auto-reset event.
  HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quenvardis Animated Wallpaper pause event");
  ASSERT_NE(pause, nullptr);
  SetEvent(pause);
  CloseHandle(pause);
  // Only 500 ms have passed since the first check, so nothing is checked yet.
  turn(500);
  EXPECT_EQ(app.m_bActive, 1u);  // checked at most once a second
  // 1100 ms have now passed, so the check runs, sees the signal and pauses.
  turn(600);
  EXPECT_EQ(app.m_bActive, 0u);
  EXPECT_TRUE(app.m_bPausedByScreensaver);
  turn(1100);
  EXPECT_EQ(app.m_bActive, 0u);  // the screensaver still runs

  // Closing the only handle removes the mutex, so the next check, a second later, resumes the
  // wallpaper and clears the pause flag.
  CloseHandle(screensaver);
  turn(1100);
  EXPECT_EQ(app.m_bActive, 1u);
  EXPECT_FALSE(app.m_bPausedByScreensaver);
  platform::ClearTestClock();
}
