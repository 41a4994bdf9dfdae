// The water's costs: ms per D3DXCreateEffect of each water effect file (null device, no defines, 20
// creations); on the player's scene in testing mode, CPU µs per water frame on the null back end
// (RenderTextures and Render) with the water lists topped up to 20 underwater and 20 above-water
// objects; with --gl, wall ms per presented frame at 1024 x 768 with the water and without it.
//
//   bench_water [--gl] [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <d3dx9.h>
#include <lumivale/d3d9_test.h>

#include "bench_timing.h"
#include "player_bench.h"
#include "engine/scene/Scene.h"
#include "player/scene/Lumivale.h"

WORD GetTranslationResourceId() { return 111; }

namespace {

void TimeEffectCreation() {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* device = CreateBenchDevice(d3d);
  if (!device) {
    std::printf("  no null device\n");
    if (d3d) d3d->Release();
    return;
  }
  for (const char* file : {"water.fx", "JapaneseWater.fx"}) {
    std::ifstream in(std::string(LUMIVALE_SOURCE_DIR) + "/player/resources/effects/" + file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool failed = false;
    auto create = [&](long) {
      ID3DXEffect* effect = nullptr;
      if (FAILED(D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, &effect,
                                  nullptr)))
        failed = true;
      if (effect) effect->Release();
    };
    create(0);  // the compiler's one-time start-up is not counted
    const double ns = NanosecondsPer(20, create);
    std::printf("  D3DXCreateEffect %-18s %9.2f ms%s\n", file, ns * 1e-6, failed ? " (failed)" : "");
  }
  device->Release();
  d3d->Release();
}

// Objects whose first part stands in the reflection queue.
size_t MirroredObjects(Lumivale& app) {
  const std::vector<RenderQueueObjectPart*>& parts = app.m_Water.m_ReflectionQueue.GetParts();
  size_t count = 0;
  for (const auto& entry : SelectObjectsByName<GeomObject>(*app.m_pMainScene, ".*"))
    if (entry.second->GetNumMeshes() > 0 && std::find(parts.begin(), parts.end(), entry.second->GetPart(0)) != parts.end())
      ++count;
  return count;
}

// Tops the water lists up to 20 objects each with scene objects.
void TopUpWaterLists(Lumivale& app) {
  ShallowWater& water = app.m_Water;
  size_t mirrored = MirroredObjects(app);
  for (const auto& entry : SelectObjectsByName<GeomObject>(*app.m_pMainScene, ".*")) {
    GeomObject* object = entry.second;
    if (object->GetNumMeshes() == 0) continue;
    if (water.m_UnderwaterObjects.size() < 20) {
      water.AddUnderwaterObject(object);
    } else if (mirrored < 20) {
      water.AddAboveWaterObject(object);
      ++mirrored;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool gl = false;
  long frames = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gl") == 0)
      gl = true;
    else if (std::atol(argv[i]) > 0)
      frames = std::atol(argv[i]);
  }
  const PlayerBenchHome home("water");
  setenv("LUMIVALE_D3D_BACKEND", "null", 1);

  std::printf("water\n");
  TimeEffectCreation();

  if (gl) {
    setenv("LUMIVALE_D3D_BACKEND", "gl", 1);
    setenv("LUMIVALE_MONITORS", "1024x768", 1);
  }
  Lumivale* app = new Lumivale("/TESTINGMODE=1,1,1");
  if (FAILED(app->Create(GetModuleHandleA(nullptr)))) {
    std::printf("water: Create failed\n");
    return 1;
  }
  app->m_pGlobalTimer->SetSpeed(0.04f);
  app->ProcessFrame();
  app->Present();
  Camera* camera = app->m_pMainScene->GetCurrentCamera();
  IDirect3DDevice9* device = app->m_pd3dDevice;

  if (!gl && camera) {
    TopUpWaterLists(*app);
    device->BeginScene();
    const double start = CpuMs();
    for (long i = 0; i < frames; ++i) {
      app->m_Water.RenderTextures(camera);
      app->m_Water.Render();
    }
    const double perFrame = (CpuMs() - start) / double(frames);
    device->EndScene();
    std::printf("  null water frame (%zu underwater, %zu above-water objects): %9.1f us CPU\n",
                app->m_Water.m_UnderwaterObjects.size(), MirroredObjects(*app), perFrame * 1e3);
  }
  if (gl) {
    const int mode = app->m_Water.m_Mode;
    for (bool withWater : {true, false}) {
      app->m_Water.m_Mode = withWater ? mode : 0;
      platform::d3d9test::WaitForGpu(device);
      const auto start = std::chrono::steady_clock::now();
      for (long i = 0; i < frames; ++i) {
        app->ProcessFrame();
        app->Present();
      }
      platform::d3d9test::WaitForGpu(device);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::printf("  gl frame at 1024 x 768 %-14s %9.3f ms wall\n", withWater ? "with water:" : "without water:",
                  ms / double(frames));
    }
    app->m_Water.m_Mode = mode;
  }
  app->ReleaseEnvironment();
  delete app;
  return 0;
}
