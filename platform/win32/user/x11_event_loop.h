// The event thread of an X connection of ours (the windows' and the tray's): wait for the
// connection, translate every pending event under the connection's lock, then run what reaches
// windows after the lock is released (a window procedure may call back into the connection's owner).
// Also the one way both connections read a window's property.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using X11Deliveries = std::vector<std::function<void()>>;

template <class Translate>
[[noreturn]] void RunX11EventLoop(Display* display, std::mutex& lock, Translate translate) {
  const int fd = ConnectionNumber(display);
  for (;;) {
    pollfd wait = {fd, POLLIN, 0};
    poll(&wait, 1, 100);
    X11Deliveries deliveries;
    {
      std::lock_guard<std::mutex> held(lock);
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        translate(event, &deliveries);
      }
      XFlush(display);
    }
    for (auto& deliver : deliveries) deliver();
  }
}

// A property of `window` as (type, format, bytes), as x11_desktop.h's readers take it: format-32 items
// as C longs, as Xlib gives them; at most `length` 32-bit units.
inline bool ReadX11Property(Display* display, Window window, Atom property, Atom* type, int* format,
                            std::string* bytes, long length = 4096) {
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, length, False, AnyPropertyType, type, format, &count, &after,
                         &data) != Success)
    return false;
  const size_t unit = *format == 32 ? sizeof(long) : *format == 16 ? sizeof(short) : 1;
  bytes->assign(reinterpret_cast<const char*>(data), data ? count * unit : 0);
  if (data) XFree(data);
  return true;
}

}  // namespace platform
