// The "/w" player on X11 without a window manager, on the gl back end: the test starts itself under
// `xvfb-run` on a screen of two RandR monitors; the child gives the root a background colour, starts
// the player and reads the screen back. The wallpaper shows inside the player's monitor and below a
// test client's window; the other monitor keeps the background, and so does the whole screen once the
// player has ended on the wallpaper's quit event. The screen goes to build/proof/wallpaper/.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "player/player_process.h"
#include "support/on_path.h"

WORD GetTranslationResourceId() { return 111; }

using namespace kerneltest;
using namespace x11player;

namespace {

const RECT kPlayerMonitor = {0, 0, 1024, 768};
const RECT kOtherMonitor = {1024, 100, 1920, 700};
const unsigned long kBackground = 0x204060;  // the root's colour (24-bit TrueColor)
const unsigned long kClient = 0xC08020;      // the test client's window

Display* DefineTwoMonitors() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 1);
  const RECT rects[2] = {kPlayerMonitor, kOtherMonitor};
  for (int i = 0; i < 2; ++i) {
    monitor->name = XInternAtom(display, i == 0 ? "LEFT" : "RIGHT", False);
    monitor->x = rects[i].left;
    monitor->y = rects[i].top;
    monitor->width = rects[i].right - rects[i].left;
    monitor->height = rects[i].bottom - rects[i].top;
    monitor->mwidth = 300;
    monitor->mheight = 200;
    monitor->primary = i == 0;
    monitor->noutput = i == 0 ? 1 : 0;
    monitor->outputs[0] = resources->outputs[0];
    XRRSetMonitor(display, root, monitor);
  }
  XSync(display, False);
  XRRFreeMonitors(monitor);
  XRRFreeScreenResources(resources);
  return display;
}

struct Area {
  double lumaMean = -1.0, lumaDeviation = -1.0;
  long otherPixels = -1;  // pixels that are not `expected`
};

// Luma figures of a rectangle of the screen and the count of its pixels other than `expected`.
Area ReadArea(Display* display, const RECT& r, unsigned long expected, XImage** keep = nullptr) {
  Area area;
  XImage* image = XGetImage(display, DefaultRootWindow(display), r.left, r.top, unsigned(r.right - r.left),
                            unsigned(r.bottom - r.top), AllPlanes, ZPixmap);
  if (!image) return area;
  double sum = 0.0, squares = 0.0;
  area.otherPixels = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
      const double l = (0.299 * double(p >> 16) + 0.587 * double((p >> 8) & 255) + 0.114 * double(p & 255)) / 255.0;
      sum += l;
      squares += l * l;
      if (p != expected) ++area.otherPixels;
    }
  const double count = double(image->width) * double(image->height);
  area.lumaMean = sum / count;
  area.lumaDeviation = std::sqrt(std::max(0.0, squares / count - area.lumaMean * area.lumaMean));
  if (keep)
    *keep = image;
  else
    XDestroyImage(image);
  return area;
}

// The image as a PNG through a PPM and ImageMagick's convert, and a contact sheet of the folder.
void KeepPicture(XImage* image, const std::string& folder, const std::string& name) {
  std::system(("mkdir -p '" + folder + "'").c_str());
  const std::string ppm = folder + "/" + name + ".ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << image->width << " " << image->height << "\n255\n";
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        const char rgb[3] = {char((p >> 16) & 255), char((p >> 8) & 255), char(p & 255)};
        out.write(rgb, 3);
      }
  }
  std::system(("convert '" + ppm + "' '" + folder + "/" + name + ".png' && rm -f '" + ppm + "'").c_str());
  std::system(("cd '" + folder + "' && command -v montage >/dev/null && montage -label '%t' -pointsize 14 " +
               "-geometry 640x360+4+4 $(ls *.png | grep -v contact | sort) contact-sheet.jpg >/dev/null 2>&1")
                  .c_str());
}

}  // namespace

TEST(WallpaperX11Child, BehindEveryWindowWithoutAWindowManager) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  PROCESS_INFORMATION player = {};
  Display* test = DefineTwoMonitors();
  PLAYER_CHILD_CHECK(test != nullptr, 10);
  Window root = DefaultRootWindow(test);
  XSetWindowBackground(test, root, kBackground);
  XClearWindow(test, root);
  XSync(test, False);

  const std::string logFolder = PreparePlayerLogs("wallpaper-x11-logs");
  PLAYER_CHILD_CHECK(!logFolder.empty(), 11);
  unsetenv("LUMIVALE_D3D_BACKEND");  // the default back end draws
  player = kerneltest::StartChild("\"" + platform::ToWindowsPath(kPlayer) + "\" /w", {"LUMIVALE_WINDOW_BACKEND=x11"});
  PLAYER_CHILD_CHECK(player.hProcess != nullptr, 12);

  bool loaded = false;
  for (int i = 0; i < 6000 && !loaded; ++i, Sleep(20)) {
    const std::string log = ReadText(logFolder + "/Lumivale.log");
    loaded = log.find("Init units\n") != std::string::npos || log.find("Hide units\n") != std::string::npos;
  }
  PLAYER_CHILD_CHECK(loaded, 13);
  Sleep(4000);

  // The scene inside the player's monitor (the luma thresholds of the scene window test).
  Area scene;
  for (int i = 0; i < 120; ++i) {
    if (i) Sleep(500);
    scene = ReadArea(test, kPlayerMonitor, kBackground);
    if (scene.lumaMean >= 16.0 / 255.0 && scene.lumaDeviation > 10.0 / 255.0) break;
  }
  std::fprintf(stderr, "wallpaper luma mean %.4f, deviation %.4f\n", scene.lumaMean, scene.lumaDeviation);
  PLAYER_CHILD_CHECK(scene.lumaMean >= 16.0 / 255.0 && scene.lumaDeviation > 10.0 / 255.0, 14);
  PLAYER_CHILD_CHECK(ReadArea(test, kOtherMonitor, kBackground).otherPixels == 0, 15);

  // A client's window mapped afterwards lies above the wallpaper with its exact pixels.
  const RECT clientRect = {200, 150, 456, 342};
  XSetWindowAttributes attributes = {};
  attributes.background_pixel = kClient;
  attributes.override_redirect = True;
  Window client = XCreateWindow(test, root, clientRect.left, clientRect.top, 256, 192, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
  XMapWindow(test, client);
  XSync(test, False);
  Sleep(1000);
  PLAYER_CHILD_CHECK(ReadArea(test, clientRect, kClient).otherPixels == 0, 16);
  XImage* screen = nullptr;
  ReadArea(test, {0, 0, 1920, 1080}, kBackground, &screen);
  PLAYER_CHILD_CHECK(screen != nullptr, 17);
  KeepPicture(screen, LUMIVALE_PROOF_DIR, "root");
  XDestroyImage(screen);

  // The wallpaper's quit event ends it; the desktop is the background again.
  HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quenvardis Animated Wallpaper event");
  PLAYER_CHILD_CHECK(quit != nullptr, 18);
  SetEvent(quit);
  CloseHandle(quit);
  PLAYER_CHILD_CHECK(kerneltest::FinishChild(player, 30000) == 0, 19);
  const std::string log = ReadText(logFolder + "/Lumivale.log");
  PLAYER_CHILD_CHECK(log.find("X error") == std::string::npos, 20);
  XUnmapWindow(test, client);
  XSync(test, False);
  Sleep(500);
  PLAYER_CHILD_CHECK(ReadArea(test, kPlayerMonitor, kBackground).otherPixels == 0, 21);
  XCloseDisplay(test);
  ExitProcess(0);
}

TEST(WallpaperX11, BehindEveryWindowWithoutAWindowManager) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  EXPECT_EQ(RunChildUnderXvfb("WallpaperX11Child.BehindEveryWindowWithoutAWindowManager", "1920x1080x24", 240000), 0u);
}
