// Texture maps: frame animation over the deterministic clock, texture matrices, the environment and
// projection maps' cameras, copies and the small setters.
#include "maps_test_util.h"

#include "engine/render/CameraView.h"

#include <cmath>

using namespace mapstest;

namespace {

class MapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestTimerMode();
    GetGlobalTimer()->SetTime(0.0f);
    device_.Create();
  }
  void TearDown() override {
    for (IDirect3DTexture9* t : textures_) t->Release();
    Map::SetEnvironmentCamera(nullptr);
    Map::SetProjectionViewer(nullptr);
    Map::SetProjector(nullptr);
    device_.Destroy();
  }
  IDirect3DTexture9* NewTexture(UINT size = 4) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device_.Device()->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    textures_.push_back(t);
    return t;
  }
  IDirect3DCubeTexture9* NewCube() {
    IDirect3DCubeTexture9* c = nullptr;
    EXPECT_EQ(device_.Device()->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &c, nullptr), D3D_OK);
    return c;
  }
  static void SetClock(float seconds) { GetGlobalTimer()->SetTime(seconds); }

  TestDevice device_;
  std::vector<IDirect3DTexture9*> textures_;
};

// A camera whose view matrix is recomputed from a translation, counting the recomputations.
class CountingCamera : public CameraView {
 public:
  explicit CountingCamera(float x) : x_(x) {}
  void UpdateViewMatrix() override {
    ++updates;
    D3DXMatrixTranslation(&m_matView, x_, 0.0f, 0.0f);
  }
  int updates = 0;

 private:
  float x_;
};

bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a[i] - b[i]) > tolerance) return false;
  return true;
}

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

TEST_F(MapsTest, EmptyMapHasNoTextureFrameOrMatrixChange) {
  DiffuseMap map;
  EXPECT_EQ(map.GetTexture(), nullptr);
  EXPECT_EQ(map.GetFrameIndex(), 0);
  EXPECT_EQ(map.GetTextureTransformFlags(), D3DTTFF_DISABLE);
  TextureAnimation spin;
  spin.rotationSpeed = 1.0f;
  map.SetTextureAnimation(spin, 0.0f);
  EXPECT_TRUE(map.NeedsUpdate());
  SetClock(1.0f);
  map.UpdateTextureTransform();
  EXPECT_FALSE(map.NeedsUpdate());  // nothing changed without a texture
  EXPECT_TRUE(SameMatrix(map.GetTransformMatrix(), Identity()));
  EXPECT_EQ(map.GetAlpha(), 255);
  map.SetAlpha(0);
  EXPECT_EQ(map.GetAlpha(), 0);
  EXPECT_EQ(map.GetKind(), 0);
}

TEST_F(MapsTest, KindsOfTheSixClasses) {
  DiffuseMap diffuse;
  DiffuseAlphaMap diffuseAlpha;
  ProjectionMap projection;
  AlphaMap alpha;
  LightMap light;
  EnvironmentMap environment;
  EXPECT_EQ(diffuse.GetKind(), 0);
  EXPECT_EQ(environment.GetKind(), 4);
  EXPECT_EQ(alpha.GetKind(), 5);
  EXPECT_EQ(light.GetKind(), 6);
  EXPECT_EQ(diffuseAlpha.GetKind(), 7);
  EXPECT_EQ(projection.GetKind(), 9);
  EXPECT_EQ(projection.GetAlpha(), 255);
}

// Three textures at 2 frames per second after a start delay of 1 s: the position runs -2, -1, 0
// (for a whole second), 1, 2, 3 and its 64-bit modulo gives the frame. Readings keep clear of the
// instants where the position steps.
TEST_F(MapsTest, FrameIndexFollowsTheDelayedClockWithItsUnsignedModulo) {
  DiffuseMap map;
  IDirect3DTexture9* t[4] = {NewTexture(), NewTexture(), NewTexture(), NewTexture()};
  for (int i = 0; i < 3; ++i) map.AddTexture(t[i]);
  map.SetFrameRate(2.0f);
  map.SetFrameDelay(1.0f);
  struct {
    float clock;
    int frame;
  } const steps[] = {{0.0f, 2},  {0.25f, 0}, {0.49f, 0},  {0.6f, 0},   {1.0f, 0},
                     {1.45f, 0}, {1.55f, 1}, {2.05f, 2}, {2.55f, 0}, {3.05f, 1}};
  for (const auto& step : steps) {
    SetClock(step.clock);
    EXPECT_EQ(map.GetFrameIndex(), step.frame) << "at " << step.clock;
  }
  EXPECT_EQ(map.GetTexture(), t[1]);

  // Four textures: position -1 is frame 3.
  DiffuseMap four;
  for (IDirect3DTexture9* texture : t) four.AddTexture(texture);
  four.SetFrameRate(2.0f);
  four.SetFrameDelay(1.0f);
  SetClock(3.25f);
  EXPECT_EQ(four.GetFrameIndex(), 3);

  // SetFrameRate restarts the clock: the first texture at once.
  map.SetFrameRate(2.0f);
  EXPECT_EQ(map.GetFrameIndex(), 0);
  SetClock(4.0f);
  EXPECT_EQ(map.GetFrameIndex(), 1);
}

TEST_F(MapsTest, FrameRateZeroOrNegativeAlwaysGivesTheFirstFrame) {
  for (float rate : {0.0f, -3.0f}) {
    DiffuseMap map;
    map.AddTexture(NewTexture());
    map.AddTexture(NewTexture());
    map.SetFrameRate(rate);
    for (float clock : {0.0f, 0.7f, 5.0f, 100.0f}) {
      SetClock(clock);
      EXPECT_EQ(map.GetFrameIndex(), 0);
    }
    EXPECT_TRUE(map.NeedsUpdate());  // the textures changed it once
    EXPECT_FALSE(map.NeedsUpdate());
  }
}

TEST_F(MapsTest, NeedsUpdateWhileFrameAnimatedElseOnceAfterAChange) {
  DiffuseMap map;
  EXPECT_FALSE(map.NeedsUpdate());
  map.AddTexture(NewTexture());
  EXPECT_TRUE(map.NeedsUpdate());
  EXPECT_FALSE(map.NeedsUpdate());
  map.SetFrameRate(10.0f);  // does not touch the flag, but an animated map always needs an update
  EXPECT_TRUE(map.NeedsUpdate());
  EXPECT_TRUE(map.NeedsUpdate());
  map.ClearTextures();
  EXPECT_TRUE(map.NeedsUpdate());
  EXPECT_FALSE(map.NeedsUpdate());
}

TEST_F(MapsTest, TextureAnimationBuildsTheMatrixWithTranslationInTheThirdRow) {
  DiffuseMap map;
  map.AddTexture(NewTexture());
  TextureAnimation animation;
  animation.rotationSpeed = D3DX_PI / 2.0f;  // a quarter turn per second
  animation.centerU = 0.5f;
  animation.centerV = 0.5f;
  animation.scrollSpeedU = 0.25f;
  animation.scrollSpeedV = -0.5f;
  animation.scaleU = 2.0f;
  animation.scaleV = 3.0f;
  SetClock(10.0f);
  map.SetTextureAnimation(animation, 1.0f);  // the transform clock starts at 1 s
  EXPECT_EQ(map.GetTextureTransformFlags(), D3DTTFF_COUNT2);
  map.NeedsUpdate();
  SetClock(11.0f);  // transform time 2 s: angle pi, offset (0.5, -1)
  map.UpdateTextureTransform();
  EXPECT_TRUE(map.NeedsUpdate());

  D3DXMATRIX expected;
  const D3DXVECTOR3 scaling(2.0f, 3.0f, 0.0f), center(0.5f, 0.5f, 0.0f), offset(0.5f, -1.0f, 0.0f);
  const D3DXQUATERNION turn(0.0f, 0.0f, sinf(D3DX_PI / 2.0f), cosf(D3DX_PI / 2.0f));
  D3DXMatrixTransformation(&expected, nullptr, nullptr, &scaling, &center, &turn, &offset);
  expected._31 = expected._41;
  expected._32 = expected._42;
  EXPECT_TRUE(SameMatrix(map.GetTransformMatrix(), expected));
  EXPECT_EQ(map.GetTextureAnimation().scaleV, 3.0f);

  // A half turn about (0.5, 0.5) maps texture coordinate (0, 0) to (1, 1) through the third row.
  TextureAnimation halfTurn;
  halfTurn.rotationSpeed = D3DX_PI;
  halfTurn.centerU = 0.5f;
  halfTurn.centerV = 0.5f;
  map.SetTextureAnimation(halfTurn, 1.0f);
  map.UpdateTextureTransform();
  const D3DXMATRIX& m = map.GetTransformMatrix();
  EXPECT_NEAR(m._11, -1.0f, 1e-5f);
  EXPECT_NEAR(m._22, -1.0f, 1e-5f);
  EXPECT_NEAR(m._31, 1.0f, 1e-5f);
  EXPECT_NEAR(m._32, 1.0f, 1e-5f);
  EXPECT_NEAR(m._41, 1.0f, 1e-5f);  // kept as well
}

TEST_F(MapsTest, EnvironmentMapWithCubeReportsTheCubeAndFollowsTheCamera) {
  EnvironmentMap map;
  map.AddTexture(NewTexture());
  EXPECT_EQ(map.GetTexCoordIndex(), static_cast<DWORD>(D3DTSS_TCI_CAMERASPACENORMAL));
  EXPECT_EQ(map.GetTextureTransformFlags(), D3DTTFF_COUNT2);
  EXPECT_EQ(map.GetTexture(), textures_[0]);

  // Without a cube: the sphere-map matrix, also with no texture at all.
  EnvironmentMap bare;
  bare.UpdateTextureTransform();
  EXPECT_TRUE(bare.NeedsUpdate());
  const D3DXMATRIX sphere(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
  EXPECT_TRUE(SameMatrix(bare.GetTransformMatrix(), sphere));
  EXPECT_EQ(bare.GetTextureTransformFlags(), D3DTTFF_COUNT2);

  IDirect3DCubeTexture9* cube = NewCube();
  map.SetCubeTexture(cube);
  EXPECT_EQ(RefCount(cube), 2u);
  EXPECT_TRUE(map.IsCubeComplete());
  EXPECT_EQ(map.GetTexture(), cube);
  EXPECT_EQ(map.GetTexCoordIndex(), static_cast<DWORD>(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
  EXPECT_EQ(map.GetTextureTransformFlags(), D3DTTFF_COUNT3);

  // With a cube but no camera: matrix and flag as the Map step left them.
  map.NeedsUpdate();
  map.UpdateTextureTransform();
  EXPECT_FALSE(map.NeedsUpdate());
  EXPECT_TRUE(SameMatrix(map.GetTransformMatrix(), Identity()));

  // With a camera: inverse view without translation, times RotationX(-pi/2) x Scaling(1, 1, -1).
  CameraView camera;
  D3DXMATRIX turn, move;
  D3DXMatrixRotationY(&turn, 0.3f);
  D3DXMatrixTranslation(&move, 5.0f, 6.0f, 7.0f);
  D3DXMatrixMultiply(&camera.m_matView, &turn, &move);
  Map::SetEnvironmentCamera(&camera);
  map.UpdateTextureTransform();
  EXPECT_TRUE(map.NeedsUpdate());
  D3DXMATRIX inverse, rotation, flip, frame, expected;
  D3DXMatrixInverse(&inverse, nullptr, &camera.m_matView);
  inverse._41 = inverse._42 = inverse._43 = 0.0f;
  D3DXMatrixRotationX(&rotation, -D3DX_PI / 2.0f);
  D3DXMatrixScaling(&flip, 1.0f, 1.0f, -1.0f);
  D3DXMatrixMultiply(&frame, &rotation, &flip);
  D3DXMatrixMultiply(&expected, &inverse, &frame);
  EXPECT_TRUE(SameMatrix(map.GetTransformMatrix(), expected));
  cube->Release();
  EXPECT_EQ(RefCount(cube), 1u);  // the map's own reference
}

TEST_F(MapsTest, ProjectionMapProjectsFromTheViewerThroughTheProjector) {
  ProjectionMap map;
  map.AddTexture(NewTexture());
  map.SetProjectionSize(512.0f, 256.0f);
  // Without projector or viewer: the Map step only (nothing, as the map is not animated).
  CountingCamera viewer(1.0f), projector(-2.0f);
  Map::SetProjectionViewer(&viewer);
  map.UpdateTextureTransform();
  EXPECT_EQ(viewer.updates, 0);
  EXPECT_TRUE(SameMatrix(map.GetTransformMatrix(), Identity()));

  Map::SetProjector(&projector);
  map.NeedsUpdate();
  map.UpdateTextureTransform();
  EXPECT_EQ(viewer.updates, 1);
  EXPECT_EQ(projector.updates, 1);
  EXPECT_TRUE(map.NeedsUpdate());
  auto expectedWith = [&](float m31, float m32) {
    D3DXMATRIX inverse, both, result;
    const D3DXMATRIX bias(0.5f / 512.0f, 0, 0, 0, 0, -0.5f / 256.0f, 0, 0, 0, 0, 1, 0, m31 + 0.5f, m32 + 0.5f, 0, 1);
    D3DXMatrixInverse(&inverse, nullptr, &viewer.m_matView);
    D3DXMatrixMultiply(&both, &inverse, &projector.m_matView);
    D3DXMatrixMultiply(&result, &both, &bias);
    return result;
  };
  // First projection: _31 and _32 of the identity (0).
  const D3DXMATRIX first = expectedWith(0.0f, 0.0f);
  EXPECT_TRUE(SameMatrix(map.GetTransformMatrix(), first));
  // Not animated, the next projection reuses the previous result's _31 and _32.
  map.UpdateTextureTransform();
  EXPECT_TRUE(SameMatrix(map.GetTransformMatrix(), expectedWith(first._31, first._32)));
}

TEST_F(MapsTest, CopyAssignmentSharesTexturesAndCountsCubeReferences) {
  IDirect3DCubeTexture9* cubeA = NewCube();
  IDirect3DCubeTexture9* cubeB = NewCube();
  {
    EnvironmentMap source;
    source.AddTexture(NewTexture());
    source.SetCubeTexture(cubeA);
    source.SetFrameRate(3.0f);
    EnvironmentMap target;
    target.SetCubeTexture(cubeB);
    target.SetCubeComplete(false);
    target = source;
    EXPECT_EQ(RefCount(cubeA), 3u);  // creation, source, target
    EXPECT_EQ(RefCount(cubeB), 1u);  // the target gave its old cube back
    EXPECT_EQ(target.GetCubeTexture(), cubeA);
    EXPECT_FALSE(target.IsCubeComplete());  // kept its own
    EXPECT_EQ(target.GetTextures(), source.GetTextures());
    EXPECT_EQ(target.GetFrameRate(), 3.0f);
    target = target;  // self-assignment keeps the one reference
    EXPECT_EQ(RefCount(cubeA), 3u);
    EnvironmentMap copy(source);
    EXPECT_EQ(RefCount(cubeA), 4u);
  }
  EXPECT_EQ(RefCount(cubeA), 1u);
  cubeA->Release();
  cubeB->Release();

  // The diffuse family copies its alpha, the projection map its size, the alpha map its kind.
  ProjectionMap projection;
  projection.SetAlpha(17);
  projection.SetProjectionSize(8.0f, 9.0f);
  ProjectionMap projectionCopy;
  projectionCopy = projection;
  EXPECT_EQ(projectionCopy.GetAlpha(), 17);
  EXPECT_EQ(projectionCopy.GetProjectionHeight(), 9.0f);
}

TEST_F(MapsTest, CopyCarriesTheTimersAsTheyStand) {
  DiffuseMap source;
  source.AddTexture(NewTexture());
  source.AddTexture(NewTexture());
  source.SetFrameRate(1.0f);
  SetClock(1.0f);
  DiffuseMap copy;
  copy = source;  // the frame clock travels with its last reading
  EXPECT_EQ(copy.GetFrameIndex(), 1);
  EXPECT_EQ(source.GetFrameIndex(), 1);
}

TEST_F(MapsTest, ClampAddressingSetsBothAddressesAndTheFlag) {
  DiffuseMap map;
  EXPECT_EQ(map.GetAddressU(), static_cast<DWORD>(D3DTADDRESS_WRAP));
  EXPECT_EQ(map.GetAddressV(), static_cast<DWORD>(D3DTADDRESS_WRAP));
  EXPECT_FALSE(map.NeedsUpdate());
  map.SetClampAddressing();
  EXPECT_EQ(map.GetAddressU(), static_cast<DWORD>(D3DTADDRESS_CLAMP));
  EXPECT_EQ(map.GetAddressV(), static_cast<DWORD>(D3DTADDRESS_CLAMP));
  EXPECT_TRUE(map.NeedsUpdate());
}

TEST_F(MapsTest, MipLevelCountsAreReadableAndWritable) {
  EXPECT_EQ(GetTextureMipLevels(), 1);
  EXPECT_EQ(GetLightTextureMipLevels(), 1);
  EXPECT_EQ(GetDiffuseAlphaTextureMipLevels(), 1);
  EXPECT_EQ(GetAlphaTextureMipLevels(), 1);
  SetTextureMipLevels(10);
  SetLightTextureMipLevels(9);
  SetDiffuseAlphaTextureMipLevels(8);
  SetAlphaTextureMipLevels(0);
  EXPECT_EQ(GetTextureMipLevels(), 10);
  EXPECT_EQ(GetLightTextureMipLevels(), 9);
  EXPECT_EQ(GetDiffuseAlphaTextureMipLevels(), 8);
  EXPECT_EQ(GetAlphaTextureMipLevels(), 0);
  for (auto set : {SetTextureMipLevels, SetLightTextureMipLevels, SetDiffuseAlphaTextureMipLevels,
                   SetAlphaTextureMipLevels})
    set(1);
}

}  // namespace
