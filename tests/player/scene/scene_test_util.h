// What the scene class's tests share: a folder of scene inputs mounted in front of the resources, the
// fixture scene they load, and an application on a null device.
#pragma once

#include "tests/player/scene/tuning_change.h"
#include "player/scene/Lumivale.h"
#include "support/app_device.h"
#include "support/scene_fixture.h"
#include "support/test_env.h"

#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/effects/EffectManager.h"
#include "engine/tuning/TuningControl.h"

#include <lumivale/paths.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace scenetest {

namespace fs = std::filesystem;
using namespace scenefixture;

inline Matrix16 Projection(float fovDegrees) { return PerspectiveFovLH(fovDegrees * 0.017453292f, 4.0f / 3.0f, 1, 500); }

// A camera node with the given keys (time ms, x position); none gives a camera without animation.
inline void AddKeyedCamera(ScenePack::Scene& scene, const std::string& name, std::vector<std::pair<int, float>> keys,
                           int animEnd, float fovDegrees = 60.0f) {
  ScenePack::Camera* camera = AddCamera(scene, name, Projection(fovDegrees));
  if (keys.empty()) return;
  camera->mutable_object()->clear_matrixframe();
  std::vector<std::pair<int, Matrix16>> frames;
  for (const auto& key : keys) frames.push_back({key.first, Translation(key.second, 0, 0)});
  SetNode(camera->mutable_object(), name, "", frames, animEnd);
}

// The product scene file of the tests: objects the lists and the units switch address, a pendulum, and
// cameras of every naming case.
inline ScenePack::Scene ProductScene() {
  ScenePack::Scene scene;
  AddImage(scene, "glow.png", 0xFFFF8000);
  AddMaterial(scene, "Plain");
  AddMaterial(scene, "Glow", {"glow.png"}, "Diffuse");
  AddMaterial(scene, "Mist", {"glow.png"}, "DiffuseAlpha");
  AddMaterial(scene, "Lost", {"lost.png"});  // a texture found nowhere
  AddGeom(scene, "Rock_01", "", {Box(1, "Plain")});
  AddGeom(scene, "Glow_01", "", {Box(1, "Glow")});
  AddGeom(scene, "Mist_01", "", {Pane(1, "Mist")});
  AddGeom(scene, "Lost_01", "", {Box(1, "Lost")});
  AddGeom(scene, "Walk_surface_01", "", {Pane(4, "Plain")});
  ScenePack::GeomObject* pendulum = AddGeom(scene, "Pendulum_01", "", {Box(0.2f, "Plain")});
  pendulum->mutable_object()->clear_matrixframe();
  SetNode(pendulum->mutable_object(), "Pendulum_01", "", {{0, Translation(0, 0, 0)}, {1000, Translation(1, 0, 0)}},
          1000);
  AddKeyedCamera(scene, "Camera_01_01", {{0, 0.0f}, {20000, 100.0f}}, 20000, 67.0f);
  AddKeyedCamera(scene, "Camera_2_01", {}, 0);
  AddKeyedCamera(scene, "Camera_03_01", {{0, 5.0f}, {1000, 5.0f}}, 1000);
  AddKeyedCamera(scene, "Camera_04_01", {{0, 0.0f}, {10000, 30.0f}}, 10000);
  AddKeyedCamera(scene, "Camera_00_01", {}, 0);
  AddKeyedCamera(scene, "camera_05_01", {}, 0);
  AddKeyedCamera(scene, "Camera_05", {}, 0);
  AddKeyedCamera(scene, "Camera_05_01x", {}, 0);
  AddKeyedCamera(scene, "Camera_99999999999999999999_01", {}, 0);
  return scene;
}

// A temporary folder in front of every other storage, with the scene inputs the test writes there.
class InputFolder {
public:
  InputFolder() {
    static int counter = 0;
    m_path = fs::path(testenv::Home()) / ("scene_" + std::to_string(++counter));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
    m_disk.SetRoot(platform::ToWindowsPath(m_path.string()));
    Storage::GetMainStorage()->AddStorage(&m_disk, true);
  }
  ~InputFolder() {
    Storage::GetMainStorage()->RemoveStorage(&m_disk);
    fs::remove_all(m_path);
  }
  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(m_path / name, std::ios::binary) << text;
  }
  void WriteScene(const std::string& name, const ScenePack::Scene& scene) const {
    Write(scene, (m_path / name).string());
  }
  const fs::path& Path() const { return m_path; }

private:
  fs::path m_path;
  Storage::CDiskStorage m_disk;
};

// The scene class with the sound percentages it was asked for and the effect reloads it was told of.
class TestLumivale : public Lumivale {
public:
  TestLumivale() : Lumivale("/TESTINGMODE=1,1,1") {}
  void SetSoundsVolume(int percent, bool only3D) override {
    soundPercents.push_back(percent);
    Lumivale::SetSoundsVolume(percent, only3D);
  }
  void OnEffectUpdate(const std::weak_ptr<Effect>& effect) override {
    ++effectUpdates;
    Lumivale::OnEffectUpdate(effect);
  }
  void SetIntSetting(const char* name, int value) {
    NodeValue& entry = m_Settings.Get(name);
    entry.m_iKind = NodeValue::kInt;
    entry.m_iValue = value;
  }

  std::vector<int> soundPercents;
  int effectUpdates = 0;
};

// The settings the feature tests load with: the lowest quality, no figures, no sound or music, and the
// cameras' planes in the tuning.
inline void UseFeatureTestSettings(TestLumivale& app) {
  app.m_Tuning.SetChangeHandler(&app);
  app.SetIntSetting("GraphicsQuality", 0);
  app.SetIntSetting("ShowPeople", 0);
  app.SetIntSetting("DisableSound", 1);
  app.SetIntSetting("DisableMusic", 1);
  app.m_Tuning.Get("ControlledCamera.NearPlane", 0.5f);
  app.m_Tuning.Get("ControlledCamera.FarPlane", 800.0f);
}

// The deterministic clock, switched on before any clock exists.
inline void UseTestClock() {
  static bool once = (SetTestTimerMode(), true);
  (void)once;
}

inline void StepClock(float seconds) {
  GetGlobalTimer()->SetSpeed(seconds);  // the testing clock's step
  GetGlobalTimer()->Update();
}

// The keys whose handler counts differ between two readings of TuningControl::CountParameterLinks.
inline ::testing::AssertionResult SameLinkCounts(const std::map<std::string, size_t>& before,
                                                 const std::map<std::string, size_t>& after) {
  std::string differences;
  std::map<std::string, std::pair<size_t, size_t>> all;
  for (const auto& entry : before) all[entry.first].first = entry.second;
  for (const auto& entry : after) all[entry.first].second = entry.second;
  for (const auto& entry : all)
    if (entry.second.first != entry.second.second)
      differences += " " + entry.first + " " + std::to_string(entry.second.first) + " -> " +
                     std::to_string(entry.second.second) + ";";
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "handlers per key changed:" << differences;
}

}  // namespace scenetest
