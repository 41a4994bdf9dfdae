// Mesh behaviour beside the plain draw: recomputed normals and the copy the slice holds, the light
// map's texture set, render information written per pass, and the first triangle drawn alone when
// the clip plane moves to clip space.
#include "scene_test_util.h"
#include "skin_mesh_util.h"

#include "engine/effects/Material.h"
#include "engine/render/TexMap.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"

#include <d3dx9.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <lumivale/d3d9_test.h>

using namespace scenetest;
namespace sf = scenefixture;
using platform::d3d9test::LogEntry;
using platform::d3d9test::LogKind;

namespace {

D3DXVECTOR3 NormalAt(const uint8_t* vertices, uint32_t stride, uint32_t v) {
  D3DXVECTOR3 n;
  std::memcpy(&n, vertices + static_cast<size_t>(v) * stride + 12, sizeof n);
  return n;
}

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}

class MeshExtrasTest : public skintest::SceneOnDevice {
protected:
  void TearDown() override {
    SceneOnDevice::TearDown();
    Mesh::SetMeshOptimization(true);
  }
  std::unique_ptr<GeomObject> Make(const std::string& name, const sf::MeshSpec& spec) {
    ScenePack::Scene data;
    return std::unique_ptr<GeomObject>(new GeomObject(*sf::AddGeom(data, name, "", {spec}), scene_.get()));
  }
};

TEST_F(MeshExtrasTest, RecomputedNormalsArePerPositionKeyAndSwitchable) {
  Mesh::SetMeshOptimization(false);  // vertex numbers below are the file's
  scene_->AddNormalRecomputePattern("Smooth.*");
  // Triangle 0 faces +z, triangle 1 faces -y; their first corners are x0 and x1 apart.
  auto spec = [](float x0, float x1) {
    sf::MeshSpec s;
    s.positions = {x0, 0, 0, 0, 1, 0, 1, 0, 0, x1, 0, 0, 0, 0, 1, 2, 0, 0};
    s.indices = {0, 1, 2, 3, 4, 5};
    s.material = "m";
    return s;
  };
  const D3DXVECTOR3 up(0, 0, 1), side(0, -1, 0), both(0, -0.70710677f, 0.70710677f);
  const struct {
    float x0, x1;
    D3DXVECTOR3 first, second;
  } cases[] = {
      {0.00005f, -0.00005f, both, both},  // both truncate to key 0
      {0.0001f, 0.0002f, up, side},       // keys 1 and 2
  };
  for (const auto& c : cases) {
    std::unique_ptr<GeomObject> object = Make("Smooth_1", spec(c.x0, c.x1));
    Mesh* mesh = object->GetMesh(0);
    ASSERT_TRUE(mesh->m_bRecomputeNormals);
    ASSERT_TRUE(mesh->AreNormalsRecomputed());
    const std::vector<uint8_t>& recomputed = mesh->GetRecomputedVertexData();
    ExpectNear(NormalAt(recomputed.data(), 32, 0), c.first, "vertex 0");
    ExpectNear(NormalAt(recomputed.data(), 32, 3), c.second, "vertex 3");
    // The slice holds the recomputed copy from construction on, the file's normals on request.
    const uint8_t* slice = static_cast<const uint8_t*>(mesh->m_pVertexBuffer->GetData(false));
    ExpectNear(NormalAt(slice, 32, 0), c.first, "slice");
    mesh->UseRecomputedNormals(false);
    ExpectNear(NormalAt(slice, 32, 0), up, "file normal");
    mesh->UseRecomputedNormals(true);
    ExpectNear(NormalAt(slice, 32, 0), c.first, "back");
  }
  std::unique_ptr<GeomObject> plain = Make("Plain", spec(0, 0));
  EXPECT_FALSE(plain->GetMesh(0)->m_bRecomputeNormals);
  EXPECT_FALSE(plain->GetMesh(0)->AreNormalsRecomputed());
}

TEST_F(MeshExtrasTest, LightMapReadsTheOnlyTextureSet) {
  Material* material = new Material();
  material->SetName("Lit");
  material->GetMapEntry(SlotLight).enabled = true;
  scene_->SetMaterial("Lit", material);
  Map* lightMap = material->GetMapEntry(SlotLight).map;
  const struct {
    uint32_t fvf;
    DWORD channel;
  } cases[] = {{0x212, 1}, {0x112, 0}};  // two sets: left alone; one set: set 0
  for (const auto& c : cases) {
    lightMap->SetTexCoordIndex(1);
    lightMap->NeedsUpdate();
    sf::MeshSpec spec = sf::Pane(1.0f, "Lit");
    spec.fvf = c.fvf;
    std::unique_ptr<GeomObject> object = Make("Lightmapped", spec);
    EXPECT_EQ(lightMap->GetTexCoordIndex(), c.channel) << c.fvf;
    EXPECT_EQ(lightMap->NeedsUpdate(), c.channel == 0) << "marked changed";
  }
}

TEST_F(MeshExtrasTest, RenderInformationGoesToASafeFolderPerPass) {
  SceneFolder folder;
  folder.Mount("render_info");
  std::unique_ptr<GeomObject> object = Make("Odd/..:Name", sf::Pane(1.0f, "m"));
  Mesh* mesh = object->GetMesh(0);
  mesh->m_bFrustumTest = false;
  mesh->m_bUseMaterial = false;
  object->SetRenderInfo(true);
  testlog::LogMark mark;
  ASSERT_EQ(device_.Device()->BeginScene(), D3D_OK);
  object->RenderMesh(device_.Device(), 0);
  ASSERT_EQ(device_.Device()->EndScene(), D3D_OK);
  EXPECT_EQ(CountOf(mark.Since(), "Out render information 0 mesh of Odd/..:Name object\n"), 1u);
  const std::filesystem::path info = folder.Folder() / "Odd____Name_Mesh00_Pass00" / "MeshInfo.txt";
  std::ifstream file(info);
  ASSERT_TRUE(file.good()) << info;
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "Effect: ; Technique:  [0]\n");
  // Nothing left the folder.
  EXPECT_FALSE(std::filesystem::exists(folder.Folder().parent_path() / "Name_Mesh00_Pass00"));
  folder.Unmount();
}

TEST_F(MeshExtrasTest, ClipPlaneSwitchDrawsTheFirstTriangleAlone) {
  ID3DXBuffer* code = nullptr;
  const char* text = "vs.1.1\ndcl_position v0\nmov oPos, v0\n";
  ASSERT_EQ(D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr), D3D_OK);
  IDirect3DVertexShader9* shader = nullptr;
  ASSERT_EQ(device_.Device()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
  code->Release();

  std::unique_ptr<GeomObject> object = Make("Clipped", sf::Box(1.0f, "m"));
  Mesh* mesh = object->GetMesh(0);
  mesh->m_bFrustumTest = false;
  mesh->m_bUseMaterial = false;
  mesh->m_bSetFVF = false;  // the caller's shader stays bound
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  const float plane[4] = {0, 0, 1, 0};
  cache->SetClipPlane(plane);
  cache->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  cache->MarkWorldClipPlane();
  device_.Device()->SetVertexShader(shader);
  Mesh::ResetDrawCallCount();
  Mesh::ResetTriangleCount();
  platform::d3d9test::TakeDrawLog(device_.Device());
  ASSERT_EQ(device_.Device()->BeginScene(), D3D_OK);
  object->RenderMesh(device_.Device(), 0);  // plane moves to clip space: the double draw
  object->RenderMesh(device_.Device(), 0);  // already there: one draw
  ASSERT_EQ(device_.Device()->EndScene(), D3D_OK);
  std::vector<UINT> counts;
  for (const LogEntry& e : platform::d3d9test::TakeDrawLog(device_.Device()))
    if (e.kind == LogKind::Draw) counts.push_back(e.primitiveCount);
  EXPECT_EQ(counts, (std::vector<UINT>{1, 12, 12}));
  EXPECT_EQ(Mesh::GetDrawCallCount(), 2u);
  EXPECT_EQ(Mesh::GetTriangleCount(), 24u);
  device_.Device()->SetVertexShader(nullptr);
  cache->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  shader->Release();
}

TEST_F(MeshExtrasTest, ReleasedSlicesDrawNothingAndBufferOrderFollowsTheDeviceBuffers) {
  std::unique_ptr<GeomObject> a = Make("A", sf::Box(1.0f, "m"));
  std::unique_ptr<GeomObject> b = Make("B", sf::Box(1.0f, "m"));
  Mesh* first = a->GetMesh(0);
  Mesh* second = b->GetMesh(0);
  second->SetVertexBufferUsage(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);  // another pooled buffer
  const bool firstLower = first->m_pVertexBuffer->GetBuffer() < second->m_pVertexBuffer->GetBuffer();
  EXPECT_EQ(first->CompareVertexBuffers(*second), firstLower);
  EXPECT_EQ(second->CompareVertexBuffers(*first), !firstLower);
  EXPECT_EQ(second->GetVertexUsage(), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));

  first->m_bFrustumTest = false;
  first->m_bUseMaterial = false;
  first->ReleaseBuffers();
  platform::d3d9test::TakeDrawLog(device_.Device());
  ASSERT_EQ(device_.Device()->BeginScene(), D3D_OK);
  a->RenderMesh(device_.Device(), 0);
  ASSERT_EQ(device_.Device()->EndScene(), D3D_OK);
  for (const LogEntry& e : platform::d3d9test::TakeDrawLog(device_.Device())) EXPECT_NE(e.kind, LogKind::Draw);
  EXPECT_FALSE(first->TestOcclusion());
  EXPECT_EQ(first->GetIndexCount(), 36u);
  EXPECT_EQ(first->GetIndex(36), 0u);
}

}  // namespace
