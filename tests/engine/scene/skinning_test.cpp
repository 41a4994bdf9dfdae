// Skinning on the processor: influences and their repair at set-up, bone-table messages, the SSE2 pass
// against the scalar one, the paused clock, the two-set conversion and the meshes set-up refuses.
#include "scene_test_util.h"
#include "skin_mesh_util.h"

#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SkeletalAnimation.h"

#include <cmath>

using namespace scenetest;
using skintest::Vertex;
namespace sf = scenefixture;

namespace {

// Exercises the processor skinning modifier against a scene on a null device: meshes come from the
// skintest helpers, bones are named scene objects placed by world translations, and each test runs
// SetUp and then Apply. Apply re-skins only after Step has advanced the global timer, as the
// paused-clock part shows, so the tests move bones, step, and then apply. Results are read back
// from the mesh's vertex buffer and compared either with hand-traced positions or with the scalar
// SkinVertices pass. Other tests check which vertex layouts SetUp converts, keeps or refuses, and
// what the global software switch does.
class SkinningTest : public skintest::SceneOnDevice {
protected:
  // Adds a scene object that only names a bone. It is either a GeomObject built from data with a
  // node and no mesh frames, or a plain Object, so the tests can check that both kinds are found
  // by name.
  Object* AddBone(const std::string& name, bool geometry) {
    ScenePack::GeomObject data;
    sf::SetNode(data.mutable_object(), name);
    Object* bone = geometry ? static_cast<Object*>(new GeomObject(data, scene_.get())) : new Object(name);
    scene_->AddObject(bone);
    return bone;
  }
  // Sets a pure translation. With the bones added at identity, the palette entry then moves each
  // influenced vertex by exactly (x, y, z).
  static void Move(Object* bone, float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    bone->SetWorldMatrix(m);
  }
  // Advances the global timer. Apply skips re-skinning while the timer has not moved, as the
  // paused-clock checks show.
  static void Step() { GetGlobalTimer()->Update(); }
  // Reads the first three floats of each vertex record, which are the position, stepping by the
  // mesh stride so that layouts with extra data are skipped correctly.
  static std::vector<float> Positions(Mesh* mesh) {
    const uint8_t* data = static_cast<const uint8_t*>(mesh->m_pVertexBuffer->GetData(false));
    std::vector<float> out;
    for (uint32_t i = 0; i < mesh->m_nVertices; ++i) {
      const float* p = reinterpret_cast<const float*>(data + i * mesh->m_nStride);
      out.insert(out.end(), p, p + 3);
    }
    return out;
  }
};

// Builds a vertex at (x, 0, 0) with u equal to x. Bone lists shorter than four and weight lists
// shorter than three keep the Vertex defaults in the remaining slots.
Vertex Influenced(float x, std::initializer_list<uint8_t> bones, std::initializer_list<float> weights) {
  Vertex v;
  v.pos[0] = x;
  v.pos[1] = 0;
  v.pos[2] = 0;
  v.uv[0] = x;
  std::copy(bones.begin(), bones.end(), v.bones);
  std::copy(weights.begin(), weights.end(), v.weights);
  return v;
}

TEST_F(SkinningTest, InfluencesBonesAndTheScalarReference) {
  const std::vector<Vertex> vertices = {
      Influenced(0, {3, 255, 255, 255}, {1, 0, 0}),      // bone 3 alone
      Influenced(1, {1, 2, 255, 255}, {0.5f, 0.5f, 0}),  // halfway between 1 and 2
      Influenced(2, {255, 1, 255, 255}, {0.3f, 1, 0}),   // 255 first: bone 1 moves to the front
      Influenced(3, {255, 255, 255, 255}, {1, 0, 0}),    // no influence: bind pose
      Influenced(4, {1, 255, 255, 255}, {NAN, 0, 0}),    // not finite: bind pose
      Influenced(5, {255, 255, 255, 1}, {0, 0, 0}),      // only the implied fourth weight
  };
  // The bone list covers a duplicate index (B3dup), a name with no scene object (Ghost) and an
  // index of 255 (Wild). Each must produce exactly one log line below, and B3 keeps slot 3 because
  // it claims it first.
  GeomObject* body = Add(skintest::MeshObject(
      "Body", skintest::kSkinned, vertices, {0, 1, 2, 3, 4, 5},
      {{"B1", 1}, {"B2", 2}, {"B3", 3}, {"B3dup", 3}, {"Ghost", 4}, {"Wild", 255}}));
  Object* b1 = AddBone("B1", true);
  Object* b2 = AddBone("B2", false);
  Object* b3 = AddBone("B3", false);
  AddBone("B3dup", false);
  AddBone("Wild", false);
  SkeletalAnimationModifierSSE modifier(scene_.get());
  const testlog::LogMark mark;
  modifier.SetUp(body);
  const std::string log = mark.Since();
  EXPECT_EQ(testlog::CountOf(log, "Error: bone B3dup with index 3 is already present!\n"), 1);
  EXPECT_EQ(testlog::CountOf(log, "Error: can't find bone object Ghost\n"), 1);
  EXPECT_EQ(testlog::CountOf(log, "bone Wild has index 255"), 1);
  // The two vertices without usable weights are vertex 3 (all indices are 255) and vertex 4 (its
  // weight is NaN).
  EXPECT_EQ(testlog::CountOf(log, "has 2 vertices without usable bone weights"), 1);
  EXPECT_EQ(modifier.GetBone(3).m_pObject, b3);
  // Four slots, 0 to 3, once Ghost (no object) and Wild (index 255) are dropped.
  EXPECT_EQ(modifier.GetBoneCount(), 4);
  // A geometry object used as a bone is expected to be hidden by SetUp.
  EXPECT_FALSE(static_cast<GeomObject*>(b1)->IsVisible());
  ASSERT_EQ(modifier.GetSkins().size(), 1u);
  // The skin records are 64 bytes each, while the mesh stride is 48.
  EXPECT_EQ(modifier.GetSkins()[0]->m_nStride, 64u);
  // Bone 0 has no bone: its palette entry is the identity.
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(modifier.GetPaletteEntry(0), identity);

  Move(b1, 1, 0, 0);
  Move(b2, 0, 2, 0);
  Move(b3, 0, 0, 3);
  Step();
  modifier.Apply(body);
  Mesh* mesh = body->GetMesh(0);
  // Traced per vertex. Vertex 0 follows bone 3 to (0, 0, 3). Vertex 1 averages +1 on x and +2 on
  // y, giving (1.5, 1, 0). Vertex 2 moves fully with bone 1 to (3, 0, 0). Vertices 3 and 4 stay at
  // their bind positions (3, 0, 0) and (4, 0, 0). Vertex 5 takes the implied fourth weight 1 - 0 -
  // 0 - 0 = 1 on bone 1, giving (6, 0, 0).
  const std::vector<float> expected = {0, 0, 3, 1.5f, 1, 0, 3, 0, 0, 3, 0, 0, 4, 0, 0, 6, 0, 0};
  const std::vector<float> got = Positions(mesh);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f) << i;

  // The scalar pass over the same records gives the same vertices.
  const SkinEntry& skin = *modifier.GetSkins()[0];
  // The scalar output starts zero-filled and is compared as 4-byte words over every whole vertex,
  // so normals and texture coordinates must match as well as positions.
  std::vector<uint8_t> scalar(mesh->m_nVertices * mesh->m_nStride);
  D3DXMATRIX palette[4];
  for (uint8_t b = 0; b < 4; ++b) palette[b] = modifier.GetPaletteEntry(b);
  SkinVertices(skin.m_vertices.Data(), skin.m_nStride, skin.m_nCount, palette, scalar.data(), mesh->m_nStride,
               nullptr, nullptr, false);
  const uint8_t* sse = static_cast<const uint8_t*>(mesh->m_pVertexBuffer->GetData(false));
  for (size_t i = 0; i < scalar.size() / 4; ++i) {
    float a, b;
    std::memcpy(&a, scalar.data() + 4 * i, 4);
    std::memcpy(&b, sse + 4 * i, 4);
    EXPECT_NEAR(a, b, 1e-5f) << i;
  }

  // A paused clock: the object goes back to identity, the vertices stay.
  Move(b3, 0, 0, 9);
  // There was no Step since the last Apply. The test expects Apply to reset the body's world
  // matrix to identity but leave the skinned positions untouched, ignoring the new bone and body
  // moves.
  Move(body, 5, 5, 5);
  modifier.Apply(body);
  EXPECT_EQ(body->GetWorldMatrix(), identity);
  EXPECT_EQ(Positions(mesh), got);
}

TEST_F(SkinningTest, FixtureFigureFollowsItsBoneOnBothPaths) {
  const ScenePack::Scene data = sf::SkinnedScene();
  GeomObject* body = nullptr;
  Object* boneA = nullptr;
  for (const ScenePack::GeomObject& g : data.geomobject()) {
    GeomObject* object = Add(g);
    if (object->GetName() == "Body") body = object;
    if (object->GetName() == "Bone_A") boneA = object;
  }
  ASSERT_TRUE(body && boneA);
  std::vector<float> results[2];
  for (int path = 0; path < 2; ++path) {
    SkeletalAnimationModifierSSE modifier(scene_.get());
    // Path 0 is the SSE pass and path 1 the scalar one. Each path gets a fresh modifier, so SetUp
    // runs again.
    modifier.UseScalarPath(path == 1);
    // The previous path left the bone turned. Resetting it before SetUp makes its bind pose
    // identity for both paths.
    Move(boneA, 0, 0, 0);
    modifier.SetUp(body);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 0.5f);
    // In the translation row of a row-vector matrix: rotate, then move +2 along x.
    turn._41 = 2.0f;
    boneA->SetWorldMatrix(turn);
    Step();
    modifier.Apply(body);
    results[path] = Positions(body->GetMesh(0));
  }
  // Eight vertices of three floats each; index 21 is vertex 7's x.
  ASSERT_EQ(results[0].size(), 24u);
  for (size_t i = 0; i < results[0].size(); ++i) EXPECT_NEAR(results[0][i], results[1][i], 1e-5f) << i;
  // Corner 7 (1, 1, 1) turned by 0.5 rad about z and moved by 2 along x.
  EXPECT_NEAR(results[0][21], std::cos(0.5f) - std::sin(0.5f) + 2.0f, 1e-5f);
}

TEST_F(SkinningTest, LayoutsConvertedKeptOrRefused) {
  // line holds a log text expected exactly once, or null when no log line is checked.
  struct Case {
    const char* name;
    uint32_t fvf;
    std::vector<std::pair<std::string, int>> bones;
    bool skinned;
    const char* line;
  };
  // NoSet's format has the skin bit, but (fvf >> 8) & 0xF is 0, so it has no texture set. NoBones
  // has an empty bone list.
  const std::vector<Case> cases = {
      {"TwoSets", skintest::kSkinnedTwoSets, {{"Bone", 0}}, true, nullptr},
      {"OneSet", skintest::kSkinned, {{"Bone", 0}}, true, nullptr},
      {"NoSet", 0x101C, {{"Bone", 0}}, false, "has no position, normal and texture set for skinning; skipped"},
      {"NoBones", skintest::kSkinned, {}, false, "doesn't contain bones!"},
  };
  AddBone("Bone", false);
  for (const Case& c : cases) {
    GeomObject* object = Add(skintest::MeshObject(c.name, c.fvf, skintest::Quad(), skintest::kQuadIndices, c.bones));
    Mesh* mesh = object->GetMesh(0);
    // Keeping the buffer pointer from before SetUp separates a conversion (new buffer) from a kept
    // or refused mesh (same buffer).
    const ManagedVertexBufferPtr before = mesh->m_pVertexBuffer;
    SkeletalAnimationModifierSSE modifier(scene_.get());
    const testlog::LogMark mark;
    modifier.SetUp(object);
    ASSERT_EQ(modifier.GetSkins().size(), c.skinned ? 1u : 0u) << c.name;
    if (c.line) {
      EXPECT_EQ(testlog::CountOf(mark.Since(), c.line), 1) << c.name;
    }
    // The two-set mesh is rewritten: skin records become 80 bytes and the drawn slice shrinks to
    // 48 bytes per vertex, so the four quad vertices take 4 * 48 bytes in a new buffer named after
    // the object.
    if (c.fvf == skintest::kSkinnedTwoSets) {
      EXPECT_EQ(modifier.GetSkins()[0]->m_nStride, 80u);
      EXPECT_EQ(mesh->m_dwFVF, 786u);
      EXPECT_EQ(mesh->m_nStride, 48u);
      EXPECT_EQ(mesh->m_pVertexBuffer->GetName(), "TwoSetsmesh00_skeletal");
      EXPECT_EQ(mesh->m_pVertexBuffer->GetUsage(), 520u);
      EXPECT_EQ(mesh->m_pVertexData->size(), 4u * 48u);
    } else {
      EXPECT_EQ(mesh->m_pVertexBuffer, before) << c.name;
    }
    Step();
    modifier.Apply(object);  // never writes past a vertex, whatever was refused
  }
}

TEST_F(SkinningTest, SoftwareSwitchOffLeavesEverything) {
  GeomObject* body =
      Add(skintest::MeshObject("Body", skintest::kSkinned, skintest::Quad(), skintest::kQuadIndices, {{"Bone", 0}}));
  AddBone("Bone", false);
  SkeletalAnimationModifierSSE modifier(scene_.get());
  // SetSoftwareSkinning is a global switch. It is turned back on right after the Apply so that
  // later tests skin normally.
  SetSoftwareSkinning(false);
  Move(body, 1, 2, 3);
  modifier.Apply(body);
  SetSoftwareSkinning(true);
  // With the switch off, Apply neither sets up nor resets the world matrix, so the +1 x
  // translation stays.
  EXPECT_FALSE(modifier.IsSetUp());
  EXPECT_EQ(body->GetWorldMatrix()._41, 1.0f);
  EXPECT_EQ(modifier.GetName(), "SkeletalAnimationModifierSSE");
}

}  // namespace
