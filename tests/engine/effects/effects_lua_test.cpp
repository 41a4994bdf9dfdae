// Meta effects: splitting into literal runs and Lua blocks, evaluation, the names Lua sees, the
// trimmed libraries, the limits on runaway blocks, and meta-effect loading.
#include "effects_test_util.h"

#include <chrono>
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

// What a hostile effect file may try: each case ends within seconds with at most its own blocks'
// error lines, and the block after it still runs.
TEST_F(LuaTest, HostileBlocksEndAlone) {
  Write("UTILS.LUA", "count = (count or 0) + 1\n");
  const std::string fifteenMiB = "<lua>local s = ('x'):rep(2^20) for i = 1, 15 do print(s) end</lua>";
  struct Case {
    std::string blocks;
    const char* error;  // in the log; null: no error line
    int errors;
    std::string printed;  // before the last block's "next"
  } cases[] = {
      // require matches the name literally, and runs a file once whatever names reach it.
      {"<lua>require(string.rep('(', 20000))</lua>", nullptr, 0, ""},
      {"<lua>require('Utils') require('Utils.lua') require('(Utils)') require('U.*') require('[Uu]tils') "
       "require('UTILS.LUA') print(count)</lua>",
       nullptr, 0, "1"},
      // No finalizers: Lua runs them with hooks off.
      {"<lua>setmetatable({}, {__gc = function() while true do end end}) collectgarbage()</lua>", "__gc is not allowed",
       1, ""},
      {"<lua>held = setmetatable({}, {__gc = function() while true do end end})</lua>", "__gc is not allowed", 1, ""},
      // Time inside C functions counts.
      {"<lua>print(('a'):rep(1e5):find('.-.-.-.-.-b'))</lua>", "instruction limit exceeded", 1, ""},
      {"<lua>print(('a'):rep(1e5):match('.-.-.-.-.-b'))</lua>", "instruction limit exceeded", 1, ""},
      {"<lua>for w in ('a'):rep(1e5):gmatch('.-.-.-.-b') do end</lua>", "instruction limit exceeded", 1, ""},
      {"<lua>print((('a'):rep(1e5):gsub('.-.-.-.-b', '')))</lua>", "instruction limit exceeded", 1, ""},
      {"<lua>while true do local s = ('x'):rep(2^26) end</lua>", "limit exceeded", 1, ""},
      {"<lua>local s = ('x'):rep(2^26) while true do local t = s .. 'y' end</lua>", "time limit exceeded", 1, ""},
      {"<lua>local t = {} for i = 1, 2^20 do t[i] = i end while true do table.sort(t) end</lua>",
       "time limit exceeded", 1, ""},
      {"<lua>local a, b = ('x'):rep(2^26), ('x'):rep(2^26) while true do local c = a < b c = a == b end</lua>",
       "time limit exceeded", 1, ""},
      {"<lua>while true do pcall(function() while true do end end) end</lua>", "instruction limit exceeded", 1, ""},
      // One output limit per evaluation, the copies of the printed text counted: the first block fits,
      // the second fails part way, the third at once; "next" still fits.
      {fifteenMiB + fifteenMiB + fifteenMiB, "printed output and its copies exceed 64 MiB", 2,
       std::string(size_t(21) << 20, 'x')},
  };
  for (const Case& c : cases) {
    const std::string what = c.blocks.substr(0, 80);
    MarkLog();
    const auto start = std::chrono::steady_clock::now();
    const std::string out = Evaluate(c.blocks + "<lua>print('next')</lua>");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << what;
    EXPECT_TRUE(out == c.printed + "next") << what << "\nprinted " << out.size() << " bytes: " << out.substr(0, 40);
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "Error CLuaMetaText::Update in block:\n"), c.errors) << what;
    if (c.error) {
      EXPECT_NE(log.find(c.error), std::string::npos) << what << "\n" << log.substr(0, 2000);
    }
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
