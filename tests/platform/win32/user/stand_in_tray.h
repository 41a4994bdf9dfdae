// A stand-in XEmbed system tray for tests under Xvfb, as a panel runs one: it owns
// "_NET_SYSTEM_TRAY_S0" on a connection of its own, embeds the windows that ask to dock (at 4, 4 in its
// window, kIconSize square) and maps them as their _XEMBED_INFO says, and keeps the last balloon
// message; and XTest helpers: a click on the icon, a key, whether a GTK popup menu shows. X11's headers,
// XTest's among them, come before this one.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace testtray {

const unsigned long kTrayColour = 0x304050;
const int kIconSize = 32;  // the size the tray gives its icons

// A system tray as a panel runs one: a window of its own that embeds the icons docking with it.
class StandInTray {
 public:
  // Takes the tray selection and announces itself on the root; false when that failed. A size other
  // than 0 is set as its _NET_SYSTEM_TRAY_ICON_SIZE.
  bool Start(long iconSize = 0) {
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
    if (iconSize)
      XChangeProperty(display_, window_, XInternAtom(display_, "_NET_SYSTEM_TRAY_ICON_SIZE", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(&iconSize), 1);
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
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // An icon is embedded and shown.
  bool Docked() {
    if (!icon_) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, icon_, &attributes) && attributes.map_state == IsViewable;
  }

  // The icon's place shows a picture: a quarter of its pixels or more are not the tray's colour.
  bool IconShows() { return IconPixels() >= kIconSize * kIconSize / 4; }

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

  // The minimum width of the embedded icon's WM_NORMAL_HINTS; 0 without one.
  int HintedWidth() {
    XSizeHints hints;
    long supplied = 0;
    if (!icon_ || !XGetWMNormalHints(display_, icon_, &hints, &supplied) || !(hints.flags & PMinSize)) return 0;
    return hints.min_width;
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
inline bool PopupMenuShown(Display* display) {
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

// A press and release of `button` on the middle of the tray's icon place, through XTest.
inline void Click(Display* display, const StandInTray& tray, unsigned button) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, tray.window(), DefaultRootWindow(display), 4 + kIconSize / 2, 4 + kIconSize / 2,
                        &x, &y, &child);
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XTestFakeButtonEvent(display, button, True, 0);
  XTestFakeButtonEvent(display, button, False, 0);
  XSync(display, False);
}

inline void Key(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  XSync(display, False);
}

}  // namespace testtray
