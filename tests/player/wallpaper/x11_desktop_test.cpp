// The "/w" player on X11 without a window manager, on the gl back end: the test starts itself under
// `xvfb-run` on a screen of two RandR monitors; the child gives the root a background colour, starts
// the player and reads the screen back. The wallpaper is drawn into the root itself (the player maps
// no window): it shows inside the player's monitor and below a test client's window; the other monitor
// keeps the background. "Stop" from the tray menu clears it; "Start" brings it back; once the player
// has ended on the wallpaper's quit event the whole root is the background again. The screens go to
// build/proof/wallpaper/.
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

#include <fcntl.h>
#include <unistd.h>

#include "player/player_process.h"
#include "support/on_path.h"
#include "support/test_env.h"
#include "support/x11_client.h"
#include "support/x11_stand_in_manager.h"

#include <lumivale/user_testhooks.h>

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

using Area = x11client::ImageFigures;

// Luma figures of a rectangle of the screen and the count of its pixels other than `expected`.
Area ReadArea(Display* display, const RECT& r, unsigned long expected, XImage** keep = nullptr) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), r.left, r.top, unsigned(r.right - r.left),
                            unsigned(r.bottom - r.top), AllPlanes, ZPixmap);
  const Area area = x11client::FiguresOf(image, expected);
  if (keep)
    *keep = image;
  else if (image)
    XDestroyImage(image);
  return area;
}

// Pixels of the whole screen other than `expected`, leaving out `hole`.
long OtherPixelsOutside(Display* display, const RECT& hole, unsigned long expected, XImage** keep = nullptr) {
  const int width = DisplayWidth(display, DefaultScreen(display)), height = DisplayHeight(display, DefaultScreen(display));
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), AllPlanes,
                            ZPixmap);
  if (!image) return -1;
  long other = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((x < hole.left || x >= hole.right || y < hole.top || y >= hole.bottom) &&
          (XGetPixel(image, x, y) & 0xFFFFFF) != expected)
        ++other;
  if (keep)
    *keep = image;
  else
    XDestroyImage(image);
  return other;
}

// Mapped windows on the root other than `except`.
int MappedTopLevelWindows(Display* display, Window except) {
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  int mapped = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) return -1;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (children[i] != except && XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state != IsUnmapped)
      ++mapped;
  }
  if (children) XFree(children);
  return mapped;
}

// The player's window under its desktop host.
HWND FindPlayer() {
  for (const char* host : {"WorkerW", "Progman"})
    for (HWND parent = FindWindowExA(nullptr, nullptr, host, nullptr); parent;
         parent = FindWindowExA(nullptr, parent, host, nullptr))
      if (HWND window = FindWindowExA(parent, nullptr, "Direct3D Window", nullptr)) return window;
  return nullptr;
}

// A tray menu command: the answer the next menu gives, then a right click on the icon (the callback
// message the tray would post to the player's window).
bool ChooseFromTrayMenu(const std::string& answers, HWND window, int command) {
  std::ofstream(answers) << "menu.answer=" << command << "\n";
  return PostMessageA(window, WM_USER + 1000, 15, WM_RBUTTONUP) != FALSE;
}

// The scene in the player's monitor right of where the test client's window goes, sky to grass (the
// luma thresholds of the scene window test, and hardly a pixel of the background); bounded wait.
bool SceneShows(Display* display) {
  const RECT beside = {460, kPlayerMonitor.top, kPlayerMonitor.right, kPlayerMonitor.bottom};
  const long pixels = (beside.right - beside.left) * (beside.bottom - beside.top);
  auto shows = [&](const Area& scene) {
    return scene.lumaMean >= 16.0 / 255.0 && scene.lumaDeviation > 10.0 / 255.0 && scene.otherPixels > pixels * 9 / 10;
  };
  Area scene;
  for (int i = 0; i < 120; ++i) {
    if (i) Sleep(500);
    scene = ReadArea(display, beside, kBackground);
    if (shows(scene)) break;
  }
  std::fprintf(stderr, "wallpaper luma mean %.4f, deviation %.4f, %ld of %ld pixels not the background\n",
               scene.lumaMean, scene.lumaDeviation, scene.otherPixels, pixels);
  return shows(scene);
}

// The screen as it is now, kept as `name`.
void KeepScreen(Display* display, const std::string& name) {
  XImage* screen = nullptr;
  ReadArea(display, {0, 0, 1920, 1080}, kBackground, &screen);
  if (!screen) return;
  x11client::KeepPicture(screen, LUMIVALE_PROOF_DIR, name);
  XDestroyImage(screen);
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
  const std::string answers = testenv::Home() + "/answers.txt", errors = testenv::Home() + "/player-stderr.txt";
  std::ofstream(answers) << "";
  unsetenv("LUMIVALE_D3D_BACKEND");  // the default back end draws
  // The player's standard error (where the window layer reports X errors) goes to a file.
  const int savedError = dup(2);
  const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  PLAYER_CHILD_CHECK(savedError >= 0 && errorFile >= 0 && dup2(errorFile, 2) == 2, 12);
  player = kerneltest::StartChild("\"" + platform::ToWindowsPath(kPlayer) + "\" /w",
                                  {"LUMIVALE_WINDOW_BACKEND=x11", "LUMIVALE_PLATFORM_ANSWERS=" + answers});
  dup2(savedError, 2);
  close(errorFile);
  close(savedError);
  PLAYER_CHILD_CHECK(player.hProcess != nullptr, 12);

  bool loaded = false;
  for (int i = 0; i < 6000 && !loaded; ++i, Sleep(20)) {
    const std::string log = ReadText(logFolder + "/Lumivale.log");
    loaded = log.find("Init units\n") != std::string::npos || log.find("Hide units\n") != std::string::npos;
  }
  PLAYER_CHILD_CHECK(loaded, 13);
  Sleep(4000);

  // The scene inside the player's monitor (the luma thresholds of the scene window test), drawn on the
  // root: the player maps no window of its own.
  PLAYER_CHILD_CHECK(SceneShows(test), 14);
  PLAYER_CHILD_CHECK(ReadArea(test, kOtherMonitor, kBackground).otherPixels == 0, 15);
  PLAYER_CHILD_CHECK(MappedTopLevelWindows(test, None) == 0, 22);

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
  KeepScreen(test, "root");

  // "Stop" leaves the desktop's background where the wallpaper was, the client's window untouched;
  // "Start" draws it again.
  HWND window = FindPlayer();
  PLAYER_CHILD_CHECK(window != nullptr, 17);
  PLAYER_CHILD_CHECK(ChooseFromTrayMenu(answers, window, 1003), 23);
  long left = -1;
  for (int i = 0; i < 200 && left != 0; ++i, Sleep(50)) left = OtherPixelsOutside(test, clientRect, kBackground);
  PLAYER_CHILD_CHECK(left == 0, 24);
  PLAYER_CHILD_CHECK(ReadArea(test, clientRect, kClient).otherPixels == 0, 25);
  KeepScreen(test, "stopped");
  PLAYER_CHILD_CHECK(ChooseFromTrayMenu(answers, window, 1002), 26);
  PLAYER_CHILD_CHECK(SceneShows(test), 27);
  KeepScreen(test, "started");

  // The wallpaper's quit event ends it; the desktop is the background again around the client's window,
  // which keeps its pixels.
  HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quenvardis Animated Wallpaper event");
  PLAYER_CHILD_CHECK(quit != nullptr, 18);
  SetEvent(quit);
  CloseHandle(quit);
  PLAYER_CHILD_CHECK(kerneltest::FinishChild(player, 30000) == 0, 19);
  const std::string log = ReadText(logFolder + "/Lumivale.log");
  PLAYER_CHILD_CHECK(log.find("X error") == std::string::npos, 20);
  const std::string stderrText = ReadText(errors);
  if (stderrText.find("X error") != std::string::npos) std::fprintf(stderr, "%s", stderrText.c_str());
  PLAYER_CHILD_CHECK(stderrText.find("X error") == std::string::npos, 28);
  PLAYER_CHILD_CHECK(OtherPixelsOutside(test, clientRect, kBackground) == 0, 29);
  PLAYER_CHILD_CHECK(ReadArea(test, clientRect, kClient).otherPixels == 0, 30);
  KeepScreen(test, "ended");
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

// Under a stand-in window manager offering the desktop type, another client's icon view with no
// compositor would hide a wallpaper behind it: composition reads off, the overlay path finds no overlay
// hardware and the player says so in its box and ends with 0.
TEST(WallpaperX11Child, AnIconViewWithoutACompositorEndsInTheSetupBox) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  PROCESS_INFORMATION player = {};
  x11client::StandInManager manager;
  PLAYER_CHILD_CHECK(manager.display() != nullptr, 10);
  manager.AddIconView();
  PLAYER_CHILD_CHECK(!PreparePlayerLogs("wallpaper-x11-logs").empty(), 11);
  player = kerneltest::StartChild("\"" + platform::ToWindowsPath(kPlayer) + "\" /w",
                                  {"LUMIVALE_WINDOW_BACKEND=x11", "LUMIVALE_MSGBOX_ANSWER=1"});
  PLAYER_CHILD_CHECK(player.hProcess != nullptr, 12);
  PLAYER_CHILD_CHECK(kerneltest::FinishChild(player, 120000) == 0, 13);
  const std::vector<platform::MessageBoxRecord> boxes = platform::ReadMessageBoxRecords();
  PLAYER_CHILD_CHECK(boxes.size() == 1, 14);
  PLAYER_CHILD_CHECK(boxes[0].text == "Failed to setup wallpaper" && boxes[0].caption == "Error", 15);
  PLAYER_CHILD_CHECK((boxes[0].type & MB_ICONMASK) == MB_ICONHAND, 16);
  ExitProcess(0);
}

TEST(WallpaperX11, AnIconViewWithoutACompositorEndsInTheSetupBox) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  EXPECT_EQ(RunChildUnderXvfb("WallpaperX11Child.AnIconViewWithoutACompositorEndsInTheSetupBox", "1024x768x24", 180000),
            0u);
}
