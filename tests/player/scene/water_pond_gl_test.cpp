// The pond surface drawn through OpenGL at 160 x 120: the underwater depth image, the refraction's
// fade into the water colour over an empty depth list, and both water effects' first pass against a
// CPU evaluation of their formulas. The pictures stay in build/proof/water/.
#include "player/scene/WaterfallPond.h"

#include "scene_gl_harness.h"
#include "support/bound_device.h"
#include "support/gl_backend.h"
#include "support/scene_fixture.h"

#include "engine/render/BufferManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/tuning/TuningControl.h"

#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The player's translation resource, for the shell code linked here.
WORD GetTranslationResourceId() { return 111; }

namespace {

namespace sf = scenefixture;

// kW x kH is the back buffer that Draw reads and saves. kDepthSize is the side of the square depth
// target: MakePond passes it to SetDepthTargetSize and ReadDepth reads it back at that size.
constexpr UINT kW = 160, kH = 120;
constexpr int kDepthSize = 64;

// Lifts two protected members into public view so the tests can read the depth factor the pond
// took from its key, and check that the effect compiled.
class PondProbe : public CWaterfallPond {
public:
  using CWaterfallPond::m_fDepthFactor;
  using CWaterfallPond::m_pEffect;
};

// Decodes an IEEE 754 binary16 value as read from the R16F copy of the depth image. For example,
// 0x3C00 has exponent 15 and mantissa 0, giving ldexp(1024, 15 - 25) = 1.0, the depth image's
// clear value.
float HalfToFloat(uint16_t h) {
  // One sign bit, five exponent bits and ten mantissa bits. Exponent 0 is the subnormal range
  // scaled by 2^-24, and exponent 31 holds infinities and NaNs.
  const int sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
  float value;
  if (exponent == 0)
    value = std::ldexp(float(mantissa), -24);
  else if (exponent == 31)
    value = mantissa ? NAN : INFINITY;
  else
    value = std::ldexp(float(mantissa | 1024), exponent - 25);
  return sign ? -value : value;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &v);
  return n;
}

// Clamps to [0, 1] like the shader's saturate, both inside the CPU formula and on its result,
// which the 8-bit back buffer cannot exceed.
float Saturate(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Not clamped: t outside [0, 1] extrapolates, which the non-Japanese branch of Pass0 can produce
// through r.z * 2.
D3DXVECTOR3 Lerp(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t) { return a + (b - a) * t; }

D3DXVECTOR3 Mul(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return D3DXVECTOR3(a.x * b.x, a.y * b.y, a.z * b.z); }

// Maps the red, green and blue bytes of a D3DCOLOR to [0, 1] and drops alpha; 230 becomes 0.902.
D3DXVECTOR3 Rgb(D3DCOLOR c) {
  return D3DXVECTOR3(((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f);
}

// The look of the water for the tests: constant textures and the values the keys set.
struct Look {
  // The four colours fill 4x4 constant textures in MakePond. The vectors and floats below are
  // written to the Water.* tuning keys before the pond registers them.
  D3DCOLOR bump = D3DCOLOR_XRGB(140, 115, 230);
  D3DCOLOR environment = D3DCOLOR_XRGB(51, 102, 230);
  D3DCOLOR planar = D3DCOLOR_XRGB(230, 179, 77);
  D3DCOLOR refraction = D3DCOLOR_XRGB(204, 51, 102);
  D3DXVECTOR3 fog = D3DXVECTOR3(0.05f, 0.6f, 0.3f);
  D3DXVECTOR3 refractShade = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
  D3DXVECTOR3 reflectShade = D3DXVECTOR3(1.0f, 0.9f, 0.8f);
  float reflectIntensity = 0.6f, fresnelPow = 2.0f, planarVsCubemap = 0.8f, attenuation = 0.7f;
};

// Pass 0 of the water effect at a point of the water seen from the eye, with every texture constant
// and the depth image at its clear value 1.
D3DXVECTOR3 Pass0(bool japanese, const Look& look, const D3DXVECTOR3& world, const D3DXVECTOR3& eye) {
  // Three times the bump colour. Japanese subtracts 1.5 per channel and the other file doubles and
  // subtracts 3, which is twice the Japanese vector, so after normalising both branches give the
  // same normal. For the default look: (0.549, 0.451, 0.902) x 3 - 1.5 = (0.147, -0.147, 1.206).
  const D3DXVECTOR3 bumpSum = Rgb(look.bump) * 3.0f;
  const D3DXVECTOR3 n = japanese ? Normalized(bumpSum - 3.0f * D3DXVECTOR3(0.5f, 0.5f, 0.5f))
                                 : Normalized(bumpSum * 2.0f - D3DXVECTOR3(3, 3, 3));
  // Scales the normal's x and y by the reflection intensity (0.6 by default) with z kept, then
  // renormalises, so a lower intensity tilts the normal toward +z.
  const D3DXVECTOR3 nR = Normalized(Mul(n, D3DXVECTOR3(look.reflectIntensity, look.reflectIntensity, 1)));
  // The view direction from the eye to the water point, which drives the reflection vector and the
  // Fresnel term.
  const D3DXVECTOR3 e = Normalized(world - eye);
  // Mirrors e about nR with r = e - 2 (e . nR) nR.
  const D3DXVECTOR3 r = e - 2.0f * D3DXVec3Dot(&e, &nR) * nR;
  // Japanese clamps r.z times the planar-versus-cubemap factor into [0, 1]. The other file uses 2
  // r.z unclamped, so its lerp between the planar and cube colours can pass beyond the cube
  // colour.
  const float toCube = japanese ? Saturate(r.z * look.planarVsCubemap) : r.z * 2.0f;
  const D3DXVECTOR3 reflected = Mul(Lerp(Rgb(look.planar), Rgb(look.environment), toCube), look.reflectShade);
  // The depth image holds its clear value 1 here, so the attenuation term is exp(-attenuation x
  // 1). With the default 0.7 that is 0.497, which Saturate leaves unchanged for any non-negative
  // attenuation.
  float a = std::exp(-look.attenuation * 1.0f);
  if (japanese) a = Saturate(a);
  const D3DXVECTOR3 refracted = Mul(Lerp(look.fog, Rgb(look.refraction), a), look.refractShade);
  // Japanese raises the clamped r . e to the power. The other file raises 1 + nR . e to the power
  // and then clamps.
  const float fresnel = japanese ? std::pow(Saturate(D3DXVec3Dot(&r, &e)), look.fresnelPow)
                                 : Saturate(std::pow(1.0f + D3DXVec3Dot(&nR, &e), look.fresnelPow));
  // Maps the Fresnel value from [0, 1] to a weight in [0.1426, 1] toward the reflected colour.
  // Even at Fresnel 0, the refracted colour keeps at most 0.8574 of the result, which the fade
  // test relies on.
  return Lerp(refracted, reflected, fresnel * 0.85741376962f + 0.14258623038f);
}

class WaterPondGlTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Every test here needs a real GL context; without one the test is skipped before any device
    // exists.
    if (!testgl::UseGlBackend(false)) GTEST_SKIP() << "no gl context here";
    device_.Create(kW, kH, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    folder_ = std::string(LUMIVALE_PROOF_DIR);
    std::filesystem::create_directories(folder_);
    base_ = std::make_unique<Camera>("Camera_pond");
    camera_ = std::make_unique<CSimpleCamera>(*base_);
    // The water pane is 20 units at height 0, large enough to fill the view in both camera
    // set-ups.
    water_ = Object("Water01", 20.0f, 0.0f);
    // Culling is off so the panes draw whichever way their triangles wind as seen from the test's
    // eye.
    CDeviceStateManager::Instance()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
  void TearDown() override {
    // The pond goes first because it holds the water object, depth objects and camera by pointer.
    // The textures are released before the device they were made on is destroyed.
    pond_.reset();
    objects_.clear();
    water_.reset();
    camera_.reset();
    base_.reset();
    for (IDirect3DBaseTexture9* t : textures_) t->Release();
    textures_.clear();
    // The pooled buffers belong to this device's context; the next test's device makes its own.
    delete VertexBufferManager::DetachInstance();
    delete IndexBufferManager::DetachInstance();
    device_.Destroy();
    testgl::ResetBackend();
  }

  // Builds a square pane of the given size from a scene that is local to this call, lifted to
  // height z by its world matrix.
  std::unique_ptr<GeomObject> Object(const std::string& name, float size, float z) {
    ScenePack::Scene scene;
    auto object = std::make_unique<GeomObject>(*sf::AddGeom(scene, name, "", {sf::Pane(size, "m")}), nullptr);
    D3DXMATRIX world;
    object->SetWorldMatrix(*D3DXMatrixTranslation(&world, 0, 0, z));
    return object;
  }
  // A left-handed look-at with a 1-radian vertical field of view, aspect kW/kH, near 0.5 and far
  // 100. viewProjection_ is kept so OnPlane and Project share exactly the camera the pond renders
  // with.
  void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up) {
    eye_ = eye;
    D3DXMATRIX projection;
    D3DXMatrixLookAtLH(&view_, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, float(kW) / kH, 0.5f, 100.0f);
    camera_->SetViewMatrix(view_);
    camera_->SetProjectionMatrix(projection);
    viewProjection_ = view_ * projection;
  }
  // Where the ray through the centre of pixel (x, y) of a w x h image meets the plane z = level.
  D3DXVECTOR3 OnPlane(float x, float y, float w, float h, float level) const {
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection_);
    // The pixel centre in normalised device coordinates, with y flipped because image rows run
    // downward. Pixel 0 of 64 gives nx = 0.5 / 64 x 2 - 1 = -0.984.
    const float nx = (x + 0.5f) / w * 2 - 1, ny = 1 - (y + 0.5f) / h * 2;
    D3DXVECTOR3 nearPoint, farPoint;
    const D3DXVECTOR3 a(nx, ny, 0), b(nx, ny, 1);
    D3DXVec3TransformCoord(&nearPoint, &a, &inverse);
    D3DXVec3TransformCoord(&farPoint, &b, &inverse);
    // The parameter along the near-to-far segment where z reaches the level; the ray must not run
    // parallel to the plane.
    const float t = (level - nearPoint.z) / (farPoint.z - nearPoint.z);
    return nearPoint + (farPoint - nearPoint) * t;
  }
  // The pixel a world point falls on.
  void Project(const D3DXVECTOR3& p, int* x, int* y) const {
    D3DXVECTOR3 c;
    // The inverse of OnPlane's mapping; the result is truncated to whole pixels, so (0, 0) in NDC
    // lands on pixel (80, 60).
    D3DXVec3TransformCoord(&c, &p, &viewProjection_);
    *x = int((c.x * 0.5f + 0.5f) * kW);
    *y = int((0.5f - c.y * 0.5f) * kH);
  }
  // A 4x4 managed texture with every texel set to one colour, so any sampling mode or texture
  // coordinate reads that colour. Rows advance by Pitch rather than 4 x 4 bytes, and the reference
  // is kept in textures_ for TearDown to release.
  IDirect3DTexture9* Constant(D3DCOLOR color) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device_.Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = color;
    texture->UnlockRect(0);
    textures_.push_back(texture);
    return texture;
  }
  // Like Constant, but for each of the six cube faces, so every lookup direction returns the same
  // colour.
  IDirect3DCubeTexture9* ConstantCube(D3DCOLOR color) {
    IDirect3DCubeTexture9* cube = nullptr;
    EXPECT_EQ(device_.Device()->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (int face = 0; face < 6; ++face) {
      D3DLOCKED_RECT locked;
      EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0), D3D_OK);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = color;
      cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    textures_.push_back(cube);
    return cube;
  }
  // A pond over the water object with the look's textures and key values.
  PondProbe& MakePond(const std::string& file, const ::Look& look) {
    // Get creates the key with v as its default when it is absent, and the assignment overwrites
    // any value already there. Either way the key holds v before RegisterTuning reads it.
    auto set = [&](const std::string& key, float v) { *tuning_.Get(key, v) = v; };
    set("Water.Bump.TexCoord.Correction_X", 0.5f);
    set("Water.Bump.TexCoord.Correction_Y", 0.5f);
    set("Water.Reflection.Intensity", look.reflectIntensity);
    set("Water.Reflection.FresnelPow", look.fresnelPow);
    set("Water.Reflection.PlanarVsCubemapFactor", look.planarVsCubemap);
    // Writes each colour channel of the look to its own R, G or B key, taken from the vector's x,
    // y and z.
    const char* rgb[3] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
      set(std::string("Water.Reflection.Color.") + rgb[i], look.reflectShade[i]);
      set(std::string("Water.Refraction.FogColor.") + rgb[i], look.fog[i]);
      set(std::string("Water.Refraction.ShadeColor.") + rgb[i], look.refractShade[i]);
    }
    set("Water.Refraction.Attenuation", look.attenuation);
    // Replaces any earlier pond, destroying it, so the tests that loop over files build each pond
    // fresh over the same water object.
    pond_ = std::make_unique<PondProbe>();
    pond_->SetWaterObject(water_.get());
    pond_->SetDepthTargetSize(kDepthSize, kDepthSize);
    pond_->SetEffectFile(file);
    pond_->DisableReflectionDepth();
    pond_->SetBumpTexture(Constant(look.bump), 0);
    pond_->SetEnvironmentTexture(ConstantCube(look.environment));
    pond_->SetReflectionTexture(Constant(look.planar));
    pond_->SetRefractionTexture(Constant(look.refraction));
    pond_->SetDiffuseTexture(Constant(D3DCOLOR_XRGB(255, 0, 255)));
    pond_->RegisterTuning("Water", &tuning_, false);
    pond_->SetCamera(camera_.get());
    return *pond_;
  }
  // Clears colour to black and depth to 1, renders the pond alone inside a scene and fails on any
  // GL error. It then reads back the back buffer as row-major pixels kW wide and saves it as a
  // PNG.
  std::vector<D3DCOLOR> Draw(const std::string& picture) {
    IDirect3DDevice9* device = device_.Device();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    device->BeginScene();
    pond_->Render();
    device->EndScene();
    testgl::ExpectNoGlErrors(device, true);
    UINT width = 0;
    std::vector<D3DCOLOR> pixels = testgl::ReadBackBuffer(device, &width);
    Save(picture, pixels, kW, kH);
    return pixels;
  }
  // Keeps a picture as PNG in the proof folder.
  void Save(const std::string& name, const std::vector<D3DCOLOR>& pixels, UINT w, UINT h) {
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device_.Device()->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x)
        reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = pixels[y * w + x] | 0xFF000000;
    surface->UnlockRect();
    const std::string path = platform::ToWindowsPath(folder_ + "/" + name + ".png");
    EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr), D3D_OK);
    surface->Release();
    // The contact sheet is rewritten after each save so that it always covers every picture in the
    // folder.
    scenegl::WriteContactSheet(folder_);
  }
  // The red channel of the pond's depth image.
  std::vector<float> ReadDepth() {
    // A render target cannot be locked, so its first level is copied into a system-memory R16F
    // surface and decoded texel by texel, in row-major order. A missing texture returns an empty
    // vector, which the caller's size assertion then fails.
    IDirect3DTexture9* texture = pond_->GetDepthTexture();
    EXPECT_NE(texture, nullptr);
    std::vector<float> out;
    if (!texture) return out;
    IDirect3DSurface9 *level = nullptr, *copy = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(device_.Device()->CreateOffscreenPlainSurface(kDepthSize, kDepthSize, D3DFMT_R16F, D3DPOOL_SYSTEMMEM,
                                                            &copy, nullptr),
              D3D_OK);
    EXPECT_EQ(device_.Device()->GetRenderTargetData(level, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < kDepthSize; ++y)
      for (int x = 0; x < kDepthSize; ++x)
        out.push_back(HalfToFloat(reinterpret_cast<const uint16_t*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x]));
    copy->UnlockRect();
    copy->Release();
    level->Release();
    return out;
  }

  testdevice::BoundDevice device_;
  std::string folder_;
  std::unique_ptr<Camera> base_;
  std::unique_ptr<CSimpleCamera> camera_;
  std::unique_ptr<GeomObject> water_;
  std::vector<std::unique_ptr<GeomObject>> objects_;
  std::unique_ptr<PondProbe> pond_;
  // Owns one reference per texture made by Constant or ConstantCube; TearDown releases them.
  std::vector<IDirect3DBaseTexture9*> textures_;
  TuningControl tuning_;
  D3DXVECTOR3 eye_;
  D3DXMATRIX view_, viewProjection_;
};

// Seen from straight above: a quad 2 units under the water, another 1 unit above it (beyond the clip
// plane, 0.3 above the water, so it leaves nothing) and the clear value 1 everywhere else.
TEST_F(WaterPondGlTest, DepthPassWritesTheUnderwaterPathTimesTheFactor) {
  // The eye sits 10 units above the origin looking straight down -z, with +y as up, so the water
  // and both quads lie flat to the view.
  Look(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
  objects_.push_back(Object("Underwater_Box", 3.0f, -2.0f));
  objects_.push_back(Object("Abovewater_Pole", 3.0f, 1.0f));
  D3DXMATRIX aside;
  // The pole is moved to x = 6 so that, seen from above, it does not overlap the box and each
  // texel can be classified by one quad.
  objects_.back()->SetWorldMatrix(*D3DXMatrixTranslation(&aside, 6.0f, 0, 1.0f));
  *tuning_.Get("Water.Refraction.DepthFactor", 0.1f) = 0.1f;
  *tuning_.Get("Water.ClipPlaneShift", 0.3f) = 0.3f;
  ::Look look;
  PondProbe& pond = MakePond("JapaneseWater.fx", look);
  for (auto& object : objects_) pond.AddDepthObject(object.get());
  Draw("depth-scene");
  // Read after Draw, confirming that the value set on the key before MakePond reached the pond.
  EXPECT_EQ(pond.m_fDepthFactor, 0.1f);
  const std::vector<float> depth = ReadDepth();
  ASSERT_EQ(depth.size(), size_t(kDepthSize * kDepthSize));

  std::vector<D3DCOLOR> gray;
  for (float d : depth) {
    // Shows depth 0..1 as grey 0..255, rounded, for the saved picture only.
    const int v = int(Saturate(d) * 255.0f + 0.5f);
    gray.push_back(D3DCOLOR_XRGB(v, v, v));
  }
  Save("depth-image", gray, kDepthSize, kDepthSize);

  int under = 0, above = 0, clear = 0;
  for (int y = 0; y < kDepthSize; ++y) {
    for (int x = 0; x < kDepthSize; ++x) {
      const float value = depth[y * kDepthSize + x];
      // Classifies each texel by where its eye ray meets the box plane (z = -2) and the pole plane
      // (z = 1). The 2.6 inner and 3.4 outer limits leave an unchecked band around each quad's
      // edge, where a texel may straddle the edge.
      const D3DXVECTOR3 onBox = OnPlane(float(x), float(y), kDepthSize, kDepthSize, -2.0f);
      const D3DXVECTOR3 onPole = OnPlane(float(x), float(y), kDepthSize, kDepthSize, 1.0f);
      if (std::fabs(onBox.x) < 2.6f && std::fabs(onBox.y) < 2.6f) {
        // The eye ray's length beyond the water plane z = 0, times the factor.
        const D3DXVECTOR3 e = onBox - eye_;
        // t is the fraction of the eye-to-box segment at which it crosses the water, and 1 - t is
        // the part below it. At the centre, e = (0, 0, -12) and t = 10 / 12, so the expected value
        // is (2 / 12) x 0.1 x 12 = 0.2.
        const float t = (0.0f - eye_.z) / e.z;
        const float expected = (1 - t) * 0.1f * D3DXVec3Length(&e);
        EXPECT_NEAR(value, expected, 0.002f) << x << "," << y;
        ++under;
      } else if (std::fabs(onPole.x - 6.0f) < 2.6f && std::fabs(onPole.y) < 2.6f) {
        // The pole lies above the clip plane, so its texels keep the clear value exactly.
        EXPECT_EQ(value, 1.0f) << x << "," << y;
        ++above;
      } else if ((std::fabs(onBox.x) > 3.4f || std::fabs(onBox.y) > 3.4f) &&
                 (std::fabs(onPole.x - 6.0f) > 3.4f || std::fabs(onPole.y) > 3.4f)) {
        EXPECT_EQ(value, 1.0f) << x << "," << y;
        ++clear;
      }
    }
  }
  // The counts make sure each class of texel was actually checked, not passed vacuously.
  EXPECT_GT(under, 100);
  EXPECT_GT(above, 100);
  EXPECT_GT(clear, 100);
  // The centre texel sees the box straight down: 0.2, as traced above.
  EXPECT_NEAR(depth[(kDepthSize / 2) * kDepthSize + kDepthSize / 2], 0.2f, 0.002f);
}

// Over an empty depth list the depth image stays 1, so with no reflection (shade colour 0, a steep
// Fresnel) the water shows 0.8574 x lerp(fog colour, refraction, exp(-attenuation)).
TEST_F(WaterPondGlTest, EmptyDepthListFadesTheRefractionByTheAttenuation) {
  Look(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
  for (const char* file : {"water.fx", "JapaneseWater.fx"}) {
    for (float attenuation : {0.25f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << file << " attenuation " << attenuation);
      ::Look look;
      // Black reflection shading and a power of 60 drive the reflected term to about black and the
      // Fresnel value to about 0. What remains is 0.8574 of the refracted colour. With attenuation
      // 0.25, red is 0.8574 x (0.05 + (0.8 - 0.05) x 0.779) = 0.544.
      look.reflectShade = D3DXVECTOR3(0, 0, 0);
      look.fresnelPow = 60.0f;
      look.attenuation = attenuation;
      MakePond(file, look);
      const std::vector<D3DCOLOR> pixels =
          Draw(std::string("fade-") + (file[0] == 'w' ? "water" : "japanese") + (attenuation < 1 ? "-0.25" : "-2"));
      // Checked after Draw, because the effect exists only once a frame has compiled it; on
      // failure the compiler text is shown.
      ASSERT_NE(pond_->m_pEffect, nullptr) << pond_->GetCompileErrors();
      const D3DXVECTOR3 expected =
          0.85741376962f * Lerp(look.fog, Rgb(look.refraction), std::exp(-attenuation));
      // With the eye straight above, the centre pixel looks down at the pond's origin.
      const D3DXVECTOR3 got = Rgb(pixels[(kH / 2) * kW + kW / 2]);
      // 3/255 leaves room for 8-bit rounding and small shader precision differences.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], 3.0f / 255) << c;
    }
  }
}

// A tilted view of constant textures: every effect term but the view direction is fixed, so each
// pixel is the formula of the file's first pass at that pixel's point of the water.
TEST_F(WaterPondGlTest, TiltedViewMatchesTheFirstPassFormulas) {
  // A tilted eye, 9 units back and 4 up, with +z as up, so the view direction varies across the
  // picture and reaches every direction-dependent term of the formulas.
  Look(D3DXVECTOR3(0, -9, 4), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
  for (const char* file : {"water.fx", "JapaneseWater.fx"}) {
    SCOPED_TRACE(file);
    const bool japanese = file[0] == 'J';
    ::Look look;
    MakePond(file, look);
    const std::vector<D3DCOLOR> pixels = Draw(japanese ? "tilted-japanese" : "tilted-water");
    ASSERT_NE(pond_->m_pEffect, nullptr) << pond_->GetCompileErrors();
    int checked = 0;
    // Nine points of a grid on the water are projected to pixels. Each pixel centre is then
    // unprojected back onto z = 0, so the CPU formula is evaluated at the exact point that pixel
    // shows.
    for (float wy : {-4.0f, 0.0f, 5.0f}) {
      for (float wx : {-3.0f, 0.0f, 3.0f}) {
        int x = 0, y = 0;
        Project(D3DXVECTOR3(wx, wy, 0), &x, &y);
        ASSERT_TRUE(x >= 0 && x < int(kW) && y >= 0 && y < int(kH)) << wx << "," << wy;
        const D3DXVECTOR3 world = OnPlane(float(x), float(y), kW, kH, 0.0f);
        D3DXVECTOR3 expected = Pass0(japanese, look, world, eye_);
        // Clamped like the shader's output, since the back buffer cannot hold values outside [0,
        // 1].
        for (int c = 0; c < 3; ++c) expected[c] = Saturate(expected[c]);
        const D3DXVECTOR3 got = Rgb(pixels[y * kW + x]);
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(got[c], expected[c], 3.0f / 255) << "pixel " << x << "," << y << " channel " << c;
        ++checked;
      }
    }
    // Confirms all nine grid points were compared and none was skipped.
    EXPECT_EQ(checked, 9);
  }
}

}  // namespace
