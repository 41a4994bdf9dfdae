// The player on the X11 back end under Xvfb: the test starts itself under `xvfb-run`; the child defines
// two RandR monitors (keeping its connection open, as the server forgets them with it), starts the
// player with black screens on, and finds one undecorated window on each monitor at its rectangle.
// Skipped where xvfb-run is missing.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player/player_process.h"
#include "support/on_path.h"

WORD GetTranslationResourceId() { return 111; }

using namespace kerneltest;
using namespace x11player;

namespace {

const RECT kMonitors[2] = {{0, 0, 1024, 768}, {1024, 100, 1920, 700}};

Display* DefineTwoMonitors() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 1);
  for (int i = 0; i < 2; ++i) {
    const RECT& r = kMonitors[i];
    monitor->name = XInternAtom(display, i == 0 ? "LEFT" : "RIGHT", False);
    monitor->x = r.left;
    monitor->y = r.top;
    monitor->width = r.right - r.left;
    monitor->height = r.bottom - r.top;
    monitor->mwidth = 300;
    monitor->mheight = 200;
    monitor->primary = i == 0;
    // The first takes the screen's output, so the automatic monitor of that output goes away.
    monitor->noutput = i == 0 ? 1 : 0;
    if (i == 0) monitor->outputs[0] = resources->outputs[0];
    XRRSetMonitor(display, root, monitor);
  }
  XSync(display, False);
  XRRFreeMonitors(monitor);
  XRRFreeScreenResources(resources);
  return display;
}

// The rectangles of the mapped, undecorated top-level windows, sorted.
std::vector<RECT> PopupsOnScreen(Display* display) {
  std::vector<RECT> rects;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return rects;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.override_redirect)
      rects.push_back({a.x, a.y, a.x + a.width, a.y + a.height});
  }
  if (children) XFree(children);
  std::sort(rects.begin(), rects.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });
  return rects;
}

bool SameRects(const std::vector<RECT>& found) {
  return found.size() == 2 && memcmp(&found[0], &kMonitors[0], sizeof(RECT)) == 0 &&
         memcmp(&found[1], &kMonitors[1], sizeof(RECT)) == 0;
}

}  // namespace

TEST(PlayerX11Child, BlackScreensCoverBothMonitors) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  PROCESS_INFORMATION player = {};
  Display* test = DefineTwoMonitors();
  PLAYER_CHILD_CHECK(test != nullptr, 10);

  const std::string logFolder = PreparePlayerLogs("x11-logs");
  PLAYER_CHILD_CHECK(!logFolder.empty(), 11);
  player = StartPlayerOnX11();
  PLAYER_CHILD_CHECK(player.hProcess != nullptr, 13);

  bool started = false;
  for (int i = 0; i < 1500 && !started; ++i, Sleep(20))
    started = ReadText(logFolder + "/Lumivale.log").find("Using device:") != std::string::npos;
  PLAYER_CHILD_CHECK(started, 14);
  std::vector<RECT> found;
  for (int i = 0; i < 500 && !SameRects(found); ++i, Sleep(20)) found = PopupsOnScreen(test);
  for (const RECT& r : found) std::fprintf(stderr, "window %d,%d - %d,%d\n", int(r.left), int(r.top), int(r.right), int(r.bottom));
  PLAYER_CHILD_CHECK(SameRects(found), 15);

  PLAYER_CHILD_CHECK(ClosePlayer(player, 30000), 18);
  XCloseDisplay(test);
  ExitProcess(0);
}

TEST(PlayerX11, WithBlackScreensEachMonitorGetsAWindowAtItsRectangle) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  EXPECT_EQ(RunChildUnderXvfb("PlayerX11Child.BlackScreensCoverBothMonitors", "1920x1080x24", 90000), 0u);
}
