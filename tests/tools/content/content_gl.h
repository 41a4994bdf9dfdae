// Shared by the content tests that draw through the OpenGL back end: switching the devices made
// from now on to a debug gl context (false where none can be made, so the test skips), the check
// that no GL or GLSL error was reported, and the back buffer read through system memory.
#pragma once

#include "tests/support/gl_backend.h"

namespace contenttest {

inline bool UseGlBackend() { return testgl::UseGlBackend(true); }
using testgl::ExpectNoGlErrors;
using testgl::ReadBackBuffer;
using testgl::ResetBackend;

}  // namespace contenttest
