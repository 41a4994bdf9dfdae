// The overlay program as the player embeds it: it assembles from its resource into a ps_1_1 token
// stream that the device accepts, and on the gl back end a quad of (R, G, B) texels drawn through
// it reads back as (Y, V, U) in the red, green and blue bytes.
#include "content_gl.h"
#include "engine/scene/scene_test_util.h"

#include <d3dx9shader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The program's token stream from its resource (errors reported as a failure).
std::vector<DWORD> OverlayTokens() {
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  const HRESULT hr = D3DXAssembleShaderFromResourceA(nullptr, "Overlay.psh", nullptr, nullptr, 0, &code, &errors);
  EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  std::vector<DWORD> out;
  if (code) {
    const DWORD* words = static_cast<const DWORD*>(code->GetBufferPointer());
    out.assign(words, words + code->GetBufferSize() / 4);
    code->Release();
  }
  if (errors) errors->Release();
  return out;
}

TEST(OverlayResource, AssemblesAsAPs11ProgramTheDeviceAccepts) {
  const std::vector<DWORD> tokens = OverlayTokens();
  ASSERT_GE(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], 0xFFFF0101u);
  scenetest::NullDevice device;
  device.Create();
  IDirect3DPixelShader9* shader = nullptr;
  EXPECT_EQ(device.Device()->CreatePixelShader(tokens.data(), &shader), D3D_OK);
  if (shader) shader->Release();
  device.Destroy();
}

class OverlayGlTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!contenttest::UseGlBackend()) GTEST_SKIP() << "no gl context here";
    device_.Create();
  }
  void TearDown() override {
    contenttest::ExpectNoGlErrors(device_.Device(), false);
    device_.Destroy();
    contenttest::ResetBackend();
  }

  scenetest::NullDevice device_;
};

TEST_F(OverlayGlTest, RgbTexelsReadBackAsYvu) {
  // Primaries, the grey ends and mixed colours; one texel each, point-sampled over the whole target.
  const D3DCOLOR colours[] = {D3DCOLOR_XRGB(0, 0, 0),     D3DCOLOR_XRGB(255, 255, 255), D3DCOLOR_XRGB(255, 0, 0),
                              D3DCOLOR_XRGB(0, 255, 0),   D3DCOLOR_XRGB(0, 0, 255),     D3DCOLOR_XRGB(128, 128, 128),
                              D3DCOLOR_XRGB(200, 100, 50), D3DCOLOR_XRGB(30, 220, 140)};
  const UINT n = sizeof(colours) / sizeof(colours[0]);
  IDirect3DDevice9* device = device_.Device();
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(n, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
  std::memcpy(lr.pBits, colours, sizeof(colours));
  texture->UnlockRect(0);

  IDirect3DPixelShader9* shader = nullptr;
  ASSERT_EQ(device->CreatePixelShader(OverlayTokens().data(), &shader), D3D_OK);
  device->SetTexture(0, texture);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetPixelShader(shader);
  struct Vertex {
    float x, y, z, u, v;
  } const quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
  device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
  device->EndScene();
  device->SetPixelShader(nullptr);
  device->SetTexture(0, nullptr);
  shader->Release();
  texture->Release();

  UINT width = 0;
  const std::vector<D3DCOLOR> pixels = contenttest::ReadBackBuffer(device, &width);
  const UINT height = static_cast<UINT>(pixels.size() / width);
  for (UINT i = 0; i < n; ++i) {
    const double r = ((colours[i] >> 16) & 0xFF) / 255.0, g = ((colours[i] >> 8) & 0xFF) / 255.0,
                 b = (colours[i] & 0xFF) / 255.0;
    const double expected[3] = {0.257 * r + 0.504 * g + 0.098 * b + 0.062, 0.439 * r - 0.368 * g - 0.071 * b + 0.5,
                                -0.148 * r - 0.291 * g + 0.439 * b + 0.5};
    // The middle of the texel's column.
    const D3DCOLOR got = pixels[(height / 2) * width + (2 * i + 1) * width / (2 * n)];
    for (int k = 0; k < 3; ++k) {
      const double want = std::clamp(expected[k], 0.0, 1.0) * 255.0;
      EXPECT_NEAR(want, static_cast<double>((got >> (16 - 8 * k)) & 0xFF), 2.0) << "colour " << i << " byte " << k;
    }
  }
}

}  // namespace
