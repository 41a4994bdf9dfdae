// The dialog script harness's findings: three inputs that timed out on an overloaded machine, each
// while the sanitizer's allocator gave memory back to the system (each parses in about a
// millisecond); good lines still become steps, each bad one a problem.
#include "platform/win32/user/dialog_script.h"
#include "tests/fuzz/fuzz_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DialogScriptReplay, TheOverloadedMutantsGiveTheirStepsAndProblems) {
  std::vector<std::string> problems;
  std::vector<platform::DialogScriptStep> steps =
      platform::ParseDialogScript(fuzzcase::Read("dialog_script_overloaded_timeout.txt"), &problems);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().templateId, 2003);
  EXPECT_EQ(steps.back().line, "2003: click 1");
  EXPECT_FALSE(problems.empty());
  for (const std::string& problem : problems) EXPECT_EQ(problem.rfind("line ", 0), 0u) << problem;

  // Binary noise: no line is a step, each non-blank one a problem.
  for (const char* name : {"dialog_script_overloaded_timeout_2.txt", "dialog_script_overloaded_timeout_3.txt"}) {
    problems.clear();
    std::string noise = fuzzcase::Read(name);
    ASSERT_FALSE(noise.empty()) << name;
    EXPECT_TRUE(platform::ParseDialogScript(noise, &problems).empty()) << name;
    EXPECT_GT(problems.size(), 40u) << name;
  }
}

}  // namespace
