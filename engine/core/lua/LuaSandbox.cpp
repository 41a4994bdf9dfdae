// The sandboxed Lua state: allocator, hook, budgets, the trimmed libraries, setmetatable,
// collectgarbage, string.rep and the output meter (the pattern functions are in
// LuaSandboxPatterns.cpp).
#include "engine/core/lua/LuaSandbox.h"

#include "engine/core/Log.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>
#include <lua5.2/lualib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const int kHookStep = 10000;
// One VM instruction may copy or compare a long string: after this much allocated the hook runs at
// the next instruction, and once the state has made a block this large it runs every kFineHookStep
// instructions (10,000 comparisons of two 64 MiB strings would take a minute).
const size_t kCheckAfterBytes = size_t(8) << 20;
const size_t kLargeBlock = size_t(1) << 20;
const int kFineHookStep = 100;
// The call hook checks the deadline at the first call of an entry, then at every this many.
const unsigned kCallsPerCheck = 16;
// string.rep's copying counts one instruction per this many bytes.
const size_t kBytesPerStep = 64;
// Every byte the state allocates is made by a copy or a fill (.., string.upper, table.concat, a
// table's growth): one instruction per this many, as string.rep counts what it writes. Copying 64
// bytes into a new block costs about what an instruction does; at one per KiB a start-up budget
// copying megabyte strings ran for minutes.
const size_t kBytesPerAllocationStep = kBytesPerStep;
// A full collection counts one instruction per this many bytes of heap: a per-frame budget of the
// units (10^6) pays for a few at the memory limit.
const size_t kBytesPerCollectStep = 1024;

// os.setlocale that never changes the process locale: a query answers "C"; "C" and "POSIX" are
// accepted as they are; anything else fails with nil.
int SetLocale(lua_State* L) {
  const char* wanted = lua_isnoneornil(L, 1) ? nullptr : lua_tostring(L, 1);
  if (!wanted) {
    lua_pushstring(L, "C");
  } else if (std::strcmp(wanted, "C") == 0 || std::strcmp(wanted, "POSIX") == 0) {
    lua_pushstring(L, wanted);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

// load with the mode forced to text (upvalue 1: the base library's load).
int TextLoad(lua_State* L) {
  if (lua_gettop(L) < 3) lua_settop(L, 3);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// collectgarbage with "collect", "count" and "step" only (upvalue 1: the base library's): "stop"
// would let memory grow past every check, "setpause" and "setstepmul" slow the collector down.
int CollectGarbage(lua_State* L) {
  const char* option = luaL_optstring(L, 1, "collect");
  if (std::strcmp(option, "collect") != 0 && std::strcmp(option, "count") != 0 && std::strcmp(option, "step") != 0)
    return luaL_argerror(L, 1, lua_pushfstring(L, "option '%s' is not allowed", option));
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Whether the table at index holds __gc (raw): Lua runs finalizers with hooks off, so neither budget
// nor deadline could end one.
bool HoldsFinalizer(lua_State* L, int index) {
  lua_pushliteral(L, "__gc");
  lua_rawget(L, index < 0 ? index - 1 : index);
  const bool finalizer = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return finalizer;
}

// The base library's setmetatable, refusing a metatable that holds __gc.
int SetMetatable(lua_State* L) {
  const int type = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
  if (type == LUA_TTABLE) luaL_argcheck(L, !HoldsFinalizer(L, 2), 2, "__gc is not allowed");
  if (luaL_getmetafield(L, 1, "__metatable")) return luaL_error(L, "cannot change a protected metatable");
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

// string.rep: refuses, before allocating, a result the memory left cannot hold (the buffer and the
// string made from it), and fills by doubling copies.
int Rep(lua_State* L) {
  size_t length = 0, separatorLength = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  const lua_Integer count = luaL_checkinteger(L, 2);
  const char* separator = luaL_optlstring(L, 3, "", &separatorLength);
  if (count <= 0 || length + separatorLength == 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  const size_t n = size_t(count);
  const size_t period = length + separatorLength;
  LuaSandbox* sandbox = LuaSandbox::Of(L);
  // Room for the buffer and for the string copied from it.
  auto fits = [&] {
    const size_t room = sandbox->MemoryRoom() / 2;
    return period >= length && n <= room / period + 1 && n * period - separatorLength <= room;
  };
  if (!fits()) LuaSandbox::Collect(L);
  if (!fits()) return luaL_error(L, "resulting string too large");
  const size_t total = n * period - separatorLength;
  LuaSandbox::Charge(L, long(total / kBytesPerStep));
  luaL_Buffer buffer;
  char* out = luaL_buffinitsize(L, &buffer, total);
  std::memcpy(out, text, length);
  size_t filled = length;
  if (n > 1) {
    std::memcpy(out + filled, separator, separatorLength);
    filled += separatorLength;
  }
  // The result is a prefix of text..separator repeated; `filled` stays a whole number of periods.
  while (filled < total) {
    const size_t chunk = filled < total - filled ? filled : total - filled;
    std::memcpy(out + filled, out, chunk);
    filled += chunk;
  }
  luaL_pushresultsize(&buffer, total);
  return 1;
}

// print as the base library's, written to standard output through the output meter: past the
// limits' output the call raises instead of writing.
int MeteredPrint(lua_State* L) {
  const int n = lua_gettop(L);
  luaL_Buffer line;
  luaL_buffinit(L, &line);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&line, '\t');
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&line);
  }
  luaL_addchar(&line, '\n');
  luaL_pushresult(&line);
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  LuaSandbox* sandbox = LuaSandbox::Of(L);
  if (!sandbox->AddOutput(length))
    return luaL_error(L, "printed output exceeds %d MiB", int(sandbox->GetLimits().output >> 20));
  LuaSandbox::Charge(L, long(length / kBytesPerStep));
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
  return 0;
}

// Opens the libraries and trims them; run protected (argument 1: whether to open coroutine).
int OpenLibraries(lua_State* L) {
  const bool coroutines = lua_touserdata(L, 1) != nullptr;
  lua_settop(L, 0);
  luaL_requiref(L, "_G", luaopen_base, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  if (coroutines) luaL_requiref(L, LUA_COLIBNAME, luaopen_coroutine, 1);
  lua_settop(L, 0);
  // os holds only setlocale.
  // os keeps only setlocale.
  lua_newtable(L);
  lua_pushcfunction(L, SetLocale);
  lua_setfield(L, -2, "setlocale");
  lua_pushvalue(L, -1);
  lua_setglobal(L, LUA_OSLIBNAME);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, LUA_OSLIBNAME);
  lua_settop(L, 0);
  lua_pushnil(L);
  lua_setglobal(L, "dofile");
  lua_pushnil(L);
  lua_setglobal(L, "loadfile");
  lua_pushcfunction(L, SetMetatable);
  lua_setglobal(L, "setmetatable");
  lua_pushcfunction(L, MeteredPrint);
  lua_setglobal(L, "print");
  lua_getglobal(L, "load");
  lua_pushcclosure(L, TextLoad, 1);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "load");
  lua_getglobal(L, "loadstring");
  if (lua_isnil(L, -1)) {
    lua_pop(L, 2);
  } else {
    lua_pop(L, 1);
    lua_setglobal(L, "loadstring");
  }
  lua_getglobal(L, "collectgarbage");
  lua_pushcclosure(L, CollectGarbage, 1);
  lua_setglobal(L, "collectgarbage");
  // The string table is also the strings' __index, so methods reach these too.
  lua_getglobal(L, LUA_STRLIBNAME);
  lua_pushcfunction(L, Rep);
  lua_setfield(L, -2, "rep");
  SetSandboxPatternFunctions(L);
  lua_settop(L, 0);
  return 0;
}
}  // namespace

namespace {
long g_nFailInNextState = 0;  // test hook
}  // namespace

LuaSandbox::LuaSandbox(const char* name, const Limits& limits) : m_Name(name), m_Limits(limits) {}

LuaSandbox::~LuaSandbox() { Close(); }

void LuaSandbox::Close() {
  if (!m_pState) return;
  lua_State* L = m_pState;
  // Closing runs the finalizers (luabind frees its objects in them), which must not be refused
  // memory: the allocator neither limits nor forces a hook on a state being closed.
  m_pState = nullptr;
  m_FailAt = 0;
  m_Failing = 0;
  lua_close(L);
}

lua_State* LuaSandbox::Open() {
  Close();
  m_Memory = 0;
  m_GrownSinceCheck = 0;
  m_bFinalizerLogged = false;
  // Without a deadline only the count hook is needed: a hook at every call costs the units' thunks.
  m_HookMask = m_Limits.time.count() > 0 ? LUA_MASKCOUNT | LUA_MASKCALL : LUA_MASKCOUNT;
  m_HookStep = kHookStep;
  m_Budget = Budget();
  m_Budget.limit = m_Limits.instructions;
  m_Depth = 0;
  m_Allocations = 0;
  m_FailAt = g_nFailInNextState;
  m_Failing = 0;
  g_nFailInNextState = 0;
  lua_State* L = lua_newstate(Allocate, this);
  if (!L) {
    LogMessage("%s: cannot create a Lua state\n", m_Name);
    return nullptr;
  }
  m_pState = L;
  if (!RunProtected(OpenLibraries, m_Limits.coroutines ? this : nullptr, nullptr)) {
    Close();
    return nullptr;
  }
  lua_sethook(L, Hook, m_HookMask, kHookStep);
  return L;
}

bool LuaSandbox::RunProtected(lua_CFunction f, void* a, void* b) {
  lua_State* L = m_pState;
  if (!L) return false;
  const Budget saved = m_Budget;
  m_Budget = Budget();
  lua_pushcfunction(L, f);
  lua_pushlightuserdata(L, a);
  lua_pushlightuserdata(L, b);
  const int status = lua_pcall(L, 2, 0, 0);
  m_Budget = saved;
  if (status != LUA_OK) {
    const char* message = lua_tostring(L, -1);
    LogMessage("%s: set-up failed: %s\n", m_Name, message ? message : "unknown error");
    lua_pop(L, 1);
    return false;
  }
  return true;
}

LuaSandbox::Entry::Entry(lua_State* L, long instructions, std::chrono::milliseconds time)
    : m_pSandbox(L ? Of(L) : nullptr) {
  LuaSandbox* s = m_pSandbox;
  if (!s || s->m_Depth++ > 0) return;
  s->m_Budget.instructions = 0;
  s->m_CallsSinceCheck = 0;
  s->m_Budget.limit = instructions < 0 ? s->m_Limits.instructions : instructions;
  s->m_Budget.deadline = s->m_RunDeadline;
  if (time.count() < 0 || s->m_Limits.time.count() == 0) time = s->m_Limits.time;
  if (time.count() > 0) s->m_Budget.deadline = std::min(std::chrono::steady_clock::now() + time, s->m_RunDeadline);
}

LuaSandbox::Entry::~Entry() {
  if (m_pSandbox) --m_pSandbox->m_Depth;
}

void LuaSandbox::BeginRun() {
  m_Output = 0;
  m_RunDeadline = std::chrono::steady_clock::now() + m_Limits.runTime;
}

LuaSandbox::Budget LuaSandbox::BeginNested() {
  const Budget caller = m_Budget;
  m_Budget.instructions = 0;
  return caller;
}

void LuaSandbox::EndNested(const Budget& caller) { m_Budget = caller; }

bool LuaSandbox::AddOutput(size_t bytes) {
  if (bytes > m_Limits.output - m_Output) return false;
  m_Output += bytes;
  return true;
}

LuaSandbox* LuaSandbox::Of(lua_State* L) {
  void* self = nullptr;
  return lua_getallocf(L, &self) == Allocate ? static_cast<LuaSandbox*>(self) : nullptr;
}

void LuaSandbox::Charge(lua_State* L, long steps) {
  LuaSandbox* sandbox = Of(L);
  sandbox->m_Budget.instructions += steps;
  sandbox->Check(L);
}

void LuaSandbox::Check(lua_State* L) {
  CheckTime(L);
  if (m_Memory > m_Limits.memory) {
    Collect(L);
    if (m_Memory > m_Limits.memory) luaL_error(L, "memory limit exceeded");
  }
}

void LuaSandbox::CheckTime(lua_State* L) {
  // Once the entry is over, the hook runs at every instruction of this thread: a script that catches
  // the error with pcall meets it again at its next instruction, outside the pcall.
  if (m_Budget.instructions > m_Budget.limit) {
    lua_sethook(L, Hook, m_HookMask, 1);
    luaL_error(L, "instruction limit exceeded");
  }
  if (m_Budget.deadline != std::chrono::steady_clock::time_point::max() &&
      std::chrono::steady_clock::now() > m_Budget.deadline) {
    lua_sethook(L, Hook, m_HookMask, 1);
    luaL_error(L, "time limit exceeded");
  }
}

bool LuaSandbox::SetScriptMetatable(lua_State* L, int index) {
  const int object = index < 0 ? lua_gettop(L) + 1 + index : index;
  if (!lua_istable(L, -1) || !HoldsFinalizer(L, -1)) {
    lua_setmetatable(L, object);
    return true;
  }
  lua_pop(L, 1);
  LuaSandbox* sandbox = Of(L);
  if (sandbox && !sandbox->m_bFinalizerLogged) {
    sandbox->m_bFinalizerLogged = true;
    LogMessage("%s: a script's metatable holding __gc was not given to an engine value (finalizers are not "
               "allowed)\n",
               sandbox->m_Name);
  }
  return false;
}

void LuaSandbox::Collect(lua_State* L) {
  LuaSandbox* sandbox = Of(L);
  const size_t heap = sandbox->m_Memory;
  lua_gc(L, LUA_GCCOLLECT, 0);
  // A script failing on memory again and again under pcall meets its budget instead of having a
  // full heap collected without end.
  sandbox->m_Budget.instructions += long(heap / kBytesPerCollectStep);
  sandbox->CheckTime(L);
}

void LuaSandbox::FailAllocationAt(long n) {
  m_FailAt = n;
  m_Failing = 0;
}

void LuaSandbox::FailAllocationInNextState(long n) { g_nFailInNextState = n; }

LuaSandbox::Exempt::Exempt(lua_State* L) : m_pSandbox(L ? Of(L) : nullptr) {
  if (m_pSandbox) ++m_pSandbox->m_Exempt;
}

LuaSandbox::Exempt::~Exempt() {
  if (m_pSandbox) --m_pSandbox->m_Exempt;
}

void* LuaSandbox::Allocate(void* self, void* block, size_t oldSize, size_t newSize) {
  LuaSandbox* sandbox = static_cast<LuaSandbox*>(self);
  const size_t old = block ? oldSize : 0;
  if (newSize == 0) {
    std::free(block);
    sandbox->m_Memory -= old;
    return nullptr;
  }
  ++sandbox->m_Allocations;
  if (sandbox->m_Failing > 0) {
    --sandbox->m_Failing;
    return nullptr;
  }
  if (sandbox->m_FailAt > 0 && sandbox->m_Exempt == 0 && --sandbox->m_FailAt == 0) {
    sandbox->m_Failing = 1;
    return nullptr;
  }
  if (newSize > old && sandbox->m_pState && sandbox->m_Memory - old + newSize > sandbox->Ceiling()) return nullptr;
  void* grown = std::realloc(block, newSize);
  if (!grown) return nullptr;
  sandbox->m_Memory = sandbox->m_Memory - old + newSize;
  if (newSize > old) {
    sandbox->m_GrownSinceCheck += newSize - old;
    sandbox->m_Budget.instructions += long((newSize - old) / kBytesPerAllocationStep);
    const bool large = newSize - old >= kLargeBlock;
    if (large) sandbox->m_HookStep = kFineHookStep;
    // lua_sethook may be called from anywhere. This reaches the main thread; a coroutine takes the
    // finer step at its next count hook. Setting the hook restarts its count, and the API does not
    // tell how much of the step had run: the whole step is charged, so a loop that allocates on
    // every pass pays at least for what it ran.
    if ((large || sandbox->m_GrownSinceCheck >= kCheckAfterBytes) && sandbox->m_pState) {
      sandbox->m_GrownSinceCheck = 0;
      sandbox->m_Budget.instructions += lua_gethookcount(sandbox->m_pState);
      lua_sethook(sandbox->m_pState, Hook, sandbox->m_HookMask, 1);
    }
  }
  return grown;
}

void LuaSandbox::Hook(lua_State* L, lua_Debug* event) {
  LuaSandbox* sandbox = Of(L);
  if (event->event == LUA_HOOKCOUNT) {
    const int step = lua_gethookcount(L);
    sandbox->m_Budget.instructions += step;
    if (step != sandbox->m_HookStep) lua_sethook(L, Hook, sandbox->m_HookMask, sandbox->m_HookStep);
  } else if (sandbox->m_Depth == 0 || sandbox->m_CallsSinceCheck++ % kCallsPerCheck != 0) {
    // A call outside every entry is the engine's own protected step (letting a failed coroutine go
    // after its entry ran out): it must not meet that entry's limits again. Within an entry, reading
    // the clock at every call would cost the units' method calls a tenth of their time.
    return;
  }
  sandbox->Check(L);
}
