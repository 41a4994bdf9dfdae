// The off-screen stage and the bloom over the shipped effects: creation, tuning bindings, the
// frame's draw sequence, and a missing "Posteffect".
#include "effects_test_util.h"

#include "engine/effects/PostEffects.h"
#include "engine/render/BlurRender.h"
#include "engine/tuning/TuningControl.h"

namespace {
using effectstest::EffectsTest;
using effectstest::EffectText;

class PostEffectTest : public EffectsTest {};

TEST_F(PostEffectTest, FrameSequenceAndTuning) {
  TuningControl tuning;
  *tuning.Get("OffscreenRendering.Technique.Exposure", 1.0f) = 1.0f;
  *tuning.Get("OffscreenRendering.Bloom.Threshold", 0.6f) = 0.6f;
  OffscreenRenderer renderer;
  ASSERT_TRUE(renderer.Create(640, 480, tuning, "OffscreenRendering"));
  auto bloom = std::make_shared<BloomEffect>();
  renderer.AddPosteffect(bloom);
  ASSERT_EQ(renderer.GetPosteffects().size(), 1u);
  EXPECT_EQ(bloom->GetCompositeRect().right, 640);
  EXPECT_FLOAT_EQ(renderer.GetTechnique().GetVariable("exposure")->m_vValue.x, 1.0f);
  EXPECT_FLOAT_EQ(bloom->GetTechnique().GetVariable("Params")->m_vValue.x, 0.6f);
  *tuning.Get("OffscreenRendering.Bloom.Strength", 0.0f) = 0.03f;
  tuning.CallLinks("OffscreenRendering.Bloom.Strength");
  EXPECT_FLOAT_EQ(bloom->GetTechnique().GetVariable("Params")->m_vValue.z, 0.03f);
  EXPECT_TRUE(tuning.HasParameter("OffscreenRendering.Bloom.BlurStrength"));

  ASSERT_TRUE(renderer.BeginRender());
  renderer.EndRender();
  EXPECT_EQ(bloom->GetSource(), renderer.GetTarget().GetTexture());
  Recorder().calls.clear();
  renderer.Render();
  // The exposure pass, the bright pass, the blur's own draws, then the composite.
  std::vector<std::string> draws;
  for (const auto& call : Recorder().calls)
    if (call.name == "Clear" || call.name == "SetFVF" || call.name == "DrawPrimitiveUP") draws.push_back(call.name);
  ASSERT_GE(draws.size(), 5u);
  EXPECT_EQ(draws[0], "Clear");
  EXPECT_EQ(draws[1], "SetFVF");
  EXPECT_EQ(draws[2], "DrawPrimitiveUP");
  EXPECT_EQ(Recorder().Calls("SetFVF")[0].args[0], DWORD(D3DFVF_TEX1));
  EXPECT_EQ(Recorder().Calls("DrawPrimitiveUP")[0].args, (std::vector<DWORD>{D3DPT_TRIANGLELIST, 2, 8}));
  EXPECT_EQ(draws.back(), "DrawPrimitiveUP");

  renderer.SetExposure(2.0f);
  EXPECT_FLOAT_EQ(renderer.GetTechnique().GetVariable("exposure")->m_vValue.x, 2.0f);
  bloom->SetParameters(0.5f, 0.1f, 0.2f, -1);
  EXPECT_FLOAT_EQ(bloom->GetTechnique().GetVariable("Params")->m_vValue.y, 0.1f);
}

TEST_F(PostEffectTest, MissingPosteffectBypassesTheStage) {
  Write("post.xml", EffectText("Posteffect", "", ""));
  Write("bloom.xml", EffectText("Bloom", "", ""));
  TuningControl tuning;
  OffscreenRenderer renderer;
  EXPECT_FALSE(renderer.Create(640, 480, tuning, "OffscreenRendering"));
  EXPECT_FALSE(renderer.IsActive());
  EXPECT_FALSE(renderer.BeginRender());
  auto bloom = std::make_shared<BloomEffect>();
  renderer.AddPosteffect(bloom);
  EXPECT_TRUE(renderer.GetPosteffects().empty());
  Recorder().calls.clear();
  renderer.Render();
  EXPECT_EQ(Recorder().Count("DrawPrimitiveUP"), 0u);
  const std::string log = Log();
  EXPECT_NE(log.find("Post effect \"Posteffect\" missing or without technique\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Post effect \"Bloom\" missing or without technique\n"), std::string::npos) << log;
}
}  // namespace
