// Vertex-animation frames: software meshes, the blend into the vertex slice, the frame timeline,
// and frame data that does not match frame 0.
#include "scene_test_util.h"

#include "engine/scene/GeomObject.h"
#include "engine/scene/SoftwareMesh.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace scenetest;
namespace sf = scenefixture;

namespace {

// One mesh per frame: the box scaled by 1, 2, 3 ... at the given times (ms).
ScenePack::GeomObject Frames(const std::string& name, const std::vector<int>& times) {
  ScenePack::Scene scene;
  ScenePack::GeomObject* geom = sf::AddGeom(scene, name, "", {sf::Box(1.0f, "m")});
  geom->mutable_meshframe(0)->set_time(times[0]);
  for (size_t f = 1; f < times.size(); ++f) {
    ScenePack::MeshFrame* frame = geom->add_meshframe();
    frame->set_time(times[f]);
    sf::FillMesh(frame->add_mesh(), sf::Box(1.0f + f, "m"));
  }
  return *geom;
}

// Position x of vertex 0 (the box corner (-s, -s, -s)) as the vertex slice holds it.
float SliceX(GeomObject& object) {
  float x;
  std::memcpy(&x, object.GetMesh(0)->m_pVertexBuffer->GetData(false), sizeof x);
  return x;
}

class MeshFramesTest : public ::testing::Test {
protected:
  void SetUp() override { device_.Create(); }
  void TearDown() override { device_.Destroy(); }
  NullDevice device_;
};

TEST_F(MeshFramesTest, SoftwareMeshesKeepPositionAndNormalOnly) {
  ScenePack::Mesh data;
  sf::FillMesh(&data, sf::Box(2.0f, "m"));  // XYZ | NORMAL | TEX1: 32 bytes
  ASSERT_TRUE(SoftwareMesh::IsUsable(data));
  SoftwareMesh mesh(data);
  ASSERT_EQ(mesh.GetVertexCount(), 8u);
  EXPECT_EQ(mesh.m_vertices[7].position[0], 2.0f);
  EXPECT_EQ(mesh.m_vertices[7].normal[2], 1.0f);

  const struct {
    const char* what;
    std::function<void(ScenePack::Mesh&)> breakIt;
  } refused[] = {
      {"no normal", [](ScenePack::Mesh& m) { m.set_vertexformat(0x102); }},
      {"skinned", [](ScenePack::Mesh& m) { m.set_vertexformat(0x111C); }},
      {"short bytes", [](ScenePack::Mesh& m) { m.mutable_vertices()->resize(100); }},
      {"negative count", [](ScenePack::Mesh& m) { m.set_numvertices(-1); }},
  };
  for (const auto& c : refused) {
    ScenePack::Mesh broken = data;
    c.breakIt(broken);
    EXPECT_FALSE(SoftwareMesh::IsUsable(broken)) << c.what;
    EXPECT_EQ(SoftwareMesh(broken).GetVertexCount(), 0u) << c.what;
  }
}

TEST_F(MeshFramesTest, BlendWritesPositionAndNormalAndLeavesTheRest) {
  GeomObject object(Frames("Blend", {0, 1000}), nullptr);
  Mesh* mesh = object.GetMesh(0);
  ScenePack::Mesh a, b;
  sf::FillMesh(&a, sf::Box(1.0f, "m"));
  sf::FillMesh(&b, sf::Box(3.0f, "m"));
  SoftwareMesh from(a), to(b);
  // Normals 90 degrees apart: (0, 0, 1) and (1, 0, 0).
  for (SoftwareVertex& v : to.m_vertices) {
    v.normal[0] = 1.0f;
    v.normal[2] = 0.0f;
  }
  uint8_t* slice = static_cast<uint8_t*>(mesh->m_pVertexBuffer->GetData(true));
  const float uv[2] = {0.25f, 0.75f};
  std::memcpy(slice + 24, uv, sizeof uv);

  const struct {
    float f, x;
  } cases[] = {{0.0f, -1.0f}, {1.0f, -3.0f}, {0.5f, -2.0f}};
  for (const auto& c : cases) {
    mesh->BlendFrames(from, to, c.f);
    float v[8];
    std::memcpy(v, slice, sizeof v);
    EXPECT_EQ(v[0], c.x) << c.f;
    EXPECT_EQ(v[6], 0.25f) << "texture coordinates stay";
    EXPECT_EQ(v[7], 0.75f);
  }
  float normal[3];
  std::memcpy(normal, slice + 12, sizeof normal);
  EXPECT_NEAR(std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]), 0.7071f, 1e-4f);

  // A shorter frame is never read past its end.
  ScenePack::Mesh pane;
  sf::FillMesh(&pane, sf::Pane(5.0f, "m"));
  SoftwareMesh shortFrame(pane);
  mesh->BlendFrames(shortFrame, shortFrame, 0.5f);
  float seventh[3];
  std::memcpy(seventh, slice + 7 * 32, sizeof seventh);
  EXPECT_EQ(seventh[0], 2.0f);  // vertex 7 keeps its last blend
}

TEST_F(MeshFramesTest, TimelinePicksFramesAndStops) {
  struct Case {
    std::vector<int> times;
    uint32_t startMs, endMs;
    int loops;
    bool resetAtEnd;
    float clock;
    unsigned index;
    float fraction, time;
    bool playing;
  } cases[] = {
      {{0, 1000, 2000}, 0, 2000, 1, false, 0.5f, 0, 0.5f, 0.5f, true},
      {{0, 1000, 2000}, 0, 2000, 1, false, 1.5f, 1, 0.5f, 1.5f, true},
      {{0, 1000, 2000}, 0, 2000, 1, false, 2.5f, 1, 1.0f, 2.0f, false},   // passes used up: at the end
      {{0, 1000, 2000}, 0, 2000, 1, true, 2.5f, 0, 0.0f, 0.0f, false},    // ... or back at the start
      {{0, 1000, 2000}, 0, 2000, -1, false, 2.5f, 0, 0.5f, 0.5f, true},   // endless
      {{1000, 2000, 3000}, 0, 3000, 1, false, 0.5f, 0, 0.0f, 0.5f, true}, // before the first frame
      {{0, 100, 1000}, 0, 1000, 1, false, 0.55f, 1, 0.5f, 0.55f, true},   // uneven spacing: searched
  };
  for (const Case& c : cases) {
    GeomObject object(Frames("Morph", c.times), nullptr);
    ASSERT_EQ(object.GetMeshFrames().size(), c.times.size());
    object.StartMeshAnimation(c.startMs, c.endMs, 0, 1.0f, c.loops, c.resetAtEnd);
    object.GetMeshAnimation().m_timer.SetTime(c.clock);
    unsigned index = 99;
    float fraction = -1.0f, time = -1.0f;
    object.GetMeshAnimation().GetFrame(&index, &fraction, &time);
    EXPECT_EQ(index, c.index) << c.clock;
    EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.clock;
    EXPECT_NEAR(time, c.time, 1e-5f) << c.clock;
    EXPECT_EQ(object.GetMeshAnimation().m_bPlaying, c.playing) << c.clock;
  }
}

TEST_F(MeshFramesTest, AnimationBlendsTheSliceAndMakesItDynamic) {
  GeomObject object(Frames("Morph", {0, 1000, 2000}), nullptr);
  EXPECT_EQ(object.GetMesh(0)->m_pVertexBuffer->GetUsage(), DWORD(D3DUSAGE_WRITEONLY));
  object.StartMeshAnimation(0, 2000, 500, 1.0f, 1, false);
  EXPECT_EQ(object.GetMesh(0)->m_pVertexBuffer->GetUsage(), DWORD(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
  object.UpdateMeshAnimation();  // the offset puts the clock at 0.5 s: halfway from frame 0 to 1
  EXPECT_FLOAT_EQ(SliceX(object), -1.5f);
  object.GetMeshAnimation().m_timer.SetTime(2.5f);
  object.UpdateMeshAnimation();  // stops on frame 2's pose
  EXPECT_FLOAT_EQ(SliceX(object), -3.0f);
  object.GetMeshAnimation().m_timer.SetTime(1.5f);
  object.UpdateMeshAnimation();  // stopped: the pose stays
  EXPECT_FLOAT_EQ(SliceX(object), -3.0f);
  EXPECT_FLOAT_EQ(object.GetMeshAnimation().GetLastFrameTimeMs(), 2000.0f);

  // A reversed or empty range, or one frame only, starts nothing.
  GeomObject still(Frames("Still", {0}), nullptr);
  still.StartMeshAnimation(0, 1000, 0, 1.0f, 1, false);
  EXPECT_FALSE(still.GetMeshAnimation().m_bPlaying);
  EXPECT_TRUE(still.GetMeshFrames().empty());
  GeomObject reversed(Frames("Reversed", {0, 1000}), nullptr);
  reversed.StartMeshAnimation(1000, 1000, 0, 1.0f, 1, false);
  EXPECT_FALSE(reversed.GetMeshAnimation().m_bPlaying);
}

TEST_F(MeshFramesTest, FramesThatDoNotMatchFrameZeroAreDroppedWithALine) {
  const struct {
    const char* what;
    std::function<void(ScenePack::GeomObject&)> breakIt;
  } cases[] = {
      {"frame times do not rise", [](ScenePack::GeomObject& g) { g.mutable_meshframe(2)->set_time(1000); }},
      {"mesh count differs", [](ScenePack::GeomObject& g) { g.mutable_meshframe(1)->add_mesh()->CopyFrom(g.meshframe(0).mesh(0)); }},
      {"vertex count differs", [](ScenePack::GeomObject& g) { sf::FillMesh(g.mutable_meshframe(2)->mutable_mesh(0), sf::Pane(1.0f, "m")); }},
      {"without position and normal", [](ScenePack::GeomObject& g) { g.mutable_meshframe(1)->mutable_mesh(0)->set_vertexformat(0x102); }},
      {"bytes its count does not give", [](ScenePack::GeomObject& g) { g.mutable_meshframe(0)->mutable_mesh(0)->set_numvertices(3); }},
  };
  for (const auto& c : cases) {
    ScenePack::GeomObject data = Frames("Odd", {0, 1000, 2000});
    c.breakIt(data);
    testlog::LogMark mark;
    GeomObject object(data, nullptr);
    EXPECT_TRUE(object.GetMeshFrames().empty()) << c.what;
    EXPECT_TRUE(object.GetMeshAnimation().m_frameTimes.empty()) << c.what;
    EXPECT_EQ(CountOf(mark.Since(), "only mesh frame 0 kept"), 1u) << c.what;
    EXPECT_NE(mark.Since().find(c.what), std::string::npos) << mark.Since();
    object.StartMeshAnimation(0, 2000, 0, 1.0f, -1, false);
    object.UpdateMeshAnimation();
    EXPECT_FALSE(object.GetMeshAnimation().m_bPlaying) << c.what;
  }
}

}  // namespace
