// The built player draws the scene into its X11 window: the test starts itself under `xvfb-run`; the
// child starts the player on the X11 window back end and the default Direct3D back end, waits for the
// end of loading, reads the window's pixels until they show a non-uniform picture, then closes it.
// Skipped where xvfb-run is missing.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "player/player_process.h"
#include "support/on_path.h"

WORD GetTranslationResourceId() { return 111; }

using namespace kerneltest;
using namespace x11player;

namespace {

// The player's full-screen window: the mapped, undecorated top-level one; 0 while there is none.
Window PlayerWindow(Display* display) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr, found = 0;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.override_redirect)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// The mean and standard deviation of the window's luma, in 0..1; {-1, -1} when it cannot be read.
std::pair<double, double> WindowLuma(Display* display, Window window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.width <= 0 || a.height <= 0) return {-1.0, -1.0};
  XImage* image = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!image) return {-1.0, -1.0};
  auto channel = [](unsigned long pixel, unsigned long mask) {
    if (!mask) return 0.0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    return double((pixel & mask) >> shift) / double(mask >> shift);
  };
  double sum = 0.0, squares = 0.0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      const double l = 0.299 * channel(p, image->red_mask) + 0.587 * channel(p, image->green_mask) +
                       0.114 * channel(p, image->blue_mask);
      sum += l;
      squares += l * l;
    }
  XDestroyImage(image);
  const double count = double(a.width) * double(a.height);
  const double mean = sum / count;
  return {mean, std::sqrt(std::max(0.0, squares / count - mean * mean))};
}

}  // namespace

TEST(SceneWindowChild, TheWindowShowsTheScene) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  PROCESS_INFORMATION player = {};
  Display* test = XOpenDisplay(nullptr);
  PLAYER_CHILD_CHECK(test != nullptr, 10);

  const std::string logFolder = PreparePlayerLogs("scene-window-logs");
  PLAYER_CHILD_CHECK(!logFolder.empty(), 11);
  unsetenv("LUMIVALE_D3D_BACKEND");  // the default back end draws
  player = StartPlayerOnX11();
  PLAYER_CHILD_CHECK(player.hProcess != nullptr, 13);

  // Loading ends with the units' line, whichever way they went.
  bool loaded = false;
  for (int i = 0; i < 6000 && !loaded; ++i, Sleep(20)) {
    const std::string log = ReadText(logFolder + "/Lumivale.log");
    loaded = log.find("Init units\n") != std::string::npos || log.find("Hide units\n") != std::string::npos;
  }
  PLAYER_CHILD_CHECK(loaded, 14);
  Sleep(4000);

  std::pair<double, double> luma = {-1.0, -1.0};
  bool shown = false;
  for (int i = 0; i < 120 && !shown; ++i) {
    if (i) Sleep(500);
    const Window window = PlayerWindow(test);
    if (!window) continue;
    luma = WindowLuma(test, window);
    shown = luma.first >= 16.0 / 255.0 && luma.second > 10.0 / 255.0;
  }
  std::fprintf(stderr, "window luma mean %.4f, deviation %.4f\n", luma.first, luma.second);
  PLAYER_CHILD_CHECK(shown, 15);

  PLAYER_CHILD_CHECK(ClosePlayer(player, 30000), 18);
  XCloseDisplay(test);
  ExitProcess(0);
}

TEST(SceneWindow, TheWindowShowsTheSceneAndClosesCleanly) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  EXPECT_EQ(RunChildUnderXvfb("SceneWindowChild.TheWindowShowsTheScene", "1024x768x24", 240000), 0u);
}
