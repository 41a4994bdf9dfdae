// TextureMixer on the null back end. The process runs on the deterministic clock, so the frame
// time every Render scrolls by is the test clock's step.
#include "engine/render/TextureMixer.h"

#include "engine/core/Log.h"
#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"
#include "bound_target.h"
#include "render_test_device.h"
#include "state_at_draw.h"

#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace t = platform::d3d9test;

class TestClockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { SetTestTimerMode(); }
};
::testing::Environment* const g_testClock = ::testing::AddGlobalTestEnvironment(new TestClockEnvironment);

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.Create();
    ASSERT_EQ(Real()->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &layer1_, nullptr), D3D_OK);
    ASSERT_EQ(Real()->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &layer2_, nullptr), D3D_OK);
    target_ = MakeTarget(64, 32);
  }
  void TearDown() override {
    t::SetValidateDeviceResult(D3D_OK);
    t::ClearScripts();
    for (IDirect3DTexture9* texture : owned_) texture->Release();
    layer1_->Release();
    layer2_->Release();
    device_.Destroy();
  }

  IDirect3DTexture9* MakeTarget(UINT w, UINT h) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(Real()->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                    nullptr),
              D3D_OK);
    owned_.push_back(texture);
    return texture;
  }

  IDirect3DDevice9* Real() { return device_.Device(); }
  RecordingDevice& Recorder() { return device_.Recorder(); }

  // Render inside a scene; the draws it made.
  HRESULT RenderInScene(TextureMixer& mixer) {
    t::TakeDrawLog(Real());
    Recorder().calls.clear();
    EXPECT_EQ(Real()->BeginScene(), D3D_OK);
    const HRESULT hr = mixer.Render(&Recorder());
    EXPECT_EQ(Real()->EndScene(), D3D_OK);
    draws_.clear();
    for (const t::LogEntry& e : t::TakeDrawLog(Real()))
      if (e.kind == t::LogKind::Draw) draws_.push_back(e);
    return hr;
  }

  static std::vector<TextureMixer::Vertex> Vertices(const t::LogEntry& draw) {
    std::vector<TextureMixer::Vertex> v(draw.userVertices.size() / sizeof(TextureMixer::Vertex));
    std::memcpy(v.data(), draw.userVertices.data(), v.size() * sizeof(TextureMixer::Vertex));
    return v;
  }

  static IDirect3DSurface9* Surface(IDirect3DTexture9* texture) { return bound_target::Level0(texture); }

  RenderTestDevice device_;
  IDirect3DTexture9* layer1_ = nullptr;
  IDirect3DTexture9* layer2_ = nullptr;
  IDirect3DTexture9* target_ = nullptr;
  std::vector<IDirect3DTexture9*> owned_;
  std::vector<t::LogEntry> draws_;
};

// ---- choice and drawing ----

TEST_F(MixerTest, ModeZeroDrawsBothLayersInOneTwoStagePass) {
  TextureMixer mixer(layer1_, layer2_, target_);
  IDirect3DSurface9* backBuffer = bound_target::RenderTarget(Real());

  ASSERT_EQ(RenderInScene(mixer), D3D_OK);
  EXPECT_EQ(mixer.m_nTechnique, 1);
  ASSERT_EQ(draws_.size(), 1u);
  const t::LogEntry& draw = draws_[0];
  EXPECT_EQ(draw.call, t::DrawCall::IndexedPrimitiveUP);
  EXPECT_EQ(draw.primitive, D3DPT_TRIANGLELIST);
  EXPECT_EQ(draw.minIndex, 0u);
  EXPECT_EQ(draw.numVertices, 4u);
  EXPECT_EQ(draw.primitiveCount, 2u);
  EXPECT_EQ(draw.fvf, 0x2C4u);
  ASSERT_FALSE(draw.streams.empty());
  EXPECT_EQ(draw.streams[0].stride, 40u);
  EXPECT_EQ(draw.indexFormat, D3DFMT_INDEX16);
  const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
  ASSERT_EQ(draw.userIndices.size(), sizeof indices);
  EXPECT_EQ(std::memcmp(draw.userIndices.data(), indices, sizeof indices), 0);
  EXPECT_EQ(draw.textures[0], layer1_);
  EXPECT_EQ(draw.textures[1], layer2_);
  EXPECT_EQ(draw.renderTargets[0], Surface(target_));
  EXPECT_EQ(draw.depthStencil, nullptr);
  EXPECT_EQ(draw.viewport.Width, 64u);
  EXPECT_EQ(draw.viewport.Height, 32u);

  const std::vector<TextureMixer::Vertex> v = Vertices(draw);
  ASSERT_EQ(v.size(), 4u);
  const float corners[4][2] = {{0, 0}, {64, 0}, {64, 32}, {0, 32}};
  const float coords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, corners[i][0]);
    EXPECT_EQ(v[i].y, corners[i][1]);
    EXPECT_EQ(v[i].z, 0.0f);
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(v[i].specular, 0u);
    EXPECT_EQ(v[i].s1, coords[i][0]);  // no scroll speed yet
    EXPECT_EQ(v[i].t1, coords[i][1]);
    EXPECT_EQ(v[i].s2, coords[i][0]);
    EXPECT_EQ(v[i].t2, coords[i][1]);
  }

  const RecordingDevice& r = Recorder();
  EXPECT_EQ(state_at_draw::Render(r, 0, D3DRS_CULLMODE, D3DCULL_CCW), DWORD(D3DCULL_NONE));
  EXPECT_EQ(state_at_draw::Render(r, 0, D3DRS_TEXTUREFACTOR, 0xFFFFFFFF), 0x80000000u);
  EXPECT_EQ(state_at_draw::Render(r, 0, D3DRS_ALPHABLENDENABLE, FALSE), DWORD(FALSE));
  EXPECT_EQ(state_at_draw::Stage(r, 0, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), DWORD(D3DTA_TFACTOR));
  EXPECT_EQ(state_at_draw::Stage(r, 0, 1, D3DTSS_COLOROP, D3DTOP_DISABLE), DWORD(D3DTOP_MODULATE));
  EXPECT_EQ(state_at_draw::Stage(r, 0, 1, D3DTSS_TEXCOORDINDEX, 1), 1u);

  // The caller's target, depth surface and states are back.
  EXPECT_EQ(bound_target::RenderTarget(Real()), backBuffer);
  EXPECT_EQ(CDeviceStateManager::Instance()->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
}

TEST_F(MixerTest, ModeChoosesTheTechnique) {
  const std::pair<unsigned, int> cases[] = {{0, 1}, {1, 4}, {2, 5}, {7, 1}};
  for (const auto& c : cases) {
    TextureMixer mixer(layer1_, layer2_, target_);
    mixer.SetMixMode(c.first);
    EXPECT_EQ(RenderInScene(mixer), D3D_OK) << c.first;
    EXPECT_EQ(mixer.m_nTechnique, c.second) << c.first;
    EXPECT_FALSE(mixer.m_bReselect);
  }
}

TEST_F(MixerTest, EachTechniqueDrawsItsPasses) {
  struct Expect {
    int technique;
    size_t draws;
    DWORD stage1ColorOp;  // at the first draw
    DWORD lastSrcBlend, lastDestBlend, lastAlphaBlend, lastTexCoordIndex;
  };
  const Expect cases[] = {
      {1, 1, D3DTOP_MODULATE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE, 0},
      {2, 2, D3DTOP_DISABLE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, TRUE, 1},
      {4, 1, D3DTOP_MODULATE2X, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE, 0},
      {5, 2, D3DTOP_DISABLE, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, TRUE, 1},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.technique);
    TextureMixer mixer(layer1_, layer2_, target_);
    mixer.m_nTechnique = c.technique;
    mixer.m_bReselect = false;
    ASSERT_EQ(RenderInScene(mixer), D3D_OK);
    ASSERT_EQ(draws_.size(), c.draws);
    const RecordingDevice& r = Recorder();
    const int last = static_cast<int>(c.draws) - 1;
    EXPECT_EQ(state_at_draw::Stage(r, 0, 1, D3DTSS_COLOROP, D3DTOP_DISABLE), c.stage1ColorOp);
    EXPECT_EQ(state_at_draw::Render(r, last, D3DRS_SRCBLEND, D3DBLEND_ONE), c.lastSrcBlend);
    EXPECT_EQ(state_at_draw::Render(r, last, D3DRS_DESTBLEND, D3DBLEND_ZERO), c.lastDestBlend);
    EXPECT_EQ(state_at_draw::Render(r, last, D3DRS_ALPHABLENDENABLE, FALSE), c.lastAlphaBlend);
    EXPECT_EQ(state_at_draw::Stage(r, last, 0, D3DTSS_TEXCOORDINDEX, 0), c.lastTexCoordIndex);
    EXPECT_EQ(draws_[0].textures[0], layer1_);
    if (c.draws == 2) {
      // The second pass blends layer 2 over layer 1 by the mix factor.
      EXPECT_EQ(draws_[1].textures[0], layer2_);
      EXPECT_EQ(state_at_draw::Stage(r, 1, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), DWORD(D3DTA_TFACTOR));
      EXPECT_EQ(state_at_draw::Render(r, 1, D3DRS_TEXTUREFACTOR, 0xFFFFFFFF), 0x80000000u);
    } else {
      EXPECT_EQ(draws_[0].textures[1], layer2_);
    }
  }
}

TEST_F(MixerTest, WithoutLayerTwoTheFirstCandidateIsTakenUnprobed) {
  t::SetValidateDeviceResult(D3DERR_UNSUPPORTEDCOLOROPERATION);  // a probe would refuse
  const std::string logBefore = GetProgramLog()->GetText();
  for (unsigned mode : {0u, 1u, 2u}) {
    TextureMixer mixer(layer1_, nullptr, target_);
    mixer.SetMixMode(mode);
    ASSERT_EQ(RenderInScene(mixer), D3D_OK) << mode;
    ASSERT_FALSE(draws_.empty());
    for (const t::LogEntry& draw : draws_) {
      EXPECT_EQ(draw.textures[0], layer1_);
      EXPECT_EQ(draw.textures[1], nullptr);
    }
  }
  EXPECT_EQ(GetProgramLog()->GetText().size(), logBefore.size());
}

TEST_F(MixerTest, RefusedCandidatesFailAndProbeAgainOnEveryCall) {
  struct Case {
    unsigned mode;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {0,
       {"TextureMixer: ValidateDevice on tech 1 failed(Error: D3DERR_UNSUPPORTEDCOLOROPERATION)\n",
        "TextureMixer: this device doesn't support mix two textures in two stages\n"}},
      {1, {"TextureMixer: ValidateDevice on tech 4 failed(Error: D3DERR_UNSUPPORTEDCOLOROPERATION)\n"}},
      {2, {"TextureMixer: ValidateDevice on tech 5 failed(Error: D3DERR_UNSUPPORTEDCOLOROPERATION)\n"}},
  };
  t::SetValidateDeviceResult(D3DERR_UNSUPPORTEDCOLOROPERATION);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TextureMixer mixer(layer1_, layer2_, target_);
    mixer.SetMixMode(c.mode);
    std::vector<size_t> before;
    for (const std::string& m : c.messages) before.push_back(CountOf(GetProgramLog()->GetText(), m));
    EXPECT_EQ(RenderInScene(mixer), E_FAIL);
    EXPECT_EQ(RenderInScene(mixer), E_FAIL);
    EXPECT_TRUE(draws_.empty());
    EXPECT_TRUE(mixer.m_bReselect);
    for (size_t i = 0; i < c.messages.size(); ++i)
      EXPECT_EQ(CountOf(GetProgramLog()->GetText(), c.messages[i]), before[i] + 2) << c.messages[i];
  }
}

TEST_F(MixerTest, ChangingTheModeChoosesAgain) {
  TextureMixer mixer(layer1_, layer2_, target_);
  ASSERT_EQ(RenderInScene(mixer), D3D_OK);
  t::SetValidateDeviceResult(D3DERR_UNSUPPORTEDCOLOROPERATION);
  EXPECT_EQ(RenderInScene(mixer), D3D_OK);  // the choice stands
  mixer.SetMixMode(1);
  EXPECT_EQ(RenderInScene(mixer), E_FAIL);
  t::SetValidateDeviceResult(D3D_OK);
  EXPECT_EQ(RenderInScene(mixer), D3D_OK);
  EXPECT_EQ(mixer.m_nTechnique, 4);
}

// ---- target and scrolling ----

TEST_F(MixerTest, RenderFailsUntilATargetIsGiven) {
  TextureMixer mixer(layer1_, layer2_, nullptr);
  EXPECT_EQ(RenderInScene(mixer), E_FAIL);
  EXPECT_TRUE(draws_.empty());
  mixer.SetTargetTexture(target_);
  EXPECT_EQ(RenderInScene(mixer), D3D_OK);
  EXPECT_EQ(draws_.size(), 1u);
  EXPECT_EQ(mixer.GetTargetTexture(), target_);
  mixer.SetTargetTexture(nullptr);
  EXPECT_EQ(RenderInScene(mixer), E_FAIL);
}

TEST_F(MixerTest, NewTargetSizeResetsTheCoordinatesAndTheSameSizeKeepsThem) {
  TextureMixer mixer(layer1_, layer2_, target_);
  mixer.SetScrollSpeed1(D3DXVECTOR2(10.0f, 0.0f));
  ASSERT_EQ(RenderInScene(mixer), D3D_OK);
  const float scrolled = mixer.m_Vertices[0].s1;
  EXPECT_NE(scrolled, 0.0f);

  mixer.SetTargetTexture(MakeTarget(64, 32));
  EXPECT_EQ(mixer.m_Vertices[0].s1, scrolled);

  mixer.SetTargetTexture(MakeTarget(16, 8));
  EXPECT_EQ(mixer.m_Vertices[0].s1, 0.0f);
  EXPECT_EQ(mixer.m_Vertices[2].x, 16.0f);
  EXPECT_EQ(mixer.m_Vertices[2].y, 8.0f);
  EXPECT_EQ(mixer.m_Vertices[2].s2, 1.0f);
  EXPECT_EQ(mixer.m_Viewport.Width, 16u);
  EXPECT_EQ(mixer.m_Viewport.Height, 8u);
}

TEST_F(MixerTest, TwoHundredSecondsOfScrollingWrapOnce) {
  GetGlobalTimer()->SetSpeed(1.0f);  // one-second frames
  TextureMixer mixer(layer1_, layer2_, target_);
  mixer.SetScrollSpeed1(D3DXVECTOR2(0.003f, -0.04f));
  mixer.SetScrollSpeed2(D3DXVECTOR2(-0.02f, -0.03f));
  for (int frame = 0; frame < 200; ++frame) {
    GetGlobalTimer()->Update();
    ASSERT_EQ(RenderInScene(mixer), D3D_OK);
  }
  GetGlobalTimer()->SetSpeed(0.01f);
  ASSERT_EQ(draws_.size(), 1u);
  const std::vector<TextureMixer::Vertex> v = Vertices(draws_[0]);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_NEAR(v[0].s1, 0.6f, 1e-3f);   // grown by 0.6
  EXPECT_NEAR(v[1].s1, 1.6f, 1e-3f);
  EXPECT_NEAR(v[0].t1, -3.0f, 1e-3f);  // -8 and moved back by 5 once
  EXPECT_NEAR(v[3].t1, -2.0f, 1e-3f);
  EXPECT_NEAR(v[0].s2, -4.0f, 1e-3f);  // never past -5
  EXPECT_NEAR(v[0].t2, -1.0f, 1e-3f);  // -6 and moved back by 5 once
}

// ---- failures put the caller's target back ----

TEST_F(MixerTest, FailedTargetSwitchPutsBackAndHoldsNoReference) {
  const char* const failing[] = {"SetRenderTarget", "SetDepthStencilSurface", "SetViewport"};
  for (const char* call : failing) {
    SCOPED_TRACE(call);
    TextureMixer mixer(layer1_, layer2_, target_);
    const bound_target::State before = bound_target::CaptureWithOwnViewport(Real());
    before.target->AddRef();  // held across the render, as a caller holds its surfaces
    before.depth->AddRef();
    const ULONG backBufferRefs = RefCount(before.target), depthRefs = RefCount(before.depth);
    const size_t errors = CountOf(GetProgramLog()->GetText(), "Error in TextureMixer, line ");

    Recorder().Fail(call, D3DERR_INVALIDCALL, 1);
    EXPECT_EQ(RenderInScene(mixer), E_FAIL);
    Recorder().ClearFailures();
    EXPECT_TRUE(draws_.empty());

    bound_target::ExpectRestored(Real(), before);
    EXPECT_EQ(RefCount(before.target), backBufferRefs);
    EXPECT_EQ(RefCount(before.depth), depthRefs);
    EXPECT_EQ(CountOf(GetProgramLog()->GetText(), "Error in TextureMixer, line "), errors + 1);
    before.target->Release();
    before.depth->Release();

    // Nothing was left pushed: the next frame's render works and undoes its states.
    EXPECT_EQ(RenderInScene(mixer), D3D_OK);
    EXPECT_EQ(CDeviceStateManager::Instance()->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
  }
}

}  // namespace
