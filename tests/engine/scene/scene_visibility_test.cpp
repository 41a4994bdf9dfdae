// The static-object octree and the occluders on a real scene: collection rules, tree shapes, the
// marking against frustum planes, removal, the debug output, and occlusion volumes hiding meshes.
#include "engine/scene/Occluders.h"
#include "engine/scene/Octree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/debug/DebugInfo.h"
#include "debug_lines_util.h"
#include "engine/scene/FrustumPlanes.h"
#include "engine/scene/Scene.h"
#include "scene_test_util.h"

namespace {

namespace sf = scenefixture;

// Planes of a camera at the eye looking at the target, written where the marking reads them.
void LookFrom(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up, float fov) {
  D3DXMATRIX view, projection, both;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, fov, 1.0f, 1.0f, 5000.0f);
  D3DXMatrixMultiply(&both, &view, &projection);
  ExtractFrustumPlanes(ScenePlanes.planes, both);
}

class VisibilityTest : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    scene_ = std::make_unique<Scene>(device_.Device());
  }
  void TearDown() override {
    scene_.reset();
    device_.Destroy();
  }
  GeomObject* Add(const std::string& name, const D3DXVECTOR3& at, const std::vector<sf::MeshSpec>& meshes) {
    ScenePack::Scene data;
    GeomObject* object = new GeomObject(*sf::AddGeom(data, name, "", meshes), nullptr);
    object->SetLocalPosition(at);
    scene_->AddObject(object);
    return object;
  }
  // Sixteen boxes of size 2 on a 4 x 4 grid at x, y in {-90, -30, 30, 90}: each in its own leaf of a
  // depth-2 quadtree.
  void AddGrid() {
    const float at[4] = {-90, -30, 30, 90};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) grid_.push_back(Add("Grid_" + std::to_string(i * 4 + j), {at[i], at[j], 0}, {sf::Box(1.0f, "m")}));
    }
  }
  void Settle() { scene_->GetRoot()->UpdateHierarchy(); }

  scenetest::NullDevice device_;
  std::unique_ptr<Scene> scene_;
  std::vector<GeomObject*> grid_;
};

TEST_F(VisibilityTest, MarkingCullsLeavesOutsideAndSettlesWholeNodes) {
  AddGrid();
  Settle();
  COctreeManager& octree = *scene_->GetOctree();
  octree.Build(2, 2);
  ASSERT_EQ(octree.GetEntryCount(), 16u);
  EXPECT_TRUE(grid_[0]->IsStatic());

  // Looking straight down at the corner box (-90, -90): only its leaf is partly visible.
  LookFrom({-90, -90, 50}, {-90, -90, 0}, {0, 1, 0}, 0.3f);
  octree.MarkVisibility();
  EXPECT_EQ(octree.CountCulled(), 15u);
  EXPECT_FALSE(grid_[0]->m_bCulled);
  EXPECT_TRUE(grid_[15]->m_bCulled);
  EXPECT_EQ(scene_->GetCulledCount(), 15u);

  // From high above everything is inside: the root clears every flag set before.
  LookFrom({0, 0, 1000}, {0, 0, 0}, {0, 1, 0}, 1.2f);
  octree.MarkVisibility();
  EXPECT_EQ(octree.CountCulled(), 0u);
  EXPECT_TRUE(octree.GetRoot()->IsInside());

  // Disabled marking and a tree without entries leave the flags as they are.
  LookFrom({-90, -90, 50}, {-90, -90, 0}, {0, 1, 0}, 0.3f);
  octree.MarkVisibility();
  octree.SetEnabled(false);  // clears the flags once
  EXPECT_EQ(octree.CountCulled(), 0u);
  grid_[3]->m_bCulled = true;
  octree.MarkVisibility();
  EXPECT_TRUE(grid_[3]->m_bCulled);
  octree.SetEnabled(true);

  COctreeManager empty(scene_.get());
  grid_[5]->m_bCulled = true;
  empty.MarkVisibility();
  EXPECT_TRUE(grid_[5]->m_bCulled);

  // The scene marks a built tree in its render.
  Camera camera("Eye");
  D3DXMATRIX far;
  D3DXMatrixTranslation(&far, 0, 0, 100000);  // looks down -Z from far beyond the far plane
  camera.SetWorldMatrix(far);
  scene_->SetCurrentCamera(&camera);
  scene_->Render();
  EXPECT_EQ(octree.CountCulled(), 16u);
  scene_->SetCurrentCamera(nullptr);
}

TEST_F(VisibilityTest, TreeShapesAndEntriesAcrossTheCentre) {
  AddGrid();
  GeomObject* middle = Add("Middle", {0, 0, 0}, {sf::Box(10.0f, "m")});
  Settle();
  COctreeManager& octree = *scene_->GetOctree();
  octree.Build(2, 1);
  const COctreeNode* root = octree.GetRoot();
  ASSERT_EQ(root->GetChildren().size(), 4u);
  for (const auto& child : root->GetChildren()) {
    EXPECT_EQ(child->GetMaximum()[2], root->GetMaximum()[2]);
    EXPECT_EQ(child->GetMinimum()[2], root->GetMinimum()[2]);
    EXPECT_EQ(child->GetEntries().size(), 4u);  // the middle box is in none of them
  }
  EXPECT_EQ(root->GetEntries().size(), 17u);

  octree.Rebuild(1, 1);
  EXPECT_EQ(octree.GetRoot()->GetChildren().size(), 8u);
  // Child 5 is (+, +, -): upper x and y, lower z.
  const COctreeNode* fifth = octree.GetRoot()->GetChildren()[5].get();
  EXPECT_EQ(fifth->GetMinimum()[0], 0.0f);
  EXPECT_EQ(fifth->GetMaximum()[2], 0.0f);
  octree.Rebuild(7, 3);
  EXPECT_TRUE(octree.GetRoot()->GetChildren().empty());
  octree.Rebuild(2, 0);
  EXPECT_TRUE(octree.GetRoot()->GetChildren().empty());
  EXPECT_EQ(octree.GetRoot()->GetEntries().size(), 17u);

  // Straddling the centre, the middle box is culled only with the whole root.
  octree.Rebuild(2, 2);
  LookFrom({-90, -90, 50}, {-90, -90, 0}, {0, 1, 0}, 0.3f);
  octree.MarkVisibility();
  EXPECT_FALSE(middle->m_bCulled);
  LookFrom({0, 0, -1000}, {0, 0, -2000}, {0, 1, 0}, 0.3f);
  octree.MarkVisibility();
  EXPECT_TRUE(middle->m_bCulled);
  EXPECT_EQ(octree.CountCulled(), 17u);

  // Removal drops the entry from every node and clears its flag.
  octree.RemoveStaticObject(static_cast<Object*>(middle));
  EXPECT_FALSE(middle->m_bCulled);
  EXPECT_EQ(octree.GetEntryCount(), 16u);
  EXPECT_EQ(octree.GetRoot()->GetEntries().size(), 16u);
  octree.RemoveStaticObject(middle);  // no entry: nothing happens
  // Clearing a grid box's static state removes it too.
  grid_[0]->ClearStatic();
  EXPECT_EQ(octree.GetEntryCount(), 15u);
  for (const auto& child : octree.GetRoot()->GetChildren()) {
    for (const auto* entry : child->GetEntries()) EXPECT_NE(entry->object, grid_[0]);
  }
}

TEST_F(VisibilityTest, CollectionSkipsBillboardsSkinsExcludedAndMovingSubtrees) {
  sf::MeshSpec skin = sf::Box(1.0f, "m");
  skin.fvf = 0x111C;
  skin.bones = {{"Bone_A", 0}};
  Add("Body", {0, 0, 0}, {skin});
  Add("Bone_A", {5, 0, 0}, {sf::Box(1.0f, "m")});
  Add("bb_Tree", {0, 5, 0}, {sf::Pane(1.0f, "m")});
  Add("Rock", {0, 0, 5}, {sf::Box(1.0f, "m")});
  Add("Skip", {0, 0, 9}, {sf::Box(1.0f, "m")});
  Add("Empty", {0, 0, 0}, {});
  COctreeManager& octree = *scene_->GetOctree();
  testlog::LogMark mark;
  octree.AddExcludedStaticObject(std::string("Skip"));
  octree.AddExcludedStaticObject(std::string("Nobody"));
  EXPECT_NE(mark.Since().find("Error at function COctreeManager::AddExcludedStaticObject no object with name Nobody\n"),
            std::string::npos);
  EXPECT_EQ(octree.GetExcluded().size(), 1u);
  Settle();
  octree.Build(1, 2);
  ASSERT_EQ(octree.GetEntryCount(), 1u);
  EXPECT_EQ(octree.GetEntries()[0]->object->GetName(), "Rock");
  EXPECT_FALSE(scene_->GetGeomObject("Bone_A")->IsStatic());
  EXPECT_EQ(scene_->GetGeomObject("bb_Tree")->m_pOctree, &octree);
  // Its world box.
  EXPECT_EQ(octree.GetEntries()[0]->maximum[2], 6.0f);
  EXPECT_EQ(octree.GetEntries()[0]->minimum[0], -1.0f);

  testlog::LogMark listed;
  octree.PrintStaticObjects();
  const std::string rule = std::string(50, '=') + "\n";
  EXPECT_EQ(testlog::CountOf(listed.Since(), rule), 2);
  EXPECT_NE(listed.Since().find("= Scene static objects (1)\n"), std::string::npos);
  EXPECT_NE(listed.Since().find("(   1) Static object: \"Rock\"\n"), std::string::npos);

  // An entry without meshes gets a zero box and a line.
  COctreeManager::StaticEntry entry(scene_->GetGeomObject("Empty"));
  testlog::LogMark bounds;
  octree.UpdateBoundingPoints(entry);
  EXPECT_NE(bounds.Since().find("Error while updating bounding points for static object Empty, object doesn't "
                                "contain meshes.\n"),
            std::string::npos);
  EXPECT_EQ(entry.maximum[0], 0.0f);
  EXPECT_EQ(entry.minimum[2], 0.0f);

  CDebugInfo::GetInstance()->Clear();
  octree.DrawStatistics();
  const auto& texts = CDebugInfo::GetInstance()->GetQueuedText().GetQueued();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "Total object count: 1");
  EXPECT_EQ(texts[1].text, "Cctree occluded count: 0");
  EXPECT_NEAR(texts[1].y, 120.0f, 0.5f);  // the text batch snaps to its pixel grid
  EXPECT_FALSE(scenetest::RecordedLines().empty());
  CDebugInfo::GetInstance()->Clear();
}

// Moved by x along the x axis.
sf::MeshSpec Shifted(sf::MeshSpec spec, float x) {
  for (size_t i = 0; i < spec.positions.size(); i += 3) spec.positions[i] += x;
  return spec;
}

TEST_F(VisibilityTest, MeshVisibilityTestsEveryMeshUnderTheObjectsWorldMatrix) {
  // Mesh 0 at the object's origin, mesh 1 200 units to its right.
  GeomObject* object = Add("Pair", {0, 0, 0}, {sf::Box(1.0f, "m"), Shifted(sf::Box(1.0f, "m"), 200.0f)});
  Settle();
  Mesh* near = object->GetMesh(0);
  Mesh* far = object->GetMesh(1);
  // A narrow view down +y from y = -50, through x = 0.
  LookFrom({0, -50, 0}, {0, 0, 0}, {0, 0, 1}, 0.5f);
  const struct {
    float x;  // where the object is placed
    bool nearVisible, farVisible;
  } cases[] = {{0, true, false}, {-200, false, true}, {500, false, false}};
  for (const auto& c : cases) {
    object->SetLocalPosition({c.x, 0, 0});
    Settle();
    // Another object's matrix in the cache: the call sets its own.
    D3DXMATRIX other;
    D3DXMatrixTranslation(&other, 1000, 0, 0);
    CDeviceStateManager::Instance()->SetTransform(D3DTS_WORLD, &other);
    EXPECT_EQ(object->UpdateMeshVisibility(), c.nearVisible || c.farVisible) << c.x;
    EXPECT_EQ(near->m_bVisible, c.nearVisible) << c.x;
    EXPECT_EQ(far->m_bVisible, c.farVisible) << c.x;
    EXPECT_EQ(std::memcmp(&CDeviceStateManager::Instance()->GetTransform(D3DTS_WORLD), &object->GetWorldMatrix(),
                          sizeof(D3DXMATRIX)),
              0);
  }
}

TEST_F(VisibilityTest, OccludersHideMeshesBehindThemAndRefuseFlatOnes) {
  // A 20 x 20 wall in the plane y = 0 (the quad is flat in its own z, turned upright here).
  GeomObject* wall = Add("Occluder_wall", {0, 0, 0}, {sf::Pane(10.0f, "m")});
  D3DXMATRIX upright;
  D3DXMatrixRotationX(&upright, static_cast<float>(D3DX_PI) / 2.0f);
  wall->SetLocalMatrix(upright);
  GeomObject* hidden = Add("Hidden", {0, 30, 0}, {sf::Box(1.0f, "m")});
  GeomObject* beside = Add("Beside", {40, 30, 0}, {sf::Box(1.0f, "m")});
  Settle();
  OccluderManager& occluders = *scene_->GetOccluders();
  ASSERT_EQ(occluders.GetOccluders().size(), 1u);
  EXPECT_TRUE(occluders.IsEnabled());
  EXPECT_FALSE(wall->m_bVisible);

  Camera camera("Eye");
  D3DXMATRIX W;
  D3DXMatrixTranslation(&W, 0, -50, 0);
  camera.SetWorldMatrix(W);
  LookFrom({0, -50, 0}, {0, 0, 0}, {0, 0, 1}, 1.2f);
  occluders.Update(&camera);
  ASSERT_EQ(occluders.GetVolumes().size(), 1u);
  EXPECT_TRUE(occluders.IsActive());

  struct Case {
    GeomObject* object;
    bool occluded;
  };
  for (const Case& c : {Case{hidden, true}, Case{beside, false}}) {
    Mesh* mesh = c.object->GetMesh(0);
    CDeviceStateManager::Instance()->SetTransform(D3DTS_WORLD, &c.object->GetWorldMatrix());
    mesh->UpdateOcclusion(nullptr);
    EXPECT_EQ(mesh->m_bOccluded, c.occluded) << c.object->GetName();
  }
  // The wall's own mesh is never tested.
  CDeviceStateManager::Instance()->SetTransform(D3DTS_WORLD, &wall->GetWorldMatrix());
  wall->GetMesh(0)->UpdateOcclusion(nullptr);
  EXPECT_FALSE(wall->GetMesh(0)->m_bOccluded);

  // With the eye exactly in the quad's plane the second winding is used.
  D3DXMATRIX inPlane;
  D3DXMatrixTranslation(&inPlane, -50, 0, 0);
  camera.SetWorldMatrix(inPlane);
  LookFrom({-50, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1.2f);
  occluders.Update(&camera);
  ASSERT_EQ(occluders.GetVolumes().size(), 1u);
  const OccluderRecord& edgeOn = occluders.GetVolumes()[0];
  D3DXPLANE second;
  D3DXPlaneFromPoints(&second, &edgeOn.corners[0], &edgeOn.corners[1], &edgeOn.corners[3]);
  EXPECT_EQ(std::memcmp(&second, &edgeOn.planes[0], sizeof second), 0);
  camera.SetWorldMatrix(W);

  // Behind the camera the occluder yields no volume; without a camera the volumes go.
  LookFrom({0, -50, 0}, {0, -100, 0}, {0, 0, 1}, 1.2f);
  occluders.Update(&camera);
  EXPECT_TRUE(occluders.GetVolumes().empty());
  LookFrom({0, -50, 0}, {0, 0, 0}, {0, 0, 1}, 1.2f);
  occluders.Update(&camera);
  EXPECT_EQ(occluders.GetVolumes().size(), 1u);
  occluders.Update(nullptr);
  EXPECT_TRUE(occluders.GetVolumes().empty());
  EXPECT_FALSE(occluders.IsActive());

  // Flat or empty first meshes give planes that would hide everything: refused, with a line each.
  OccluderManager fresh;
  testlog::LogMark mark;
  sf::MeshSpec line = sf::Pane(1.0f, "m");
  line.positions = {0, 0, 0, 5, 0, 0, 5, 0, 0, 0, 0, 0};
  GeomObject* stick = Add("FlatStick", {0, 0, 0}, {line});
  GeomObject* bare = Add("Bare", {0, 0, 0}, {});
  EXPECT_FALSE(fresh.AddOccluder(stick));
  EXPECT_FALSE(fresh.AddOccluder(bare));
  EXPECT_EQ(testlog::CountOf(mark.Since(), "refused"), 2);
  EXPECT_FALSE(fresh.IsEnabled());
  fresh.Enable();
  fresh.Update(&camera);
  EXPECT_TRUE(fresh.GetVolumes().empty());
}

}  // namespace
