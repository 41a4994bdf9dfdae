// The player's scene application, headless in testing mode over the generated package: start-up to the
// first presented frame (wall and CPU ms, split at the end of Create), then per frame of ProcessFrame
// and Present the CPU ms and, where perf_event_open is allowed, the retired instructions, averaged over
// N frames (default 250 = 10 s of scene time). Null back end; --gl: the gl back end at 640 x 480.
// The null back end clears lazily and draws nothing, so its figure is the engine's own cost per
// frame; LUMIVALE_MONITORS (e.g. 1600x1200) sets the screen, which should change it little.
// --passes: then the wall ms of each of the scene's feature steps alone (floor mirror, sky and sun,
// glass, steam, rays, glare), each call bracketed by waits for the GPU, averaged over 50 calls.
//
//   bench_scene_frame [--gl] [--passes] [frames]
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <lumivale/d3d9_test.h>

#include "player/scene/Lumivale.h"

#include "bench_timing.h"
#include "player_bench.h"

WORD GetTranslationResourceId() { return 111; }

namespace {

double WallMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A counter of this thread's retired instructions in user space; -1 where the kernel refuses one.
int OpenInstructionCounter() {
  perf_event_attr attr = {};
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_HARDWARE;
  attr.config = PERF_COUNT_HW_INSTRUCTIONS;
  attr.disabled = 1;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  return int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

// Wall ms of one call of each feature step, inside a scene of its own, the GPU idle before and after
// every call.
void TimeFeatureSteps(Lumivale& app) {
  IDirect3DDevice9* device = app.m_pd3dDevice;
  Camera* camera = app.m_pMainScene->GetCurrentCamera();
  const struct {
    const char* name;
    std::function<void()> step;
  } steps[] = {
      {"floor mirror", [&] { app.RenderFloorReflection(app.m_FloorMirrors[0]); }},
      {"sky and sun", [&] { app.UpdateSun(); }},
      {"glass", [&] { app.m_GlassList.Render(); }},
      {"steam", [&] { app.m_SteamList.Render(); }},
      {"rays", [&] { app.m_SunRayList.Render(); }},
      {"glare", [&] { app.m_GlareFader.UpdateAndDraw(camera); }},
  };
  const int calls = 50;
  for (const auto& s : steps) {
    double total = 0.0;
    device->BeginScene();
    if (camera) camera->Activate();
    for (int i = 0; i < calls; ++i) {
      platform::d3d9test::WaitForGpu(device);
      const auto start = std::chrono::steady_clock::now();
      s.step();
      platform::d3d9test::WaitForGpu(device);
      total += WallMs(start);
    }
    device->EndScene();
    std::printf("  %-30s %9.3f ms wall\n", (std::string(s.name) + ":").c_str(), total / calls);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool gl = false, passes = false;
  long frames = 250;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gl") == 0)
      gl = true;
    else if (std::strcmp(argv[i], "--passes") == 0)
      passes = true;
    else if (std::atol(argv[i]) > 0)
      frames = std::atol(argv[i]);
  }

  const PlayerBenchHome home("frame");
  setenv("LUMIVALE_D3D_BACKEND", gl ? "gl" : "null", 1);
  if (gl) setenv("LUMIVALE_MONITORS", "640x480", 1);

  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = CpuMs();
  Lumivale* app = new Lumivale("/TESTINGMODE=1,1,1");
  if (FAILED(app->Create(GetModuleHandleA(nullptr)))) {
    std::printf("scene_frame: Create failed\n");
    return 1;
  }
  const double createWall = WallMs(wallStart), createCpu = CpuMs() - cpuStart;
  app->m_pGlobalTimer->SetSpeed(0.04f);  // the testing mode's step: 25 frames per second of scene time
  app->ProcessFrame();
  app->Present();
  const double firstWall = WallMs(wallStart), firstCpu = CpuMs() - cpuStart;

  const int counter = OpenInstructionCounter();
  long long instructions = 0;
  if (counter >= 0) {
    ioctl(counter, PERF_EVENT_IOC_RESET, 0);
    ioctl(counter, PERF_EVENT_IOC_ENABLE, 0);
  }
  const double loopCpu = CpuMs();
  for (long frame = 0; frame < frames; ++frame) {
    app->ProcessFrame();
    app->Present();
  }
  const double perFrameCpu = (CpuMs() - loopCpu) / double(frames);
  if (counter >= 0) {
    ioctl(counter, PERF_EVENT_IOC_DISABLE, 0);
    if (read(counter, &instructions, sizeof instructions) != sizeof instructions) instructions = -1;
    close(counter);
  }

  std::printf("scene_frame (%s back end, %d x %d screen, %ld frames)\n", gl ? "gl" : "null",
              GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), frames);
  std::printf("  start-up to Create's end:      %9.1f ms wall  %9.1f ms CPU\n", createWall, createCpu);
  std::printf("  start-up to first presented:   %9.1f ms wall  %9.1f ms CPU\n", firstWall, firstCpu);
  std::printf("  per frame:                     %9.3f ms CPU\n", perFrameCpu);
  if (counter >= 0 && instructions >= 0)
    std::printf("  per frame:                     %9.0f instructions\n", double(instructions) / double(frames));
  else
    std::printf("  per frame:                     instructions not counted (perf_event_open refused)\n");
  if (passes) TimeFeatureSteps(*app);

  app->ReleaseEnvironment();
  delete app;
  return 0;
}
