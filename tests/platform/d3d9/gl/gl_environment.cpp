// Runs the device suite on the OpenGL back end: every device a test makes draws through a debug
// context, and no GL or GLSL error may be reported.
#include <d3d9.h>
#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

namespace {

class GlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    platform::d3d9test::SetGlDebug(true);
    platform::d3d9test::SetBackendFactory(platform::d3d9test::GlBackendFactory());
  }
  void TearDown() override { platform::d3d9test::SetBackendFactory(nullptr); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

}  // namespace
