// The scene container: registry rules, billboards by name, light slots and tuning keys, typed name
// ranges, invalid patterns, ownership after removal, a frame without camera.
#include "scene_test_util.h"

#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

using namespace scenetest;

namespace {

class SceneTest : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    scene_.reset(new Scene(device_.Device()));
  }
  static void SetValue(TuningControl& tuning, const std::string& name, float value) {
    *tuning.Get(name, value) = value;
    tuning.CallLinks(name);
  }
  void TearDown() override {
    scene_.reset();
    device_.Destroy();
  }
  Light* AddLight(const std::string& name) {
    ScenePack::Scene data;
    scenefixture::AddLight(data, name, ScenePack::Light::POINT, 10.0f);
    Light* light = new Light(data.light(0));
    scene_->AddObject(light);
    return light;
  }
  GeomObject* AddGeom(const std::string& name) {
    ScenePack::GeomObject data;
    scenefixture::SetNode(data.mutable_object(), name);
    GeomObject* geom = new GeomObject(data, scene_.get());
    scene_->AddObject(geom);
    return geom;
  }
  template <class T>
  std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> names;
    for (auto entry : SelectObjectsByName<T>(*scene_, pattern)) names.push_back(entry.first);
    return names;
  }

  NullDevice device_;
  std::unique_ptr<Scene> scene_;
};

TEST_F(SceneTest, AddingALightRenumbersTheSlotsAndTuningNamesAreCleaned) {
  Light* a = AddLight("A");
  Light* b = AddLight("B");
  Light* c = AddLight("C");
  TuningControl tuning;
  scene_->RegisterLightTuning("Scene.", tuning);
  SetValue(tuning, "Scene.B.Enable", 0.0f);
  EXPECT_FALSE(b->IsEnabled());
  Light* d = AddLight("D");
  EXPECT_EQ(a->GetSlot(), 0);
  EXPECT_EQ(b->GetSlot(), -1);
  EXPECT_EQ(c->GetSlot(), 1);
  EXPECT_EQ(d->GetSlot(), 2);

  Light* key = AddLight("Key Light.2");
  TuningControl second;
  scene_->RegisterLightTuning("Scene.", second);
  EXPECT_TRUE(second.HasParameter("Scene.Key_Light_2.Range"));
  EXPECT_TRUE(second.HasParameter("Scene.Key_Light_2.ShaderAttenuationSmooth"));
  SetValue(second, "Scene.Key_Light_2.Range", 77.0f);
  EXPECT_EQ(key->GetEffectRange(), 77.0f);
  EXPECT_EQ(key->GetLight().Range, 10.0f);
  SetValue(second, "Scene.Key_Light_2.Color.g", 0.25f);
  EXPECT_EQ(key->GetLight().Specular.g, 0.25f);
}

TEST_F(SceneTest, RegistryRulesAndTypedRanges) {
  GeomObject* box = AddGeom("Box");
  AddGeom("Boxes");
  AddGeom("box");
  Light* light = AddLight("Box_light");
  GeomObject* bb = AddGeom("bb_Tree");
  GeomObject* bb2 = AddGeom("bb2_Bush");
  GeomObject* upper = AddGeom("Bb_No");
  Camera* camera = new Camera("BoxCam");
  scene_->AddObject(camera);

  GeomObject duplicate("Box");
  scene_->AddObject(&duplicate);
  EXPECT_EQ(CountOf(LogText(), "ERROR: object \"Box\" already exists in the scene!\n"), 1u);
  EXPECT_EQ(scene_->GetGeomObject("Box"), box);
  EXPECT_EQ(duplicate.GetParent(), nullptr);

  EXPECT_TRUE(bb->IsBillboard());
  EXPECT_TRUE(bb->IsBillboardAroundZ());
  EXPECT_TRUE(bb2->IsBillboard());
  EXPECT_FALSE(bb2->IsBillboardAroundZ());
  EXPECT_FALSE(upper->IsBillboard());

  EXPECT_EQ(scene_->GetObject("Box_light", 0), nullptr);
  EXPECT_EQ(scene_->GetObject("Box_light", 3), light);
  EXPECT_EQ(scene_->GetObject("SceneRoot", 3), nullptr);
  EXPECT_EQ(box->GetParent(), scene_->GetRoot());

  EXPECT_EQ(Names<GeomObject>("Box"), (std::vector<std::string>{"Box"}));
  EXPECT_EQ(Names<GeomObject>("Box.*"), (std::vector<std::string>{"Box", "Boxes"}));
  EXPECT_EQ(Names<Camera>("Box.*"), (std::vector<std::string>{"BoxCam"}));
  EXPECT_EQ(Names<Object>("Box.*"), (std::vector<std::string>{"Box", "BoxCam", "Box_light", "Boxes"}));
  EXPECT_EQ(Names<GeomObject>(".*").size(), 6u);
  auto cameras = SelectObjectsByName<Camera>(*scene_, "BoxCam");
  EXPECT_EQ((*cameras.begin()).second, camera);

  // Text lists are outside input: a broken pattern is logged and selects nothing.
  EXPECT_TRUE(Names<Object>("Box[").empty());
  EXPECT_EQ(CountOf(LogText(), "Invalid object name pattern \"Box[\""), 1u);
  int visited = 0;
  scene_->ForEachObjectMatching("(", [&visited](Object*) { ++visited; });
  EXPECT_EQ(visited, 0);
  EXPECT_FALSE(scene_->MatchesNormalRecomputePattern("x"));
}

TEST_F(SceneTest, RemovedNodesOutliveTheSceneAndAFrameRunsWithoutCamera) {
  GeomObject* kept = AddGeom("Kept");
  Light* light = AddLight("Lamp");
  scene_->RemoveObject(kept);
  EXPECT_EQ(scene_->GetGeomObject("Kept"), nullptr);
  scene_->Render();
  EXPECT_EQ(scene_->GetLightSystem()->GetActiveLightCount(), 1u);
  EXPECT_EQ(light->GetSlot(), 0);
  scene_.reset();
  EXPECT_EQ(kept->GetName(), "Kept");  // still ours
  delete kept;
}

}  // namespace
