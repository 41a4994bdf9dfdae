/*
 * Builds Lua 5.2 states that cap memory and instruction count and carry a reduced library set.
 * Each state owns an Accounting record, passed as the allocator's userdata; Allocate tracks bytes
 * and refuses growth well over the limit, while the count hook adds kHookStep per call and raises
 * errors past the instruction budget or, after a full collection, past the memory limit. A Budget
 * scope resets the counter only when no other one is open, so nested engine entries share one
 * budget. Exempt scopes pause the test failure hook, and CloseState frees the record only after
 * lua_close.
 */
#include "engine/scripting/ScriptSandbox.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>
#include <lua5.2/lualib.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace scriptsandbox {
namespace {

struct Accounting {
  size_t memory = 0;
  size_t limit = kMemoryLimit;
  long instructions = 0;
  long budget = 100000000L;
  int depth = 0;  // engine entries running
  long failAt = 0;  // test hook: allocations until the failing one
  int exempt = 0;
  int failing = 0;  // refusals still to come
  long allocations = 0;
};

long g_nFailInNextState = 0;  // test hook

Accounting* Of(lua_State* L) {
  void* ud = nullptr;
  lua_getallocf(L, &ud);
  return static_cast<Accounting*>(ud);
}

void* Allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
  Accounting* a = static_cast<Accounting*>(ud);
  const size_t old = block ? oldSize : 0;
  if (newSize == 0) {
    std::free(block);
    // A null block has no old size, so frees and fresh blocks count 0 from it.
    a->memory -= old;
    return nullptr;
  }
  ++a->allocations;
  // The test hook refuses the n-th allocation and Lua's retry after its emergency collection.
  if (a->failing > 0) {
    --a->failing;
    return nullptr;
  }
  // Inside an Exempt scope the countdown does not advance, so those allocations never trigger the
  // hook.
  if (a->failAt > 0 && a->exempt == 0 && --a->failAt == 0) {
    a->failing = 1;
    return nullptr;
  }
  // Growth may run a quarter over the limit before refusal, with the hook doing the softer check:
  // a 4 MB limit refuses growth past 5 MB. Shrinking is never refused.
  if (newSize > old && a->memory - old + newSize > a->limit + a->limit / 4) return nullptr;
  void* grown = std::realloc(block, newSize);
  if (!grown) return nullptr;
  a->memory = a->memory - old + newSize;
  return grown;
}

void CountHook(lua_State* L, lua_Debug*) {
  Accounting* a = Of(L);
  a->instructions += kHookStep;
  if (a->instructions > a->budget) luaL_error(L, "instruction limit exceeded");
  if (a->memory > a->limit) {
    // Between the limit and the hard margin the hook collects first and errors only if memory is
    // still over.
    lua_gc(L, LUA_GCCOLLECT, 0);
    if (a->memory > a->limit) luaL_error(L, "memory limit exceeded");
  }
}

// os.setlocale that never changes the process locale: a query answers "C"; "C" and "POSIX" are
// accepted as they are; anything else fails with nil.
int SetLocale(lua_State* L) {
  // Arguments that are neither strings nor numbers give null and are answered like a query.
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
  // Pads to three arguments so slot 3, the mode, exists before it is forced to text, which makes
  // the base load refuse precompiled chunks.
  if (lua_gettop(L) < 3) lua_settop(L, 3);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  // Every result of the base load is returned unchanged.
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// collectgarbage with "collect", "count" and "step" only (upvalue 1: the base library's).
int CollectGarbage(lua_State* L) {
  const char* option = luaL_optstring(L, 1, "collect");
  if (std::strcmp(option, "collect") != 0 && std::strcmp(option, "count") != 0 && std::strcmp(option, "step") != 0)
    return luaL_argerror(L, 1, lua_pushfstring(L, "option '%s' is not allowed", option));
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

void Wrap(lua_State* L, const char* name, lua_CFunction wrapper) {
  lua_getglobal(L, name);
  lua_pushcclosure(L, wrapper, 1);
  lua_setglobal(L, name);
}

int OpenLibraries(lua_State* L) {
  // Read before the stack is cleared.
  const bool withCoroutines = lua_toboolean(L, 1) != 0;
  lua_settop(L, 0);
  luaL_requiref(L, "_G", luaopen_base, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  if (withCoroutines) luaL_requiref(L, LUA_COLIBNAME, luaopen_coroutine, 1);
  lua_settop(L, 0);
  // os keeps only setlocale.
  lua_newtable(L);
  lua_pushcfunction(L, SetLocale);
  lua_setfield(L, -2, "setlocale");
  lua_pushvalue(L, -1);
  lua_setglobal(L, LUA_OSLIBNAME);
  // The table is also recorded in the registry's _LOADED table, as luaL_requiref does for the
  // other libraries.
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, LUA_OSLIBNAME);
  lua_settop(L, 0);
  lua_pushnil(L);
  lua_setglobal(L, "dofile");
  lua_pushnil(L);
  lua_setglobal(L, "loadfile");
  Wrap(L, "load", TextLoad);
  lua_getglobal(L, "loadstring");
  // When the base library provides loadstring, it is pointed at the wrapped load so it cannot skip
  // the text-only mode.
  if (!lua_isnil(L, -1)) {
    lua_getglobal(L, "load");
    lua_setglobal(L, "loadstring");
  }
  lua_settop(L, 0);
  Wrap(L, "collectgarbage", CollectGarbage);
  return 0;
}

}  // namespace

lua_State* NewState(bool withCoroutines) {
  Accounting* a = new (std::nothrow) Accounting();
  if (!a) return nullptr;
  // The one-shot test value is taken by this state and cleared.
  a->failAt = g_nFailInNextState;
  g_nFailInNextState = 0;
  lua_State* L = lua_newstate(Allocate, a);
  if (!L) {
    delete a;
    return nullptr;
  }
  // The libraries open under pcall so an allocation failure while opening is caught; the
  // half-built state is then closed.
  lua_pushcfunction(L, OpenLibraries);
  lua_pushboolean(L, withCoroutines);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    CloseState(L);
    return nullptr;
  }
  // The hook goes on after set-up, so opening the libraries is not counted against a budget.
  lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookStep);
  return L;
}

void CloseState(lua_State* L) {
  if (!L) return;
  Accounting* a = Of(L);
  // The record must outlive lua_close, since the allocator uses it while the state frees its
  // memory.
  lua_close(L);
  delete a;
}

Budget::Budget(lua_State* L, long instructions) : m_L(L) {
  if (!L) return;
  Accounting* a = Of(L);
  // Only the outermost scope resets the counter and sets the budget; inner scopes keep the outer
  // budget.
  if (a->depth++ == 0) {
    a->instructions = 0;
    a->budget = instructions;
  }
}

Budget::~Budget() {
  if (m_L) --Of(m_L)->depth;
}

size_t MemoryInUse(lua_State* L) { return L ? Of(L)->memory : 0; }

long AllocationCount(lua_State* L) { return L ? Of(L)->allocations : 0; }

void SetMemoryLimit(lua_State* L, size_t limit) {
  if (L) Of(L)->limit = limit;
}

void FailAllocationAt(lua_State* L, long n) {
  if (!L) return;
  Of(L)->failAt = n;
  // Clearing failing cancels a refusal still pending from an earlier countdown.
  Of(L)->failing = 0;
}

void FailAllocationInNextState(long n) { g_nFailInNextState = n; }

Exempt::Exempt(lua_State* L) : m_L(L) {
  if (L) ++Of(L)->exempt;
}

Exempt::~Exempt() {
  if (m_L) --Of(m_L)->exempt;
}

}  // namespace scriptsandbox
