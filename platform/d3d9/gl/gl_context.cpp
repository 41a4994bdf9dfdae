// EGL surfaceless context creation. The display is initialised once per process and never
// terminated: terminating it would pull the contexts of every other device with it.
#include "platform/d3d9/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>

namespace d3d9::gl {

namespace {

// Outcome of the one-time setup: display stays EGL_NO_DISPLAY on failure, with failure holding the
// reason; config can be null even when display is set.
struct Display {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  std::string failure;
};

// std::call_once makes concurrent first callers wait for one setup; every later call returns the
// same record, a failure included, which is never retried.
const Display& TheDisplay() {
  static Display d;
  static std::once_flag once;
  std::call_once(once, [] {
    auto getDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!getDisplay) {
      d.failure = "EGL has no eglGetPlatformDisplayEXT";
      return;
    }
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
      d.failure = "no EGL surfaceless display";
      return;
    }
    // EGL_SURFACE_TYPE 0 asks for a config that needs no window or pbuffer surface, since contexts
    // here are only ever bound surfaceless.
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLint count = 0;
    // A missing config is not fatal: config stays null and CreateHeadlessContext passes
    // EGL_NO_CONFIG_KHR instead.
    if (!eglChooseConfig(display, attributes, &d.config, 1, &count) || count < 1) d.config = nullptr;
    // Set only after eglInitialize succeeded, so a display other than EGL_NO_DISPLAY is always an
    // initialised one.
    d.display = display;
  });
  return d;
}

class EglContext final : public Context {
 public:
  EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  // EGL only defers destroying a context that is still current, so unbinding it first lets
  // eglDestroyContext free it at once.
  ~EglContext() override {
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  bool IsCurrent() const override { return eglGetCurrentContext() == context_; }

 protected:
  bool Bind() override { return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE; }
  void Unbind() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

}  // namespace

std::unique_ptr<Context> CreateHeadlessContext(bool debug, std::string* reason) {
  const Display& d = TheDisplay();
  if (d.display == EGL_NO_DISPLAY) {
    *reason = d.failure;
    return nullptr;
  }
  // The bound API is per-thread EGL state, so it is set on every call rather than once with the
  // display.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    *reason = "EGL cannot bind OpenGL";
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                               EGL_CONTEXT_OPENGL_DEBUG, debug ? EGL_TRUE : EGL_FALSE, EGL_NONE};
  EGLContext context = eglCreateContext(d.display, d.config ? d.config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    *reason = "EGL refused a 4.5 compatibility context";
    return nullptr;
  }
  // Ownership is taken before MakeCurrent so that when binding fails, returning null destroys the
  // EGL context through ~EglContext.
  auto made = std::make_unique<EglContext>(d.display, context);
  // MakeCurrent also records the calling thread as the holder in the registry, so the new context
  // starts out current on its creator.
  if (!made->MakeCurrent()) {
    *reason = "EGL cannot make a surfaceless context current";
    return nullptr;
  }
  return made;
}

}  // namespace d3d9::gl
