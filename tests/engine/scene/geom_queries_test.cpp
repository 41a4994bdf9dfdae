// Geometry-object queries: counts, world bounds over geometry children, the screen rectangle of the
// world box, and picking without a ray hit.
#include "scene_test_util.h"

#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Light.h"

#include <cmath>

using namespace scenetest;
namespace sf = scenefixture;

namespace {

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

ScenePack::GeomObject Data(const std::string& name, const std::vector<sf::MeshSpec>& meshes) {
  ScenePack::Scene scene;
  return *sf::AddGeom(scene, name, "", meshes);
}

class GeomQueryTest : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    // Eye at z = -10 looking at the origin, y up, 90 degrees over a 640 x 480 viewport.
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&camera_.m_matView, &eye, &at, &up);
    camera_.SetNearPlane(1.0f);
    camera_.SetFarPlane(100.0f);
    camera_.SetAspect(640.0f / 480.0f);
    camera_.SetFov(1.5707964f);
    camera_.UpdateProjectionMatrix();
  }
  void TearDown() override { device_.Destroy(); }
  // Viewport pixels of a world point under the test camera, computed independently of the query.
  D3DXVECTOR2 Screen(const D3DXVECTOR3& p) const {
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &camera_.m_matView, &camera_.GetProjectionMatrix());
    D3DXVECTOR4 c;
    D3DXVec3Transform(&c, &p, &m);
    return D3DXVECTOR2((c.x / c.w + 1.0f) * 320.0f, (1.0f - c.y / c.w) * 240.0f);
  }
  NullDevice device_;
  Camera camera_{"Viewer"};
};

TEST_F(GeomQueryTest, CountsAndWorldBoundsFollowGeometryChildrenOnly) {
  GeomObject parent(Data("Parent", {sf::Box(1.0f, "m"), sf::Pane(2.0f, "m")}), nullptr);
  GeomObject child(Data("Child", {sf::Box(1.0f, "m")}), nullptr);
  ScenePack::Scene lightScene;
  Light lamp(*sf::AddLight(lightScene, "Lamp", ScenePack::Light::POINT, 5.0f));
  GeomObject underLight(Data("UnderLight", {sf::Box(1.0f, "m")}), nullptr);
  parent.AddChild(&child);
  parent.AddChild(&lamp);
  lamp.AddChild(&underLight);
  parent.SetWorldMatrix(Translation(10, 0, 0));
  child.SetWorldMatrix(Translation(0, 20, 0));
  underLight.SetWorldMatrix(Translation(-50, -50, -50));

  EXPECT_EQ(parent.GetVertexCount(), 12u);
  EXPECT_EQ(parent.GetFaceCount(), 14u);
  EXPECT_EQ(parent.GetWorldBoundsMin(false), D3DXVECTOR3(8, -2, -1));
  EXPECT_EQ(parent.GetWorldBoundsMax(false), D3DXVECTOR3(12, 2, 1));
  // The light's subtree is skipped, the geometry child folded in.
  EXPECT_EQ(parent.GetWorldBoundsMin(true), D3DXVECTOR3(-1, -2, -1));
  EXPECT_EQ(parent.GetWorldBoundsMax(true), D3DXVECTOR3(12, 21, 1));

  GeomObject empty("Empty");
  EXPECT_EQ(empty.GetWorldBoundsMin(true), D3DXVECTOR3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f));
  EXPECT_EQ(empty.GetWorldBoundsMax(true), D3DXVECTOR3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f));
  EXPECT_EQ(empty.GetVertexCount(), 0u);
  parent.RemoveChild(&child);
  parent.RemoveChild(&lamp);
  lamp.RemoveChild(&underLight);
}

TEST_F(GeomQueryTest, ScreenRectangleOfTheWorldBox) {
  GeomObject box(Data("Box", {sf::Box(1.0f, "m")}), nullptr);
  float minX, minY, maxX, maxY;

  // Wholly in view (x 1..3, y 0..2, z -1..1): the extreme corners' projections.
  box.SetWorldMatrix(Translation(2, 1, 0));
  box.GetScreenRect(&camera_, &minX, &minY, &maxX, &maxY);
  EXPECT_NEAR(minX, Screen(D3DXVECTOR3(1, 0, 1)).x, 1e-3f);
  EXPECT_NEAR(maxX, Screen(D3DXVECTOR3(3, 0, -1)).x, 1e-3f);
  EXPECT_NEAR(minY, Screen(D3DXVECTOR3(0, 2, -1)).y, 1e-3f);
  EXPECT_NEAR(maxY, 240.0f, 1e-3f);

  // Across the left edge of the view: clamped to the viewport's left side.
  box.SetWorldMatrix(Translation(-18.5f, 0, 4));
  box.GetScreenRect(&camera_, &minX, &minY, &maxX, &maxY);
  EXPECT_EQ(minX, 0.0f);
  EXPECT_GT(maxX, 0.0f);
  EXPECT_LT(maxX, 320.0f);
  EXPECT_LE(minY, maxY);

  // Behind the camera: nothing folded in, min stays above max.
  box.SetWorldMatrix(Translation(0, 0, -30));
  box.GetScreenRect(&camera_, &minX, &minY, &maxX, &maxY);
  EXPECT_EQ(minX, 3.4028235e38f);
  EXPECT_EQ(maxX, 1.1754944e-38f);
  EXPECT_GT(minY, maxY);
}

TEST_F(GeomQueryTest, PickingWithoutARayHitAnswersFalseAndLeavesTheDistance) {
  GeomObject box(Data("Box", {sf::Box(1.0f, "m")}), nullptr);
  CDeviceStateManager::Instance()->SetTransform(D3DTS_VIEW, &camera_.m_matView);
  CDeviceStateManager::Instance()->SetTransform(D3DTS_PROJECTION, &camera_.GetProjectionMatrix());
  float distance = 7.0f;
  D3DXVECTOR3 hit(1, 2, 3);
  EXPECT_FALSE(box.PickScreenPoint(320, 240, &distance));
  EXPECT_EQ(distance, 7.0f);
  EXPECT_FALSE(box.IntersectRay(&hit, D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 1)));
  EXPECT_EQ(hit, D3DXVECTOR3(1, 2, 3));
  EXPECT_TRUE(box.m_bPickable);
}

}  // namespace
