// The dialog script harness's finding: a mutant of the seed script that timed out on an overloaded
// machine (the parse takes about a millisecond); its good lines still become steps, each bad one a
// problem.
#include "platform/win32/user/dialog_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(DialogScriptReplay, TheOverloadedMutantGivesItsStepsAndProblems) {
  std::ifstream file(std::string(LUMIVALE_FUZZ_CASES) + "/dialog_script_overloaded_timeout.txt", std::ios::binary);
  ASSERT_TRUE(file.good());
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> problems;
  std::vector<platform::DialogScriptStep> steps = platform::ParseDialogScript(text, &problems);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().templateId, 2003);
  EXPECT_EQ(steps.back().line, "2003: click 1");
  EXPECT_FALSE(problems.empty());
  for (const std::string& problem : problems) EXPECT_EQ(problem.rfind("line ", 0), 0u) << problem;
}

}  // namespace
