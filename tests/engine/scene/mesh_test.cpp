// Meshes and geometry objects: the draw trace of two meshes in one pooled buffer, the skin split,
// boxes, private materials, broken mesh data, parts and their sort keys, light exclusion and range
// culling while a mesh draws.
#include "scene_test_util.h"

#include "engine/effects/Material.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Light.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/WaterSurfaceObject.h"

#include <algorithm>
#include <cstring>
#include <set>

#include <lumivale/d3d9_test.h>

using namespace scenetest;
namespace sf = scenefixture;
using platform::d3d9test::LogEntry;
using platform::d3d9test::LogKind;

namespace {

class MeshTest : public ::testing::Test {
protected:
  void SetUp() override { device_.Create(); }
  void TearDown() override { device_.Destroy(); }
  static ScenePack::GeomObject Data(const std::string& name, const std::vector<sf::MeshSpec>& meshes) {
    ScenePack::Scene scene;
    return *sf::AddGeom(scene, name, "", meshes);
  }
  std::vector<LogEntry> Draws() {
    std::vector<LogEntry> draws;
    for (LogEntry& e : platform::d3d9test::TakeDrawLog(device_.Device()))
      if (e.kind == LogKind::Draw) draws.push_back(e);
    return draws;
  }
  NullDevice device_;
};

TEST_F(MeshTest, TwoMeshesOfOnePooledBufferDrawAtTheirSliceOffsets) {
  GeomObject object(Data("Pair", {sf::Box(1.0f, "m"), sf::Pane(1.0f, "m")}), nullptr);
  ASSERT_EQ(object.GetNumMeshes(), 2u);
  for (unsigned i = 0; i < 2; ++i) {
    object.GetMesh(i)->m_bUseMaterial = false;  // the caller's own device set-up
    object.GetMesh(i)->m_bFrustumTest = false;
  }
  EXPECT_EQ(object.GetMesh(2), nullptr);
  Mesh* box = object.GetMesh(0);
  Mesh* pane = object.GetMesh(1);
  EXPECT_EQ(box->GetVertexBuffer()->GetName(), "Pair_mesh00");
  Mesh::ResetDrawCallCount();
  Mesh::ResetTriangleCount();
  platform::d3d9test::TakeDrawLog(device_.Device());
  ASSERT_EQ(device_.Device()->BeginScene(), D3D_OK);
  object.RenderMesh(device_.Device(), 0);
  object.RenderMesh(device_.Device(), 1);
  ASSERT_EQ(device_.Device()->EndScene(), D3D_OK);
  const std::vector<LogEntry> draws = Draws();
  ASSERT_EQ(draws.size(), 2u);
  const Mesh* meshes[2] = {box, pane};
  for (int i = 0; i < 2; ++i) {
    const LogEntry& d = draws[i];
    ASSERT_FALSE(d.streams.empty());
    EXPECT_EQ(d.streams[0].buffer, meshes[i]->GetVertexBuffer()->GetBuffer());
    EXPECT_EQ(d.streams[0].offset, meshes[i]->GetVertexBuffer()->GetOffset());
    EXPECT_EQ(d.streams[0].stride, 32u);
    EXPECT_EQ(d.startIndex, meshes[i]->GetIndexBuffer()->GetOffset() / 2);
    EXPECT_EQ(d.primitiveCount, meshes[i]->m_nFaces);
    EXPECT_EQ(d.fvf, 0x112u);
  }
  EXPECT_EQ(draws[0].streams[0].buffer, draws[1].streams[0].buffer);
  EXPECT_NE(draws[0].streams[0].offset, draws[1].streams[0].offset);
  EXPECT_EQ(Mesh::GetDrawCallCount(), 2u);
  EXPECT_EQ(Mesh::GetTriangleCount(), 14u);
  EXPECT_EQ(object.GetLocalBoundsMax().z, 1.0f);
}

TEST_F(MeshTest, SkinSplitBoxAndPrivateMaterials) {
  sf::MeshSpec skinned = sf::Box(1.0f, "Missing");
  skinned.fvf = 0x111C;
  skinned.bones = {{"Bone_A", 0x100}, {"Bone_B", 1}};
  sf::MeshSpec spread;
  spread.positions = {-1, -2, -3, 1, 2, 3, 0, 0, 0};
  spread.indices = {0, 1, 2};
  spread.material = "Missing";
  GeomObject object(Data("Skin", {skinned, spread}), nullptr);
  Mesh* mesh = object.GetMesh(0);
  EXPECT_EQ(mesh->m_dwFVF, 0x112u);
  EXPECT_EQ(mesh->m_nStride, 32u);
  EXPECT_EQ(mesh->m_boneWeights.size(), 8u);
  EXPECT_EQ(mesh->GetVertexBuffer()->GetUsage(), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
  ASSERT_EQ(mesh->m_bones.size(), 2u);
  EXPECT_EQ(mesh->m_bones[0].index, 0);  // low byte of the file's index
  EXPECT_EQ(object.GetMesh(1)->GetVertexBuffer()->GetUsage(), DWORD(D3DUSAGE_WRITEONLY));
  EXPECT_EQ(object.GetMesh(1)->m_bones.size(), 0u);

  const D3DXVECTOR3* corners = object.GetMesh(1)->m_boxCorners;
  EXPECT_EQ(corners[1], D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(corners[2], D3DXVECTOR3(-1, -2, 3));
  // Two meshes naming one missing material get one each.
  EXPECT_NE(object.GetMesh(0)->GetMaterial(), object.GetMesh(1)->GetMaterial());
  EXPECT_EQ(object.GetMesh(0)->GetMaterial()->GetName(), "Missing");
}

TEST_F(MeshTest, BrokenMeshDataBuildsAnEmptyMeshThatDrawsNothing) {
  struct Case {
    const char* what;
    std::function<void(ScenePack::Mesh&)> breakIt;
  } cases[] = {
      {"unknown vertex format", [](ScenePack::Mesh& m) { m.set_vertexformat(0x4000); }},
      {"negative count", [](ScenePack::Mesh& m) { m.set_numindices(-3); }},
      {"vertex bytes do not match", [](ScenePack::Mesh& m) { m.set_numvertices(9); }},
      {"vertex bytes do not match", [](ScenePack::Mesh& m) { m.mutable_vertices()->resize(10); }},
      {"index past the vertices", [](ScenePack::Mesh& m) { (*m.mutable_indices())[0] = 8; }},
      {"skinned vertex shorter", [](ScenePack::Mesh& m) {
         m.set_vertexformat(0x1004);
         m.set_vertices(std::string(8 * 16, '\0'));
       }},
  };
  for (const Case& c : cases) {
    ScenePack::GeomObject data = Data("Broken", {sf::Box(1.0f, "m")});
    c.breakIt(*data.mutable_meshframe(0)->mutable_mesh(0));
    GeomObject object(data, nullptr);
    Mesh* mesh = object.GetMesh(0);
    EXPECT_EQ(mesh->m_nVertices, 0u) << c.what;
    EXPECT_EQ(mesh->m_nFaces, 0u) << c.what;
    EXPECT_EQ(mesh->m_vBoundsMin.x, 3.4028235e38f);
    EXPECT_NE(LogText().find(std::string("Object Broken mesh 0: ") + c.what), std::string::npos) << c.what;
    mesh->m_bUseMaterial = false;
    mesh->m_bFrustumTest = false;
    platform::d3d9test::TakeDrawLog(device_.Device());
    device_.Device()->BeginScene();
    object.RenderMesh(device_.Device(), 0);
    device_.Device()->EndScene();
    EXPECT_TRUE(Draws().empty()) << c.what;
  }
  // Fewer indices than numIndices says: the faces stop at the index data.
  ScenePack::GeomObject cut = Data("Cut", {sf::Box(1.0f, "m")});
  cut.mutable_meshframe(0)->mutable_mesh(0)->set_numindices(300);
  GeomObject object(cut, nullptr);
  EXPECT_EQ(object.GetMesh(0)->m_nFaces, 12u);
}

TEST_F(MeshTest, PartsSortKeysAndGroups) {
  GeomObject object(Data("Parts", {sf::Box(1.0f, "m"), sf::Box(1.0f, "m")}), nullptr);
  EXPECT_EQ(object.GetPart(2), nullptr);
  RenderQueueObjectPart* second = object.GetPart(1);  // makes part 0 first
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(object.m_parts.size(), 2u);
  RenderQueueObjectPart* first = object.GetPart(0);
  EXPECT_EQ(first->m_nSortGroup, 100000);
  first->UpdateSortKey();
  second->UpdateSortKey();
  EXPECT_GE(first->m_nSortGroup, 100000);
  EXPECT_EQ(first->m_nSortGroup, second->m_nSortGroup);  // one pooled buffer, one group
  EXPECT_LT(first->m_fSortKey, second->m_fSortKey);

  static_cast<GeomObjectPart*>(second)->SetTransparent(true);
  second->UpdateSortKey();
  EXPECT_LE(second->m_fSortKey, 0.0f);
}

TEST_F(MeshTest, ExcludedAndOutOfRangeLightsAreOffOnlyWhileTheMeshDraws) {
  ScenePack::Scene data;
  sf::AddLight(data, "Near", ScenePack::Light::POINT, 100.0f);
  sf::AddLight(data, "Far", ScenePack::Light::POINT, 1.0f);
  sf::AddLight(data, "Excluding", ScenePack::Light::POINT, 100.0f);
  std::vector<std::unique_ptr<Light>> lights;
  LightSystem system;
  D3DXMATRIX identity, far;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixTranslation(&far, 50.0f, 0.0f, 0.0f);
  for (int i = 0; i < 3; ++i) {
    lights.emplace_back(new Light(data.light(i)));
    lights.back()->Enable();
    lights.back()->UpdateWorldMatrix(i == 1 ? far : identity);
    system.AddLight(lights.back().get(), true);
  }
  system.Update();
  GeomObject object(Data("Lit", {sf::Box(1.0f, "m")}), nullptr);
  object.AddExcludingLight(lights[2].get());
  std::set<Light*> restore;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  cache->PushStates();
  object.DisableLights(restore);
  // Without "OmniPass" materials only the excluding light goes off.
  EXPECT_EQ(restore.size(), 1u);
  EXPECT_FALSE(cache->IsLightEnabled(2));
  EXPECT_TRUE(cache->IsLightEnabled(1));
  cache->PopStates();

  object.GetMesh(0)->m_bUseMaterial = false;
  object.GetMesh(0)->m_bFrustumTest = false;
  device_.Device()->BeginScene();
  object.RenderMesh(device_.Device(), 0);
  device_.Device()->EndScene();
  EXPECT_TRUE(cache->IsLightEnabled(2));  // switched on again after the mesh
}

}  // namespace

namespace {

TEST_F(MeshTest, WaterSurfaceIsAFrozenWorldCopyOfTheFirstMesh) {
  WaterSurfaceObject water;
  water.Render();  // nothing yet
  GeomObject empty("Empty");
  EXPECT_EQ(water.Create(empty), E_FAIL);

  GeomObject pond(Data("Pond", {sf::Pane(1.0f, "m")}), nullptr);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 10.0f, 0.0f, 0.0f);
  pond.SetWorldMatrix(world);
  ASSERT_EQ(water.Create(pond), S_OK);
  pond.SetWorldMatrix(*D3DXMatrixIdentity(&world));  // moving the source later moves nothing
  const float* vertices = static_cast<const float*>(water.GetVertexBuffer()->GetData(false));
  const float* source = reinterpret_cast<const float*>(pond.GetMesh(0)->GetVertexData());
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(vertices[v * 8 + 0], source[v * 8 + 0] + 10.0f);
    EXPECT_EQ(vertices[v * 8 + 5], source[v * 8 + 5]);  // normal z unchanged
  }
  EXPECT_EQ(std::memcmp(water.GetIndexBuffer()->GetData(false), pond.GetMesh(0)->GetIndexData().data(), 12), 0);
  platform::d3d9test::TakeDrawLog(device_.Device());
  device_.Device()->BeginScene();
  water.Render();
  device_.Device()->EndScene();
  const std::vector<LogEntry> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitiveCount, 2u);
  water.Release();
}

}  // namespace

namespace {

// The triangles of a mesh as sorted position triples.
std::multiset<std::vector<float>> Triangles(const Mesh& mesh) {
  std::multiset<std::vector<float>> out;
  const float* v = reinterpret_cast<const float*>(mesh.GetVertexData());
  const size_t step = mesh.m_nStride / 4;
  for (uint32_t f = 0; f < mesh.m_nFaces; ++f) {
    std::vector<std::vector<float>> corners;
    for (int k = 0; k < 3; ++k) {
      const float* p = v + mesh.GetIndexData()[f * 3 + k] * step;
      corners.push_back({p[0], p[1], p[2]});
    }
    std::sort(corners.begin(), corners.end());
    std::vector<float> flat;
    for (const auto& c : corners) flat.insert(flat.end(), c.begin(), c.end());
    out.insert(flat);
  }
  return out;
}

TEST_F(MeshTest, SingleFrameMeshesAreReorderedAnimatedOnesKeepTheFileOrder) {
  sf::MeshSpec box = sf::Box(1.0f, "m");
  std::reverse(box.indices.begin(), box.indices.end());
  GeomObject single(Data("Single", {box}), nullptr);
  ScenePack::GeomObject twoFrames = Data("Animated", {box});
  *twoFrames.add_meshframe() = twoFrames.meshframe(0);
  GeomObject animated(twoFrames, nullptr);
  const Mesh& a = *animated.GetMesh(0);
  EXPECT_EQ(a.GetIndexData(), box.indices);
  const Mesh& s = *single.GetMesh(0);
  EXPECT_NE(s.GetIndexData(), box.indices);
  EXPECT_EQ(Triangles(s), Triangles(a));
  EXPECT_EQ(std::memcmp(s.GetIndexBuffer()->GetData(false), s.GetIndexData().data(), 72), 0);
}

}  // namespace
