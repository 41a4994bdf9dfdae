// The OpenGL 4.5 compatibility context a gl device draws with. Headless: EGL surfaceless
// (Mesa's EGL_PLATFORM_SURFACELESS_MESA), no window system needed. On X11: GLX on a connection of
// its own to the window layer's display, current without a drawable except while presenting into a
// window. Includes no Direct3D header.
#pragma once

#include <memory>
#include <string>

namespace d3d9::gl {

class Context {
 public:
  virtual ~Context() = default;
  // Makes the context current on the calling thread when it is not already.
  virtual void MakeCurrent() = 0;
  virtual bool IsCurrent() const = 0;

  // Windows (X11 only; a headless context has none). BeginWindow makes the context current on the
  // window, so framebuffer 0 is its client area, and gives that area's size; false when the window
  // cannot take GL output. EndWindow shows what was drawn (swap at `interval`: 0 at once, n every
  // n-th refresh where the server offers it) and leaves the context current without a drawable.
  virtual bool BeginWindow(unsigned long window, int* width, int* height) {
    (void)window, (void)width, (void)height;
    return false;
  }
  virtual void EndWindow(unsigned long window, int interval) { (void)window, (void)interval; }
  // A swap chain presenting into `window` went: its GL drawable goes with the last one, or earlier
  // when the window layer destroys the window.
  virtual void HoldWindow(unsigned long window) { (void)window; }
  virtual void ReleaseWindow(unsigned long window) { (void)window; }
};

// A surfaceless context; null with *reason set when none can be made. `debug` asks for a debug
// context (messages reach the callback the back end installs).
std::unique_ptr<Context> CreateHeadlessContext(bool debug, std::string* reason);

// A GLX context on the display of the window layer (`display`: its Display*), configured for the
// visual its windows take (the screen's default); null with *reason set without GLX, a matching
// configuration or a 4.5 compatibility context.
std::unique_ptr<Context> CreateWindowContext(void* display, bool debug, std::string* reason);

}  // namespace d3d9::gl
