// The "/w" player's tray icon and menu on X11: the test starts itself under `xvfb-run`; the child is a
// stand-in XEmbed system tray (it owns "_NET_SYSTEM_TRAY_S0", embeds what asks to dock and maps it as
// _XEMBED_INFO says). The icon docks and shows itself; when that tray goes and a new one comes, the icon
// docks again; a composition change shows its balloon as the tray's message; a right click through
// XTest opens a GTK popup menu, and End and Return choose "Exit": the player ends with 0 and its icon
// leaves the tray.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "player/player_process.h"
#include "player/wallpaper/player_window.h"
#include "support/on_path.h"

WORD GetTranslationResourceId() { return 111; }

using namespace kerneltest;
using namespace x11player;

namespace {

const unsigned long kTrayColour = 0x304050;
const int kIconSize = 32;  // the size the tray gives its icons

// A system tray as a panel runs one: a window of its own that embeds the icons docking with it.
class StandInTray {
 public:
  // Takes the tray selection and announces itself on the root; false when that failed.
  bool Start() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    Window root = DefaultRootWindow(display_);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = kTrayColour;
    attributes.override_redirect = True;
    attributes.event_mask = SubstructureNotifyMask;
    window_ = XCreateWindow(display_, root, 600, 0, 200, 40, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XMapWindow(display_, window_);
    const Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(display_, selection, window_, CurrentTime);
    if (XGetSelectionOwner(display_, selection) != window_) return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    event.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = long(selection);
    event.xclient.data.l[2] = long(window_);
    XSendEvent(display_, root, False, StructureNotifyMask, &event);
    XSync(display_, False);
    return true;
  }

  // The tray ends: its window goes, and with it what it embedded.
  void Stop() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    icon_ = 0;
  }

  // Handles what came: dock requests, balloon messages, icons leaving.
  void Serve() {
    const Atom opcode = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom messageData = XInternAtom(display_, "_NET_SYSTEM_TRAY_MESSAGE_DATA", False);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      const XClientMessageEvent& client = event.xclient;
      if (event.type == ClientMessage && client.message_type == opcode && client.data.l[1] == 0) {
        Dock(Window(client.data.l[2]));
      } else if (event.type == ClientMessage && client.message_type == opcode && client.data.l[1] == 1) {
        messageTimeout = client.data.l[2];  // SYSTEM_TRAY_BEGIN_MESSAGE: time-out, length, id
        messageLength_ = size_t(client.data.l[3]);
        message.clear();
      } else if (event.type == ClientMessage && client.message_type == messageData && client.format == 8) {
        message.append(client.data.b, std::min<size_t>(20, messageLength_ - std::min(messageLength_, message.size())));
      } else if (event.type == DestroyNotify && event.xdestroywindow.window == icon_) {
        icon_ = 0;
      } else if (event.type == ReparentNotify && event.xreparent.window == icon_ &&
                 event.xreparent.parent != window_) {
        icon_ = 0;
      }
    }
  }

  // Serves until `condition` holds or `milliseconds` passed.
  template <class Condition>
  bool Until(int milliseconds, Condition condition) {
    for (int waited = 0; waited <= milliseconds; waited += 20) {
      Serve();
      if (condition()) return true;
      Sleep(20);
    }
    return false;
  }

  // An icon is embedded and shown.
  bool Docked() {
    if (!icon_) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, icon_, &attributes) && attributes.map_state == IsViewable;
  }

  // Pixels of the icon's place in the tray that are not the tray's colour.
  long IconPixels() {
    XImage* image = XGetImage(display_, window_, 4, 4, kIconSize, kIconSize, AllPlanes, ZPixmap);
    if (!image) return -1;
    long count = 0;
    for (int y = 0; y < kIconSize; ++y)
      for (int x = 0; x < kIconSize; ++x) count += (XGetPixel(image, x, y) & 0xFFFFFF) != kTrayColour;
    XDestroyImage(image);
    return count;
  }

  Window window() const { return window_; }

  // The last balloon message: its time-out and its text as far as it came.
  long messageTimeout = 0;
  std::string message;

 private:
  void Dock(Window icon) {
    icon_ = icon;
    XSelectInput(display_, icon, StructureNotifyMask);
    XReparentWindow(display_, icon, window_, 4, 4);
    XResizeWindow(display_, icon, kIconSize, kIconSize);
    const Atom info = XInternAtom(display_, "_XEMBED_INFO", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, icon, info, 0, 2, False, info, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 2 && (reinterpret_cast<long*>(data)[1] & 1))
      XMapWindow(display_, icon);
    if (data) XFree(data);
    XSync(display_, False);
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  Window icon_ = 0;
  size_t messageLength_ = 0;
};

// A GTK popup menu on the screen: a viewable window typed as one.
bool PopupMenuShown(Display* display) {
  const Atom windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const Atom popupMenu = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
  bool shown = false;
  for (unsigned i = 0; i < count && !shown; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], windowType, 0, 8, False, XA_ATOM, &type, &format, &items, &after,
                           &data) == Success && data && format == 32)
      for (unsigned long j = 0; j < items; ++j) shown |= Atom(reinterpret_cast<long*>(data)[j]) == popupMenu;
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return shown;
}

// The screen's top right corner (the tray and the menu below it) as a PNG through a PPM and
// ImageMagick's convert.
void KeepScreen(Display* display, const std::string& folder, const std::string& name) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), 424, 0, 600, 400, AllPlanes, ZPixmap);
  if (!image) return;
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
  XDestroyImage(image);
  std::system(("convert '" + ppm + "' '" + folder + "/" + name + ".png' && rm -f '" + ppm + "'").c_str());
}

void Key(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  XSync(display, False);
}

}  // namespace

TEST(WallpaperTrayX11Child, DocksOpensItsMenuAndExits) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  PROCESS_INFORMATION player = {};
  Display* test = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  PLAYER_CHILD_CHECK(test && XTestQueryExtension(test, &event, &error, &major, &minor), 10);
  StandInTray first;
  PLAYER_CHILD_CHECK(first.Start(), 11);

  const std::string logFolder = PreparePlayerLogs("tray-x11-logs");
  PLAYER_CHILD_CHECK(!logFolder.empty(), 12);
  player = kerneltest::StartChild("\"" + platform::ToWindowsPath(kPlayer) + "\" /w", {"LUMIVALE_WINDOW_BACKEND=x11"});
  PLAYER_CHILD_CHECK(player.hProcess != nullptr, 13);

  // The icon docks and paints itself over the tray's colour.
  PLAYER_CHILD_CHECK(first.Until(120000, [&] { return first.Docked(); }), 14);
  PLAYER_CHILD_CHECK(first.Until(5000, [&] { return first.IconPixels() > kIconSize * kIconSize / 4; }), 15);

  // The tray goes and a new one comes: the icon docks with the new one.
  first.Stop();
  StandInTray second;
  PLAYER_CHILD_CHECK(second.Start(), 16);
  PLAYER_CHILD_CHECK(second.Until(30000, [&] { return second.Docked(); }), 17);
  PLAYER_CHILD_CHECK(second.Until(5000, [&] { return second.IconPixels() > kIconSize * kIconSize / 4; }), 18);

  // A balloon: the composition change stops the wallpaper and says so.
  const HWND window = FindPlayer();
  PLAYER_CHILD_CHECK(window != nullptr, 22);
  PLAYER_CHILD_CHECK(PostMessageA(window, 0x31E, 0, 0), 23);  // WM_DWMCOMPOSITIONCHANGED
  const std::string balloon = "Lumivale 3D Animated Wallpaper\nWallpaper has been stopped.";
  PLAYER_CHILD_CHECK(second.Until(10000, [&] { return second.message == balloon; }), 24);
  PLAYER_CHILD_CHECK(second.messageTimeout == 3000, 25);

  // A right click on the icon opens the menu within 2 s.
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(test, second.window(), DefaultRootWindow(test), 4 + kIconSize / 2, 4 + kIconSize / 2, &x, &y,
                        &child);
  XTestFakeMotionEvent(test, -1, x, y, 0);
  XTestFakeButtonEvent(test, 3, True, 0);
  XTestFakeButtonEvent(test, 3, False, 0);
  XSync(test, False);
  PLAYER_CHILD_CHECK(second.Until(2000, [&] { return PopupMenuShown(test); }), 19);
  Sleep(300);  // drawn
  KeepScreen(test, LUMIVALE_PROOF_DIR, "menu");

  // End picks the last item, "Exit"; Return chooses it. The player ends and its icon leaves the tray.
  Key(test, XK_End);
  Key(test, XK_Return);
  PLAYER_CHILD_CHECK(kerneltest::FinishChild(player, 30000) == 0, 20);
  player.hProcess = nullptr;
  PLAYER_CHILD_CHECK(second.Until(5000, [&] { return !second.Docked(); }), 21);
  second.Stop();
  XCloseDisplay(test);
  ExitProcess(0);
}

TEST(WallpaperTrayX11, DocksOpensItsMenuAndExits) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  EXPECT_EQ(RunChildUnderXvfb("WallpaperTrayX11Child.DocksOpensItsMenuAndExits", "1024x768x24", 240000), 0u);
}
