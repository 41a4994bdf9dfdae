// The X11 window back end: real windows for top-level windows, RandR monitors, input from X events.
//
//   1. the connection and its event thread    one Display per process; every Xlib call under one lock
//   2. monitors                               RandR 1.5 monitors, else CRTCs, else the screen
//   3. surfaces                               popups: override-redirect on their exact rectangle; others
//                                             managed with WM_DELETE_WINDOW; black background
//   4. events                                 keys, mouse, focus, close requests, staying on top
//   5. cursor                                 an empty cursor hides it over our windows
//   6. foreign parents, painting              children of other programs' X windows; paint cycles put
//                                             on the X window (XPutImage)
//   7. the desktop behind the icons           children of desktop model windows: a desktop-type window
//                                             under a window manager that offers one, else a window of
//                                             our own at the bottom of the stack while a compositor
//                                             runs, else a rectangle of the root window itself
//
// Desktop coordinates (primary monitor at 0, 0) are X root coordinates less DesktopOrigin(). Child
// windows have no X window of their own, except those of a foreign parent (a real X child of it) and
// desktop children (a top-level desktop-type window, or a bottom window unmapped while the root is
// drawn into).
// Events become messages through the Deliver* calls, made after the lock is released.
#include "platform/win32/user/window_backend.h"
#include "platform/win32/user/x11_desktop.h"
#include "platform/win32/user/x11_event_loop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <lumivale/diagnostics.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <poll.h>

// Xlib's per-connection error hook (declared in Xlibint.h, whose types clash with the Win32 names
// here); the error record is Xlib's xError.
extern "C" {
typedef int (*XErrorHookProc)(Display*, void* error, XExtCodes*, int* result);
XErrorHookProc XESetError(Display*, int extension, XErrorHookProc hook);
}

namespace platform {
namespace {

// ---- 2. monitors ----

UINT RefreshOf(const XRRScreenResources* resources, RRMode mode) {
  for (int i = 0; i < resources->nmode; ++i) {
    const XRRModeInfo& info = resources->modes[i];
    if (info.id != mode) continue;
    double vTotal = info.vTotal;
    if (info.modeFlags & RR_DoubleScan) vTotal *= 2;
    if (info.modeFlags & RR_Interlace) vTotal /= 2;
    if (!info.dotClock || !info.hTotal || vTotal <= 0) return 0;
    return UINT(std::lround(double(info.dotClock) / (double(info.hTotal) * vTotal)));
  }
  return 0;
}

UINT RefreshOfOutput(Display* display, XRRScreenResources* resources, RROutput output) {
  XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
  if (!info) return 0;
  UINT refresh = 0;
  if (info->crtc) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc);
    if (crtc) {
      refresh = RefreshOf(resources, crtc->mode);
      XRRFreeCrtcInfo(crtc);
    }
  }
  XRRFreeOutputInfo(info);
  return refresh;
}

// The "EDID" property of a RandR output; empty when the output has none (Xvfb's have none).
std::vector<unsigned char> ReadEdid(Display* display, RROutput output) {
  std::vector<unsigned char> edid;
  const Atom name = XInternAtom(display, "EDID", True);
  if (name == None) return edid;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XRRGetOutputProperty(display, output, name, 0, 64, False, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success && data) {
    if (format == 8) edid.assign(data, data + count);
    XFree(data);
  }
  return edid;
}

std::vector<RawMonitor> QueryRandR(Display* display) {
  std::vector<RawMonitor> list;
  Window root = DefaultRootWindow(display);
  int eventBase, errorBase, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor)) return list;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) return list;

  if (major > 1 || (major == 1 && minor >= 5)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; monitors && i < count; ++i) {
      const XRRMonitorInfo& info = monitors[i];
      RawMonitor monitor;
      monitor.rect = {info.x, info.y, info.x + info.width, info.y + info.height};
      monitor.primary = info.primary != 0;
      monitor.refresh = info.noutput > 0 ? RefreshOfOutput(display, resources, info.outputs[0]) : 0;
      if (info.noutput > 0) monitor.edid = ReadEdid(display, info.outputs[0]);
      if (char* name = XGetAtomName(display, info.name)) {
        monitor.name = name;
        XFree(name);
      }
      list.push_back(monitor);
    }
    if (monitors) XRRFreeMonitors(monitors);
  }
  if (list.empty()) {
    // Before RandR 1.5: one monitor per active CRTC; a CRTC showing the same area again is a clone.
    RROutput primaryOutput = XRRGetOutputPrimary(display, root);
    for (int i = 0; i < resources->ncrtc; ++i) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
      if (!crtc) continue;
      if (crtc->mode && crtc->width && crtc->height) {
        RawMonitor monitor;
        monitor.rect = {crtc->x, crtc->y, LONG(crtc->x + int(crtc->width)), LONG(crtc->y + int(crtc->height))};
        monitor.refresh = RefreshOf(resources, crtc->mode);
        for (int o = 0; o < crtc->noutput; ++o) monitor.primary |= crtc->outputs[o] == primaryOutput;
        if (crtc->noutput > 0) monitor.edid = ReadEdid(display, crtc->outputs[0]);
        bool clone = false;
        for (const RawMonitor& other : list)
          clone |= memcmp(&other.rect, &monitor.rect, sizeof monitor.rect) == 0;
        if (!clone) list.push_back(monitor);
      }
      XRRFreeCrtcInfo(crtc);
    }
  }
  XRRFreeScreenResources(resources);
  return list;
}

// ---- 4. keys ----

// The virtual key of an X key symbol (as the key reads without modifiers); 0 for none.
UINT VirtualKeyOf(KeySym sym, bool* extended) {
  *extended = false;
  if (sym >= XK_a && sym <= XK_z) return UINT('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return UINT('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return UINT('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F12) return UINT(VK_F1 + (sym - XK_F1));
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return UINT(VK_NUMPAD0 + (sym - XK_KP_0));
  switch (sym) {
    case XK_Escape: return VK_ESCAPE;
    case XK_Return: return VK_RETURN;
    case XK_KP_Enter: *extended = true; return VK_RETURN;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_BackSpace: return VK_BACK;
    case XK_space: return VK_SPACE;
    case XK_Left: *extended = true; return VK_LEFT;
    case XK_Right: *extended = true; return VK_RIGHT;
    case XK_Up: *extended = true; return VK_UP;
    case XK_Down: *extended = true; return VK_DOWN;
    case XK_Home: *extended = true; return VK_HOME;
    case XK_End: *extended = true; return VK_END;
    case XK_Prior: *extended = true; return VK_PRIOR;
    case XK_Next: *extended = true; return VK_NEXT;
    case XK_Insert: *extended = true; return VK_INSERT;
    case XK_Delete: *extended = true; return VK_DELETE;
    case XK_KP_Home: return VK_HOME;
    case XK_KP_End: return VK_END;
    case XK_KP_Prior: return VK_PRIOR;
    case XK_KP_Next: return VK_NEXT;
    case XK_KP_Left: return VK_LEFT;
    case XK_KP_Right: return VK_RIGHT;
    case XK_KP_Up: return VK_UP;
    case XK_KP_Down: return VK_DOWN;
    case XK_KP_Insert: return VK_INSERT;
    case XK_KP_Delete: return VK_DELETE;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: *extended = true; return VK_DIVIDE;
    case XK_Shift_L: return VK_LSHIFT;
    case XK_Shift_R: return VK_RSHIFT;
    case XK_Control_L: return VK_LCONTROL;
    case XK_Control_R: return VK_RCONTROL;
    case XK_Alt_L: case XK_Meta_L: return VK_LMENU;
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: return VK_RMENU;
    case XK_Super_L: *extended = true; return VK_LWIN;
    case XK_Super_R: *extended = true; return VK_RWIN;
    case XK_Menu: *extended = true; return VK_APPS;
    case XK_Pause: return VK_PAUSE;
    case XK_Print: *extended = true; return VK_SNAPSHOT;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_Scroll_Lock: return VK_SCROLL;
    case XK_semicolon: return VK_OEM_1;
    case XK_equal: return VK_OEM_PLUS;
    case XK_comma: return VK_OEM_COMMA;
    case XK_minus: return VK_OEM_MINUS;
    case XK_period: return VK_OEM_PERIOD;
    case XK_slash: return VK_OEM_2;
    case XK_grave: return VK_OEM_3;
    case XK_bracketleft: return VK_OEM_4;
    case XK_backslash: return VK_OEM_5;
    case XK_bracketright: return VK_OEM_6;
    case XK_apostrophe: return VK_OEM_7;
    default: return 0;
  }
}

// ---- 3. surfaces ----

struct Surface {
  Window id = 0;  // 0: a foreign child whose X window went with its parent
  SurfaceState state;
  bool foreignChild = false;
  int depth = 0;              // of a foreign child: its parent's
  Visual* visual = nullptr;
  bool overrideRedirect = false;
  bool mapped = false;
  bool focusWhenMapped = false;
  // Behind the icons without a desktop layer (a bottom surface): an override-redirect window of our own
  // (id), mapped and kept at the bottom of the stack while a compositor runs (it would paint over
  // anything drawn into the root); without one the window stays unmapped and the gl back end draws
  // into the root at the surface's rectangle (onRoot), below every window.
  bool bottom = false;
  bool onRoot = false;
  bool desktopType = false;  // our own desktop-type window, kept below another client's icon view
  std::chrono::steady_clock::time_point lastRaise;  // or, of a bottom surface, its last lowering
};

class X11Backend : public WindowBackend {
 public:
  explicit X11Backend(Display* display) : display_(display) {
    root_ = DefaultRootWindow(display_);
    deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    netWmState_ = XInternAtom(display_, "_NET_WM_STATE", False);
    netWmStateAbove_ = XInternAtom(display_, "_NET_WM_STATE_ABOVE", False);
    utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
    Bool supported;
    XkbSetDetectableAutoRepeat(display_, True, &supported);  // a held key repeats presses, not releases
    static char empty[1] = {0};
    Pixmap blank = XCreateBitmapFromData(display_, root_, empty, 1, 1);
    XColor black;
    memset(&black, 0, sizeof black);
    emptyCursor_ = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display_, blank);
    WatchCompositor();
    XFlush(display_);
    std::thread([this] { EventLoop(); }).detach();
  }

  bool IsHeadless() const override { return false; }

  std::vector<RawMonitor> QueryMonitors() override {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<RawMonitor> list = QueryRandR(display_);
    if (list.empty()) {
      RawMonitor screen;
      screen.rect = {0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                     DisplayHeight(display_, DefaultScreen(display_))};
      list.push_back(screen);
    }
    return list;
  }

  void CreateSurface(HWND window, const SurfaceState& state, bool activate) override {
    // Children of desktop model windows are windows of their own on the root (section 7).
    if ((state.style & WS_CHILD) && !state.desktopChild) {
      CreateForeignChild(window, GetParent(window), state);
      return;
    }
    char className[8] = {0};
    GetClassNameA(window, className, sizeof className);
    if (!strcmp(className, "#32770")) return;  // a dialog's surface is its GTK window
    POINT origin = DesktopOrigin();  // may ask QueryMonitors: before the lock
    std::lock_guard<std::mutex> lock(lock_);
    origin_ = origin;
    Surface surface;
    surface.state = state;
    const bool desktopWindow = state.desktopChild && WindowManagerOffersDesktop();
    if (state.desktopChild && !desktopWindow) {
      CreateBottomSurface(window, surface);
      XSync(display_, False);  // see the end of this function
      return;
    }
    surface.desktopType = desktopWindow;
    surface.overrideRedirect = (state.style & WS_POPUP) != 0;
    RECT client = ClientAreaOf(state);
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
    attributes.override_redirect = surface.overrideRedirect ? True : False;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            FocusChangeMask | StructureNotifyMask | VisibilityChangeMask;
    surface.id = XCreateWindow(display_, root_, client.left + origin.x, client.top + origin.y,
                               unsigned(std::max<LONG>(1, client.right - client.left)),
                               unsigned(std::max<LONG>(1, client.bottom - client.top)), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XSetWMProtocols(display_, surface.id, &deleteWindow_, 1);
    if (!surface.overrideRedirect) {
      // A window manager places the frame: ask for our position and size.
      XSizeHints hints;
      memset(&hints, 0, sizeof hints);
      hints.flags = USPosition | USSize | PPosition | PSize;
      hints.x = client.left + origin.x;
      hints.y = client.top + origin.y;
      hints.width = client.right - client.left;
      hints.height = client.bottom - client.top;
      XSetWMNormalHints(display_, surface.id, &hints);
      if (state.exStyle & WS_EX_TOPMOST)
        XChangeProperty(display_, surface.id, netWmState_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&netWmStateAbove_), 1);
    }
    if (!cursorShown_) XDefineCursor(display_, surface.id, emptyCursor_);
    SetTitle(surface.id, state.title);
    if (desktopWindow) MakeDesktopWindow(surface.id);
    surfaces_[window] = surface;
    windows_[surface.id] = window;
    Apply(window, surfaces_[window], state, activate, true);
    if (desktopWindow) {
      // The stacking list changes when the icon view comes, goes or is raised: ours follows it.
      SelectRootInput(PropertyChangeMask);
      StackBelowOtherDesktopWindows(surface.id);
    }
    // A round trip, not a flush: the gl back end names this window on its own connection, and the
    // server may read that connection first; a window it has not made yet is BadWindow there, and the
    // window stays black.
    XSync(display_, False);
  }

  void UpdateSurface(HWND window, const SurfaceState& state, bool activate) override {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = surfaces_.find(window);
    if (found == surfaces_.end()) return;
    if (found->second.foreignChild)
      ApplyToChild(found->second, state, false);
    else if (found->second.bottom)
      ApplyBottom(found->second, state, false);
    else
      Apply(window, found->second, state, activate, false);
    XFlush(display_);
  }

  void DestroySurface(HWND window) override {
    // GL drawables of our own X window go first; the root, drawn into behind the icons, stays.
    unsigned long own = 0;
    {
      std::lock_guard<std::mutex> lock(lock_);
      auto found = surfaces_.find(window);
      if (found != surfaces_.end()) own = found->second.id;
    }
    if (own) NativeWindowClosing(own);
    std::lock_guard<std::mutex> lock(lock_);
    auto found = surfaces_.find(window);
    if (found == surfaces_.end()) return;
    if (found->second.onRoot && Shown(found->second.state)) ClearRoot(ClientAreaOf(found->second.state));
    if (found->second.id) {
      windows_.erase(found->second.id);
      XDestroyWindow(display_, found->second.id);
    }
    surfaces_.erase(found);
    XFlush(display_);
  }

  void RaiseSurface(HWND window) override {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = surfaces_.find(window);
    if (found == surfaces_.end() || !found->second.id) return;
    XRaiseWindow(display_, found->second.id);
    XFlush(display_);
  }

  void ShowCursor(bool visible) override {
    std::lock_guard<std::mutex> lock(lock_);
    cursorShown_ = visible;
    for (auto& entry : surfaces_) {
      if (!entry.second.id) continue;
      if (visible)
        XUndefineCursor(display_, entry.second.id);
      else
        XDefineCursor(display_, entry.second.id, emptyCursor_);
    }
    XFlush(display_);
  }

  bool GetCursorPos(POINT* point) override {
    POINT origin = DesktopOrigin();
    std::lock_guard<std::mutex> lock(lock_);
    Window rootReturn, child;
    int rootX, rootY, x, y;
    unsigned mask;
    if (!XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask)) return false;
    *point = {rootX - origin.x, rootY - origin.y};
    return true;
  }

  bool SetCursorPos(POINT point) override {
    POINT origin = DesktopOrigin();
    std::lock_guard<std::mutex> lock(lock_);
    XWarpPointer(display_, 0, root_, 0, 0, 0, 0, point.x + origin.x, point.y + origin.y);
    XFlush(display_);
    return true;
  }

  int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type,
                     int fallback) override {
    int answer = ShowGtkMessageBox(owner, text, caption, type);
    return answer > 0 ? answer : fallback;
  }

  unsigned long NativeWindow(HWND window) override {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = surfaces_.find(window);
    return found == surfaces_.end() ? 0 : found->second.id;
  }

  bool NativeArea(HWND window, RECT* area) override {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = surfaces_.find(window);
    if (found == surfaces_.end() || !found->second.onRoot) return false;
    *area = {0, 0, 0, 0};
    if (Shown(found->second.state)) *area = RootRect(ClientAreaOf(found->second.state));
    return true;
  }

  void* NativeDisplay() override { return display_; }

  // ---- 6. foreign parents, painting ----

  bool ForeignClientSize(HWND foreign, LONG* width, LONG* height) override {
    std::lock_guard<std::mutex> lock(lock_);
    XWindowAttributes attributes;
    if (!ForeignAttributes(foreign, &attributes)) return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
  }

  // Windows with an X window of their own (top-level windows, children of foreign parents) show
  // their paint cycles; the children of top-level windows have none to show them in.
  void PutPaintedPixels(HWND window, const DWORD* pixels, LONG width, LONG height) override {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = surfaces_.find(window);
    if (found == surfaces_.end() || !found->second.id || width <= 0 || height <= 0) return;
    const Surface& surface = found->second;
    Visual* visual = surface.visual ? surface.visual : DefaultVisual(display_, DefaultScreen(display_));
    const int depth = surface.depth ? surface.depth : DefaultDepth(display_, DefaultScreen(display_));
    // Our pixels are 32-bit 0x00RRGGBB; other visuals (8- or 16-bit servers) are not drawn on.
    if ((depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF)
      return;
    XImage image;
    memset(&image, 0, sizeof image);
    image.width = int(width);
    image.height = int(height);
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(const_cast<DWORD*>(pixels));
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = depth;
    image.bytes_per_line = int(width) * 4;
    image.bits_per_pixel = 32;
    image.red_mask = visual->red_mask;
    image.green_mask = visual->green_mask;
    image.blue_mask = visual->blue_mask;
    if (!XInitImage(&image)) return;
    GC gc = XCreateGC(display_, surface.id, 0, nullptr);
    XPutImage(display_, surface.id, gc, &image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(display_, gc);
    XFlush(display_);
  }

  // Another client's desktop-type window (an icon view) hides a wallpaper behind it unless a compositor
  // runs and the window has an alpha channel; the first time a window does, the log names it.
  bool OffersComposition() override {
    std::lock_guard<std::mutex> lock(lock_);
    const Window covering = CoveringDesktopWindow();
    if (covering && reportedCovers_.insert(covering).second)
      ReportProblem("Wallpaper: the desktop window 0x%lx (%s) of another program covers the wallpaper (%s): "
                    "composition reads as off",
                    static_cast<unsigned long>(covering), ClassOf(covering).c_str(),
                    CompositorRuns() ? "it is opaque" : "no compositor runs");
    return covering == None;
  }

  // What was drawn on the root goes: the server paints it with its background and tells its clients.
  void RepaintDesktop() override {
    std::lock_guard<std::mutex> lock(lock_);
    XClearArea(display_, root_, 0, 0, 0, 0, True);
    XFlush(display_);
  }

 private:
  // The attributes of the X window a foreign handle names, with BadWindow trapped. Called with the
  // lock held: every reply and error of the connection is read under it, so the error is ours.
  bool ForeignAttributes(HWND foreign, XWindowAttributes* attributes) {
    if (!IsForeignWindowHandle(foreign)) return false;
    return TrappedAttributes(Window(reinterpret_cast<uintptr_t>(foreign)), attributes);
  }

  // Another client's window's attributes, BadWindow trapped. Called with the lock held.
  bool TrappedAttributes(Window id, XWindowAttributes* attributes) {
    trappedError_ = 0;
    trapping_ = display_;
    const Status got = XGetWindowAttributes(display_, id, attributes);
    trapping_ = nullptr;
    return got && !trappedError_;
  }

  // A real X child of the foreign window, where the window's paint cycles show; its Expose becomes
  // WM_PAINT, its destruction (with the parent) the window's destruction.
  void CreateForeignChild(HWND window, HWND parent, const SurfaceState& state) {
    bool gone = false;
    {
      std::lock_guard<std::mutex> lock(lock_);
      XWindowAttributes parentAttributes;
      gone = !ForeignAttributes(parent, &parentAttributes);
      if (!gone) {
        Surface surface;
        surface.state = state;
        surface.foreignChild = true;
        surface.depth = parentAttributes.depth;
        surface.visual = parentAttributes.visual;
        const RECT client = ClientAreaOf(state);
        XSetWindowAttributes attributes;
        memset(&attributes, 0, sizeof attributes);
        attributes.background_pixmap = None;  // what was painted stays until it is painted again
        attributes.event_mask = ExposureMask | StructureNotifyMask;
        trappedError_ = 0;
        trapping_ = display_;
        surface.id = XCreateWindow(display_, Window(reinterpret_cast<uintptr_t>(parent)), client.left, client.top,
                                   unsigned(std::max<LONG>(1, client.right - client.left)),
                                   unsigned(std::max<LONG>(1, client.bottom - client.top)), 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
        XSync(display_, False);
        trapping_ = nullptr;
        gone = trappedError_ != 0;
        if (!gone) {
          surfaces_[window] = surface;
          windows_[surface.id] = window;
          ApplyToChild(surfaces_[window], state, true);
          XFlush(display_);
        }
      }
    }
    if (gone) PostToWindow(window, kForeignParentGoneMessage, 0, 0);  // the parent went meanwhile
  }

  // Brings a foreign child's X window in line with `state`. Called with the lock held.
  void ApplyToChild(Surface& surface, const SurfaceState& state, bool created) {
    if (!surface.id) return;
    const RECT client = ClientAreaOf(state), before = ClientAreaOf(surface.state);
    if (created || memcmp(&client, &before, sizeof client) != 0)
      XMoveResizeWindow(display_, surface.id, client.left, client.top,
                        unsigned(std::max<LONG>(1, client.right - client.left)),
                        unsigned(std::max<LONG>(1, client.bottom - client.top)));
    const bool wasShown = !created && surface.state.visible;
    if (state.visible && !wasShown) XMapWindow(display_, surface.id);
    if (!state.visible && wasShown) XUnmapWindow(display_, surface.id);
    surface.state = state;
  }

  // A foreign child's events; true when the event was one.
  bool TranslateForeignChild(HWND window, Surface& surface, const XEvent& event,
                             std::vector<std::function<void()>>* out) {
    if (!surface.foreignChild) return false;
    if (event.type == Expose && event.xexpose.count == 0) {
      out->push_back([=] { PostToWindow(window, WM_PAINT, 0, 0); });
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == surface.id) {
      windows_.erase(surface.id);
      const unsigned long id = surface.id;
      surface.id = 0;
      out->push_back([=] {
        NativeWindowClosing(id);
        PostToWindow(window, kForeignParentGoneMessage, 0, 0);
      });
    }
    return true;
  }

  // Brings the X window in line with `state`. Called with the lock held.
  void Apply(HWND, Surface& surface, const SurfaceState& state, bool activate, bool created) {
    POINT origin = origin_;
    RECT client = ClientAreaOf(state), before = ClientAreaOf(surface.state);
    if (created || memcmp(&client, &before, sizeof client) != 0)
      XMoveResizeWindow(display_, surface.id, client.left + origin.x, client.top + origin.y,
                        unsigned(std::max<LONG>(1, client.right - client.left)),
                        unsigned(std::max<LONG>(1, client.bottom - client.top)));
    if (!created && state.title != surface.state.title) SetTitle(surface.id, state.title);
    bool show = state.visible && !(state.minimized && surface.overrideRedirect);
    bool wasShown = !created && surface.state.visible && !(surface.state.minimized && surface.overrideRedirect);
    if (show && !wasShown) {
      XMapRaised(display_, surface.id);
    } else if (!show && wasShown) {
      XUnmapWindow(display_, surface.id);
      surface.mapped = false;
    }
    if (show && state.minimized && !surface.overrideRedirect)
      XIconifyWindow(display_, surface.id, DefaultScreen(display_));
    if (show && activate) {
      XRaiseWindow(display_, surface.id);
      if (surface.mapped)
        XSetInputFocus(display_, surface.id, RevertToParent, CurrentTime);
      else
        surface.focusWhenMapped = true;
    }
    surface.state = state;
  }

  // A property of `id` as (type, format, bytes); format-32 items as C longs, as Xlib gives them.
  bool ReadProperty(Window id, Atom property, Atom* type, int* format, std::string* bytes) {
    return ReadX11Property(display_, id, property, type, format, bytes);
  }

  // ---- 7. the desktop behind the icons (children of desktop model windows) ----
  // Called with the lock held.

  Atom AtomOf(const char* name) { return XInternAtom(display_, name, False); }

  // A window manager whose check window lives and which offers the desktop window type.
  bool WindowManagerOffersDesktop() {
    Atom type = None;
    int format = 0;
    std::string bytes;
    const Atom check = AtomOf("_NET_SUPPORTING_WM_CHECK");
    if (!ReadProperty(root_, check, &type, &format, &bytes)) return false;
    const Window manager = x11desktop::WindowOf(type, format, bytes, XA_WINDOW);
    if (!manager) return false;
    // A live check window names itself.
    Window rootOfManager = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root_, &rootOfManager, &parent, &children, &count)) return false;
    bool live = false;
    for (unsigned i = 0; i < count && !live; ++i) live = children[i] == manager;
    if (children) XFree(children);
    if (!live || !ReadProperty(manager, check, &type, &format, &bytes) ||
        x11desktop::WindowOf(type, format, bytes, XA_WINDOW) != manager)
      return false;
    return ReadProperty(root_, AtomOf("_NET_SUPPORTED"), &type, &format, &bytes) &&
           x11desktop::ListsAtom(type, format, bytes, XA_ATOM, AtomOf("_NET_WM_WINDOW_TYPE_DESKTOP"));
  }

  // Our own desktop-type window: below everything, on every workspace, outside the task bar and pager,
  // undecorated and never taking the focus.
  void MakeDesktopWindow(Window id) {
    Atom desktopType = AtomOf("_NET_WM_WINDOW_TYPE_DESKTOP");
    XChangeProperty(display_, id, AtomOf("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&desktopType), 1);
    Atom states[4] = {AtomOf("_NET_WM_STATE_BELOW"), AtomOf("_NET_WM_STATE_STICKY"),
                      AtomOf("_NET_WM_STATE_SKIP_TASKBAR"), AtomOf("_NET_WM_STATE_SKIP_PAGER")};
    XChangeProperty(display_, id, netWmState_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states),
                    4);
    long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display_, id, AtomOf("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&allDesktops), 1);
    long motif[5] = {2, 0, 0, 0, 0};  // flags: decorations given; decorations: none
    const Atom motifHints = AtomOf("_MOTIF_WM_HINTS");
    XChangeProperty(display_, id, motifHints, motifHints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif),
                    5);
    XWMHints hints;
    memset(&hints, 0, sizeof hints);
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(display_, id, &hints);
  }

  // Whether a bottom surface shows (in the root or in its own window).
  static bool Shown(const SurfaceState& state) { return state.visible && !state.minimized; }

  // A bottom surface's window: override-redirect (no manager places it), clicks pass through it to
  // whatever lies below (the root, as on the root path); unmapped until a compositor runs.
  void CreateBottomSurface(HWND window, Surface& surface) {
    surface.bottom = true;
    surface.onRoot = !CompositorRuns();
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
    attributes.override_redirect = True;
    attributes.event_mask = StructureNotifyMask;
    const RECT r = RootRect(ClientAreaOf(surface.state));
    surface.id = XCreateWindow(display_, root_, r.left, r.top, unsigned(std::max<LONG>(1, r.right - r.left)),
                               unsigned(std::max<LONG>(1, r.bottom - r.top)), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    if (fixesEvent_ >= 0) {
      XserverRegion none = XFixesCreateRegion(display_, nullptr, 0);
      XFixesSetWindowShapeRegion(display_, surface.id, ShapeInput, 0, 0, none);
      XFixesDestroyRegion(display_, none);
    }
    SetTitle(surface.id, surface.state.title);
    // Windows lowered below ours, or a compositor coming or going, move it again.
    SelectRootInput(SubstructureNotifyMask);
    surfaces_[window] = surface;
    windows_[surface.id] = window;
    ApplyBottom(surfaces_[window], surface.state, true);
  }

  void ApplyBottom(Surface& surface, const SurfaceState& state, bool created) {
    const RECT before = ClientAreaOf(surface.state), now = ClientAreaOf(state);
    const bool moved = created || memcmp(&before, &now, sizeof now) != 0;
    const bool wasShown = !created && Shown(surface.state), shown = Shown(state);
    if (moved) {
      const RECT r = RootRect(now);
      XMoveResizeWindow(display_, surface.id, r.left, r.top, unsigned(std::max<LONG>(1, r.right - r.left)),
                        unsigned(std::max<LONG>(1, r.bottom - r.top)));
    }
    if (surface.onRoot) {
      // What the root path leaves is cleared to the root's background.
      if (wasShown && (!shown || moved)) ClearRoot(before);
    } else if (shown && !wasShown) {
      XMapWindow(display_, surface.id);
      XLowerWindow(display_, surface.id);
    } else if (!shown && wasShown) {
      XUnmapWindow(display_, surface.id);
    }
    surface.state = state;
  }

  // Switches a bottom surface between the root (no compositor) and its own window (a compositor runs);
  // the next frame goes where the surface now shows.
  void SetBottomPath(Surface& surface, bool onRoot) {
    if (surface.onRoot == onRoot) return;
    surface.onRoot = onRoot;
    if (!Shown(surface.state)) return;
    if (onRoot) {
      XUnmapWindow(display_, surface.id);
    } else {
      // Mapped first: a frame still on its way to the root sees the window mapped and clears its copy
      // (gl_glx.cpp), or lands before this clear.
      XMapWindow(display_, surface.id);
      XLowerWindow(display_, surface.id);
      ClearRoot(ClientAreaOf(surface.state));
    }
  }

  // ---- the compositor: the owner of _NET_WM_CM_S<screen> ----

  void WatchCompositor() {
    char name[32];
    std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(display_));
    compositorSelection_ = XInternAtom(display_, name, False);
    int error = 0;
    if (!XFixesQueryExtension(display_, &fixesEvent_, &error)) {
      fixesEvent_ = -1;
      return;
    }
    int major = 0, minor = 0;
    XFixesQueryVersion(display_, &major, &minor);
    XFixesSelectSelectionInput(display_, root_, compositorSelection_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  }

  bool CompositorRuns() { return XGetSelectionOwner(display_, compositorSelection_) != None; }

  // The compositor came or went: every bottom surface moves to its path.
  void FollowCompositor() {
    const bool onRoot = !CompositorRuns();
    for (auto& entry : surfaces_)
      if (entry.second.bottom) SetBottomPath(entry.second, onRoot);
  }

  // A window of another client went to the bottom of the stack: ours go below it again, at most ten
  // times a second, so another program keeping its window lowest never fights ours in a loop.
  void KeepBottomWindowsLowest(Window moved) {
    if (windows_.count(moved)) return;
    const auto now = std::chrono::steady_clock::now();
    for (auto& entry : surfaces_) {
      Surface& surface = entry.second;
      if (!surface.bottom || surface.onRoot || !Shown(surface.state) ||
          now - surface.lastRaise < std::chrono::milliseconds(100))
        continue;
      surface.lastRaise = now;
      XLowerWindow(display_, surface.id);
    }
  }

  // A client area in desktop coordinates on the root.
  RECT RootRect(const RECT& client) const {
    return {client.left + origin_.x, client.top + origin_.y, client.right + origin_.x, client.bottom + origin_.y};
  }

  void ClearRoot(const RECT& client) {
    const RECT r = RootRect(client);
    if (r.right > r.left && r.bottom > r.top)
      XClearArea(display_, root_, r.left, r.top, unsigned(r.right - r.left), unsigned(r.bottom - r.top), True);
  }

  // Events of the root this connection asks for, added to what it asked for before.
  void SelectRootInput(long mask) {
    if ((rootMask_ & mask) == mask) return;
    rootMask_ |= mask;
    XSelectInput(display_, root_, rootMask_);
  }

  void TranslateRoot(const XEvent& event) {
    if (fixesEvent_ >= 0 && event.type == fixesEvent_ + XFixesSelectionNotify) {
      FollowCompositor();
    } else if (event.type == ConfigureNotify && event.xconfigure.above == None) {
      KeepBottomWindowsLowest(event.xconfigure.window);
    } else if (event.type == CirculateNotify && event.xcirculate.place == PlaceOnBottom) {
      KeepBottomWindowsLowest(event.xcirculate.window);
    } else if (event.type == PropertyNotify && event.xproperty.atom == AtomOf("_NET_CLIENT_LIST_STACKING")) {
      for (const auto& entry : surfaces_)
        if (entry.second.desktopType) StackBelowOtherDesktopWindows(entry.second.id);
    }
  }

  // Directly below the lowest desktop-type window of another client (the icon view), so the icons stay
  // on top; without one, ours is the desktop window. Nothing is asked when ours lies there already, so
  // the manager's own update of the stacking list ends the exchange.
  void StackBelowOtherDesktopWindows(Window id) {
    Atom type = None;
    int format = 0;
    std::string bytes;
    if (!ReadProperty(root_, AtomOf("_NET_CLIENT_LIST_STACKING"), &type, &format, &bytes)) return;
    const Atom windowType = AtomOf("_NET_WM_WINDOW_TYPE"), desktopType = AtomOf("_NET_WM_WINDOW_TYPE_DESKTOP");
    unsigned long previous = 0;
    for (unsigned long client : x11desktop::Items32(type, format, bytes, XA_WINDOW)) {  // bottom first
      const unsigned long below = previous;
      previous = client;
      if (windows_.count(Window(client))) continue;
      std::string typeBytes;
      Atom typeType = None;
      int typeFormat = 0;
      if (!ReadProperty(Window(client), windowType, &typeType, &typeFormat, &typeBytes) ||
          !x11desktop::ListsAtom(typeType, typeFormat, typeBytes, XA_ATOM, desktopType))
        continue;
      if (below == id) return;
      XEvent event;
      memset(&event, 0, sizeof event);
      event.xclient.type = ClientMessage;
      event.xclient.window = id;
      event.xclient.message_type = AtomOf("_NET_RESTACK_WINDOW");
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // from a pager-like tool: the manager follows it
      event.xclient.data.l[1] = long(client);
      event.xclient.data.l[2] = Below;
      XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      return;
    }
  }

  // A managed window of another client typed _NET_WM_WINDOW_TYPE_DESKTOP that a wallpaper below it
  // would not show through; None when there is none. Called with the lock held.
  Window CoveringDesktopWindow() {
    const Atom windowType = AtomOf("_NET_WM_WINDOW_TYPE"), desktopType = AtomOf("_NET_WM_WINDOW_TYPE_DESKTOP");
    const bool compositor = CompositorRuns();
    Atom type = None;
    int format = 0;
    std::string bytes;
    if (!ReadProperty(root_, AtomOf("_NET_CLIENT_LIST"), &type, &format, &bytes)) return None;
    for (unsigned long client : x11desktop::Items32(type, format, bytes, XA_WINDOW)) {
      if (windows_.count(Window(client))) continue;  // ours
      std::string typeBytes;
      Atom typeType = None;
      int typeFormat = 0;
      XWindowAttributes attributes;
      // A window gone meanwhile covers nothing.
      if (!TrappedAttributes(Window(client), &attributes) ||
          !ReadProperty(Window(client), windowType, &typeType, &typeFormat, &typeBytes) ||
          !x11desktop::ListsAtom(typeType, typeFormat, typeBytes, XA_ATOM, desktopType))
        continue;
      const Visual* visual = attributes.visual;
      const bool alpha = visual && visual->c_class == TrueColor &&
                         x11desktop::VisualHasAlpha(attributes.depth, visual->red_mask, visual->green_mask,
                                                    visual->blue_mask);
      if (x11desktop::DesktopWindowCovers(compositor, alpha)) return Window(client);
    }
    return None;
  }

  // A window's WM_CLASS as "name/class" for the log; "no WM_CLASS" without one.
  std::string ClassOf(Window id) {
    XClassHint hint = {nullptr, nullptr};
    std::string text = "no WM_CLASS";
    if (XGetClassHint(display_, id, &hint)) {
      text = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    return text;
  }

  void SetTitle(Window id, const std::string& title) {
    // The ANSI text through CP_ACP: WM_NAME in Latin-1 (as far as it goes), _NET_WM_NAME in UTF-8.
    XStoreName(display_, id, AnsiToLatin1(title).c_str());
    std::string utf8 = AnsiToUtf8(title);
    XChangeProperty(display_, id, netWmName_, utf8String_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
  }

  HWND WindowOf(Window id) {
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second;
  }

  // ---- 1. the event thread ----

  void EventLoop() {
    RunX11EventLoop(display_, lock_, [this](XEvent& event, X11Deliveries* out) { Translate(event, out); });
  }

  // ---- 4. events ----

  void Translate(XEvent& event, std::vector<std::function<void()>>* out) {
    if (event.xany.window == root_) {
      TranslateRoot(event);
      return;
    }
    HWND window = WindowOf(event.xany.window);
    if (!window) return;
    Surface& surface = surfaces_[window];
    if (TranslateForeignChild(window, surface, event, out)) return;
    switch (event.type) {
      case KeyPress:
      case KeyRelease: {
        char text[8] = {0};
        KeySym typedSym;
        int length = XLookupString(&event.xkey, text, sizeof text, &typedSym, nullptr);
        KeySym sym = XLookupKeysym(&event.xkey, 0);
        if (sym >= XK_KP_Space && sym <= XK_KP_9) sym = typedSym;  // the keypad as Num Lock makes it
        bool extended;
        UINT vk = VirtualKeyOf(sym, &extended);
        if (!vk) return;
        char typed = length == 1 ? text[0] : 0;
        bool down = event.type == KeyPress;
        UINT scan = event.xkey.keycode >= 8 ? event.xkey.keycode - 8 : 0;
        out->push_back([=] { DeliverKey(window, vk, down, typed, scan, extended); });
        break;
      }
      case MotionNotify: {
        int x = event.xmotion.x, y = event.xmotion.y;
        out->push_back([=] { DeliverMouseMove(window, x, y); });
        break;
      }
      case ButtonPress:
      case ButtonRelease: {
        bool down = event.type == ButtonPress;
        // Buttons 4 and 5 are wheel notches; a press is the step, its release carries nothing.
        if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
          if (!down) return;
          const int delta = event.xbutton.button == Button4 ? 120 : -120;
          out->push_back([=] { DeliverMouseWheel(delta); });
          break;
        }
        UINT message;
        switch (event.xbutton.button) {
          case Button1: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
          case Button2: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
          case Button3: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
          default: return;
        }
        int x = event.xbutton.x, y = event.xbutton.y;
        out->push_back([=] { DeliverMouseButton(window, message, x, y); });
        break;
      }
      case FocusIn:
        if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) return;
        out->push_back([=] { DeliverFocus(window, true, false); });
        break;
      case FocusOut: {
        if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) return;
        Window focus;
        int revert;
        XGetInputFocus(display_, &focus, &revert);
        bool toOther = !WindowOf(focus);
        out->push_back([=] { DeliverFocus(window, false, toOther); });
        break;
      }
      case MapNotify:
        surface.mapped = true;
        if (surface.focusWhenMapped) {
          surface.focusWhenMapped = false;
          XSetInputFocus(display_, surface.id, RevertToParent, CurrentTime);
        }
        break;
      case UnmapNotify:
        surface.mapped = false;
        break;
      case VisibilityNotify: {
        // Topmost windows stay above; at most ten raises a second, so two of them never fight.
        auto now = std::chrono::steady_clock::now();
        if ((surface.state.exStyle & WS_EX_TOPMOST) && event.xvisibility.state != VisibilityUnobscured &&
            now - surface.lastRaise > std::chrono::milliseconds(100)) {
          surface.lastRaise = now;
          XRaiseWindow(display_, surface.id);
        }
        break;
      }
      case ConfigureNotify: {
        if (surface.overrideRedirect) break;
        // A window manager moved or sized the window: keep the table's rectangle true.
        Window child;
        int x, y;
        XTranslateCoordinates(display_, surface.id, root_, 0, 0, &x, &y, &child);
        POINT origin = origin_;
        RECT client = {x - origin.x, y - origin.y, x - origin.x + event.xconfigure.width,
                       y - origin.y + event.xconfigure.height};
        RECT known = ClientAreaOf(surface.state);
        if (memcmp(&client, &known, sizeof client) != 0) {
          RECT insets = {known.left - surface.state.rect.left, known.top - surface.state.rect.top,
                         surface.state.rect.right - known.right, surface.state.rect.bottom - known.bottom};
          surface.state.rect = {client.left - insets.left, client.top - insets.top, client.right + insets.right,
                                client.bottom + insets.bottom};
          out->push_back([=] { NoteWindowMoved(window, client); });
        }
        break;
      }
      case ClientMessage:
        if (event.xclient.message_type == protocols_ && Atom(event.xclient.data.l[0]) == deleteWindow_)
          out->push_back([=] { PostToWindow(window, WM_CLOSE, 0, 0); });
        break;
      default:
        break;
    }
  }

  Display* display_;
  Window root_;
  Atom deleteWindow_, protocols_, netWmName_, netWmState_, netWmStateAbove_, utf8String_;
  Cursor emptyCursor_;
  std::mutex lock_;
  std::map<HWND, Surface> surfaces_;
  std::map<Window, HWND> windows_;
  bool cursorShown_ = true;
  long rootMask_ = NoEventMask;
  Atom compositorSelection_ = None;
  int fixesEvent_ = -1;                // XFixes' first event; -1 without the extension
  std::set<Window> reportedCovers_;    // covering desktop windows the log has named
  POINT origin_ = {0, 0};  // DesktopOrigin(), taken when the first surface is made
 public:
  // Set under the lock: an error of that connection is recorded, not reported (TrapXError).
  static Display* trapping_;
  static int trappedError_;
};

Display* X11Backend::trapping_ = nullptr;
int X11Backend::trappedError_ = 0;

// Xlib's own handler ends the process on any error; a window gone a moment early is no reason to.
// This one serves the connections that have no other (GTK installs its own for the process).
int ReportXError(Display* display, XErrorEvent* error) {
  char text[128];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "window layer: X error %s (request %d) ignored\n", text, int(error->request_code));
  return 0;
}

// Every error of the layer's own connection comes here first, whatever handler the process has then
// (gtk_init replaces it, and GDK swaps handlers for its own traps): a trapped one is recorded, any
// other reported, and neither goes on. Called by Xlib with the connection locked: no requests here.
int TrapXError(Display* display, void* error, XExtCodes*, int* result) {
  const unsigned char* record = static_cast<const unsigned char*>(error);  // xError: type, code, ...
  *result = 0;
  if (X11Backend::trapping_ == display) {
    X11Backend::trappedError_ = record[1];
    return 1;
  }
  std::fprintf(stderr, "window layer: X error %d (request %d) ignored\n", int(record[1]), int(record[10]));
  return 1;
}

}  // namespace

std::unique_ptr<WindowBackend> CreateX11Backend() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  XSetErrorHandler(ReportXError);
  if (XExtCodes* codes = XAddExtension(display)) XESetError(display, codes->extension, TrapXError);
  return std::unique_ptr<WindowBackend>(new X11Backend(display));
}

}  // namespace platform
