// A stand-in window manager for X11 tests, on a connection of its own: it owns "WM_S0", names its
// check window on the root and on itself, offers the desktop window type, and follows
// _NET_RESTACK_WINDOW. What it manages (_NET_CLIENT_LIST) and its stacking list are the windows the
// test hands it; after each restack it writes the stacking list anew in the server's order, as a real
// manager does. An icon view is another client's desktop-type window; a compositor owns _NET_WM_CM_S0.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

namespace x11client {

class StandInManager {
 public:
  // Null display() when no display opens.
  StandInManager() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    root_ = DefaultRootWindow(display_);
    check_ = XCreateSimpleWindow(display_, root_, -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, AtomOf("WM_S0"), check_, CurrentTime);
    SetList(check_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {check_});
    SetList(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {check_});
    SetList(root_, "_NET_SUPPORTED", XA_ATOM,
            {AtomOf("_NET_WM_WINDOW_TYPE"), AtomOf("_NET_WM_WINDOW_TYPE_DESKTOP"), AtomOf("_NET_RESTACK_WINDOW")});
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~StandInManager() {
    if (display_) XCloseDisplay(display_);
  }
  StandInManager(const StandInManager&) = delete;
  StandInManager& operator=(const StandInManager&) = delete;

  Display* display() const { return display_; }
  Atom AtomOf(const char* name) const { return XInternAtom(display_, name, False); }

  // Another client's icon view, mapped and managed: on top, or directly below `above`; opaque, or
  // with `argb` of a 32-bit visual with alpha (see-through under a compositor).
  Window AddIconView(Window above = 0, bool argb = false) {
    Window view = 0;
    XVisualInfo info;
    if (argb && XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &info)) {
      XSetWindowAttributes attributes = {};
      attributes.colormap = XCreateColormap(display_, root_, info.visual, AllocNone);
      view = XCreateWindow(display_, root_, 0, 0, 300, 200, 0, 32, InputOutput, info.visual,
                           CWColormap | CWBackPixel | CWBorderPixel, &attributes);
    } else {
      view = XCreateSimpleWindow(display_, root_, 0, 0, 300, 200, 0, 0, 0);
    }
    SetList(view, "_NET_WM_WINDOW_TYPE", XA_ATOM, {AtomOf("_NET_WM_WINDOW_TYPE_DESKTOP")});
    XMapWindow(display_, view);
    if (above) {
      XWindowChanges changes;
      changes.sibling = above;
      changes.stack_mode = Below;
      XConfigureWindow(display_, view, CWSibling | CWStackMode, &changes);
    }
    Manage(view);
    return view;
  }

  void StartCompositor() {
    XSetSelectionOwner(display_, AtomOf("_NET_WM_CM_S0"), check_, CurrentTime);
    XSync(display_, False);
  }

  // Adds a window to the managed ones and writes both lists.
  void Manage(Window window) {
    managed_.push_back(window);
    WriteLists();
  }

  // Follows the restack requests that have come; their number.
  int ServeRestacks() {
    int served = 0;
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != ClientMessage || event.xclient.message_type != AtomOf("_NET_RESTACK_WINDOW")) continue;
      XWindowChanges changes;
      changes.sibling = Window(event.xclient.data.l[1]);
      changes.stack_mode = int(event.xclient.data.l[2]);
      XConfigureWindow(display_, event.xclient.window, CWSibling | CWStackMode, &changes);
      if (std::find(managed_.begin(), managed_.end(), event.xclient.window) == managed_.end())
        managed_.push_back(event.xclient.window);
      WriteLists();
      ++served;
    }
    return served;
  }

  // Whether `lower` lies directly below `upper` among the root's children.
  bool DirectlyBelow(Window lower, Window upper) const {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool below = false;
    XQueryTree(display_, root_, &rootReturn, &parent, &children, &count);  // bottom first
    for (unsigned k = 0; k + 1 < count; ++k) below = below || (children[k] == lower && children[k + 1] == upper);
    if (children) XFree(children);
    return below;
  }

 private:
  void SetList(Window window, const char* property, Atom type, std::vector<unsigned long> items) {
    XChangeProperty(display_, window, AtomOf(property), type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(items.data()), int(items.size()));
  }

  // _NET_CLIENT_LIST in the order of managing, _NET_CLIENT_LIST_STACKING bottom first as the server
  // stacks the windows.
  void WriteLists() {
    std::vector<unsigned long> stacking;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, root_, &rootReturn, &parent, &children, &count);
    for (unsigned k = 0; k < count; ++k)
      if (std::find(managed_.begin(), managed_.end(), children[k]) != managed_.end()) stacking.push_back(children[k]);
    if (children) XFree(children);
    SetList(root_, "_NET_CLIENT_LIST", XA_WINDOW, std::vector<unsigned long>(managed_.begin(), managed_.end()));
    SetList(root_, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, stacking);
    XSync(display_, False);
  }

  Display* display_ = nullptr;
  Window root_ = 0, check_ = 0;
  std::vector<Window> managed_;
};

}  // namespace x11client
