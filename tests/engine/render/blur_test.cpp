// CRandomBlur on the null back end: what it draws, into which target, with which vertices.
#include "engine/render/BlurRender.h"

#include "engine/core/Log.h"
#include "engine/render/DeviceStateManager.h"
#include "bound_target.h"
#include "render_test_device.h"
#include "state_at_draw.h"

#include <lumivale/d3d9_test.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace t = platform::d3d9test;

const UINT kWidth = 64, kHeight = 32;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class BlurTest : public ::testing::Test {
 protected:
  void TearDown() override {
    t::ClearScripts();
    if (source_) source_->Release();
    device_.Destroy();
    t::ClearTestMachine();
  }

  // A device whose caps allow `maxTextures` textures per pass, and a 64 x 32 source.
  void Create(unsigned maxTextures) {
    const std::string json = R"({"adapters": [{"capsOverrides": {"MaxSimultaneousTextures": )" +
                             std::to_string(maxTextures) + "}}]}";
    ASSERT_TRUE(t::SetTestMachineJson(json));
    device_.Create();
    ASSERT_EQ(Real()->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &source_, nullptr),
              D3D_OK);
  }

  IDirect3DDevice9* Real() { return device_.Device(); }
  IDirect3DDevice9* Recorder() { return &device_.Recorder(); }

  // Blur inside a scene; the draw log of the call.
  IDirect3DTexture9* BlurInScene(CRandomBlur& blur) {
    t::TakeDrawLog(Real());
    EXPECT_EQ(Real()->BeginScene(), D3D_OK);
    IDirect3DTexture9* result = blur.Blur();
    EXPECT_EQ(Real()->EndScene(), D3D_OK);
    log_ = t::TakeDrawLog(Real());
    return result;
  }

  std::vector<t::LogEntry> Entries(t::LogKind kind) const {
    std::vector<t::LogEntry> out;
    for (const t::LogEntry& e : log_)
      if (e.kind == kind) out.push_back(e);
    return out;
  }

  using TargetState = bound_target::State;
  TargetState FrameTarget() { return bound_target::CaptureWithOwnViewport(Real()); }
  void ExpectRestored(const TargetState& before) { bound_target::ExpectRestored(Real(), before); }
  static IDirect3DSurface9* Surface(IDirect3DTexture9* texture) { return bound_target::Level0(texture); }

  RenderTestDevice device_;
  IDirect3DTexture9* source_ = nullptr;
  std::vector<t::LogEntry> log_;
};

// ---- parameters ----

TEST_F(BlurTest, StrengthMapsToIterationsStepsAndDispersion) {
  Create(4);
  CRandomBlur blur(Recorder(), source_, 0, 0, true, false);
  struct Case {
    int strength, iterations, steps;
    float dispersion;
  };
  const Case cases[] = {{-3, 0, 0, 0.0f},      {0, 0, 0, 0.0f},      {1, 1, 0, 0.000001f}, {2, 2, 1, 0.000001f},
                        {3, 3, 2, 0.000001f},  {4, 4, 3, 0.000001f}, {5, 5, 4, 0.000001f}, {6, 5, 4, 0.000101f},
                        {60, 5, 4, 0.005501f}};
  for (const Case& c : cases) {
    blur.m_bUpToDate = true;
    blur.SetStrength(c.strength);
    EXPECT_EQ(blur.m_nIterations, c.iterations) << c.strength;
    EXPECT_EQ(blur.m_nSteps, c.steps) << c.strength;
    EXPECT_FLOAT_EQ(blur.m_fDispersion, c.dispersion) << c.strength;
    EXPECT_FALSE(blur.m_bUpToDate) << c.strength;
  }
  blur.m_bUpToDate = true;
  blur.SetStrength(60);  // the same strength again keeps the result
  EXPECT_TRUE(blur.m_bUpToDate);
}

TEST_F(BlurTest, SetParametersClampsCountsAndMarksChanges) {
  Create(4);
  CRandomBlur blur(Recorder(), source_, 0, 0, true, false);
  blur.SetParameters(3, 2, 0.5f);
  blur.m_bUpToDate = true;
  blur.SetParameters(3, 2, 0.5f);
  EXPECT_TRUE(blur.m_bUpToDate);
  blur.SetParameters(-4, -1, 0.25f);
  EXPECT_FALSE(blur.m_bUpToDate);
  EXPECT_EQ(blur.m_nIterations, 0);
  EXPECT_EQ(blur.m_nSteps, 0);
  EXPECT_EQ(blur.m_fDispersion, 0.25f);
}

TEST_F(BlurTest, OffsetTableFollowsTheRuntimeGenerator) {
  Create(4);
  srand(1);  // 41, 18467 make y; 6334, 26500 make x
  CRandomBlur first(Recorder(), source_, 0, 0, false, false);
  const std::vector<D3DXVECTOR2>& table = CRandomBlur::GetOffsetTable();
  ASSERT_EQ(table.size(), 10000u);
  EXPECT_NEAR(table[0].y, -3.3488f, 1e-4f);
  EXPECT_NEAR(table[0].x, 0.6540f, 1e-4f);

  // A second blur refills the one table for both.
  const D3DXVECTOR2 old = table[0];
  CRandomBlur second(Recorder(), source_, 0, 0, false, false);
  EXPECT_EQ(table.size(), 10000u);
  EXPECT_NE(table[0].x, old.x);

  // A blur without a source leaves it alone.
  const D3DXVECTOR2 now = table[0];
  CRandomBlur invalid(Recorder(), nullptr, 0, 0, false, false);
  EXPECT_EQ(table[0].x, now.x);
}

TEST_F(BlurTest, TextureFVFByCount) {
  const std::pair<int, DWORD> cases[] = {{0, 0x004}, {1, 0x104}, {2, 0x204}, {5, 0x504}, {8, 0x804},
                                         {9, 0x004}, {-1, 0x004}};
  for (const auto& c : cases) EXPECT_EQ(CRandomBlur::GetTextureFVF(c.first), c.second) << c.first;
  EXPECT_NE(GetProgramLog()->GetText().find("CRandomBlur::GetTextureFVF bad texture count 9.\n"), std::string::npos);
}

// ---- drawing ----

TEST_F(BlurTest, NothingToBlurReturnsTheSourceWithoutDrawing) {
  Create(4);
  CRandomBlur blur(Recorder(), source_, 0, 0, false, false);
  for (int strength : {0, -2, 1}) {
    blur.SetStrength(strength);
    const TargetState before = FrameTarget();
    EXPECT_EQ(BlurInScene(blur), source_) << strength;
    EXPECT_TRUE(Entries(t::LogKind::Draw).empty()) << strength;
    ExpectRestored(before);
  }
  blur.SetParameters(2, 2, 5e-8f);  // dispersion too small to show
  EXPECT_EQ(BlurInScene(blur), source_);
  EXPECT_TRUE(Entries(t::LogKind::Draw).empty());
}

TEST_F(BlurTest, StepsAreBatchedByTheTexturesAPassCanSample) {
  struct Case {
    unsigned maxTextures;
    int steps;
    std::vector<std::pair<DWORD, UINT>> draws;  // FVF, stride
  };
  const Case cases[] = {
      {1, 4, {{0x104, 24}, {0x104, 24}, {0x104, 24}, {0x104, 24}}},
      {4, 4, {{0x404, 48}}},
      {3, 4, {{0x304, 40}, {0x104, 24}}},
      {8, 4, {{0x804, 80}}},
      {2, 5, {{0x204, 32}, {0x204, 32}, {0x104, 24}}},
      {4, 1, {{0x104, 24}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max textures " << c.maxTextures << ", steps " << c.steps);
    Create(c.maxTextures);
    {
      CRandomBlur blur(Recorder(), source_, 0, 0, false, false);
      blur.SetParameters(1, c.steps, 0.01f);
      EXPECT_EQ(BlurInScene(blur), blur.m_Targets[0]->GetTexture());
      const std::vector<t::LogEntry> draws = Entries(t::LogKind::Draw);
      ASSERT_EQ(draws.size(), c.draws.size());
      for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].call, t::DrawCall::PrimitiveUP);
        EXPECT_EQ(draws[i].primitive, D3DPT_TRIANGLELIST);
        EXPECT_EQ(draws[i].primitiveCount, 2u);
        EXPECT_EQ(draws[i].fvf, c.draws[i].first) << i;
        ASSERT_FALSE(draws[i].streams.empty());
        EXPECT_EQ(draws[i].streams[0].stride, c.draws[i].second) << i;
        EXPECT_EQ(draws[i].userVertices.size(), 6u * c.draws[i].second) << i;
        EXPECT_EQ(draws[i].textures[0], source_);
        EXPECT_EQ(draws[i].renderTargets[0], Surface(blur.m_Targets[0]->GetTexture()));
        EXPECT_EQ(draws[i].depthStencil, nullptr);
      }
    }
    if (source_) source_->Release();
    source_ = nullptr;
    device_.Destroy();
    t::ClearTestMachine();
  }
}

TEST_F(BlurTest, VerticesCarryTheTableOffsetsOfEachStep) {
  Create(4);
  CRandomBlur blur(Recorder(), source_, 0, 0, false, false);
  const float d = 0.01f;
  blur.SetParameters(2, 4, d);
  device_.Recorder().calls.clear();
  BlurInScene(blur);
  const std::vector<t::LogEntry> draws = Entries(t::LogKind::Draw);
  ASSERT_EQ(draws.size(), 2u);

  // One pass sums the four steps: stage 0 weights, the others add weight x sample.
  const RecordingDevice& record = device_.Recorder();
  EXPECT_EQ(state_at_draw::Render(record, 0, D3DRS_TEXTUREFACTOR, 0xFFFFFFFF), 0x40404040u);
  EXPECT_EQ(state_at_draw::Stage(record, 0, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), DWORD(D3DTA_TFACTOR));
  for (DWORD stage = 1; stage < 4; ++stage) {
    EXPECT_EQ(state_at_draw::Stage(record, 0, stage, D3DTSS_COLOROP, D3DTOP_DISABLE),
              DWORD(D3DTOP_MODULATEALPHA_ADDCOLOR));
    EXPECT_EQ(state_at_draw::Stage(record, 0, stage, D3DTSS_COLORARG1, D3DTA_TEXTURE), DWORD(D3DTA_CURRENT));
    EXPECT_EQ(state_at_draw::Stage(record, 0, stage, D3DTSS_TEXCOORDINDEX, stage), stage);
    EXPECT_EQ(state_at_draw::Sampler(record, 0, stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
              DWORD(D3DTADDRESS_MIRROR));
  }
  EXPECT_EQ(state_at_draw::Stage(record, 0, 4, D3DTSS_COLOROP, D3DTOP_DISABLE), DWORD(D3DTOP_DISABLE));
  const std::vector<D3DXVECTOR2>& table = CRandomBlur::GetOffsetTable();
  const float corners[6][4] = {{0, 0, 0, 0},  {64, 0, 1, 0},  {64, 32, 1, 1},
                               {0, 0, 0, 0},  {64, 32, 1, 1}, {0, 32, 0, 1}};
  for (int iteration = 0; iteration < 2; ++iteration) {
    float mx = 0, my = 0;
    for (int k = 0; k < 4; ++k) {
      mx += table[iteration * 4 + k].x;
      my += table[iteration * 4 + k].y;
    }
    mx *= 0.25f;
    my *= 0.25f;
    const float* v = reinterpret_cast<const float*>(draws[iteration].userVertices.data());
    for (int i = 0; i < 6; ++i, v += 12) {
      EXPECT_EQ(v[0], corners[i][0]);
      EXPECT_EQ(v[1], corners[i][1]);
      EXPECT_EQ(v[2], 0.0f);
      EXPECT_EQ(v[3], 1.0f);
      for (int j = 0; j < 4; ++j) {
        const D3DXVECTOR2& e = table[iteration * 4 + j];
        EXPECT_NEAR(v[4 + 2 * j], (e.x - mx) * d + 0.5f / kWidth + corners[i][2], 1e-6f) << iteration << i << j;
        EXPECT_NEAR(v[5 + 2 * j], (e.y - my) * d + 0.5f / kHeight + corners[i][3], 1e-6f) << iteration << i << j;
      }
    }
  }
}

TEST_F(BlurTest, SingleStepDrawsTheQuadWithTheStepWeight) {
  struct Case {
    bool scaleWeights;
    float scale;
    DWORD colorOp;
    DWORD factor;
  };
  const Case cases[] = {{false, 0.5f, D3DTOP_SELECTARG1, 0xFFFFFFFF}, {true, 0.5f, D3DTOP_MODULATE, 0xFF808080}};
  Create(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scaleWeights);
    CRandomBlur blur(Recorder(), source_, 0, 0, false, c.scaleWeights);
    blur.SetWeightScale(c.scale);
    blur.SetStrength(2);  // 2 iterations of one step
    device_.Recorder().calls.clear();
    BlurInScene(blur);
    const std::vector<t::LogEntry> draws = Entries(t::LogKind::Draw);
    ASSERT_EQ(draws.size(), 2u);
    const RecordingDevice& record = device_.Recorder();
    EXPECT_EQ(state_at_draw::Stage(record, 0, 0, D3DTSS_COLOROP, D3DTOP_MODULATE), c.colorOp);
    EXPECT_EQ(state_at_draw::Render(record, 0, D3DRS_TEXTUREFACTOR, 0xFFFFFFFF), c.factor);
    EXPECT_EQ(state_at_draw::Sampler(record, 0, 0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP), DWORD(D3DTADDRESS_MIRROR));
    EXPECT_EQ(state_at_draw::Render(record, 0, D3DRS_SRCBLEND, D3DBLEND_ONE), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(state_at_draw::Render(record, 0, D3DRS_DESTBLEND, D3DBLEND_ZERO), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(state_at_draw::Render(record, 0, D3DRS_ALPHABLENDENABLE, FALSE), DWORD(TRUE));
    // Positions are whole pixels; one step has no spread: the offset is half a texel.
    const float* v = reinterpret_cast<const float*>(draws[0].userVertices.data());
    const float du = 0.5f / 64, dv = 0.5f / 32;
    const float expected[6][6] = {{0, 0, 0, 1, du, dv},          {64, 0, 0, 1, 1 + du, dv},
                                  {64, 32, 0, 1, 1 + du, 1 + dv}, {0, 0, 0, 1, du, dv},
                                  {64, 32, 0, 1, 1 + du, 1 + dv}, {0, 32, 0, 1, du, 1 + dv}};
    for (int i = 0; i < 36; ++i) EXPECT_FLOAT_EQ(v[i], expected[i / 6][i % 6]) << i;
  }
}

TEST_F(BlurTest, IterationsPingPongBetweenTheTargets) {
  Create(4);
  CRandomBlur blur(Recorder(), source_, 0, 0, false, false);
  blur.SetStrength(60);  // 5 iterations of 4 steps
  const TargetState before = FrameTarget();
  IDirect3DTexture9* result = BlurInScene(blur);
  IDirect3DTexture9* t0 = blur.m_Targets[0]->GetTexture();
  IDirect3DTexture9* t1 = blur.m_Targets[1]->GetTexture();
  EXPECT_EQ(result, t0);

  const std::vector<t::LogEntry> draws = Entries(t::LogKind::Draw);
  ASSERT_EQ(draws.size(), 5u);
  IDirect3DTexture9* reads[5] = {source_, t0, t1, t0, t1};
  IDirect3DTexture9* writes[5] = {t0, t1, t0, t1, t0};
  for (int i = 0; i < 5; ++i) {
    for (int stage = 0; stage < 4; ++stage) EXPECT_EQ(draws[i].textures[stage], reads[i]) << i;
    EXPECT_EQ(draws[i].renderTargets[0], Surface(writes[i])) << i;
    EXPECT_EQ(draws[i].viewport.Width, kWidth);
    EXPECT_EQ(draws[i].viewport.Height, kHeight);
  }
  const std::vector<t::LogEntry> clears = Entries(t::LogKind::Clear);
  ASSERT_EQ(clears.size(), 5u);
  for (const t::LogEntry& c : clears) {
    EXPECT_EQ(c.flags, DWORD(D3DCLEAR_TARGET));
    EXPECT_EQ(c.color, 0xFF000000u);
  }
  ExpectRestored(before);
  // Every undo level closed: the blend the steps add with is gone again.
  EXPECT_EQ(CDeviceStateManager::Instance()->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));

  // Two iterations end in target 1.
  blur.SetParameters(2, 4, 0.01f);
  EXPECT_EQ(BlurInScene(blur), t1);
}

TEST_F(BlurTest, CachedResultIsDrawnAgainOnlyAfterAChange) {
  Create(4);
  CRandomBlur blur(Recorder(), source_, 0, 0, true, false);
  blur.SetStrength(10);
  IDirect3DTexture9* first = BlurInScene(blur);
  EXPECT_EQ(Entries(t::LogKind::Draw).size(), 5u);

  EXPECT_EQ(BlurInScene(blur), first);
  EXPECT_TRUE(Entries(t::LogKind::Draw).empty());

  blur.SetStrength(10);  // unchanged
  EXPECT_EQ(BlurInScene(blur), first);
  EXPECT_TRUE(Entries(t::LogKind::Draw).empty());

  blur.SetSource(source_);
  EXPECT_EQ(BlurInScene(blur), first);
  EXPECT_EQ(Entries(t::LogKind::Draw).size(), 5u);

  blur.SetParameters(2, 4, 0.01f);
  BlurInScene(blur);
  EXPECT_EQ(Entries(t::LogKind::Draw).size(), 2u);

  // Without caching every call draws.
  CRandomBlur uncached(Recorder(), source_, 0, 0, false, false);
  uncached.SetParameters(1, 4, 0.01f);
  BlurInScene(uncached);
  BlurInScene(uncached);
  EXPECT_EQ(Entries(t::LogKind::Draw).size(), 1u);
}

TEST_F(BlurTest, SizeArgumentsOverrideTheSourceSize) {
  Create(4);
  CRandomBlur blur(Recorder(), source_, -16, 8, false, false);
  blur.SetParameters(1, 1, 0.01f);
  IDirect3DTexture9* result = BlurInScene(blur);
  ASSERT_NE(result, nullptr);
  D3DSURFACE_DESC desc;
  result->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.Height, 8u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
}

TEST_F(BlurTest, WithoutSourceOrDeviceEveryBlurIsNull) {
  Create(4);
  CRandomBlur noSource(Recorder(), nullptr, 0, 0, false, false);
  CRandomBlur noDevice(nullptr, source_, 0, 0, false, false);
  for (CRandomBlur* blur : {&noSource, &noDevice}) {
    blur->SetStrength(10);
    EXPECT_EQ(BlurInScene(*blur), nullptr);
    EXPECT_EQ(BlurInScene(*blur), nullptr);
    EXPECT_TRUE(Entries(t::LogKind::Draw).empty());
  }
}

// ---- failures put the frame's target back ----

TEST_F(BlurTest, FailedFirstIterationRestoresTheFrameTarget) {
  Create(4);
  CRandomBlur blur(Recorder(), source_, 0, 0, false, false);
  blur.SetStrength(10);
  const TargetState before = FrameTarget();
  device_.Recorder().Fail("SetDepthStencilSurface", D3DERR_INVALIDCALL, 1);  // after the target switch
  EXPECT_EQ(BlurInScene(blur), nullptr);
  EXPECT_TRUE(Entries(t::LogKind::Draw).empty());
  ExpectRestored(before);
  EXPECT_FALSE(blur.m_bValid);
  EXPECT_GE(CountOf(GetProgramLog()->GetText(), "Error in BlurRender, line "), 1u);

  device_.Recorder().ClearFailures();
  EXPECT_EQ(BlurInScene(blur), nullptr);  // for good
}

TEST_F(BlurTest, ViewportFailureRestoresAndReturnsNull) {
  Create(4);
  CRandomBlur blur(Recorder(), source_, 0, 0, false, false);
  blur.SetStrength(10);
  // Target 0 comes out smaller than the blur's viewport, which it then cannot take.
  device_.Recorder().ResizeTextures(16, 16);
  const TargetState before = FrameTarget();
  EXPECT_EQ(BlurInScene(blur), nullptr);
  EXPECT_TRUE(Entries(t::LogKind::Draw).empty());
  ExpectRestored(before);
  const std::string text = GetProgramLog()->GetText();
  EXPECT_NE(text.find("ViewPort.W = 64, ViewPort.H = 32 \n"), std::string::npos);
  EXPECT_NE(text.find(" Texture.W = 64,  Texture.H = 32 \n"), std::string::npos);
  EXPECT_EQ(BlurInScene(blur), nullptr);
}

TEST_F(BlurTest, FailureInALaterIterationRestoresTheFrameTarget) {
  Create(4);
  CRandomBlur blur(Recorder(), source_, 0, 0, false, false);
  blur.SetStrength(10);
  ASSERT_NE(blur.m_Targets[0]->GetTexture(), nullptr);
  device_.Recorder().ResizeTextures(16, 16);  // target 1 only
  const TargetState before = FrameTarget();
  EXPECT_EQ(BlurInScene(blur), nullptr);
  EXPECT_EQ(Entries(t::LogKind::Draw).size(), 1u);  // iteration 0 went through
  ExpectRestored(before);
}

}  // namespace
