// The host's frames as pixels: on the OpenGL back end (headless, skipped where no gl context can be
// made) a window's title bar shows the style's title-bar colour and the rest of the host window the
// clear colour, read back from the host chain's front buffer.
#include "engine/core/Timer.h"
#include "engine/debug/ImGuiHost.h"
#include "engine/debug/ObjectList.h"
#include "engine/render/render_test_device.h"
#include "platform/d3d9/backend.h"

#include <imgui.h>
#include <lumivale/d3d9_test.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const bool kTestClock = (SetTestTimerMode(), true);
namespace t = platform::d3d9test;

// A fixed-size window that notes where its title bar is and which colour the style gives it.
class TitleProbe : public ImGuiWindowInterface {
public:
  void Draw() override {
    ImGui::Dummy(ImVec2(200.0f, 80.0f));
    pos = ImGui::GetWindowPos();
    size = ImGui::GetWindowSize();
    titleHeight = ImGui::GetFrameHeight();
    const ImVec4& c = ImGui::GetStyle().Colors[ImGui::IsWindowFocused() ? ImGuiCol_TitleBgActive : ImGuiCol_TitleBg];
    title = D3DCOLOR_COLORVALUE(c.x, c.y, c.z, 1.0f);
  }
  std::string GetTitle() override { return "Probe"; }
  ImVec2 pos, size;
  float titleHeight = 0.0f;
  D3DCOLOR title = 0;
};

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Each of red, green and blue within `tolerance` of the other colour's.
::testing::AssertionResult Near(D3DCOLOR got, D3DCOLOR want, int tolerance = 2) {
  for (int shift : {0, 8, 16}) {
    const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "0x" << (got & 0xFFFFFF) << " vs 0x" << (want & 0xFFFFFF);
  }
  return ::testing::AssertionSuccess();
}

class ImGuiHostGlTest : public ::testing::Test {
protected:
  void SetUp() override {
    t::BackendFactory gl = t::GlBackendFactory();
    if (!gl || !gl()) GTEST_SKIP() << "no gl context here";
    t::SetGlDebug(true);
    t::SetBackendFactory(gl);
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
  auto At = [&](float x, float y) { return pixels[size_t(y) * kWidth + size_t(x)]; };
  // Right of the title text, half way down the bar.
  const float titleX = probe.pos.x + probe.size.x - 12.0f, titleY = probe.pos.y + probe.titleHeight / 2.0f;
  ASSERT_LT(titleX, float(kWidth));
  ASSERT_LT(titleY, float(kHeight));
  EXPECT_TRUE(Near(At(titleX, titleY), probe.title));
  // Outside the ImGui window: the host's clear colour.
  const D3DCOLOR clear = D3DCOLOR_XRGB(0x20, 0x20, 0x28);
  EXPECT_TRUE(Near(At(2.0f, 2.0f), clear));
  EXPECT_TRUE(Near(At(kWidth - 3.0f, kHeight - 3.0f), clear));
  host.RemoveWindow(&probe);
}

}  // namespace
