// The host's frames as pixels: on the OpenGL back end (headless, skipped where no gl context can be
// made) a window's title bar shows the style's title-bar colour and the rest of the host window the
// clear colour, read back from the host chain's front buffer.
#include "engine/core/Timer.h"
#include "engine/devtools/ImGuiHost.h"
#include "engine/render/render_test_device.h"
#include "support/gl_backend.h"
#include "title_probe.h"
#include "support/test_clock.h"

#include <lumivale/d3d9_test.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

namespace t = platform::d3d9test;

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

class ImGuiHostGlTest : public ::testing::Test {
protected:
  void SetUp() override {
    SKIP_WITHOUT_GL(true);
    device_.Create();
    created_ = true;
  }
  void TearDown() override {
    if (!created_) return;
    t::WaitForGpu(device_.Device());
    const t::BackendCounters c = t::GetBackendCounters(device_.Device());
    EXPECT_EQ(c.glErrors, 0u);
    device_.Destroy();
    t::SetBackendFactory(nullptr);
    t::SetGlDebug(false);
  }
  // The host window's client area as the chain's front buffer shows it.
  std::vector<D3DCOLOR> ClientPixels(CImGuiHost& host, int width, int height) {
    IDirect3DDevice9* device = device_.Device();
    D3DDISPLAYMODE mode = {};
    EXPECT_EQ(host.GetSwapChain()->GetDisplayMode(&mode), D3D_OK);
    IDirect3DSurface9* front = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front,
                                                  nullptr),
              D3D_OK);
    std::vector<D3DCOLOR> out(size_t(width) * height, 0);
    if (!front) return out;
    EXPECT_EQ(host.GetSwapChain()->GetFrontBufferData(front), D3D_OK);
    POINT origin = {0, 0};
    ClientToScreen(host.GetWindow(), &origin);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(front->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int sx = origin.x + x, sy = origin.y + y;
        if (sx < 0 || sy < 0 || sx >= int(mode.Width) || sy >= int(mode.Height)) continue;
        std::memcpy(&out[size_t(y) * width + x], static_cast<BYTE*>(lr.pBits) + sy * lr.Pitch + sx * 4, 4);
      }
    }
    front->UnlockRect();
    front->Release();
    return out;
  }

  RenderTestDevice device_;
  bool created_ = false;
};

TEST_F(ImGuiHostGlTest, TitleBarAndClearColourReachTheWindow) {
  constexpr int kWidth = 320, kHeight = 240;
  TitleProbe probe;
  CImGuiHost host;
  ASSERT_TRUE(host.Create("Object lists", kWidth, kHeight));
  host.AddWindow(&probe);
  // Dear ImGui shows a new window from its second frame on.
  for (int i = 0; i < 3; ++i) {
    Pump();
    host.Frame();
  }
  ASSERT_GT(probe.size.x, 100.0f);
  const std::vector<D3DCOLOR> pixels = ClientPixels(host, kWidth, kHeight);
  auto At = [&](int x, int y) { return pixels[size_t(y) * kWidth + size_t(x)]; };
  ASSERT_LT(probe.TitleX(), kWidth);
  ASSERT_LT(probe.TitleY(), kHeight);
  EXPECT_TRUE(NearColour(At(probe.TitleX(), probe.TitleY()), probe.title));
  // Outside the ImGui window: the host's clear colour.
  EXPECT_TRUE(NearColour(At(2, 2), kHostClearColour));
  EXPECT_TRUE(NearColour(At(kWidth - 3, kHeight - 3), kHostClearColour));
  host.RemoveWindow(&probe);
}

}  // namespace
