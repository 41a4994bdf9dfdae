// The pond surface on the null device: the effect's parameter traffic, the depth technique's
// bindings, tuning registration through rebuilds, device loss, effect reloads and the scroll offsets.
#include "player/scene/WaterfallPond.h"

#include "support/bound_device.h"
#include "support/log_mark.h"
#include "support/scene_fixture.h"
#include "support/test_env.h"
#include "tests/player/scene/tuning_change.h"

#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/effects/EffectManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Light.h"
#include "engine/scene/Mesh.h"
#include "engine/tuning/TuningControl.h"

#include <lumivale/d3d9_test.h>
#include <lumivale/d3dx9_test.h>
#include <lumivale/paths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sf = scenefixture;
namespace fx = platform::d3dx9test;
using platform::d3d9test::LogEntry;
using platform::d3d9test::LogKind;
using testlog::LogMark;

// The pond with its state in reach of the tests.
class PondProbe : public CWaterfallPond {
public:
  using CWaterfallPond::m_bPixelShader14;
  using CWaterfallPond::m_bRebuild;
  using CWaterfallPond::m_bUseDepth;
  using CWaterfallPond::m_bUseSpecularLight;
  using CWaterfallPond::m_BumpOffset;
  using CWaterfallPond::m_ClipPlane;
  using CWaterfallPond::m_DepthBindings;
  using CWaterfallPond::m_DepthTechnique;
  using CWaterfallPond::m_pEffect;
  using CWaterfallPond::m_pWorldMatrixVariable;
  using CWaterfallPond::m_ReflectShadeColor;
  using CWaterfallPond::m_RefractFogColor;
  using CWaterfallPond::m_RefractShadeColor;
  using CWaterfallPond::m_Timer;
  using CWaterfallPond::m_WorldViewProjection;
};

// The order the values go out after a compilation, and the values sent every frame.
const std::vector<std::string> kBindOrder = {
    "TextureDiffuse",        "TextureBump",           "TextureBump1",         "TextureBump2",
    "TextureEnvironment",    "TextureSpecular",       "TextureReflection",    "TextureRefraction",
    "TextureDepth",          "BumpTexCoordTile",      "BumpCorrection",       "RefractExpansionVertex",
    "RefractDisplVertex",    "RefractIntensityPixel", "RefractDepth",         "RefractFogColor",
    "RefractShadeColor",     "RefractAttenuation",    "ReflectIntensityVertex", "ReflectIntensityPixel",
    "ReflectShadeColor",     "ProjectionScale",       "ProjectionShift",      "FresnelPow",
    "BumpAttenuationMin",    "BumpAttenuationMax",    "FogDensity",           "FogDensity2",
    "FogColor",              "SpecularPower",         "SpecularLevel",        "SpecularIntensityPixel",
    "ReflectionBrightness",  "ReflectionContrast",    "PlanarVsCubemapFactor", "TextureReflectionDepth"};
// Sent on every frame, after the bind order on the first frame and alone on later frames. Declared
// filters this list too.
const std::vector<std::string> kFrameOrder = {"MatrixWorld",        "MatrixWorldView",    "MatrixWorldViewProjection",
                                              "TextureDepth",       "BumpTexCoordDispl1", "BumpTexCoordDispl2",
                                              "BumpTexCoordDispl3", "EyePosition"};

// Keeps only the semantic of each recorded setter call, so comparisons check order and count but
// not values.
std::vector<std::string> Semantics(const std::vector<fx::SetterCall>& calls) {
  std::vector<std::string> out;
  for (const fx::SetterCall& call : calls) out.push_back(call.semantic);
  return out;
}

// The names of `order` the effect declares, in that order.
std::vector<std::string> Declared(ID3DXEffect* effect, const std::vector<std::string>& order) {
  fx::EffectInfo info;
  EXPECT_TRUE(fx::DescribeEffect(effect, &info));
  std::vector<std::string> out;
  for (const std::string& semantic : order)
    for (const fx::EffectParameterInfo& p : info.parameters)
      if (p.semantic == semantic) {
        out.push_back(semantic);
        break;
      }
  return out;
}

// Returns an empty string when the storage has no such file; otherwise it copies the whole file
// before closing it.
std::string ReadStorageText(const std::string& name) {
  Storage::IStorage* storage = Storage::GetMainStorage();
  Storage::IStorageFile* file = storage->Open(name);
  if (!file) return std::string();
  const uint32_t size = file->Size();
  const char* data = static_cast<const char*>(file->GetData(size));
  std::string text(data, data + size);
  storage->Close(file);
  return text;
}

// Reads the shipped tuning text whole, in binary so line endings are kept; a missing file yields
// an empty string.
std::string TuningText() {
  std::ifstream in(LUMIVALE_TUNING_TEXT, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder of the test's home as a storage of its own (not mounted unless asked).
class Folder {
public:
  // Starts from an empty folder, removing leftovers of an earlier run, and gives the disk storage
  // its root in Windows path form.
  explicit Folder(const std::string& name) : m_path(fs::path(testenv::Home()) / name) {
    fs::remove_all(m_path);
    fs::create_directories(m_path);
    m_disk.SetRoot(platform::ToWindowsPath(m_path.string()));
  }
  ~Folder() {
    // Unmounts before deleting, so the main storage never keeps a root whose folder is gone.
    if (m_mounted) Storage::GetMainStorage()->RemoveStorage(&m_disk);
    fs::remove_all(m_path);
  }
  void Mount() {
    Storage::GetMainStorage()->AddStorage(&m_disk, true);
    m_mounted = true;
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(m_path / name, std::ios::binary) << text;
  }
  Storage::IStorage* Disk() { return &m_disk; }

private:
  fs::path m_path;
  Storage::CDiskStorage m_disk;
  bool m_mounted = false;
};

class WaterPondTest : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create(160, 120, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    base_ = std::make_unique<Camera>("Camera_pond");
    camera_ = std::make_unique<CSimpleCamera>(*base_);
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, -10, 6), at(0, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 0.5f, 100.0f);
    camera_->SetViewMatrix(view);
    camera_->SetProjectionMatrix(projection);
    ScenePack::Scene scene;
    // A 5-unit water pane lifted to z = 2; the clip-plane test's expected w values are built on
    // this height.
    water_ = std::make_unique<GeomObject>(*sf::AddGeom(scene, "Water01", "", {sf::Pane(5.0f, "m")}), nullptr);
    D3DXMATRIX world;
    water_->SetWorldMatrix(*D3DXMatrixTranslation(&world, 0, 0, 2.0f));
    // Each Frame advances the debug clock by 0.01 s, so 600 frames make 6 s in the scroll test.
    clock_.m_step = 0.01;
  }
  void TearDown() override {
    // Recording goes off first, so calls left over from a failed test do not carry over. The pond
    // goes before the water object and camera it points to.
    fx::RecordSetterCalls(false);
    pond_.reset();
    water_.reset();
    camera_.reset();
    base_.reset();
    device_.Destroy();
  }

  // The shipped set-up of the pond, short of the water block's textures.
  PondProbe& MakePond(const std::string& file = "JapaneseWater.fx", bool withCamera = true) {
    pond_ = std::make_unique<PondProbe>();
    // Parents the pond's timer to the stepped debug clock, so scroll offsets follow clock_ rather
    // than wall time.
    pond_->m_Timer.m_parent = &clock_;
    pond_->SetWaterObject(water_.get());
    pond_->SetDepthTargetSize(64, 64);
    pond_->SetEffectFile(file);
    pond_->SetSpecularTexture(nullptr);
    pond_->DisableReflectionDepth();
    // withCamera false lets a test check that a pond with no camera does nothing.
    if (withCamera) pond_->SetCamera(camera_.get());
    return *pond_;
  }
  void Frame() {
    // The clock steps before the render, so every frame sees exactly one 0.01 s step.
    clock_.Update();
    device_.Device()->BeginScene();
    pond_->Render();
    device_.Device()->EndScene();
  }
  // Tests call this once before a frame to drop earlier entries, then again afterward to inspect
  // that frame's calls alone.
  std::vector<LogEntry> Log() { return platform::d3d9test::TakeDrawLog(device_.Device()); }
  // An empty name matches entries of the kind with any name.
  static int Count(const std::vector<LogEntry>& log, LogKind kind, const std::string& name = std::string()) {
    return int(std::count_if(log.begin(), log.end(), [&](const LogEntry& e) {
      return e.kind == kind && (name.empty() || e.name == name);
    }));
  }
  static int Count(const std::vector<std::string>& names, const std::string& name) {
    return int(std::count(names.begin(), names.end(), name));
  }
  // A device reset fails while a default-pool buffer is still bound; the surface's draw leaves its
  // buffers bound, so the test lets go of them as the frame's caller would.
  bool ResetDevice() {
    device_.Device()->SetStreamSource(0, nullptr, 0, 0);
    device_.Device()->SetIndices(nullptr);
    // Matches the device SetUp created: 160 x 120, X8R8G8B8, with a D24S8 auto depth buffer.
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 160;
    p.BackBufferHeight = 120;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    return CDeviceStateManager::Instance()->ResetDevice(&p);
  }

  testdevice::BoundDevice device_;
  std::unique_ptr<Camera> base_;
  std::unique_ptr<CSimpleCamera> camera_;
  std::unique_ptr<GeomObject> water_;
  std::unique_ptr<PondProbe> pond_;
  CGlobalDebugTimer clock_;
};

TEST_F(WaterPondTest, BindingSendsInItsOrderThenEachFrameOnlyTheFrameValues) {
  for (const char* file : {"water.fx", "JapaneseWater.fx"}) {
    SCOPED_TRACE(file);
    PondProbe& pond = MakePond(file);
    fx::RecordSetterCalls(true);
    Frame();
    ASSERT_NE(pond.m_pEffect, nullptr) << pond.GetCompileErrors();
    // The first frame compiles, sends the declared bind values in kBindOrder and then the frame
    // values. The lower bounds keep Declared from passing with near-empty lists for either file.
    std::vector<std::string> expected = Declared(pond.m_pEffect, kBindOrder);
    EXPECT_GE(expected.size(), 15u);
    const std::vector<std::string> frame = Declared(pond.m_pEffect, kFrameOrder);
    EXPECT_GE(frame.size(), 6u);
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(Semantics(fx::TakeSetterCalls()), expected);
    Frame();
    // The second frame sends only the frame values, in their order.
    EXPECT_EQ(Semantics(fx::TakeSetterCalls()), frame);
    fx::RecordSetterCalls(false);
  }
}

TEST_F(WaterPondTest, NothingHappensBeforeACameraIsSet) {
  PondProbe& pond = MakePond("JapaneseWater.fx", false);
  Log();
  fx::RecordSetterCalls(true);
  Frame();
  // With no camera a frame sends nothing and draws nothing, and the rebuild flag stays set, so a
  // later frame with a camera compiles.
  EXPECT_TRUE(fx::TakeSetterCalls().empty());
  EXPECT_EQ(Count(Log(), LogKind::Draw), 0);
  EXPECT_TRUE(pond.m_bRebuild);
}

TEST_F(WaterPondTest, WaterObjectAndDepthOptionShapeTheFrame) {
  struct Case {
    bool waterObject, useDepth;
    int surfaceDraws, depthMarkers;
    size_t bindings;
  } cases[] = {
      {true, true, 1, 1, 4},
      {false, true, 0, 1, 4},  // empty surface buffers draw nothing; the rest works as usual
      {true, false, 1, 0, 0},  // no depth target, no "WaterDepth" binding, the effect still compiles
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.waterObject << c.useDepth);
    pond_ = std::make_unique<PondProbe>();
    PondProbe& pond = *pond_;
    if (c.waterObject) pond.SetWaterObject(water_.get());
    pond.SetOptions(c.useDepth, true, true, false, true);
    pond.SetDepthTargetSize(64, 64);
    pond.SetEffectFile("JapaneseWater.fx");
    pond.SetCamera(camera_.get());
    if (!c.useDepth) {
      // With the depth option off, no depth target can be made.
      EXPECT_EQ(pond.CreateDepthTarget(), E_FAIL);
    }
    Log();
    Frame();
    EXPECT_NE(pond.m_pEffect, nullptr);
    const std::vector<LogEntry> log = Log();
    int surface = 0;
    // Only draws with primitives count, so an empty surface draw is not taken for one that drew.
    for (const LogEntry& e : log)
      if (e.kind == LogKind::Draw && e.primitiveCount > 0) ++surface;
    EXPECT_EQ(surface, c.surfaceDraws);
    EXPECT_EQ(Count(log, LogKind::BeginEvent, "Render_water_depth_texture"), c.depthMarkers);
    EXPECT_EQ(pond.m_DepthBindings.size(), c.bindings);
  }
}

TEST_F(WaterPondTest, TwoLossesBeforeAFrameGiveOneRebuild) {
  PondProbe& pond = MakePond();
  Frame();
  pond.OnLostDevice();
  // The second loss finds the effect already gone.
  pond.OnLostDevice();  // finds no effect to release
  EXPECT_EQ(pond.m_pEffect, nullptr);
  fx::RecordSetterCalls(true);
  Frame();
  Frame();
  // BumpTexCoordTile goes out only at binding, so one call across two frames means the two losses
  // led to a single compilation.
  EXPECT_EQ(Count(Semantics(fx::TakeSetterCalls()), "BumpTexCoordTile"), 1);
}

// Every rebuild registers the keys again and every reload binds the depth technique again: neither
// may multiply what a tuning change or a depth pass does.
TEST_F(WaterPondTest, LossesAndReloadsKeepOneHandlerPerKeyAndOneBindingPerVariable) {
  TuningControl tuning;
  ASSERT_TRUE(tuning.LoadDefaultsFromBytes(TuningText().data(), TuningText().size()));
  PondProbe& pond = MakePond();
  pond.RegisterTuning("Water", &tuning, false);
  Frame();
  fx::RecordSetterCalls(true);
  tuning.Update();
  const std::vector<std::string> before = Semantics(fx::TakeSetterCalls());
  // One FresnelPow call per tuning update proves one handler for the key. The later loop compares
  // the whole list against this.
  EXPECT_EQ(Count(before, "FresnelPow"), 1);

  // Each reset is followed by a frame that rebuilds, registering the keys once more.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(ResetDevice()) << "loss " << i;
    Frame();
    ASSERT_NE(pond.m_pEffect, nullptr);
  }
  Effect* depth = GetEffectManager(Storage::GetMainStorage())->GetEffect("WaterDepth");
  ASSERT_NE(depth, nullptr);
  std::shared_ptr<Effect> reloaded = std::make_shared<Effect>(*depth);
  // Three reload notices of the depth effect must still leave one binding per variable.
  for (int i = 0; i < 3; ++i) GetEffectManager(Storage::GetMainStorage())->NotifyObservers(reloaded);
  Frame();
  fx::TakeSetterCalls();
  tuning.Update();
  // After ten rebuilds and three reloads, one tuning update sends exactly the calls it sent at
  // first.
  EXPECT_EQ(Semantics(fx::TakeSetterCalls()), before);

  std::vector<std::string> names;
  for (const DepthBinding& binding : pond.m_DepthBindings) names.push_back(binding.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ViewProjectionMatrix", "EyePosition", "DepthFactor", "ClipPlane"}));
}

TEST_F(WaterPondTest, OnlyTheExactNameWaterDepthReloadsTheDepthTechnique) {
  const struct {
    const char* name;
    bool reloads;
  } cases[] = {{"WaterDepth", true},  {"waterdepth", false},  {"WATERDEPTH", false},
               {"WaterDepth1", false}, {"WaterDept", false}, {"", false}};
  PondProbe& pond = MakePond();
  Frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto effect = std::make_shared<Effect>();
    effect->m_Name = c.name;
    // The world-matrix variable is replaced only when the depth technique reloads, so its pointer
    // shows whether a reload took place.
    const EffectVariablePtr before = pond.m_pWorldMatrixVariable;
    ASSERT_NE(before, nullptr);
    pond.OnEffectUpdate(effect);
    EXPECT_EQ(pond.m_pWorldMatrixVariable != before, c.reloads);
  }
  const EffectVariablePtr before = pond.m_pWorldMatrixVariable;
  // An expired weak pointer is ignored and leaves the technique as it was.
  pond.OnEffectUpdate(std::weak_ptr<Effect>());  // an effect gone meanwhile
  EXPECT_EQ(pond.m_pWorldMatrixVariable, before);
}

TEST_F(WaterPondTest, AMissingFileReplacesTheEarlierCompilerText) {
  Folder folder("pond_effects");
  folder.Write("broken.fx", "float4 x : Semantic;\nthis is no effect\n");
  folder.Mount();
  PondProbe& pond = MakePond("broken.fx");
  Frame();
  EXPECT_EQ(pond.m_pEffect, nullptr);
  // A broken file leaves no effect, and the compiler's message text is kept for GetCompileErrors.
  EXPECT_NE(pond.GetCompileErrors().find("memory("), std::string::npos) << pond.GetCompileErrors();

  const LogMark mark;
  pond.SetEffectFile("missing.fx");
  // Losing the device drops the effect, so the next frame compiles the newly named file.
  pond.OnLostDevice();
  Frame();
  // The missing file's message replaces the earlier compiler text rather than being appended to
  // it.
  EXPECT_EQ(pond.GetCompileErrors(), "file not found");
  EXPECT_NE(mark.Since().find("FAILED to compile effect missing.fx (E_FAIL): file not found\n"), std::string::npos)
      << mark.Since();
}

// The depth effect from a folder of effects alone, shipped text or a variant of it.
TEST_F(WaterPondTest, DepthEffectMessages) {
  const std::string shipped = ReadStorageText("WaterDepth.xml");
  ASSERT_FALSE(shipped.empty());
  std::string withoutPosition = shipped;
  const std::string constant = "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:WaterPosition\"/>";
  ASSERT_NE(withoutPosition.find(constant), std::string::npos);
  // Removes the constant line, then replaces its one use, the 15 characters of "WaterPosition.z",
  // with 0.0. The rest of the shipped text stays as shipped.
  withoutPosition.erase(withoutPosition.find(constant), constant.size());
  withoutPosition.replace(withoutPosition.find("WaterPosition.z"), 15, "0.0");

  const struct {
    const char* text;  // null: no WaterDepth effect at all
    const char* message;
    bool useDepth;
  } cases[] = {
      {nullptr, "ERROR: Can't find WaterDepth effect\n", false},
      {withoutPosition.c_str(), "Error: Can't find variable \"WaterPosition\" in effect \"Depth\"\n", true},
  };
  for (const auto& c : cases) {
    Folder folder("pond_depth");
    if (c.text) folder.Write("WaterDepth.xml", c.text);
    // Each case builds a fresh effect manager over the folder's disk alone, then destroys it, so
    // the next case and later tests start from a new manager.
    DestroyEffectManager();
    GetEffectManager(folder.Disk());
    const LogMark mark;
    PondProbe& pond = MakePond();
    Frame();
    EXPECT_NE(mark.Since().find(c.message), std::string::npos) << mark.Since();
    // A missing depth effect turns the depth pass off, while a missing variable only logs and
    // keeps it on.
    EXPECT_EQ(pond.m_bUseDepth, c.useDepth);
    pond_.reset();
    DestroyEffectManager();
  }
}

TEST_F(WaterPondTest, APondOutlivingTheEffectManagerMakesNoNewOneAndItsTuningOutlivesIt) {
  TuningControl tuning;
  MakePond().RegisterTuning("Water", &tuning, false);
  Frame();
  // The manager goes before the pond, so the pond's destruction must not make a new one.
  DestroyEffectManager();
  pond_.reset();
  // The pond is gone, but its handlers stay registered with the tuning control and must run
  // harmlessly.
  tuning.Update();  // handlers of the destroyed pond do nothing
  ChangeLinksOnly(tuning, "Water.Reflection.FresnelPow", 4.0f);
  Folder empty("pond_no_effects");
  // A manager the pond's destruction had made would be the main storage's, which has "WaterDepth".
  EXPECT_EQ(GetEffectManager(empty.Disk())->GetEffect("WaterDepth"), nullptr);
  DestroyEffectManager();
}

TEST_F(WaterPondTest, ScrollOffsetsStayWrappedAndFollowTheClock) {
  PondProbe& pond = MakePond();
  pond.SetBumpSpeed(0, 0.37f, -0.011f);
  pond.SetBumpSpeed(1, 0.0f, 0.0f);
  pond.SetBumpSpeed(2, 13.3f, 2.45f);
  for (int i = 0; i < 600; ++i) Frame();
  // 6 s x 0.37 = 2.22 wraps to 0.22; 6 s x -0.011 = -0.066 wraps to 0.934; 6 s x 13.3 = 79.8 gives
  // 0.8; 6 s x 2.45 = 14.7 gives 0.7. Negative motion wraps into [0, 1) too.
  const float expected[3][2] = {{0.22f, 0.934f}, {0.0f, 0.0f}, {0.8f, 0.7f}};  // frac(600 x 0.01 s x speed)
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(pond.m_BumpOffset[k].x, expected[k][0], 2e-3f) << k;
    EXPECT_NEAR(pond.m_BumpOffset[k].y, expected[k][1], 2e-3f) << k;
    for (float v : {pond.m_BumpOffset[k].x, pond.m_BumpOffset[k].y}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LT(v, 1.0f);
    }
  }
  // A paused clock leaves them where they are.
  clock_.m_step = 0.0;
  const D3DXVECTOR2 held = pond.m_BumpOffset[2];
  Frame();
  // A zero clock step must leave the offset bit-for-bit unchanged.
  EXPECT_EQ(pond.m_BumpOffset[2], held);
}

TEST_F(WaterPondTest, DepthPassViewProjectionFollowsTheProjectionAdjustment) {
  const struct {
    float scale[4], shift[2];
  } cases[] = {{{1, 1, 1, 1}, {0, 0}}, {{0.5f, 0.25f, 1, 1}, {0.2f, 0.1f}}};
  PondProbe& pond = MakePond();
  for (const auto& c : cases) {
    pond.SetProjectionScale(c.scale[0], c.scale[1], c.scale[2], c.scale[3]);
    pond.SetProjectionShift(c.shift[0], c.shift[1]);
    Frame();
    D3DXMATRIX S, T, expected;
    D3DXMatrixScaling(&S, c.scale[0], c.scale[1], c.scale[2]);
    // The shift moves x right and y down, hence -shift y. The translation is applied before the
    // scaling, after view and projection.
    D3DXMatrixTranslation(&T, c.shift[0], -c.shift[1], 0);
    expected = camera_->m_matView * camera_->GetProjectionMatrix() * T * S;
    // The variable holds the transposed matrix, so the expected one is transposed before the
    // elementwise comparison; the first case checks the plain view-projection.
    D3DXMatrixTranspose(&expected, &expected);
    const EffectVariablePtr v = pond.m_DepthTechnique.FindVariable("ViewProjectionMatrix");
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(v->m_mValue.m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-5f) << i;
  }
}

TEST_F(WaterPondTest, StencilStatesAreSetOnlyWhileStencilTestingIsOn) {
  PondProbe& pond = MakePond();
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  for (DWORD enable : {DWORD(0), DWORD(1)}) {
    cache->SetRenderState(D3DRS_STENCILENABLE, enable);
    cache->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NEVER);
    cache->SetRenderState(D3DRS_STENCILREF, 7);
    Frame();
    ASSERT_NE(pond.m_pEffect, nullptr);
    // With stencil testing on, the frame sets GREATER against reference 1; with it off, the
    // earlier values stay untouched.
    EXPECT_EQ(cache->GetRenderState(D3DRS_STENCILFUNC), enable ? DWORD(D3DCMP_GREATER) : DWORD(D3DCMP_NEVER));
    EXPECT_EQ(cache->GetRenderState(D3DRS_STENCILREF), enable ? 1u : 7u);
  }
  // Turns stencil testing off again so later tests start from the default state.
  cache->SetRenderState(D3DRS_STENCILENABLE, 0);
}

TEST_F(WaterPondTest, TuningKeysAndTheirDefaults) {
  for (int lowQuality : {0, 1}) {
    TuningControl tuning;
    PondProbe& pond = MakePond();
    pond.SetLowQuality(lowQuality);
    pond.RegisterTuning("Water", &tuning, false);
    const std::string attenuation =
        std::string("Water.Bump.Attenuation_") + (lowQuality ? "LowQuality." : "HiQuality.");
    const std::string other = std::string("Water.Bump.Attenuation_") + (lowQuality ? "HiQuality." : "LowQuality.");
    // Only the current quality's attenuation keys are registered, with defaults 0 and 100000.
    EXPECT_EQ(*tuning.Get(attenuation + "Min", -1.0f), 0.0f);
    EXPECT_EQ(*tuning.Get(attenuation + "Max", -1.0f), 100000.0f);
    EXPECT_FALSE(tuning.HasParameter(other + "Max"));
    // No pond key in the text: the colours start green and red.
    EXPECT_EQ(pond.m_RefractFogColor, D3DXVECTOR4(0, 1, 0, 1));
    EXPECT_EQ(pond.m_RefractShadeColor, D3DXVECTOR4(0, 1, 0, 1));
    EXPECT_EQ(pond.m_ReflectShadeColor, D3DXVECTOR4(1, 0, 0, 1));
    EXPECT_FALSE(tuning.HasParameter("Water.ProjectionShift.X"));
    EXPECT_FALSE(tuning.HasParameter("Fog.WaterDensity"));
    pond_.reset();
  }
}

TEST_F(WaterPondTest, KeysThatChangeNothingAndTheClipPlaneShift) {
  TuningControl tuning;
  ASSERT_TRUE(tuning.LoadDefaultsFromBytes(TuningText().data(), TuningText().size()));
  PondProbe& pond = MakePond();
  pond.RegisterTuning("Water", &tuning, false);
  Frame();
  // The shipped text overrides the green and red start colours. w stays 1, since no A key is
  // applied.
  EXPECT_EQ(pond.m_RefractFogColor, D3DXVECTOR4(0.06498f, 0.1084f, 0.1095f, 1));
  fx::RecordSetterCalls(true);
  for (const char* key : {"Water.Refraction.FogColor.A", "Water.Reflection.Color.A", "Water.WireframeMode"}) {
    // The A channels and the wireframe key are accepted but send nothing to the effect.
    ChangeLinksOnly(tuning, key, 0.77f);
    EXPECT_TRUE(fx::TakeSetterCalls().empty()) << key;
  }
  EXPECT_EQ(pond.m_RefractFogColor.w, 1.0f);

  // The water lies at z = 2; the shipped shift is 0.3 and the plane keeps what lies below 2 + shift.
  const EffectVariablePtr plane = pond.m_DepthTechnique.FindVariable("ClipPlane");
  ASSERT_NE(plane, nullptr);
  // The plane (0, 0, -1, 2.3) keeps points with -z + 2.3 >= 0, that is z <= 2 + 0.3. A shift of 1
  // moves w to 3.
  EXPECT_NEAR(plane->m_vValue.z, -1.0f, 1e-6f);
  EXPECT_NEAR(plane->m_vValue.w, 2.3f, 1e-5f);
  ChangeLinksOnly(tuning, "Water.ClipPlaneShift", 1.0f);
  Frame();
  EXPECT_NEAR(plane->m_vValue.w, 3.0f, 1e-5f);
}

TEST_F(WaterPondTest, SpecularLightPathWithoutLightsSwitchesItselfOff) {
  LightSystem empty;
  const struct {
    LightSystem* lights;
    const char* message;
  } cases[] = {
      {nullptr, "Error: WaterfallPond need to set light system.\n"},
      {&empty,
       "Error: WaterfallPond effect needs to setup light parameters but scene (LightSystem) hasn't light sources.\n"},
  };
  for (const auto& c : cases) {
    // Each case logs its error, turns the specular light path off and flags a rebuild. The next
    // frame recompiles and clears the flag.
    PondProbe& pond = MakePond();
    pond.SetLightSystem(c.lights);
    pond.EnableSpecularLightSource();
    const LogMark mark;
    Frame();
    EXPECT_NE(mark.Since().find(c.message), std::string::npos) << mark.Since();
    EXPECT_FALSE(pond.m_bUseSpecularLight);
    EXPECT_TRUE(pond.m_bRebuild);
    Frame();  // recompiled without the light define
    EXPECT_FALSE(pond.m_bRebuild);
    pond_.reset();
  }
  // An effect without either light parameter: off after one frame, without a word.
  Folder folder("pond_unlit");
  // A minimal effect with only the world-view-projection matrix, so neither light parameter
  // exists.
  folder.Write("unlit.fx",
               "float4x4 Wvp : MatrixWorldViewProjection;\n"
               "float4 Vs(float3 p : POSITION) : POSITION { return mul(float4(p, 1), Wvp); }\n"
               "float4 Ps() : COLOR0 { return float4(1, 1, 1, 1); }\n"
               "technique main { pass P0 { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); } }\n");
  folder.Mount();
  {
    PondProbe& pond = MakePond("unlit.fx");
    pond.SetLightSystem(&empty);
    pond.EnableSpecularLightSource();
    const LogMark mark;
    Frame();
    ASSERT_NE(pond.m_pEffect, nullptr) << pond.GetCompileErrors();
    // No WaterfallPond message is expected in the log for this case.
    EXPECT_EQ(mark.Since().find("WaterfallPond"), std::string::npos) << mark.Since();
    EXPECT_FALSE(pond.m_bUseSpecularLight);
    EXPECT_TRUE(pond.m_bRebuild);
    Frame();  // recompiled without the light define
    EXPECT_FALSE(pond.m_bRebuild);
    pond_.reset();
  }
}

TEST_F(WaterPondTest, APixelShader13DeviceClearsOnlyThePixelShader14Switch) {
  device_.Destroy();
  // The device is recreated on the machine description set here; it is cleared after the frame, so
  // later tests get the default machine.
  ASSERT_TRUE(platform::d3d9test::SetTestMachineJson(
      R"({"adapters": [{"description": "Radeon 8500 LE", "vendorId": "0x1002", "deviceId": "0x514C", "caps": "ps13"}]})"));
  device_.Create(160, 120, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
  PondProbe& pond = MakePond("water.fx");
  Frame();
  platform::d3d9test::ClearTestMachine();
  // Only the 1.4 switch goes off; depth stays on, specular light was already off, and no rebuild
  // is pending.
  EXPECT_FALSE(pond.m_bPixelShader14);
  EXPECT_TRUE(pond.m_bUseDepth);
  EXPECT_FALSE(pond.m_bUseSpecularLight);
  EXPECT_FALSE(pond.m_bRebuild);
}

TEST_F(WaterPondTest, WaveModifierKeepsFourWavesThatFadeAndWritesFlatWaterAtZeroAmplitude) {
  WaterWaveModifier waves;
  ASSERT_EQ(waves.GetWaves().size(), 4u);
  for (const auto& wave : waves.GetWaves()) {
    // Each of the four waves runs horizontally with a unit direction, and its lifetime, length and
    // speed fall within the ranges checked, starting at zero amplitude.
    EXPECT_EQ(wave->direction.z, 0.0f);
    EXPECT_NEAR(D3DXVec3Length(&wave->direction), 1.0f, 1e-5f);
    EXPECT_TRUE(wave->lifetime >= 5.0f && wave->lifetime <= 10.0f) << wave->lifetime;
    EXPECT_TRUE(wave->length >= 4.0f && wave->length <= 8.0f) << wave->length;
    EXPECT_TRUE(wave->speed >= 3.0f && wave->speed <= 6.0f) << wave->speed;
    EXPECT_EQ(wave->amplitude, 0.0f);
  }
  WaterWaveModifier::Wave& first = *waves.GetWaves()[0];
  const struct {
    float lifeFraction, fade;
  } fades[] = {{0.125f, 0.5f}, {0.5f, 1.0f}, {0.875f, 0.5f}, {1.5f, 0.0f}};
  for (const auto& f : fades) {
    first.timer.SetTime(first.lifetime * f.lifeFraction);
    EXPECT_NEAR(WaterWaveModifier::Fade(first), f.fade, 1e-3f) << f.lifeFraction;
  }
  // The expired first wave leaves; the next update brings the list back to four.
  const WaterWaveModifier::Wave* expired = &first;
  // The first wave's time is past its lifetime, so one update removes it and the next update
  // refills the list to four.
  waves.Update();
  ASSERT_EQ(waves.GetWaves().size(), 3u);
  for (const auto& wave : waves.GetWaves()) EXPECT_NE(wave.get(), expired);
  waves.Update();
  EXPECT_EQ(waves.GetWaves().size(), 4u);

  Mesh* mesh = water_->GetMesh(0);
  float* vertices = static_cast<float*>(mesh->m_pVertexBuffer->GetData(true));
  // Vertices are 8 floats, with position z at offset 2 and the normal at 3..5. The first vertex is
  // given a height of 0.7 and a normal z of 0, so the check shows that Apply rewrote both to a
  // flat, +z-facing surface.
  vertices[2] = 0.7f;
  vertices[5] = 0.0f;
  waves.Apply(water_.get());
  for (uint32_t v = 0; v < mesh->m_nVertices; ++v) {
    EXPECT_EQ(vertices[v * 8 + 2], 0.0f) << v;
    EXPECT_EQ(D3DXVECTOR3(vertices[v * 8 + 3], vertices[v * 8 + 4], vertices[v * 8 + 5]), D3DXVECTOR3(0, 0, 1)) << v;
  }
}

}  // namespace
