// Meshes with chosen vertex values for the tangent, skinning and query tests: positions, normals,
// texture sets and, for skinned formats, three weights and four bone indices per vertex.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Scene.pb.h"
#include "scene_test_util.h"
#include "support/scene_fixture.h"

namespace skintest {

struct Vertex {
  float pos[3];
  float normal[3] = {0, 0, 1};
  float uv[2] = {0, 0};
  float uv1[2] = {0, 0};
  float weights[3] = {1, 0, 0};
  uint8_t bones[4] = {0, 255, 255, 255};
};

constexpr uint32_t kPlain = 0x112;     // XYZ | NORMAL | TEX1, 32 bytes
constexpr uint32_t kTwoSets = 0x212;   // XYZ | NORMAL | TEX2, 40 bytes
constexpr uint32_t kSkinned = 0x111C;  // XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX1, 48 bytes
constexpr uint32_t kSkinnedTwoSets = 0x121C;

inline void FillMesh(ScenePack::Mesh* mesh, uint32_t fvf, const std::vector<Vertex>& vertices,
                     const std::vector<uint16_t>& indices, const std::vector<std::pair<std::string, int>>& bones = {},
                     const std::string& material = "Skin") {
  const bool skinned = (fvf & 0x1000) != 0;
  const uint32_t sets = (fvf >> 8) & 0xF;
  std::string bytes;
  for (const Vertex& v : vertices) {
    auto put = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    put(v.pos, 12);
    if (skinned) {
      put(v.weights, 12);
      put(v.bones, 4);
    }
    put(v.normal, 12);
    if (sets > 0) put(v.uv, 8);
    if (sets > 1) put(v.uv1, 8);
  }
  mesh->set_materialname(material);
  mesh->set_vertexformat(static_cast<int32_t>(fvf));
  mesh->set_numvertices(static_cast<int32_t>(vertices.size()));
  mesh->set_vertices(bytes);
  mesh->set_numindices(static_cast<int32_t>(indices.size()));
  mesh->set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
  for (const auto& bone : bones) {
    ScenePack::Bone* b = mesh->add_bone();
    b->set_name(bone.first);
    b->set_index(bone.second);
  }
}

// A geometry object of one frame holding one mesh.
inline ScenePack::GeomObject* AddMeshObject(ScenePack::Scene& scene, const std::string& name, uint32_t fvf,
                                            const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices,
                                            const std::vector<std::pair<std::string, int>>& bones = {}) {
  ScenePack::GeomObject* geom = scene.add_geomobject();
  scenefixture::SetNode(geom->mutable_object(), name);
  ScenePack::MeshFrame* frame = geom->add_meshframe();
  frame->set_time(0);
  FillMesh(frame->add_mesh(), fvf, vertices, indices, bones);
  return geom;
}

inline ScenePack::GeomObject MeshObject(const std::string& name, uint32_t fvf, const std::vector<Vertex>& vertices,
                                        const std::vector<uint16_t>& indices,
                                        const std::vector<std::pair<std::string, int>>& bones = {}) {
  ScenePack::Scene scene;
  return *AddMeshObject(scene, name, fvf, vertices, indices, bones);
}

// A unit quad in the x-y plane with texture coordinates equal to x and y.
inline std::vector<Vertex> Quad() {
  std::vector<Vertex> v(4);
  for (int i = 0; i < 4; ++i) {
    v[i].pos[0] = v[i].uv[0] = static_cast<float>(i & 1);
    v[i].pos[1] = v[i].uv[1] = static_cast<float>(i >> 1);
    v[i].pos[2] = 0;
  }
  return v;
}
inline const std::vector<uint16_t> kQuadIndices = {0, 1, 3, 0, 3, 2};

// Two triangles (indices kTouchingIndices) that meet only at vertex 0: a tangent build copies it once.
inline std::vector<Vertex> Touching() {
  std::vector<Vertex> v(5);
  const float pos[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, -1}};
  const float uv[5][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 1}};
  for (int i = 0; i < 5; ++i) {
    std::memcpy(v[i].pos, pos[i], 12);
    std::memcpy(v[i].uv, uv[i], 8);
  }
  return v;
}
inline const std::vector<uint16_t> kTouchingIndices = {0, 1, 2, 0, 3, 4};

// A null device bound to the state cache and a scene on it; Add hands a geometry object to the scene.
class SceneOnDevice : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    scene_.reset(new Scene(device_.Device()));
  }
  void TearDown() override {
    scene_.reset();
    device_.Destroy();
  }
  GeomObject* Add(const ScenePack::GeomObject& data) {
    GeomObject* object = new GeomObject(data, scene_.get());
    scene_->AddObject(object);
    return object;
  }
  scenetest::NullDevice device_;
  std::unique_ptr<Scene> scene_;
};

}  // namespace skintest
