// Tests that draw through the OpenGL back end: it is chosen for the devices made from then on only
// where a gl context can be made here; elsewhere the test skips.
#pragma once

#include "platform/d3d9/backend.h"

#include <lumivale/d3d9_test.h>

namespace testgl {

// True, with the gl back end chosen for new devices (on debug contexts when `debug`), when a gl context
// can be made; false, with nothing changed, otherwise.
inline bool UseGlBackend(bool debug) {
  platform::d3d9test::BackendFactory gl = platform::d3d9test::GlBackendFactory();
  if (!gl || !gl()) return false;
  if (debug) platform::d3d9test::SetGlDebug(true);
  platform::d3d9test::SetBackendFactory(gl);
  return true;
}

}  // namespace testgl

// In a test or its SetUp: skips where no gl context can be made, else chooses the gl back end.
#define SKIP_WITHOUT_GL(debug) \
  if (!testgl::UseGlBackend(debug)) GTEST_SKIP() << "no gl context here"
