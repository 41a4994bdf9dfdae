// The effect file harness's findings, through the harness's meta-effect calls and Lua limits. All
// took the harness past its second: six blocks that each make a 1 MiB string of line feeds and print
// it 16 times, and mutants of the hostile seeds (patterns that backtrack, string.rep and table.sort
// loops), one of them inside a shipped effect. Now printed text and its copies meet one limit per
// evaluation, the evaluation's deadline bounds all its blocks, and the harness's memory is small:
// each hostile block fails with its line. Plain mutants of a shipped bump and mix effect timed out
// only on a machine loaded twice beyond its cores (about 0.2 s alone); they evaluate as they should.
#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectLuaState.h"
#include "fuzz/effect_file_limits.h"
#include "tests/fuzz/fuzz_case.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// Evaluates the case's meta text as the harness does; returns the log it wrote.
std::string Replay(const std::string& name, std::string& output) {
  const std::string source = fuzzcase::Read(name);
  EffectLuaState lua(Storage::GetMainStorage(), EffectFileFuzzLimits());
  Effect effect;
  EXPECT_TRUE(effect.LoadMetaText(source.data(), source.size()));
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
  output = effect.m_MetaText.m_OutputText;
  return GetProgramLog()->GetText().substr(logStart);
}

TEST(EffectFileReplay, ManyOutputBlocksMeetOneLimitPerEvaluation) {
  std::string output;
  const std::string log = Replay("effect_file_many_output_blocks.xml", output);
  // Two blocks do not parse; the six printing blocks fail before they print (the string is too
  // large for the harness's memory, or on a busy machine the evaluation's deadline has passed).
  EXPECT_GE(CountOf(log, "Error CLuaMetaText::Update in block:\n"), 8);
  EXPECT_EQ(CountOf(log, "resulting string too large") + CountOf(log, "time limit exceeded"), 6) << log;
  EXPECT_LT(output.size(), size_t(1) << 20);
}

TEST(EffectFileReplay, RunawayMutantsEndByTheirLimits) {
  std::string output;
  std::string log = Replay("effect_file_runaway_mutant.xml", output);
  EXPECT_NE(log.find("limit exceeded"), std::string::npos) << log;
  log = Replay("effect_file_shipped_mutant.xml", output);
  EXPECT_NE(log.find("resulting string too large"), std::string::npos) << log;
}

TEST(EffectFileReplay, ShippedEffectMutantsEvaluate) {
  for (const char* name : {"effect_file_bump_effect_mutant.xml", "effect_file_mix_effect_mutant.xml"}) {
    std::string output;
    Replay(name, output);
    EXPECT_NE(output.find("<Effect>"), std::string::npos) << name;
  }
}

}  // namespace
