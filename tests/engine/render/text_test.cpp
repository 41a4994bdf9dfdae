// Batched screen text and filled rectangles: placement, kerning, buffer sizes, the cap at 16-bit
// indices, and what reaches the device.
#include "engine/core/Log.h"
#include "engine/render/CachedText.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/PackedFont.h"
#include "font_image.h"
#include "render_test_device.h"
#include "state_at_draw.h"

#include <gtest/gtest.h>

namespace {

class CachedTextTest : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    fonttest::FontImage image;
    // 'A' and 'V' 10 pixels wide and advancing 10, kerning A->V -3; 'B' has no glyph.
    image.glyphs.push_back({'A', 1, 2, 0, 0, 10, 12, 10});
    image.glyphs.push_back({'V', 0, 0, 0, 0, 10, 12, 10});
    image.glyphs.push_back({'x', 0, 0, 0, 0, 4, 4, 5});
    image.pairs.push_back({'A', 'V', -3});
    image.pairs.push_back({'A', 'B', -1});
    const std::vector<uint8_t> bytes = image.Bytes();
    ASSERT_TRUE(font_.LoadFromMemory(bytes.data(), uint32_t(bytes.size())));
  }
  void TearDown() override { device_.Destroy(); }

  RenderTestDevice device_;
  PackedFont font_;
};

const D3DXVECTOR4 kWhite(1, 1, 1, 1);

TEST_F(CachedTextTest, PlacementAndWidth) {
  CachedText text(&font_);
  struct Case {
    float x, y, sx, sy;
  } cases[] = {{10.7f, 20.2f, 10.5f, 20.5f}, {-0.2f, 3.0f, -0.5f, 3.5f}};
  for (const Case& c : cases) {
    text.Clear();
    text.AddText("A", D3DXVECTOR2(c.x, c.y), kWhite, 1.0f);
    EXPECT_FLOAT_EQ(text.GetQueued()[0].x, c.sx);
    EXPECT_FLOAT_EQ(text.GetQueued()[0].y, c.sy);
  }
  // Absent characters count as queued but measure nothing.
  text.Clear();
  EXPECT_EQ(text.AddText("BBB", D3DXVECTOR2(0, 0), kWhite, 1.0f), 0);
  EXPECT_EQ(text.GetQueuedCharacters(), 3u);
  // Kerning: the width measure pairs a glyph with the next byte even when that one is absent.
  EXPECT_FLOAT_EQ(text.GetTextWidth("AV", 1.0f), 17.0f);
  EXPECT_FLOAT_EQ(text.GetTextWidth("ABV", 1.0f), 19.0f);
  EXPECT_FLOAT_EQ(text.GetTextWidth("AV", 2.0f), 34.0f);
  // Alignment (1, 0) puts the right end at x; (0, 1) the line's bottom at y.
  text.Clear();
  text.AddTextAligned("AV", D3DXVECTOR2(100, 50), D3DXVECTOR2(1, 0), kWhite, 1.0f);
  text.AddTextAligned("AV", D3DXVECTOR2(100, 50), D3DXVECTOR2(0, 1), kWhite, 1.0f);
  EXPECT_FLOAT_EQ(text.GetQueued()[0].x, 83.5f);
  EXPECT_FLOAT_EQ(text.GetQueued()[1].y, 38.5f);
}

TEST(ColorTest, Conversion) {
  EXPECT_EQ(ColorToD3D(D3DXVECTOR4(1.2f, 0.5f, -1.0f, 0.25f)), D3DCOLOR_ARGB(64, 255, 128, 0));
}

TEST_F(CachedTextTest, BuffersGrowAndOneDrawCall) {
  CachedText text(&font_);
  text.AddText("AVAVAVAVAV", D3DXVECTOR2(0, 0), kWhite, 1.0f);
  device_.Recorder().calls.clear();
  text.Render();
  EXPECT_EQ(text.GetCapacity(), 1010u);
  const auto draws = device_.Recorder().Calls("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].args[3], 40u);  // 4 vertices a quad
  EXPECT_EQ(draws[0].args[5], 20u);  // 2 triangles a quad
  EXPECT_EQ(state_at_draw::Value(device_.Recorder(), 0, "SetRenderState", 0, D3DRS_ALPHABLENDENABLE, 0), 1u);
  EXPECT_EQ(state_at_draw::Value(device_.Recorder(), 0, "SetSamplerState", 0, D3DSAMP_MAGFILTER, 0), DWORD(D3DTEXF_LINEAR));
  // States come back after the draw.
  EXPECT_EQ(CDeviceStateManager::Instance()->GetRenderState(D3DRS_ALPHABLENDENABLE), 0u);

  text.Clear();
  text.AddText(std::string(1011, 'x'), D3DXVECTOR2(0, 0), kWhite, 1.0f);
  text.Render();
  EXPECT_EQ(text.GetCapacity(), 2011u);
}

// 16-bit indices reach 16,384 quads: later characters are not drawn, said once.
TEST_F(CachedTextTest, CapsAtSixteenBitIndices) {
  CachedText text(&font_);
  const size_t mark = GetProgramLog()->GetText().size();
  for (int frame = 0; frame < 2; ++frame) {
    text.Clear();
    text.AddText(std::string(20000, 'x'), D3DXVECTOR2(0, 0), kWhite, 1.0f);
    text.Render();
    EXPECT_EQ(text.GetQuads(), 16384u);
  }
  const std::string log = GetProgramLog()->GetText().substr(mark);
  EXPECT_NE(log.find("CachedText: more than 16384 characters queued"), std::string::npos);
  EXPECT_EQ(log.find("CachedText: more than", log.find("CachedText: more than") + 1), std::string::npos);
}

// A batch whose buffer manager was deleted has no buffer and draws nothing.
TEST_F(CachedTextTest, NoBufferDrawsNothing) {
  CachedText text(&font_);
  text.AddText("AV", D3DXVECTOR2(0, 0), kWhite, 1.0f);
  text.Render();
  delete VertexBufferManager::DetachInstance();
  text.Clear();
  text.AddText("AV", D3DXVECTOR2(0, 0), kWhite, 1.0f);
  device_.Recorder().calls.clear();
  text.Render();
  EXPECT_EQ(device_.Recorder().Count("DrawIndexedPrimitive"), 0u);
}

TEST_F(CachedTextTest, DrawRect) {
  device_.Recorder().calls.clear();
  Font::DrawRect(nullptr, 50, 10, 20, 40, D3DXVECTOR4(1, 0, 0, 0.5f));  // right < left still draws
  ASSERT_EQ(device_.Recorder().Count("DrawIndexedPrimitive"), 1u);
  EXPECT_EQ(state_at_draw::Value(device_.Recorder(), 0, "SetRenderState", 0, D3DRS_CULLMODE, D3DCULL_CCW),
            DWORD(D3DCULL_NONE));
  EXPECT_EQ(state_at_draw::Value(device_.Recorder(), 0, "SetRenderState", 0, D3DRS_ZENABLE, 1), 0u);
}

}  // namespace
