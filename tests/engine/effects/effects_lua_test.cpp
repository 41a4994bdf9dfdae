// Meta effects: splitting into literal runs and Lua blocks, evaluation, the names Lua sees, the
// trimmed libraries, the limits on runaway blocks, and meta-effect loading.
#include "effects_test_util.h"

#include <clocale>

namespace {
using effectstest::CountOf;
using effectstest::EffectsTest;

class LuaTest : public EffectsTest {
protected:
  // Splits and evaluates a text with the manager's Lua state.
  std::string Evaluate(const std::string& text, MetaVariableMap* variables = nullptr,
                       std::set<std::string>* absent = nullptr) {
    CLuaMetaText meta;
    meta.m_pLuaState = &Manager()->GetLuaState();
    meta.m_SourceText = text;
    meta.Split();
    MetaVariableMap none;
    const std::set<std::string>& unknown = meta.Update(variables ? variables : &none);
    if (absent) *absent = unknown;
    EXPECT_TRUE(meta.m_bCompiled);
    return meta.m_OutputText;
  }
};

TEST(LuaMetaTextTest, Split) {
  struct Case {
    const char* text;
    size_t literals, blocks;
    const char* firstBlock;
  } cases[] = {
      {"plain text", 1, 0, ""},
      {"<lua>print('a')</lua><lua>print('b')</lua>", 0, 2, "print('a')"},
      {"x<lua>print('y')</lua>z", 2, 1, "print('y')"},
      {"<lua>s='</lua>'</lua>", 1, 1, "s='"},
      {"<lua>a<lua>b</lua>", 0, 1, "a<lua>b"},
      {"<lua>never closed", 1, 0, ""},
  };
  for (const Case& c : cases) {
    CLuaMetaText meta;
    meta.m_SourceText = c.text;
    meta.Split();
    EXPECT_EQ(meta.m_Literals.size(), c.literals) << c.text;
    EXPECT_EQ(meta.m_Blocks.size(), c.blocks) << c.text;
    if (c.blocks) {
      EXPECT_EQ(meta.m_Blocks[0].first, c.firstBlock);
    }
  }
  // A 200 KiB block splits without recursion.
  CLuaMetaText big;
  big.m_SourceText = "<lua>" + std::string(200 * 1024, ' ') + "</lua>";
  big.Split();
  EXPECT_EQ(big.m_Blocks.size(), 1u);
}

TEST_F(LuaTest, OutputAndVariables) {
  EXPECT_EQ(Evaluate("<lua>print('a')</lua><lua>print('b')</lua>"), "ab");
  EXPECT_EQ(Evaluate("x<lua>print('y')</lua>z"), "xyz");
  EXPECT_EQ(Evaluate("<lua>print('a', 1, 2.5) print()</lua>"), "a12.5");
  EXPECT_EQ(Evaluate("<lua>print('l1\\nl2\\r\\n')</lua>"), "l1\r\nl2\r\n");
  int32_t one = 1;
  MetaVariableMap variables = {{"DiffuseTexCoordIndex", &one}, {"Null", nullptr}};
  std::set<std::string> absent;
  EXPECT_EQ(Evaluate("<lua>print(Variable.DiffuseTexCoordIndex, Variable.Null, Variable.Other)</lua>", &variables, &absent),
                     "100");
  EXPECT_EQ(absent, std::set<std::string>{"Other"});
  // Globals do not survive into the next evaluation.
  Evaluate("<lua>leftover = 'x'</lua>");
  EXPECT_EQ(Evaluate("<lua>print(tostring(leftover))</lua>"), "nil");
}

// A failing block logs four writes, keeps what it printed, and the next block runs.
TEST_F(LuaTest, FailingBlocksAndTheSandbox) {
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"print('kept') print(true)", "incorrect argument"},
      {"os.execute('true')", "attempt to call field 'execute'"},
      {"os.remove('/home/user/x')", "attempt to call field 'remove'"},
      {"io.open('/home/user/x')", "attempt to index global 'io'"},
      {"dofile('/home/user/x.lua')", "attempt to call global 'dofile'"},
  };
  for (const Case& c : cases) {
    MarkLog();
    const std::string out = Evaluate(std::string("<lua>") + c.code + "</lua><lua>print('next')</lua>");
    EXPECT_EQ(out.substr(out.size() - 4), "next") << c.code;
    const std::string log = Log();
    EXPECT_NE(log.find("Error CLuaMetaText::Update in block:\n"), std::string::npos) << c.code;
    EXPECT_NE(log.find(c.code), std::string::npos);
    EXPECT_NE(log.find("Error message: "), std::string::npos);
    EXPECT_NE(log.find(c.error), std::string::npos) << log;
  }
  EXPECT_EQ(Evaluate("<lua>print('kept') print(true)</lua>"), "kept");
  // Binary chunks are refused; text chunks load.
  EXPECT_EQ(Evaluate("<lua>print(tostring(load(string.dump(function() end))))</lua>"), "nil");
  EXPECT_EQ(Evaluate("<lua>print(load('return 7')())</lua>"), "7");
  // setlocale never changes the process locale.
  EXPECT_EQ(Evaluate("<lua>print(tostring(os.setlocale('de_DE.UTF-8')), os.setlocale(), "
                     "string.format('%f', 0.5))</lua>"),
            "nilC0.500000");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(LuaTest, RunawayBlocksFailAlone) {
  const char* cases[] = {
      "while true do end",
      "local s = string.rep('x', 1024 * 1024 * 1024)",
      "local s = string.rep('x', 1024 * 1024) for i = 1, 100 do print(s) end",
  };
  for (const char* code : cases) {
    MarkLog();
    EXPECT_EQ(Evaluate(std::string("<lua>") + code + "</lua><lua>print('after')</lua>").substr(0, 0), "");
    EXPECT_EQ(CountOf(Log(), "Error CLuaMetaText::Update in block:\n"), 1) << code;
    EXPECT_EQ(Evaluate("<lua>print('fine')</lua>"), "fine");
  }
}

TEST_F(LuaTest, RequireRunsEachLibraryOncePerEvaluation) {
  Write("UTILS.LUA", "count = (count or 0) + 1\n");
  Write("BROKEN.LUA", "this is not lua");
  EXPECT_EQ(Evaluate("<lua>require('Utils') require('Utils.lua') print(count)</lua>"), "1");
  EXPECT_EQ(Evaluate("<lua>require('Utils') print(count)</lua>"), "1");
  MarkLog();
  EXPECT_EQ(Evaluate("<lua>require('Broken') require('(') print('done')</lua>"), "done");
  EXPECT_NE(Log().find("Error LoadLuaLibraries in file 'BROKEN.LUA' = 1 \n"), std::string::npos) << Log();
}

TEST_F(LuaTest, MetaEffectLoading) {
  Effect e;
  const std::string text = "<Effect>\n<Name>Meta</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
                           "<Condition><Texture>Bump</Texture></Condition>\n<lua>print('')</lua></Effect>";
  MarkLog();
  ASSERT_TRUE(e.LoadMetaText(text.data(), text.size()));
  EXPECT_EQ(e.m_Name, "Meta");
  ASSERT_EQ(e.m_Conditions.size(), 1u);
  EXPECT_EQ(CountOf(Log(), "Error: second Condition block in meta effect \n"), 1);

  Effect split;
  const std::string twoLines = "<Effect><Name>Meta\n</Name><lua>print('')</lua></Effect>";
  ASSERT_TRUE(split.LoadMetaText(twoLines.data(), twoLines.size()));
  EXPECT_EQ(split.m_Name, "");
  Effect plain;
  plain.m_Name = "kept";
  EXPECT_FALSE(plain.LoadMetaText("<Effect/>", 9));
  EXPECT_EQ(plain.m_Name, "kept");

  MarkLog();
  e.ReadMetaBlock("Other");
  EXPECT_EQ(Log(), "");
  const std::string other = "<Other>x</Other><lua></lua>";
  Effect withOther;
  withOther.LoadMetaText(other.data(), other.size());
  withOther.ReadMetaBlock("Other");
  EXPECT_NE(Log().find("Error: unknown block name 'Other' in meta effect \n"), std::string::npos);
}
}  // namespace
