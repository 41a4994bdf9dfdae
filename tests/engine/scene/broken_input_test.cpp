// Broken scene files under AddressSanitizer: every prefix of the basic file, each broken variant and
// seeded mutations of the basic and skinned files are parsed, loaded with a progress handler, drawn for
// three frames and destroyed. Every failure must be a log line, never a sanitizer report or a crash.
#include "scene_test_util.h"

#include "engine/core/Storage.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "support/test_env.h"

#include <lumivale/paths.h>

#include <filesystem>
#include <random>

using namespace scenetest;
namespace fs = std::filesystem;
namespace sf = scenefixture;

namespace {

struct Progress : Scene::CLoadingProgressHandler {
  int OnLoadingProgress(unsigned, unsigned) override { return 0; }
};

class BrokenInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_.Mount("broken");
    device_.Create();
  }
  void TearDown() override {
    device_.Destroy();
    folder_.Unmount();
  }
  void Run(const std::string& bytes) {
    ASSERT_TRUE(sf::WriteBytes(bytes, folder_.Path("case.sss")));
    Scene scene(device_.Device());
    Progress progress;
    scene.ParseSceneFile("case.sss");
    scene.LoadSceneFile("case.sss", &progress);
    // Vertex frames blend while the clock runs.
    for (auto entry : SelectObjectsByName<GeomObject>(scene, ".*"))
      entry.second->StartMeshAnimation(0, 200, 0, 1.0f, -1, false);
    device_.Device()->BeginScene();
    for (int frame = 0; frame < 3; ++frame) {
      GetGlobalTimer()->Update();
      scene.Render();
    }
    device_.Device()->EndScene();
  }

  SceneFolder folder_;
  NullDevice device_;
};

// A varint field's length rewritten to a random value (the byte after a length-delimited tag).
std::string RewriteLength(std::string bytes, std::mt19937& random) {
  for (int tries = 0; tries < 32; ++tries) {
    const size_t at = random() % bytes.size();
    if ((static_cast<uint8_t>(bytes[at]) & 7) == 2 && at + 1 < bytes.size()) {
      bytes[at + 1] = static_cast<char>(random() & 0xFF);
      return bytes;
    }
  }
  return bytes;
}

TEST_F(BrokenInputTest, EveryPrefixOfTheBasicFile) {
  const std::string bytes = sf::BasicScene().SerializeAsString();
  const size_t stride = std::max<size_t>(1, (bytes.size() - 200) / 60);
  for (size_t n = 0; n < bytes.size(); n += (n < 200 ? 1 : stride)) Run(bytes.substr(0, n));
}

TEST_F(BrokenInputTest, BrokenVariants) {
  std::vector<ScenePack::Scene> variants;
  ScenePack::Scene scene = sf::BasicScene();
  scene.mutable_geomobject(0)->mutable_object()->set_metadata("{oops");
  variants.push_back(scene);
  scene = sf::BasicScene();
  scene.mutable_light(0)->clear_diffuse();
  variants.push_back(scene);
  const std::vector<std::function<void(ScenePack::Mesh&)>> meshFaults = {
      [](ScenePack::Mesh& m) { m.set_vertexformat(0x4000); },
      [](ScenePack::Mesh& m) { m.set_numvertices(-1); },
      [](ScenePack::Mesh& m) { m.set_numvertices(100000); },
      [](ScenePack::Mesh& m) { m.mutable_vertices()->resize(3); },
      [](ScenePack::Mesh& m) { m.set_indices(std::string("\xFF\xFF\x00\x00\x01\x00", 6)); },
      [](ScenePack::Mesh& m) { m.set_numindices(99999); },
      [](ScenePack::Mesh& m) { m.set_vertexformat(0x1004); },
  };
  for (const auto& fault : meshFaults) {
    scene = sf::BasicScene();
    fault(*scene.mutable_geomobject(0)->mutable_meshframe(0)->mutable_mesh(0));
    variants.push_back(scene);
  }
  // Vertex frames of "Morph" that do not match its frame 0.
  const std::vector<std::function<void(ScenePack::GeomObject&)>> frameFaults = {
      [](ScenePack::GeomObject& g) { g.mutable_meshframe(2)->set_time(50); },
      [](ScenePack::GeomObject& g) { g.mutable_meshframe(1)->mutable_mesh(0)->set_vertexformat(0x102); },
      [](ScenePack::GeomObject& g) { sf::FillMesh(g.mutable_meshframe(2)->mutable_mesh(0), sf::Pane(1.0f, "Stone")); },
      [](ScenePack::GeomObject& g) { g.mutable_meshframe(1)->add_mesh()->CopyFrom(g.meshframe(0).mesh(0)); },
      [](ScenePack::GeomObject& g) { g.mutable_meshframe(1)->mutable_mesh(0)->mutable_vertices()->resize(40); },
      [](ScenePack::GeomObject& g) { g.mutable_meshframe(0)->mutable_mesh(0)->set_numvertices(2); },
  };
  for (const auto& fault : frameFaults) {
    scene = sf::BasicScene();
    for (ScenePack::GeomObject& g : *scene.mutable_geomobject())
      if (g.object().name() == "Morph") fault(g);
    variants.push_back(scene);
  }
  scene = sf::BasicScene();
  sf::SetNode(scene.mutable_geomobject(0)->mutable_object(), "Box", "",
              {{0, sf::Identity()}, {1, sf::Identity()}, {2000000000, sf::Identity()}}, 2000000000);
  variants.push_back(scene);
  scene = sf::BasicScene();
  scene.mutable_geomobject(0)->mutable_object()->set_parentname("Box");
  variants.push_back(scene);
  for (const ScenePack::Scene& v : variants) Run(v.SerializePartialAsString());
  const std::string bytes = sf::BasicScene().SerializeAsString();
  Run(bytes.substr(0, bytes.size() / 2));
}

TEST_F(BrokenInputTest, SeededMutations) {
  std::mt19937 random(1234);
  const std::string sources[] = {sf::BasicScene().SerializeAsString(), sf::SkinnedScene().SerializeAsString()};
  for (const std::string& source : sources) {
    for (int i = 0; i < 40; ++i) {
      std::string bytes = source;
      for (int flips = 1 + random() % 4; flips > 0; --flips) bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
      Run(bytes);
      Run(RewriteLength(source, random));
    }
  }
}

}  // namespace
