// Drawing the on-screen editor with a built font of known advances: the header, the window of
// lines around the cursor, active colours, details, and rectangles before the text.
#include "engine/render/CachedText.h"
#include "engine/render/PackedFont.h"
#include "engine/render/font_image.h"
#include "engine/render/render_test_device.h"
#include "engine/devtools/TuningDraw.h"
#include "engine/tuning/tuning_test_util.h"

#include <gtest/gtest.h>

namespace {

// Lines with A open: 0 root, 1 Tuning, 2 A, 3 A.f, 4 A.i, 5 A.v (header), 6 B.
const char kTree[] =
    "Tuning.EnableDraw 1 (bool)\n"
    "A.f 1 0.1 <0, 10>\n"
    "A.i 3 (int)\n"
    "A.v[] 1; 2\n"
    "B.x 1\n"
    "%A \n";

class TuningDraw : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    fonttest::FontImage image;
    for (int c = 32; c < 127; ++c) image.glyphs.push_back({uint32_t(c), 0, 0, 0, 0, 1, 1, 1});  // 1 pixel each
    image.lineHeight = 10;
    const std::vector<uint8_t> bytes = image.Bytes();
    ASSERT_TRUE(font_.LoadFromMemory(bytes.data(), uint32_t(bytes.size())));
    ASSERT_TRUE(tuningtest::LoadText(control_, kTree));
    style_.Pos = {10, 240};
    style_.ShowedParametersDispl = 2;
    style_.TabShift = 15;
    style_.Colors.Leaves = {0.5f, 0.5f, 0.5f, 1};
    style_.Colors.ActiveAdd = {0.8f, 0.1f, 0.6f, 1};
  }
  void TearDown() override { device_.Destroy(); }

  // The queued texts of the root's lines, one string per line position.
  std::vector<QueuedText> DrawTree() {
    text_.Clear();
    DrawTuningNode(control_.GetRoot(), text_, style_, 0, 0, " --------", control_.GetCursorLine(), control_.GetDetails());
    return text_.GetQueued();
  }

  RenderTestDevice device_;
  PackedFont font_;
  CachedText text_{&font_};
  TuningControl control_;
  TuningControl::CEditorStyle style_;
};

TEST_F(TuningDraw, HeaderShowsPathAndFilterOnly) {
  control_.MoveCursor(3);
  control_.Draw(text_, style_);
  ASSERT_EQ(text_.GetQueued().size(), 1u);
  EXPECT_EQ(text_.GetQueued()[0].text, control_.GetCurrentItem().m_path);
  // (-2 - 2) lines of 10 pixels above Pos.y.
  EXPECT_FLOAT_EQ(text_.GetQueued()[0].y, 200.5f);
}

TEST_F(TuningDraw, LinesAroundTheCursor) {
  control_.MoveCursor(3);  // A.f
  const std::vector<QueuedText> queued = DrawTree();
  std::map<float, std::string> lines;
  for (const QueuedText& q : queued) lines[q.y] += q.text;
  // Lines 1 to 5 are within two of the cursor line 3; the cursor line sits at Pos.y.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.begin()->first, 220.5f);
  const std::string current = lines[240.5f];
  EXPECT_EQ(current.rfind("f = ", 0), 0u) << current;
  EXPECT_NE(current.find("(0.1000000015 [0.0000000000 - 10.0000000000])"), std::string::npos) << current;
  EXPECT_NE(lines[250.5f].find("(..)"), std::string::npos);
  // The current line's leaf colour is the active one, clamped at 1.
  for (const QueuedText& q : queued) {
    if (q.y == 240.5f && q.text == "f = ") {
      EXPECT_EQ(q.color, D3DXVECTOR4(1.0f, 0.6f, 1.0f, 1.0f));
    }
  }
}

TEST_F(TuningDraw, RectanglesReachTheDeviceBeforeTheText) {
  style_.EnableBackground = true;
  device_.Recorder().calls.clear();
  DrawTree();
  text_.Render();
  const auto calls = device_.Recorder().Calls("DrawIndexedPrimitive");
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.back().args[3], 4 * text_.GetQuads());  // the text comes last, in one call
  EXPECT_EQ(calls.front().args[3], 4u);                   // a rectangle first
}
}  // namespace
