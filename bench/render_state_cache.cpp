// Nanoseconds per state-cache operation on the null back end: a redundant SetRenderState (answered
// by the cache), a changing one (reaches the device), and a push, ten sets and a pop.
#include "engine/render/DeviceStateManager.h"

#include "bench_timing.h"

#include <d3d9.h>

#include <cstdio>
#include <cstdlib>

int main() {
  setenv("LUMIVALE_D3D_BACKEND", "null", 1);  // measures the front end, not a GPU
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) {
    std::fprintf(stderr, "no Direct3D\n");
    return 1;
  }
  IDirect3DDevice9* device = CreateBenchDevice(d3d);
  if (!device) {
    std::fprintf(stderr, "no device\n");
    d3d->Release();
    return 1;
  }
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  cache->SetDevice(device);

  const long n = 5000000;
  const double redundant = NanosecondsPer(n, [&](long) { cache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE); });
  const double changing =
      NanosecondsPer(n, [&](long i) { cache->SetRenderState(D3DRS_ALPHAREF, DWORD(i & 0xFF)); });
  const double block = NanosecondsPer(n / 10, [&](long i) {
    cache->PushStates();
    for (DWORD s = 0; s < 10; ++s) cache->SetRenderState(D3DRENDERSTATETYPE(D3DRS_WRAP0 + s), DWORD(i & 1) + 1);
    cache->PopStates();
  });

  std::printf("redundant SetRenderState: %.1f ns\n", redundant);
  std::printf("changing SetRenderState: %.1f ns\n", changing);
  std::printf("push, 10 sets, pop: %.1f ns\n", block);

  cache->SetDevice(nullptr);
  device->Release();
  d3d->Release();
  return 0;
}
