// Shared by the OpenGL back-end tests: a device drawing through a debug gl context into an
// A8R8G8B8 back buffer, read back through system memory; no GL or GLSL error may be reported.
// Without a gl context the tests skip.
#pragma once

#include "platform/d3d9/d3d9_test_util.h"
#include "support/gl_backend.h"

#include <vector>

namespace d3d9test_util {

class GlDeviceTest : public DeviceTest {
 protected:
  void CreateGl(UINT w, UINT h) {
    D3DPRESENT_PARAMETERS p = Windowed(w, h);
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    CreateGl(p);
  }
  // Skips the test where no gl context can be made (called from SetUp, the body does not run).
  void CreateGl(const D3DPRESENT_PARAMETERS& p) {
    SKIP_WITHOUT_GL(true);
    Create(p);
    ASSERT_NE(nullptr, device);
    ASSERT_EQ(D3D_OK, device->GetRenderTarget(0, &back));
    width = p.BackBufferWidth;
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
  }
  void TearDown() override {
    if (device) {
      const t::BackendCounters c = t::GetBackendCounters(device);
      EXPECT_EQ(0u, c.glErrors);
      EXPECT_EQ(0u, c.glslFailures);
    }
    for (IUnknown* o : owned) o->Release();
    if (back) back->Release();
    t::SetBackendFactory(nullptr);
    DeviceTest::TearDown();
  }

  template <class T>
  T* Own(T* object) {
    if (object) owned.push_back(object);
    return object;
  }

  // The pixels of a render target (the back buffer by default) as A8R8G8B8 words.
  std::vector<D3DCOLOR> Read(IDirect3DSurface9* rt = nullptr) {
    if (!rt) rt = back;
    D3DSURFACE_DESC d;
    rt->GetDesc(&d);
    IDirect3DSurface9* sys = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr));
    EXPECT_EQ(D3D_OK, device->GetRenderTargetData(rt, sys));
    std::vector<D3DCOLOR> out(d.Width * d.Height);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(D3D_OK, sys->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    for (UINT y = 0; y < d.Height; ++y) std::memcpy(&out[y * d.Width], (BYTE*)lr.pBits + y * lr.Pitch, d.Width * 4);
    sys->UnlockRect();
    sys->Release();
    return out;
  }
  D3DCOLOR At(int x, int y) { return Read()[y * width + x]; }

  // An additional swap chain of `p` (owned) and its back buffer (owned).
  IDirect3DSurface9* AdditionalBackBuffer(D3DPRESENT_PARAMETERS p, IDirect3DSwapChain9** chain) {
    *chain = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateAdditionalSwapChain(&p, chain));
    if (!*chain) return nullptr;
    Own(*chain);
    IDirect3DSurface9* b = nullptr;
    EXPECT_EQ(D3D_OK, (*chain)->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &b));
    return Own(b);
  }

  // The front buffer of swap chain 0 (display-mode size) as A8R8G8B8 words; *w its width.
  std::vector<D3DCOLOR> FrontBuffer(UINT* w) {
    D3DDISPLAYMODE mode;
    device->GetDisplayMode(0, &mode);
    *w = mode.Width;
    IDirect3DSurface9* sys = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                          &sys, nullptr));
    std::vector<D3DCOLOR> out(mode.Width * mode.Height);
    if (!sys) return out;
    EXPECT_EQ(D3D_OK, device->GetFrontBufferData(0, sys));
    D3DLOCKED_RECT lr;
    EXPECT_EQ(D3D_OK, sys->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    for (UINT y = 0; y < mode.Height; ++y)
      std::memcpy(&out[y * mode.Width], (BYTE*)lr.pBits + y * lr.Pitch, mode.Width * 4);
    sys->UnlockRect();
    sys->Release();
    return out;
  }

  IDirect3DSurface9* back = nullptr;
  UINT width = 0;
  std::vector<IUnknown*> owned;
};

}  // namespace d3d9test_util
