// The host shows an object-list window in a window of the window layer; the test reaches it only
// through the input hooks and the message pump, as a user would.
#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/devtools/ImGuiHost.h"
#include "engine/devtools/ObjectList.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/render_test_device.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "support/log_mark.h"
#include "support/test_env.h"
#include "support/test_clock.h"

#include <imgui.h>
#include <lumivale/d3d9_test.h>
#include <lumivale/paths.h>
#include <lumivale/user_testhooks.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

namespace d3dtest = platform::d3d9test;

// Draws the list and keeps the rectangle of its last item (the probe the clicks aim with).
class Probe : public ImGuiWindowInterface {
public:
  explicit Probe(CObjectListImGui& list) : list_(list) {}
  void Draw() override {
    list_.Draw();
    last_ = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  }
  std::string GetTitle() override { return list_.GetTitle(); }
  POINT Centre() const {
    return {LONG((last_.first.x + last_.second.x) / 2), LONG((last_.first.y + last_.second.y) / 2)};
  }
  std::pair<ImVec2, ImVec2> last_;

private:
  CObjectListImGui& list_;
};

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

class ImGuiHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    ASSERT_TRUE(SetCurrentDirectoryA(testenv::Home().c_str()));
    disk_.SetRoot(platform::ToWindowsPath(testenv::Home()));
    Storage::GetMainStorage()->AddStorage(&disk_, true);
    scene_ = std::make_unique<Scene>(nullptr);
    scene_->AddObject(new GeomObject("Rock"));
    scene_->AddObject(new GeomObject("Tree"));
  }
  void TearDown() override {
    scene_.reset();
    Storage::GetMainStorage()->RemoveStorage(&disk_);
    device_.Destroy();
  }
  void Click(CImGuiHost& host, POINT at) {
    platform::InjectMouseMove(host.GetWindow(), at.x, at.y);
    Pump();
    host.Frame();
    platform::InjectMouseButton(host.GetWindow(), WM_LBUTTONDOWN, at.x, at.y);
    Pump();
    host.Frame();
    platform::InjectMouseButton(host.GetWindow(), WM_LBUTTONUP, at.x, at.y);
    Pump();
    host.Frame();
  }
  void Type(CImGuiHost& host, const std::string& text) {
    for (char c : text) {
      const UINT key = UINT(std::toupper(static_cast<unsigned char>(c)));
      platform::InjectKey(host.GetWindow(), key, true, c);
      platform::InjectKey(host.GetWindow(), key, false, c);
      Pump();
      host.Frame();
    }
  }

  RenderTestDevice device_;
  Storage::CDiskStorage disk_;
  std::unique_ptr<Scene> scene_;
};

TEST_F(ImGuiHostTest, RealWindowTakesInputAndPresentsItsFrames) {
  std::ofstream(testenv::Home() + "/Lists.txt", std::ios::binary) << "Tree\r\n";
  {
    CObjectListImGui list(scene_.get());
    list.SetFilter([](GeomObject*) { return true; });
    list.Load("Lists.txt");
    Probe probe(list);
    CImGuiHost host;
    ASSERT_TRUE(host.Create("Object lists", 320, 240));
    HWND window = FindWindowA(CImGuiHost::kClassName, "Object lists");
    ASSERT_EQ(window, host.GetWindow());
    EXPECT_TRUE(IsWindowVisible(window));
    RECT client = {};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, 320);
    EXPECT_EQ(client.bottom - client.top, 240);
    host.AddWindow(&probe);

    // Dear ImGui shows a new window from its second frame on. In the probe frame the only row,
    // "Tree", ends with its "-": remove it first, so that "Add" is the last item of the next frame.
    host.Frame();
    d3dtest::TakeDrawLog(device_.Device());
    host.Frame();
    const auto log = d3dtest::TakeDrawLog(device_.Device());
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(host.GetSwapChain()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    backBuffer->Release();
    int draws = 0, presents = 0, clears = 0;
    for (const auto& e : log) {
      if (e.kind == d3dtest::LogKind::Draw) {
        ++draws;
        EXPECT_EQ(e.renderTargets[0], backBuffer);
        EXPECT_EQ(e.fvf, CImGuiRenderer::kFVF);
        EXPECT_EQ(e.depthStencil, nullptr);
      }
      if (e.kind == d3dtest::LogKind::Clear) ++clears;
      if (e.kind == d3dtest::LogKind::Present) ++presents;
    }
    EXPECT_GT(draws, 0);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(presents, 1);

    Click(host, probe.Centre());
    // "Tree\r\n" read as "Tree" and two empty patterns: the empty ones stay.
    EXPECT_EQ(list.GetPatterns(), (std::vector<std::string>{"", ""}));
    host.Frame();
    const POINT add = probe.Centre();
    // The field is left of "Add": click into it, type, press "Add".
    Click(host, POINT{LONG(probe.last_.first.x) - 40, add.y});
    Type(host, "Rock");
    EXPECT_STREQ(list.GetInputBuffer(), "Rock");
    Click(host, add);
    ASSERT_EQ(list.GetPatterns(), (std::vector<std::string>{"", "", "Rock"}));
    EXPECT_EQ(list.GetMatches().size(), 1u);

    // A posted WM_CLOSE destroys the window; later frames draw nothing, the list stays.
    PostMessageA(window, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(host.GetWindow(), nullptr);
    EXPECT_EQ(FindWindowA(CImGuiHost::kClassName, "Object lists"), nullptr);
    d3dtest::TakeDrawLog(device_.Device());
    host.Frame();
    EXPECT_TRUE(d3dtest::TakeDrawLog(device_.Device()).empty());
    EXPECT_EQ(list.GetPatterns().size(), 3u);
  }
  std::ifstream in(testenv::Home() + "/Lists.txt", std::ios::binary);
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str(), "Rock\r\n");
}

TEST_F(ImGuiHostTest, RendererDrawsEachCommandInsideTheDisplayAndPutsStatesBack) {
  CObjectListImGui list(scene_.get());
  list.SetFilter([](GeomObject*) { return true; });
  std::ofstream(testenv::Home() + "/Two.txt", std::ios::binary) << "Rock\r\nTree\r\n";
  list.Load("Two.txt");
  CImGuiHost host;
  ASSERT_TRUE(host.Create("Renderer", 320, 240));
  host.AddWindow(&list);
  IDirect3DDevice9* device = device_.Device();
  D3DVIEWPORT9 viewport = {0, 0, 640, 480, 0, 1};
  device->SetViewport(&viewport);
  const RECT scissor = {1, 2, 3, 4};
  device->SetScissorRect(&scissor);
  CDeviceStateManager::Instance()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  host.Frame();  // a new window shows from its second frame on
  d3dtest::RecordSetCalls(device, true);
  d3dtest::TakeDrawLog(device);
  host.Frame();
  d3dtest::RecordSetCalls(device, false);
  RECT lastScissor = {};
  int draws = 0;
  for (const auto& e : d3dtest::TakeDrawLog(device)) {
    if (e.kind == d3dtest::LogKind::SetCall && e.name == "SetScissorRect" && e.args.size() == 4)
      lastScissor = {LONG(e.args[0]), LONG(e.args[1]), LONG(e.args[2]), LONG(e.args[3])};
    if (e.kind != d3dtest::LogKind::Draw) continue;
    ++draws;
    EXPECT_EQ(e.call, d3dtest::DrawCall::IndexedPrimitive);
    EXPECT_EQ(e.streams.at(0).stride, 28u);
    EXPECT_EQ(e.textures.at(0), host.GetContext() ? static_cast<IDirect3DBaseTexture9*>(
                                                         ImGui::GetIO().Fonts->TexID)
                                                   : nullptr);
    EXPECT_GE(lastScissor.left, 0);
    EXPECT_GE(lastScissor.top, 0);
    EXPECT_LE(lastScissor.right, 320);
    EXPECT_LE(lastScissor.bottom, 240);
  }
  EXPECT_GT(draws, 0);
  // Afterwards the device holds what it held.
  RECT after = {};
  device->GetScissorRect(&after);
  EXPECT_EQ(after.left, 1);
  EXPECT_EQ(after.bottom, 4);
  D3DVIEWPORT9 viewportAfter = {};
  device->GetViewport(&viewportAfter);
  EXPECT_EQ(viewportAfter.Width, 640u);
  DWORD cull = 0;
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, DWORD(D3DCULL_CW));
  DWORD fvf = 1;
  device->GetFVF(&fvf);
  EXPECT_NE(fvf, CImGuiRenderer::kFVF);

  // A device reset lets go of the chain; the next frame makes a new one.
  D3DPRESENT_PARAMETERS p = RenderTestDevice::DefaultParameters();
  ASSERT_TRUE(CDeviceStateManager::Instance()->ResetDevice(&p));
  EXPECT_EQ(host.GetSwapChain(), nullptr);
  host.Frame();
  ASSERT_NE(host.GetSwapChain(), nullptr);

  // A new client size gives a chain of that size on the next frame; size 0 gives none.
  SendMessageA(host.GetWindow(), WM_SIZE, 0, MAKELPARAM(200, 100));
  host.Frame();
  ASSERT_NE(host.GetSwapChain(), nullptr);
  D3DPRESENT_PARAMETERS chain = {};
  host.GetSwapChain()->GetPresentParameters(&chain);
  EXPECT_EQ(chain.BackBufferWidth, 200u);
  EXPECT_EQ(chain.BackBufferHeight, 100u);
  SendMessageA(host.GetWindow(), WM_SIZE, 0, 0);
  d3dtest::TakeDrawLog(device);
  host.Frame();
  EXPECT_EQ(host.GetSwapChain(), nullptr);
  EXPECT_TRUE(d3dtest::TakeDrawLog(device).empty());
}

TEST_F(ImGuiHostTest, NoWindowedDeviceIsReportedAndFramesDoNothing) {
  CDeviceStateManager::Instance()->SetDevice(nullptr);
  testlog::LogMark mark;
  CImGuiHost host;
  EXPECT_FALSE(host.Create("Nothing", 100, 100));
  EXPECT_NE(mark.Since().find("CImGuiHost: no windowed device"), std::string::npos);
  EXPECT_EQ(FindWindowA(CImGuiHost::kClassName, "Nothing"), nullptr);
  host.Frame();
  CDeviceStateManager::Instance()->SetDevice(&device_.Recorder());
}

}  // namespace
