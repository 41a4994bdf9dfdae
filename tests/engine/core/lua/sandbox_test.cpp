// The sandboxed Lua state: its string functions against Lua's own, the deadline, the two memory
// rules, closing a full state, budgets across nested entries and coroutines, and what
// collectgarbage allows.
#include "engine/core/lua/LuaSandbox.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>
#include <lua5.2/lualib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs a chunk as one entry; "" when it ran, else its error.
std::string RunChunk(lua_State* L, const std::string& code, long instructions = -1) {
  LuaSandbox::Entry entry(L, instructions);
  int status = luaL_loadbufferx(L, code.data(), code.size(), "test", "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, 0, 0);
  const std::string error = status == LUA_OK ? "" : lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
  lua_settop(L, 0);
  return error;
}

LuaSandbox::Limits Budgeted() {
  LuaSandbox::Limits limits;
  limits.time = std::chrono::milliseconds(0);
  limits.coroutines = true;
  return limits;
}

// The sandbox's string.rep, find, match, gmatch and gsub answer as Lua's own library does, results
// and errors alike: listed calls, then generated patterns over a small alphabet.
TEST(LuaSandboxTest, StringFunctionsAgreeWithLua) {
  const char* show =
      "function show(...) local t, out = table.pack(...), {} for i = 1, t.n do out[i] = type(t[i]) .. ' ' .. "
      "tostring(t[i]) end return table.concat(out, '|') end "
      "function all(s, p) local out = {} for a, b in string.gmatch(s, p) do out[#out + 1] = tostring(a) .. ',' .. "
      "tostring(b) if #out > 50 then break end end return table.concat(out, ';') end";
  LuaSandbox sandbox("test", LuaSandbox::Limits());
  lua_State* ours = sandbox.Open();
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  ASSERT_EQ(luaL_dostring(ours, show), LUA_OK);
  ASSERT_EQ(luaL_dostring(lua, show), LUA_OK);
  auto answer = [](lua_State* L, const std::string& call) {
    const std::string chunk = "return show(pcall(function() return " + call + " end))";
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) lua_pushfstring(L, "failed: %s", lua_tostring(L, -1));
    const std::string text = lua_tostring(L, -1);
    lua_settop(L, 0);
    return text;
  };
  std::vector<std::string> calls = {
      "('x'):rep(3)", "('x'):rep(3, ', ')", "('ab'):rep(0)", "('ab'):rep(-1)", "(''):rep(5)", "(''):rep(3, '-')",
      "('abc'):rep(2.7)", "string.rep('a')", "string.rep(12, 2)", "('hello world'):gsub('o', {o = 'O'})",
      "('hello'):gsub('l+', function(x) return #x end)", "('hello'):gsub('', '-')", "('abc'):gsub('%w', '%%%0')",
      "('abc'):gsub('(b)', '%2')", "('abc'):gsub('b', '%')", "('abc'):gsub('b', true)",
      "('abc'):gsub('b', function() return {} end)", "string.gsub('abc', 'b', 'x', 0)", "string.gsub('abc', '^a?', 'x')",
      "string.find('abc', 'b', nil, true)", "string.find(123, 2)", "string.find('a.b', '.', 1, true)",
      "string.find('abc', '', 10)", "string.find('abc', '', 4)", "string.find('abc', 'c', -1)",
      "string.match('  x', '()x()')", "string.match('key = value', '(%w+)%s*=%s*(%w+)')", "string.match('f(a(b)c)', '%b()')",
      "string.match('THE (quick) fox', '%f[%a]%a+')", "string.match('aXb', '%u')", "string.match('abab', '(ab)%1')",
      "string.find('abc', '[a-')", "string.find('abc', '(()')", "string.find('abc', '%')", "string.find('a', '%b')",
      "string.find('a', '%fa')", "string.find('a', '%1')", "string.find('a', '(a)%2')", "string.match('a]', '[]]')",
      "string.match('a-', '[a-]+')", "string.match(('a'):rep(300), ('(a)'):rep(33))",
      "string.match(('a'):rep(300), ('a?'):rep(300))", "all('k=v, x=y', '(%w+)=(%w+)')", "all('abc', '')",
      "all('a,b,,c', '([^,]*)')", "string.gmatch()"};
  // Generated cases: every token of the pattern language, subjects that often match.
  const char* tokens[] = {"a", "b", "(", ")", "()", ".", "%a", "%d", "%w", "%s", "%b()", "%bab", "%f[%w]", "%f[^a]",
                          "[ab]", "[^a]", "[a-c]", "[%a]", "[]a]", "[^]]", "^", "$", "*", "+", "-", "?", "%1", "%2",
                          "%%", "%", "[", "]", "%A", "%p", "%x", "%g", " ", "%.", "%z"};
  const char subjectCharacters[] = "aab(b)a .%\0";
  std::mt19937 random(24);
  auto quoted = [](const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) out += "\\" + std::to_string(int(c));
    return out + "\"";
  };
  const char* forms[] = {"string.find(%s, %p)", "string.find(%s, %p, -3)", "string.match(%s, %p)",
                         "string.gsub(%s, %p, '<%0|%1>')", "string.gsub(%s, %p, function(a, b) return b end, 2)",
                         "all(%s, %p)", "string.find(%s, %p, 1, true)"};
  for (int i = 0; i < 10000; ++i) {
    std::string pattern, subject;
    for (int n = int(random() % 6); n > 0; --n) pattern += tokens[random() % (sizeof tokens / sizeof *tokens)];
    for (int n = int(random() % 10); n > 0; --n) subject += subjectCharacters[random() % (sizeof subjectCharacters - 1)];
    std::string call = forms[random() % (sizeof forms / sizeof *forms)];
    call.replace(call.find("%s"), 2, quoted(subject));
    call.replace(call.find("%p"), 2, quoted(pattern));
    calls.push_back(call);
  }
  int differences = 0;
  for (const std::string& call : calls) {
    LuaSandbox::Entry entry(ours);
    const std::string expected = answer(lua, call);
    const std::string got = answer(ours, call);
    if (got != expected && ++differences <= 10) ADD_FAILURE() << call << "\n ours: " << got << "\n Lua's: " << expected;
  }
  EXPECT_EQ(differences, 0);
  lua_close(lua);
}

// A run's deadline bounds all its entries: once it has passed, the next entry fails at its first call.
TEST(LuaSandboxTest, RunDeadlineBoundsItsEntries) {
  LuaSandbox::Limits limits;
  limits.instructions = 1000000000000L;
  limits.runTime = std::chrono::milliseconds(300);
  LuaSandbox sandbox("test", limits);
  lua_State* L = sandbox.Open();
  sandbox.BeginRun();
  for (const char* code : {"while true do end", "return tostring(1)"}) {
    LuaSandbox::Entry entry(L);
    ASSERT_EQ(luaL_loadstring(L, code), LUA_OK);
    EXPECT_NE(lua_pcall(L, 0, 0, 0), LUA_OK) << code;
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("time limit exceeded"), std::string::npos) << lua_tostring(L, -1);
    lua_settop(L, 0);
  }
}

// A table grown without end: the allocator refuses past the limit, or, with memoryByHook, grants a
// quarter more and the hook raises once the state is past the limit. Either way the state stays
// usable and holds no more than it was allowed.
TEST(LuaSandboxTest, MemoryRules) {
  const size_t limit = size_t(8) << 20;
  struct Case {
    bool byHook;
    const char* error;
    size_t ceiling;
  } cases[] = {{false, "not enough memory", limit}, {true, "memory limit exceeded", limit + limit / 4}};
  for (const Case& c : cases) {
    LuaSandbox::Limits limits = Budgeted();
    limits.memory = limit;
    limits.memoryByHook = c.byHook;
    LuaSandbox sandbox("test", limits);
    lua_State* L = sandbox.Open();
    ASSERT_NE(L, nullptr);
    size_t peak = 0;
    for (int round = 0; round < 3; ++round) {
      const std::string error =
          RunChunk(L, "t = {} local i = 0 while true do i = i + 1 t[i] = {i, i + 1, i + 2, i + 3} end");
      EXPECT_NE(error.find(c.error), std::string::npos) << c.byHook << ": " << error;
      peak = std::max(peak, sandbox.MemoryInUse());
      EXPECT_EQ(RunChunk(L, "t = nil collectgarbage() assert(collectgarbage('count') < 1024)"), "");
    }
    EXPECT_LE(peak, c.ceiling) << c.byHook;
  }
}

int g_nFinalized = 0;

// A finalizer of the kind luabind registers: it needs memory of its own.
int AllocatingFinalizer(lua_State* L) {
  lua_newuserdata(L, size_t(512) << 10);
  ++g_nFinalized;
  return 0;
}

// A state closed while as full as it may be still runs its finalizers (luabind frees its objects in
// them): closing is never refused memory.
TEST(LuaSandboxTest, ClosingAFullStateRunsItsFinalizers) {
  for (bool byHook : {false, true}) {
    LuaSandbox::Limits limits = Budgeted();
    limits.memory = size_t(1) << 20;
    limits.memoryByHook = byHook;
    LuaSandbox sandbox("test", limits);
    lua_State* L = sandbox.Open();
    ASSERT_NE(L, nullptr);
    lua_newuserdata(L, 8);
    lua_newtable(L);
    lua_pushcfunction(L, AllocatingFinalizer);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "held");
    EXPECT_NE(RunChunk(L, "T = {} while true do T[#T + 1] = {} end"), "");
    g_nFinalized = 0;
    sandbox.Close();
    EXPECT_EQ(g_nFinalized, 1) << byHook;
  }
}

int RunInner(lua_State* L) {
  int status = LUA_OK;
  {
    LuaSandbox::Entry inner(L, 1000000000L);  // Lua is running: the outer budget goes on
    lua_pushvalue(L, 1);
    status = lua_pcall(L, 0, 0, 0);
  }
  return status == LUA_OK ? 0 : lua_error(L);
}

// An entry made while Lua code runs keeps the running budget; coroutines run under it too; neither
// pcall nor a state kept past its memory limit (each failing collection is charged) outlasts it.
TEST(LuaSandboxTest, BudgetsOfNestedEntriesAndCoroutines) {
  LuaSandbox::Limits limits = Budgeted();
  limits.memory = size_t(8) << 20;
  limits.memoryByHook = true;
  LuaSandbox sandbox("test", limits);
  lua_State* L = sandbox.Open();
  ASSERT_NE(L, nullptr);
  lua_register(L, "inner", RunInner);
  const char* const full = "T = {} for i = 1, 1900 do T[i] = ('y'):rep(4096) .. i end ";
  const struct {
    std::string code;
    const char* error;
  } cases[] = {
      {"while true do end", "instruction limit exceeded"},
      {"inner(function() while true do end end)", "instruction limit exceeded"},
      {"coroutine.wrap(function() while true do end end)()", "instruction limit exceeded"},
      {"local co = coroutine.create(function() while true do coroutine.yield() end end)\n"
       "while true do coroutine.resume(co) end",
       "instruction limit exceeded"},
      {"while true do pcall(function() while true do end end) end", "instruction limit exceeded"},
      {std::string(full) + "while true do pcall(string.rep, 'y', 2^20) end", "instruction limit exceeded"},
      {"T = {} while true do pcall(function() while true do T[#T + 1] = {} end end) end", "limit exceeded"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(RunChunk(L, c.code, 2000000L).find(c.error), std::string::npos) << c.code;
    // 2,000,000 instructions, not a billion nor endless collections.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.code;
    // Lua code could not free it: past the limit, every check collects and raises again.
    lua_pushnil(L);
    lua_setglobal(L, "T");
    lua_gc(L, LUA_GCCOLLECT, 0);
  }
  // Each entry from the engine starts afresh.
  EXPECT_EQ(RunChunk(L, "for i = 1, 150000 do end", 2000000L), "");
  EXPECT_EQ(RunChunk(L, "for i = 1, 150000 do end", 2000000L), "");
}

// A loop that copies a long string on every pass pays for the bytes it copies (and for the count
// steps its allocations restart): a million instructions end it within a few hundred passes of
// 256 KiB, not tens of thousands.
TEST(LuaSandboxTest, CopyingLoopsPayForWhatTheyCopy) {
  LuaSandbox::Limits limits = Budgeted();
  limits.time = std::chrono::milliseconds(5000);  // ends the loops when nothing else does
  LuaSandbox sandbox("test", limits);
  lua_State* L = sandbox.Open();
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(RunChunk(L, "s = ('x'):rep(2^18)"), "");
  for (const char* copy : {"s .. 'y'", "s:upper()", "table.concat({s, 'y'})", "s:sub(2)", "s:reverse()"}) {
    const std::string code = std::string("n = 0 while true do n = n + 1 local t = ") + copy + " end";
    EXPECT_NE(RunChunk(L, code, 1000000L).find("instruction limit exceeded"), std::string::npos) << copy;
    lua_getglobal(L, "n");
    const lua_Number passes = lua_tonumber(L, -1);
    lua_pop(L, 1);
    EXPECT_LE(passes, 500) << copy;
    EXPECT_GE(passes, 20) << copy;
  }
}

// print writes through the output meter: past the limit it raises instead of writing.
TEST(LuaSandboxTest, PrintIsMetered) {
  LuaSandbox::Limits limits = Budgeted();
  limits.output = size_t(2) << 20;
  LuaSandbox sandbox("test", limits);
  lua_State* L = sandbox.Open();
  ASSERT_NE(L, nullptr);
  testing::internal::CaptureStdout();
  const std::string first = RunChunk(L, "print('a', 1, nil, true)");
  const std::string error = RunChunk(L, "local s = ('x'):rep(2^19) for i = 1, 30 do print(s) end");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(first, "");
  EXPECT_NE(error.find("printed output exceeds 2 MiB"), std::string::npos) << error;
  EXPECT_EQ(printed.substr(0, 13), "a\t1\tnil\ttrue\n");
  EXPECT_LE(printed.size(), size_t(2) << 20);
  EXPECT_GE(printed.size(), size_t(3) << 19);
  // A new run writes again.
  sandbox.BeginRun();
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunChunk(L, "print('again')"), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "again\n");
}

// collectgarbage keeps "collect", "count" and "step"; coroutine is there only when asked for.
TEST(LuaSandboxTest, Libraries) {
  for (bool coroutines : {false, true}) {
    LuaSandbox::Limits limits = Budgeted();
    limits.coroutines = coroutines;
    LuaSandbox sandbox("test", limits);
    lua_State* L = sandbox.Open();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(RunChunk(L, "collectgarbage() collectgarbage('collect') collectgarbage('step') "
                     "assert(collectgarbage('count') > 0)"),
              "");
    for (const char* option : {"stop", "restart", "setpause", "setstepmul", "isrunning", "generational"}) {
      EXPECT_NE(RunChunk(L, std::string("collectgarbage('") + option + "')").find("is not allowed"), std::string::npos)
          << option;
    }
    EXPECT_EQ(RunChunk(L, coroutines ? "assert(coroutine.create)" : "assert(coroutine == nil)"), "");
    EXPECT_EQ(RunChunk(L, "assert(io == nil and debug == nil and package == nil and dofile == nil and os.time == nil)"),
              "");
  }
}

}  // namespace
