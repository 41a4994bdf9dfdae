// Cameras: projection from data and the aspect rules, the fov transition, activation with and without
// mirror, frustum planes, swapped positions, screen rays, Euler angles, the eye of a set view.
#include "scene_test_util.h"

#include "engine/scene/Camera.h"
#include "engine/scene/FrustumPlanes.h"

#include <lumivale/d3d9_test.h>

#include <cmath>

using namespace scenetest;

namespace {

float FovY(const Camera& camera) { return 2.0f * std::atan(1.0f / camera.GetProjectionMatrix()._22); }

class CameraTest : public ::testing::Test {
protected:
  void SetUp() override { g_fWideAspectLimit = 32.0f / 9.0f; }
  void TearDown() override { g_fWideAspectLimit = 16.0f / 9.0f; }
};

TEST_F(CameraTest, WideAndFixedFourThreeRules) {
  struct Case {
    float aspect;
    bool fixed43;
    float fovY;
  } cases[] = {
      {16.0f / 9.0f, false, 1.0f}, {21.0f / 9.0f, false, 1.0f}, {32.0f / 9.0f, false, 1.0f},
      {48.0f / 9.0f, false, 0.69854f}, {4.0f / 3.0f, true, 1.0f}, {16.0f / 9.0f, true, 0.77773f},
  };
  for (const Case& c : cases) {
    Camera camera("c");
    camera.SetFov(1.0f);
    camera.SetAspect(c.aspect);
    camera.SetFixed43Fov(c.fixed43);
    EXPECT_NEAR(FovY(camera), c.fovY, 2e-5f) << c.aspect << " " << c.fixed43;
    EXPECT_EQ(camera.GetFov(), 1.0f);  // the stored field never changes
  }
  Camera::SetDoubleWideAspectLimit();
  EXPECT_FLOAT_EQ(g_fWideAspectLimit, 32.0f / 9.0f);
}

TEST_F(CameraTest, ProjectionFromSceneData) {
  ScenePack::Camera perspective;
  scenefixture::SetNode(perspective.mutable_object(), "p");
  scenefixture::SetMatrix(perspective.mutable_projectionmatrix(),
                          scenefixture::PerspectiveFovLH(0.8f, 16.0f / 9.0f, 0.1f, 1000.0f));
  Camera p(perspective);
  EXPECT_NEAR(p.GetAspect(), 16.0f / 9.0f, 1e-5f);
  EXPECT_NEAR(p.GetFov(), 0.8f, 1e-5f);
  EXPECT_NEAR(p.GetNearPlane(), 0.1f, 1e-4f);
  EXPECT_NEAR(p.GetFarPlane(), 1000.0f, 0.5f);
  EXPECT_FALSE(p.IsOrthographic());

  ScenePack::Camera ortho;
  scenefixture::SetNode(ortho.mutable_object(), "o");
  D3DXMATRIX m;
  D3DXMatrixOrthoLH(&m, 40.0f, 20.0f, 1.0f, 101.0f);
  scenefixture::SetMatrix(ortho.mutable_projectionmatrix(), scenefixture::Matrix16(&m._11, &m._11 + 16));
  Camera o(ortho);
  EXPECT_TRUE(o.IsOrthographic());
  EXPECT_NEAR(o.GetOrthoWidth(), 40.0f, 1e-3f);
  EXPECT_NEAR(o.GetOrthoHeight(), 20.0f, 1e-3f);
  EXPECT_NEAR(o.GetNearPlane(), 1.0f, 1e-4f);
  EXPECT_NEAR(o.GetFarPlane(), 101.0f, 1e-2f);

  // Fewer than 16 values: the rest from the identity, no read past the list.
  ScenePack::Camera shortData;
  scenefixture::SetNode(shortData.mutable_object(), "s");
  shortData.mutable_projectionmatrix()->add_values(1.0f);
  Camera s(shortData);
  EXPECT_TRUE(s.IsOrthographic());
}

TEST_F(CameraTest, FovTransitionFollowsARaisedCosine) {
  Camera camera("c");
  camera.SetFov(1.0f);
  camera.AnimateFov(0.5f, 0.0f);
  EXPECT_EQ(camera.GetFov(), 0.5f);
  camera.AnimateFov(1.5f, 2.0f);
  CTimer* clock = GetGlobalTimer();
  clock->SetSpeed(1.0f);
  clock->Update();
  camera.UpdateFovTransition();
  EXPECT_NEAR(camera.GetFov(), 1.0f, 1e-5f);
  clock->Update();
  camera.UpdateFovTransition();
  EXPECT_EQ(camera.GetFov(), 1.5f);
  clock->SetSpeed(0.0f);
}

class CameraDeviceTest : public CameraTest {
protected:
  void SetUp() override {
    CameraTest::SetUp();
    device_.Create();
  }
  void TearDown() override {
    device_.Destroy();
    CameraTest::TearDown();
  }
  NullDevice device_;
};

TEST_F(CameraDeviceTest, MirroredThenPlainActivationEqualsPlain) {
  Camera camera("c");
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 3.0f, -20.0f, 5.0f);
  camera.SetWorldMatrix(world);
  camera.Activate();
  const D3DXMATRIX view = CDeviceStateManager::Instance()->GetTransform(D3DTS_VIEW);
  FrustumPlanes planes = ScenePlanes;

  camera.SetMirrorPlane(D3DXPLANE(0, 0, 1, 0));
  camera.m_bMirrored = true;
  camera.Activate();
  EXPECT_NE(CDeviceStateManager::Instance()->GetTransform(D3DTS_VIEW), view);
  camera.m_bMirrored = false;
  camera.Activate();
  EXPECT_EQ(CDeviceStateManager::Instance()->GetTransform(D3DTS_VIEW), view);
  EXPECT_EQ(CDeviceStateManager::Instance()->GetTransform(D3DTS_PROJECTION), camera.GetProjectionMatrix());
  EXPECT_EQ(std::memcmp(&planes, &ScenePlanes, sizeof planes), 0);
  EXPECT_EQ(Camera::GetCurrent(), &camera);

  // The eye lies on the four side planes, outside the near plane, inside the far one.
  const D3DXVECTOR3 eye(3.0f, -20.0f, 5.0f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(D3DXPlaneDotCoord(&ScenePlanes.planes[i], &eye), 0.0f, 1e-3f) << i;
  EXPECT_LT(D3DXPlaneDotCoord(&ScenePlanes.planes[4], &eye), 0.0f);
  EXPECT_GT(D3DXPlaneDotCoord(&ScenePlanes.planes[5], &eye), 0.0f);

  // A ray through the screen centre runs along the view direction (the node's -Z).
  float ray[3];
  camera.GetScreenRay(0.5f, 0.5f, ray);
  EXPECT_NEAR(ray[2], -1.0f, 1e-4f);
}

TEST_F(CameraTest, SwapTargetsAnglesAndTheEyeOfASetView) {
  Camera camera("c");
  camera.SetSwapYZ(true);
  const float p[3] = {1, 2, 3};
  camera.SetPosition(p);
  EXPECT_EQ(camera.GetLocalMatrix()._42, 3.0f);
  EXPECT_EQ(camera.GetLocalMatrix()._43, 2.0f);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1.0f, 3.0f, 2.0f);
  camera.SetWorldMatrix(world);
  const float* reported = camera.GetWorldPosition();
  EXPECT_EQ(reported[1], 2.0f);
  EXPECT_EQ(reported[2], 3.0f);
  camera.SetSwapYZ(false);

  // A target point wins over the node's rotation.
  const float target[3] = {1, 10, 2};
  camera.SetTargetPoint(target);
  const D3DXVECTOR3 look = camera.GetLookDirection();
  EXPECT_NEAR(look.y / D3DXVec3Length(&look), 1.0f, 1e-4f);
  camera.ClearTarget();
  EXPECT_EQ(camera.GetTargetPosition()[0], 0.0f);

  struct AngleCase {
    float m13;
    bool regular;
  } angles[] = {{1.0f, false}, {0.5f, true}, {-1.0f, false}};
  for (const AngleCase& a : angles) {
    D3DXMATRIX w;
    D3DXMatrixIdentity(&w);
    w._13 = a.m13;
    camera.SetWorldMatrix(w);
    float out[3];
    EXPECT_EQ(camera.GetEulerAngles(out), a.regular);
    EXPECT_NEAR(out[1], std::asin(a.m13), 1e-5f);
  }

  // A rotated view reports the eye it was built from, not the negated translation row.
  D3DXMATRIX view;
  const D3DXVECTOR3 eye(4, 5, 6), at(0, 0, 0), up(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  CSimpleCamera simple(camera);
  simple.SetViewMatrix(view);
  EXPECT_NEAR(simple.GetWorldPosition()[0], 4.0f, 1e-4f);
  EXPECT_NEAR(simple.GetWorldPosition()[1], 5.0f, 1e-4f);
  EXPECT_NEAR(simple.GetWorldPosition()[2], 6.0f, 1e-4f);
}

}  // namespace
