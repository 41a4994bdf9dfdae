// The shipped effects drawn through the OpenGL back end (skipped where no gl context can be
// made): post effects and one material of each kind draw without GL or GLSL error, and the
// exposure curve maps 0.5 to 121.
#include "effects_test_util.h"

#include "engine/effects/PostEffects.h"
#include "engine/tuning/TuningControl.h"
#include "support/gl_backend.h"

#include <vector>

namespace {
using effectstest::EffectsTest;

class EffectsGlTest : public EffectsTest {
protected:
  void SetUp() override {
    SKIP_WITHOUT_GL(true);
    EffectsTest::SetUp();
  }
  void TearDown() override {
    testgl::ExpectNoGlErrors(device_.Device(), true);
    EffectsTest::TearDown();
    testgl::ResetBackend();
  }
  // The red channel of the back buffer's pixel at (x, y).
  int BackBufferRed(int x, int y) {
    UINT width = 0;
    const std::vector<D3DCOLOR> pixels = testgl::ReadBackBuffer(device_.Device(), &width);
    return int((pixels[size_t(y) * width + x] >> 16) & 0xFF);
  }
};

TEST_F(EffectsGlTest, PosteffectExposureCurveAndBloom) {
  TuningControl tuning;
  *tuning.Get("OffscreenRendering.Technique.Exposure", 1.0f) = 1.0f;
  OffscreenRenderer renderer;
  ASSERT_TRUE(renderer.Create(64, 48, tuning, "OffscreenRendering"));
  IDirect3DDevice9* device = device_.Device();
  // The floating-point image filled with exactly 0.5 (half 0x3800) through a system-memory copy.
  IDirect3DTexture9* image = nullptr;
  ASSERT_EQ(device->CreateTexture(64, 48, 1, 0, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM, &image, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(image->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < 48; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
    for (int x = 0; x < 64 * 4; ++x) row[x] = 0x3800;
  }
  image->UnlockRect(0);
  ASSERT_TRUE(renderer.BeginRender());
  renderer.EndRender();
  IDirect3DSurface9 *from = nullptr, *to = nullptr;
  ASSERT_EQ(image->GetSurfaceLevel(0, &from), D3D_OK);
  ASSERT_EQ(renderer.GetTarget().GetTexture()->GetSurfaceLevel(0, &to), D3D_OK);
  EXPECT_EQ(device->UpdateSurface(from, nullptr, to, nullptr), D3D_OK);
  from->Release();
  to->Release();
  image->Release();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  renderer.Render();
  device->EndScene();
  EXPECT_EQ(BackBufferRed(32, 24), 121);

  // With the bloom after it.
  renderer.AddPosteffect(std::make_shared<BloomEffect>());
  ASSERT_TRUE(renderer.BeginRender());
  renderer.EndRender();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  renderer.Render();
  device->EndScene();
}

TEST_F(EffectsGlTest, OneMaterialOfEachKindDraws) {
  IDirect3DDevice9* device = device_.Device();
  // Room for any declaration the library uses; zeros are a degenerate but valid triangle.
  float vertices[3][64] = {};
  // One point light, so that per-light passes draw too.
  D3DLIGHT9 light = {};
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {1, 1, 1, 1};
  light.Range = 100;
  light.Attenuation1 = 0.5f;
  CDeviceStateManager::Instance()->SetLight(0, &light);
  CDeviceStateManager::Instance()->LightEnable(0, TRUE);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  for (const auto& kind : effectstest::MaterialKinds()) {
    std::unique_ptr<Material> material = effectstest::MakeMaterial(kind);
    Material& m = *material;
    ASSERT_NE(m.GetTechnique(), nullptr) << kind.pattern;
    for (int pass = 0; pass < m.GetPassCount(); ++pass) {
      // Fixed-function effects draw with the scene's vertex format; shader passes set their own.
      device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2);
      EXPECT_EQ(m.ApplyPass(device, pass), S_OK) << m.GetEffectName();
      EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(vertices[0])), D3D_OK)
          << m.GetEffectName();
    }
  }
  device->EndScene();
}
}  // namespace
