// The choice of back end: gl by default, null after one line when no OpenGL context can be made,
// the caps narrowed to what gl draws, ValidateDevice refusing what it does not.
#include "platform/d3d9/d3d9_test_util.h"

#include <string>

namespace {

using namespace d3d9test_util;

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class D3D9_SUITE(GlChoice) : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    t::SetBackendFactory(nullptr);  // the environment decides here
  }
  // Makes a device and tells whether it draws (the gl back end keeps no draw log, so a draw
  // leaves no log entry there; null logs it).
  HRESULT Make(IDirect3DDevice9** out) {
    if (!d3d) d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = Windowed(16, 16);
    return d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, out);
  }
  static bool OnNull(IDirect3DDevice9* dev) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    return !t::TakeDrawLog(dev).empty();
  }
};

TEST_F(D3D9_SUITE(GlChoice), UnsetOrEmptyMeansGl) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) setenv("LUMIVALE_D3D_BACKEND", value, 1);
    else unsetenv("LUMIVALE_D3D_BACKEND");
    testing::internal::CaptureStderr();
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(D3D_OK, Make(&dev));
    EXPECT_FALSE(OnNull(dev));
    dev->Release();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
  }
}

TEST_F(D3D9_SUITE(GlChoice), NoContextFallsBackToNullWithOneLine) {
  unsetenv("LUMIVALE_D3D_BACKEND");
  t::CallScript script{"CreateGlContext", t::ScriptAction::Fail, E_FAIL};
  script.count = 0;  // every attempt
  t::ScriptCall(script);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(D3D_OK, Make(&dev));
    EXPECT_TRUE(OnNull(dev));
    dev->Release();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, CountOf(err, "no OpenGL 4.5 context (")) << err;
  EXPECT_EQ(1, CountOf(err, "): drawing on the null back end")) << err;
}

TEST_F(D3D9_SUITE(GlChoice), ExplicitGlWithoutAContextIsNotAvailable) {
  setenv("LUMIVALE_D3D_BACKEND", "gl", 1);
  t::ScriptCall({"CreateGlContext", t::ScriptAction::Fail, E_FAIL});
  testing::internal::CaptureStderr();
  IDirect3DDevice9* dev = nullptr;
  EXPECT_EQ(D3DERR_NOTAVAILABLE, Make(&dev));
  EXPECT_EQ(nullptr, dev);
  EXPECT_EQ(1, CountOf(testing::internal::GetCapturedStderr(), "no OpenGL 4.5 context ("));
  // With a context it is gl.
  ASSERT_EQ(D3D_OK, Make(&dev));
  EXPECT_FALSE(OnNull(dev));
  dev->Release();
}

TEST_F(D3D9_SUITE(GlChoice), AnUnknownNameIsNamedOnceAndCountsAsUnset) {
  setenv("LUMIVALE_D3D_BACKEND", "vulkan", 1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(D3D_OK, Make(&dev));
    EXPECT_FALSE(OnNull(dev));
    dev->Release();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, CountOf(err, "\"vulkan\"")) << err;
  EXPECT_EQ(1, CountOf(err, "\n")) << err;
}

TEST_F(D3D9_SUITE(GlChoice), CapsShowTheGlMask) {
  unsetenv("LUMIVALE_D3D_BACKEND");
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DCAPS9 caps;
  ASSERT_EQ(D3D_OK, d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps));
  IDirect3DDevice9* dev = nullptr;
  ASSERT_EQ(D3D_OK, Make(&dev));
  D3DCAPS9 deviceCaps;
  dev->GetDeviceCaps(&deviceCaps);
  dev->Release();
  for (const D3DCAPS9& c : {caps, deviceCaps}) {
    EXPECT_EQ(0u, c.TextureOpCaps & (D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE | D3DTEXOPCAPS_PREMODULATE));
    EXPECT_TRUE(c.RasterCaps & D3DPRASTERCAPS_FOGTABLE);  // table fog is drawn
    EXPECT_EQ(0u, c.VertexProcessingCaps & D3DVTXPCAPS_TEXGEN_SPHEREMAP);
    EXPECT_EQ(0u, c.FVFCaps & D3DFVFCAPS_PSIZE);
    EXPECT_EQ(1.f, c.MaxPointSize);
    EXPECT_EQ(0u, c.MaxVertexBlendMatrices);
    EXPECT_TRUE(c.TextureOpCaps & D3DTEXOPCAPS_LERP);  // the built operations stay
    EXPECT_EQ((DWORD)D3DPS_VERSION(3, 0), c.PixelShaderVersion);
  }
  // On null the machine's caps are as they are.
  setenv("LUMIVALE_D3D_BACKEND", "null", 1);
  D3DCAPS9 nullCaps;
  d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &nullCaps);
  EXPECT_TRUE(nullCaps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP);
}

TEST_F(D3D9_SUITE(GlChoice), ValidateDeviceRefusesWhatGlDoesNotDraw) {
  unsetenv("LUMIVALE_D3D_BACKEND");
  IDirect3DDevice9* dev = nullptr;
  ASSERT_EQ(D3D_OK, Make(&dev));
  DWORD passes = 0;
  EXPECT_EQ(D3D_OK, dev->ValidateDevice(&passes));
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  EXPECT_EQ(D3DERR_UNSUPPORTEDCOLOROPERATION, dev->ValidateDevice(&passes));
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_PREMODULATE);
  EXPECT_EQ(D3DERR_UNSUPPORTEDALPHAOPERATION, dev->ValidateDevice(&passes));
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CONSTANT);
  EXPECT_EQ(D3DERR_UNSUPPORTEDCOLORARG, dev->ValidateDevice(&passes));
  // Stages after the first disabled one do not count.
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  EXPECT_EQ(D3D_OK, dev->ValidateDevice(&passes));
  // The test control's answer comes first.
  t::SetValidateDeviceResult(D3DERR_CONFLICTINGRENDERSTATE);
  EXPECT_EQ(D3DERR_CONFLICTINGRENDERSTATE, dev->ValidateDevice(&passes));
  dev->Release();
}

}  // namespace
