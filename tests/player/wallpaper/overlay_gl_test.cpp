// The wallpaper's overlay mode in the player's scene on the gl back end ("/w" with composition off and
// overlay hardware answered): the set-up's lines and the desktop it applies, the colour key after the
// second frame, the shown overlay against the scene target as read back (the renderer's formulas on
// the CPU path, the shader's conversion through "Overlay.psh"), "Stop", "Start" and the end of the
// run; and without overlay hardware the box that ends the run with composition on again.
// Pictures: build/proof/wallpaper/overlay-*.png (the scene target and the overlay decoded to RGB).
#include "player/scene/scene_gl_harness.h"

#include <lumivale/ddraw_test.h>
#include <lumivale/desktop_testhooks.h>
#include <lumivale/user_testhooks.h>
#include <win32/gdi_paint.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/win32/system/answers.h"
#include "player/RenderToDesktop.h"
#include "support/log_mark.h"
#include "support/test_env.h"

WORD GetTranslationResourceId() { return 111; }

namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";
const char kUserWallpaper[] = "C:\\Users\\user\\Pictures\\lake.bmp";
const COLORREF kUserColor = 0x336699;
const COLORREF kColorKey = 0x100010;

std::string WallpaperStyle() {
  std::string style = "<missing>";
  RegReadString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", style, false);
  return style;
}

std::string DesktopWallpaper() {
  char path[260] = {};
  SystemParametersInfoA(SPI_GETDESKWALLPAPER, sizeof path, path, 0);
  return path;
}

// The user's desktop before the player starts, composition off or on.
void PrepareUserDesktop(bool compositionOn) {
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", "10", true), S_OK);
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(kUserWallpaper), 0));
  const INT element = COLOR_BACKGROUND;
  ASSERT_TRUE(SetSysColors(1, &element, &kUserColor));
  if (compositionOn)
    SwitchCompositionOn();
  else
    SwitchCompositionOff();
  ASSERT_EQ(CompositionEnabled(), compositionOn);
}

// The user's desktop as it was, composition on again.
void ExpectUserDesktop() {
  EXPECT_EQ(WallpaperStyle(), "10");
  EXPECT_EQ(DesktopWallpaper(), kUserWallpaper);
  EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), kUserColor);
  EXPECT_TRUE(CompositionEnabled());
}

// "<folder of this program>\Background.bmp", the program being the player here.
std::string BackgroundBitmap() {
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, sizeof module - 1);
  std::string path = module;
  return path.substr(0, path.find_last_of('\\') + 1) + "Background.bmp";
}

// The overlay's view of the desktop while the wallpaper runs.
void ExpectOverlayDesktop() {
  EXPECT_EQ(WallpaperStyle(), "2");
  EXPECT_EQ(DesktopWallpaper(), BackgroundBitmap());
  EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), kColorKey);
  EXPECT_FALSE(CompositionEnabled());
}

// The scene target's pixels as read back, also kept as a picture.
scenegl::Picture ReadSceneTarget(Lumivale& app, const std::string& file) {
  IDirect3DDevice9* device = app.m_pd3dDevice;
  const UINT width = app.m_d3dsdBackBuffer.Width, height = app.m_d3dsdBackBuffer.Height;
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* copy = nullptr;
  scenegl::Picture picture;
  if (SUCCEEDED(app.m_pSceneTarget->GetTexture()->GetSurfaceLevel(0, &target)) &&
      SUCCEEDED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
      SUCCEEDED(device->GetRenderTargetData(target, copy)))
    picture = scenegl::ReadSurface(copy, width, height, file);
  if (copy) copy->Release();
  if (target) target->Release();
  return picture;
}

int Clamp255(double v) { return std::min(255, std::max(0, int(std::lround(v)))); }

// One UYVY macropixel of a pixel pair.
struct Macropixel {
  int u, y0, v, y1;
};

// The renderer's 7-bit fixed-point conversion of RGB pixels.
Macropixel FromRgbOnTheCpu(D3DCOLOR p0, D3DCOLOR p1) {
  auto y = [](int r, int g, int b) { return ((13 * b) >> 7) + ((65 * g) >> 7) + (r >> 2) + 16; };
  auto u = [](int r, int g, int b) { return ((56 * b) >> 7) - ((37 * g) >> 7) - ((19 * r) >> 7) + 128; };
  auto v = [](int r, int g, int b) { return ((56 * r) >> 7) - ((47 * g) >> 7) - ((9 * b) >> 7) + 128; };
  const int r0 = (p0 >> 16) & 0xFF, g0 = (p0 >> 8) & 0xFF, b0 = p0 & 0xFF;
  const int r1 = (p1 >> 16) & 0xFF, g1 = (p1 >> 8) & 0xFF, b1 = p1 & 0xFF;
  return {(u(r0, g0, b0) + u(r1, g1, b1)) >> 1, y(r0, g0, b0), (v(r0, g0, b0) + v(r1, g1, b1)) >> 1, y(r1, g1, b1)};
}

// The overlay shader's conversion, each channel stored as a byte, then the pair's chroma averaged.
Macropixel FromShaderYuv(D3DCOLOR p0, D3DCOLOR p1) {
  struct Yuv {
    int y, u, v;
  };
  auto convert = [](D3DCOLOR p) {
    const double r = double((p >> 16) & 0xFF) / 255.0, g = double((p >> 8) & 0xFF) / 255.0, b = double(p & 0xFF) / 255.0;
    return Yuv{Clamp255(255.0 * (0.257 * r + 0.504 * g + 0.098 * b + 0.062)),
               Clamp255(255.0 * (-0.148 * r - 0.291 * g + 0.439 * b + 0.5)),
               Clamp255(255.0 * (0.439 * r - 0.368 * g - 0.071 * b + 0.5))};
  };
  const Yuv a = convert(p0), b = convert(p1);
  return {(a.u + b.u) >> 1, a.y, (a.v + b.v) >> 1, b.y};
}

// The shown UYVY overlay back in RGB (studio-range BT.601), kept as a picture.
void KeepOverlayPicture(IDirect3DDevice9* device, const platform::ddraw_test::ShownOverlay& shown,
                        const std::string& file) {
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(shown.width, shown.height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked = {};
  ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
  for (DWORD y = 0; y < shown.height; ++y) {
    const BYTE* row = shown.bytes.data() + size_t(y) * size_t(shown.pitch);
    D3DCOLOR* out = reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
    for (DWORD x = 0; x < shown.width; ++x) {
      const BYTE* m = row + (x / 2) * 4;
      const double luma = 1.164 * (double(x % 2 ? m[3] : m[1]) - 16.0), u = double(m[0]) - 128.0, v = double(m[2]) - 128.0;
      out[x] = D3DCOLOR_XRGB(Clamp255(luma + 1.596 * v), Clamp255(luma - 0.813 * v - 0.391 * u), Clamp255(luma + 2.018 * u));
    }
  }
  surface->UnlockRect();
  scenegl::ReadSurface(surface, shown.width, shown.height, file);
  surface->Release();
}

struct OverlayCase {
  const char* name;
  bool shader;        // false: the first CreatePixelShader fails, the CPU converts
  UINT rowAlignment;  // of the machine's locks: 256 pads the read-back rows
  bool loseDevice;    // the device is lost and reset after the first frames
};

void PrintTo(const OverlayCase& c, std::ostream* out) { *out << c.name; }

// The shown overlay against the scene target as read back: every macropixel bit for bit from the
// CPU, within 2/255 from the shader. Both kept as pictures.
void ExpectShownIsTheSceneTarget(Lumivale& app, const OverlayCase& c, const std::string& suffix) {
  const platform::ddraw_test::ShownOverlay shown = platform::ddraw_test::Overlay();
  const std::string prefix = std::string(LUMIVALE_PROOF_DIR) + "/overlay-" + c.name + suffix;
  const scenegl::Picture target = ReadSceneTarget(app, prefix + "-scene.png");
  ASSERT_EQ(target.width, shown.width);
  ASSERT_EQ(target.height, shown.height);
  KeepOverlayPicture(app.m_pd3dDevice, shown, prefix + "-shown.png");
  EXPECT_GT(target.LumaDeviation(), 0.05);  // a scene, not a flat colour

  const int tolerance = c.shader ? 2 : 0;
  int worst = 0, worstX = 0, worstY = 0;
  for (DWORD y = 0; y < shown.height; ++y)
    for (DWORD x = 0; x + 1 < shown.width; x += 2) {
      const D3DCOLOR p0 = target.pixels[size_t(y) * target.width + x], p1 = target.pixels[size_t(y) * target.width + x + 1];
      const Macropixel want = c.shader ? FromShaderYuv(p0, p1) : FromRgbOnTheCpu(p0, p1);
      const BYTE* got = shown.bytes.data() + size_t(y) * size_t(shown.pitch) + size_t(x) * 2;
      const int off = std::max({std::abs(got[0] - want.u), std::abs(got[1] - want.y0), std::abs(got[2] - want.v),
                                std::abs(got[3] - want.y1)});
      if (off > worst) {
        worst = off;
        worstX = int(x);
        worstY = int(y);
      }
    }
  EXPECT_LE(worst, tolerance) << "at pair (" << worstX << ", " << worstY << ")";
}

class WallpaperOverlayGlTest : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(WallpaperOverlayGlTest, TheSceneReachesTheOverlayAndTheDesktopComesBack) {
  SCENEGL_SKIP_UNLESS_READY();
  const OverlayCase& c = GetParam();
  ASSERT_TRUE(platform::d3d9test::SetTestMachineJson(R"({"adapters": [{"rowAlignment": )" +
                                                     std::to_string(c.rowAlignment) + "}]}"));
  if (!c.shader) platform::d3d9test::ScriptCall({"CreatePixelShader", platform::d3d9test::ScriptAction::Fail});
  platform::SetAnswer("ddraw.overlay_caps", "overlay,stretch,destkey");
  platform::SetAnswer("ddraw.overlay_fourcc", "UYVY,YUY2");
  PrepareUserDesktop(false);

  testlog::LogMark mark;
  scenegl::GlScene scene(LUMIVALE_PROOF_DIR);
  // 600 pixels make rows of 2400 bytes: 256-byte alignment pads them to 2560.
  setenv("LUMIVALE_MONITORS", "600x450", 1);
  ASSERT_TRUE(scene.Create("/w"));
  ASSERT_EQ(scene.App().m_d3dsdBackBuffer.Width, 600u);
  Lumivale& app = scene.App();
  ASSERT_FALSE(app.m_bAttachedToDesktop);
  ASSERT_TRUE(app.m_bWallpaperReady);
  ASSERT_NE(app.m_pRenderToDesktop, nullptr);
  ASSERT_TRUE(app.m_pRenderToDesktop->m_bInitialized);
  EXPECT_EQ(app.m_pOverlayShader != nullptr, c.shader);
  {
    const std::string log = mark.Since();
    for (const char* line : {"Initializing overlay desktop renderer.\n", "Direct draw initialized correctly.\n",
                             "Overlay initialized correctly.\n"})
      EXPECT_EQ(testlog::CountOf(log, line), 1) << line;
    EXPECT_EQ(testlog::CountOf(log, "Failed to create pixel shader.\n"), c.shader ? 0 : 1);
    for (const char* line : {"Failed to assemble overlay shader.\n", "Wallpaper render error", "Failed to set render"})
      EXPECT_EQ(testlog::CountOf(log, line), 0) << line;
  }
  // The loading screens went to the overlay already; the key came with the second of them.
  ExpectOverlayDesktop();

  // Frames on the wallpaper's own clock until the start-up fade (3 s) is over.
  const DWORD begin = GetTickCount();
  unsigned frames = 0;
  auto fading = [&] { return GetTickCount() - begin < 3500 || app.m_fFade < 254.0f / 255.0f; };
  for (; frames < 5 || (fading() && GetTickCount() - begin < 20000); ++frames) {
    ASSERT_EQ(app.ProcessFrame(), S_OK);
    app.Present();
  }
  const platform::ddraw_test::ShownOverlay shown = platform::ddraw_test::Overlay();
  ASSERT_TRUE(shown.shown);
  EXPECT_EQ(shown.flipsBeforeFirstShow, 2u);
  EXPECT_GE(shown.flips, frames);
  EXPECT_EQ(shown.destKeyLow, kColorKey);
  EXPECT_EQ(shown.fourCC, DWORD(MAKEFOURCC('U', 'Y', 'V', 'Y')));
  ExpectShownIsTheSceneTarget(app, c, "");
  if (c.loseDevice) {
    // A lost device is reset, its render targets made again, and the frames go on to the overlay.
    testlog::LogMark lossMark;
    platform::d3d9test::LoseDevice(app.m_pd3dDevice);
    ASSERT_EQ(app.ProcessFrame(), S_OK);
    platform::d3d9test::AllowDeviceReset(app.m_pd3dDevice);
    ASSERT_EQ(app.ProcessFrame(), S_OK);
    const unsigned flipsBefore = platform::ddraw_test::Overlay().flips;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(app.ProcessFrame(), S_OK);
      app.Present();
    }
    EXPECT_EQ(platform::ddraw_test::Overlay().flips, flipsBefore + 3) << lossMark.Since();
    ExpectShownIsTheSceneTarget(app, c, "-after-reset");
  }

  // Lost DirectDraw surfaces (a mode change, a locked screen): the next frame restores them and shows
  // the overlay again with the key.
  platform::ddraw_test::LoseSurfaces();
  EXPECT_FALSE(platform::ddraw_test::Overlay().shown);
  ASSERT_EQ(app.ProcessFrame(), S_OK);
  app.Present();
  EXPECT_TRUE(platform::ddraw_test::Overlay().shown);
  EXPECT_EQ(platform::ddraw_test::Overlay().destKeyLow, kColorKey);

  // "Stop": the user's desktop and composition come back; "Start" replaces them again.
  app.StopWallpaper();
  EXPECT_FALSE(app.m_bActive);
  ExpectUserDesktop();
  testlog::LogMark start;
  app.StartWallpaper();
  EXPECT_EQ(testlog::CountOf(start.Since(), "Start wallpaper: composition Enabled\n"), 1);
  EXPECT_TRUE(app.m_bActive);
  ExpectOverlayDesktop();

  // The end of the run puts the desktop back and releases the overlay.
  PostQuitMessage(0);
  EXPECT_EQ(app.Run(), 0);
  ExpectUserDesktop();
  EXPECT_EQ(platform::ddraw_test::LiveSurfaces(), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, WallpaperOverlayGlTest,
                         ::testing::Values(OverlayCase{"cpu", false, 4, true}, OverlayCase{"cpu-row256", false, 256, false},
                                           OverlayCase{"shader", true, 4, true},
                                           OverlayCase{"shader-row256", true, 256, true}),
                         [](const ::testing::TestParamInfo<OverlayCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// Without overlay hardware the set-up fails: its lines, the box, exit code 0. Before Windows 7 overlay
// mode runs with composition on: the set-up switches it off, and it is on again when the box shows.
TEST(WallpaperOverlayGlFailureTest, WithoutOverlayHardwareTheBoxEndsTheRun) {
  SCENEGL_SKIP_UNLESS_READY();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string logs = testenv::Home() + "/logs";
  CreateDirectoryA(platform::ToWindowsPath(logs).c_str(), nullptr);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "LogsRootDir", platform::ToWindowsPath(logs), true),
            S_OK);
  platform::SetAnswer("os.version", "6.0.6002");
  PrepareUserDesktop(true);
  setenv("LUMIVALE_TEST_CHILD", "1", 1);  // the child runs in this home
  EXPECT_EXIT(
      {
        // The box's answer tells whether composition was on when it showed.
        platform::SetMessageBoxHook([](HWND, const char*, const char*, UINT) { return CompositionEnabled() ? 1 : 0; });
        scenegl::GlScene scene(LUMIVALE_PROOF_DIR);
        scene.Create("/w");
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv("LUMIVALE_TEST_CHILD");

  std::ifstream file(logs + "/Lumivale.log");
  std::stringstream text;
  text << file.rdbuf();
  const std::string log = text.str();
  size_t at = 0;
  for (const char* line : {"Bad overlay caps.\n", "Overlay.Enabled (false).\n", "Overlay.Stretch(false).\n",
                           "Overlay.DestCKey(false).\n", "Failed to initialize RenderToDesktop object: E_FAIL\n"}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found;
  }
  const std::vector<platform::MessageBoxRecord> boxes = platform::ReadMessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to setup wallpaper");
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].type, UINT(MB_ICONHAND));
  EXPECT_EQ(boxes[0].answer, 1);
  // Nothing of the desktop was replaced yet.
  EXPECT_EQ(WallpaperStyle(), "10");
  EXPECT_EQ(DesktopWallpaper(), kUserWallpaper);
  EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), kUserColor);
  EXPECT_TRUE(CompositionEnabled());
}

}  // namespace
