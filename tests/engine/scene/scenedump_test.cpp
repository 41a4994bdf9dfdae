// The scene dump tool on the basic fixture: counts, the tree under "SceneRoot" and the mesh lines.
#include "support/run_command.h"
#include "support/scene_fixture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Writes the basic fixture scene to a file under the test home, runs the SCENEDUMP tool on it with
// stderr discarded, and checks the exit status and stdout. The output must hold the category
// counts as one contiguous block, a "tree" section starting at SceneRoot with tab-indented
// children, and one line per mesh giving format, vertex count, face count and material.
TEST(SceneDumpTest, PrintsCountsTreeAndMeshes) {
  const std::filesystem::path file = std::filesystem::path(testenv::Home()) / "basic.sss";
  ASSERT_TRUE(scenefixture::Write(scenefixture::BasicScene(), file.string()));
  const std::string command = std::string(SCENEDUMP) + " " + file.string() + " 2>/dev/null";
  const testcmd::CommandRun run = testcmd::RunCommand(command);
  const std::string& out = run.output;
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(out.find("items 16\nmaterials 2\ngeometry 8\nlights 3\ncameras 1\nother 0\nmeshes 7\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("tree\nSceneRoot\n"), std::string::npos);
  EXPECT_NE(out.find("\tBox\n\t\tPane\n"), std::string::npos);
  EXPECT_NE(out.find("\tCamera_01_01\n\t\tCamera_01_01_target\n"), std::string::npos);
  EXPECT_NE(out.find("Box[0] fvf 0x112 vertices 8 faces 12 material Stone\n"), std::string::npos);
}

}  // namespace
