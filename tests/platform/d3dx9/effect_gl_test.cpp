// D3DX effects drawing on the OpenGL back end, checked by the pixels: a matrix set with SetMatrix
// moves geometry as Direct3D's row-vector convention does, and two float parameters declared in
// a row keep their own values in one draw. Skips where no gl context can be made.
#include "d3dx9_test_device.h"

#include "support/gl_backend.h"

#include <cstring>

namespace {

const char kEffect[] =
    "float4x4 World : MatrixWorld;\n"
    "float Red : RedLevel;\n"
    "float Green : GreenLevel;\n"
    "float4 Move(float3 p : POSITION) : POSITION { return mul(float4(p, 1), World); }\n"
    "float4 Paint() : COLOR0 { return float4(Red, Green, 0, 1); }\n"
    "technique main { pass P0 {\n"
    "  VertexShader = compile vs_2_0 Move();\n"
    "  PixelShader = compile ps_2_0 Paint();\n"
    "  AlphaBlendEnable = false;\n"
    "} }\n";

class EffectGlTest : public d3dxtest::DeviceTest {
 protected:
  void TearDown() override {
    if (effect) {
      EXPECT_EQ(0u, effect->Release());
    }
    testgl::ExpectNoGlErrors(device, device != nullptr);
    d3dxtest::DeviceTest::TearDown();
    testgl::ResetBackend();
  }

  // Clears to black and draws the square |x|, |y| <= 0.25 (clip space) with the effect.
  void Draw() {
    struct Vertex {
      float x, y, z;
    } square[4] = {{-0.25f, -0.25f, 0.5f}, {-0.25f, 0.25f, 0.5f}, {0.25f, -0.25f, 0.5f}, {0.25f, 0.25f, 0.5f}};
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    ASSERT_EQ(D3D_OK, device->BeginScene());
    UINT passes = 0;
    ASSERT_EQ(D3D_OK, effect->Begin(&passes, 0));
    for (UINT i = 0; i < passes; ++i) {
      device->SetFVF(D3DFVF_XYZ);
      ASSERT_EQ(D3D_OK, effect->BeginPass(i));
      EXPECT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(Vertex)));
      effect->EndPass();
    }
    effect->End();
    device->EndScene();
  }

  D3DCOLOR Pixel(const std::vector<D3DCOLOR>& pixels, UINT width, UINT x, UINT y) {
    return pixels[y * width + x] & 0xFFFFFF;
  }

  ID3DXEffect* effect = nullptr;
};

TEST_F(EffectGlTest, AMatrixTranslationMovesTheSquareAsOnDirect3D) {
  SKIP_WITHOUT_GL(true);
  Create();
  ID3DXBuffer* errors = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateEffect(device, kEffect, UINT(std::strlen(kEffect)), nullptr, nullptr, 0, nullptr,
                                     &effect, &errors));
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, 0.5f, -0.5f, 0);  // right and down by a quarter of the 64-pixel target
  ASSERT_EQ(D3D_OK, effect->SetMatrix(effect->GetParameterBySemantic(nullptr, "MatrixWorld"), &m));
  effect->SetFloat(effect->GetParameterBySemantic(nullptr, "RedLevel"), 1.0f);
  Draw();
  UINT width = 0;
  const std::vector<D3DCOLOR> pixels = testgl::ReadBackBuffer(device, &width);
  ASSERT_EQ(64u, width);
  // The square spans pixels 40..55 on both axes (clip x 0.25..0.75, y -0.75..-0.25); unmoved it
  // would span 24..39.
  EXPECT_EQ(0xFF0000u, Pixel(pixels, width, 40, 40));
  EXPECT_EQ(0xFF0000u, Pixel(pixels, width, 55, 55));
  EXPECT_EQ(0u, Pixel(pixels, width, 39, 48));
  EXPECT_EQ(0u, Pixel(pixels, width, 56, 48));
  EXPECT_EQ(0u, Pixel(pixels, width, 48, 39));
  EXPECT_EQ(0u, Pixel(pixels, width, 32, 32));
}

TEST_F(EffectGlTest, TwoFloatsDeclaredInARowKeepTheirOwnValues) {
  SKIP_WITHOUT_GL(true);
  Create();
  ASSERT_EQ(D3D_OK, D3DXCreateEffect(device, kEffect, UINT(std::strlen(kEffect)), nullptr, nullptr, 0, nullptr,
                                     &effect, nullptr));
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  effect->SetMatrix(effect->GetParameterBySemantic(nullptr, "MatrixWorld"), &identity);
  effect->SetFloat(effect->GetParameterBySemantic(nullptr, "RedLevel"), 0.25f);
  effect->SetFloat(effect->GetParameterBySemantic(nullptr, "GreenLevel"), 0.75f);
  Draw();
  UINT width = 0;
  const std::vector<D3DCOLOR> pixels = testgl::ReadBackBuffer(device, &width);
  const D3DCOLOR c = Pixel(pixels, width, 32, 32);
  EXPECT_NEAR(64, int((c >> 16) & 0xFF), 1);
  EXPECT_NEAR(191, int((c >> 8) & 0xFF), 1);
  EXPECT_EQ(0u, c & 0xFF);
}

}  // namespace
