// Devices and objects across threads. A GL call reaches the context current on the calling
// thread, so objects released elsewhere wait for their device's next use, a device going on
// another thread leaves its context to the thread holding it, and a device used on a thread other
// than its context's takes the context along, or fails the call where another thread holds it.
#include "platform/d3d9/gl/gl_test_util.h"
#include "platform/win32/kernel/kernel_child.h"
#include "support/on_path.h"

#include <string>
#include <thread>
#include <utility>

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

// Clears the 8 x 8 back buffer to `colour` and draws the quad of `tex` over its left half; the
// calls' results (both D3D_OK when the work was done).
HRESULT ClearAndDrawLeftHalf(IDirect3DDevice9* dev, D3DCOLOR colour, IDirect3DTexture9* tex, HRESULT* draw) {
  struct V {
    float x, y, z, rhw, u, v;
  } v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {3.5f, -0.5f, 0.5f, 1, 1, 0}, {-0.5f, 7.5f, 0.5f, 1, 0, 1},
            {3.5f, 7.5f, 0.5f, 1, 1, 1}};
  const HRESULT clear = dev->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.f, 0);
  dev->SetTexture(0, tex);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  dev->BeginScene();
  *draw = dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  dev->EndScene();
  dev->SetTexture(0, nullptr);
  return clear;
}

// Pixels (1, 1) and (6, 1) of the back buffer.
std::pair<D3DCOLOR, D3DCOLOR> LeftAndRight(IDirect3DDevice9* dev) {
  UINT w = 0;
  const std::vector<D3DCOLOR> px = testgl::ReadBackBuffer(dev, &w);
  return {px[1 * w + 1], px[1 * w + 6]};
}

class D3D9_SUITE(GlThreads) : public GlDeviceTest {
 protected:
  IDirect3DDevice9* AnotherDevice() {
    D3DPRESENT_PARAMETERS p = params;
    IDirect3DDevice9* dev = nullptr;
    EXPECT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev));
    if (dev) {
      dev->SetRenderState(D3DRS_ZENABLE, FALSE);
      dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    return dev;
  }
};

TEST_F(D3D9_SUITE(GlThreads), ADeviceGoingElsewhereLeavesEveryOtherDevicesObjects) {
  SKIP_WITHOUT_GL(true);
  CreateGl(8, 8);
  // A draws last on this thread, so this thread holds its context when A goes on the other.
  IDirect3DDevice9* a = AnotherDevice();
  ASSERT_NE(nullptr, a);
  IDirect3DTexture9* aTex = Solid(a, 0xFF00FF00);
  HRESULT draw = E_FAIL;
  EXPECT_EQ(D3D_OK, ClearAndDrawLeftHalf(a, 0xFF000000, aTex, &draw));
  EXPECT_EQ(0xFF00FF00u, LeftAndRight(a).first);
  aTex->Release();
  std::thread other([&] {
    // B's objects come in the order A's came: the same GL names, in B's context.
    IDirect3DDevice9* b = AnotherDevice();
    ASSERT_NE(nullptr, b);
    IDirect3DTexture9* bTex = Solid(b, 0xFFFF0000);
    HRESULT bDraw = E_FAIL;
    EXPECT_EQ(D3D_OK, ClearAndDrawLeftHalf(b, 0xFF000000, bTex, &bDraw));
    EXPECT_EQ(0u, a->Release());  // A goes here, its context held by the first thread
    // B's buffers, vertex arrays and uniform ring are whole: its clear and quad draw.
    EXPECT_EQ(D3D_OK, ClearAndDrawLeftHalf(b, 0xFF0000FF, bTex, &bDraw));
    EXPECT_EQ(D3D_OK, bDraw);
    const auto px = LeftAndRight(b);
    EXPECT_EQ(0xFFFF0000u, px.first);
    EXPECT_EQ(0xFF0000FFu, px.second);
    EXPECT_EQ(0u, t::GetBackendCounters(b).glErrors);
    bTex->Release();
    b->Release();
  });
  other.join();
  // This thread draws on with another device (A's context is destroyed as it takes one).
  IDirect3DTexture9* mine = Own(Solid(device, 0xFF0000FF));
  EXPECT_EQ(D3D_OK, ClearAndDrawLeftHalf(device, 0xFFFFFFFF, mine, &draw));
  EXPECT_EQ(0xFF0000FFu, LeftAndRight(device).first);
}

TEST_F(D3D9_SUITE(GlThreads), ADeviceUsedOnAnotherThreadMovesItsContextThere) {
  SKIP_WITHOUT_GL(true);
  CreateGl(8, 8);
  IDirect3DTexture9* tex = Own(Solid(device, 0xFF00FF00));
  // Made here, drawn on only by the other thread: its calls take the context.
  std::thread first([&] {
    HRESULT draw = E_FAIL;
    EXPECT_EQ(D3D_OK, ClearAndDrawLeftHalf(device, 0xFF0000FF, tex, &draw));
    EXPECT_EQ(D3D_OK, draw);
    const auto px = LeftAndRight(device);
    EXPECT_EQ(0xFF00FF00u, px.first);
    EXPECT_EQ(0xFF0000FFu, px.second);
  });
  first.join();
  // That thread ended holding it: this one takes it.
  HRESULT draw = E_FAIL;
  EXPECT_EQ(D3D_OK, ClearAndDrawLeftHalf(device, 0xFFFF0000, tex, &draw));
  EXPECT_EQ(D3D_OK, draw);
  EXPECT_EQ(0xFFFF0000u, LeftAndRight(device).second);
  // Held here (no frame ended): the other thread's calls fail, with one line, and change nothing.
  std::string log;
  std::thread refused([&] {
    testing::internal::CaptureStderr();
    HRESULT d = D3D_OK;
    EXPECT_EQ(D3DERR_INVALIDCALL, ClearAndDrawLeftHalf(device, 0xFF0000FF, tex, &d));
    EXPECT_EQ(D3DERR_INVALIDCALL, d);
    log = testing::internal::GetCapturedStderr();
  });
  refused.join();
  EXPECT_EQ(0u, log.find("lumivale d3d9: ")) << log;  // one line, nothing else (no X error either)
  EXPECT_EQ(log.size() - 1, log.find('\n')) << log;
  EXPECT_NE(std::string::npos, log.find("thread")) << log;
  EXPECT_EQ(0xFFFF0000u, LeftAndRight(device).second);
  // A frame ends with Present: the next one may come from another thread.
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  std::thread next([&] {
    HRESULT d = E_FAIL;
    EXPECT_EQ(D3D_OK, ClearAndDrawLeftHalf(device, 0xFFFFFFFF, tex, &d));
    EXPECT_EQ(D3D_OK, d);
    EXPECT_EQ(0xFFFFFFFFu, LeftAndRight(device).second);
  });
  next.join();
}

TEST_F(D3D9_SUITE(GlThreads), ReleasedElsewhereNeverDeletesAnotherDevicesObjects) {
  SKIP_WITHOUT_GL(true);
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

// The same on GLX contexts (the X11 window layer under Xvfb), where a refused take must not
// reach the server as an X error.
TEST(GlThreadsUnderX11, TheThreadCasesHoldOnGlxContexts) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string line = "xvfb-run -a -s \"-screen 0 640x480x24\" \"" + std::string(testenv::SelfPath()) +
                           "\" --gtest_filter=D3D9GlGlThreads.*";
  PROCESS_INFORMATION child = kerneltest::StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11"});
  ASSERT_NE(child.hProcess, nullptr);
  EXPECT_EQ(0u, kerneltest::FinishChild(child, 120000));
}

}  // namespace
