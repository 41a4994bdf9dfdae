// Tray icons on X11: the XEmbed system tray. Each icon is an X window of its own that asks the owner of
// "_NET_SYSTEM_TRAY_S<screen>" to embed it (SYSTEM_TRAY_REQUEST_DOCK) and says in _XEMBED_INFO that it
// wants to be mapped; the tray gives it its size and the icon is painted at that size over the tray's
// background. Its size hints ask for the tray's icon size (_NET_SYSTEM_TRAY_ICON_SIZE where the tray
// sets it, else the panel's height, at least 16 pixels), as trays that size icons by their hints give
// a window without them a sliver. Balloons are the tray's messages (SYSTEM_TRAY_BEGIN_MESSAGE and its data). A button
// released on an icon posts the icon's callback message to its window.
//
// The tray has a connection and an event thread of its own, so the window back end's loop knows nothing
// of it. When a new manager announces itself on the root (MANAGER), the icons of the old one are gone:
// they are forgotten and each icon's window gets "TaskbarCreated", as a restarted Windows taskbar sends
// it, so the program adds its icon again; so does a window whose icon found no tray before.
#include "platform/win32/user/x11_tray.h"

#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/window_backend.h"
#include "platform/win32/user/x11_desktop.h"
#include "platform/win32/user/x11_event_loop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

namespace platform {
namespace {

constexpr long kRequestDock = 0;   // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kBeginMessage = 1;  // SYSTEM_TRAY_BEGIN_MESSAGE
constexpr long kXEmbedMapped = 1;  // the XEMBED_MAPPED flag of _XEMBED_INFO
constexpr int kSmallestIcon = 16;

struct Icon {
  HWND window = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;
  Window xid = 0;  // 0 once the server destroyed it (with a manager that kept it)
  int width = 0, height = 0;  // the X window's size, as the tray made it
  int hinted = 0;             // the size its WM_NORMAL_HINTS ask for
  int imageWidth = 0, imageHeight = 0;
  std::vector<uint32_t> image;  // 0xAARRGGBB, top row first
};

// The bits of one colour channel in a TrueColor pixel.
unsigned long Channel(unsigned long value, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long top = mask >> shift;
  return ((value * top + 127) / 255) << shift;
}

unsigned long ChannelValue(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long top = mask >> shift;
  return (((pixel & mask) >> shift) * 255 + top / 2) / top;
}

// The icon's image at width x height: each target pixel averages the source pixels it covers
// (premultiplied, so transparent pixels lend no colour); an enlarged image keeps sharp pixels.
std::vector<uint32_t> Scale(const Icon& icon, int width, int height) {
  std::vector<uint32_t> out(size_t(width) * size_t(height), 0);
  if (icon.imageWidth <= 0 || icon.imageHeight <= 0) return out;
  for (int y = 0; y < height; ++y) {
    const int y0 = y * icon.imageHeight / height;
    const int y1 = std::max(y0 + 1, (y + 1) * icon.imageHeight / height);
    for (int x = 0; x < width; ++x) {
      const int x0 = x * icon.imageWidth / width;
      const int x1 = std::max(x0 + 1, (x + 1) * icon.imageWidth / width);
      unsigned long a = 0, r = 0, g = 0, b = 0, n = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx, ++n) {
          const uint32_t p = icon.image[size_t(sy) * size_t(icon.imageWidth) + size_t(sx)];
          const unsigned long alpha = p >> 24;
          a += alpha;
          r += ((p >> 16) & 255) * alpha;
          g += ((p >> 8) & 255) * alpha;
          b += (p & 255) * alpha;
        }
      if (!a) continue;
      out[size_t(y) * size_t(width) + size_t(x)] =
          uint32_t(a / n) << 24 | uint32_t(r / a) << 16 | uint32_t(g / a) << 8 | uint32_t(b / a);
    }
  }
  return out;
}

class X11Tray {
 public:
  explicit X11Tray(Display* display) : display_(display) {
    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    char name[32];
    std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screen_);
    selection_ = XInternAtom(display_, name, False);
    iconSize_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_ICON_SIZE", False);
    orientation_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_ORIENTATION", False);
    opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    messageData_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_MESSAGE_DATA", False);
    xembedInfo_ = XInternAtom(display_, "_XEMBED_INFO", False);
    manager_ = XInternAtom(display_, "MANAGER", False);
    netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
    XSelectInput(display_, root_, StructureNotifyMask);  // MANAGER comes to the root's structure listeners
    XFlush(display_);
    std::thread([this] { EventLoop(); }).detach();
  }

  bool Add(const NOTIFYICONDATAA& data) {
    std::lock_guard<std::mutex> lock(lock_);
    if (Find(data.hWnd, data.uID) != icons_.end()) return false;
    const Window manager = XGetSelectionOwner(display_, selection_);
    if (manager == None) {
      // As where the taskbar is not running yet: the tray that comes tells the window.
      if (std::find(waiting_.begin(), waiting_.end(), data.hWnd) == waiting_.end()) waiting_.push_back(data.hWnd);
      return false;
    }
    Icon icon;
    icon.window = data.hWnd;
    icon.id = data.uID;
    if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) TakeImage(&icon, data.hIcon);
    const int size = TrayIconSize(manager, None);
    icon.width = icon.height = size;  // until the tray sizes it
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.background_pixmap = ParentRelative;  // the tray's own background behind the icon
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    icon.xid = XCreateWindow(display_, root_, 0, 0, unsigned(icon.width), unsigned(icon.height), 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
    long info[2] = {0, kXEmbedMapped};  // protocol version 0, mapped
    XChangeProperty(display_, icon.xid, xembedInfo_, xembedInfo_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(info), 2);
    if (data.uFlags & NIF_TIP) SetTip(icon.xid, data.szTip, sizeof data.szTip);
    HintSize(&icon, size);
    SendOpcode(manager, icon.xid, kRequestDock, 0, 0, 0);
    XFlush(display_);
    icons_.push_back(icon);
    // A right click on the icon opens a GTK menu: GTK starts now, not while the user waits for it.
    static std::once_flag gtkStarted;
    std::call_once(gtkStarted, [] { std::thread([] { RunOnGtkThread([] {}); }).detach(); });
    return true;
  }

  bool Modify(const NOTIFYICONDATAA& data) {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = Find(data.hWnd, data.uID);
    if (found == icons_.end()) return false;
    Icon& icon = *found;
    if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
    if ((data.uFlags & NIF_TIP) && icon.xid) SetTip(icon.xid, data.szTip, sizeof data.szTip);
    if (data.uFlags & NIF_ICON) {
      TakeImage(&icon, data.hIcon);
      Paint(icon);
    }
    if (data.uFlags & NIF_INFO) ShowMessage(icon, data);
    XFlush(display_);
    return true;
  }

  bool Delete(const NOTIFYICONDATAA& data) {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = Find(data.hWnd, data.uID);
    if (found == icons_.end()) return false;
    // Destroying the embedded window takes it out of the tray.
    if (found->xid) XDestroyWindow(display_, found->xid);
    icons_.erase(found);
    XFlush(display_);
    return true;
  }

 private:
  std::vector<Icon>::iterator Find(HWND window, UINT id) {
    return std::find_if(icons_.begin(), icons_.end(),
                        [&](const Icon& icon) { return icon.window == window && icon.id == id; });
  }

  // The icon file's image nearest to 256 x 256: trays give their icons 16 to 64 pixels or more, and
  // the area average of a large image stays sharp at any of them.
  void TakeImage(Icon* icon, HICON handle) {
    icon->image.clear();
    icon->imageWidth = icon->imageHeight = 0;
    if (handle && !IconPixelsNear(handle, 256, 256, &icon->imageWidth, &icon->imageHeight, &icon->image))
      icon->imageWidth = icon->imageHeight = 0;
  }

  // The size the tray gives its icons: its _NET_SYSTEM_TRAY_ICON_SIZE, else the height of the panel (its
  // width where _NET_SYSTEM_TRAY_ORIENTATION says the tray is vertical), the top-level window that holds
  // `inside` (the icon's parent once embedded) or else the manager's window; at least 16.
  int TrayIconSize(Window manager, Window inside) {
    long size = Cardinal(manager, iconSize_, 0);
    if (size <= 0 || size > 1024) {
      const bool vertical = Cardinal(manager, orientation_, 0) == 1;
      XWindowAttributes attributes;
      const Window panel = TopLevelOf(inside ? inside : manager);
      size = panel && XGetWindowAttributes(display_, panel, &attributes)
                 ? (vertical ? attributes.width : attributes.height)
                 : 0;
    }
    return int(std::max<long>(kSmallestIcon, std::min<long>(size, 1024)));
  }

  // A CARDINAL property of one item, read as the desktop code reads other clients' properties;
  // `fallback` when it is not one.
  long Cardinal(Window window, Atom property, long fallback) {
    Atom type = None;
    int format = 0;
    std::string bytes;
    if (!ReadX11Property(display_, window, property, &type, &format, &bytes, 1)) return fallback;
    const std::vector<unsigned long> items = x11desktop::Items32(type, format, bytes, XA_CARDINAL);
    return items.size() == 1 ? long(items[0]) : fallback;
  }

  // The child of the root that holds `window` (itself when it is one); 0 when it is gone.
  Window TopLevelOf(Window window) {
    for (int depth = 0; window && depth < 64; ++depth) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      if (parent == root_ || !parent) return window;
      window = parent;
    }
    return 0;
  }

  // WM_NORMAL_HINTS asking for `size` x `size` at least.
  void HintSize(Icon* icon, int size) {
    if (!icon->xid || icon->hinted == size) return;
    icon->hinted = size;
    XSizeHints hints;
    std::memset(&hints, 0, sizeof hints);
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = hints.min_height = hints.base_width = hints.base_height = size;
    XSetWMNormalHints(display_, icon->xid, &hints);
  }

  void SetTip(Window xid, const char* tip, size_t size) {
    const std::string ansi(tip, strnlen(tip, size));
    XStoreName(display_, xid, AnsiToLatin1(ansi).c_str());
    const std::string utf8 = AnsiToUtf8(ansi);
    XChangeProperty(display_, xid, netWmName_, utf8String_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
  }

  void SendOpcode(Window manager, Window icon, long opcode, long a, long b, long c) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = opcode == kRequestDock ? manager : icon;
    event.xclient.message_type = opcode_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = opcode;
    event.xclient.data.l[2] = opcode == kRequestDock ? long(icon) : a;
    event.xclient.data.l[3] = b;
    event.xclient.data.l[4] = c;
    XSendEvent(display_, manager, False, NoEventMask, &event);
  }

  // The balloon as the tray's message: its title and text in UTF-8, shown for the time given.
  void ShowMessage(const Icon& icon, const NOTIFYICONDATAA& data) {
    const Window manager = XGetSelectionOwner(display_, selection_);
    if (manager == None || !icon.xid) return;
    const std::string title(data.szInfoTitle, strnlen(data.szInfoTitle, sizeof data.szInfoTitle));
    const std::string text(data.szInfo, strnlen(data.szInfo, sizeof data.szInfo));
    const std::string message = AnsiToUtf8(title.empty() ? text : title + "\n" + text);
    const long id = nextMessageId_++;
    SendOpcode(manager, icon.xid, kBeginMessage, long(data.uTimeout), long(message.size()), id);
    for (size_t at = 0; at < message.size(); at += 20) {
      XEvent event;
      std::memset(&event, 0, sizeof event);
      event.xclient.type = ClientMessage;
      event.xclient.window = icon.xid;
      event.xclient.message_type = messageData_;
      event.xclient.format = 8;
      std::memcpy(event.xclient.data.b, message.data() + at, std::min<size_t>(20, message.size() - at));
      XSendEvent(display_, manager, False, NoEventMask, &event);
    }
  }

  // Over what the tray shows behind the window (its background, ParentRelative), the icon blended by
  // its alpha. Only a viewable window has contents to read.
  void Paint(const Icon& icon) {
    // A tray that makes its icons larger than any screen gets no picture, not a huge image.
    if (!icon.xid || icon.width <= 0 || icon.height <= 0 || icon.width > 1024 || icon.height > 1024) return;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, icon.xid, &attributes) || attributes.map_state != IsViewable) return;
    const Visual* visual = attributes.visual;
    if (visual->c_class != TrueColor) return;
    XClearWindow(display_, icon.xid);
    XImage* image = XGetImage(display_, icon.xid, 0, 0, unsigned(icon.width), unsigned(icon.height), AllPlanes,
                              ZPixmap);
    if (!image) return;
    const std::vector<uint32_t> pixels = Scale(icon, icon.width, icon.height);
    for (int y = 0; y < icon.height; ++y)
      for (int x = 0; x < icon.width; ++x) {
        const uint32_t p = pixels[size_t(y) * size_t(icon.width) + size_t(x)];
        const unsigned long alpha = p >> 24;
        if (!alpha) continue;
        const unsigned long under = XGetPixel(image, x, y);
        unsigned long out = 0;
        const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
        for (int c = 0; c < 3; ++c) {
          const unsigned long top = (p >> (16 - 8 * c)) & 255;
          const unsigned long below = ChannelValue(under, masks[c]);
          out |= Channel((top * alpha + below * (255 - alpha) + 127) / 255, masks[c]);
        }
        XPutPixel(image, x, y, out);
      }
    GC gc = XCreateGC(display_, icon.xid, 0, nullptr);
    XPutImage(display_, icon.xid, gc, image, 0, 0, 0, 0, unsigned(icon.width), unsigned(icon.height));
    XFreeGC(display_, gc);
    XDestroyImage(image);
  }

  void EventLoop() {
    RunX11EventLoop(display_, lock_, [this](XEvent& event, X11Deliveries* out) { Translate(event, out); });
  }

  // Called with the lock held; what reaches windows is done after it is released.
  void Translate(const XEvent& event, std::vector<std::function<void()>>* out) {
    if (event.type == ClientMessage && event.xclient.window == root_ && event.xclient.message_type == manager_ &&
        Atom(event.xclient.data.l[1]) == selection_) {
      // A new tray: it holds none of our icons.
      std::vector<HWND> windows;
      windows.swap(waiting_);
      for (Icon& icon : icons_) {
        if (icon.xid) XDestroyWindow(display_, icon.xid);
        if (std::find(windows.begin(), windows.end(), icon.window) == windows.end()) windows.push_back(icon.window);
      }
      icons_.clear();
      out->push_back([windows] {
        const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
        for (HWND window : windows) PostMessageA(window, taskbarCreated, 0, 0);
      });
      return;
    }
    auto icon = std::find_if(icons_.begin(), icons_.end(),
                             [&](const Icon& candidate) { return candidate.xid && candidate.xid == event.xany.window; });
    if (icon == icons_.end()) return;
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0) Paint(*icon);
        break;
      case ConfigureNotify:
        if (event.xconfigure.width != icon->width || event.xconfigure.height != icon->height) {
          icon->width = event.xconfigure.width;
          icon->height = event.xconfigure.height;
          Paint(*icon);
        }
        break;
      case MapNotify:
        Paint(*icon);
        break;
      case DestroyNotify:
        icon->xid = 0;  // its tray went and took it along
        break;
      case ReparentNotify:
        // Embedded: the panel that holds it now tells the size, where the tray names none.
        if (event.xreparent.window == icon->xid && event.xreparent.parent != root_) {
          const Window manager = XGetSelectionOwner(display_, selection_);
          if (manager != None) HintSize(&*icon, TrayIconSize(manager, event.xreparent.parent));
        }
        break;
      case ButtonRelease: {
        UINT mouse = 0;
        switch (event.xbutton.button) {
          case Button1: mouse = WM_LBUTTONUP; break;
          case Button2: mouse = WM_MBUTTONUP; break;
          case Button3: mouse = WM_RBUTTONUP; break;
          default: return;
        }
        if (!icon->callbackMessage) return;
        const HWND window = icon->window;
        const UINT message = icon->callbackMessage, id = icon->id;
        out->push_back([=] { PostMessageA(window, message, id, LPARAM(mouse)); });
        break;
      }
      default:
        break;
    }
  }

  Display* display_;
  int screen_ = 0;
  Window root_ = 0;
  Atom selection_, iconSize_, orientation_, opcode_, messageData_, xembedInfo_, manager_, netWmName_, utf8String_;
  std::mutex lock_;
  std::vector<Icon> icons_;
  std::vector<HWND> waiting_;  // windows whose icon found no tray
  long nextMessageId_ = 1;
};

// The tray's connection, opened at first use; null when the display does not open.
X11Tray* Tray() {
  static X11Tray* tray = [] {
    Display* display = XOpenDisplay(nullptr);
    return display ? new X11Tray(display) : nullptr;
  }();
  return tray;
}

}  // namespace

bool X11TrayAdd(const NOTIFYICONDATAA& data) {
  X11Tray* tray = Tray();
  return tray && tray->Add(data);
}

bool X11TrayModify(const NOTIFYICONDATAA& data) {
  X11Tray* tray = Tray();
  return tray && tray->Modify(data);
}

bool X11TrayDelete(const NOTIFYICONDATAA& data) {
  X11Tray* tray = Tray();
  return tray && tray->Delete(data);
}

}  // namespace platform
