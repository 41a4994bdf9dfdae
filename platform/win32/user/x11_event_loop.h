// The event thread of an X connection of ours (the windows' and the tray's): wait for the
// connection, translate every pending event under the connection's lock, then run what reaches
// windows after the lock is released (a window procedure may call back into the connection's owner).
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <functional>
#include <mutex>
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

}  // namespace platform
