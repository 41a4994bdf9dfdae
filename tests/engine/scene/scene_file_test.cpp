// Scene files: parsing into the cache, loading with progress, linking, ambient colours, the texture
// folder, missing, truncated, incomplete, empty and large files, short reads, cycles.
#include "scene_test_util.h"

#include "engine/core/Storage.h"
#include "engine/scene/Scene.h"
#include "engine/scene/StorageFileInputStream.h"
#include "support/test_env.h"

#include <lumivale/paths.h>

#include <google/protobuf/io/coded_stream.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace scenetest;
namespace fs = std::filesystem;
namespace sf = scenefixture;

namespace {

struct Progress : Scene::CLoadingProgressHandler {
  int OnLoadingProgress(unsigned done, unsigned total) override {
    calls.push_back({done, total});
    return 0;
  }
  std::vector<std::pair<unsigned, unsigned>> calls;
};

class SceneFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_.Mount("scenes");
    device_.Create();
    scene_.reset(new Scene(device_.Device()));
  }
  void TearDown() override {
    scene_.reset();
    device_.Destroy();
    folder_.Unmount();
  }
  std::string Path(const std::string& name) { return folder_.Path(name); }
  std::string Parent(const std::string& name) {
    Object* node = scene_->GetObject(name, 3);
    return node && node->GetParent() ? node->GetParent()->GetName() : std::string("-");
  }

  SceneFolder folder_;
  NullDevice device_;
  std::unique_ptr<Scene> scene_;
};

TEST_F(SceneFileTest, BasicFileLoadsWithProgressTreeAmbientAndExclusions) {
  ASSERT_TRUE(sf::Write(sf::BasicScene(), Path("basic.sss")));
  EXPECT_EQ(scene_->ParseSceneFile("basic.sss"), 16u);
  Progress progress;
  scene_->LoadSceneFile("basic.sss", &progress);
  ASSERT_EQ(progress.calls.size(), 16u);
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(progress.calls[i], std::make_pair(i, 16u));

  EXPECT_EQ(Parent("Pane"), "Box");
  EXPECT_EQ(Parent("Box"), "SceneRoot");
  EXPECT_EQ(Parent("Camera_01_01_target"), "Camera_01_01");
  EXPECT_EQ(scene_->GetCurrentCamera(), scene_->GetCamera("Camera_01_01"));
  EXPECT_EQ(scene_->GetName(), "basic.sss");
  EXPECT_EQ(scene_->GetMaterialCount(), 2u);
  EXPECT_EQ(scene_->GetLights().size(), 3u);

  GeomObject* box = scene_->GetGeomObject("Box");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->HasAmbient());
  EXPECT_EQ(box->GetAmbient(), 0xFFFFFFFFu);
  EXPECT_FALSE(scene_->GetGeomObject("Pane")->HasAmbient());
  ASSERT_EQ(box->GetExcludingLights().size(), 1u);
  EXPECT_EQ(box->GetExcludingLights()[0], scene_->GetLight("Spot"));
  EXPECT_TRUE(scene_->GetGeomObject("bb2_Bush")->IsBillboard());
  EXPECT_FALSE(scene_->GetGeomObject("bb2_Bush")->IsBillboardAroundZ());
  // World matrices are valid before the first frame.
  EXPECT_EQ(scene_->GetCamera("Camera_01_01")->GetWorldMatrix()._42, -20.0f);

  // Three frames on the test clock with the camera active.
  for (int frame = 0; frame < 3; ++frame) scene_->Render();
  EXPECT_EQ(Camera::GetCurrent(), scene_->GetCurrentCamera());
  EXPECT_EQ(CDeviceStateManager::Instance()->GetTransform(D3DTS_PROJECTION),
            scene_->GetCurrentCamera()->GetProjectionMatrix());
  EXPECT_TRUE(CDeviceStateManager::Instance()->IsLightEnabled(0));
  EXPECT_TRUE(CDeviceStateManager::Instance()->IsLightEnabled(2));

  // The same file again: every node is refused, the materials are replaced.
  scene_->LoadSceneFile("basic.sss", nullptr);
  EXPECT_EQ(CountOf(LogText(), "ERROR: object \"Box\" already exists in the scene!\n"), 1u);
  EXPECT_EQ(scene_->GetLights().size(), 3u);
}

TEST_F(SceneFileTest, ColoursToD3DColor) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float r, g, b;
    D3DCOLOR expected;
  } cases[] = {{1, 1, 1, 0xFFFFFFFF}, {0.5f, 0.25f, 0, 0xFF804000}, {255, 255, 255, 0xFFFFFFFF},
               {-1, nan, 0.001f, 0xFF000000}};
  for (const Case& c : cases) EXPECT_EQ(SceneColourToD3DColor(c.r, c.g, c.b, 1.0f), c.expected);
}

TEST_F(SceneFileTest, LinkingAcrossTheFileFilesCyclesAndSharedNames) {
  ScenePack::Scene first;
  sf::AddGeom(first, "Child", "LaterParent", {});
  sf::AddGeom(first, "LaterParent", "", {});
  sf::AddGeom(first, "Self", "Self", {});
  sf::AddGeom(first, "LoopA", "LoopB", {});
  sf::AddGeom(first, "LoopB", "LoopA", {});
  sf::AddGeom(first, "Early", "FromSecond", {});
  sf::AddLight(first, "Twin", ScenePack::Light::POINT, 5.0f);
  sf::AddGeom(first, "Twin", "", {});
  ScenePack::Scene second;
  sf::AddGeom(second, "FromSecond", "", {});
  sf::AddGeom(second, "Late", "LaterParent", {});
  ASSERT_TRUE(sf::Write(first, Path("first.sss")));
  ASSERT_TRUE(sf::Write(second, Path("second.sss")));
  scene_->LoadSceneFile("first.sss", nullptr);
  scene_->LoadSceneFile("second.sss", nullptr);

  EXPECT_EQ(Parent("Child"), "LaterParent");
  EXPECT_EQ(Parent("Late"), "LaterParent");
  EXPECT_EQ(Parent("Early"), "SceneRoot");
  // A cycle would hang every recursive walk: it ends below the root.
  EXPECT_EQ(Parent("Self"), "SceneRoot");
  EXPECT_TRUE(Parent("LoopA") == "SceneRoot" || Parent("LoopB") == "SceneRoot");
  EXPECT_GE(CountOf(LogText(), "would make a cycle, attached to the scene root"), 2u);
  scene_->GetRoot()->ClearStatic();
  scene_->Render();
  // Lights come first among equal names; the geometry is refused.
  EXPECT_EQ(scene_->GetObject("Twin", 3)->GetType(), OBJECT_LIGHT);
}

TEST_F(SceneFileTest, MissingTruncatedIncompleteAndEmptyFiles) {
  const size_t logBefore = LogText().size();
  EXPECT_EQ(scene_->ParseSceneFile("nothere.sss"), 0u);
  EXPECT_EQ(LogText().size(), logBefore);
  scene_->LoadSceneFile("nothere.sss", nullptr);
  EXPECT_EQ(CountOf(LogText(), "FAILED to load scene file: nothere.sss\n"), 1u);

  const std::string bytes = sf::BasicScene().SerializeAsString();
  ASSERT_TRUE(sf::WriteBytes(bytes.substr(0, bytes.size() - 40), Path("cut.sss")));
  scene_->LoadSceneFile("cut.sss", nullptr);
  EXPECT_EQ(CountOf(LogText(), "FAILED to parse scene file: cut.sss\n"), 1u);
  EXPECT_NE(scene_->GetGeomObject("Box"), nullptr);

  ScenePack::Scene incomplete;
  sf::AddGeom(incomplete, "NoColour", "", {});
  sf::AddLight(incomplete, "Dim", ScenePack::Light::POINT, 1.0f)->clear_diffuse();
  ASSERT_TRUE(sf::Write(incomplete, Path("incomplete.sss")));
  scene_->LoadSceneFile("incomplete.sss", nullptr);
  EXPECT_EQ(CountOf(LogText(), "FAILED to parse scene file: incomplete.sss\n"), 1u);
  EXPECT_NE(LogText().find("light[0].diffuse"), std::string::npos);
  EXPECT_NE(scene_->GetLight("Dim"), nullptr);

  ASSERT_TRUE(sf::WriteBytes("", Path("empty.sss")));
  const size_t beforeEmpty = LogText().size();
  EXPECT_EQ(scene_->ParseSceneFile("empty.sss"), 0u);
  scene_->LoadSceneFile("empty.sss", nullptr);
  EXPECT_EQ(LogText().size(), beforeEmpty);
}

TEST_F(SceneFileTest, TextureFolderIsMountedOnlyWhileItsFileLoads) {
  fs::create_directories(folder_.Folder() / "outside.textures");
  ASSERT_TRUE(sf::WriteBytes(sf::PngImage(0xFF00FF00), (folder_.Folder() / "outside.textures" / "grass.png").string()));
  ScenePack::Scene data;
  sf::AddGeom(data, "Field", "", {});
  ASSERT_TRUE(sf::Write(data, Path("Outside.SSS")));
  bool seen = false;
  scene_->AddLoadingHook("Field", [&seen](bool before) {
    if (!before) return;
    Storage::IStorageFile* file = Storage::GetMainStorage()->Open("grass.png");
    seen = file != nullptr;
    if (file) Storage::GetMainStorage()->Close(file);
  });
  scene_->LoadSceneFile("Outside.SSS", nullptr);
  EXPECT_TRUE(seen);
  EXPECT_EQ(Storage::GetMainStorage()->Open("grass.png"), nullptr);
}

// A storage file whose reads stop short after a given number of bytes.
class ShortFile : public Storage::IStorageFile {
public:
  ShortFile(uint32_t size, uint32_t deliver) : size_(size), deliver_(deliver) {}
  uint32_t Size() override { return size_; }
  void Read(void* buffer, uint32_t count) override {
    const uint32_t n = std::min(count, deliver_ > position_ ? deliver_ - position_ : 0u);
    std::memset(buffer, 0x08, n);
    position_ += n;
  }
  uint32_t Tell() override { return position_; }
  void Seek(uint32_t position) override { position_ = position; }
  const void* GetData(uint32_t) override { return nullptr; }
  void ReleaseData() override {}

private:
  uint32_t size_;
  uint32_t deliver_;
  uint32_t position_ = 0;
};

TEST_F(SceneFileTest, StreamHandsOutChunksAndOnlyTheBytesRead) {
  ShortFile whole(25u << 20, 25u << 20);
  StorageFileInputStream stream(&whole);
  const void* data = nullptr;
  int size = 0;
  int chunks = 0;
  while (stream.Next(&data, &size)) ++chunks;
  EXPECT_EQ(chunks, 3);
  EXPECT_EQ(stream.ByteCount(), int64_t(25) << 20);

  ShortFile cut(1000, 300);
  StorageFileInputStream shortStream(&cut);
  ASSERT_TRUE(shortStream.Next(&data, &size));
  EXPECT_EQ(size, 300);
  EXPECT_FALSE(shortStream.Next(&data, &size));
  shortStream.BackUp(100);
  EXPECT_EQ(shortStream.ByteCount(), 200);
  EXPECT_FALSE(shortStream.Skip(5000));

  // A scene file over 20 MiB parses through the chunks.
  ScenePack::Scene big;
  ScenePack::TextureImage* image = big.add_textureimage();
  image->set_name("huge.dds");
  image->set_data(std::string(21u << 20, '\x5A'));
  sf::AddGeom(big, "After", "", {});
  ASSERT_TRUE(sf::Write(big, Path("big.sss")));
  EXPECT_EQ(scene_->ParseSceneFile("big.sss"), 2u);
  scene_->LoadSceneFile("big.sss", nullptr);
  EXPECT_NE(scene_->GetGeomObject("After"), nullptr);
}

}  // namespace
