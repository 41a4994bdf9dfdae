// Runs the device suite through a test back end that wraps the null back end and counts the calls
// crossing the seam: the front end must work unchanged over any back end.
#include "platform/d3d9/backend.h"

#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<unsigned> g_calls{0};
std::atomic<unsigned> g_draws{0};
std::atomic<unsigned> g_backends{0};
std::atomic<unsigned> g_resets{0};

class CountingBackend final : public d3d9::Backend {
 public:
  CountingBackend() : inner_(d3d9::CreateNullBackend()), callsAtStart_(g_calls.load()) { ++g_backends; }
  // A wrapper made for a device that was then refused never crossed the seam: it is no device.
  ~CountingBackend() override {
    if (g_calls.load() == callsAtStart_) --g_backends;
  }
  const char* Name() const override { return "counting"; }
  void Reset(const d3d9::DeviceState& s) override { ++g_calls, ++g_resets, inner_->Reset(s); }
  HRESULT ResourceCreated(d3d9::Resource& r) override { return ++g_calls, inner_->ResourceCreated(r); }
  void ResourceWritten(d3d9::Resource& r, UINT l, UINT f, const RECT* rc) override {
    ++g_calls, inner_->ResourceWritten(r, l, f, rc);
  }
  void ResourceDestroyed(d3d9::Resource& r) override { ++g_calls, inner_->ResourceDestroyed(r); }
  HRESULT ReadBack(d3d9::Surface& s) override { return ++g_calls, inner_->ReadBack(s); }
  void BufferLocked(d3d9::Resource& r, UINT o, UINT s, DWORD f) override { ++g_calls, inner_->BufferLocked(r, o, s, f); }
  HRESULT DeclarationCreated(d3d9::VertexDeclaration& d) override { return ++g_calls, inner_->DeclarationCreated(d); }
  HRESULT ShaderCreated(d3d9::Shader& s) override { return ++g_calls, inner_->ShaderCreated(s); }
  HRESULT Clear(const d3d9::ClearArgs& a, const d3d9::DeviceState& s) override { return ++g_calls, inner_->Clear(a, s); }
  HRESULT ColorFill(d3d9::Surface& s, const RECT& r, D3DCOLOR c) override { return ++g_calls, inner_->ColorFill(s, r, c); }
  HRESULT StretchRect(d3d9::Surface& s, const RECT& sr, d3d9::Surface& d, const RECT& dr,
                      D3DTEXTUREFILTERTYPE f) override {
    return ++g_calls, inner_->StretchRect(s, sr, d, dr, f);
  }
  HRESULT UpdateSurface(d3d9::Surface& s, const RECT& sr, d3d9::Surface& d, POINT p) override {
    return ++g_calls, inner_->UpdateSurface(s, sr, d, p);
  }
  HRESULT GetRenderTargetData(d3d9::Surface& rt, d3d9::Surface& d) override {
    return ++g_calls, inner_->GetRenderTargetData(rt, d);
  }
  HRESULT GetFrontBufferData(d3d9::SwapChain& c, d3d9::Surface& d, POINT o) override {
    return ++g_calls, inner_->GetFrontBufferData(c, d, o);
  }
  HRESULT Present(d3d9::SwapChain& c, DWORD f) override { return ++g_calls, inner_->Present(c, f); }
  void Scene(bool b) override { ++g_calls, inner_->Scene(b); }
  void Marker(bool b, D3DCOLOR c, const std::string& n) override { ++g_calls, inner_->Marker(b, c, n); }
  HRESULT Draw(const d3d9::DrawArgs& a, const d3d9::DeviceState& s, const d3d9::ChangeList& c) override {
    ++g_draws;
    return ++g_calls, inner_->Draw(a, s, c);
  }
  void DrawRefused(const d3d9::DrawArgs& a, const d3d9::DeviceState& s, HRESULT r) override {
    ++g_calls, inner_->DrawRefused(a, s, r);
  }
  void Record(platform::d3d9test::LogEntry&& e) override { ++g_calls, inner_->Record(std::move(e)); }
  bool TakeLog(std::vector<platform::d3d9test::LogEntry>* e) override { return inner_->TakeLog(e); }

 private:
  std::unique_ptr<d3d9::Backend> inner_;
  unsigned callsAtStart_;
};

class CountingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    platform::d3d9test::SetBackendFactory([] { return std::make_unique<CountingBackend>(); });
    // The factory is in force: a device made now gets the wrapper.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = p.BackBufferHeight = 8;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device));
    EXPECT_EQ(1u, g_backends.load());
    device->Release();
    d3d->Release();
  }
  void TearDown() override {
    platform::d3d9test::SetBackendFactory(nullptr);
    // Every device made went through the wrapper (ctest runs one test per process, so the
    // counts are those of the tests run): each wrapper was told the initial states.
    EXPECT_GE(g_resets.load(), g_backends.load());
    EXPECT_GT(g_calls.load(), g_backends.load());
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CountingEnvironment);

}  // namespace
