// GLX contexts for devices whose windows are X11 windows. The connection is the back end's own
// (opened on the window layer's display name), so drawing never waits on that layer's lock or
// event thread; X errors reach the handler the window layer installed for the whole process.
#include "platform/d3d9/gl/gl_context.h"

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include "platform/win32/user/window_backend.h"

#include <cstring>
#include <map>
#include <mutex>

namespace d3d9::gl {

namespace {

bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = std::strstr(list, name); p; p = std::strstr(p + n, name))
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

class GlxContext final : public Context {
 public:
  GlxContext(Display* display, GLXFBConfig config, GLXContext context)
      : display_(display), config_(config), context_(context) {
    const char* extensions = glXQueryExtensionsString(display_, DefaultScreen(display_));
    if (HasExtension(extensions, "GLX_MESA_copy_sub_buffer"))
      copySub_ = (PFNGLXCOPYSUBBUFFERMESAPROC)glXGetProcAddress((const GLubyte*)"glXCopySubBufferMESA");
    if (HasExtension(extensions, "GLX_EXT_swap_control"))
      swapEXT_ = (PFNGLXSWAPINTERVALEXTPROC)glXGetProcAddress((const GLubyte*)"glXSwapIntervalEXT");
    else if (HasExtension(extensions, "GLX_MESA_swap_control"))
      swapMESA_ = (PFNGLXSWAPINTERVALMESAPROC)glXGetProcAddress((const GLubyte*)"glXSwapIntervalMESA");
    platform::WatchNativeWindows(this, [](void* self, unsigned long window) {
      static_cast<GlxContext*>(self)->WindowClosing(window);
    });
  }

  ~GlxContext() override {
    platform::UnwatchNativeWindows(this);
    if (glXGetCurrentContext() == context_) glXMakeContextCurrent(display_, None, None, nullptr);
    for (auto& w : windows_) glXDestroyWindow(display_, w.second.drawable);
    for (auto& r : roots_) glXDestroyWindow(display_, r.second.drawable);
    glXDestroyContext(display_, context_);
    XCloseDisplay(display_);
  }

  bool IsCurrent() const override { return glXGetCurrentContext() == context_; }

  // A window drawn into a part of the root (behind the icons with no compositor: the window layer says
  // so frame by frame through the area) draws through the root's drawable; its own window, unmapped
  // meanwhile, keeps its drawable for when it shows again.
  bool BeginWindow(unsigned long window, const WindowArea* area, int* width, int* height) override {
    std::lock_guard<std::mutex> lock(windowsLock_);
    auto it = windows_.find(window);
    if (it == windows_.end() || (area && !copySub_)) return false;
    Window root;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    if (!XGetGeometry(display_, window, &root, &x, &y, &w, &h, &border, &depth)) return false;
    Drawable* target = &it->second;
    if (area) {
      target = RootDrawable(root);
      if (!target || !XGetGeometry(display_, root, &root, &x, &y, &w, &h, &border, &depth)) return false;
    }
    if (!glXMakeContextCurrent(display_, target->drawable, target->drawable, context_)) {
      MakeCurrent();
      return false;
    }
    *width = (int)w, *height = (int)h;
    target->height = (int)h;
    return true;
  }

  void EndWindow(unsigned long window, int interval, const WindowArea* area) override {
    std::lock_guard<std::mutex> lock(windowsLock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    if (area) {
      Window root;
      int x, y;
      unsigned w = 0, h = 0, border, depth;
      Drawable* target = XGetGeometry(display_, window, &root, &x, &y, &w, &h, &border, &depth)
                             ? RootDrawable(root)
                             : nullptr;
      if (!target) return;
      // A swap would show the whole back buffer over whatever else the root holds. The copy is
      // waited for, so a window layer clearing the area afterwards (on its own connection) comes last.
      copySub_(display_, target->drawable, area->x, target->height - area->y - area->height, area->width,
               area->height);
      glFinish();
      XSync(display_, False);
      // A compositor came meanwhile: the window layer has mapped the window and cleared this part, and a
      // copy landing after that would lie over the compositor's picture (it repaints the root only where
      // exposed). Cleared once more, with exposures, the compositor paints it again.
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state != IsUnmapped) {
        XClearArea(display_, root, area->x, area->y, unsigned(area->width), unsigned(area->height), True);
        XSync(display_, False);
      }
      glXMakeContextCurrent(display_, None, None, context_);
      return;
    }
    if (it->second.interval != interval) {
      it->second.interval = interval;
      if (swapEXT_) swapEXT_(display_, it->second.drawable, interval);
      else if (swapMESA_) swapMESA_((unsigned)interval);
    }
    glXSwapBuffers(display_, it->second.drawable);
    glXMakeContextCurrent(display_, None, None, context_);
  }

  void HoldWindow(unsigned long window) override {
    std::lock_guard<std::mutex> lock(windowsLock_);
    auto it = windows_.find(window);
    if (it != windows_.end()) {
      ++it->second.holders;
      return;
    }
    const GLXWindow drawable = glXCreateWindow(display_, config_, window, nullptr);
    XSync(display_, False);  // a window of another visual fails here, not at the first present
    if (drawable) windows_[window] = Drawable{drawable, 1, -1, 0};
  }

  void ReleaseWindow(unsigned long window) override {
    std::lock_guard<std::mutex> lock(windowsLock_);
    auto it = windows_.find(window);
    if (it == windows_.end() || --it->second.holders > 0) return;
    DestroyDrawable(it);
  }

 protected:
  bool Bind() override { return glXMakeContextCurrent(display_, None, None, context_) == True; }
  void Unbind() override { glXMakeContextCurrent(display_, None, None, nullptr); }

 private:
  struct Drawable {
    GLXWindow drawable;
    int holders;
    int interval;
    int height;  // at the last BeginWindow: GL's rows run bottom-up
  };
  using Windows = std::map<unsigned long, Drawable>;

  // The root's drawable, made at its first use and kept with the context. Called with windowsLock_.
  Drawable* RootDrawable(Window root) {
    auto it = roots_.find(root);
    if (it != roots_.end()) return &it->second;
    const GLXWindow drawable = glXCreateWindow(display_, config_, root, nullptr);
    XSync(display_, False);
    if (!drawable) return nullptr;
    return &(roots_[root] = Drawable{drawable, 1, -1, 0});
  }

  // The window layer is about to destroy `window` (any thread): its drawable goes now, whoever holds
  // it, and is gone at the server before the window is. Later presents into it find no drawable.
  void WindowClosing(unsigned long window) {
    std::lock_guard<std::mutex> lock(windowsLock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    DestroyDrawable(it);
    XSync(display_, False);
  }

  void DestroyDrawable(Windows::iterator it) {
    if (glXGetCurrentContext() == context_ && glXGetCurrentDrawable() == it->second.drawable)
      glXMakeContextCurrent(display_, None, None, context_);
    glXDestroyWindow(display_, it->second.drawable);
    windows_.erase(it);
  }

  Display* display_;
  GLXFBConfig config_;
  GLXContext context_;
  PFNGLXSWAPINTERVALEXTPROC swapEXT_ = nullptr;
  PFNGLXSWAPINTERVALMESAPROC swapMESA_ = nullptr;
  PFNGLXCOPYSUBBUFFERMESAPROC copySub_ = nullptr;
  std::mutex windowsLock_;  // the window layer's closing calls come from the windows' threads
  Windows windows_;
  Windows roots_;  // drawn into in parts, by windows that show on the root
};

}  // namespace

std::unique_ptr<Context> CreateWindowContext(void* layerDisplay, bool debug, std::string* reason) {
  const char* name = layerDisplay ? DisplayString(static_cast<Display*>(layerDisplay)) : nullptr;
  Display* display = XOpenDisplay(name);
  if (!display) {
    *reason = "cannot open the X display";
    return nullptr;
  }
  auto fail = [&](const char* why) -> std::unique_ptr<Context> {
    *reason = why;
    XCloseDisplay(display);
    return nullptr;
  };
  int errorBase = 0, eventBase = 0, major = 0, minor = 0;
  if (!glXQueryExtension(display, &errorBase, &eventBase) || !glXQueryVersion(display, &major, &minor) ||
      major < 1 || (major == 1 && minor < 3))
    return fail("no GLX 1.3 on the X display");
  const int screen = DefaultScreen(display);
  // The window layer's windows take the screen's default visual (CopyFromParent).
  const VisualID wanted = XVisualIDFromVisual(DefaultVisual(display, screen));
  const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                            GLX_DOUBLEBUFFER, True, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
  GLXFBConfig config = nullptr;
  for (int i = 0; i < count && !config; ++i) {
    int visual = 0;
    if (glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &visual) == Success && (VisualID)visual == wanted)
      config = configs[i];
  }
  if (configs) XFree(configs);
  if (!config) return fail("no GLX configuration for the windows' visual");
  auto create = (PFNGLXCREATECONTEXTATTRIBSARBPROC)glXGetProcAddress((const GLubyte*)"glXCreateContextAttribsARB");
  if (!create) return fail("GLX cannot create versioned contexts");
  const int contextAttributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 4, GLX_CONTEXT_MINOR_VERSION_ARB, 5,
                                   GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB,
                                   GLX_CONTEXT_FLAGS_ARB, debug ? GLX_CONTEXT_DEBUG_BIT_ARB : 0, None};
  GLXContext context = create(display, config, nullptr, True, contextAttributes);
  XSync(display, False);
  if (!context) return fail("GLX refused a 4.5 compatibility context");
  auto made = std::make_unique<GlxContext>(display, config, context);
  if (!made->MakeCurrent()) {
    made.reset();  // closes the display too
    *reason = "GLX cannot make the context current without a drawable";
    return nullptr;
  }
  return made;
}

}  // namespace d3d9::gl
