// The generators: same bytes whatever the number of jobs, one message and no output for every kind
// of bad source, and sources free of NUL bytes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "content_util.h"
#include "tools/scenegen/SceneBuilder.h"
#include "support/run_command.h"

using namespace contenttest;

namespace {

using Outcome = testcmd::CommandRun;

Outcome Execute(const std::string& command) { return testcmd::RunCommand(command + " 2>&1"); }

std::string TempFolder(const std::string& name) {
  const char* base = std::getenv("LUMIVALE_HOME");
  const std::string folder = std::string(base ? base : "/tmp") + "/" + name;
  mkdir(folder.c_str(), 0755);
  return folder;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    }
    closedir(dir);
  }
  return out;
}

void WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

const std::string kLists[] = {"alphablend_enable.txt", "fog_disable.txt", "blendadd_enable.txt",
                              "FloorReflectionObjects.txt", "UnderwaterObjects.txt", "AbovewaterObjects.txt"};

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

TEST(ContentGenerators, OneJobGivesTheBytesOfTheBuild) {
  const std::string folder = TempFolder("serial");
  std::string lists;
  for (const std::string& l : kLists) lists += " " + Quoted(std::string(LUMIVALE_SOURCE_DIR) + "/player/resources/package/" + l);
  const Outcome scene = Execute(Quoted(SCENEGEN) + " --jobs 1 --out " + Quoted(folder) + " --font " + Quoted(LOGO_FACE) + " --lists" + lists);
  ASSERT_EQ(scene.status, 0) << scene.output;
  EXPECT_EQ(scene.output.rfind("scenegen: 11 files, ", 0), 0u) << scene.output;
  const Outcome music = Execute(Quoted(MUSICGEN) + " --jobs 1 --out " + Quoted(folder) + " --score " +
                            Quoted(std::string(LUMIVALE_SOURCE_DIR) + "/tools/musicgen/score.txt"));
  ASSERT_EQ(music.status, 0) << music.output;
  const std::vector<std::string> files = FilesIn(folder);
  EXPECT_EQ(files.size(), 12u);
  for (const std::string& f : files) {
    EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
    EXPECT_TRUE(ReadFile(folder + "/" + f) == ReadFile(ContentPath(f))) << f << " differs from the build's";
  }
}

TEST(ContentGenerators, BadSourcesGiveOneMessageAndNoOutput) {
  struct Case {
    const char* what;
    const char* listText;   // scenegen: a list file
    const char* scoreText;  // musicgen: a score
    const char* message;
  } cases[] = {
      {"pattern matching nothing", "Leaves_.*\nNo_such_object_.*\n", nullptr, "bad.txt:2: pattern \"No_such_object_.*\" matches no object"},
      {"broken pattern", "Leaves_(\n", nullptr, "bad.txt:1: \"Leaves_(\" is not a valid pattern"},
      {"unknown chord", nullptr, "tempo 72\nmeter 4\nbar 1: Dxyz | A4:4 | D2:4\n", "score.txt:3: \"Dxyz\" is not a chord"},
      {"melody short of the bar", nullptr, "tempo 72\nmeter 4\nbar 1: D | A4:3 | D2:4\n", "score.txt:3: the melody does not fill the bar"},
      {"note without length", nullptr, "tempo 72\nmeter 4\nbar 1: D | A4 | D2:4\n", "score.txt:3: note \"A4\" lacks its length"},
      {"bars out of order", nullptr, "tempo 72\nmeter 4\nbar 2: D | A4:4 | D2:4\n", "score.txt:3: bar 2 out of order"},
      {"unknown line", nullptr, "tempo 72\nswing 4\n", "score.txt:2: unknown line \"swing\""},
  };
  for (const Case& c : cases) {
    const std::string folder = TempFolder(std::string("bad_") + std::to_string(&c - cases));
    Outcome run;
    if (c.listText) {
      WriteText(folder + "/bad.txt", c.listText);
      run = Execute(Quoted(SCENEGEN) + " --out " + Quoted(folder) + " --font " + Quoted(LOGO_FACE) + " --lists " +
                    Quoted(folder + "/bad.txt"));
    } else {
      WriteText(folder + "/score.txt", c.scoreText);
      run = Execute("cd " + Quoted(folder) + " && " + Quoted(MUSICGEN) + " --out . --score score.txt");
    }
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << c.what << ": one line";
    std::vector<std::string> left = FilesIn(folder);
    EXPECT_EQ(left.size(), 1u) << c.what << ": only the bad source stays";
  }
}

TEST(ContentGenerators, SceneBuilderRefusesUnsoundFiles) {
  using namespace scenebuild;
  struct Case {
    const char* what;
    std::function<void(SceneBuilder&)> build;
    const char* message;
  } cases[] = {
      {"duplicate name",
       [](SceneBuilder& s) { s.AddNode("Rock_01", "", Identity()), s.AddNode("Rock_01", "", Identity()); },
       "t.sss: duplicate object \"Rock_01\""},
      {"unresolvable texture",
       [](SceneBuilder& s) { s.AddMaterial("Stone", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {"Missing.dds"}}}); },
       "t.sss: material \"Stone\": texture \"Missing.dds\" is neither embedded nor shared"},
      {"mesh above 65535 vertices",
       [](SceneBuilder& s) { s.AddMesh(s.AddNode("Big", "", Identity()), MakeGrid(0, 0, 1, 1, 256, 256, 1), kFvfStatic, ""); },
       "t.sss: object \"Big\" has a mesh of 66049 vertices (at most 65535)"},
      {"unset required field",
       [](SceneBuilder& s) { s.MutableScene().add_textureimage()->set_name("Half.dds"); },
       "t.sss: unset required field: textureImage[0].data"},
  };
  for (const Case& c : cases) {
    SceneBuilder scene("t.sss");
    c.build(scene);
    EXPECT_EQ(scene.Check(), c.message) << c.what;
  }
  SceneBuilder sound("t.sss");
  sound.SetSharedTextures({"Environment.dds"});
  sound.AddMaterial("Brass", D3DXCOLOR(1, 1, 1, 1), {{"Environment", {"Environment.dds"}}});
  sound.AddMesh(sound.AddNode("Box", "", Identity()), MakeBox(D3DXVECTOR3(1, 1, 1)), kFvfStatic, "Brass");
  EXPECT_EQ(sound.Check(), "");
  ScenePack::Scene parsed;
  ASSERT_TRUE(parsed.ParseFromString(sound.Serialize()));
  EXPECT_EQ(parsed.geomobject(0).meshframe(0).mesh(0).numvertices(), 24);
}

TEST(ContentGenerators, SourcesHoldNoNulByte) {
  std::function<void(const std::string&)> scan = [&](const std::string& folder) {
    for (const std::string& name : FilesIn(folder)) {
      const std::string path = folder + "/" + name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (name != "effects") scan(path);
        continue;
      }
      EXPECT_EQ(ReadFile(path).find('\0'), std::string::npos) << path;
    }
  };
  for (const char* folder : {"player/resources", "player/resources/effects/lv", "tools/scenegen", "tools/musicgen"}) {
    ASSERT_FALSE(FilesIn(std::string(LUMIVALE_SOURCE_DIR) + "/" + folder).empty()) << folder;
    scan(std::string(LUMIVALE_SOURCE_DIR) + "/" + folder);
  }
}
