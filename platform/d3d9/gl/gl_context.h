// The OpenGL 4.5 compatibility context a gl device draws with. Headless: EGL surfaceless
// (Mesa's EGL_PLATFORM_SURFACELESS_MESA), no window system needed. On X11: GLX on a connection of
// its own to the window layer's display, current without a drawable except while presenting into a
// window. Includes no Direct3D header.
#pragma once

#include <memory>
#include <string>
#include <thread>

namespace d3d9::gl {

// A part of a window presents go to (a window sharing its X window with others: the root), in the
// window's coordinates with rows from the top.
struct WindowArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// A context is current on one thread at most. Taking it fails while another thread holds it; a
// thread holds it until it releases it, takes another context or ends. Who holds which context is
// kept here (every context of the process is one of these), so a refused take never reaches the
// window system (GLX reports it as an X error).
class Context {
 public:
  virtual ~Context();
  // Makes the context current on the calling thread when it is not already; false when another
  // thread holds it (or the window system refuses): then no GL call may be made.
  bool MakeCurrent();
  // Whether the window system has the context current on the calling thread.
  virtual bool IsCurrent() const = 0;
  // Whether the calling thread holds the context, as this registry of holders knows it: the same
  // answer as IsCurrent (every take and release of a context passes here) without asking the
  // window system, so cheap enough for every call of a device.
  bool HeldHere() const;
  // Leaves the calling thread without the context (when it holds it), so another can take it.
  void Release();

  // Windows (X11 only; a headless context has none). BeginWindow makes the context current on the
  // window, so framebuffer 0 is its client area, and gives that area's size; false when the window
  // cannot take GL output, or `area` is given and only whole windows can be shown. EndWindow shows
  // what was drawn (swap at `interval`: 0 at once, n every n-th refresh where the server offers it;
  // with `area` only that part is copied, at once, and the rest of the window is left as it is) and
  // leaves the context current without a drawable. Both on the thread holding the context.
  virtual bool BeginWindow(unsigned long window, const WindowArea* area, int* width, int* height) {
    (void)window, (void)area, (void)width, (void)height;
    return false;
  }
  virtual void EndWindow(unsigned long window, int interval, const WindowArea* area) {
    (void)window, (void)interval, (void)area;
  }
  // A swap chain presenting into `window` went: its GL drawable goes with the last one, or earlier
  // when the window layer destroys the window.
  virtual void HoldWindow(unsigned long window) { (void)window; }
  virtual void ReleaseWindow(unsigned long window) { (void)window; }

 protected:
  // Bind makes the context current on the calling thread (no other thread holds it); Unbind
  // leaves the calling thread, which holds it, without a context.
  virtual bool Bind() = 0;
  virtual void Unbind() = 0;

 private:
  bool TakeHeld();
  void Drop();
  friend void Retire(std::unique_ptr<Context> context);
  friend struct ThreadEnd;  // releases what a thread holds at its end

  std::thread::id holder_;  // none while no thread holds it; under the registry's lock
};

// Destroys a context where that is allowed: at once when the calling thread can take it, else on
// the thread that holds it, when that thread next takes a context or ends. No GL call is made
// in the calling thread's current context.
void Retire(std::unique_ptr<Context> context);

// A surfaceless context; null with *reason set when none can be made. `debug` asks for a debug
// context (messages reach the callback the back end installs).
std::unique_ptr<Context> CreateHeadlessContext(bool debug, std::string* reason);

// A GLX context on the display of the window layer (`display`: its Display*), configured for the
// visual its windows take (the screen's default); null with *reason set without GLX, a matching
// configuration or a 4.5 compatibility context.
std::unique_ptr<Context> CreateWindowContext(void* display, bool debug, std::string* reason);

}  // namespace d3d9::gl
