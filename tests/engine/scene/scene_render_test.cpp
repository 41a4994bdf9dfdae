// A scene file drawn with the shipped effect library: camera, two lights, opaque, transparent and
// vertex-animated objects over three frames of the testing-mode clock; and how scene materials load
// their maps.
#include "scene_test_util.h"

#include "engine/effects/EffectManager.h"
#include "engine/effects/Material.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Light.h"
#include "engine/scene/Scene.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <lumivale/d3d9_test.h>

using namespace scenetest;
namespace sf = scenefixture;
using platform::d3d9test::LogEntry;
using platform::d3d9test::LogKind;

namespace {

class SceneRenderTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_.Mount("render");
    device_.Create();
    DestroyEffectManager();
    scene_.reset(new Scene(device_.Device()));
  }
  void TearDown() override {
    scene_.reset();
    DestroyEffectManager();
    Material::ReleaseNormalizationCubeMap();
    device_.Destroy();
    folder_.Unmount();
  }
  SceneFolder folder_;
  NullDevice device_;
  std::unique_ptr<Scene> scene_;
};

// Camera at z = 10 looking down -z; opaque boxes at distances 6 and 20, glass panes at 8 and 16, a
// three-frame box at 10; a point and a directional light.
ScenePack::Scene DrawnScene() {
  ScenePack::Scene scene;
  sf::AddImage(scene, "stone.png", 0xFF808080);
  sf::AddImage(scene, "glass.png", 0x8000FF00);
  sf::AddMaterial(scene, "Stone", {"stone.png"});
  // Diffuse and alpha maps: the library's "BasicDiffuseAlpha".
  ScenePack::TextureMap* alpha = sf::AddMaterial(scene, "Glass", {"glass.png"})->add_texturemap();
  alpha->set_typename_("Alpha");
  alpha->set_texcoordchannel(0);
  alpha->add_texture("glass.png");
  sf::AddLight(scene, "Key", ScenePack::Light::POINT, 100.0f);
  sf::AddLight(scene, "Fill", ScenePack::Light::DIRECTIONAL, 0.0f);
  ScenePack::Camera* camera = sf::AddCamera(scene, "Camera_01_01", sf::PerspectiveFovLH(0.8f, 16.0f / 9.0f, 0.1f, 1000.0f));
  camera->mutable_object()->clear_matrixframe();
  sf::SetNode(camera->mutable_object(), "Camera_01_01", "", {{0, sf::Translation(0, 0, 10)}});
  const struct {
    const char* name;
    float z;
    bool glass;
  } objects[] = {{"Near", 4, false}, {"Far", -10, false}, {"GlassNear", 2, true}, {"GlassFar", -6, true}};
  for (const auto& o : objects) {
    ScenePack::GeomObject* geom =
        sf::AddGeom(scene, o.name, "", {o.glass ? sf::Pane(1.0f, "Glass") : sf::Box(1.0f, "Stone")});
    geom->mutable_object()->clear_matrixframe();
    sf::SetNode(geom->mutable_object(), o.name, "", {{0, sf::Translation(0, 0, o.z)}});
  }
  ScenePack::GeomObject* morph = sf::AddGeom(scene, "Morph", "", {sf::Box(1.0f, "Stone")});
  for (int f = 1; f < 3; ++f) {
    ScenePack::MeshFrame* frame = morph->add_meshframe();
    frame->set_time(f * 100);
    sf::FillMesh(frame->add_mesh(), sf::Box(1.0f + f, "Stone"));
  }
  return scene;
}

TEST_F(SceneRenderTest, ThreeFramesDrawInQueueOrderUnderTheCameraAndLights) {
  ASSERT_TRUE(sf::Write(DrawnScene(), folder_.Path("drawn.sss")));
  testlog::LogMark mark;
  scene_->LoadSceneFile("drawn.sss", nullptr);
  GeomObject* morph = scene_->GetGeomObject("Morph");
  ASSERT_NE(morph, nullptr);
  ASSERT_EQ(morph->GetMeshFrames().size(), 3u);
  morph->StartMeshAnimation(0, 200, 0, 1.0f, -1, false);

  // Which object a draw belongs to, by the vertex slice its stream 0 points at.
  std::map<std::pair<IDirect3DVertexBuffer9*, UINT>, std::string> slices;
  auto nameOfDraw = [&](const LogEntry& e) {
    if (e.streams.empty()) return std::string("?");
    auto it = slices.find({e.streams[0].buffer, e.streams[0].offset});
    return it == slices.end() ? std::string("?") : it->second;
  };
  const char* names[] = {"Near", "Far", "GlassNear", "GlassFar", "Morph"};

  platform::d3d9test::TakeDrawLog(device_.Device());
  float previousX = 0.0f;
  for (int frame = 0; frame < 3; ++frame) {
    GetGlobalTimer()->Update();
    ASSERT_EQ(device_.Device()->BeginScene(), D3D_OK);
    scene_->Render();
    ASSERT_EQ(device_.Device()->EndScene(), D3D_OK);
    for (const char* name : names) {
      Mesh* mesh = scene_->GetGeomObject(name)->GetMesh(0);
      slices[{mesh->m_pVertexBuffer->GetBuffer(), mesh->m_pVertexBuffer->GetOffset()}] = name;
    }
    std::vector<std::string> order;
    for (const LogEntry& e : platform::d3d9test::TakeDrawLog(device_.Device())) {
      if (e.kind != LogKind::Draw) continue;
      const std::string name = nameOfDraw(e);
      if (order.empty() || order.back() != name) order.push_back(name);
    }
    // Every object drawn once per frame, each as one run of passes.
    ASSERT_EQ(order.size(), 5u) << frame;
    auto at = [&](const std::string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    EXPECT_LT(at("Near"), at("Far")) << "opaque of one buffer: near to far";
    EXPECT_LT(at("GlassFar"), at("GlassNear")) << "transparent: far to near";
    for (const char* opaque : {"Near", "Far", "Morph"}) EXPECT_LT(at(opaque), at("GlassFar")) << opaque;

    // The animated box moves between frame 0 (x = -1) and frame 1 (x = -2) as the clock advances.
    float x;
    std::memcpy(&x, morph->GetMesh(0)->m_pVertexBuffer->GetData(false), sizeof x);
    EXPECT_LE(x, -1.0f);
    EXPECT_GE(x, -3.0f);
    if (frame > 0) {
      EXPECT_NE(x, previousX) << frame;
    }
    previousX = x;
  }

  EXPECT_EQ(CountOf(mark.Since(), "FAILED"), 0u) << mark.Since();
  Camera* camera = scene_->GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  D3DMATRIX view, projection;
  device_.Device()->GetTransform(D3DTS_VIEW, &view);
  device_.Device()->GetTransform(D3DTS_PROJECTION, &projection);
  EXPECT_EQ(std::memcmp(&view, &camera->m_matView, sizeof view), 0);
  EXPECT_EQ(std::memcmp(&projection, &camera->GetProjectionMatrix(), sizeof projection), 0);
  for (DWORD slot : {0u, 1u}) {
    BOOL enabled = FALSE;
    device_.Device()->GetLightEnable(slot, &enabled);
    EXPECT_TRUE(enabled) << slot;
  }
  const int32_t keySlot = scene_->GetLight("Key")->GetSlot();
  EXPECT_EQ(keySlot + scene_->GetLight("Fill")->GetSlot(), 1);
  D3DLIGHT9 key = {};
  device_.Device()->GetLight(DWORD(keySlot), &key);
  EXPECT_EQ(key.Type, D3DLIGHT_POINT);
  EXPECT_EQ(key.Range, 100.0f);
}

// Loading the maps of scene materials: a Diffuse map whose address modes have bit 1 set and an Alpha map
// after it merge into the DiffuseAlpha slot (entry name "Diffuse"); the other orders keep both maps; a
// type name the loader does not load is one line naming the material and the type.
TEST_F(SceneRenderTest, DiffuseAndAlphaMergeAndUnknownMapIds) {
  ScenePack::Scene scene;
  sf::AddImage(scene, "stone.png", 0xFF808080);
  sf::AddImage(scene, "glass.png", 0x8000FF00);
  auto map = [](ScenePack::Material* material, const char* type, int addressModes) {
    ScenePack::TextureMap* m = material->add_texturemap();
    m->set_typename_(type);
    m->set_texcoordchannel(0);
    m->set_addressmodes(addressModes);
    m->add_texture(std::string(type) == "Alpha" ? "glass.png" : "stone.png");
  };
  const struct {
    const char* name;
    std::vector<std::pair<const char*, int>> maps;
    std::vector<int> enabled;
    const char* unknown;
  } cases[] = {
      {"Merged", {{"Diffuse", 2}, {"Alpha", 0}}, {SlotDiffuseAlpha}, nullptr},
      {"AlphaFirst", {{"Alpha", 0}, {"Diffuse", 2}}, {SlotDiffuse, SlotAlpha}, nullptr},
      {"BitClear", {{"Diffuse", 1}, {"Alpha", 0}}, {SlotDiffuse, SlotAlpha}, nullptr},
      {"Shiny", {{"Diffuse", 0}, {"Specular", 0}}, {SlotDiffuse}, "Specular"},
      {"Projected", {{"Projection", 0}}, {}, "Projection"},
      {"Lower", {{"diffuse", 0}}, {}, "diffuse"},
  };
  for (const auto& c : cases) {
    ScenePack::Material* material = sf::AddMaterial(scene, c.name, {});
    for (const auto& m : c.maps) map(material, m.first, m.second);
  }
  ASSERT_TRUE(sf::Write(scene, folder_.Path("maps.sss")));
  testlog::LogMark mark;
  scene_->LoadSceneFile("maps.sss", nullptr);
  const std::string log = mark.Since();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Material* material = scene_->GetMaterial(c.name);
    ASSERT_NE(material, nullptr);
    std::vector<int> enabled;
    for (int slot = 0; slot < SlotCount; ++slot)
      if (material->IsMapEnabled(slot)) enabled.push_back(slot);
    EXPECT_EQ(enabled, c.enabled);
    const std::string line = std::string("ERROR: material ") + c.name + ", unknown map id ";
    EXPECT_EQ(CountOf(log, line), c.unknown ? 1u : 0u) << log;
    if (c.unknown) {
      EXPECT_EQ(CountOf(log, line + c.unknown + "\n"), 1u) << log;
    }
  }
  Material* merged = scene_->GetMaterial("Merged");
  EXPECT_EQ(merged->GetMapEntry(SlotDiffuseAlpha).name, "Diffuse");
  EXPECT_FALSE(merged->GetEffectState().DiffuseAlpha.GetTextures().empty());
  EXPECT_TRUE(merged->GetEffectState().Alpha.GetTextures().empty()) << "the alpha map went into the diffuse colours";
}

}  // namespace
