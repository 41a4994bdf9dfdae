// Object lists over a scene of named nodes; list files live in the test's home, mounted as storage
// and made the working directory.
#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/devtools/ObjectList.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "support/log_mark.h"
#include "support/test_env.h"
#include "support/test_clock.h"

#include <imgui.h>
#include <lumivale/paths.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> Names(const std::unordered_set<GeomObject*>& objects) {
  std::set<std::string> names;
  for (GeomObject* object : objects) names.insert(object->Object::GetName());
  return names;
}

class ObjectListTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SetCurrentDirectoryA(testenv::Home().c_str()));
    disk_.SetRoot(platform::ToWindowsPath(testenv::Home()));
    Storage::GetMainStorage()->AddStorage(&disk_, true);
    scene_ = std::make_unique<Scene>(nullptr);
    for (const char* name : {"Rock", "RockBig", "rock", "Tree_01", "Tree_02", "BigRock"}) Add(new GeomObject(name));
    scene_->AddObject(new Object("RockNode"));
    scene_->AddObject(new Camera("RockCam"));
  }
  void TearDown() override {
    CObjectInformationDisplay::Instance()->SetSelected(nullptr);
    scene_.reset();
    Storage::GetMainStorage()->RemoveStorage(&disk_);
  }
  GeomObject* Add(GeomObject* object) {
    scene_->AddObject(object);
    return object;
  }
  GeomObject* Get(const std::string& name) { return scene_->GetGeomObject(name); }

  Storage::CDiskStorage disk_;
  std::unique_ptr<Scene> scene_;
};

TEST_F(ObjectListTest, PatternsMatchWholeNamesOfGeometryOnceAccepted) {
  WriteFile(testenv::Home() + "/Matches.txt", "Rock\r\nBig\r\nTree_.*\r\n[unclosed\r\nRock.*\r\n");
  CObjectList list(scene_.get());
  std::vector<std::string> offered;
  bool refuseTrees = true;
  testlog::LogMark mark;
  list.Load("Matches.txt");
  EXPECT_TRUE(list.GetAccepted().empty());  // no filter: nothing offered
  list.SetFilter([&](GeomObject* object) {
    offered.push_back(object->Object::GetName());
    return !(refuseTrees && object->Object::GetName().compare(0, 5, "Tree_") == 0);
  });
  // Lines after CR LF pairs are empty patterns; they match nothing and stay in the list.
  EXPECT_EQ(list.GetPatterns().size(), 11u);
  EXPECT_EQ(Names(list.GetAccepted()), (std::set<std::string>{"Rock", "RockBig"}));
  const std::vector<std::string> first = {"Rock", "Tree_01", "Tree_02", "RockBig"};
  EXPECT_EQ(offered, first);
  EXPECT_EQ(testlog::CountOf(mark.Since(), "[unclosed"), 1) << mark.Since();

  // Refused objects are offered again by every match, accepted ones never.
  offered.clear();
  refuseTrees = false;
  list.Match();
  EXPECT_EQ(offered, (std::vector<std::string>{"Tree_01", "Tree_02"}));
  EXPECT_EQ(list.GetAccepted().size(), 4u);
  EXPECT_FALSE(list.IsModified());

  // A missing file logs and keeps the patterns.
  list.Load("Missing.txt");
  EXPECT_NE(mark.Since().find("Error: Failed to open strings file name \"Missing.txt\".\n"), std::string::npos);
  EXPECT_EQ(list.GetPatterns().size(), 11u);
}

TEST_F(ObjectListTest, DestroyedObjectsLeaveTheLists) {
  WriteFile(testenv::Home() + "/Gone.txt", "Rock.*");
  CObjectListImGui list(scene_.get());
  list.SetFilter([](GeomObject*) { return true; });
  list.Load("Gone.txt");
  EXPECT_EQ(list.GetTitle(), "Gone");
  ASSERT_EQ(Names(list.GetMatches().at("Rock.*")), (std::set<std::string>{"Rock", "RockBig"}));
  GeomObject* rock = Get("Rock");
  CObjectInformationDisplay::Instance()->SetSelected(rock);
  scene_->RemoveObject(rock);
  delete rock;
  EXPECT_EQ(Names(list.GetAccepted()), (std::set<std::string>{"RockBig"}));
  EXPECT_EQ(Names(list.GetMatches().at("Rock.*")), (std::set<std::string>{"RockBig"}));
  EXPECT_EQ(CObjectInformationDisplay::Instance()->GetSelected(), nullptr);
}

// A Dear ImGui context of the test's own: frames without a renderer, input written into ImGuiIO.
class ImGuiFrames {
public:
  ImGuiFrames() {
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    io.KeyMap[ImGuiKey_Backspace] = VK_BACK;
    io.KeyMap[ImGuiKey_End] = VK_END;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~ImGuiFrames() { ImGui::DestroyContext(context_); }
  // One frame with the window; returns the rectangle of its last item.
  std::pair<ImVec2, ImVec2> Frame(ImGuiWindowInterface& window) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    const std::string title = window.GetTitle();
    ImGui::Begin(title.empty() ? "Untitled" : title.c_str());
    window.Draw();
    std::pair<ImVec2, ImVec2> last(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::End();
    ImGui::Render();
    return last;
  }
  // Press and release at the point, one frame each (and a frame to settle the hover first).
  void Click(ImGuiWindowInterface& window, ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    Frame(window);
    io.MouseDown[0] = true;
    Frame(window);
    io.MouseDown[0] = false;
    Frame(window);
  }
  static ImVec2 Centre(const std::pair<ImVec2, ImVec2>& r) {
    return ImVec2((r.first.x + r.second.x) / 2, (r.first.y + r.second.y) / 2);
  }

private:
  ImGuiContext* context_;
};

TEST_F(ObjectListTest, WindowAddsAndRemovesPatternsAndSavesCrLf) {
  WriteFile(testenv::Home() + "/FloorReflectionObjects.txt", "Tree_.*\r\n\r\nNothing\r\n");
  std::vector<std::string> removed;
  {
    CObjectListImGui list(scene_.get());
    list.SetFilter([](GeomObject* object) { return object->Object::GetName() != "Tree_02"; });
    list.SetRemoveHandler([&](GeomObject* object) { removed.push_back(object->Object::GetName()); });
    list.Load("FloorReflectionObjects.txt");
    EXPECT_EQ(list.GetTitle(), "FloorReflectionObjects");
    EXPECT_EQ(list.GetMatches().size(), 1u);  // "Nothing" and "" have no row

    // Probe frame: with the selection's name in the field, the last item before any row is "Add".
    CObjectInformationDisplay::Instance()->SetSelected(Get("BigRock"));
    ImGuiFrames frames;
    CObjectListImGui probe(scene_.get());
    const auto add = frames.Frame(probe);
    EXPECT_STREQ(probe.GetInputBuffer(), "BigRock");

    frames.Frame(list);
    EXPECT_STREQ(list.GetInputBuffer(), "BigRock");
    // Type a wider pattern into the field instead.
    frames.Click(list, ImVec2(add.first.x - 40, ImGuiFrames::Centre(add).y));
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[ImGuiKey_End]] = true;
    frames.Frame(list);
    io.KeysDown[io.KeyMap[ImGuiKey_End]] = false;
    for (char c : std::string("X%d")) io.AddInputCharacter(static_cast<unsigned>(c));
    frames.Frame(list);
    EXPECT_STREQ(list.GetInputBuffer(), "BigRockX%d");
    // Back to the exact name: the selection is cleared when it is added.
    for (int i = 0; i < 3; ++i) {
      io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = true;
      frames.Frame(list);
      io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = false;
      frames.Frame(list);
    }
    ASSERT_STREQ(list.GetInputBuffer(), "BigRock");
    frames.Click(list, ImGuiFrames::Centre(add));
    EXPECT_EQ(list.GetPatterns().back(), "BigRock");
    EXPECT_EQ(CObjectInformationDisplay::Instance()->GetSelected(), nullptr);
    EXPECT_STREQ(list.GetInputBuffer(), "");
    EXPECT_TRUE(list.IsModified());
    ASSERT_EQ(list.GetMatches().size(), 2u);

    // "-" of the last row: the row drawn last is the last item of a probe frame of its own.
    CObjectListImGui single(scene_.get());
    WriteFile(testenv::Home() + "/Single.txt", "BigRock");
    single.SetFilter([](GeomObject*) { return true; });
    single.Load("Single.txt");
    ImGuiFrames probeFrames;
    const auto minus = probeFrames.Frame(single);
    probeFrames.Click(single, ImGuiFrames::Centre(minus));
    EXPECT_TRUE(single.GetPatterns().empty());
    EXPECT_TRUE(single.GetMatches().empty());
    EXPECT_EQ(single.GetAccepted().size(), 1u);  // no remove handler: it stays accepted
  }
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(ReadFile(testenv::Home() + "/FloorReflectionObjects.txt"), "Tree_.*\r\nNothing\r\nBigRock\r\n");
  EXPECT_EQ(ReadFile(testenv::Home() + "/Single.txt"), "");
}

TEST_F(ObjectListTest, SavesOnlyChangedListsAndReportsUnwritableFiles) {
  WriteFile(testenv::Home() + "/Kept.txt", "Rock\r\n");
  WriteFile(testenv::Home() + "/plain", "");
  {
    CObjectListImGui list(scene_.get());
    list.Load("Kept.txt");
  }
  EXPECT_EQ(ReadFile(testenv::Home() + "/Kept.txt"), "Rock\r\n");

  // A changed list whose file sits below a plain file: one line, nothing else happens.
  testlog::LogMark mark;
  {
    CObjectListImGui list(scene_.get());
    list.Load("plain\\Below.txt");
    ImGuiFrames frames;
    const auto add = frames.Frame(list);
    frames.Click(list, ImGuiFrames::Centre(add));
    ASSERT_TRUE(list.IsModified());
    EXPECT_EQ(list.GetPatterns(), std::vector<std::string>{""});
  }
  EXPECT_EQ(testlog::CountOf(mark.Since(), "CObjectListImGui: cannot write \"plain\\Below.txt\"\n"), 1) << mark.Since();
}

}  // namespace
