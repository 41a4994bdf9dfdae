// What X11 tests do as another client of the server: read a text property, ask a window to close as
// a window manager does.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace x11client {

// The property's bytes as text (UTF8_STRING or STRING), empty when it is not set.
inline std::string Utf8Property(Display* display, Window window, const char* name) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType, &type,
                         &format, &items, &after, &data) == Success &&
      data) {
    value.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return value;
}

// WM_PROTOCOLS / WM_DELETE_WINDOW, sent and flushed.
inline void RequestClose(Display* display, Window window) {
  XEvent close = {};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &close);
  XFlush(display);
}

}  // namespace x11client
