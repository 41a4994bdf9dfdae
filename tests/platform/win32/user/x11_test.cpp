// The X11 back end under Xvfb: the test starts itself under `xvfb-run`; the child defines two RandR
// monitors, then checks that the layer sees them at their rectangles and that a popup made on each has
// exactly that geometry, titles in UTF-8 through the ANSI code page, and events becoming messages.
// Skipped where xvfb-run is missing.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/Xrandr.h>

#include <windows.h>
#include <dwmapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/kernel/kernel_child.h"
#include <lumivale/testhooks.h>
#include "platform/win32/user/window_backend.h"
#include "support/on_path.h"
#include "support/x11_stand_in_manager.h"
#include "support/headless_backend.h"

using namespace kerneltest;

namespace {

// Defines the monitors on the server; the connection must stay open (the server forgets them with it).
Display* DefineTwoMonitors() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 1);
  // The first takes the screen's output, so the automatic monitor of that output goes away.
  monitor->name = XInternAtom(display, "LEFT", False);
  monitor->x = 0;
  monitor->y = 0;
  monitor->width = 1024;
  monitor->height = 768;
  monitor->mwidth = 300;
  monitor->mheight = 200;
  monitor->primary = True;
  monitor->noutput = 1;
  monitor->outputs[0] = resources->outputs[0];
  XRRSetMonitor(display, root, monitor);
  monitor->name = XInternAtom(display, "RIGHT", False);
  monitor->x = 1024;
  monitor->y = 100;
  monitor->width = 896;
  monitor->height = 600;
  monitor->primary = False;
  monitor->noutput = 0;
  XRRSetMonitor(display, root, monitor);
  XSync(display, False);
  XRRFreeMonitors(monitor);
  XRRFreeScreenResources(resources);
  return display;
}

// The window's position and size on the root, once the server has it (bounded wait).
bool RootGeometry(Display* display, unsigned long window, RECT* rect, bool* overrideRedirect) {
  for (int i = 0; i < 500; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
      int x, y;
      Window child;
      XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
      *rect = {x, y, x + attributes.width, y + attributes.height};
      *overrideRedirect = attributes.override_redirect;
      return true;
    }
    Sleep(10);
  }
  return false;
}

}  // namespace

#define CHILD_CHECK(condition, code) \
  if (!(condition)) {                \
    std::fprintf(stderr, "x11 child: %s failed\n", #condition); \
    ExitProcess(code);               \
  }

TEST(X11Child, TwoMonitorsAndAPopupOnEach) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  Display* test = DefineTwoMonitors();
  GetSystemMetrics(SM_CXSCREEN);  // starts the back end, whose X error handler reports and goes on
  CHILD_CHECK(test != nullptr, 10);

  DISPLAY_DEVICEA device;
  std::vector<RECT> rects;
  for (DWORD i = 0;; ++i) {
    device.cb = sizeof device;
    if (!EnumDisplayDevicesA(nullptr, i, &device, 0)) break;
    DEVMODEA mode;
    mode.dmSize = sizeof mode;
    CHILD_CHECK(EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode), 11);
    CHILD_CHECK(mode.dmDisplayFrequency == 60, 12);  // Xvfb's modes tell no rate
    rects.push_back({mode.dmPosition.x, mode.dmPosition.y, LONG(mode.dmPosition.x + mode.dmPelsWidth),
                     LONG(mode.dmPosition.y + mode.dmPelsHeight)});
  }
  CHILD_CHECK(rects.size() == 2, 13);
  CHILD_CHECK(rects[0].left == 0 && rects[0].top == 0 && rects[0].right == 1024 && rects[0].bottom == 768, 14);
  CHILD_CHECK(rects[1].left == 1024 && rects[1].top == 100 && rects[1].right == 1920 && rects[1].bottom == 700, 15);
  CHILD_CHECK(GetSystemMetrics(SM_CMONITORS) == 2, 16);

  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = "Direct3D Window";
  RegisterClassA(&wc);
  std::vector<HWND> windows;
  for (const RECT& rect : rects) {
    HWND window = CreateWindowExA(WS_EX_TOPMOST, "Direct3D Window", "Lumivale", WS_POPUP | WS_VISIBLE, rect.left,
                                  rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr,
                                  nullptr);
    CHILD_CHECK(window != nullptr, 20);
    unsigned long native = platform::NativeWindowHandle(window);
    CHILD_CHECK(native != 0, 21);
    RECT onScreen;
    bool overrideRedirect = false;
    CHILD_CHECK(RootGeometry(test, native, &onScreen, &overrideRedirect), 22);
    CHILD_CHECK(memcmp(&onScreen, &rect, sizeof rect) == 0, 23);
    CHILD_CHECK(overrideRedirect, 24);  // undecorated: no window manager moves it
    windows.push_back(window);
  }

  // Titles are ANSI texts of CP_ACP: 1252's 0x96 is an en dash, 1251's 0xCF 0xF0 are "Пр".
  const struct {
    unsigned codePage;
    const char* ansi;
    const char* utf8;
  } kTitles[] = {{1252, "Konfiguration \x96 1.2", "Konfiguration \xE2\x80\x93 1.2"},
                 {1251, "\xCF\xF0 \xE9", "\xD0\x9F\xD1\x80 \xD0\xB9"}};
  Atom netWmName = XInternAtom(test, "_NET_WM_NAME", False);
  for (const auto& title : kTitles) {
    platform::SetAnsiCodePage(title.codePage);
    SetWindowTextA(windows[1], title.ansi);
    std::string seen;
    for (int i = 0; i < 500 && seen != title.utf8; ++i) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(test, platform::NativeWindowHandle(windows[1]), netWmName, 0, 256, False,
                             AnyPropertyType, &type, &format, &items, &after, &data) == Success && data) {
        seen.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
      }
      if (seen != title.utf8) Sleep(10);
    }
    CHILD_CHECK(seen == title.utf8, 28);
  }
  platform::SetAnsiCodePage(0);

  // Events become messages: a key press on the second window, the close request on the first.
  XEvent key;
  memset(&key, 0, sizeof key);
  key.xkey.type = KeyPress;
  key.xkey.display = test;
  key.xkey.window = platform::NativeWindowHandle(windows[1]);
  key.xkey.root = DefaultRootWindow(test);
  key.xkey.keycode = XKeysymToKeycode(test, XK_a);
  key.xkey.same_screen = True;
  XSendEvent(test, key.xkey.window, True, KeyPressMask, &key);
  XEvent close;
  memset(&close, 0, sizeof close);
  close.xclient.type = ClientMessage;
  close.xclient.window = platform::NativeWindowHandle(windows[0]);
  close.xclient.message_type = XInternAtom(test, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = long(XInternAtom(test, "WM_DELETE_WINDOW", False));
  XSendEvent(test, close.xclient.window, False, NoEventMask, &close);
  XFlush(test);
  bool typed = false;
  for (int i = 0; i < 500 && (!typed || IsWindow(windows[0])); ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      typed |= msg.message == WM_CHAR && msg.wParam == 'a' && msg.hwnd == windows[1];
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(10);
  }
  CHILD_CHECK(typed, 25);
  CHILD_CHECK(!IsWindow(windows[0]), 26);  // WM_CLOSE reached the default procedure
  // Wheel notches are buttons 4 and 5: each press is a step of 120 for the mouse reader; the release
  // adds nothing.
  platform::TakeMouseMotion();
  XEvent wheel;
  memset(&wheel, 0, sizeof wheel);
  wheel.xbutton.display = test;
  wheel.xbutton.window = platform::NativeWindowHandle(windows[1]);
  wheel.xbutton.root = DefaultRootWindow(test);
  wheel.xbutton.same_screen = True;
  wheel.xbutton.x = wheel.xbutton.y = 5;
  const struct {
    int type;
    unsigned int button;
  } notches[] = {{ButtonPress, Button4}, {ButtonRelease, Button4}, {ButtonPress, Button4},
                 {ButtonRelease, Button4}, {ButtonPress, Button5}, {ButtonRelease, Button5}};
  for (const auto& notch : notches) {
    wheel.xbutton.type = notch.type;
    wheel.xbutton.button = notch.button;
    XSendEvent(test, wheel.xbutton.window, True, ButtonPressMask | ButtonReleaseMask, &wheel);
  }
  XFlush(test);
  LONG steps = 0;
  for (int i = 0; i < 500 && steps != 120; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
    steps += platform::TakeMouseMotion().dz;
  }
  CHILD_CHECK(steps == 120, 27);
  // The pointer goes where SetCursorPos puts it, in desktop coordinates.
  CHILD_CHECK(SetCursorPos(1100, 200), 30);
  POINT cursor = {0, 0};
  for (int i = 0; i < 500 && (cursor.x != 1100 || cursor.y != 200); ++i) {
    Sleep(10);
    GetCursorPos(&cursor);
  }
  CHILD_CHECK(cursor.x == 1100 && cursor.y == 200, 31);
  XCloseDisplay(test);
  ExitProcess(0);
}

TEST(X11, TwoRandRMonitorsGiveTwoMonitorsAndPopupsOnTheirRectangles) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  std::string line = "xvfb-run -a -s \"-screen 0 1920x1080x24\" \"" + std::string(testenv::SelfPath()) +
                     "\" --gtest_filter=X11Child.TwoMonitorsAndAPopupOnEach";
  PROCESS_INFORMATION child = StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11"});
  ASSERT_NE(child.hProcess, nullptr);
  EXPECT_EQ(FinishChild(child, 60000), 0u);
}

// Composition as the desktop shows it: another client's desktop-type window (an icon view) hides a
// wallpaper behind it, unless a compositor runs and the window has an alpha channel.
TEST(X11Child, CompositionFollowsTheDesktopWindowAndTheCompositor) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  Display* test = XOpenDisplay(nullptr);
  CHILD_CHECK(test != nullptr, 10);
  GetSystemMetrics(SM_CXSCREEN);  // starts the back end
  auto composition = [] {
    BOOL enabled = 2;
    return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) ? enabled : -1;
  };
  CHILD_CHECK(composition() == TRUE, 11);

  Window root = DefaultRootWindow(test);
  Atom desktopType = XInternAtom(test, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  auto iconView = [&](int depth, Visual* visual, unsigned long mask, XSetWindowAttributes* attributes) {
    Window view = XCreateWindow(test, root, 0, 0, 100, 100, 0, depth, InputOutput, visual, mask, attributes);
    XChangeProperty(test, view, XInternAtom(test, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&desktopType), 1);
    XChangeProperty(test, root, XInternAtom(test, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&view), 1);
    XSync(test, False);
    return view;
  };
  XSetWindowAttributes plain = {};
  const Window opaque = iconView(CopyFromParent, CopyFromParent, 0, &plain);
  CHILD_CHECK(composition() == FALSE, 12);

  // A compositor does not see through an opaque window.
  Window compositor = XCreateSimpleWindow(test, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(test, "_NET_WM_CM_S0", False);
  XSetSelectionOwner(test, selection, compositor, CurrentTime);
  XSync(test, False);
  CHILD_CHECK(composition() == FALSE, 13);

  // An ARGB one it blends over what lies below; without the compositor it covers again.
  XVisualInfo info;
  CHILD_CHECK(XMatchVisualInfo(test, DefaultScreen(test), 32, TrueColor, &info), 14);
  XSetWindowAttributes argb = {};
  argb.colormap = XCreateColormap(test, root, info.visual, AllocNone);
  iconView(32, info.visual, CWColormap | CWBackPixel | CWBorderPixel, &argb);
  CHILD_CHECK(composition() == TRUE, 15);
  XSetSelectionOwner(test, selection, None, CurrentTime);
  XSync(test, False);
  CHILD_CHECK(composition() == FALSE, 16);
  // A listed window that is gone covers nothing.
  XDestroyWindow(test, opaque);
  XChangeProperty(test, root, XInternAtom(test, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&opaque), 1);
  XSync(test, False);
  CHILD_CHECK(composition() == TRUE, 17);
  XCloseDisplay(test);
  ExitProcess(0);
}

TEST(X11, CompositionFollowsTheDesktopWindowAndTheCompositor) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  std::string line = "xvfb-run -a -s \"-screen 0 1024x768x24\" \"" + std::string(testenv::SelfPath()) +
                     "\" --gtest_filter=X11Child.CompositionFollowsTheDesktopWindowAndTheCompositor";
  PROCESS_INFORMATION child = StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11"});
  ASSERT_NE(child.hProcess, nullptr);
  EXPECT_EQ(FinishChild(child, 60000), 0u);
}

namespace {

Atom AtomOf(Display* display, const char* name) { return XInternAtom(display, name, False); }

// A format-32 property of `window` as longs.
std::vector<unsigned long> ReadList(Display* display, Window window, const char* property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, AtomOf(display, property), 0, 64, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success && data && format == 32)
    items.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
  if (data) XFree(data);
  return items;
}

}  // namespace

// Under a stand-in window manager (it owns "WM_S0", names its check window and offers the desktop type,
// and follows _NET_RESTACK_WINDOW): a child of the desktop model becomes our own desktop-type window.
// Row "0": nothing else; "1": another client's ARGB icon view and a compositor are there first; "2":
// they come after ours, the icon view below it: ours goes directly below the icon view again.
TEST(X11Child, DesktopWindowUnderAStandInManager) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  // The row comes in the environment: under xvfb-run the program's command line is xvfb-run's.
  const char* rowSet = std::getenv("LUMIVALE_TEST_ROW");
  const std::string row = rowSet ? rowSet : "";
  CHILD_CHECK(row == "0" || row == "1" || row == "2", 9);
  x11client::StandInManager manager;
  Display* wm = manager.display();
  CHILD_CHECK(wm != nullptr, 10);
  Window view = 0;
  if (row == "1") {
    view = manager.AddIconView(0, true);
    manager.StartCompositor();
  }

  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "LumivaleTestWallpaper";
  RegisterClassA(&wc);
  HWND progman = FindWindowA("Progman", "Program Manager");
  CHILD_CHECK(progman != nullptr, 11);
  HWND mine = CreateWindowExA(0, "LumivaleTestWallpaper", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, progman, nullptr,
                              nullptr, nullptr);
  CHILD_CHECK(mine != nullptr, 12);
  const Window ours = Window(platform::NativeWindowHandle(mine));
  CHILD_CHECK(ours != 0 && ours != DefaultRootWindow(wm), 13);
  XSync(wm, False);

  CHILD_CHECK(ReadList(wm, ours, "_NET_WM_WINDOW_TYPE") ==
                  std::vector<unsigned long>{AtomOf(wm, "_NET_WM_WINDOW_TYPE_DESKTOP")}, 20);
  CHILD_CHECK(ReadList(wm, ours, "_NET_WM_STATE") ==
                  (std::vector<unsigned long>{AtomOf(wm, "_NET_WM_STATE_BELOW"), AtomOf(wm, "_NET_WM_STATE_STICKY"),
                                              AtomOf(wm, "_NET_WM_STATE_SKIP_TASKBAR"),
                                              AtomOf(wm, "_NET_WM_STATE_SKIP_PAGER")}), 21);
  const std::vector<unsigned long> desktop = ReadList(wm, ours, "_NET_WM_DESKTOP");
  CHILD_CHECK(desktop.size() == 1 && uint32_t(desktop[0]) == 0xFFFFFFFFu, 22);
  const std::vector<unsigned long> motif = ReadList(wm, ours, "_MOTIF_WM_HINTS");
  CHILD_CHECK(motif.size() == 5 && (motif[0] & 2) && motif[2] == 0, 23);
  XWMHints* hints = XGetWMHints(wm, ours);
  CHILD_CHECK(hints && (hints->flags & InputHint) && !hints->input, 24);
  XFree(hints);

  if (row == "2") {
    Sleep(200);
    manager.ServeRestacks();
    manager.Manage(ours);
    view = manager.AddIconView(ours, true);
    manager.StartCompositor();
    CHILD_CHECK(manager.DirectlyBelow(view, ours), 25);
  }
  if (view) {
    BOOL enabled = FALSE;
    CHILD_CHECK(SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled == TRUE, 30);
    // The stand-in follows the restack request; then ours lies directly below the icon view, and the
    // stacking list the stand-in writes anew asks for nothing more.
    bool below = false;
    for (int i = 0; i < 300 && !below; ++i) {
      manager.ServeRestacks();
      below = manager.DirectlyBelow(ours, view);
      if (!below) Sleep(10);
    }
    CHILD_CHECK(below, 31);
    int more = 0;
    for (int i = 0; i < 50; ++i, Sleep(10)) more += manager.ServeRestacks();
    CHILD_CHECK(more <= 1 && manager.DirectlyBelow(ours, view), 32);
  }
  DestroyWindow(mine);
  ExitProcess(0);
}

TEST(X11, OurDesktopWindowUnderAStandInManager) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  for (const char* row : {"0", "1", "2"}) {
    SCOPED_TRACE(row);
    std::string line = "xvfb-run -a -s \"-screen 0 1024x768x24\" \"" + std::string(testenv::SelfPath()) +
                       "\" --gtest_filter=X11Child.DesktopWindowUnderAStandInManager";
    PROCESS_INFORMATION child =
        StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11", std::string("LUMIVALE_TEST_ROW=") + row});
    ASSERT_NE(child.hProcess, nullptr);
    EXPECT_EQ(FinishChild(child, 60000), 0u);
  }
}
