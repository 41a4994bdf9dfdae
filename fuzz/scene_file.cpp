// Scene files: parsed, loaded with a progress handler, vertex frames started and drawn for three frames
// on a 64 x 64 device.
#include "fuzz/fuzz_support.h"

#include "engine/core/Timer.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"

namespace {

struct FuzzProgress : Scene::CLoadingProgressHandler {
  int OnLoadingProgress(unsigned, unsigned) override { return 0; }
};

}  // namespace

// The device and folder are made before the first input, so their cost is not counted against it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Device();
  fuzzsupport::Folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice9* device = fuzzsupport::Device();
  if (!device) return 0;
  const std::string name = "lumivale_fuzz_scene.sss";
  const std::string path = fuzzsupport::WriteInput(name, data, size);
  {
    Scene scene(device);
    FuzzProgress progress;
    scene.ParseSceneFile(name);
    scene.LoadSceneFile(name, &progress);
    // Vertex frames blend while the clock runs.
    for (auto entry : SelectObjectsByName<GeomObject>(scene, ".*"))
      entry.second->StartMeshAnimation(0, 200, 0, 1.0f, -1, false);
    device->BeginScene();
    for (int frame = 0; frame < 3; ++frame) {
      GetGlobalTimer()->Update();
      scene.Render();
    }
    device->EndScene();
  }
  std::remove(path.c_str());
  return 0;
}
