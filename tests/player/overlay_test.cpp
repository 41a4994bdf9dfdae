// The shell on the null device: device objects and their release, the frame's overlay, the loading
// screen, on-screen messages and the F1 help, and the listener, distance factor and keys that need a
// scene or a device.
#include "player/OnScreenMessageQueue.h"
#include "player/ScreensaverApp.h"
#include "support/app_device.h"
#include "tests/support/log_mark.h"

#include "engine/core/SystemHelpers.h"
#include "engine/core/Timer.h"
#include "engine/effects/Material.h"
#include "engine/render/CachedText.h"
#include "engine/render/PackedFont.h"
#include "engine/render/RenderToTexture.h"
#include "engine/scene/Camera.h"
#include "engine/scene/ControlledCamera.h"
#include "engine/scene/Scene.h"
#include "engine/sound/DirectSound.h"

#include <d3dx9.h>
#include <lumivale/d3d9_test.h>
#include <lumivale/testhooks.h>
#include <lumivale/user_testhooks.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// Resource id of the translation table for the shell code linked into this test.
WORD GetTranslationResourceId() { return 111; }

namespace {

using testlog::CountOf;
using testlog::LogMark;
namespace d3dtest = platform::d3d9test;

// The test clock, moved forward only: the global clock and timeGetTime follow it.
uint64_t g_nowNs = 0;
void Advance(double seconds) {
  // The first call starts the clock at 1000 s rather than 0, so a zero test time never occurs.
  // After that the clock only moves forward, and the global timer is updated so it follows at
  // once.
  if (g_nowNs == 0) g_nowNs = 1000ull * 1000000000ull;
  g_nowNs += uint64_t(seconds * 1e9);
  platform::SetTestMonotonic(g_nowNs);
  GetGlobalTimer()->Update();
}

// The shell with an empty command line, default tuning and settings, and no scene content.
// onLoadScene lets a test run code at the moment InitDeviceObjects loads the scene.
class OverlayApp : public CScreensaverApp {
public:
  OverlayApp() : CScreensaverApp("") {
    m_Tuning.LoadDefaults();
    SetDefaultSettings();
    m_dwMinStencilBits = 8;
  }
  HRESULT LoadScene() override {
    if (onLoadScene) onLoadScene(*this);
    return S_OK;
  }
  void ReleaseSceneObjects() override {}
  void RenderScene() override {}

  std::function<void(OverlayApp&)> onLoadScene;
};

void Attach(CScreensaverApp& app, UINT width, UINT height) {
  AttachDevice(app, width, height, true, true);
  app.m_fScreenScaleX = float(width) / 1024.0f;
  app.m_fScreenScaleY = float(height) / 768.0f;
}

// Where the text batch puts a position: on the pixel centre.
float Snapped(float v) { return std::floor(v) + 0.5f; }

// Returned as a vector so EXPECT_EQ can compare all three components and print them on failure.
std::vector<float> Components(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }

int CountKind(const std::vector<d3dtest::LogEntry>& log, d3dtest::LogKind kind) {
  int count = 0;
  for (const d3dtest::LogEntry& entry : log) count += entry.kind == kind;
  return count;
}

// Returns the first queued text equal to what, or null when none was queued.
const QueuedText* FindQueued(CachedText& text, const std::string& what) {
  for (const QueuedText& queued : text.GetQueued())
    if (queued.text == what) return &queued;
  return nullptr;
}

class OverlayTest : public ::testing::Test {
protected:
  // Every test starts with fresh device controls, a clock one second further on and an empty
  // message queue. The queue is a single process-wide instance and would otherwise keep messages
  // from an earlier test.
  void SetUp() override {
    d3dtest::ResetTestControl();
    Advance(1.0);
    OnScreenMessageQueue::Instance().m_Messages.clear();
  }
  // Scripted device answers are cleared so a failure scripted in one test cannot reach the next.
  void TearDown() override { d3dtest::ClearScripts(); }
};

// ---- device objects ----

TEST_F(OverlayTest, DeviceObjectsComeUpAndGoInOrder) {
  OverlayApp app;
  Attach(app, 800, 600);
  // Three progress reports against a total of 5 are made during loading. The log line checked
  // below records the index and its difference to the total: index 3 of 5 gives -2.
  app.onLoadScene = [](OverlayApp& a) {
    a.m_nLoadingTotal = 5;
    for (int i = 0; i < 3; ++i) a.OnLoadingProgress(i, 5);
  };
  // A positive bias is set first so the test can see InitDeviceObjects replace it.
  SetMultipassDepthBias(0.001f);
  LogMark mark;
  ASSERT_EQ(app.InitDeviceObjects(), 0);

  EXPECT_FLOAT_EQ(GetMultipassDepthBias(), -0.00001f) << "created when absent and linked";
  EXPECT_FLOAT_EQ(g_fWideAspectLimit, 32.0f / 9.0f);
  ASSERT_NE(app.m_pFont, nullptr);
  EXPECT_GT(app.m_pFont->GetLineHeight(), 0);
  // The text scale is the window height over the design height, times 15 over the font's line
  // height, times 1.35. At 600 pixels high it starts from 0.78125 * 15.
  EXPECT_FLOAT_EQ(app.m_fTextScale, 600.0f / 768.0f * 15.0f / float(app.m_pFont->GetLineHeight()) * 1.35f);
  ASSERT_NE(app.m_pSplash, nullptr);
  EXPECT_NE(mark.Since().find("Loading index: 3 of 5 (diff. -2)\n"), std::string::npos);
  EXPECT_EQ(app.m_nLastLoadingPercentage, 100) << "the final screen";
  EXPECT_NE(FindQueued(*app.m_pText, "Loading... 100%"), nullptr);

  app.Render();
  Advance(0.5);
  app.Render();
  LogMark release;
  ASSERT_EQ(app.DestroyDeviceObjects(), 0);
  const std::string log = release.Since();
  const char* order[] = {"Average FPS: ",        "Deleting resources...\n", "Delete m_pMainScene\n",
                         "Delete sounds\n",      "Releasing DirectSound\n", " Release g_pDSBPrimary\n",
                         " Release g_pDSListener\n", " Release g_pDS\n",    "Releasing managers\n",
                         "Deleting resources completed\n"};
  // at moves to each line found, so the next line must appear after it; this checks order and not
  // just presence.
  size_t at = 0;
  for (const char* line : order) {
    const size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " in order";
    if (found != std::string::npos) at = found;
  }
  // Each DirectSound object must be released exactly once.
  for (const char* line : {" Release g_pDSBPrimary\n", " Release g_pDSListener\n", " Release g_pDS\n"})
    EXPECT_EQ(CountOf(log, line), 1) << line;
  EXPECT_NE(log.find("(lowest: 0.0, highest: 0.0)"), std::string::npos) << "no frame rate above 1 was seen";
  EXPECT_EQ(app.m_pMusicPlayer, nullptr);
  EXPECT_EQ(g_pDS, nullptr);
  EXPECT_EQ(app.m_pText, nullptr);
}

TEST_F(OverlayTest, GammaFollowsGammaControl) {
  OverlayApp app;
  Attach(app, 320, 240);
  D3DGAMMARAMP original = {};
  app.m_pd3dDevice->GetGammaRamp(0, &original);
  const struct {
    int control;
    float gamma;
  } cases[] = {{50, 1.0f}, {0, 0.5f}, {100, 1.5f}};
  for (const auto& c : cases) {
    app.m_Settings.Get("GammaControl").m_iValue = c.control;
    app.ApplyGammaControl();
    EXPECT_FLOAT_EQ(app.m_fGamma, c.gamma);
    D3DGAMMARAMP ramp = {};
    app.m_pd3dDevice->GetGammaRamp(0, &ramp);
    for (int i = 2; i < 256; i += 37) {
      // The expected value starts from the entry's low byte moved into the high byte. For example,
      // a low byte of 0x80 gives 32768, which gamma 0.5 turns into 16384. Every 37th entry from 2
      // is checked, seven in all.
      const double base = double(WORD(original.green[i] << 8));
      double expected = original.green[i];
      if (c.control != 50) expected = c.gamma > 1.0f ? std::floor(std::pow(base / 65535.0, 1.0 / 1.5) * 65535.0)
                                                     : std::floor(base * 0.5);
      EXPECT_NEAR(ramp.green[i], expected, 1.0) << "GammaControl " << c.control << ", entry " << i;
    }
  }
}

TEST_F(OverlayTest, GraphicsQualityDecidesTheTextureSize) {
  const struct {
    int graphicsQuality;  // -1: absent
    int highQuality;
    UINT expectedWidth;
  } cases[] = {{-1, 1, 512}, {-1, 0, 256}, {1, 1, 256}, {2, 0, 512}};
  for (const auto& c : cases) {
    OverlayApp app;
    Attach(app, 320, 240);
    if (c.graphicsQuality >= 0) {
      NodeValue& value = app.m_Settings.Get("GraphicsQuality");
      // The kind is set to int together with the value, so the setting reads as a present integer.
      value.m_iKind = NodeValue::kInt;
      value.m_iValue = c.graphicsQuality;
    }
    app.m_Settings.Get("HighQualityTextures").m_iValue = c.highQuality;
    app.InitDeviceObjects();
    // A 512 x 256 request; only the width is compared.
    UINT width = 512, height = 256;
    app.ModifyTextureSize("t", width, height);
    EXPECT_EQ(width, c.expectedWidth) << c.graphicsQuality << "/" << c.highQuality;
    app.DestroyDeviceObjects();
  }
}

// ---- the frame ----

TEST_F(OverlayTest, MemoryLinesComeOnceEvenWhenTheFirstSceneFails) {
  OverlayApp app;
  Attach(app, 320, 240);
  // The scripted BeginScene failure affects only the first Render, which counts no frame. The
  // second Render counts one, and the memory lines appear once across both.
  d3dtest::CallScript fail;
  fail.call = "BeginScene";
  d3dtest::ScriptCall(fail);
  LogMark mark;
  app.Render();
  EXPECT_EQ(app.m_dwCountedFrames, 0u);
  app.Render();
  EXPECT_EQ(app.m_dwCountedFrames, 1u);
  const std::string log = mark.Since();
  for (const char* line : {"Total video memory used: ", " vertex buffers: ", " index buffers: ", " created textures: ",
                           " loaded textures: "})
    EXPECT_EQ(CountOf(log, line), 1) << line;
}

TEST_F(OverlayTest, FrameRateTextHasItsShadowAndKeepsItsFirstColour) {
  OverlayApp app;
  Attach(app, 800, 600);
  app.LoadFonts();
  app.m_bShowFPS = 1;
  app.m_fFPS = 59.94f;
  app.QueueOverlayTexts();
  const std::vector<QueuedText>& queued = app.m_pText->GetQueued();
  ASSERT_EQ(queued.size(), 2u);
  // At 800 x 600 the shadow at 8 design pixels lands at 6.25, snapped to 6.5. The text at 7 design
  // pixels lands at 5.46875, snapped to 5.5.
  const float sx = 800.0f / 1024.0f, sy = 600.0f / 768.0f;
  EXPECT_EQ(queued[0].text, "FPS: 59.9");
  EXPECT_FLOAT_EQ(queued[0].x, Snapped(8.0f * sx));
  EXPECT_FLOAT_EQ(queued[0].y, Snapped(8.0f * sy));
  EXPECT_EQ(queued[0].color, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(queued[1].x, Snapped(7.0f * sx)) << "one design pixel up and left of its shadow";
  EXPECT_FLOAT_EQ(queued[1].y, Snapped(7.0f * sy));
  EXPECT_EQ(queued[1].color, D3DXVECTOR4(235.0f / 255.0f, 102.0f / 255.0f, 77.0f / 255.0f, 1.0f));

  *app.m_Tuning.Get("LogoColorR", 0.0f) = 0.0f;
  app.m_pText->Clear();
  app.QueueOverlayTexts();
  EXPECT_FLOAT_EQ(app.m_pText->GetQueued()[1].color.x, 235.0f / 255.0f) << "fixed at the first frame";
}

TEST_F(OverlayTest, ShowFPSIsWrittenOnlyAfterTheHotkey) {
  for (bool pressed : {false, true}) {
    OverlayApp app;
    Attach(app, 320, 240);
    // A different product title per pass gives each pass its own registry key, so the two passes
    // never share a ShowFPS value.
    app.m_strProductTitle = pressed ? "Overlay F pressed" : "Overlay F untouched";
    app.m_bFPSAllowed = 1;
    app.InitDeviceObjects();
    if (pressed) {
      EXPECT_TRUE(app.OnCharHotkey('F'));
    }
    app.DestroyDeviceObjects();
    std::string value;
    const HRESULT hr =
        RegReadString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis\\" + app.m_strProductTitle, "ShowFPS", value, true);
    if (pressed) {
      EXPECT_EQ(value, "2: 1");
    } else {
      EXPECT_TRUE(FAILED(hr)) << value;
    }
  }
}

// ---- loading screen ----

TEST_F(OverlayTest, LoadingScreensAreThrottledAndTheLastGoesToTheSplash) {
  OverlayApp app;
  Attach(app, 320, 240);
  app.LoadFonts();
  // With a total of 200, the 100 single steps below reach 50 % without the clock moving.
  app.m_nLoadingTotal = 200;
  d3dtest::TakeDrawLog(app.m_pd3dDevice);
  // With no time passing, only the first of these calls presents (0 %). After 0.06 s the next call
  // presents 50 %, and a later call at the same percentage presents nothing even though time has
  // passed.
  for (int i = 0; i < 100; ++i) app.DrawLoadingScreen(1);
  EXPECT_EQ(CountKind(d3dtest::TakeDrawLog(app.m_pd3dDevice), d3dtest::LogKind::Present), 1) << "0 % only";
  Advance(0.06);
  app.DrawLoadingScreen(0);
  EXPECT_EQ(CountKind(d3dtest::TakeDrawLog(app.m_pd3dDevice), d3dtest::LogKind::Present), 1) << "50 %";
  Advance(0.06);
  app.DrawLoadingScreen(0);
  EXPECT_EQ(CountKind(d3dtest::TakeDrawLog(app.m_pd3dDevice), d3dtest::LogKind::Present), 0) << "same percentage";

  // Once a splash target exists, the 100 % screen is drawn into it (one EndScene, no Present)
  // instead of the window. The oversized step goes past the total, yet the text reads 100 %.
  app.m_pSplash = new CRenderToTexture();
  ASSERT_EQ(app.m_pSplash->Create(app.m_pd3dDevice, false, 320, 240, false, false, D3DFMT_UNKNOWN, nullptr), D3D_OK);
  app.DrawLoadingScreen(100000);
  std::vector<d3dtest::LogEntry> log = d3dtest::TakeDrawLog(app.m_pd3dDevice);
  EXPECT_EQ(CountKind(log, d3dtest::LogKind::Present), 0);
  EXPECT_EQ(CountKind(log, d3dtest::LogKind::EndScene), 1) << "drawn into the splash target";
  EXPECT_NE(FindQueued(*app.m_pText, "Loading... 100%"), nullptr);
  ASSERT_NE(app.m_pLogoTexture, nullptr);
  // The next call after 100 % releases the logo and begins no new scene.
  app.DrawLoadingScreen(1);
  EXPECT_EQ(app.m_pLogoTexture, nullptr) << "released once 100 % was drawn";
  EXPECT_EQ(CountKind(d3dtest::TakeDrawLog(app.m_pd3dDevice), d3dtest::LogKind::BeginScene), 0);
}

TEST_F(OverlayTest, ALostDeviceSkipsTheScreenAndOneThatCanBeResetIsRestoredFirst) {
  const struct {
    HRESULT answer;
    const char* line;
    UINT counter;
    int presents;
  } cases[] = {{D3DERR_DEVICELOST, "DrawLoadingScreen FAILED: D3DERR_DEVICELOST\n", 0, 0},
               {D3DERR_DEVICENOTRESET, "DrawLoadingScreen: RestoreDeviceObjects\n", 1, 1}};
  for (const auto& c : cases) {
    OverlayApp app;
    Attach(app, 320, 240);
    app.m_nLoadingTotal = 4;
    d3dtest::CallScript script;
    script.call = "TestCooperativeLevel";
    script.result = c.answer;
    d3dtest::ScriptCall(script);
    d3dtest::TakeDrawLog(app.m_pd3dDevice);
    LogMark mark;
    app.DrawLoadingScreen(1);
    EXPECT_NE(mark.Since().find(c.line), std::string::npos) << c.line;
    EXPECT_EQ(app.m_nLoadingCounter, c.counter);
    EXPECT_EQ(CountKind(d3dtest::TakeDrawLog(app.m_pd3dDevice), d3dtest::LogKind::Present), c.presents);
    // Cleared inside the loop so the second case starts without the first case's scripted answer.
    d3dtest::ClearScripts();
  }
}

TEST_F(OverlayTest, LoadingScreenLayoutAtTwoSizes) {
  const struct {
    UINT width, height;
  } sizes[] = {{800, 600}, {1280, 1024}};
  for (const auto& size : sizes) {
    OverlayApp app;
    Attach(app, size.width, size.height);
    app.LoadFonts();
    app.AddDefaultHotkeys();
    app.m_nLoadingTotal = 4;
    d3dtest::TakeDrawLog(app.m_pd3dDevice);
    app.DrawLoadingScreen(1);  // 25 %
    // f scales design positions from an 800-wide layout to the window width.
    const float W = float(size.width), H = float(size.height), f = W / 800.0f;

    const QueuedText* progress = FindQueued(*app.m_pText, "Loading... 25%");
    ASSERT_NE(progress, nullptr);
    // The progress text uses 1.5 times the text scale. It is centred horizontally on x = 400 of
    // the 800-wide layout and vertically on 0.78333 of the height.
    const float scale = app.m_fTextScale * 1.5f;
    EXPECT_FLOAT_EQ(progress->x,
                    Snapped(W / 800.0f * 400.0f - app.m_pText->GetTextWidth(progress->text, scale) / 2.0f));
    EXPECT_FLOAT_EQ(progress->y, Snapped(H * 0.78333336f - float(app.m_pFont->GetLineHeight()) * scale / 2.0f));
    EXPECT_EQ(progress->color, D3DXVECTOR4(107.0f / 255.0f, 35.0f / 255.0f, 35.0f / 255.0f, 1.0f));
    ASSERT_NE(FindQueued(*app.m_pText, "- Help"), nullptr) << "the hotkey list";

    // The bar: two quads of pre-transformed coloured vertices.
    std::vector<std::vector<float>> quads;
    std::vector<D3DCOLOR> colours;
    for (const d3dtest::LogEntry& entry : d3dtest::TakeDrawLog(app.m_pd3dDevice)) {
      // Only pre-transformed coloured vertices drawn with DrawIndexedPrimitiveUP belong to the
      // bar; all other draws are skipped.
      if (entry.kind != d3dtest::LogKind::Draw || entry.fvf != (D3DFVF_XYZRHW | D3DFVF_DIFFUSE) ||
          entry.call != d3dtest::DrawCall::IndexedPrimitiveUP)
        continue;
      // Each vertex is 20 bytes: four floats for x, y, z and rhw, then a colour. So floats 10 and
      // 11 are the third vertex's x and y, and float 4 is the first vertex's colour.
      ASSERT_EQ(entry.userVertices.size(), 4u * 20u);
      const float* v = reinterpret_cast<const float*>(entry.userVertices.data());
      quads.push_back({v[0], v[1], v[10], v[11]});  // first and third corner
      colours.push_back(reinterpret_cast<const D3DCOLOR*>(entry.userVertices.data())[4]);
    }
    ASSERT_EQ(quads.size(), 2u);
    // The first quad is the full bar from 330 to 470. The second is the fill at 1.4 design pixels
    // per percent, so at 25 % it ends at 330 + 35 = 365, times f.
    const float top = 0.8316667f * H, bottom = top + 0.002f * H;
    EXPECT_EQ(quads[0], (std::vector<float>{330.0f * f, top, 470.0f * f, bottom}));
    EXPECT_EQ(quads[1], (std::vector<float>{330.0f * f, top, (330.0f + 1.4f * 25.0f) * f, bottom}));
    EXPECT_EQ(colours, (std::vector<D3DCOLOR>{D3DCOLOR_ARGB(255, 11, 42, 73), D3DCOLOR_ARGB(255, 242, 25, 6)}));

    // The logo of resource 104, scaled by the height and kept above three quarters of the window.
    ASSERT_NE(app.m_pLogoTexture, nullptr);
    // g scales the logo by the window height against 1080 lines, and the logo is centred
    // horizontally from its scaled width.
    const float g = H / 1080.0f;
    EXPECT_EQ(app.m_rcLogo.left, LONG((W - float(app.m_nLogoWidth) * g) * 0.5f));
    EXPECT_LE(app.m_rcLogo.bottom, LONG(0.75f * H));
  }
}

TEST_F(OverlayTest, LogoFileInTheWorkingFolderComesFirst) {
  std::string folder = std::string(std::getenv("LUMIVALE_HOME")) + "/logoXXXXXX";
  ASSERT_NE(mkdtemp(&folder[0]), nullptr);
  // A new working folder, so the only logo.jpg present is the one written here.
  ASSERT_EQ(chdir(folder.c_str()), 0);
  OverlayApp app;
  Attach(app, 320, 240);
  IDirect3DTexture9* image = nullptr;
  // A 64 x 32 image saved as logo.jpg. Its size showing up in m_nLogoWidth and m_nLogoHeight shows
  // the file was used instead of resource 104.
  ASSERT_EQ(D3DXCreateTexture(app.m_pd3dDevice, 64, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &image), D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  image->GetSurfaceLevel(0, &surface);
  ASSERT_EQ(D3DXSaveSurfaceToFileA((folder + "/logo.jpg").c_str(), D3DXIFF_JPG, surface, nullptr, nullptr), D3D_OK);
  surface->Release();
  image->Release();
  app.m_nLoadingTotal = 4;
  app.DrawLoadingScreen(1);
  ASSERT_NE(app.m_pLogoTexture, nullptr);
  EXPECT_EQ(app.m_nLogoWidth, 64u);
  EXPECT_EQ(app.m_nLogoHeight, 32u);
}

// ---- on-screen messages and the F1 help ----

TEST_F(OverlayTest, MessagesFadeInAndOutAndAZeroDurationIsNeverShown) {
  OnScreenMessageQueue& queue = OnScreenMessageQueue::Instance();
  PackedFont font;
  CachedText text(&font);
  // With shadow shift (2, 3), the text is queued at its position minus the shift and then snapped:
  // 50 - 2 gives 48.5 and 60 - 3 gives 57.5. The shadow is the first queued entry, black with the
  // same alpha.
  queue.m_fShadowShiftX = 2.0f;
  queue.m_fShadowShiftY = 3.0f;
  // The zero-duration message is never queued as text and is gone from the list by the second
  // Draw.
  queue.Add("never", 0.0f, 0.0f, D3DXVECTOR4(1, 1, 1, 1), 1.0f, 0.1f, 0.0f);
  queue.Add("shown", 50.0f, 60.0f, D3DXVECTOR4(1, 0, 0, 1), 2.0f, 0.0f, 1.0f);
  const struct {
    double advance;
    int opacity;  // of "shown"; -1: gone
    size_t messages;
  } steps[] = {{0.05, 51, 2}, {0.075, 127, 1}, {0.125, 255, 1}, {0.625, 127, 1}, {0.25, -1, 0}};
  for (const auto& step : steps) {
    Advance(step.advance);
    text.Clear();
    queue.Draw(text);
    EXPECT_EQ(queue.m_Messages.size(), step.messages);
    EXPECT_EQ(FindQueued(text, "never"), nullptr);
    if (step.opacity < 0) continue;
    const QueuedText* shadow = FindQueued(text, "shown");
    ASSERT_NE(shadow, nullptr);
    ASSERT_EQ(text.GetQueued().size(), 2u);
    const QueuedText& shown = text.GetQueued()[1];
    EXPECT_NEAR(queue.m_Messages.back().opacity, step.opacity, 2);
    EXPECT_EQ(shadow->color.x, 0.0f);
    EXPECT_FLOAT_EQ(shadow->color.w, shown.color.w);
    EXPECT_EQ(shown.x, 48.5f);
    EXPECT_EQ(shown.y, 57.5f);
  }
}

TEST_F(OverlayTest, HelpToggleShowsHidesAndShowsAgain) {
  OverlayApp app;
  Attach(app, 1024, 768);
  // Six hotkeys, two help messages each, give the 12 messages checked below.
  for (const char* name : {"A", "B", "C", "D", "E", "F"})
    app.AddHotkey(name[0], 0, WM_KEYDOWN, name, "- text", nullptr, nullptr);
  std::vector<OnScreenMessage>& messages = OnScreenMessageQueue::Instance().m_Messages;
  app.DrawStartupLogo();
  ASSERT_EQ(messages.size(), 12u);
  EXPECT_FLOAT_EQ(app.m_fHelpStart, 0.6f);
  EXPECT_FLOAT_EQ(app.m_fHelpDuration, 5.5f);
  // Help lines start 0.1 s apart, so the sixth starts 0.5 s after the first.
  EXPECT_FLOAT_EQ(messages[11].start - messages[0].start, 0.5f) << "the sixth line starts 0.5 s later";
  EXPECT_FLOAT_EQ(messages[10].duration, 5.75f);
  const float firstStart = messages[0].start;

  Advance(0.8);
  app.DrawStartupLogo();
  // 0.8 s in, the lines are still appearing and a call leaves them alone. At 1.0 s a call moves
  // every start back by 5.1 s, so all lines begin fading out, and a further call changes nothing.
  EXPECT_EQ(messages[0].start, firstStart) << "still appearing";
  Advance(0.2);
  app.DrawStartupLogo();
  EXPECT_NEAR(messages[0].start, firstStart - 5.1f, 1e-3) << "every line starts fading out now";
  app.DrawStartupLogo();
  EXPECT_NEAR(messages[0].start, firstStart - 5.1f, 1e-3) << "already disappearing";
  Advance(1.0);
  app.DrawStartupLogo();
  EXPECT_EQ(messages.size(), 24u) << "after 7 s of the help clock it shows again";
}

// ---- listener, distance factor, keys ----

TEST_F(OverlayTest, ListenerFollowsTheCameraAndTheMetreMarkersSetTheDistanceFactor) {
  OverlayApp app;
  Attach(app, 320, 240);
  Scene* scene = new Scene(app.m_pd3dDevice);
  app.m_pMainScene = scene;
  Camera* markerA = new Camera("Dummy_meter01");
  Camera* markerB = new Camera("Dummy_meter02");
  D3DXMATRIX at;
  D3DXMatrixTranslation(&at, 0.0f, 2.0f, 0.0f);
  // Two metre markers 2 units apart make one metre equal 2 units, so sound start-up sets a
  // distance factor of 1 / 2 = 0.5.
  markerB->SetWorldMatrix(at);
  scene->AddObject(markerA);
  scene->AddObject(markerB);
  LogMark mark;
  app.InitSounds();
  ASSERT_EQ(app.m_bSoundsReady, 1);
  EXPECT_NE(mark.Since().find(" SetDistanceFactor: 0.500000\n"), std::string::npos);
  EXPECT_FLOAT_EQ(GetStoredDistanceFactor(), 0.5f);

  // A marker listener: with no current camera, Render must leave it at (9, 9, 9).
  SetListener(D3DXVECTOR3(9, 9, 9), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
  app.Render();
  EXPECT_EQ(GetLastListenerPosition(), D3DXVECTOR3(9, 9, 9)) << "no camera, no listener update";

  Camera* camera = new Camera("Camera01");
  D3DXMatrixTranslation(&at, 1.0f, 2.0f, 3.0f);
  camera->SetWorldMatrix(at);
  scene->AddObject(camera);
  scene->SetCurrentCamera(camera);
  app.Render();
  EXPECT_EQ(GetLastListenerPosition(), D3DXVECTOR3(1, 2, 3));
  const DS3DLISTENER& listener = GetListenerParameters();
  // DirectSound gets y and z exchanged: a camera at (1, 2, 3) gives a listener at (1, 3, 2). The
  // front vector comes from the view matrix's third column in the same x, z, y order.
  EXPECT_EQ(Components(listener.vPosition), (std::vector<float>{1, 3, 2}));
  EXPECT_EQ(Components(listener.vOrientFront),
            (std::vector<float>{camera->m_matView._13, camera->m_matView._33, camera->m_matView._23}));
  D3DXVECTOR3 up = camera->GetUpVector();
  EXPECT_EQ(Components(listener.vOrientTop), (std::vector<float>{up.x, up.z, up.y}));
  EXPECT_NE(Components(listener.vOrientTop), Components(listener.vOrientFront));

  camera->SetSwapYZ(true);  // its up vector comes already exchanged and reaches DirectSound as it is
  app.Render();
  up = camera->GetUpVector();
  EXPECT_EQ(Components(GetListenerParameters().vOrientTop), (std::vector<float>{up.x, up.y, up.z}));

  // F1 picks the camera named Camera01. Once that camera is removed, F1 leaves the scene with no
  // current camera.
  EXPECT_TRUE(app.HandleSpecialKey(app.m_hWnd, WM_KEYDOWN, VK_F1));
  EXPECT_EQ(scene->GetCurrentCamera(), camera) << "the first camera from \"Camera01\" on";
  scene->RemoveObject(camera);
  delete camera;
  EXPECT_TRUE(app.HandleSpecialKey(app.m_hWnd, WM_KEYDOWN, VK_F1));
  EXPECT_EQ(scene->GetCurrentCamera(), nullptr) << "no \"Camera01\": no camera";
  app.DestroyDeviceObjects();
}

TEST_F(OverlayTest, ControlledCameraTakesItsKeysAndF2SwitchesToIt) {
  OverlayApp app;
  Attach(app, 320, 240);
  Scene scene(app.m_pd3dDevice);
  app.m_pMainScene = &scene;
  Camera fixed("Camera01");
  scene.SetCurrentCamera(&fixed);
  app.m_bFrameRendered = 1;
  EXPECT_TRUE(app.HandleSpecialKey(app.m_hWnd, WM_KEYDOWN, VK_F2));
  ASSERT_NE(scene.GetCurrentCamera(), &fixed);
  EXPECT_EQ(scene.GetCurrentCamera()->GetName(), "ControlledCamera");

  // Sends a key with the app active, drains the window's queue and reports whether the key posted
  // WM_CLOSE.
  auto closes = [&](WPARAM key) {
    app.m_bActive = 1;
    app.OnKeyDown(app.m_hWnd, WM_KEYDOWN, key, 0);
    MSG msg;
    bool closed = false;
    while (PeekMessageA(&msg, app.m_hWnd, 0, 0, PM_REMOVE)) closed = closed || msg.message == WM_CLOSE;
    return closed;
  };
  // While the controlled camera is current, '5' and the arrow keys belong to it and do not end the
  // run; Q ends it regardless.
  EXPECT_FALSE(closes('5')) << "a stored view";
  EXPECT_FALSE(closes(VK_LEFT));
  EXPECT_TRUE(closes('Q'));
  scene.SetCurrentCamera(&fixed);
  EXPECT_TRUE(closes('5')) << "only while the controlled camera is current";
  // The scene and cameras live on the stack here, so the app's scene pointer and the controlled
  // camera instance are cleared before they go out of scope.
  app.m_pMainScene = nullptr;
  CControlledCamera::SetInstance(nullptr);
}

// Delivers the window's queue through the window procedure; tells whether WM_CLOSE was posted
// (which is taken off the queue, not handled).
bool PumpSeesClose(HWND window) {
  MSG msg;
  bool closed = false;
  while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_CLOSE) {
      closed = true;
      continue;
    }
    // TranslateMessage turns key downs into WM_CHAR, so character hotkeys such as M reach the
    // window procedure.
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return closed;
}

TEST_F(OverlayTest, InjectedInputEndsARunUnlessAHotkeyOrWallpaperModeTakesIt) {
  OverlayApp app;
  Attach(app, 320, 240);
  app.AddDefaultHotkeys();
  app.m_bFrameRendered = 1;
  const HWND w = app.m_hWnd;
  const struct {
    const char* what;
    std::function<void()> input;
    bool wallpaper;
    bool closes;
  } cases[] = {
      {"M mutes", [w] { platform::InjectKey(w, 'M', true); platform::InjectKey(w, 'M', false); }, false, false},
      {"Ctrl+M skips the hotkeys",
       [w] {
         platform::InjectKey(w, VK_LCONTROL, true);
         platform::InjectKey(w, 'M', true);
         platform::InjectKey(w, 'M', false);
         platform::InjectKey(w, VK_LCONTROL, false);
       },
       false, true},
      {"right button", [w] { platform::InjectMouseButton(w, WM_RBUTTONDOWN, 5, 5); }, false, true},
      {"another program takes the focus",
       [w] {
         ShowWindow(w, SW_SHOW);  // only a shown window is activated
         platform::InjectActivation(w, true);
         platform::InjectActivation(w, false);
       },
       false, true},
      {"a key in wallpaper mode", [w] { platform::InjectKey(w, 'Q', true); }, true, false},
  };
  for (const auto& c : cases) {
    app.m_bActive = 1;
    app.m_bWallpaperMode = c.wallpaper;
    app.m_bWallpaperReady = c.wallpaper;
    c.input();
    EXPECT_EQ(PumpSeesClose(w), c.closes) << c.what;
  }
}

TEST_F(OverlayTest, AFailedScreenshotIsShownAndTheClockRuns) {
  OverlayApp app;
  Attach(app, 1024, 768);
  d3dtest::CallScript frontBuffer;
  frontBuffer.call = "GetFrontBufferData";
  // A scripted GetFrontBufferData failure makes the P screenshot fail. The error is logged, one
  // message is shown at (37, 100) for 3 s, and the clock runs again afterwards.
  d3dtest::ScriptCall(frontBuffer);
  LogMark mark;
  EXPECT_TRUE(app.OnCharHotkey('P'));
  EXPECT_NE(mark.Since().find("GetFrontBuffer failed"), std::string::npos) << mark.Since();
  const double before = app.m_pGlobalTimer->GetTime();
  Advance(0.5);
  EXPECT_GT(app.m_pGlobalTimer->GetTime(), before) << "the clock was resumed";
  const std::vector<OnScreenMessage>& messages = OnScreenMessageQueue::Instance().m_Messages;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].x, 37.0f);
  EXPECT_EQ(messages[0].y, 100.0f);
  EXPECT_EQ(messages[0].duration, 3.0f);
}

TEST_F(OverlayTest, TuningEditorTakesKeysWhileDrawnAndEscapeSavesAndEnds) {
  std::string folder = std::string(std::getenv("LUMIVALE_HOME")) + "/tuneXXXXXX";
  ASSERT_NE(mkdtemp(&folder[0]), nullptr);
  // A new working folder, so the saved values.txt can be found there.
  ASSERT_EQ(chdir(folder.c_str()), 0);
  OverlayApp app;
  Attach(app, 320, 240);
  *app.m_Tuning.Get("EnableControl", 0.0f) = 0.0f;
  // With EnableControl at 0 the key is not taken; at 1 it is taken, on key up as well.
  EXPECT_FALSE(app.ToggleTuningControl(app.m_hWnd, WM_KEYDOWN, 'Q'));
  *app.m_Tuning.Get("EnableControl", 0.0f) = 1.0f;
  EXPECT_TRUE(app.ToggleTuningControl(app.m_hWnd, WM_KEYUP, 'Q'));
  *app.m_Tuning.Get("LogoColorR", 0.0f) = 12.0f;
  app.m_bTuningEditorShown = true;
  app.m_bFrameRendered = 1;
  // Escape with the editor shown saves the tuning values to values.txt in the working folder,
  // makes the app inactive and posts WM_CLOSE.
  EXPECT_TRUE(app.OnKeyDown(app.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0));
  EXPECT_EQ(app.m_bActive, 0u);
  EXPECT_EQ(access((folder + "/values.txt").c_str(), F_OK), 0);
  MSG msg;
  bool closed = false;
  while (PeekMessageA(&msg, app.m_hWnd, 0, 0, PM_REMOVE)) closed = closed || msg.message == WM_CLOSE;
  EXPECT_TRUE(closed);
}

}  // namespace
