// The preview in process: the picture over the lent window's client area, upright and stretched, and
// the end of the loop when the lent window goes.
#include "settings/PreviewWnd.h"

#include <lumivale/paint_testhooks.h>

#include <cmath>
#include <cstdlib>

#include "settings_fixture.h"
#include "support/log_mark.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb_image.h>

namespace {

struct Captured {
  std::vector<DWORD> pixels;
  LONG width = 0, height = 0;
  bool painted = false;
  bool repaintedSame = false;  // after the area was uncovered again
};
Captured g_captured;  // what the lent window's timer found in its child

LRESULT CALLBACK LentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    KillTimer(window, 1);
    HWND child = GetWindow(window, GW_CHILD);
    g_captured.painted = platform::ReadWindowSurface(child, &g_captured.pixels, &g_captured.width, &g_captured.height);
    InvalidateRect(child, nullptr, TRUE);
    UpdateWindow(child);
    std::vector<DWORD> again;
    LONG width = 0, height = 0;
    g_captured.repaintedSame = platform::ReadWindowSurface(child, &again, &width, &height) && again == g_captured.pixels;
    DestroyWindow(window);  // takes the preview with it
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Runs the preview in a lent window of that client size and returns what it painted; the loop ends
// with the lent window, with code 0.
Captured RunInLentWindow(LONG width, LONG height, HINSTANCE instance = GetModuleHandleA(nullptr)) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = LentWindowProc;
  windowClass.lpszClassName = "LentPreviewHost";
  RegisterClassA(&windowClass);
  HWND lent = CreateWindowExA(0, "LentPreviewHost", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                              nullptr, nullptr);
  EXPECT_NE(lent, nullptr);
  g_captured = Captured();
  SetTimer(lent, 1, 200, nullptr);
  EXPECT_EQ(RunPreview(instance, lent), 0);
  EXPECT_FALSE(IsWindow(lent));
  return g_captured;
}

// The program's picture decoded as stb does it: three bytes a pixel, top row first.
std::vector<BYTE> DecodedPicture(int* width, int* height) {
  HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(150), "JPEGFILE");
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
  int components = 0;
  stbi_uc* rgb = stbi_load_from_memory(bytes, int(SizeofResource(nullptr, resource)), width, height, &components, 3);
  std::vector<BYTE> pixels(rgb, rgb + size_t(*width) * size_t(*height) * 3);
  stbi_image_free(rgb);
  return pixels;
}

class PreviewTest : public SettingsProgramTest {};

}  // namespace

TEST_F(PreviewTest, AtItsOwnSizeThePictureIsUprightAndTheLoopEndsWithTheLentWindow) {
  int width = 0, height = 0;
  const std::vector<BYTE> picture = DecodedPicture(&width, &height);
  ASSERT_EQ(width, 152);
  ASSERT_EQ(height, 112);
  const Captured shown = RunInLentWindow(152, 112);
  ASSERT_TRUE(shown.painted);
  EXPECT_TRUE(shown.repaintedSame);
  ASSERT_EQ(shown.width, 152);
  ASSERT_EQ(shown.height, 112);
  double difference = 0, flippedDifference = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const DWORD pixel = shown.pixels[size_t(y) * 152 + size_t(x)];
      for (int c = 0; c < 3; ++c) {
        const int value = int((pixel >> (16 - 8 * c)) & 0xFF);
        difference += std::abs(value - picture[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]);
        flippedDifference += std::abs(value - picture[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3 + size_t(c)]);
      }
    }
  }
  const double samples = 152.0 * 112.0 * 3.0;
  EXPECT_LT(difference / samples, 3.0);
  EXPECT_LT(difference, flippedDifference / 2);
}

TEST_F(PreviewTest, ALargerAreaIsFilledWithTheStretchedPicture) {
  int width = 0, height = 0;
  const std::vector<BYTE> picture = DecodedPicture(&width, &height);
  const Captured shown = RunInLentWindow(300, 200);
  ASSERT_TRUE(shown.painted);
  ASSERT_EQ(shown.width, 300);
  ASSERT_EQ(shown.height, 200);
  // Corners and centre follow the picture's (nearest source pixel, within the bilinear spread).
  const struct {
    int x, y, sx, sy;
  } points[] = {{0, 0, 0, 0}, {299, 0, 151, 0}, {0, 199, 0, 111}, {299, 199, 151, 111}, {150, 100, 76, 56}};
  for (const auto& p : points) {
    const DWORD pixel = shown.pixels[size_t(p.y) * 300 + size_t(p.x)];
    for (int c = 0; c < 3; ++c) {
      const int value = int((pixel >> (16 - 8 * c)) & 0xFF);
      EXPECT_NEAR(value, picture[(size_t(p.sy) * size_t(width) + size_t(p.sx)) * 3 + size_t(c)], 24) << p.x << "," << p.y;
    }
  }
}

TEST_F(PreviewTest, ALentNumberThatIsNoWindowEndsAtOnceWithOneLine) {
  testlog::LogMark mark;
  RunPreview(GetModuleHandleA(nullptr), HWND(uintptr_t(12345678)));
  RunPreview(GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(testlog::CountOf(mark.Since(), "Preview: "), 2) << mark.Since();
}

TEST_F(PreviewTest, WithoutItsPictureThePreviewStillPaintsTheClassBackground) {
  // A module without resource "JPEGFILE" 150: the window comes without a picture.
  const Captured shown = RunInLentWindow(40, 30, GetModuleHandleA("kernel32.dll"));
  ASSERT_TRUE(shown.painted);
  ASSERT_EQ(shown.pixels.size(), 40u * 30u);
  for (DWORD pixel : shown.pixels) ASSERT_EQ(pixel, 0xFFFFFFu);
}
