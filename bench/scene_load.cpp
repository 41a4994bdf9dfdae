// Scene files of N geometry objects (one box mesh each, four materials, a camera, two lights): file
// size, parse and load time, and per frame the render queue and the whole scene render on the null
// device. Per-item figures should stay flat as N grows.
#include <d3d9.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <lumivale/d3d9_test.h>
#include <lumivale/paths.h>

#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Scene.h"
#include "support/scene_fixture.h"

#include "bench_timing.h"

namespace sf = scenefixture;

namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

ScenePack::Scene BuildScene(int n) {
  ScenePack::Scene scene;
  for (int m = 0; m < 4; ++m) sf::AddMaterial(scene, "Material" + std::to_string(m));
  sf::AddLight(scene, "Sun", ScenePack::Light::DIRECTIONAL, 0.0f);
  sf::AddLight(scene, "Lamp", ScenePack::Light::POINT, 500.0f);
  for (int i = 0; i < n; ++i) {
    ScenePack::GeomObject* geom = sf::AddGeom(scene, "Object" + std::to_string(i), "",
                                              {sf::Box(0.5f, "Material" + std::to_string(i % 4))});
    geom->mutable_object()->clear_matrixframe();
    sf::SetNode(geom->mutable_object(), geom->object().name(), "",
                {{0, sf::Translation(static_cast<float>(i % 100) * 0.5f - 25.0f, static_cast<float>(i / 100 % 20) - 10.0f,
                                     -60.0f - static_cast<float>(i / 2000))}});
  }
  sf::AddCamera(scene, "Camera_01_01", sf::PerspectiveFovLH(1.0f, 16.0f / 9.0f, 0.1f, 1000.0f));
  return scene;
}

}  // namespace

int main() {
  SetTestTimerMode();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lumivale_bench_scene";
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  Storage::CDiskStorage disk;
  disk.SetRoot(platform::ToWindowsPath(folder.string()));
  Storage::GetMainStorage()->AddStorage(&disk, true);

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* device = CreateBenchDevice(d3d);
  if (!device) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  CDeviceStateManager::Instance()->SetDevice(device);

  std::printf("%8s %12s %10s %10s %12s %14s %14s %14s\n", "N", "file bytes", "parse ms", "load ms", "us/mesh",
              "queue us/frame", "scene us/frame", "us/object");
  {
    // The first scene pays for one-time set-up (effect manager, protobuf): keep it out of the rows.
    sf::Write(BuildScene(1), (folder / "warm.sss").string());
    Scene warm(device);
    warm.LoadSceneFile("warm.sss", nullptr);
    std::filesystem::remove(folder / "warm.sss");
  }
  for (int n : {100, 1000, 10000}) {
    const std::string name = "bench" + std::to_string(n) + ".sss";
    sf::Write(BuildScene(n), (folder / name).string());
    const auto bytes = std::filesystem::file_size(folder / name);
    Scene scene(device);
    auto start = std::chrono::steady_clock::now();
    scene.ParseSceneFile(name);
    const double parseUs = Since(start);
    start = std::chrono::steady_clock::now();
    scene.LoadSceneFile(name, nullptr);
    const double loadUs = Since(start);
    // Draw through the device as the materials would, so that every mesh reaches DrawIndexedPrimitive.
    for (const auto& entry : scene.GetObjects()) {
      if (entry.second->GetType() != OBJECT_GEOMETRY) continue;
      GeomObject* geom = static_cast<GeomObject*>(entry.second);
      for (unsigned i = 0; i < geom->GetNumMeshes(); ++i) geom->GetMesh(i)->m_bUseMaterial = false;
    }
    const int frames = 100;
    device->BeginScene();
    scene.Render();
    // The null device's draw log is test machinery: emptied so that it does not weigh on the rows.
    platform::d3d9test::TakeDrawLog(device);
    start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) scene.GetRenderQueue().Render();
    platform::d3d9test::TakeDrawLog(device);
    const double queueUs = Since(start) / frames;
    start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) scene.Render();
    const double sceneUs = Since(start) / frames;
    device->EndScene();
    std::printf("%8d %12llu %10.2f %10.2f %12.2f %14.1f %14.1f %14.3f\n", n, static_cast<unsigned long long>(bytes),
                parseUs / 1000.0, loadUs / 1000.0, (parseUs + loadUs) / n, queueUs, sceneUs, sceneUs / n);
    std::filesystem::remove(folder / name);
  }
  CDeviceStateManager::Instance()->SetDevice(nullptr);
  device->Release();
  d3d->Release();
  Storage::GetMainStorage()->RemoveStorage(&disk);
  return 0;
}
