// Mesh queries: the ray test on both paths (behind the origin, parallel, edges, ties, world matrices,
// a singular world), vertex and index export into other formats and short buffers, triangle sorting,
// and the debug picture with its vector lines.
#include "scene_test_util.h"
#include "skin_mesh_util.h"

#include "engine/debug/DebugInfo.h"
#include "debug_lines_util.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"

#include <lumivale/d3d9_test.h>

using namespace scenetest;
using skintest::Vertex;

namespace {

class MeshQueryTest : public ::testing::Test {
protected:
  // Meshes keep the triangle order they are given.
  void SetUp() override {
    device_.Create();
    Mesh::SetMeshOptimization(false);
  }
  void TearDown() override {
    Mesh::SetMeshOptimization(true);
    objects_.clear();
    device_.Destroy();
  }
  Mesh* Make(const ScenePack::GeomObject& data) {
    objects_.push_back(std::make_unique<GeomObject>(data, nullptr));
    return objects_.back()->GetMesh(0);
  }
  // A quad of two triangles in the plane z = 0, from (0, 0) to (1, 1).
  Mesh* Quad() { return Make(skintest::MeshObject("Quad", skintest::kPlain, skintest::Quad(), skintest::kQuadIndices)); }
  NullDevice device_;
  std::vector<std::unique_ptr<GeomObject>> objects_;
};

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

TEST_F(MeshQueryTest, RayTestOnBothPaths) {
  Mesh* quad = Quad();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3DXMATRIX singular = identity;
  singular._11 = 0;
  struct Case {
    const char* name;
    D3DXVECTOR3 origin, direction;
    D3DXMATRIX world;
    bool hit;
    D3DXVECTOR3 point;
    uint32_t face;
  };
  const std::vector<Case> cases = {
      {"from above", {0.75f, 0.25f, 2}, {0, 0, -1}, identity, true, {0.75f, 0.25f, 0}, 0},
      {"second triangle", {0.25f, 0.75f, 2}, {0, 0, -1}, identity, true, {0.25f, 0.75f, 0}, 1},
      {"behind, pointing away", {0.75f, 0.25f, 1}, {0, 0, 1}, identity, true, {0.75f, 0.25f, 0}, 0},
      {"on the shared edge: the earlier triangle", {0.5f, 0.5f, 1}, {0, 0, -1}, identity, true, {0.5f, 0.5f, 0}, 0},
      {"corner", {0, 0, 1}, {0, 0, -1}, identity, true, {0, 0, 0}, 0},
      {"parallel", {0.5f, 0.5f, 1}, {1, 0, 0}, identity, false, {}, 0},
      {"beside", {2, 2, 1}, {0, 0, -1}, identity, false, {}, 0},
      {"moved", {0.75f, 0.25f, 9}, {0, 0, -1}, Translation(0, 0, 5), true, {0.75f, 0.25f, 5}, 0},
  };
  for (int path = 0; path < 2; ++path) {
    if (path == 1) {
      quad->BuildTriangleOctree();
      ASSERT_FALSE(quad->m_triangleOctree.IsEmpty());
    }
    for (Case c : cases) {
      // The octree's cubes take rays forward only: a plane behind the origin is found linearly alone.
      if (path == 1 && c.direction.z > 0) c.hit = false;
      D3DXVECTOR3 hit(-7, -7, -7);
      uint32_t face = 99;
      EXPECT_EQ(quad->IntersectRay(&hit, &face, c.origin, c.direction, c.world), c.hit) << c.name << path;
      if (!c.hit) {
        EXPECT_EQ(hit, D3DXVECTOR3(-7, -7, -7)) << c.name;
        EXPECT_EQ(face, 99u) << c.name;
        continue;
      }
      EXPECT_NEAR(hit.x, c.point.x, 1e-5f) << c.name << path;
      EXPECT_NEAR(hit.y, c.point.y, 1e-5f) << c.name << path;
      EXPECT_NEAR(hit.z, c.point.z, 1e-5f) << c.name << path;
      EXPECT_EQ(face, path == 0 ? c.face : 99u) << c.name;  // the octree path leaves the face
    }
    // A singular world is used as the identity on the octree path, never as garbage.
    D3DXVECTOR3 hit;
    const bool found = quad->IntersectRay(&hit, D3DXVECTOR3(0.75f, 0.25f, 2), D3DXVECTOR3(0, 0, -1), singular);
    if (found) {
      EXPECT_TRUE(std::isfinite(hit.x) && std::isfinite(hit.y) && std::isfinite(hit.z));
    }
  }
  // A copy keeps the tree.
  Mesh copy(*quad);
  EXPECT_FALSE(copy.m_triangleOctree.IsEmpty());
}

TEST_F(MeshQueryTest, OctreeAndLinearPathsAgreeOnAGrid) {
  std::vector<Vertex> v;
  std::vector<uint16_t> indices;
  const int n = 16;
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) {
      Vertex p;
      p.pos[0] = x - n / 2.0f;
      p.pos[1] = y - n / 2.0f;
      p.pos[2] = 0.25f * ((x + y) % 3);
      v.push_back(p);
    }
  }
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const uint16_t a = static_cast<uint16_t>(y * (n + 1) + x), b = a + 1, c = a + n + 1, d = c + 1;
      indices.insert(indices.end(), {a, b, d, a, d, c});
    }
  }
  Mesh* grid = Make(skintest::MeshObject("Grid", skintest::kPlain, v, indices));
  Mesh* linear = Make(skintest::MeshObject("Grid2", skintest::kPlain, v, indices));
  grid->BuildTriangleOctree();
  D3DXMATRIX world;
  D3DXMatrixRotationX(&world, 0.3f);
  for (int i = 0; i < 200; ++i) {
    const D3DXVECTOR3 origin(-7.9f + 0.079f * i, 5.3f - 0.05f * i, 20), direction(0.01f, 0.02f, -1);
    D3DXVECTOR3 a, b;
    const bool hitA = grid->IntersectRay(&a, origin, direction, world);
    const bool hitB = linear->IntersectRay(&b, origin, direction, world);
    ASSERT_EQ(hitA, hitB) << i;
    if (hitA) {
      EXPECT_NEAR(a.x, b.x, 1e-3f) << i;
      EXPECT_NEAR(a.y, b.y, 1e-3f) << i;
      EXPECT_NEAR(a.z, b.z, 1e-3f) << i;
    }
  }
}

TEST_F(MeshQueryTest, VertexExportIntoOtherFormatsAndShortBuffers) {
  std::vector<Vertex> quad = skintest::Quad();
  for (Vertex& v : quad) v.normal[1] = 0.5f;
  Mesh* mesh = Make(skintest::MeshObject("Quad", skintest::kPlain, quad, skintest::kQuadIndices));
  const std::vector<uint8_t> source(mesh->GetVertexData(), mesh->GetVertexData() + 4 * 32);
  struct Case {
    DWORD fvf;
    uint32_t size;
    std::vector<std::pair<uint32_t, uint32_t>> copied;  // (destination offset, source offset) of 4-byte words
  };
  const std::vector<Case> cases = {
      {D3DFVF_XYZ, 12, {{0, 0}, {4, 4}, {8, 8}}},
      {D3DFVF_XYZ | D3DFVF_TEX2, 28, {{0, 0}, {4, 4}, {8, 8}, {12, 24}, {16, 28}}},  // set 1 stays zero
      {D3DFVF_XYZ | D3DFVF_NORMAL, 24, {{0, 0}, {4, 4}, {8, 8}, {12, 12}, {16, 16}, {20, 20}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(4 * c.size + 8, 0xCD);
    mesh->CopyVertices(out.data(), 4 * c.size, c.fvf);
    for (uint32_t v = 0; v < 4; ++v) {
      for (uint32_t w = 0; w < c.size; w += 4) {
        uint32_t expected = 0;
        for (const auto& pair : c.copied) {
          if (pair.first == w) std::memcpy(&expected, &source[v * 32 + pair.second], 4);
        }
        uint32_t got;
        std::memcpy(&got, &out[v * c.size + w], 4);
        EXPECT_EQ(got, expected) << c.fvf << " vertex " << v << " byte " << w;
      }
    }
    EXPECT_EQ(out[4 * c.size], 0xCD);
    // A length for two and a half vertices: two are written, nothing past the length.
    std::vector<uint8_t> shortOut(4 * c.size, 0xCD);
    mesh->CopyVertices(shortOut.data(), c.size * 5 / 2, c.fvf);
    EXPECT_EQ(shortOut[c.size * 5 / 2], 0xCD) << c.fvf;
    EXPECT_EQ(std::memcmp(shortOut.data(), out.data(), 2 * c.size), 0) << c.fvf;
  }
  // The same format copies the bytes, bounded by the length.
  std::vector<uint8_t> same(200, 0xCD);
  mesh->CopyVertices(same.data(), 40, 0);
  EXPECT_EQ(std::memcmp(same.data(), source.data(), 40), 0);
  EXPECT_EQ(same[40], 0xCD);

  // A diffuse mesh without texture sets keeps the colour out of a layout with a normal.
  ScenePack::GeomObject data = skintest::MeshObject("Coloured", skintest::kPlain, skintest::Quad(),
                                                    skintest::kQuadIndices);
  ScenePack::Mesh* m = data.mutable_meshframe(0)->mutable_mesh(0);
  std::string bytes;
  for (int i = 0; i < 4; ++i) {
    const float p[3] = {1.0f * i, 2, 3};
    const uint32_t colour = 0xFF112233;
    bytes.append(reinterpret_cast<const char*>(p), 12);
    bytes.append(reinterpret_cast<const char*>(&colour), 4);
  }
  m->set_vertexformat(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  m->set_vertices(bytes);
  Mesh* coloured = Make(data);
  std::vector<uint8_t> out(4 * 28, 0xCD);
  coloured->CopyVertices(out.data(), 4 * 28, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  uint32_t colour;
  std::memcpy(&colour, &out[24], 4);
  EXPECT_EQ(colour, 0u);
  float x;
  std::memcpy(&x, &out[28], 4);
  EXPECT_EQ(x, 1.0f);
}

TEST_F(MeshQueryTest, ExportIntoDeviceBuffersStaysInsideThem) {
  Mesh* mesh = Quad();
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(device_.Device()->CreateIndexBuffer(8, 0, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM, &indices, nullptr), D3D_OK);
  EXPECT_EQ(mesh->CopyIndicesToBuffer(indices), D3D_OK);
  uint16_t* data = nullptr;
  ASSERT_EQ(indices->Lock(0, 0, reinterpret_cast<void**>(&data), 0), D3D_OK);
  EXPECT_EQ(std::vector<uint16_t>(data, data + 4), std::vector<uint16_t>(mesh->GetIndexData().begin(),
                                                                         mesh->GetIndexData().begin() + 4));
  indices->Unlock();
  indices->Release();

  IDirect3DVertexBuffer9* vertices = nullptr;
  ASSERT_EQ(device_.Device()->CreateVertexBuffer(30, 0, D3DFVF_XYZ, D3DPOOL_SYSTEMMEM, &vertices, nullptr), D3D_OK);
  EXPECT_EQ(mesh->CopyVerticesToBuffer(vertices), D3D_OK);
  float* v = nullptr;
  ASSERT_EQ(vertices->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
  EXPECT_EQ(v[3], 1.0f);  // vertex 1 at (1, 0, 0); vertex 2 would pass the 30 bytes
  vertices->Unlock();
  vertices->Release();
}

TEST_F(MeshQueryTest, SortingByDistance) {
  std::vector<Vertex> v(6);
  for (int i = 0; i < 6; ++i) {
    v[i].pos[0] = static_cast<float>(i % 3 == 1);
    v[i].pos[1] = static_cast<float>(i % 3 == 2);
    v[i].pos[2] = i < 3 ? 10.0f : 1.0f;
  }
  Mesh* mesh = Make(skintest::MeshObject("Two", skintest::kPlain, v, {0, 1, 2, 3, 4, 5}));
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  auto first = [mesh] { return static_cast<const uint16_t*>(mesh->GetIndexBuffer()->GetData(false))[0]; };
  mesh->SortTrianglesByDistance(D3DXVECTOR3(0, 0, 0), identity, true);
  const uint16_t farCorner = first();
  mesh->SortTrianglesByDistance(D3DXVECTOR3(0, 0, 0), identity, false);
  const uint16_t nearCorner = first();
  float zFar, zNear;
  std::memcpy(&zFar, mesh->GetVertexData() + farCorner * 32 + 8, 4);
  std::memcpy(&zNear, mesh->GetVertexData() + nearCorner * 32 + 8, 4);
  EXPECT_EQ(zFar, 10.0f);
  EXPECT_EQ(zNear, 1.0f);
}

TEST_F(MeshQueryTest, DebugPictureDrawsWireframeAndVectorLines) {
  Mesh* quad = Quad();
  CDebugInfo* debug = CDebugInfo::GetInstance();
  debug->Clear();
  EXPECT_EQ(GetDebugVectorLength(), 0.01f);
  platform::d3d9test::TakeDrawLog(device_.Device());
  ASSERT_EQ(device_.Device()->BeginScene(), D3D_OK);
  quad->DrawDebug();
  ASSERT_EQ(device_.Device()->EndScene(), D3D_OK);
  std::vector<platform::d3d9test::LogEntry> draws;
  for (auto& e : platform::d3d9test::TakeDrawLog(device_.Device()))
    if (e.kind == platform::d3d9test::LogKind::Draw) draws.push_back(e);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitiveCount, 2u);
  EXPECT_EQ(draws[0].baseVertex, static_cast<INT>(quad->GetVertexBuffer()->GetOffset() / 32));
  EXPECT_EQ(CDeviceStateManager::Instance()->GetRenderState(D3DRS_FILLMODE), static_cast<DWORD>(D3DFILL_SOLID));

  ASSERT_EQ(scenetest::RecordedLines().size(), 4u);  // normals only: no tangent stream yet
  const scenetest::DebugLine line = scenetest::RecordedLines()[0];
  EXPECT_EQ(line.fromColour, 0xFFFF0000u);
  const D3DXVECTOR3 span = line.to - line.from;
  EXPECT_NEAR(D3DXVec3Length(&span), 0.01f, 1e-6f);

  quad->BuildTangentFrames();
  SetDebugVectorLength(0.5f);
  debug->Clear();
  quad->DrawDebug();
  SetDebugVectorLength(0.01f);
  ASSERT_EQ(scenetest::RecordedLines().size(), 12u);
  EXPECT_EQ(scenetest::RecordedLines()[1].fromColour, 0xFF00FF00u);
  EXPECT_EQ(scenetest::RecordedLines()[2].fromColour, 0xFF0000FFu);
  EXPECT_NEAR(scenetest::RecordedLines()[1].to.x - scenetest::RecordedLines()[1].from.x, 0.5f, 1e-6f);
  debug->Clear();
}

}  // namespace
