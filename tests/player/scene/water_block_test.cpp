// The water set-up, the water block and its passes on the null device: the targets the tuning asks for,
// the objects seen under and above the water, the replacement materials, the fit of the targets to the
// water on screen, a frame's passes in order and what each puts back, and the fallbacks.
#include "tests/player/scene/scene_test_util.h"

#include "support/log_mark.h"
#include "tests/player/scene/draw_log_steps.h"

#include "engine/devtools/ObjectList.h"
#include "engine/effects/Material.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/TextureMixer.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"

#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <map>

using namespace scenetest;
using namespace drawlog;
using testlog::CountOf;
using testlog::LogMark;
namespace d3dtest = platform::d3d9test;

namespace {

// A square pane of the material whose left edge lies at x = 0, so that a camera above the origin sees it
// fill the right half of the screen.
MeshSpec RightHalfPane(float size, const std::string& material) {
  MeshSpec spec = Pane(size, material);
  for (size_t i = 0; i < spec.positions.size(); i += 3) spec.positions[i] = spec.positions[i] < 0 ? 0.0f : size;
  return spec;
}

void Place(ScenePack::GeomObject* geom, const std::string& name, float x, float y, float z) {
  geom->mutable_object()->clear_matrixframe();
  SetNode(geom->mutable_object(), name, "", {{0, Translation(x, y, z)}});
}

// The water at height 0 under a camera 10 units above the origin that looks straight down; objects below
// and above it, of a material with a Bump map ("Shiny", replaced in the passes), of Diffuse and Light maps
// ("Lit", not replaced) and a plain one.
ScenePack::Scene WaterScene(const std::string& waterName = "Water01", bool cubemapObject = false) {
  ScenePack::Scene scene;
  AddImage(scene, "water.png", 0xFF3060A0);
  AddImage(scene, "bump.png", 0xFF8080FF);
  AddMaterial(scene, "Plain");
  ScenePack::Material* water = AddMaterial(scene, "Water", {"water.png"}, "Diffuse");
  ScenePack::TextureMap* bump = water->add_texturemap();
  bump->set_typename_("Bump");
  bump->add_texture("bump.png");
  AddMaterial(scene, "Shiny", {"bump.png"}, "Bump");
  ScenePack::Material* lit = AddMaterial(scene, "Lit", {"water.png"}, "Diffuse");
  ScenePack::TextureMap* light = lit->add_texturemap();
  light->set_typename_("Light");
  light->add_texture("bump.png");
  Place(AddGeom(scene, waterName, "", {RightHalfPane(100, "Water")}), waterName, 0, 0, 0);
  const struct {
    const char* name;
    const char* material;
    float x, z;
  } objects[] = {
      {"Underwater_Rocks", "Shiny", 2, -2}, {"Underwater_Weed", "Lit", 4, -2},  {"Underwater_Far", "Plain", -900, -2},
      {"Pebble_01", "Plain", 6, -2},        {"Abovewater_Tree", "Shiny", 3, 3}, {"Lamp_01", "Plain", 5, 3},
      {"Rock_01", "Plain", 7, 1},
  };
  for (const auto& o : objects) Place(AddGeom(scene, o.name, "", {Box(1, o.material)}), o.name, o.x, 0, o.z);
  AddGeom(scene, "Empty_01", "", {});
  if (cubemapObject) AddGeom(scene, "Water_cubemap", "", {Box(1, "Plain")});
  ScenePack::Camera* camera = AddCamera(scene, "Camera_01_01", Projection(60));
  camera->mutable_object()->clear_matrixframe();
  SetNode(camera->mutable_object(), "Camera_01_01", "", {{0, Translation(0, 0, 10)}});
  return scene;
}

int CountFirstPartIn(const RenderQueue& queue, GeomObject* object) {
  int count = 0;
  for (RenderQueueObjectPart* part : queue.GetParts()) count += part == object->GetPart(0) ? 1 : 0;
  return count;
}

const MaterialOverride* RecordOf(const std::vector<MaterialOverride>& records, GeomObject* object) {
  for (const MaterialOverride& record : records)
    if (record.object == object) return &record;
  return nullptr;
}

D3DSURFACE_DESC Level0(IDirect3DTexture9* texture) {
  D3DSURFACE_DESC desc = {};
  if (texture) texture->GetLevelDesc(0, &desc);
  return desc;
}

// One marker's span in the log: its BeginEvent and the EndEvent that closes it.
struct Span {
  int begin = -1, end = -1;
};
Span MarkerSpan(const std::vector<d3dtest::LogEntry>& log, const std::string& name) {
  Span span;
  int depth = 0;
  for (int i = 0; i < int(log.size()); ++i) {
    if (log[i].kind == d3dtest::LogKind::BeginEvent) {
      if (span.begin < 0 && log[i].name == name) {
        span.begin = i;
        depth = 0;
      }
      if (span.begin >= 0) ++depth;
    } else if (log[i].kind == d3dtest::LogKind::EndEvent && span.begin >= 0 && --depth == 0) {
      span.end = i;
      return span;
    }
  }
  return span;
}

class WaterBlock : public ::testing::Test {
protected:
  void SetUp() override {
    UseTestClock();
    d3dtest::ResetTestControl();
    folder_.reset(new InputFolder());
    folder_->WriteScene("Lumivale.SSS", WaterScene());
    folder_->WriteText("UnderwaterObjects.txt", "Pebble_01\r\n");
    folder_->WriteText("AbovewaterObjects.txt", "Lamp_01\r\nLamp.*\r\n");
  }
  void TearDown() override {
    if (app_) {
      app_->DestroyDeviceObjects();
      app_.reset();
    }
    folder_.reset();
    d3dtest::ClearScripts();
  }
  TestLumivale& App(bool shippedTuning = false) {
    app_.reset(new TestLumivale());
    AttachDevice(*app_, 320, 240, true, true);
    UseFeatureTestSettings(*app_);
    if (shippedTuning) {
      std::ifstream file(LUMIVALE_TUNING_TEXT, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(app_->m_Tuning.LoadDefaultsFromBytes(text.data(), text.size()));
    }
    return *app_;
  }
  // Loads and makes the scene's camera the current one.
  Camera* Load(TestLumivale& app) {
    app.LoadScene();
    Camera* camera = app.m_pMainScene->GetCamera("Camera_01_01");
    app.m_pMainScene->SetCurrentCamera(camera);
    camera->Activate();
    return camera;
  }
  GeomObject* Object(const char* name) {
    for (const auto& entry : SelectObjectsByName<GeomObject>(*app_->m_pMainScene, name)) return entry.second;
    return nullptr;
  }

  std::unique_ptr<InputFolder> folder_;
  std::unique_ptr<TestLumivale> app_;
};

}  // namespace

// ---- set-up ----

TEST_F(WaterBlock, TheShippedTuningGivesTheTargetsAndPlanes) {
  TestLumivale& app = App(true);
  Load(app);
  ShallowWater& water = app.m_Water;
  ASSERT_EQ(water.m_Mode, 2);
  EXPECT_EQ(Level0(water.m_ReflectionTarget.GetTexture()).Width, 1024u);
  EXPECT_EQ(Level0(water.m_ReflectionTarget.GetTexture()).Height, 1024u);
  EXPECT_EQ(Level0(water.m_RefractionTarget.GetTexture()).Width, 1024u);
  EXPECT_EQ(Level0(water.m_RefractionTarget.GetTexture()).Height, 1024u);
  EXPECT_EQ(Level0(water.GetDepthTexture()).Width, 512u);
  EXPECT_EQ(Level0(water.GetDepthTexture()).Format, D3DFMT_R16F);
  EXPECT_FALSE(water.m_SpecularTarget.IsValid());
  EXPECT_EQ(water.m_pReflectionBlur, nullptr);
  EXPECT_EQ(water.m_pTextureMixer, nullptr);
  EXPECT_TRUE(water.m_bUseTextureSpaceOptimization);
  EXPECT_TRUE(water.m_bFogEnabled);
  EXPECT_FALSE(water.m_bCollectReflectionDepthObjects);
  // The water at height 0; both clip planes 0.3 from it, symmetric; the water plane stays.
  EXPECT_FLOAT_EQ(water.m_ClipPlaneShift, 0.3f);
  const struct {
    const char* key;
    float shift;
  } shifts[] = {{"", 0.3f}, {"Water.ClipPlaneShift", 1.5f}};
  for (const auto& s : shifts) {
    if (*s.key) Change(app.m_Tuning, s.key, s.shift);
    EXPECT_EQ(water.m_WaterPlane, D3DXPLANE(0, 0, 1, 0));
    EXPECT_EQ(water.m_ReflectionClipPlane, D3DXPLANE(0, 0, 1, s.shift));
    EXPECT_EQ(water.m_RefractionClipPlane, D3DXPLANE(0, 0, -1, s.shift));
  }
  // The pond alone draws the water: nothing finds it by name or draws it from the queue.
  EXPECT_EQ(app.m_pMainScene->GetGeomObject("Water01"), nullptr);
  ASSERT_NE(app.m_pWaterObject, nullptr);
  EXPECT_EQ(water.m_pWaterObject, app.m_pWaterObject);
  EXPECT_EQ(water.m_pDiffuseSourceObject, app.m_pWaterObject);
  EXPECT_EQ(CountFirstPartIn(app.m_pMainScene->GetRenderQueue(), app.m_pWaterObject), 0);
  EXPECT_EQ(app.m_pWaterCubemapObject, nullptr);
}

TEST_F(WaterBlock, BlurKeysAtSetUpDecideTheBlur) {
  const struct {
    float advanced, iterations, totalBlur;
    bool blur;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, false},  // the shipped values
      {0.6f, 0.0f, 5.0f, false},  // advanced reads IterNum only
      {0.6f, 2.0f, 0.0f, true},
      {0.0f, 0.0f, 10.0f, true},
  };
  for (const auto& c : cases) {
    TestLumivale& app = App();
    *app.m_Tuning.Get("Water.ReflectionTexture.Smooth.UseAdvancedSettings", 0.0f) = c.advanced;
    *app.m_Tuning.Get("Water.ReflectionTexture.Smooth.IterNum", 0.0f) = c.iterations;
    *app.m_Tuning.Get("Water.ReflectionTexture.Smooth.TotalBlur", 0.0f) = c.totalBlur;
    Load(app);
    ShallowWater& water = app.m_Water;
    // Without the keys every target is 512 wide.
    EXPECT_EQ(Level0(water.m_ReflectionTarget.GetTexture()).Width, 512u);
    ASSERT_EQ(water.m_pReflectionBlur != nullptr, c.blur) << c.advanced << " " << c.iterations << " " << c.totalBlur;
    if (c.blur && c.advanced == 0.0f) {
      Change(app.m_Tuning, "Water.ReflectionTexture.Smooth.TotalBlur", 2.9f);
      EXPECT_EQ(water.m_pReflectionBlur->m_nStrength, 2);
      Change(app.m_Tuning, "Water.ReflectionTexture.Smooth.TotalBlur", NAN);
      EXPECT_EQ(water.m_pReflectionBlur->m_nStrength, 0);
    }
    app.DestroyDeviceObjects();
  }
}

TEST_F(WaterBlock, ObjectsSeenUnderAndAboveTheWater) {
  TestLumivale& app = App();
  Load(app);
  ShallowWater& water = app.m_Water;
  const RenderQueue& main = app.m_pMainScene->GetRenderQueue();
  const struct {
    const char* name;
    bool underwater, mirrored, drawn;
  } cases[] = {
      {"Underwater_Rocks", true, false, false},  // only through the water
      {"Pebble_01", true, false, true},          // listed: in both
      {"Abovewater_Tree", false, true, false},   // only in the mirror
      {"Lamp_01", false, true, true},            // listed twice: mirrored once
      {"Rock_01", false, false, true},
  };
  for (const auto& c : cases) {
    GeomObject* object = Object(c.name);
    ASSERT_NE(object, nullptr) << c.name;
    EXPECT_EQ(RecordOf(water.m_UnderwaterObjects, object) != nullptr, c.underwater) << c.name;
    EXPECT_EQ(CountFirstPartIn(water.m_ReflectionQueue, object), c.mirrored ? 1 : 0) << c.name;
    EXPECT_EQ(CountFirstPartIn(main, object), c.drawn ? 1 : 0) << c.name;
  }
  // Replacement copies only for the meshes whose material has one of the five maps.
  const MaterialOverride* rocks = RecordOf(water.m_UnderwaterObjects, Object("Underwater_Rocks"));
  ASSERT_NE(rocks, nullptr);
  ASSERT_EQ(rocks->replacements.size(), 1u);
  Material* copy = rocks->replacements[0];
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetName(), "Shiny_clone");
  EXPECT_EQ(copy->GetEffectState().effectNameTemplate, "Basic.*");
  EXPECT_FALSE(copy->IsMapEnabled(SlotBump));
  EXPECT_EQ(rocks->ownMaterials[0], Object("Underwater_Rocks")->GetMesh(0)->GetMaterial());
  const MaterialOverride* weed = RecordOf(water.m_UnderwaterObjects, Object("Underwater_Weed"));
  ASSERT_NE(weed, nullptr);
  EXPECT_TRUE(weed->replacements.empty());
  EXPECT_TRUE(weed->ownMaterials.empty());
  ASSERT_EQ(water.m_ReflectionOverrides.size(), 1u) << "the tree only: the lamp has nothing to replace";
  EXPECT_EQ(water.m_ReflectionOverrides[0].object, Object("Abovewater_Tree"));
  // The frame textures of every listed object, in order: Weed's Diffuse then Light.
  EXPECT_EQ(app.m_WaterTextures.size(), 2u);
}

TEST_F(WaterBlock, TheListsRefuseObjectsWithoutMeshesOrSkinnedOnTheCard) {
  TestLumivale& app = App();
  Load(app);
  GeomObject* figure = Object("Rock_01");
  figure->SetEnableHardwareSkinning(true);
  folder_->WriteText("UnderwaterObjects.txt", "Rock_01\r\nEmpty_01\r\nPebble_01\r\n");
  app.m_pUnderwaterList->Load("UnderwaterObjects.txt");
  EXPECT_EQ(RecordOf(app.m_Water.m_UnderwaterObjects, figure), nullptr);
  EXPECT_EQ(RecordOf(app.m_Water.m_UnderwaterObjects, Object("Empty_01")), nullptr);
  ASSERT_NE(RecordOf(app.m_Water.m_UnderwaterObjects, Object("Pebble_01")), nullptr);
  figure->SetEnableHardwareSkinning(false);
  app.m_pUnderwaterList->Load("UnderwaterObjects.txt");
  EXPECT_NE(RecordOf(app.m_Water.m_UnderwaterObjects, figure), nullptr);
}

TEST_F(WaterBlock, WithoutWater01TheWaterIsOff) {
  for (const char* name : {"water01", "Water01_x"}) {
    folder_->WriteScene("Lumivale.SSS", WaterScene(name));
    TestLumivale& app = App();
    const LogMark mark;
    Load(app);
    EXPECT_EQ(CountOf(mark.Since(), "FAILED to find water object: Water01\n"), 1) << name;
    EXPECT_EQ(app.m_Water.m_Mode, 0);
    EXPECT_EQ(app.m_pWaterObject, nullptr);
    EXPECT_FALSE(app.m_Tuning.HasParameter("Water.ClipPlaneShift"));
    EXPECT_FALSE(app.m_Water.m_ReflectionTarget.IsValid());
    EXPECT_EQ(app.m_pUnderwaterList, nullptr);
    // The fixed-name objects stay plain scene objects.
    EXPECT_EQ(CountFirstPartIn(app.m_pMainScene->GetRenderQueue(), Object("Underwater_Rocks")), 1);
    app.DestroyDeviceObjects();
  }
}

// Neither the shipped scene nor the shipped effects have them: a fixture object and effect stand in.
TEST_F(WaterBlock, TheCubemapObjectLeavesTheQueueAndBindsItsEffectsValues) {
  folder_->WriteText("WaterCubemap.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect><Name>WaterCubemap</Name><Condition/>"
                     "<Technique><Name>T</Name><Pass><RenderState State=\"Lighting\" Value=\"False\"/>"
                     "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Color\" ParamX=\"Color.r\" "
                     "ParamY=\"Color.g\" ParamZ=\"Color.b\" ParamW=\"Color.a\"/></Pass></Technique></Effect>\n");
  DestroyEffectManager();  // the next one reads the folder's effect too
  for (bool present : {true, false}) {
    folder_->WriteScene("Lumivale.SSS", WaterScene("Water01", present));
    TestLumivale& app = App();
    Load(app);
    GeomObject* cubemap = app.m_pMainScene->GetGeomObject("Water_cubemap");
    EXPECT_EQ(app.m_pWaterCubemapObject, cubemap);
    EXPECT_EQ(app.m_Tuning.HasParameter("Water.CubemapColor.Color.r"), present);
    if (present) {
      ASSERT_NE(cubemap, nullptr);
      EXPECT_EQ(CountFirstPartIn(app.m_pMainScene->GetRenderQueue(), cubemap), 0);
      EXPECT_EQ(cubemap->GetMesh(0)->GetMaterial()->GetEffectName(), "WaterCubemap");
    }
    app.DestroyDeviceObjects();
  }
}

// A second load removes the first load's handlers before it links its own: every key has as many as
// after the first load (the water block and the pond both link "Water.ClipPlaneShift").
TEST_F(WaterBlock, ASecondLoadLinksWhatTheFirstDid) {
  TestLumivale& app = App(true);
  Load(app);
  const std::map<std::string, size_t> first = app.m_Tuning.CountParameterLinks();
  Load(app);
  const std::map<std::string, size_t> second = app.m_Tuning.CountParameterLinks();
  EXPECT_TRUE(SameLinkCounts(first, second));
  int water = 0;
  for (const auto& entry : second) water += entry.first.compare(0, 6, "Water.") == 0 ? 1 : 0;
  EXPECT_GT(water, 10) << "the block, its blurs, its mixer and the pond link keys";
  EXPECT_EQ(second.at("Water.ClipPlaneShift"), 2u);
  EXPECT_EQ(second.at("Water.ReflectionTexture.BackgroundColor.r"), 1u);
}

// ---- the fit of the targets ----

TEST_F(WaterBlock, TheTargetsFitTheWaterOnScreen) {
  TestLumivale& app = App(true);
  Camera* camera = Load(app);
  ShallowWater& water = app.m_Water;
  float left, top, right, bottom;
  app.m_pWaterObject->GetScreenRect(camera, &left, &top, &right, &bottom);
  ASSERT_NEAR(left, 160.0f, 1e-3f);
  ASSERT_EQ(right, 320.0f);
  ASSERT_EQ(top, 0.0f);
  ASSERT_EQ(bottom, 240.0f);
  water.RenderTextures(camera);
  // x0 = 0.46, x1 = 1.04; y0 = -0.04, y1 = 1.04.
  EXPECT_NEAR(water.m_Pond.GetProjectionScale().x, 1.0f / 0.58f, 1e-4f);
  EXPECT_NEAR(water.m_Pond.GetProjectionScale().y, 1.0f / 1.08f, 1e-4f);
  EXPECT_EQ(water.m_Pond.GetProjectionScale().z, 1.0f);
  EXPECT_NEAR(water.m_Pond.GetProjectionShift().x, -0.5f, 1e-5f);
  EXPECT_NEAR(water.m_Pond.GetProjectionShift().y, 0.0f, 1e-5f);

  // Off: the whole screen at once, and no pass fits it again.
  Change(app.m_Tuning, "Water.UseTextureSpaceOptimization", 0.0f);
  water.RenderTextures(camera);
  EXPECT_EQ(water.m_Pond.GetProjectionScale(), D3DXVECTOR4(1, 1, 1, 1));
  EXPECT_EQ(water.m_Pond.GetProjectionShift(), D3DXVECTOR3(0, 0, 0));

  // On again, from a camera under the water that looks down: the empty rectangle gives a tiny negative
  // scale.
  Change(app.m_Tuning, "Water.UseTextureSpaceOptimization", 1.0f);
  Camera below("Below");
  D3DXMATRIX at;
  D3DXMatrixTranslation(&at, 0.0f, 0.0f, -10.0f);
  below.SetLocalMatrix(at);
  below.UpdateHierarchy();
  float l, t, r, b;
  app.m_pWaterObject->GetScreenRect(&below, &l, &t, &r, &b);
  ASSERT_GT(l, r);
  water.RenderTextures(&below);
  EXPECT_LT(water.m_Pond.GetProjectionScale().x, 0.0f);
  EXPECT_GT(water.m_Pond.GetProjectionScale().x, -1e-30f);
}

// ---- a frame ----

TEST_F(WaterBlock, AFramesPassesInOrderAndWhatTheyPutBack) {
  TestLumivale& app = App(true);
  Camera* camera = Load(app);
  ShallowWater& water = app.m_Water;
  water.m_fFogColor[0] = 0.5f;
  water.m_fFogColor[1] = 1.2f;
  water.m_fFogColor[2] = -0.1f;
  GeomObject* rocks = Object("Underwater_Rocks");
  GeomObject* tree = Object("Abovewater_Tree");
  Material* rocksOwn = rocks->GetMesh(0)->GetMaterial();
  Material* treeOwn = tree->GetMesh(0)->GetMaterial();
  rocks->GetMesh(0)->m_dwCullMode = D3DCULL_CW;
  camera->Activate();
  const D3DXMATRIX view = camera->m_matView;
  const D3DXMATRIX projection = camera->GetProjectionMatrix();
  D3DXMATRIX reflect, post, mirrored;
  D3DXMatrixReflect(&reflect, &water.m_WaterPlane);
  D3DXMatrixScaling(&post, 1.0f, -1.0f, 1.0f);
  D3DXMatrixMultiply(&mirrored, &reflect, &view);
  D3DXMatrixMultiply(&mirrored, &mirrored, &post);

  d3dtest::TakeDrawLog(app.m_pd3dDevice);
  d3dtest::RecordSetCalls(app.m_pd3dDevice, true);
  water.RenderTextures(camera);
  water.Render();
  d3dtest::RecordSetCalls(app.m_pd3dDevice, false);
  const std::vector<d3dtest::LogEntry> log = d3dtest::TakeDrawLog(app.m_pd3dDevice);

  const Span reflection = MarkerSpan(log, "Render_water_reflection_texture");
  const Span refraction = MarkerSpan(log, "Render_water_refraction_texture");
  const Span pond = MarkerSpan(log, "Render_water");
  const Span depth = MarkerSpan(log, "Render_water_depth_texture");
  ASSERT_GE(reflection.end, 0);
  ASSERT_GT(refraction.begin, reflection.end);
  ASSERT_GT(pond.begin, refraction.end);
  ASSERT_GT(depth.begin, pond.begin);
  ASSERT_LT(depth.end, pond.end);
  EXPECT_LT(MarkerSpan(log, "Render_water_specular_texture").begin, 0);

  // The mirrored pass: the mirrored view, plane 0 the world plane 0.3 below the water, the fog bytes.
  auto within = [&](const Span& span, auto test) {
    const int at = Find(log, span.begin, test);
    return at >= 0 && at < span.end;
  };
  auto plane = [](float c, float d) {
    return [c, d](const d3dtest::LogEntry& e) {
      const float expected[4] = {0.0f, 0.0f, c, d};
      return IsSet(e, "SetClipPlane") && e.args.size() == 5 && e.args[0] == 0 &&
             std::memcmp(e.args.data() + 1, expected, sizeof expected) == 0;
    };
  };
  EXPECT_TRUE(within(reflection, [&](const d3dtest::LogEntry& e) { return IsView(e, mirrored); }));
  EXPECT_TRUE(within(reflection, plane(1.0f, 0.3f)));
  EXPECT_TRUE(within(reflection, [](const d3dtest::LogEntry& e) { return IsState(e, D3DRS_CLIPPLANEENABLE, 1); }));
  EXPECT_TRUE(within(reflection, [](const d3dtest::LogEntry& e) { return IsState(e, D3DRS_FOGCOLOR, 0xFF80FF00); }));
  EXPECT_TRUE(within(refraction, plane(-1.0f, 0.3f)));
  EXPECT_FALSE(within(refraction, [&](const d3dtest::LogEntry& e) { return IsView(e, mirrored); }));
  // Under the water: the objects in the frustum, each with both faces; the far one is not drawn.
  int underwaterDraws = 0;
  for (int i = refraction.begin; i < refraction.end; ++i) {
    if (log[i].kind != d3dtest::LogKind::Draw) continue;
    ++underwaterDraws;
    for (const d3dtest::StateChange& s : log[i].renderStates) {
      if (s.index == D3DRS_CULLMODE) {
        EXPECT_EQ(s.value, DWORD(D3DCULL_NONE)) << i;
      }
    }
  }
  EXPECT_EQ(underwaterDraws, 3) << "Underwater_Rocks, Underwater_Weed, Pebble_01";

  // Everything back: camera, meshes, the clip plane; the blend states stay; the water is hidden.
  EXPECT_FALSE(camera->m_bMirrored);
  EXPECT_EQ(camera->GetProjectionMatrix(), projection);
  EXPECT_EQ(rocks->GetMesh(0)->GetMaterial(), rocksOwn);
  EXPECT_EQ(tree->GetMesh(0)->GetMaterial(), treeOwn);
  EXPECT_EQ(rocks->GetMesh(0)->m_dwCullMode, DWORD(D3DCULL_CW));
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  EXPECT_EQ(states->GetRenderState(D3DRS_CLIPPLANEENABLE), 0u);
  EXPECT_EQ(states->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
  EXPECT_EQ(states->GetRenderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
  EXPECT_FALSE(app.m_pWaterObject->m_bVisible);
}

// ---- fallbacks ----

// Render targets are made through D3DX, which scripts do not reach: a target's creation is failed at
// its first device call of its own, GetDepthStencilSurface.
TEST_F(WaterBlock, FailingTargetsRetryOnceThenTheMixerTakesTheDiffuseMap) {
  TestLumivale& app = App();
  Camera* camera = Load(app);
  const Map& diffuse = app.m_pWaterObject->GetMesh(0)->GetMaterial()->GetEffectState().Diffuse;
  const struct {
    unsigned failures;
    int mode;
  } cases[] = {{1, 2}, {2, 0}};
  for (const auto& c : cases) {
    ShallowWater water;
    water.m_pWaterObject = water.m_pDiffuseSourceObject = app.m_pWaterObject;
    d3dtest::CallScript script;
    script.call = "GetDepthStencilSurface";
    script.count = c.failures;
    d3dtest::ScriptCall(script);
    water.RegisterTuning(app.m_Tuning, "Water", 0);
    d3dtest::ClearScripts();
    ASSERT_EQ(water.m_Mode, c.mode) << c.failures;
    ASSERT_EQ(diffuse.GetTextures().size(), 1u);
    if (c.mode == 2) {
      EXPECT_EQ(water.m_pTextureMixer, nullptr);
      continue;
    }
    EXPECT_FALSE(water.m_ReflectionTarget.IsValid());
    ASSERT_NE(water.m_pTextureMixer, nullptr);
    EXPECT_EQ(diffuse.GetTextures()[0], water.m_pMixerTexture->GetTexture());
    EXPECT_EQ(Level0(water.m_pMixerTexture->GetTexture()).Width, 4u);
    // Nothing of the water is drawn, but the mixer draws every frame.
    d3dtest::TakeDrawLog(app.m_pd3dDevice);
    water.RenderTextures(camera);
    water.Render();
    const std::vector<d3dtest::LogEntry> log = d3dtest::TakeDrawLog(app.m_pd3dDevice);
    EXPECT_LT(MarkerSpan(log, "Render_water").begin, 0);
    EXPECT_GE(Find(log, 0, [](const d3dtest::LogEntry& e) { return e.kind == d3dtest::LogKind::Draw; }), 0);
    // A device loss releases the mixer texture: the next frame's mixer and map take the new one (the
    // sanitizer build sees a draw into the released one).
    water.m_pMixerTexture->OnLostDevice();
    water.RenderTextures(camera);
    IDirect3DTexture9* renewed = water.m_pMixerTexture->GetTexture();
    EXPECT_EQ(water.m_pTextureMixer->GetTargetTexture(), renewed);
    ASSERT_EQ(diffuse.GetTextures().size(), 1u);
    EXPECT_EQ(diffuse.GetTextures()[0], renewed);
  }
}

TEST_F(WaterBlock, AFailingBeginSceneSkipsTheFirstHandOver) {
  TestLumivale& app = App();
  Load(app);
  for (bool fail : {false, true}) {
    ShallowWater water;
    water.m_pWaterObject = water.m_pDiffuseSourceObject = app.m_pWaterObject;
    if (fail) {
      d3dtest::CallScript script;
      script.call = "BeginScene";
      d3dtest::ScriptCall(script);
    }
    water.RegisterTuning(app.m_Tuning, "Water", 0);
    d3dtest::ClearScripts();
    ASSERT_EQ(water.m_Mode, 2);
    EXPECT_EQ(water.m_pReflectionResult != nullptr, !fail);
    water.Render();
    EXPECT_NE(water.m_pReflectionResult, nullptr);
  }
}

// The specular pass has no source in the player; a stub shows what it draws.
TEST_F(WaterBlock, SpecularSourcesDrawOverBlackOccluders) {
  struct Source : ShallowWater::SpecularSource {
    void Prepare() override { ++prepared; }
    void Draw() override { ++drawn; }
    int prepared = 0, drawn = 0;
  };
  struct Sources : ShallowWater::SpecularSources {
    unsigned GetCount() override { return 2; }
    ShallowWater::SpecularSource* GetItem(unsigned index) override { return &items[index]; }
    Source items[2];
  } sources;
  TestLumivale& app = App();
  Camera* camera = Load(app);
  GeomObject* occluder = Object("Rock_01");
  occluder->GetMesh(0)->m_bFrustumTest = false;
  occluder->SetVisible(false, true);
  Material* own = occluder->GetMesh(0)->GetMaterial();

  // A block of its own over the scene's water object, gone before the tuning control.
  std::unique_ptr<ShallowWater> water(new ShallowWater());
  water->m_pWaterObject = water->m_pDiffuseSourceObject = app.m_pWaterObject;
  water->ComputePlanes();
  water->SetSpecularSources(&sources);
  water->AddSpecularOccluder(occluder);
  water->RegisterTuning(app.m_Tuning, "Water", 0);
  ASSERT_TRUE(water->m_SpecularTarget.IsValid());

  d3dtest::TakeDrawLog(app.m_pd3dDevice);
  d3dtest::RecordSetCalls(app.m_pd3dDevice, true);
  water->RenderTextures(camera);
  d3dtest::RecordSetCalls(app.m_pd3dDevice, false);
  const std::vector<d3dtest::LogEntry> log = d3dtest::TakeDrawLog(app.m_pd3dDevice);
  const Span specular = MarkerSpan(log, "Render_water_specular_texture");
  ASSERT_GE(specular.begin, 0);
  for (const Source& s : sources.items) {
    EXPECT_EQ(s.prepared, 1);
    EXPECT_EQ(s.drawn, 1);
  }
  const int cleared = Find(log, specular.begin, [](const d3dtest::LogEntry& e) {
    return e.kind == d3dtest::LogKind::Clear && e.flags == D3DCLEAR_TARGET && e.color == 0;
  });
  const int black = Find(log, cleared, [](const d3dtest::LogEntry& e) {
    const D3DMATERIAL9 none = {};
    return IsSet(e, "SetMaterial") && e.args.size() * 4 == sizeof none &&
           std::memcmp(e.args.data(), &none, sizeof none) == 0;
  });
  const int draw = Find(log, black, [](const d3dtest::LogEntry& e) { return e.kind == d3dtest::LogKind::Draw; });
  ASSERT_GE(cleared, 0);
  ASSERT_GE(black, 0);
  ASSERT_GE(draw, 0);
  EXPECT_LT(draw, specular.end);
  // The hidden occluder is drawn, then hidden again with its own material.
  EXPECT_FALSE(occluder->m_bVisible);
  EXPECT_EQ(occluder->GetMesh(0)->GetMaterial(), own);

  water.reset();
  Change(app.m_Tuning, "Water.ClipPlaneShift", 2.0f);
  Change(app.m_Tuning, "Water.ReflectionTexture.BackgroundColor.r", 1.0f);
}
