// The overlay program as the player embeds it: it assembles from its resource into a ps_1_1 token
// stream that the device accepts as a pixel shader.
#include "engine/scene/scene_test_util.h"

#include <d3dx9shader.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(OverlayResource, AssemblesAsAPs11ProgramTheDeviceAccepts) {
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  ASSERT_EQ(D3DXAssembleShaderFromResourceA(nullptr, "Overlay.psh", nullptr, nullptr, 0, &code, &errors), D3D_OK)
      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  ASSERT_GE(code->GetBufferSize(), 8u);
  DWORD version;
  std::memcpy(&version, code->GetBufferPointer(), 4);
  EXPECT_EQ(version, 0xFFFF0101u);
  scenetest::NullDevice device;
  device.Create();
  IDirect3DPixelShader9* shader = nullptr;
  EXPECT_EQ(device.Device()->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
  if (shader) shader->Release();
  device.Destroy();
  code->Release();
  if (errors) errors->Release();
}

}  // namespace
