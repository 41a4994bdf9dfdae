// The floor mirror, the glass, floor and bump materials, the effect-reload hook, the dynamic environment
// and the light bindings of the scene class on the null device.
#include "tests/player/scene/scene_test_util.h"

#include "support/log_mark.h"
#include "tests/player/scene/draw_log_steps.h"

#include "engine/devtools/ObjectList.h"
#include "engine/effects/Material.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"

#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

using namespace scenetest;
using testlog::CountOf;
using testlog::LogMark;
namespace d3dtest = platform::d3d9test;

namespace {

// A cube map of six 1 x 1 A8R8G8B8 faces as a DDS file.
std::string CubeDds(uint32_t argb) {
  // The header is 32 words, 128 bytes, in the order the DDS layout defines; any word not set here
  // stays zero.
  uint32_t header[32] = {};
  header[0] = 0x20534444;  // "DDS "
  header[1] = 124;
  header[2] = 0x1007 | 0x8;  // caps, height, width, pixel format, pitch
  header[3] = 1;             // height
  header[4] = 1;             // width
  header[5] = 4;             // pitch
  header[7] = 1;             // mip levels
  header[19] = 32;           // pixel format size
  header[20] = 0x41;         // RGB with alpha
  header[22] = 32;
  header[23] = 0x00FF0000;
  header[24] = 0x0000FF00;
  header[25] = 0x000000FF;
  header[26] = 0xFF000000;
  header[27] = 0x1008;  // complex texture
  header[28] = 0xFE00;  // cube map with all six faces
  // The result is the 128-byte header followed by six 4-byte texels, one per face, 152 bytes in
  // all, with the colour written in the machine's byte order.
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  for (int face = 0; face < 6; ++face) bytes.append(reinterpret_cast<const char*>(&argb), 4);
  return bytes;
}

// Reads an object's reference count without changing it: Release returns the count left after it,
// which after the matching AddRef is the count from before the call.
ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// How often the object's parts stand in the queue (each part counted, so a mesh of one part gives 1).
int CountIn(const RenderQueue& queue, GeomObject* object) {
  // The count runs over every part of the object against every entry of the queue, so a part
  // queued twice counts twice and an object with no parts gives 0.
  int count = 0;
  for (unsigned i = 0; i < object->GetPartCount(); ++i)
    for (RenderQueueObjectPart* part : queue.GetParts()) count += part == object->GetPart(i) ? 1 : 0;
  return count;
}

// The product scene of these tests: a floor at height -1, objects the mirror list and the glass pattern
// address, and materials of every kind.
ScenePack::Scene FloorGlassScene(bool withFloorObject) {
  // The materials are added before the geometry that names them; "Teapot_glass_01" and "Glasses"
  // use the "Teacup" material, so only their object names can place them in the glass list.
  ScenePack::Scene scene;
  AddImage(scene, "glow.png", 0xFFFF8000);
  for (const char* name : {"Plain", "Floor_01", "Window_glass_03", "Glass_lamp", "Glass_lamp_2", "Tea_water",
                           "Teacup"})
    AddMaterial(scene, name);
  AddMaterial(scene, "Bump_Stone wall", {"glow.png"}, "Bump");
  AddMaterial(scene, "Bumpy", {"glow.png"}, "Bump");
  AddMaterial(scene, "Clock_glass", {"glow.png"}, "Environment");
  if (withFloorObject) {
    // The floor's frame is cleared and replaced by one node at z = -1, which is what makes the
    // mirror plane (0, 0, 1, 1) checked below: z + 1 = 0 at that height.
    ScenePack::GeomObject* floor = AddGeom(scene, "Floor_01", "", {Pane(10, "Floor_01")});
    floor->mutable_object()->clear_matrixframe();
    SetNode(floor->mutable_object(), "Floor_01", "", {{0, Translation(0, 0, -1)}});
  }
  for (const char* name : {"Tree_01", "Treehouse", "Rock_01", "Reflection_Lamp_01", "Reflection_Ghost_01"})
    AddGeom(scene, name, "", {Box(1, "Plain")});
  AddGeom(scene, "Teapot_glass_01", "", {Box(1, "Teacup")});
  AddGeom(scene, "Glasses", "", {Box(1, "Teacup")});
  AddGeom(scene, "Window_01", "", {Pane(1, "Window_glass_03")});
  AddKeyedCamera(scene, "Camera_01_01", {}, 0);
  return scene;
}

class FloorGlass : public ::testing::Test {
protected:
  void SetUp() override {
    UseTestClock();
    d3dtest::ResetTestControl();
    folder_.reset(new InputFolder());
    folder_->WriteScene("Lumivale.SSS", FloorGlassScene(true));
    // The list names Tree_01 through two lines, matches Treehouse only through "Tree.*", and ends
    // with "(" which is not a valid pattern and must be logged and skipped.
    folder_->WriteText("FloorReflectionObjects.txt", "Tree\r\nTree.*\r\nTree_01\r\nReflection_Lamp_01\r\n(\r\n");
    folder_->WriteText("Environment.dds", CubeDds(0xFF2040FF));
    folder_->WriteText("Specular.dds", CubeDds(0xFFFFFFFF));
  }
  void TearDown() override {
    // Device objects go before the application itself, the same order App() keeps when it replaces
    // one.
    if (app_) {
      app_->DestroyDeviceObjects();
      app_.reset();
    }
    folder_.reset();
  }
  TestLumivale& App() {
    // App() may be called again in a test; the earlier application's device objects are destroyed
    // before the new one takes the pointer.
    if (app_) app_->DestroyDeviceObjects();
    app_.reset(new TestLumivale());
    // Only a device is attached here; the scene files are read when the test calls LoadScene, so
    // tests may rewrite the folder between App() and LoadScene.
    AttachDevice(*app_, 320, 240, true, true);
    UseFeatureTestSettings(*app_);
    return *app_;
  }
  GeomObject* Object(const char* name) { return app_->m_pMainScene->GetGeomObject(name); }

  std::unique_ptr<InputFolder> folder_;
  std::unique_ptr<TestLumivale> app_;
};

}  // namespace

// ---- the floor mirror ----

TEST_F(FloorGlass, WithoutAFloorObjectNothingIsMirrored) {
  // The floorless scene replaces the one SetUp wrote before LoadScene reads it.
  folder_->WriteScene("Lumivale.SSS", FloorGlassScene(false));
  TestLumivale& app = App();
  const LogMark mark;
  app.LoadScene();
  const std::string log = mark.Since();
  // The next line after "Init floor" is "Init materials".
  const size_t floor = log.find("Init floor\n");
  ASSERT_NE(floor, std::string::npos);
  // 11 is the length of "Init floor\n" (ten characters and the newline), so next is the first
  // character of the following log line.
  const size_t next = floor + 11, end = log.find('\n', next);
  EXPECT_NE(log.substr(next, end - next).find("Init materials"), std::string::npos) << log.substr(floor);
  EXPECT_FALSE(app.m_FloorMirrors[0].created);
  EXPECT_FALSE(app.m_Tuning.HasParameter("Materials.Floor.Blur"));
  // With no mirror, the mirror-only object stays in the main queue, where it is otherwise removed
  // (see the next test).
  EXPECT_EQ(CountIn(app.m_pMainScene->GetRenderQueue(), Object("Reflection_Lamp_01")), 1);
  // The floor material exists, but without a mirror image its Projection map stays as the file left it.
  ASSERT_NE(app.m_pFloorMaterial, nullptr);
  EXPECT_TRUE(app.m_pFloorMaterial->GetEffectState().Projection.GetTextures().empty());
  EXPECT_FALSE(app.m_pFloorMaterial->IsMapEnabled(SlotProjection));
  app.RenderScene();  // the mirror passes return at once
}

TEST_F(FloorGlass, TheListFillsTheMirrorAndMirrorOnlyObjectsLeaveTheScene) {
  TestLumivale& app = App();
  const LogMark mark;
  app.LoadScene();
  const std::string log = mark.Since();
  // The invalid "(" line is logged exactly once, and "Init materials" is searched for only after
  // that message, so the load is shown to continue past it.
  EXPECT_EQ(CountOf(log, "Invalid object name pattern \"(\""), 1) << log;
  EXPECT_NE(log.find("Init materials\n", log.find("Invalid object name pattern")), std::string::npos)
      << "the load goes on after the invalid line";

  Lumivale::FloorMirror& mirror = app.m_FloorMirrors[0];
  ASSERT_TRUE(mirror.created);
  EXPECT_FALSE(app.m_FloorMirrors[1].created);
  // Normal (0, 0, 1) with d = 1: the plane z + 1 = 0, the floor's height from the scene above.
  EXPECT_EQ(mirror.plane, D3DXPLANE(0, 0, 1, 1));
  ASSERT_NE(mirror.blur, nullptr);
  const struct {
    const char* name;
    int mirrored, main;
  } cases[] = {
      {"Tree_01", 1, 1},              // two lines name it: once in the mirror
      {"Treehouse", 1, 1},            // "Tree.*" only: "Tree" alone matches no whole name
      {"Rock_01", 0, 1},              //
      {"Reflection_Lamp_01", 1, 0},   // the mirror alone
      {"Reflection_Ghost_01", 0, 0},  // drawn nowhere
      {"Floor_01", 0, 1},             //
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountIn(mirror.queue, Object(c.name)), c.mirrored) << c.name;
    EXPECT_EQ(CountIn(app.m_pMainScene->GetRenderQueue(), Object(c.name)), c.main) << c.name;
  }
  // Three accepted entries match the three objects with a mirrored count of 1 in the table;
  // Tree_01, named by two lines, is not counted twice.
  EXPECT_EQ(mirror.list->GetAccepted().size(), 3u);
}

TEST_F(FloorGlass, BlurStrengthIsTruncatedAndSaturated) {
  TestLumivale& app = App();
  app.LoadScene();
  const struct {
    float value;
    int strength;
    bool logged;
  } cases[] = {
      {8.0f, 8, false},       {2.9f, 2, false},     {0.5f, 0, false},        {-1.5f, -1, false},
      {NAN, 0, true},         {INFINITY, 2147483647, true},                  {-INFINITY, -2147483647 - 1, true},
      {1e30f, 2147483647, true}, {-1e30f, -2147483647 - 1, true},
  };
  for (const auto& c : cases) {
    // A new mark per row keeps the log to this one change.
    const LogMark mark;
    Change(app.m_Tuning, "Materials.Floor.Blur", c.value);
    EXPECT_EQ(app.m_FloorMirrors[0].blur->m_nStrength, c.strength) << c.value;
    const std::string log = mark.Since();
    EXPECT_EQ(CountOf(log, "Tuning value out of range (saturated): Materials.Floor.Blur\n"), c.logged ? 1 : 0) << log;
    // The general prefix counted alongside the full line shows that no second range message was
    // written for the same change.
    EXPECT_EQ(CountOf(log, "Tuning value out of range"), c.logged ? 1 : 0) << log;
  }
}

using namespace drawlog;

TEST_F(FloorGlass, OnePassDrawsTheMirroredViewClippedAtTheFloor) {
  TestLumivale& app = App();
  app.LoadScene();
  Lumivale::FloorMirror& mirror = app.m_FloorMirrors[0];
  // The order of the draws is the point here, not what the mirrored view sees.
  for (const char* name : {"Tree_01", "Treehouse", "Reflection_Lamp_01"}) Object(name)->GetMesh(0)->m_bFrustumTest = false;
  Camera* camera = app.m_pMainScene->GetCamera("Camera_01_01");
  app.m_pMainScene->SetCurrentCamera(camera);
  camera->Activate();
  const D3DXMATRIX view = camera->m_matView;
  // The expected mirrored view reflects world points in the floor plane, applies the camera view,
  // then flips Y in view space: reflect × view × scale(1, -1, 1) in row-vector order.
  D3DXMATRIX reflect, post, mirrored;
  D3DXMatrixReflect(&reflect, &mirror.plane);
  D3DXMatrixScaling(&post, 1.0f, -1.0f, 1.0f);
  D3DXMatrixMultiply(&mirrored, &reflect, &view);
  D3DXMatrixMultiply(&mirrored, &mirrored, &post);

  IDirect3DSurface9* level = nullptr;
  // The surface pointer is kept only to compare it with the object logged by SetRenderTarget; the
  // reference GetSurfaceLevel added is given back at once.
  ASSERT_EQ(mirror.target.GetTexture()->GetSurfaceLevel(0, &level), D3D_OK);
  level->Release();
  // Taking the log first drops what earlier rendering recorded, so the log below holds only this
  // pass.
  d3dtest::TakeDrawLog(app.m_pd3dDevice);
  d3dtest::RecordSetCalls(app.m_pd3dDevice, true);
  app.RenderFloorReflection(mirror);
  d3dtest::RecordSetCalls(app.m_pd3dDevice, false);
  const std::vector<d3dtest::LogEntry> log = d3dtest::TakeDrawLog(app.m_pd3dDevice);

  // Each Find starts at the index of the step before it, so the chain checks the order bind,
  // clear, clip on, plane, mirrored view, draw, target change, clip off, plain view; a missing
  // step shows as a negative index.
  const int bound = Find(log, 0, [&](const d3dtest::LogEntry& e) {
    return IsSet(e, "SetRenderTarget") && e.object == level;
  });
  const int cleared = Find(log, bound, [](const d3dtest::LogEntry& e) { return e.kind == d3dtest::LogKind::Clear; });
  const int clipOn = Find(log, cleared, [](const d3dtest::LogEntry& e) { return IsState(e, D3DRS_CLIPPLANEENABLE, 1); });
  const int plane = Find(log, clipOn, [](const d3dtest::LogEntry& e) { return IsSet(e, "SetClipPlane"); });
  const int mirroredView = Find(log, plane, [&](const d3dtest::LogEntry& e) { return IsView(e, mirrored); });
  const int draw = Find(log, mirroredView, [](const d3dtest::LogEntry& e) { return e.kind == d3dtest::LogKind::Draw; });
  const int released = Find(log, draw, [&](const d3dtest::LogEntry& e) {
    return IsSet(e, "SetRenderTarget") && e.object != level;
  });
  const int clipOff = Find(log, released, [](const d3dtest::LogEntry& e) { return IsState(e, D3DRS_CLIPPLANEENABLE, 0); });
  const int plainView = Find(log, clipOff, [&](const d3dtest::LogEntry& e) { return IsView(e, view); });
  for (int step : {bound, cleared, clipOn, plane, mirroredView, draw, released, clipOff, plainView})
    ASSERT_GE(step, 0) << "steps found: " << bound << " " << cleared << " " << clipOn << " " << plane << " "
                       << mirroredView << " " << draw << " " << released << " " << clipOff << " " << plainView;
  // Plane 0 as the world-space floor plane.
  const float expected[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  // The logged SetClipPlane arguments are the plane index followed by the four floats as raw bits,
  // so memcmp checks the exact values 0, 0, 1, 1.
  ASSERT_EQ(log[plane].args.size(), 5u);
  EXPECT_EQ(log[plane].args[0], 0u);
  EXPECT_EQ(std::memcmp(log[plane].args.data() + 1, expected, sizeof expected), 0);
  EXPECT_EQ(log[cleared].z, 1.0f);
  EXPECT_EQ(log[cleared].color, 0xFF000000u);
  // Only the mirror's own queue: the floor itself is not in it.
  int draws = 0;
  // Draws are counted only between the mirrored view and the target change, i.e. inside the mirror
  // pass.
  for (int i = mirroredView; i < released; ++i) draws += log[i].kind == d3dtest::LogKind::Draw ? 1 : 0;
  EXPECT_EQ(draws, 3) << "Tree_01, Treehouse, Reflection_Lamp_01";
  // After the pass the camera is not left mirrored and the state manager holds clip planes off.
  EXPECT_FALSE(camera->m_bMirrored);
  EXPECT_EQ(CDeviceStateManager::Instance()->GetRenderState(D3DRS_CLIPPLANEENABLE), 0u);

  // The floor's Projection map holds exactly the one image: blurred at 8, raw at 0.5 and after a failure.
  ASSERT_NE(app.m_pFloorMaterial, nullptr);
  // The reference is read again after each render, so it shows what each pass put into the floor's
  // map.
  const Map& projection = app.m_pFloorMaterial->GetEffectState().Projection;
  IDirect3DTexture9* raw = mirror.target.GetTexture();
  const struct {
    float blur;
    bool fail;
    bool blurred;
  } cases[] = {{8.0f, false, true}, {0.5f, false, false}, {8.0f, true, false}};
  for (const auto& c : cases) {
    Change(app.m_Tuning, "Materials.Floor.Blur", c.blur);
    if (c.fail) mirror.blur->m_bValid = false;  // as after a failed step
    app.RenderFloorReflection(mirror);
    ASSERT_EQ(projection.GetTextures().size(), 1u) << c.blur << c.fail;
    EXPECT_NE(projection.GetTextures()[0], nullptr);
    EXPECT_EQ(projection.GetTextures()[0] != raw, c.blurred) << c.blur << c.fail;
  }
}

// ---- glass, floor and bump materials ----

TEST_F(FloorGlass, MaterialsGetTheirKindTemplateAndCubeMaps) {
  TestLumivale& app = App();
  app.LoadScene();
  Scene& scene = *app.m_pMainScene;
  IDirect3DCubeTexture9* environment = app.m_pEnvironmentTexture;
  IDirect3DCubeTexture9* specular = app.m_pSpecularTexture;
  ASSERT_NE(environment, nullptr);
  ASSERT_NE(specular, nullptr);

  const struct {
    const char* name;
    const char* pattern;  // null: left alone
    bool ownEnvironment;
  } cases[] = {
      {"Window_glass_03", "WindowGlass", false}, {"Glass_lamp", "Glass2\\.0", false},
      {"Glass_lamp_2", "Glass2\\.0", false},     {"Tea_water", "WindowGlass", false},
      {"Bump_Stone wall", ".*", false},          {"Clock_glass", "WindowGlass", true},
      {"Floor_01", ".*", false},                 {"Bumpy", nullptr, false},
      {"Plain", nullptr, false},
  };
  int filled = 0;
  for (const auto& c : cases) {
    Material* material = scene.GetMaterial(c.name);
    ASSERT_NE(material, nullptr) << c.name;
    const MaterialEffectState& state = material->GetEffectState();
    // Materials with no pattern in the table keep the "Basic.*" template.
    EXPECT_EQ(state.effectNameTemplate, c.pattern ? c.pattern : "Basic.*") << c.name;
    // Every material with a pattern except the floor gets both cube maps; Bumpy, though of the
    // Bump kind, gets neither.
    const bool cubes = c.pattern && std::strcmp(c.name, "Floor_01") != 0;
    EXPECT_EQ(material->IsMapEnabled(SlotEnvironment), cubes) << c.name;
    EXPECT_EQ(material->IsMapEnabled(SlotSpecular), cubes) << c.name;
    if (!cubes) continue;
    // Clock_glass has its own Environment map from its material, so only it holds an environment
    // texture other than the shared one.
    EXPECT_EQ(state.Environment.GetCubeTexture() == environment, !c.ownEnvironment) << c.name;
    EXPECT_EQ(state.Specular.GetCubeTexture(), specular) << c.name;
    EXPECT_TRUE(state.Specular.IsCubeComplete()) << c.name;
    filled += c.ownEnvironment ? 0 : 1;
  }
  // One reference per filled map besides the scene class's own.
  EXPECT_EQ(References(environment), ULONG(1 + filled));
  EXPECT_EQ(References(specular), ULONG(1 + filled + 1));

  // The floor: the mirror image in its Projection map, present.
  Material* floor = scene.GetMaterial("Floor_01");
  EXPECT_EQ(app.m_pFloorMaterial, floor);
  EXPECT_TRUE(floor->IsMapEnabled(SlotProjection));
  EXPECT_EQ(floor->GetEffectState().Projection.GetTextures(),
            std::vector<IDirect3DBaseTexture9*>{app.m_FloorMirrors[0].target.GetTexture()});

  // Glass objects leave the main queue for the glass list.
  for (const char* name : {"Teapot_glass_01", "Glasses"}) {
    EXPECT_EQ(CountIn(scene.GetRenderQueue(), Object(name)), 0) << name;
    EXPECT_EQ(CountIn(app.m_GlassList, Object(name)), 1) << name;
  }
  // Window_01 uses the Window_glass_03 material but its object name does not match the glass
  // pattern, so it stays out of the glass list.
  EXPECT_EQ(CountIn(app.m_GlassList, Object("Window_01")), 0) << "the object's name decides, not its material's";

  // The effects' Fresnel values bound under "Materials." and the glass name's first group.
  for (const char* key : {"Materials.Tea_water.FresnelPow", "Materials.Clock_glass.ReflectFactor"})
    EXPECT_TRUE(app.m_Tuning.HasParameter(key)) << key;
  // The key takes the glass name's first group, "Window_glass", not the full material name.
  EXPECT_FALSE(app.m_Tuning.HasParameter("Materials.Window_glass_03.FresnelPow"));
  const float defaults[] = {3.0f, 0.5f, 0.9f};
  const char* suffixes[] = {"FresnelPow", "MinReflect", "ReflectFactor"};
  for (const char* glass : {"Glass_lamp", "Window_glass"})
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(*app.m_Tuning.Get(std::string("Materials.") + glass + "." + suffixes[i], -1.0f), defaults[i]);
}

// ---- effect reload, dynamic environment, lights ----

TEST_F(FloorGlass, OnlyTheBumpEffectsReloadRunsTheHandlersAgain) {
  TestLumivale& app = App();
  int calls = 0;
  // Adding a link runs the handler once at once, hence 1 before any reload.
  app.m_Tuning.AddParameterLink("Test.Value", [&calls](float) { ++calls; });
  ASSERT_EQ(calls, 1);
  const struct {
    const char* name;
    int calls;
  } reloads[] = {{"BasicDiffuseBumpLightEnvironment2.0x", 1},
                 {"BasicDiffuseBumpLightEnvironment2.", 1},
                 {"BasicDiffuseBumpLightEnvironment2.0", 2},
                 {"BasicDiffuseBumpLightEnvironment2.0", 3}};
  for (const auto& r : reloads) {
    auto effect = std::make_shared<Effect>();
    effect->m_Name = r.name;
    app.OnEffectUpdate(effect);
    EXPECT_EQ(calls, r.calls) << r.name;
  }
  app.OnEffectUpdate(std::weak_ptr<Effect>());  // gone already: nothing
  EXPECT_EQ(calls, 3);
  // An expired pointer runs no handler but is still counted: four reloads plus the empty one give
  // 5 updates.
  EXPECT_EQ(app.effectUpdates, 5);
}

namespace {

// Notes the eye of the camera published while its node is updated.
struct EyeProbe : ObjectModifier {
  // Apply runs while the object's node is updated, so it sees whichever camera is published during
  // that pass.
  void Apply(Object*) override {
    if (Camera* camera = Scene::GetPublishedCamera()) eye = D3DXVECTOR3(camera->GetWorldPosition());
  }
  D3DXVECTOR3 eye = D3DXVECTOR3(0, 0, 0);
};

}  // namespace

TEST_F(FloorGlass, DynamicEnvironmentDrawsFromTheCachedViewAndPutsTheCameraBack) {
  TestLumivale& app = App();
  app.LoadScene();
  Camera* camera = app.m_pMainScene->GetCamera("Camera_01_01");
  app.m_pMainScene->SetCurrentCamera(camera);
  // A view turned 90 degrees about Z with the eye at (3, 4, 5).
  D3DXMATRIX world, turn, view;
  // world = rotation × translation in row-vector order turns first and then moves to (3, 4, 5);
  // its inverse is the view, whose eye is therefore (3, 4, 5).
  D3DXMatrixRotationZ(&turn, D3DX_PI / 2);
  D3DXMatrixTranslation(&world, 3, 4, 5);
  D3DXMatrixMultiply(&world, &turn, &world);
  D3DXMatrixInverse(&view, nullptr, &world);
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  // The view goes to the state manager alone, not to the current camera, so the eye the probe sees
  // can only come from that cached transform.
  states->SetTransform(D3DTS_VIEW, &view);
  // The camera published before the pass is kept to check that the pass restores it.
  Camera* published = Scene::GetPublishedCamera();
  EyeProbe probe;
  GeomObject* rock = Object("Rock_01");
  rock->AddModifier(&probe);
  app.RenderDynamicEnvironment();
  rock->RemoveModifier(&probe);
  EXPECT_NEAR(probe.eye.x, 3.0f, 1e-4f);
  EXPECT_NEAR(probe.eye.y, 4.0f, 1e-4f);
  EXPECT_NEAR(probe.eye.z, 5.0f, 1e-4f);
  EXPECT_EQ(app.m_pMainScene->GetCurrentCamera(), camera);
  EXPECT_EQ(Scene::GetPublishedCamera(), published) << "the local camera is no longer published";
  // The main render runs after the dynamic environment pass with the restored camera.
  app.RenderScene();
}

TEST_F(FloorGlass, LightsBindToTheirKindsValues) {
  ScenePack::Scene scene = FloorGlassScene(true);
  for (const char* name : {"Light_Lamp_01", "Light_Lamp_02", "Light_Sky_01", "Sun", "Odd light"})
    AddLight(scene, name, ScenePack::Light::POINT, 100.0f);
  folder_->WriteScene("Lumivale.SSS", scene);
  TestLumivale& app = App();
  app.LoadScene();
  Scene& main = *app.m_pMainScene;
  // All lights are enabled first, so a light found disabled afterwards was turned off by
  // InitLights.
  for (Light* light : main.GetLights()) light->Enable();
  const LogMark mark;
  app.InitLights();
  EXPECT_EQ(CountOf(mark.Since(), "Failed to match light source name: Odd light\n"), 1);
  // Only Odd light is logged; the sun is turned off without a message.
  EXPECT_EQ(CountOf(mark.Since(), "Failed to match light source name: "), 1) << "silent for the sun";
  EXPECT_FALSE(main.GetLight("Sun")->IsEnabled());
  EXPECT_FALSE(main.GetLight("Odd light")->IsEnabled());
  EXPECT_TRUE(main.GetLight("Light_Lamp_01")->IsEnabled());

  const struct {
    const char* key;
    float value;
    float attenuation1, range, red;
  } changes[] = {
      {"Light.Lamp.Strength", 4.0f, 0.25f, 10000.0f, -1},
      {"Light.Lamp.Strength", 0.005f, 0.0f, 10000.0f, -1},
      {"Light.Lamp.Range", 50.0f, 0.0f, 50.0f, -1},
      {"Light.Lamp.Enable", 0.0f, 0.0f, 0.0f, -1},
      {"Light.Lamp.Color.R", 0.25f, 0.0f, 0.0f, 0.25f},
  };
  for (const auto& c : changes) {
    Change(app.m_Tuning, c.key, c.value);
    for (const char* name : {"Light_Lamp_01", "Light_Lamp_02"}) {
      const D3DLIGHT9& light = main.GetLight(name)->GetLight();
      EXPECT_FLOAT_EQ(light.Attenuation1, c.attenuation1) << c.key << " " << name;
      EXPECT_FLOAT_EQ(light.Range, c.range) << c.key << " " << name;
      if (c.red >= 0) {
        EXPECT_FLOAT_EQ(light.Diffuse.r, c.red) << name;
        EXPECT_FLOAT_EQ(light.Specular.r, c.red) << name;
      }
    }
  }
  // The sky kind keeps its own values; the scene's own per-light keys no longer reach the lamps.
  EXPECT_FLOAT_EQ(main.GetLight("Light_Sky_01")->GetLight().Range, 10000.0f);
  Change(app.m_Tuning, "Scene.Light_Lamp_01.Range", 7.0f);
  Change(app.m_Tuning, "Scene.Light_Lamp_01.AttenuationLinear", 7.0f);
  // The attenuation stays at the 0 left by the table's rows, so the scene's own per-light key no
  // longer reaches the lamp.
  EXPECT_FLOAT_EQ(main.GetLight("Light_Lamp_01")->GetLight().Attenuation1, 0.0f);
}

// ---- a second load ----

TEST_F(FloorGlass, ASecondLoadKeepsNothingOfTheFirstFloorAndGlass) {
  TestLumivale& app = App();
  app.LoadScene();
  app.RenderScene();
  const std::map<std::string, size_t> firstLinks = app.m_Tuning.CountParameterLinks();
  EXPECT_EQ(firstLinks.count("Materials.Floor.Blur"), 1u);
  // Reloading the same scene leaves the same link counts, with a single blur link, so the first
  // load's links are not kept beside the new ones.
  app.LoadScene();  // the same scene again: the floor links its blur once more, in place of the first
  EXPECT_TRUE(SameLinkCounts(firstLinks, app.m_Tuning.CountParameterLinks()));
  EXPECT_EQ(app.m_Tuning.CountParameterLinks().at("Materials.Floor.Blur"), 1u);
  folder_->WriteScene("Lumivale.SSS", FloorGlassScene(false));
  app.LoadScene();
  // The floorless third load leaves no mirror and an empty mirror queue.
  EXPECT_FALSE(app.m_FloorMirrors[0].created);
  EXPECT_EQ(app.m_FloorMirrors[0].queue.GetSize(), 0u);
  Change(app.m_Tuning, "Materials.Floor.Blur", 3.0f);  // the first load's handler finds no blur
  for (const char* name : {"Teapot_glass_01", "Glasses"}) EXPECT_EQ(CountIn(app.m_GlassList, Object(name)), 1);
  // After three loads the glass list holds exactly the two glass objects, none kept from the
  // earlier loads.
  EXPECT_EQ(app.m_GlassList.GetSize(), 2u);
}
