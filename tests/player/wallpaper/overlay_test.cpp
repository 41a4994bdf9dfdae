// The wallpaper's overlay mode in-process on the null device, with the DirectDraw overlay the answers
// describe: the set-up and its failure lines, the frame read back and packed on the CPU path (also
// from a padded lock pitch), the colour key only with the second frame.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <lumivale/d3d9_test.h>
#include <lumivale/ddraw_test.h>
#include <lumivale/user_testhooks.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/render/ManagedTexture.h"
#include "platform/win32/system/answers.h"
#include "player/RenderToDesktop.h"
#include "player/scene/Lumivale.h"
#include "support/app_device.h"
#include "support/log_mark.h"

WORD GetTranslationResourceId() { return 111; }

namespace {

constexpr UINT kWidth = 100, kHeight = 20;

void Teardown(Lumivale& app) {
  if (app.m_pRenderToDesktop) app.m_pRenderToDesktop->ReleaseRenderer();
  if (app.m_pd3dDevice) app.m_pd3dDevice->Release();
  app.m_pd3dDevice = nullptr;
  DestroyWindow(app.m_hWnd);
  app.m_hWnd = nullptr;
  if (app.m_pD3D) app.m_pD3D->Release();
  app.m_pD3D = nullptr;
}

// The scene target cleared red left of column 51 and white from it: the pair (50, 51) is mixed.
void DrawScene(Lumivale& app) {
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(app.m_pSceneTarget->GetTexture()->GetSurfaceLevel(0, &surface), D3D_OK);
  ASSERT_EQ(app.m_pd3dDevice->SetRenderTarget(0, surface), D3D_OK);
  surface->Release();
  const D3DRECT left = {0, 0, 51, LONG(kHeight)}, right = {51, 0, LONG(kWidth), LONG(kHeight)};
  ASSERT_EQ(app.m_pd3dDevice->Clear(1, &left, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
  ASSERT_EQ(app.m_pd3dDevice->Clear(1, &right, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 255, 255), 1.0f, 0), D3D_OK);
}

TEST(WallpaperOverlayTest, FramesReachTheOverlayAndTheKeyFollowsTheSecond) {
  setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
  ASSERT_TRUE(platform::SetTestMonitors("1280x720"));
  // The colour key waits for the second frame once per process: only the first case sees it.
  bool firstCase = true;
  for (UINT rowAlignment : {4u, 256u}) {
    SCOPED_TRACE("rowAlignment " + std::to_string(rowAlignment));
    ASSERT_TRUE(platform::d3d9test::SetTestMachineJson(
        R"({"adapters": [{"rowAlignment": )" + std::to_string(rowAlignment) + "}]}"));
    platform::SetAnswer("ddraw.overlay_caps", "overlay,stretch,destkey");
    platform::SetAnswer("ddraw.overlay_fourcc", "UYVY,YUY2");
    testlog::LogMark mark;
    Lumivale app("/w");
    AttachDevice(app, kWidth, kHeight, true, true);
    ASSERT_EQ(app.SetupWallpaperRendering(), S_OK);
    EXPECT_TRUE(app.m_bWallpaperReady);
    // Neither a file nor a resource "Overlay.psh" here: the CPU conversion runs.
    EXPECT_EQ(app.m_pOverlayShader, nullptr);
    const std::string log = mark.Since();
    for (const char* line : {"Initializing overlay desktop renderer.\n", "Direct draw initialized correctly.\n",
                             "Overlay initialized correctly.\n", "Failed to assemble overlay shader.\n"})
      EXPECT_EQ(testlog::CountOf(log, line), 1) << line;

    DrawScene(app);
    ASSERT_EQ(app.PresentToDesktop(), S_OK);
    if (firstCase) {
      EXPECT_FALSE(platform::ddraw_test::Overlay().found);
      EXPECT_FALSE(app.m_bColorKeyApplied);
      ASSERT_EQ(app.PresentToDesktop(), S_OK);
    }
    EXPECT_TRUE(app.m_bColorKeyApplied);
    const platform::ddraw_test::ShownOverlay shown = platform::ddraw_test::Overlay();
    ASSERT_TRUE(shown.shown);
    EXPECT_EQ(shown.destKeyLow, 0x100010u);
    EXPECT_EQ(app.m_pRenderToDesktop->m_ColorKey, 0x100010u);
    ASSERT_EQ(shown.width, kWidth);

    // UYVY macropixels: red pairs, the mixed pair, white pairs, on every row.
    const std::vector<BYTE> red = {91, 79, 239, 79}, mixed = {110, 79, 184, 233}, white = {129, 233, 129, 233};
    for (UINT y = 0; y < kHeight; ++y)
      for (UINT pair = 0; pair < kWidth / 2; ++pair) {
        const BYTE* at = shown.bytes.data() + size_t(y) * size_t(shown.pitch) + pair * 4;
        const std::vector<BYTE>& expected = pair < 25 ? red : pair == 25 ? mixed : white;
        ASSERT_EQ(std::vector<BYTE>(at, at + 4), expected) << "row " << y << " pair " << pair;
      }
    firstCase = false;
    Teardown(app);
    platform::ClearAnswers();
    platform::d3d9test::ClearTestMachine();
  }
}

TEST(WallpaperOverlayTest, WithoutOverlayHardwareTheSetUpFails) {
  setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
  platform::ClearAnswers();
  testlog::LogMark mark;
  Lumivale app("/w");
  AttachDevice(app, kWidth, kHeight, true, true);
  EXPECT_EQ(app.SetupWallpaperRendering(), E_FAIL);
  EXPECT_FALSE(app.m_bWallpaperReady);
  ASSERT_NE(app.m_pRenderToDesktop, nullptr);
  EXPECT_FALSE(app.m_pRenderToDesktop->m_bInitialized);
  EXPECT_TRUE(app.m_pRenderToDesktop->m_bRecolorBackground);
  const std::string log = mark.Since();
  size_t at = 0;
  for (const char* line : {"Bad overlay caps.\n", "Overlay.Enabled (false).\n", "Overlay.Stretch(false).\n",
                           "Overlay.DestCKey(false).\n", "Failed to initialize RenderToDesktop object: E_FAIL\n"}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
  Teardown(app);
}

// The wallpaper style under the overlay: "2" while it runs, then the saved one again; a missing style
// comes back as an empty value; a style the user changed meanwhile stays.
TEST(WallpaperOverlayTest, WallpaperStyleIsSavedAppliedAndRestored) {
  const char kDesktop[] = "Control Panel\\Desktop";
  auto style = [&]() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktop, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string("<missing>");
    char data[64] = {};
    DWORD type = 0, size = sizeof data - 1;
    const LSTATUS rc = RegQueryValueExA(key, "WallpaperStyle", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(data, size) : std::string("<missing>");
  };
  auto setStyle = [&](const char* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kDesktop, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value)
      RegSetValueExA(key, "WallpaperStyle", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value)));
    else
      RegDeleteValueA(key, "WallpaperStyle");
    RegCloseKey(key);
  };
  struct Case {
    const char* before;      // null: no value
    const char* userChange;  // set while the overlay runs; null: none
    std::string after;
  } const cases[] = {
      {"10", nullptr, "10"},
      {nullptr, nullptr, ""},
      {"6", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before ? c.before : "missing");
    setStyle(c.before);
    RenderToDesktop desktop;
    EXPECT_EQ(desktop.RestoreDesktop(), E_FAIL);  // nothing saved yet
    desktop.SaveDesktop();
    desktop.ApplyBackground();
    EXPECT_EQ(style(), "2");
    EXPECT_TRUE(IsWallpaperStyleStretch());
    if (c.userChange) setStyle(c.userChange);
    EXPECT_EQ(desktop.RestoreDesktop(), S_OK);
    EXPECT_EQ(style(), c.after);
  }
  EXPECT_NE(RenderToDesktop().m_strBackgroundBitmap.find("\\Background.bmp"), std::string::npos);
}

}  // namespace
