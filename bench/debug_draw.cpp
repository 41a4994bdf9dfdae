// Debug tools on the null back end: nanoseconds per CDebugInfo::AddLine, microseconds per render step
// of 10,000 lines, 2,000 triangles and 100 labels, milliseconds per CObjectList::Match of 20
// patterns over 2,000 geometry objects.
#include "engine/devtools/ObjectList.h"
#include "engine/debug/DebugInfo.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"

#include "engine/core/Storage.h"

#include "bench_timing.h"

#include <lumivale/paths.h>
#include <unistd.h>

#include <d3d9.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  setenv("LUMIVALE_D3D_BACKEND", "null", 1);  // measures the engine, not a GPU
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* device = CreateBenchDevice(d3d);
  if (!device) {
    std::fprintf(stderr, "no device\n");
    if (d3d) d3d->Release();
    return 1;
  }
  CDeviceStateManager::Instance()->SetDevice(device);
  CDebugInfo* debug = CDebugInfo::GetInstance();
  const D3DXCOLOR white(1, 1, 1, 1);

  const long lines = 10000000;
  const double addLine = NanosecondsPer(lines, [&](long i) {
    if ((i & 0xFFFF) == 0) debug->Clear();
    debug->AddLine(D3DXVECTOR3(float(i), 0, 0), D3DXVECTOR3(0, float(i), 1), white);
  });

  auto fill = [&] {
    debug->Clear();
    for (int i = 0; i < 10000; ++i) debug->AddLine(D3DXVECTOR3(float(i), 0, 0), D3DXVECTOR3(0, float(i), 1), white);
    for (int i = 0; i < 2000; ++i)
      debug->AddTriangle(D3DXVECTOR3(0, 0, float(i)), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), white);
    for (int i = 0; i < 100; ++i) debug->AddLabel(D3DXVECTOR3(0, 0, 1), "label " + std::to_string(i), white, 1.0f);
  };
  fill();
  debug->Render();  // buffers made once
  const double render = NanosecondsPer(200, [&](long) {
    fill();
    debug->Render();
  }) / 1000.0;
  const double fillOnly = NanosecondsPer(200, [&](long) { fill(); }) / 1000.0;

  Scene scene(device);
  for (int i = 0; i < 2000; ++i) scene.AddObject(new GeomObject("Object_" + std::to_string(i)));
  std::vector<std::string> patterns;
  for (int p = 0; p < 20; ++p) patterns.push_back("Object_" + std::to_string(p) + ".*");
  // Lists read their patterns from files (relative: the working directory); a refusing filter
  // offers every matching object at every match.
  char folder[4096];
  if (!getcwd(folder, sizeof(folder))) return 1;
  Storage::CDiskStorage disk;
  disk.SetRoot(platform::ToWindowsPath(folder));
  Storage::GetMainStorage()->AddStorage(&disk, true);
  FILE* file = std::fopen("bench_debug_draw_patterns.txt", "wb");
  for (const std::string& pattern : patterns) std::fprintf(file, "%s\n", pattern.c_str());
  std::fclose(file);
  const double matchMs = NanosecondsPer(20, [&](long) {
    CObjectList fresh(&scene);
    fresh.Load("bench_debug_draw_patterns.txt");
    fresh.SetFilter([](GeomObject*) { return false; });
  }) / 1e6;
  std::remove("bench_debug_draw_patterns.txt");
  Storage::GetMainStorage()->RemoveStorage(&disk);

  std::printf("AddLine: %.1f ns\n", addLine);
  std::printf("Render of 10000 lines, 2000 triangles, 100 labels: %.1f us (filling the batches: %.1f us)\n",
              render - fillOnly, fillOnly);
  std::printf("Match of 20 patterns over 2000 objects: %.2f ms\n", matchMs);
  CDeviceStateManager::Instance()->SetDevice(nullptr);
  device->Release();
  d3d->Release();
  return 0;
}
