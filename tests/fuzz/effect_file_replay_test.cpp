// The effect file harness's findings, through the harness's meta-effect calls with the player's Lua
// limits: six blocks that each make a 1 MiB string of line feeds and print it 16 times took more than
// the harness's second. Printed text and its copies now meet one limit per evaluation: the first of
// them prints until the limit, the others fail at their first print, and the last block still runs.
#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectLuaState.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

TEST(EffectFileReplay, ManyOutputBlocksMeetOneLimitPerEvaluation) {
  std::ifstream in(std::string(LUMIVALE_FUZZ_CASES) + "/effect_file_many_output_blocks.xml", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  EffectLuaState lua(Storage::GetMainStorage());
  Effect effect;
  ASSERT_TRUE(effect.LoadMetaText(source.data(), source.size()));
  effect.m_MetaText.m_pLuaState = &lua;
  const size_t logStart = GetProgramLog()->GetText().size();
  std::map<std::string, int32_t> values;
  MetaVariableMap variables;
  for (int round = 0; round < 4; ++round) {
    const std::set<std::string> unknown = effect.m_MetaText.Update(&variables);
    if (unknown.empty()) break;
    for (const std::string& variable : unknown) variables[variable] = &(values[variable] = round);
  }
  effect.LoadCompiledMetaEffect();
  const std::string log = GetProgramLog()->GetText().substr(logStart);
  // The six printing blocks and the two that do not parse.
  EXPECT_EQ(CountOf(log, "Error CLuaMetaText::Update in block:\n"), 8);
  EXPECT_EQ(CountOf(log, "printed output and its copies exceed 64 MiB in this evaluation"), 6);
  const std::string& output = effect.m_MetaText.m_OutputText;
  EXPECT_LT(output.size(), size_t(64) << 20);
  EXPECT_NE(output.find("<Technique/>"), std::string::npos);
}

}  // namespace
