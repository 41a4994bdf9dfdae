// Tests that draw through the OpenGL back end: it is chosen for the devices made from then on only
// where a gl context can be made here; elsewhere the test skips. Also the check that no GL or GLSL
// error was reported, and the back buffer read through system memory.
#pragma once

#include "platform/d3d9/backend.h"

#include <d3d9.h>
#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace testgl {

// True, with the gl back end chosen for new devices (on debug contexts when `debug`), when a gl context
// can be made; false, with nothing changed, otherwise.
inline bool UseGlBackend(bool debug) {
  platform::d3d9test::BackendFactory gl = platform::d3d9test::GlBackendFactory();
  if (!gl || !gl()) return false;
  if (debug) platform::d3d9test::SetGlDebug(true);
  platform::d3d9test::SetBackendFactory(gl);
  return true;
}

// Back to the default back end for the devices made from then on.
inline void ResetBackend() {
  platform::d3d9test::SetBackendFactory(nullptr);
  platform::d3d9test::SetGlDebug(false);
}

// Waits for the device's work and checks its counters (with programs built, when asked).
inline void ExpectNoGlErrors(IDirect3DDevice9* device, bool programsBuilt) {
  if (!device) return;
  platform::d3d9test::WaitForGpu(device);
  const platform::d3d9test::BackendCounters c = platform::d3d9test::GetBackendCounters(device);
  EXPECT_EQ(c.glErrors, 0u);
  EXPECT_EQ(c.glslFailures, 0u);
  if (programsBuilt) {
    EXPECT_GT(c.programsBuilt, 0u);
  }
}

// The back buffer as 32-bit words, row by row; *width its width.
inline std::vector<D3DCOLOR> ReadBackBuffer(IDirect3DDevice9* device, UINT* width) {
  IDirect3DSurface9* back = nullptr;
  EXPECT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
  D3DSURFACE_DESC d;
  back->GetDesc(&d);
  *width = d.Width;
  IDirect3DSurface9* sys = nullptr;
  EXPECT_EQ(device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  EXPECT_EQ(device->GetRenderTargetData(back, sys), D3D_OK);
  std::vector<D3DCOLOR> out(d.Width * d.Height);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (UINT y = 0; y < d.Height; ++y)
    std::memcpy(&out[y * d.Width], static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, d.Width * 4);
  sys->UnlockRect();
  sys->Release();
  back->Release();
  return out;
}

}  // namespace testgl

// In a test or its SetUp: skips where no gl context can be made, else chooses the gl back end.
#define SKIP_WITHOUT_GL(debug) \
  if (!testgl::UseGlBackend(debug)) GTEST_SKIP() << "no gl context here"
