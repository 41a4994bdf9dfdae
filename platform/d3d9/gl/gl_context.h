// The OpenGL 4.5 compatibility context a gl device draws with. Headless: EGL surfaceless
// (Mesa's EGL_PLATFORM_SURFACELESS_MESA), no window system needed. Includes no Direct3D header.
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
};

// A surfaceless context; null with *reason set when none can be made. `debug` asks for a debug
// context (messages reach the callback the back end installs).
std::unique_ptr<Context> CreateHeadlessContext(bool debug, std::string* reason);

}  // namespace d3d9::gl
