// Outside patterns within the bounds compile as before; past them they are refused before std::regex
// sees them, with the reason, and every reader of outside patterns refuses them with a log line.
#include "engine/core/PatternBounds.h"
#include "engine/core/Storage.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

TEST(PatternBoundsTest, RefusesWhatWouldOverflowOrFill) {
  const struct {
    std::string pattern;
    const char* reason;  // "" when within the bounds
  } kCases[] = {
      {"Instance[0-9]+#Dummy_Son_path", ""},
      {".*\\.fx", ""},
      {"(a|b(c|d)){2,5}[((((]\\(\\(", ""},
      {Repeat("(", 32) + "a" + Repeat(")", 32), ""},
      {Repeat("(", 33) + "a" + Repeat(")", 33), "nested deeper than 32 groups"},
      {Repeat("(", 50000) + Repeat(")", 50000), "longer than 1024 characters"},
      {Repeat("a", 1024), ""},
      {Repeat("a", 1025), "longer than 1024 characters"},
      {"a{4096}", ""},
      {"a{4097}", "more than 4096 items"},
      {"(a{100}){100}", "more than 4096 items"},
      {"((a?){64}){64}", "more than 4096 items"},
      {"a{99999999999999999999}", "more than 4096 items"},
      {"x{2,}y", ""},
  };
  for (const auto& c : kCases) {
    const std::string reason = patternbounds::Check(c.pattern);
    if (*c.reason == '\0') {
      EXPECT_EQ(reason, "") << c.pattern.substr(0, 80);
      EXPECT_NO_THROW(std::regex(c.pattern, std::regex::ECMAScript)) << c.pattern.substr(0, 80);
    } else {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.pattern.substr(0, 80) << ": " << reason;
    }
  }
}

TEST(PatternBoundsTest, StorageRefusesADeepPattern) {
  std::vector<std::string> names;
  EXPECT_EQ(Storage::AppendMatchingNames(Repeat("(", 50000) + Repeat(")", 50000), {"a", "b"}, names), -1);
  EXPECT_EQ(Storage::AppendMatchingNames("(" + Repeat("(", 40) + "a" + Repeat(")", 40) + ")", {"a"}, names), -1);
  EXPECT_EQ(Storage::AppendMatchingNames("[ab]", {"a", "b", "c"}, names), 2);
}

}  // namespace
