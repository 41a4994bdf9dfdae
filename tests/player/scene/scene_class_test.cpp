// The scene class on the null device and the testing clock: the groups file's lines, loading with its
// object lists, tuning changes, camera groups, per-camera looks and the frame's order.
#include "tests/player/scene/scene_test_util.h"

#include "player/scene/CameraGroups.h"
#include "player/scene/CameraSettings.h"
#include "support/log_mark.h"

#include "engine/effects/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"

#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

using namespace scenetest;
using testlog::CountOf;
using testlog::LogMark;
namespace d3dtest = platform::d3d9test;

// ---- the groups file and the small rules ----

TEST(CameraGroupsFile, LineRules) {
  // Each run of digits becomes one number, and everything else separates the runs. In "-3x04y" the
  // minus is dropped and "04" reads as 4. A run too long for int32 saturates at 2147483647, and a
  // text with no digits gives an empty list.
  EXPECT_EQ(ParseNumberList("1, 2 and 6"), (std::vector<int32_t>{1, 2, 6}));
  EXPECT_EQ(ParseNumberList("-3x04y"), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(ParseNumberList("no digits"), std::vector<int32_t>{});
  EXPECT_EQ(ParseNumberList("99999999999999999999 7"), (std::vector<int32_t>{2147483647, 7}));

  // In this file a leading '#' makes a comment, while a header after a leading space no longer
  // counts as a header and becomes an exclusion line.
  const CameraGroupsFile file = ReadCameraGroups({
      "# Start groups: 9",       // comment
      "",                        // empty (a CR LF pair gives one)
      "1, 2, 6",                 // exclusion
      " Start groups: 5",        // a header after a space is an exclusion line
      "Start groups: 4, 2",      //
      "Start groups: 2",         // repeats collapse
      "Groups with fade: 1-6",   // ignored
      "Cycled groups: 3, 5",     //
      "Reversive groups: 5, 7",  //
      "Static groups: 7",        //
      "#Static groups: 3",       //
  });
  // "4, 2" and the repeated "2" collapse into the set {2, 4}. The commented "9" and the space-led
  // "5" never reach it; the "5" is the second exclusion instead.
  EXPECT_EQ(file.start, (std::set<int32_t>{2, 4}));
  EXPECT_EQ(file.exclusions, (std::vector<std::vector<int32_t>>{{1, 2, 6}, {5}}));
  const struct {
    int32_t group, kind;
  } kinds[] = {{7, 1}, {5, 3}, {3, 2}, {1, 0}, {6, 0}};
  for (const auto& k : kinds) EXPECT_EQ(file.KindOf(k.group), k.kind) << "group " << k.group;
}

TEST(CameraSettingsBlend, MarginsAndZeroDenominator) {
  const struct {
    float x, from, to, g;
  } cases[] = {
      {0.10f, 0.2f, 0.1f, 0.0f},  // inside the from margin
      {0.55f, 0.2f, 0.1f, 0.5f},  // (0.55 - 0.2) / 0.7
      {0.95f, 0.2f, 0.1f, 1.0f},  // inside the to margin
      {0.49f, 0.5f, 0.5f, 0.0f},  // no span: before the switch
      {0.50f, 0.5f, 0.5f, 0.0f},  // 0 / 0
      {0.51f, 0.5f, 0.5f, 1.0f},  // x / 0 with x > 0
  };
  for (const auto& c : cases) EXPECT_NEAR(CameraSettingsBlend(c.x, c.from, c.to), c.g, 1e-6f) << c.x;
}

TEST(ColorFromFloats, ClampsAndRounds) {
  // Each channel is clamped to 0..1, scaled to 255 and rounded: 0.5 gives 127.5, rounded to 128
  // (0x80). 1.2 clamps to 255, -0.1 clamps to 0, and alpha is always 0xFF.
  EXPECT_EQ(ColorFromFloats(1.2f, -0.1f, 0.5f), 0xFFFF0080u);
  EXPECT_EQ(ColorFromFloats(1.0f, 0.0f, 0.2f), 0xFFFF0033u);
  // NaN reads as 0, 0.999 rounds up to 255, and 0.001 rounds down to 0.
  EXPECT_EQ(ColorFromFloats(NAN, 0.999f, 0.001f), 0xFF00FF00u);
}

// ---- the application over the fixture scene ----

class SceneClass : public ::testing::Test {
protected:
  // Every test starts from the testing clock, a reset null device and a fresh input folder. The
  // folder holds the product scene plus three small scene files, so loading finds every file
  // except the cameras file.
  void SetUp() override {
    UseTestClock();
    d3dtest::ResetTestControl();
    folder_.reset(new InputFolder());
    folder_->WriteScene("Lumivale.SSS", ProductScene());
    ScenePack::Scene outside;
    AddGeom(outside, "Tree_01", "", {Box(1, "Bark")});
    AddMaterial(outside, "Bark");
    folder_->WriteScene("Outside.SSS", outside);
    ScenePack::Scene units;
    AddGeom(units, "Son_body", "", {Box(1, "Skin")});
    AddMaterial(units, "Skin");
    folder_->WriteScene("units.SSS", units);
    ScenePack::Scene sky;
    AddGeom(sky, "Sky_01", "", {Box(50, "Sky")});
    AddMaterial(sky, "Sky");
    folder_->WriteScene("Skybox.sss", sky);
    // "Cameras.SSS" is missing: it counts 0 items and is reported when loaded.
    folder_->WriteText("alphablend_enable.txt", "Rock_.*\r\n(\r\n");
    folder_->WriteText("fog_disable.txt", "Rock_01\n\n");
    folder_->WriteText("blendadd_enable.txt", "Glow_01\nMist_01\nRock_01\n");
    // The file has CR LF line ends, a comment, start group 2, cycled group 4, reversive group 1
    // and an exclusion of 1 with 2. Later tests read these kinds back.
    folder_->WriteText("CameraGroups.txt",
                       "# groups\r\nStart groups: 2\r\nCycled groups: 4\r\nReversive groups: 1\r\n1, 2\r\n");
  }
  void TearDown() override {
    // Device objects are destroyed before the application is deleted, in the same order App() uses
    // when it replaces one application with another.
    if (app_) {
      app_->DestroyDeviceObjects();
      app_.reset();
    }
    folder_.reset();
  }

  // The application with its device; settings and tuning values are set before LoadScene. Without
  // `planes` the tuning holds no camera planes, as after a tuning text that stopped early.
  TestLumivale& App(UINT width = 320, UINT height = 240, bool planes = true) {
    if (app_) app_->DestroyDeviceObjects();  // what the player does before it deletes the application
    app_.reset(new TestLumivale());
    AttachDevice(*app_, width, height, true);
    // The application is registered as its own tuning change handler, so Change() calls reach its
    // branches.
    app_->m_Tuning.SetChangeHandler(app_.get());
    app_->SetIntSetting("GraphicsQuality", 0);
    app_->SetIntSetting("ShowPeople", 1);
    app_->SetIntSetting("DisableSound", 1);
    app_->SetIntSetting("DisableMusic", 1);
    // Creating the two planes before LoadScene gives every camera a far plane of 800. The test at
    // the end expects refusal when they are absent.
    if (planes) {
      app_->m_Tuning.Get("ControlledCamera.NearPlane", 0.5f);
      app_->m_Tuning.Get("ControlledCamera.FarPlane", 800.0f);
    }
    return *app_;
  }

  std::unique_ptr<InputFolder> folder_;
  std::unique_ptr<TestLumivale> app_;
};

TEST_F(SceneClass, LoadingLogsItsStepsInOrderAndCountsEveryItem) {
  TestLumivale& app = App();
  const LogMark mark;
  app.LoadScene();
  const std::string log = mark.Since();
  const char* steps[] = {"Loading scene...\n", "FAILED to load scene file: Cameras.SSS", "Init cameras\n",
                         "Init skybox\n",      "Loading Skybox.sss\n",  "Init sun rays\n",
                         "Cube map Environment.dds not loaded\n",       "Cube map Specular.dds not loaded\n",
                         "Init water\n",       "Init sounds\n",         "Init floor\n",
                         "Init materials\n",   "Init steam\n",          "Init units\n"};
  // Each search starts at the previous match, so the steps must appear in this order. A missing
  // step or a step out of order fails with the whole log attached.
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log;
    at = found;
  }
  EXPECT_EQ(CountOf(log, "Hide units"), 0);
  EXPECT_EQ(CountOf(log, "FAILED to find and load texture: lost.png\n"), 1);
  EXPECT_EQ(CountOf(log, "FAILED to match camera name: "), 3) << log;
  // The twenty-digit group in the camera's name saturates exactly as ParseNumberList does with the
  // same digits.
  EXPECT_EQ(CountOf(log, "Camera group 2147483647 of Camera_99999999999999999999_01 out of range\n"), 1);
  EXPECT_EQ(GetEffectManager(Storage::GetMainStorage())->GetMaterialSetName(), "LV");

  // Every item of the four files that exist: nodes and materials.
  Scene probe(app.m_pd3dDevice);
  const unsigned items = probe.ParseSceneFile("Lumivale.SSS") + probe.ParseSceneFile("Outside.SSS") +
                         probe.ParseSceneFile("units.SSS") + probe.ParseSceneFile("Skybox.sss");
  EXPECT_EQ(app.m_nLoadingTotal, items);
  EXPECT_EQ(app.m_nLoadingCounter, items);

  // With sound on, its share is counted although nothing reports it.
  TestLumivale& sounding = App();
  sounding.SetIntSetting("DisableSound", 0);
  sounding.LoadScene();
  EXPECT_EQ(sounding.m_nLoadingTotal, items + 1523);
}

TEST_F(SceneClass, ObjectListsOverrideBlendingFogAndDiffuseAlpha) {
  TestLumivale& app = App();
  const LogMark mark;
  app.LoadScene();
  Scene& scene = *app.m_pMainScene;
  EXPECT_EQ(CountOf(mark.Since(), "Invalid object name pattern \"(\""), 1) << "the invalid list line is reported";

  const struct {
    const char* name;
    bool blend, fogOff, add;
  } cases[] = {{"Rock_01", true, true, true}, {"Glow_01", true, false, true}, {"Mist_01", true, false, true},
               {"Pendulum_01", false, false, false}};
  // Rock_01 matches "Rock_.*" and is also listed for no fog and additive blending. Glow_01 and
  // Mist_01 blend only through the additive list. Pendulum_01 is in no list, yet its blend
  // override is set with the value false.
  for (const auto& c : cases) {
    GeomObject* object = scene.GetGeomObject(c.name);
    ASSERT_NE(object, nullptr) << c.name;
    EXPECT_TRUE(object->m_bAlphaBlend) << c.name;
    EXPECT_EQ(object->m_bAlphaBlendValue, c.blend) << c.name;
    EXPECT_EQ(object->m_bFogEnable, c.fogOff) << c.name;
    if (c.fogOff) {
      EXPECT_FALSE(object->m_bFogEnableValue);
    }
    // Additive blending here means a source-alpha source factor with a destination factor of one,
    // each behind its own override flag.
    EXPECT_EQ(object->m_bSrcBlend && object->m_dwSrcBlend == D3DBLEND_SRCALPHA, c.add) << c.name;
    EXPECT_EQ(object->m_bDestBlend && object->m_dwDestBlend == D3DBLEND_ONE, c.add) << c.name;
  }

  // "Diffuse" where the material has it, else "DiffuseAlpha"; created with 1.0 (255).
  MaterialEffectState& glow = scene.GetGeomObject("Glow_01")->GetMesh(0)->GetMaterial()->GetEffectState();
  MaterialEffectState& mist = scene.GetGeomObject("Mist_01")->GetMesh(0)->GetMaterial()->GetEffectState();
  EXPECT_EQ(glow.Diffuse.GetAlpha(), 255);
  Change(app.m_Tuning, "BlendAdd.Glow_01.alpha", 0.5f);
  Change(app.m_Tuning, "BlendAdd.Mist_01.alpha", 0.5f);
  // 0.5 * 255 = 127.5 comes out as 127. Mist_01 has no "Diffuse" alpha of its own, so its change
  // lands in DiffuseAlpha and Diffuse stays at 255.
  EXPECT_EQ(glow.Diffuse.GetAlpha(), 127);
  EXPECT_EQ(mist.DiffuseAlpha.GetAlpha(), 127);
  EXPECT_EQ(mist.Diffuse.GetAlpha(), 255);

  const struct {
    float r, g, b;
    D3DCOLOR color;
  } colors[] = {{1.0f, 0.5f, 0.0f, 0xFFFF7F00}, {1.2f, -0.1f, 0.5f, 0xFFFF007F}};
  for (const auto& c : colors) {
    Change(app.m_Tuning, "BackgroundColor.R", c.r);
    Change(app.m_Tuning, "BackgroundColor.G", c.g);
    Change(app.m_Tuning, "BackgroundColor.B", c.b);
    EXPECT_EQ(app.m_BackgroundColor, c.color);
  }
  // The pendulum's animation is expected to run from load with an endless loop count (-1).
  EXPECT_TRUE(scene.GetGeomObject("Pendulum_01")->IsMatrixAnimationStarted(false));
  EXPECT_EQ(scene.GetGeomObject("Pendulum_01")->GetAnimationState().m_nLoops, -1);
}

TEST_F(SceneClass, UnitsOffHideTheWalkSurfaceAndQualityChoosesTheStage) {
  TestLumivale& app = App();
  // With people off, units.SSS is never loaded and the walk surface is removed. Quality 2 picks
  // high-quality textures with neither offscreen rendering nor bloom.
  app.SetIntSetting("ShowPeople", 0);
  app.SetIntSetting("GraphicsQuality", 2);
  const LogMark mark;
  app.LoadScene();
  EXPECT_EQ(CountOf(mark.Since(), "Hide units\n"), 1);
  EXPECT_EQ(CountOf(mark.Since(), "Init units\n"), 0);
  EXPECT_EQ(app.m_pMainScene->GetObject("Walk_surface_01", OBJECT_PLAIN), nullptr);
  EXPECT_EQ(app.m_pMainScene->GetObject("Son_body", OBJECT_PLAIN), nullptr) << "units.SSS is not loaded";
  EXPECT_TRUE(app.m_bHighQualityTextures);
  EXPECT_FALSE(app.m_bOffscreenRendering);
  EXPECT_EQ(app.m_pBloom, nullptr);
}

TEST_F(SceneClass, TuningChangesRunTheirBranch) {
  TestLumivale& app = App();
  app.OnTuningChange("Debug.DrawLabels", 1.0f);  // before loading: nothing to mark, nothing breaks
  app.LoadScene();
  GeomObject* rock = app.m_pMainScene->GetGeomObject("Rock_01");
  // 0x02 is set in advance to show that the labels branch touches only 0x01 and 0x08: on gives
  // 0x02 | 0x01 | 0x08 = 0x0B, and off goes back to 0x02.
  rock->m_dwDebugFlags = 0x02;
  const size_t cameraLinks = app.m_CameraControl.GetCameraCount();
  const struct {
    const char* name;
    float labels;
    uint32_t flags;
  } cases[] = {
      {"Debug.Console.x", 1.0f, 0x0B},  // any "Debug" change re-applies the labels value
      {"Fog.Mode", 0.0f, 0x0B},         // no branch
      {"Debug.DrawLabels", 0.0f, 0x02}, // clears only 0x01 and 0x08
      {"DebugX", 1.0f, 0x0B},
  };
  // The labels value is written straight into the tuning store, without a change call, so only the
  // named OnTuningChange decides whether it is applied. "Fog.Mode" leaves 0x0B in place, while
  // "DebugX" is treated like a "Debug" change.
  for (const auto& c : cases) {
    *app.m_Tuning.Get("Debug.DrawLabels", 0.0f) = c.labels;
    app.OnTuningChange(c.name, 0.0f);
    EXPECT_EQ(rock->m_dwDebugFlags, c.flags) << c.name;
  }
  // "CameraSelector" links the planes again: the planes handler now runs twice per change.
  const LogMark mark;
  // A near plane of 0 is refused. After the extra link, the refusal is logged twice for one
  // change, and the camera list gains no duplicates.
  app.OnTuningChange("CameraSelector.BlackTime", 1.0f);
  Change(app.m_Tuning, "ControlledCamera.NearPlane", 0.0f);
  EXPECT_EQ(CountOf(mark.Since(), "Camera planes 0, 800 ignored\n"), 2);
  EXPECT_EQ(app.m_CameraControl.GetCameraCount(), cameraLinks);
  // "Sounds" creates the rolloff value; "Sound" alone does not.
  app.OnTuningChange("SoundVolume", 0.0f);
  EXPECT_FALSE(app.m_Tuning.HasParameter("Sounds.RolloffFactor"));
  // Only a "Sounds" change creates the rolloff key, and it creates it with 1.0. "SoundVolume"
  // leaves it absent.
  app.OnTuningChange("Sounds.RolloffFactor", 0.0f);
  EXPECT_FLOAT_EQ(*app.m_Tuning.Get("Sounds.RolloffFactor", 0.0f), 1.0f);

  app.ReleaseSceneObjects();
  EXPECT_EQ(app.m_pSkyScene, nullptr);
  // A second release with nothing left is expected to pass without failing.
  app.ReleaseSceneObjects();  // nothing left to release
}

TEST_F(SceneClass, TunedTextureDrawsItsRectangleWithItsAlpha) {
  TestLumivale& app = App();
  d3dtest::TakeDrawLog(app.m_pd3dDevice);
  // The enable key is created disabled by this call, so the draw log stays empty.
  app.DrawTunedTexture(nullptr, "Preview.");  // "Preview.Enable" is created with 0: nothing is drawn
  EXPECT_TRUE(d3dtest::TakeDrawLog(app.m_pd3dDevice).empty());
  const struct {
    const char* key;
    float value;
  } values[] = {{"Preview.Enable", 1},     {"Preview.X", 10.6f},      {"Preview.Y", 20},
                {"Preview.Width", 30.9f},  {"Preview.Height", 40},    {"Preview.Alpha", 128.7f}};
  for (const auto& v : values) *app.m_Tuning.Get(v.key, v.value) = v.value;
  app.DrawTunedTexture(nullptr, "Preview.");
  const std::vector<d3dtest::LogEntry> log = d3dtest::TakeDrawLog(app.m_pd3dDevice);
  ASSERT_EQ(log.size(), 1u);
  ASSERT_EQ(log[0].call, d3dtest::DrawCall::PrimitiveUP);
  // Six vertices of seven words (x, y, z, rhw, colour, u, v), corners moved by -0.5 pixel.
  ASSERT_EQ(log[0].userVertices.size(), 6u * 28u);
  const float* v = reinterpret_cast<const float*>(log[0].userVertices.data());
  // X 10.6 truncates to 10 and Y stays 20; each corner is then moved by -0.5, giving 9.5 and 19.5.
  EXPECT_EQ(v[0], 9.5f);
  EXPECT_EQ(v[1], 19.5f);
  // Vertex 2 starts at float 14: X + Width = 10 + 30 = 40 gives 39.5, and Y + Height = 60 gives
  // 59.5.
  EXPECT_EQ(v[2 * 7 + 0], 39.5f);  // X + Width, both truncated
  EXPECT_EQ(v[2 * 7 + 1], 59.5f);
  const DWORD* words = reinterpret_cast<const DWORD*>(v);
  EXPECT_EQ(words[4] >> 24, 128u) << "Alpha, truncated, is the quad's alpha";
}

// NaN, infinities and values past the int range reach integers saturated (NaN as 0), with one line
// per handler call or draw naming the keys; far edges saturate instead of wrapping.
TEST_F(SceneClass, HostileTuningValuesReachIntegersSaturated) {
  const std::string line = "Tuning value out of range (saturated): ";
  {
    TestLumivale& app = App();
    // The right edge is the sum of the two saturated values. INT_MAX + INT_MIN gives -1. 2e9 + 2e9
    // would pass INT_MAX, so it saturates there, with no line logged, because each input fits an
    // int on its own.
    const struct {
      float x, width, alpha;
      int left, right;
      DWORD alphaByte;
      const char* logged;  // keys of the line, "" for none
    } cases[] = {
        {NAN, 30.0f, NAN, 0, 30, 0, "Preview.X, Preview.Alpha"},
        {1e30f, -INFINITY, 1e30f, INT_MAX, -1, 255, "Preview.X, Preview.Width, Preview.Alpha"},
        {2e9f, 2e9f, 128.0f, 2000000000, INT_MAX, 128, ""},
    };
    *app.m_Tuning.Get("Preview.Enable", 1.0f) = 1.0f;
    *app.m_Tuning.Get("Preview.Y", 20.0f) = 20.0f;
    *app.m_Tuning.Get("Preview.Height", 40.0f) = 40.0f;
    for (const auto& c : cases) {
      *app.m_Tuning.Get("Preview.X", c.x) = c.x;
      *app.m_Tuning.Get("Preview.Width", c.width) = c.width;
      *app.m_Tuning.Get("Preview.Alpha", c.alpha) = c.alpha;
      // The log is emptied first, so the single draw checked afterwards belongs to this case
      // alone.
      d3dtest::TakeDrawLog(app.m_pd3dDevice);
      const LogMark mark;
      app.DrawTunedTexture(nullptr, "Preview.");
      const std::vector<d3dtest::LogEntry> log = d3dtest::TakeDrawLog(app.m_pd3dDevice);
      ASSERT_EQ(log.size(), 1u) << c.x;
      const float* v = reinterpret_cast<const float*>(log[0].userVertices.data());
      EXPECT_EQ(v[0], float(c.left) - 0.5f) << c.x;
      EXPECT_EQ(v[2 * 7 + 0], float(c.right) - 0.5f) << c.x;
      EXPECT_EQ(reinterpret_cast<const DWORD*>(v)[4] >> 24, c.alphaByte) << c.x;
      const std::string logged = mark.Since();
      // Each draw writes at most one line, listing every saturated key of that draw in order.
      EXPECT_EQ(CountOf(logged, line), *c.logged ? 1 : 0) << logged;
      if (*c.logged) {
        EXPECT_EQ(CountOf(logged, line + c.logged + "\n"), 1) << logged;
      }
    }
  }
  // "Fog.Mode", read at the first frame.
  const struct {
    float mode;
    int read;
  } fogs[] = {{NAN, 0}, {1e30f, INT_MAX}, {-INFINITY, INT_MIN}};
  for (const auto& fog : fogs) {
    TestLumivale& app = App();
    app.m_Tuning.Get("Fog.Mode", fog.mode);
    app.LoadScene();
    const LogMark mark;
    app.RenderScene();
    EXPECT_EQ(app.m_FrameValues.fogMode, fog.read) << fog.mode;
    EXPECT_EQ(CountOf(mark.Since(), line + "Fog.Mode\n"), 1) << mark.Since();
  }
  // A camera's bloom blur strength, an integer when it is applied.
  TestLumivale& app = App();
  app.LoadScene();
  const std::string prefix = "CameraSettings.Camera_01_01.";
  const LogMark mark;
  Change(app.m_Tuning, prefix + "Start.Bloom.Blur", INFINITY);
  // The first change logs the start key alone. The second change finds the start still infinite
  // and the end at 1e30, so it logs one line naming both, for a total of two lines.
  Change(app.m_Tuning, prefix + "End.Bloom.Blur", 1e30f);  // the handler meets both: one line naming both
  Change(app.m_Tuning, prefix + "Start.Bloom.Strength", 1e30f);  // stays a float: no line
  EXPECT_EQ(CountOf(mark.Since(), line + prefix + "Start.Bloom.Blur\n"), 1) << mark.Since();
  EXPECT_EQ(CountOf(mark.Since(), line + prefix + "Start.Bloom.Blur, " + prefix + "End.Bloom.Blur\n"), 1)
      << mark.Since();
  EXPECT_EQ(CountOf(mark.Since(), line), 2) << mark.Since();
}

TEST_F(SceneClass, EffectReloadsReachTheApplicationUntilItIsGone) {
  EffectUpdateManager* manager = GetEffectManager(Storage::GetMainStorage());
  {
    // Built directly, without App(), so there is no device: only the observer registration is
    // exercised.
    TestLumivale app;
    manager->NotifyObservers(std::weak_ptr<Effect>());
    EXPECT_EQ(app.effectUpdates, 1);
  }
  // If the destroyed application were still registered, this notification would reach a deleted
  // object.
  manager->NotifyObservers(std::weak_ptr<Effect>());  // the destroyed observer is no longer called
}

TEST_F(SceneClass, CameraGroupsFromNamesPathsAndTuning) {
  TestLumivale& app = App();
  app.m_Tuning.Get("CameraSelector.Speeds.Camera_01_01", 10.0f);
  app.m_Tuning.Get("CameraSelector.CycleTimes.Camera_04_01", 7.0f);
  app.m_fAspectRatio = 16.0f / 9.0f;
  app.LoadScene();

  // Kinds from the file (group 1 reversive, 4 cycled), the group by atoi, group 0 left out.
  const struct {
    const char* name;
    int group, kind;
    float cycle, speed;
  } cameras[] = {
      {"Camera_01_01", 1, 3, 10.0f, 2.0f},  // 100 units at 10 per second over a 20 s animation
      {"Camera_03_01", 3, 0, 0.0f, 0.0f},   // a path of length 0 stands still
      {"Camera_04_01", 4, 2, 7.0f, 10.0f / 30.0f},  // the cycle-time key wins over the speed link
      {"Camera_2_01", 2, 0, 30.0f, 1.0f},   // no keys: the 30 s default; "2" sorts after "04"
  };
  // Cameras are kept in name order, and group 0 is left out: four selectable cameras remain.
  ASSERT_EQ(app.m_CameraControl.GetCameraCount(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const CameraInfoPtr& info = app.m_CameraControl.GetCamera(i);
    const auto& c = cameras[i];
    EXPECT_EQ(info->GetCamera()->GetName(), c.name);
    EXPECT_EQ(info->GetGroup(), c.group) << c.name;
    EXPECT_EQ(info->GetKind(), c.kind) << c.name;
    EXPECT_NEAR(info->GetCycleTime(), c.cycle, 1e-4f) << c.name;
    EXPECT_NEAR(info->GetSpeed(), c.speed, 1e-4f) << c.name;
    EXPECT_FLOAT_EQ(info->GetCamera()->GetFarPlane(), 800.0f) << c.name;
    EXPECT_FLOAT_EQ(info->GetCamera()->GetAspect(), 16.0f / 9.0f) << c.name;
  }
  // The 30 s default used for a camera without keys is written back into the tuning store under
  // its cycle-time key.
  EXPECT_FLOAT_EQ(*app.m_Tuning.Get("CameraSelector.CycleTimes.Camera_2_01", 0.0f), 30.0f);
  EXPECT_FLOAT_EQ(app.m_pMainScene->GetCamera("camera_05_01")->GetAspect(), 16.0f / 9.0f)
      << "every camera node gets the aspect, selectable or not";
  EXPECT_EQ(app.m_CameraSettings.count(app.m_pMainScene->GetCamera("Camera_00_01")), 1u)
      << "group 0 still gets its looks";

  // A speed of 0: an infinite cycle, standing still.
  Change(app.m_Tuning, "CameraSelector.Speeds.Camera_01_01", 0.0f);
  EXPECT_TRUE(std::isinf(app.m_CameraControl.GetCamera(0)->GetCycleTime()));
  EXPECT_EQ(app.m_CameraControl.GetCamera(0)->GetSpeed(), 0.0f);

  // Planes: a far-plane change reaches every selectable camera; a broken pair is refused.
  Change(app.m_Tuning, "ControlledCamera.FarPlane", 300.0f);
  for (size_t i = 0; i < app.m_CameraControl.GetCameraCount(); ++i)
    EXPECT_FLOAT_EQ(app.m_CameraControl.GetCamera(i)->GetCamera()->GetFarPlane(), 300.0f);
}

TEST_F(SceneClass, StartGroupsAndAMissingGroupsFile) {
  const struct {
    const char* file;
    // The initial group value is added to the file's start groups when it is nonzero: "Start
    // groups: 1" with an initial group of 3 gives {1, 3}.
    float initial;
    std::set<int> firstGroups;
  } cases[] = {
      {"Start groups: 2, 4\n", 0.0f, {2, 4}},
      {"Start groups: 1\n", 3.0f, {1, 3}},
  };
  for (const auto& c : cases) {
    folder_->WriteText("CameraGroups.txt", c.file);
    std::set<int> seen;
    // Twelve seeds are enough to expect every start group to come up as the first camera at least
    // once. Each seed gets its own freshly loaded application.
    for (unsigned seed = 1; seed <= 12; ++seed) {
      TestLumivale& app = App();
      app.m_Tuning.Get("CameraSelector.InitialCameraGroup", c.initial);
      app.LoadScene();
      srand(seed);
      Camera* first = app.m_CameraControl.UpdateRandom();
      ASSERT_NE(first, nullptr);
      // A camera's group is the first number in its name, as "Camera_03_01" gives 3.
      seen.insert(ParseNumberList(first->GetName()).front());
    }
    EXPECT_EQ(seen, c.firstGroups) << c.file;
  }

  // Without the groups file, an error is logged once and every camera keeps kind 0.
  std::filesystem::remove(folder_->Path() / "CameraGroups.txt");
  TestLumivale& app = App();
  const LogMark mark;
  app.LoadScene();
  EXPECT_EQ(CountOf(mark.Since(), "Error: Failed to open strings file name \"CameraGroups.txt\".\n"), 1);
  for (size_t i = 0; i < app.m_CameraControl.GetCameraCount(); ++i)
    EXPECT_EQ(app.m_CameraControl.GetCamera(i)->GetKind(), 0);
}

TEST_F(SceneClass, PerCameraLooksFollowTheRun) {
  TestLumivale& app = App();
  app.LoadScene();
  Camera* camera = app.m_pMainScene->GetCamera("Camera_01_01");
  const std::string prefix = "CameraSettings.Camera_01_01.";
  // The start FOV defaults to the camera's own 67 degrees, and the settings store End.FOV in
  // radians.
  EXPECT_NEAR(*app.m_Tuning.Get(prefix + "Start.FOV", 0.0f), 67.0f, 1e-3f) << "default: the camera's own";
  EXPECT_FLOAT_EQ(*app.m_Tuning.Get(prefix + "End.Exposure", 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(*app.m_Tuning.Get(prefix + "Start.Bloom.Blur", 0.0f), 60.0f);
  Change(app.m_Tuning, prefix + "End.FOV", 60.0f);
  const CameraSettings& settings = app.m_CameraSettings[camera];
  EXPECT_NEAR(settings.end.look.fov, 60.0f * 0.017453292f, 1e-6f);

  app.m_pMainScene->SetCurrentCamera(camera);
  const float before = camera->GetFov();
  app.ApplyCameraSettings();  // no animation started: nothing changes
  EXPECT_EQ(camera->GetFov(), before);

  const struct {
    // The blend runs from 67 to 60 degrees. Forward, 2 s of the 20 s animation is 10 %, so 67 -
    // 0.7 = 66.3. Backward, 5 s from the end is 25 %, so 60 + 0.25 * 7 = 61.75.
    float speed, seconds, degrees;
  } runs[] = {{1.0f, 2.0f, 66.3f}, {-1.0f, 5.0f, 61.75f}};  // 10 % forward; -25 % backward from the end
  for (const auto& run : runs) {
    camera->StartMatrixAnimation(0, 20000, 0.0f, run.speed, -1, false, false);
    // A reversed run is placed by setting its clock to -5 s; a forward run advances the testing
    // clock instead.
    if (run.speed < 0) camera->GetAnimationState().m_Clock.SetTime(-run.seconds);
    else StepClock(run.seconds);
    app.ApplyCameraSettings();
    EXPECT_NEAR(camera->GetFov() / 0.017453292f, run.degrees, 0.05f) << run.speed;
  }
}

// ---- the frame ----

namespace {

// The calls of one name, each as its argument list.
std::vector<std::vector<DWORD>> CallsOf(const std::vector<d3dtest::LogEntry>& log, const char* name) {
  // Keeps, in log order, the argument list of every recorded set call with the given name, and
  // ignores draws.
  std::vector<std::vector<DWORD>> calls;
  for (const auto& e : log)
    if (e.kind == d3dtest::LogKind::SetCall && e.name == name) calls.push_back(e.args);
  return calls;
}

// Copies the float's bit pattern into a DWORD, the form in which the render and sampler states
// carry float values.
DWORD Bits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

TEST_F(SceneClass, StartupRampAtOneAndAHalfSeconds) {
  TestLumivale& app = App();
  app.LoadScene();
  app.m_bSoundsReady = 1;
  // At 1.5 s the fade is expected to be sin(0.5 * pi/2), about 0.707, while the sounds get 50
  // percent.
  app.m_StartupClock.SetTime(1.5f);
  app.UpdateFrame();
  EXPECT_EQ(app.m_fFade, std::sin(0.5f * 1.5707964f));
  EXPECT_EQ(app.soundPercents, std::vector<int>{50});

  // After the ramp the sounds follow the camera fade only while the selector drives the view.
  const struct {
    float controlled, selector;
    bool follows;
  } cases[] = {{1.0f, 1.0f, false}, {0.0f, 1.0f, true}, {0.0f, 0.0f, false}};
  for (const auto& c : cases) {
    app.soundPercents.clear();
    app.m_StartupClock.SetTime(5.0f);
    *app.m_Tuning.Get("ControlledCamera.Enable", 0.0f) = c.controlled;
    *app.m_Tuning.Get("CameraSelector.Enable", 0.0f) = c.selector;
    app.UpdateFrame();
    const int expected = c.follows ? int(app.m_CameraControl.GetFadeFactor() * 100.0f) : 100;
    EXPECT_EQ(app.soundPercents, std::vector<int>{expected});
  }
}

TEST_F(SceneClass, OneFrameSetsItsStatesInOrder) {
  const struct {
    float mode;
    bool linear;
  } fogs[] = {{0.0f, false}, {3.9f, true}};
  for (const auto& fog : fogs) {
    TestLumivale& app = App();
    app.m_Tuning.Get("MipMapLODBias", -0.5f);
    // An ambient red of 1.2 clamps to 255 and a green of -0.1 clamps to 0, so the first ambient
    // state expected is 0xFFFF0000.
    app.m_Tuning.Get("Ambient.r", 1.2f);
    app.m_Tuning.Get("Ambient.g", -0.1f);
    // A mode of 3.9 truncates to 3, the linear fog mode. Linear fog sends start and end; mode 0
    // sends the density instead.
    app.m_Tuning.Get("Fog.Mode", fog.mode);
    app.m_Tuning.Get("Fog.Density", 0.25f);
    app.m_Tuning.Get("Fog.LinearStart", 10.0f);
    app.m_Tuning.Get("Fog.LinearEnd", 90.0f);
    app.LoadScene();
    d3dtest::TakeDrawLog(app.m_pd3dDevice);
    d3dtest::RecordSetCalls(app.m_pd3dDevice, true);
    app.RenderScene();
    d3dtest::RecordSetCalls(app.m_pd3dDevice, false);
    const std::vector<d3dtest::LogEntry> log = d3dtest::TakeDrawLog(app.m_pd3dDevice);

    const auto samplers = CallsOf(log, "SetSamplerState");
    ASSERT_GE(samplers.size(), 2u);
    EXPECT_EQ(samplers[0], (std::vector<DWORD>{0, D3DSAMP_MIPMAPLODBIAS, Bits(-0.5f)}));
    EXPECT_EQ(samplers[1], (std::vector<DWORD>{1, D3DSAMP_MIPMAPLODBIAS, Bits(-0.5f)}));

    // Render states in the frame's order, each as the first call that sets it.
    std::vector<std::vector<DWORD>> states = CallsOf(log, "SetRenderState");
    // Returns the index of the first call with this state and value in set-call order, or -1 when
    // there is none.
    auto position = [&](DWORD state, DWORD value) {
      for (size_t i = 0; i < states.size(); ++i)
        if (states[i][0] == state && states[i][1] == value) return int(i);
      return -1;
    };
    const int ambient = position(D3DRS_AMBIENT, 0xFFFF0000);
    const int fogOn = position(D3DRS_FOGENABLE, fog.mode != 0.0f ? TRUE : FALSE);
    EXPECT_GE(ambient, 0);
    EXPECT_GT(fogOn, ambient);
    if (fog.linear) {
      EXPECT_GT(position(D3DRS_FOGVERTEXMODE, 3), fogOn);  // 0 is the device's own: not sent
    }
    EXPECT_EQ(position(D3DRS_FOGDENSITY, Bits(0.25f)) >= 0, !fog.linear);
    EXPECT_EQ(position(D3DRS_FOGSTART, Bits(10.0f)) >= 0, fog.linear);
    EXPECT_EQ(position(D3DRS_FOGEND, Bits(90.0f)) >= 0, fog.linear);

    // The camera's view and projection before the scene's draws, the glare quad after them.
    const auto transforms = CallsOf(log, "SetTransform");
    bool view = false, projection = false;
    for (const auto& t : transforms) {
      view = view || t[0] == D3DTS_VIEW;
      projection = projection || t[0] == D3DTS_PROJECTION;
    }
    EXPECT_TRUE(view && projection);
    const d3dtest::LogEntry* last = nullptr;
    for (const auto& e : log)
      if (e.kind == d3dtest::LogKind::Draw) last = &e;
    ASSERT_NE(last, nullptr);
    // The glare quad is the only indexed user-pointer draw expected last, and it draws over the
    // full 320 pixel width.
    EXPECT_EQ(last->call, d3dtest::DrawCall::IndexedPrimitiveUP) << "the glare quad ends the frame";
    EXPECT_EQ(last->viewport.Width, 320u);

    // Read once: a later change does not reach the device.
    Change(app.m_Tuning, "Fog.Density", 0.75f);
    d3dtest::RecordSetCalls(app.m_pd3dDevice, true);
    app.RenderScene();
    d3dtest::RecordSetCalls(app.m_pd3dDevice, false);
    for (const auto& s : CallsOf(d3dtest::TakeDrawLog(app.m_pd3dDevice), "SetRenderState"))
      EXPECT_FALSE(s[0] == D3DRS_FOGDENSITY && s[1] == Bits(0.75f));
  }
}

TEST_F(SceneClass, ALongLowQualityRunLogsNothingAfterItsFirstFrame) {
  TestLumivale& app = App();
  app.LoadScene();
  app.RenderScene();
  const LogMark mark;
  // 1000 frames of 0.04 s each run the clock for 40 s of play.
  for (int frame = 0; frame < 1000; ++frame) {
    StepClock(0.04f);
    app.UpdateFrame();
    app.RenderScene();
  }
  EXPECT_EQ(mark.Since(), "");
}

TEST_F(SceneClass, ScenesWithoutCameraDrawWithoutCameraSteps) {
  ScenePack::Scene plain;
  AddMaterial(plain, "Plain");
  AddGeom(plain, "Rock_01", "", {Box(1, "Plain")});
  folder_->WriteScene("Lumivale.SSS", plain);
  // A tuning text broken at its first line leaves the planes unset: they are refused.
  TestLumivale& app = App();
  // The text breaks at its first line, so no near or far plane is ever created, as in the
  // fixture's App() without planes.
  app.m_Tuning.LoadDefaultsFromBytes("}{ broken\n", 10);
  const LogMark mark;
  app.LoadScene();
  d3dtest::TakeDrawLog(app.m_pd3dDevice);  // the loading screen's bars are quads of the same kind
  // Three frames are drawn, yet "Scene has no camera" is expected once, not once per frame.
  for (int frame = 0; frame < 3; ++frame) app.RenderScene();
  EXPECT_EQ(CountOf(mark.Since(), "Scene has no camera\n"), 1);
  int quads = 0;
  for (const auto& e : d3dtest::TakeDrawLog(app.m_pd3dDevice))
    if (e.kind == d3dtest::LogKind::Draw && e.call == d3dtest::DrawCall::IndexedPrimitiveUP) ++quads;
  EXPECT_EQ(quads, 0) << "no glare quad without a camera";
}

TEST_F(SceneClass, ABrokenTuningTextKeepsTheCamerasPlanes) {
  TestLumivale& app = App(320, 240, false);
  app.m_Tuning.LoadDefaultsFromBytes("}{ broken\n", 10);
  const LogMark mark;
  app.LoadScene();
  // The plane pair 0, 0 is refused at load, and the cameras keep their own planes.
  EXPECT_EQ(CountOf(mark.Since(), "Camera planes 0, 0 ignored\n"), 1) << mark.Since();
  d3dtest::TakeDrawLog(app.m_pd3dDevice);
  for (int frame = 0; frame < 3; ++frame) {
    StepClock(0.04f);
    app.UpdateFrame();
    d3dtest::RecordSetCalls(app.m_pd3dDevice, true);
    app.RenderScene();
    d3dtest::RecordSetCalls(app.m_pd3dDevice, false);
    int view = 0, projection = 0;
    for (const auto& t : CallsOf(d3dtest::TakeDrawLog(app.m_pd3dDevice), "SetTransform")) {
      if (t[0] != D3DTS_VIEW && t[0] != D3DTS_PROJECTION) continue;
      ++(t[0] == D3DTS_VIEW ? view : projection);
      ASSERT_EQ(t.size(), 17u);
      float m[16];
      std::memcpy(m, t.data() + 1, sizeof m);
      for (float v : m) EXPECT_TRUE(std::isfinite(v)) << "transform " << t[0] << " in frame " << frame;
      // The projection with 0.99999899 at m[14] is the sky's, which has no depth range. Every
      // other projection must keep a nonzero m[10].
      if (t[0] == D3DTS_PROJECTION && m[14] != 0.99999899f) {  // the sky's own has no depth range
        EXPECT_NE(m[10], 0.0f) << "a projection that keeps depth";
      }
    }
    EXPECT_GT(view, 0);
    EXPECT_GT(projection, 0);
  }
}

TEST_F(SceneClass, TwoApplicationsReadTheirOwnFirstFrame) {
  TestLumivale& first = App();
  first.m_Tuning.Get("Ambient.r", 1.0f);
  first.LoadScene();
  first.RenderScene();
  EXPECT_EQ(first.m_FrameValues.ambient, 0xFFFF0000u);
  // The first application is taken out of the fixture, so App() builds the second without
  // destroying it. Its device objects are destroyed by hand before `keep` deletes it.
  std::unique_ptr<TestLumivale> keep(app_.release());
  TestLumivale& second = App();
  second.m_Tuning.Get("Ambient.g", 1.0f);
  second.LoadScene();
  second.RenderScene();
  // The second application reads only its own green, 0xFF00FF00, and nothing of the first
  // application's red.
  EXPECT_EQ(second.m_FrameValues.ambient, 0xFF00FF00u);
  keep->DestroyDeviceObjects();
}
