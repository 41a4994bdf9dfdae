// The overlay desktop renderer on the DirectDraw stand-in, whose overlay hardware the answers set:
// the macropixels of both input kinds in both byte orders, odd widths and padded pitches, the
// capability and format failures with their log lines, lost surfaces, no allocation per frame.
#include <gtest/gtest.h>

#include <lumivale/ddraw_test.h>
#include <lumivale/user_testhooks.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/system/answers.h"
#include "player/DesktopRenderer.h"
#include "player/scene/allocation_count.h"
#include "support/log_mark.h"

// The player's translation resource, for the shell code linked here.
WORD GetTranslationResourceId() { return 111; }

namespace {

// Sets the headless back end at static initialisation, before any test runs; the 0 keeps a value
// already in the environment.
const bool kHeadless = setenv("LUMIVALE_WINDOW_BACKEND", "headless", 0) == 0;

// The field order matches the frame's byte order, so the same three bytes carry blue, green and
// red for RGB input, or U, V and Y for YUV input.
struct Pixel {
  BYTE b, g, r;  // with YUV input: U, V, Y
};

// A frame of `width` x `height` repeating the pixels of `row` along each row.
std::vector<BYTE> Frame(int width, int height, const std::vector<Pixel>& row) {
  // Builds a tightly packed frame of width * 4 bytes per row, with no padding; `row` must not be
  // empty, since its size is the divisor below.
  std::vector<BYTE> frame;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Pixel& p = row[size_t(x) % row.size()];
      // The fourth byte is 0xEE, and none of the expected macropixels below depend on it, so the
      // converter has to ignore it.
      frame.insert(frame.end(), {p.b, p.g, p.r, 0xEE});
    }
  return frame;
}

class OverlayRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::SetTestMonitors("1280x720"));
    // Each test starts with no overlay hardware until it calls Hardware.
    platform::ClearAnswers();
  }
  void TearDown() override {
    // Releases before the count below, so the fixture's own surfaces count as freed and only leaks
    // are left.
    renderer_.Release();
    platform::ClearAnswers();
    EXPECT_EQ(platform::ddraw_test::LiveSurfaces(), 0);
  }
  // A null argument leaves that answer unset; the failure cases rely on this to model missing caps
  // or formats.
  void Hardware(const char* caps, const char* fourCC, const char* pitchAlign = nullptr) {
    if (caps) platform::SetAnswer("ddraw.overlay_caps", caps);
    if (fourCC) platform::SetAnswer("ddraw.overlay_fourcc", fourCC);
    if (pitchAlign) platform::SetAnswer("ddraw.pitch_align", pitchAlign);
  }
  OverlayRenderer renderer_;
};

TEST_F(OverlayRendererTest, MacropixelsInEachFormatAndInputKind) {
  const Pixel white = {255, 255, 255}, black = {0, 0, 0}, red = {0, 0, 255};
  struct Case {
    const char* fourCCs;  // what the driver accepts
    bool yuvInput;
    Pixel p0, p1;
    BYTE u, y0, v, y1;
  } const cases[] = {
      {"UYVY,YUY2", false, white, white, 129, 233, 129, 233},
      {"UYVY,YUY2", false, black, black, 128, 16, 128, 16},
      {"UYVY,YUY2", false, red, red, 91, 79, 239, 79},
      {"YUY2", false, red, red, 91, 79, 239, 79},
      {"UYVY", false, white, black, 128, 233, 128, 16},
      {"YUY2", false, {10, 200, 40}, {250, 3, 128}, 144, 128, 119, 74},
      // Shader-converted input: bytes U, V, Y; U and V averaged, Y per pixel.
      {"UYVY", true, {100, 30, 200}, {51, 40, 7}, 75, 200, 35, 7},
      {"YUY2", true, {255, 255, 17}, {254, 0, 18}, 254, 17, 127, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fourCCs) + (c.yuvInput ? " yuv" : " rgb") + " " + std::to_string(c.p0.r));
    // A fresh renderer and fresh answers for each case, so no format choice carries over.
    platform::ClearAnswers();
    Hardware("overlay,stretch,destkey", c.fourCCs);
    OverlayRenderer renderer;
    ASSERT_EQ(renderer.Init(4, 2), S_OK);
    renderer.SetYuvInput(c.yuvInput);
    // The overlay must be shown with the key before Render, or Overlay() finds nothing.
    ASSERT_EQ(renderer.ShowWithColorKey(0x100010), S_OK);
    std::vector<BYTE> frame = Frame(4, 2, {c.p0, c.p1});
    ASSERT_EQ(renderer.Render(frame.data()), S_OK);
    const platform::ddraw_test::ShownOverlay shown = platform::ddraw_test::Overlay();
    // `shown` is a value read before the release, so the checks below can still use it after the
    // surfaces are gone.
    renderer.Release();
    ASSERT_TRUE(shown.found);
    // The renderer is expected to take the first format the driver lists: "UYVY,YUY2" gives UYVY,
    // and "YUY2" gives YUY2.
    const bool uyvy = std::string(c.fourCCs).rfind("UYVY", 0) == 0;
    EXPECT_EQ(shown.fourCC, uyvy ? MAKEFOURCC('U', 'Y', 'V', 'Y') : MAKEFOURCC('Y', 'U', 'Y', '2'));
    // UYVY is U Y0 V Y1; YUY2 is Y0 U Y1 V.
    const std::vector<BYTE> expected = uyvy ? std::vector<BYTE>{c.u, c.y0, c.v, c.y1}
                                            : std::vector<BYTE>{c.y0, c.u, c.y1, c.v};
    for (int y = 0; y < 2; ++y)
      for (int pair = 0; pair < 2; ++pair) {
        // Rows advance by the overlay's pitch, not by width * 2, because the lock pitch may be
        // padded.
        const size_t at = size_t(y) * size_t(shown.pitch) + size_t(pair) * 4;
        EXPECT_EQ(std::vector<BYTE>(shown.bytes.begin() + long(at), shown.bytes.begin() + long(at) + 4), expected)
            << "row " << y << " pair " << pair;
      }
  }
}

// Five pixels make two whole pairs, which is 8 bytes; the fifth pixel and the padding up to the
// 64-byte pitch are expected to keep the fill value 0.
TEST_F(OverlayRendererTest, OddWidthAndPaddedPitchLeaveTheRestAlone) {
  Hardware("overlay,stretch,destkey", "UYVY", "64");
  ASSERT_EQ(renderer_.Init(5, 3), S_OK);
  ASSERT_EQ(renderer_.ShowWithColorKey(0x100010), S_OK);
  std::vector<BYTE> frame = Frame(5, 3, {{255, 255, 255}});
  ASSERT_EQ(renderer_.Render(frame.data()), S_OK);
  const platform::ddraw_test::ShownOverlay shown = platform::ddraw_test::Overlay();
  ASSERT_EQ(shown.pitch, 64);
  for (size_t y = 0; y < 3; ++y) {
    const BYTE* row = shown.bytes.data() + y * 64;
    // Byte 1 of each UYVY pair is Y0, which is 233 for white.
    for (size_t x = 0; x < 8; x += 4) EXPECT_EQ(row[x + 1], 233) << "row " << y << " pair " << x / 4;
    for (size_t x = 8; x < 64; ++x) EXPECT_EQ(row[x], 0) << "row " << y << " byte " << x;  // the fill colour
  }
}

TEST_F(OverlayRendererTest, InitFailuresLogTheirLines) {
  struct Case {
    const char* caps;
    const char* fourCC;
    const char* log;
  } const cases[] = {
      {nullptr, nullptr,
       "Bad overlay caps.\nOverlay.Enabled (false).\nOverlay.Stretch(false).\nOverlay.DestCKey(false).\n"},
      {"overlay,destkey", "UYVY",
       "Bad overlay caps.\nOverlay.Enabled (true).\nOverlay.Stretch(false).\nOverlay.DestCKey(true).\n"},
      {"overlay,stretch", "UYVY",
       "Bad overlay caps.\nOverlay.Enabled (true).\nOverlay.Stretch(true).\nOverlay.DestCKey(false).\n"},
      {"overlay,stretch,destkey", "RGB2",
       "Error while creating overlay no overlay formats support.\nFailed to create overaly.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    platform::ClearAnswers();
    Hardware(c.caps, c.fourCC);
    testlog::LogMark mark;
    OverlayRenderer renderer;
    EXPECT_EQ(renderer.Init(8, 8), E_FAIL);
    EXPECT_FALSE(renderer.IsInitialized());
    renderer.Release();
    const std::string log = mark.Since();
    // The lines in order, each once.
    size_t at = 0;
    // Splits the expected text at each '\n', keeping the newline; each line must appear exactly
    // once and after the end of the previous match.
    for (size_t start = 0; start < std::string(c.log).size();) {
      const std::string line = std::string(c.log).substr(start, std::string(c.log).find('\n', start) + 1 - start);
      EXPECT_EQ(testlog::CountOf(log, line), 1) << line;
      const size_t found = log.find(line, at);
      EXPECT_NE(found, std::string::npos) << "out of order: " << line;
      if (found != std::string::npos) at = found + line.size();
      start += line.size();
    }
    // DirectDraw initialisation precedes the caps and format checks, so its line appears even when
    // Init fails.
    EXPECT_NE(log.find("Initializing overlay desktop renderer.\n"), std::string::npos);
    EXPECT_NE(log.find("Direct draw initialized correctly.\n"), std::string::npos);
    EXPECT_EQ(log.find("Overlay initialized correctly."), std::string::npos);
  }
}

TEST_F(OverlayRendererTest, LostSurfacesAreRestoredAndShownAgainWithTheKey) {
  Hardware("overlay,stretch,destkey", "UYVY");
  ASSERT_EQ(renderer_.Init(4, 2), S_OK);
  EXPECT_TRUE(renderer_.IsInitialized());
  std::vector<BYTE> black = Frame(4, 2, {{0, 0, 0}}), white = Frame(4, 2, {{255, 255, 255}});
  ASSERT_EQ(renderer_.Render(black.data()), S_OK);
  // The first frame reaches the surface, but the overlay stays hidden until ShowWithColorKey.
  EXPECT_FALSE(platform::ddraw_test::Overlay().found);  // invisible until shown with the key
  ASSERT_EQ(renderer_.ShowWithColorKey(0x100010), S_OK);

  platform::ddraw_test::LoseSurfaces();
  ASSERT_FALSE(platform::ddraw_test::Overlay().shown);
  // Render must restore the lost surfaces and show the overlay again with the same key, flags and
  // 4 x 2 source.
  ASSERT_EQ(renderer_.Render(white.data()), S_OK);
  const platform::ddraw_test::ShownOverlay shown = platform::ddraw_test::Overlay();
  EXPECT_TRUE(shown.shown);
  EXPECT_EQ(shown.flags, DWORD(DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE));
  EXPECT_TRUE(shown.wholeDestination);
  EXPECT_EQ(shown.source.right, 4);
  EXPECT_EQ(shown.source.bottom, 2);
  EXPECT_EQ(shown.destKeyLow, 0x100010u);
  EXPECT_EQ(shown.destKeyHigh, 0x100010u);
  // 233 is the white frame's Y0, so the frame drawn after the restore is what was kept.
  EXPECT_EQ(shown.bytes[1], 233);  // the new frame
}

TEST_F(OverlayRendererTest, FramesAllocateNothing) {
  Hardware("overlay,stretch,destkey", "YUY2");
  // Init and SetYuvInput run before each AllocationCount, so only the three Render calls are
  // counted.
  ASSERT_EQ(renderer_.Init(64, 32), S_OK);
  std::vector<BYTE> frame = Frame(64, 32, {{1, 2, 3}, {200, 100, 50}});
  for (bool yuv : {false, true}) {
    renderer_.SetYuvInput(yuv);
    AllocationCount count;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(renderer_.Render(frame.data()), S_OK);
    EXPECT_EQ(count.Since(), 0) << (yuv ? "yuv" : "rgb");
  }
}

}  // namespace
