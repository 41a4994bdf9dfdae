// The "/w" player and its tray icon on real X11 desktops from Debian, each row under its own `xvfb-run`
// (1024 x 768): xcompmgr without a window manager, before and after the wallpaper starts (a client's
// window keeps its own pixels, the scene shows beside it); openbox with xcompmgr and another client's
// desktop-type window, opaque (the set-up box and the log line naming it) or ARGB (the scene shows
// through it); trayer (the icon docks at least 16 pixels wide, a right click opens the menu, End and
// Return choose Exit). Each program is started and ended by its process id. Rows whose program is not
// installed are skipped. The screens go to build/proof/desktops/.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/user/stand_in_tray.h"
#include "player/player_process.h"
#include "player/wallpaper/player_window.h"
#include "support/on_path.h"
#include "support/test_env.h"
#include "support/x11_client.h"

WORD GetTranslationResourceId() { return 111; }

using namespace kerneltest;
using namespace x11player;

namespace {

const RECT kScreen = {0, 0, 1024, 768};
const RECT kLogo = {400, 300, 600, 500};      // xlogo's window
const RECT kBeside = {640, 0, 1024, 768};     // the scene, clear of xlogo
const char kLogoGeometry[] = "200x200+400+300";
const unsigned long kLowered = 0xE0E0E0;      // a window put at the bottom of the stack

// Polls `done` every 20 ms for at most `ms`; whether it came true.
bool Until(DWORD ms, const std::function<bool()>& done) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
}

// A Debian program under test, started and ended by its process id.
struct Program {
  PROCESS_INFORMATION info = {};
  explicit Program(const std::string& line) { info = StartChild(line); }
  ~Program() { End(); }
  bool Started() const { return info.hProcess != nullptr; }
  void End() {
    if (!info.hProcess) return;
    TerminateProcess(info.hProcess, 1);
    FinishChild(info, 5000);
  }
};

bool SelectionOwned(Display* display, const char* name) {
  return XGetSelectionOwner(display, XInternAtom(display, name, False)) != None;
}

// Luma figures of a rectangle of the screen, and its pixels other than `expected`.
x11client::ImageFigures ReadArea(Display* display, const RECT& r, unsigned long expected = kLowered) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), r.left, r.top, unsigned(r.right - r.left),
                            unsigned(r.bottom - r.top), AllPlanes, ZPixmap);
  const x11client::ImageFigures figures = x11client::FiguresOf(image, expected);
  if (image) XDestroyImage(image);
  return figures;
}

// The scene (sky to grass: some light, much variation) rather than a plain colour or black.
bool SceneIn(Display* display, const RECT& r) {
  const x11client::ImageFigures area = ReadArea(display, r);
  return area.lumaMean >= 16.0 / 255.0 && area.lumaDeviation > 10.0 / 255.0;
}

// xlogo's white ground with its black logo reads light.
bool LogoShows(Display* display) { return ReadArea(display, kLogo).lumaMean >= 0.6; }

void KeepScreen(Display* display, const std::string& name, const RECT& r = kScreen) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), r.left, r.top, unsigned(r.right - r.left),
                            unsigned(r.bottom - r.top), AllPlanes, ZPixmap);
  if (!image) return;
  x11client::KeepPicture(image, LUMIVALE_PROOF_DIR, name);
  XDestroyImage(image);
}

// Every window under `top` (itself included) whose name is `name`.
void FindNamed(Display* display, Window top, const std::string& name, std::vector<Window>* found) {
  if (x11client::Utf8Property(display, top, "_NET_WM_NAME") == name ||
      x11client::Utf8Property(display, top, "WM_NAME") == name)
    found->push_back(top);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, top, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) FindNamed(display, children[i], name, found);
  if (children) XFree(children);
}

// The viewable window named `name`; 0 when there is none.
Window ViewableNamed(Display* display, const std::string& name) {
  std::vector<Window> found;
  FindNamed(display, DefaultRootWindow(display), name, &found);
  for (Window window : found) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) return window;
  }
  return 0;
}

// A window's rectangle on the root.
RECT RootRectOf(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return {0, 0, 0, 0};
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y, x + attributes.width, y + attributes.height};
}

// A desktop-type window of this test (another client than the player) over the whole screen, managed
// by the window manager: opaque black (the screen's visual) or ARGB and fully transparent.
Window MakeIconView(Display* display, bool argb) {
  const Window root = DefaultRootWindow(display);
  XSetWindowAttributes attributes = {};
  unsigned long mask = CWBackPixel | CWBorderPixel;
  int depth = CopyFromParent;
  Visual* visual = nullptr;
  XVisualInfo info;
  if (argb && XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info)) {
    depth = 32;
    visual = info.visual;
    attributes.colormap = XCreateColormap(display, root, visual, AllocNone);
    mask |= CWColormap;
  }
  attributes.background_pixel = 0;  // black, or with an ARGB visual nothing at all
  Window view = XCreateWindow(display, root, 0, 0, 1024, 768, 0, depth, InputOutput, visual, mask, &attributes);
  Atom desktopType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  XChangeProperty(display, view, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&desktopType), 1);
  XClassHint hint = {const_cast<char*>("iconview"), const_cast<char*>("TestIconView")};
  XSetClassHint(display, view, &hint);
  XMapWindow(display, view);
  XSync(display, False);
  return view;
}

// A window list of the root (_NET_CLIENT_LIST, _NET_CLIENT_LIST_STACKING bottom first).
std::vector<unsigned long> RootList(Display* display, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> list;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0, 1024, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success && data && format == 32)
    list.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
  if (data) XFree(data);
  return list;
}

// Whether the window manager lists `window` among its clients.
bool Managed(Display* display, Window window) {
  const std::vector<unsigned long> clients = RootList(display, "_NET_CLIENT_LIST");
  return std::find(clients.begin(), clients.end(), window) != clients.end();
}

// Whether the window manager stacks a client below `window` (the player's desktop window: the only other).
bool ClientBelow(Display* display, Window window) {
  const std::vector<unsigned long> stacking = RootList(display, "_NET_CLIENT_LIST_STACKING");
  const auto at = std::find(stacking.begin(), stacking.end(), window);
  return at != stacking.end() && at != stacking.begin();
}

// The child's side of a row: a display of its own, the player's log folder and the player.
struct Row {
  Display* test = nullptr;
  std::string logFolder;
  PROCESS_INFORMATION player = {};

  bool Open(const std::string& logName) {
    test = XOpenDisplay(nullptr);
    logFolder = PreparePlayerLogs(logName);
    return test && !logFolder.empty();
  }
  bool StartPlayer(const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"LUMIVALE_WINDOW_BACKEND=x11"};
    all.insert(all.end(), env.begin(), env.end());
    unsetenv("LUMIVALE_D3D_BACKEND");  // the default back end draws
    player = StartChild("\"" + platform::ToWindowsPath(kPlayer) + "\" /w", all);
    return player.hProcess != nullptr;
  }
  std::string Log() const { return ReadText(logFolder + "/Lumivale.log"); }
  // The scene's first frame is done and `r` shows it. The loading screen fades out over the first
  // frames: the pictures wait (bounded) until the light of `r` settles.
  bool SceneShows(const RECT& r) {
    if (!Until(120000, [&] { return Log().find("Total video memory used") != std::string::npos; }) ||
        !Until(10000, [&] { return SceneIn(test, r); }))
      return false;
    double before = -1.0;
    Until(15000, [&] {
      const double now = ReadArea(test, r).lumaMean;
      const bool settled = std::fabs(now - before) < 0.005;
      before = now;
      if (!settled) Sleep(200);
      return settled;
    });
    return SceneIn(test, r);
  }
  // The wallpaper's quit event ends it: exit code 0.
  bool Quit() {
    HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quenvardis Animated Wallpaper event");
    if (!quit) return false;
    SetEvent(quit);
    CloseHandle(quit);
    const bool ended = FinishChild(player, 30000) == 0;
    player = {};
    return ended;
  }
};

// The parent's side: the child test under its own xvfb-run.
void RunRow(const char* childTest, const std::vector<const char*>& programs) {
  for (const char* program : programs)
    if (!OnPath(program)) GTEST_SKIP() << program << " is not installed";
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  EXPECT_EQ(RunChildUnderXvfb(std::string("WallpaperDesktopsX11Child.") + childTest, "1024x768x24", 240000), 0u);
}

}  // namespace

// xcompmgr runs before the wallpaper, no window manager: the scene shows in a window of the player's at
// the bottom of the stack, which the compositor draws under xlogo's.
TEST(WallpaperDesktopsX11Child, CompositorBeforeTheWallpaper) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  Row row;
  PROCESS_INFORMATION& player = row.player;
  PLAYER_CHILD_CHECK(row.Open("desktops-logs"), 10);
  Program compositor("xcompmgr");
  PLAYER_CHILD_CHECK(compositor.Started() && Until(10000, [&] { return SelectionOwned(row.test, "_NET_WM_CM_S0"); }),
                     11);
  Program logo(std::string("xlogo -geometry ") + kLogoGeometry);
  PLAYER_CHILD_CHECK(logo.Started() && Until(10000, [&] { return LogoShows(row.test); }), 12);
  PLAYER_CHILD_CHECK(row.StartPlayer(), 13);
  PLAYER_CHILD_CHECK(row.SceneShows(kBeside), 14);
  // Frame after frame, xlogo keeps its pixels.
  for (int i = 0; i < 10; ++i, Sleep(100)) PLAYER_CHILD_CHECK(LogoShows(row.test) && SceneIn(row.test, kBeside), 15);
  std::fprintf(stderr, "xlogo luma %.3f\n", ReadArea(row.test, kLogo).lumaMean);
  // A window another client puts at the bottom of the stack: the player's goes below it again.
  const RECT low = {100, 500, 300, 650};
  XSetWindowAttributes attributes = {};
  attributes.background_pixel = kLowered;
  attributes.override_redirect = True;
  const Window lowered = XCreateWindow(row.test, DefaultRootWindow(row.test), low.left, low.top, 200, 150, 0,
                                       CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect,
                                       &attributes);
  XMapWindow(row.test, lowered);
  XLowerWindow(row.test, lowered);
  XSync(row.test, False);
  PLAYER_CHILD_CHECK(Until(2000, [&] { return ReadArea(row.test, low).otherPixels == 0; }), 17);
  KeepScreen(row.test, "xcompmgr-first");
  PLAYER_CHILD_CHECK(row.Quit(), 16);
  ExitProcess(0);
}

TEST(WallpaperDesktopsX11, CompositorBeforeTheWallpaper) {
  RunRow("CompositorBeforeTheWallpaper", {"xcompmgr", "xlogo"});
}

// xcompmgr starts after the wallpaper and ends again: the drawing moves from the root to the player's
// bottom window and back, without a restart.
TEST(WallpaperDesktopsX11Child, CompositorAfterTheWallpaper) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  Row row;
  PROCESS_INFORMATION& player = row.player;
  PLAYER_CHILD_CHECK(row.Open("desktops-logs"), 10);
  Program logo(std::string("xlogo -geometry ") + kLogoGeometry);
  PLAYER_CHILD_CHECK(logo.Started() && Until(10000, [&] { return LogoShows(row.test); }), 11);
  PLAYER_CHILD_CHECK(row.StartPlayer(), 12);
  PLAYER_CHILD_CHECK(row.SceneShows(kBeside), 13);
  KeepScreen(row.test, "root-before-xcompmgr");

  Program compositor("xcompmgr");
  PLAYER_CHILD_CHECK(compositor.Started() && Until(10000, [&] { return SelectionOwned(row.test, "_NET_WM_CM_S0"); }),
                     14);
  const DWORD started = GetTickCount();
  // Within two seconds xlogo reads as itself again, and stays so frame after frame.
  auto both = [&] { return LogoShows(row.test) && SceneIn(row.test, kBeside); };
  PLAYER_CHILD_CHECK(Until(2000, [&] { return both(); }), 15);
  std::fprintf(stderr, "path switched %lu ms after xcompmgr took the selection\n",
               static_cast<unsigned long>(GetTickCount() - started));
  for (int i = 0; i < 10; ++i, Sleep(100)) PLAYER_CHILD_CHECK(both(), 16);
  KeepScreen(row.test, "xcompmgr-after");

  // The compositor ends: the root path again, the scene still beside xlogo.
  compositor.End();
  PLAYER_CHILD_CHECK(Until(5000, [&] { return !SelectionOwned(row.test, "_NET_WM_CM_S0"); }), 17);
  PLAYER_CHILD_CHECK(Until(5000, [&] { return both(); }), 18);
  KeepScreen(row.test, "xcompmgr-ended");
  PLAYER_CHILD_CHECK(row.Quit(), 19);
  ExitProcess(0);
}

TEST(WallpaperDesktopsX11, CompositorAfterTheWallpaper) {
  RunRow("CompositorAfterTheWallpaper", {"xcompmgr", "xlogo"});
}

// openbox and xcompmgr with another client's desktop-type window: an opaque one covers the wallpaper,
// so composition reads as off, the overlay path ends in the "Failed to setup wallpaper" box and the log
// names the window; through an ARGB one the scene shows.
TEST(WallpaperDesktopsX11Child, IconViewUnderOpenboxAndXcompmgr) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  const char* argbSet = std::getenv("LUMIVALE_TEST_ARGB");
  const bool argb = argbSet && std::string(argbSet) == "1";
  Row row;
  PROCESS_INFORMATION& player = row.player;
  PLAYER_CHILD_CHECK(row.Open("desktops-logs"), 10);
  Program manager("openbox --sm-disable");
  PLAYER_CHILD_CHECK(manager.Started() && Until(10000, [&] { return SelectionOwned(row.test, "WM_S0"); }), 11);
  Program compositor("xcompmgr");
  PLAYER_CHILD_CHECK(compositor.Started() && Until(10000, [&] { return SelectionOwned(row.test, "_NET_WM_CM_S0"); }),
                     12);
  // A map request made while openbox is still starting can be lost: map again until it manages it.
  const Window view = MakeIconView(row.test, argb);
  bool managed = false;
  for (int i = 0; i < 20 && !managed; ++i) {
    managed = Until(500, [&] { return Managed(row.test, view); });
    if (!managed) {
      XUnmapWindow(row.test, view);
      XMapWindow(row.test, view);
      XSync(row.test, False);
    }
  }
  PLAYER_CHILD_CHECK(managed, 13);

  if (!argb) {
    PLAYER_CHILD_CHECK(row.StartPlayer(), 15);
    Window box = 0;
    PLAYER_CHILD_CHECK(Until(120000, [&] { return (box = ViewableNamed(row.test, "Error")) != 0; }), 16);
    Sleep(300);  // drawn
    KeepScreen(row.test, "openbox-opaque-icon-view-box");
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(view));
    const std::string log = row.Log();
    std::fprintf(stderr, "%s", log.c_str());
    PLAYER_CHILD_CHECK(CountOf(log, std::string("the desktop window ") + id + " (iconview/TestIconView)") == 1, 17);
    x11client::RequestClose(row.test, box);
    PLAYER_CHILD_CHECK(FinishChild(player, 30000) == 0, 18);
    ExitProcess(0);
  }

  PLAYER_CHILD_CHECK(row.StartPlayer(), 20);
  PLAYER_CHILD_CHECK(Until(120000, [&] { return ClientBelow(row.test, view); }), 21);
  PLAYER_CHILD_CHECK(row.SceneShows(kScreen), 22);
  KeepScreen(row.test, "openbox-argb-icon-view");
  PLAYER_CHILD_CHECK(row.Log().find("covers the wallpaper") == std::string::npos, 23);
  PLAYER_CHILD_CHECK(row.Quit(), 24);
  ExitProcess(0);
}

TEST(WallpaperDesktopsX11, OpaqueIconViewUnderOpenboxAndXcompmgrEndsInTheSetupBox) {
  setenv("LUMIVALE_TEST_ARGB", "0", 1);
  RunRow("IconViewUnderOpenboxAndXcompmgr", {"openbox", "xcompmgr"});
}

TEST(WallpaperDesktopsX11, ArgbIconViewUnderOpenboxAndXcompmgrShowsTheScene) {
  setenv("LUMIVALE_TEST_ARGB", "1", 1);
  RunRow("IconViewUnderOpenboxAndXcompmgr", {"openbox", "xcompmgr"});
}

// trayer sizes its icons by their hints: ours docks at least 16 pixels wide, a right click on its centre
// opens the menu, End and Return choose Exit and the player ends with 0.
TEST(WallpaperDesktopsX11Child, TrayerDocksTheIcon) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  Row row;
  PROCESS_INFORMATION& player = row.player;
  PLAYER_CHILD_CHECK(row.Open("desktops-logs"), 10);
  int event = 0, error = 0, major = 0, minor = 0;
  PLAYER_CHILD_CHECK(XTestQueryExtension(row.test, &event, &error, &major, &minor), 11);
  Program tray("trayer --edge top --align right --widthtype request --height 28 --SetDockType true");
  PLAYER_CHILD_CHECK(tray.Started() && Until(10000, [&] { return SelectionOwned(row.test, "_NET_SYSTEM_TRAY_S0"); }),
                     12);
  PLAYER_CHILD_CHECK(row.StartPlayer(), 13);
  Window icon = 0;
  RECT at = {0, 0, 0, 0};
  const bool docked = Until(120000, [&] {
    icon = ViewableNamed(row.test, "Lumivale 3D Animated Wallpaper");
    if (icon) at = RootRectOf(row.test, icon);
    return icon && at.right - at.left >= 16 && at.bottom - at.top >= 16;
  });
  std::fprintf(stderr, "icon at %d,%d %d x %d\n", int(at.left), int(at.top), int(at.right - at.left),
               int(at.bottom - at.top));
  PLAYER_CHILD_CHECK(docked, 14);
  // Painted: more than the panel's one colour.
  PLAYER_CHILD_CHECK(Until(5000, [&] { return ReadArea(row.test, RootRectOf(row.test, icon)).lumaDeviation > 0.05; }),
                     19);
  KeepScreen(row.test, "trayer-icon", {924, 0, 1024, 50});

  XTestFakeMotionEvent(row.test, -1, int(at.left + at.right) / 2, int(at.top + at.bottom) / 2, 0);
  XTestFakeButtonEvent(row.test, 3, True, 0);
  XTestFakeButtonEvent(row.test, 3, False, 0);
  XSync(row.test, False);
  PLAYER_CHILD_CHECK(Until(5000, [&] { return testtray::PopupMenuShown(row.test); }), 15);
  Sleep(300);  // drawn
  KeepScreen(row.test, "trayer-menu", {624, 0, 1024, 400});
  testtray::Key(row.test, XK_End);
  testtray::Key(row.test, XK_Return);
  PLAYER_CHILD_CHECK(FinishChild(player, 30000) == 0, 16);
  ExitProcess(0);
}

TEST(WallpaperDesktopsX11, TrayerDocksTheIcon) { RunRow("TrayerDocksTheIcon", {"trayer"}); }
