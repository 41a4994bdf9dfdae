// Prints the cost of one logged DrawIndexedPrimitive on the null back end (front-end checks, the
// change list and the log entry), with a few states changed between draws as a scene does.
#include <d3d9.h>
#include <lumivale/d3d9_test.h>

#include <cstdio>
#include <cstdlib>

#include "bench_timing.h"

int main() {
  setenv("LUMIVALE_D3D_BACKEND", "null", 1);  // measures the front end, not a GPU
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* device = CreateBenchDevice(d3d);
  if (!device) return 1;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  device->CreateVertexBuffer(1000 * 32, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, D3DPOOL_MANAGED,
                             &vb, nullptr);
  device->CreateIndexBuffer(3000 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
  device->SetStreamSource(0, vb, 0, 32);
  device->SetIndices(ib);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  const int kDraws = 200000;
  float constants[4 * 4] = {};
  device->BeginScene();
  const double ns = NanosecondsPer(kDraws, [&](long i) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
    device->SetTextureStageState(0, D3DTSS_COLOROP, (i & 2) ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
    constants[0] = (float)i;
    device->SetVertexShaderConstantF(0, constants, 4);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 1000, 0, 1000);
    if ((i & 1023) == 1023) platform::d3d9test::TakeDrawLog(device);  // keep memory bounded
  });
  device->EndScene();
  std::printf("d3d9 null back end: %.3f us per logged DrawIndexedPrimitive (with 3 state calls)\n", ns / 1000.0);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  vb->Release();
  ib->Release();
  device->Release();
  d3d->Release();
  return 0;
}
