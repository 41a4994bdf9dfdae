// Objects released on a thread other than their device's: the context is current on the device's
// thread only, so their GL deletions wait for the device's next use instead of reaching the
// context current where they were released (another device's, whose objects have the same names).
#include "platform/d3d9/gl/gl_test_util.h"

#include <thread>

namespace {

using namespace d3d9test_util;

// A 1 x 1 managed texture of one colour.
IDirect3DTexture9* Solid(IDirect3DDevice9* dev, D3DCOLOR colour) {
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(D3D_OK, dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr));
  if (!t) return nullptr;
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  *(D3DCOLOR*)lr.pBits = colour;
  t->UnlockRect(0);
  return t;
}

// Draws `tex` over the whole 8 x 8 back buffer and reads its first pixel.
D3DCOLOR DrawTextured(IDirect3DDevice9* dev, IDirect3DTexture9* tex) {
  struct V {
    float x, y, z, rhw, u, v;
  } v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {7.5f, -0.5f, 0.5f, 1, 1, 0}, {-0.5f, 7.5f, 0.5f, 1, 0, 1},
            {7.5f, 7.5f, 0.5f, 1, 1, 1}};
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTexture(0, tex);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  dev->BeginScene();
  EXPECT_EQ(D3D_OK, dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)));
  dev->EndScene();
  dev->SetTexture(0, nullptr);
  IDirect3DSurface9 *rt = nullptr, *sys = nullptr;
  dev->GetRenderTarget(0, &rt);
  EXPECT_EQ(D3D_OK, dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr));
  EXPECT_EQ(D3D_OK, dev->GetRenderTargetData(rt, sys));
  D3DLOCKED_RECT lr;
  sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  const D3DCOLOR c = *(const D3DCOLOR*)lr.pBits;
  sys->UnlockRect();
  sys->Release();
  rt->Release();
  return c;
}

class D3D9_SUITE(GlThreads) : public GlDeviceTest {};

TEST_F(D3D9_SUITE(GlThreads), ReleasedElsewhereNeverDeletesAnotherDevicesObjects) {
  CreateGl(8, 8);
  IDirect3DTexture9* mine = Solid(device, 0xFF00FF00);
  ASSERT_EQ(0xFF00FF00u, DrawTextured(device, mine));
  std::thread other([&] {
    // A second device on this thread, whose objects come in the same order (the same GL names).
    D3DPRESENT_PARAMETERS p = params;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev));
    IDirect3DTexture9* theirs = Solid(dev, 0xFFFF0000);
    EXPECT_EQ(0xFFFF0000u, DrawTextured(dev, theirs));
    mine->Release();  // the first device's texture goes here
    EXPECT_EQ(0xFFFF0000u, DrawTextured(dev, theirs));
    EXPECT_EQ(0u, t::GetBackendCounters(dev).glErrors);
    theirs->Release();
    dev->Release();
  });
  other.join();
  // The first device draws on, its queued deletion done.
  IDirect3DTexture9* again = Own(Solid(device, 0xFF0000FF));
  EXPECT_EQ(0xFF0000FFu, DrawTextured(device, again));
}

}  // namespace
