#include "engine/scripting/LuaCalls.h"

#include "engine/core/Log.h"
#include "engine/core/lua/LuaSandbox.h"
#include "engine/scripting/LuaGlobals.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>

namespace luacalls {

long g_nStartupBudget = 100000000L;
long g_nFrameBudget = 1000000L;
size_t g_nMemoryLimit = LuaSandbox::Limits().memory;
std::chrono::milliseconds g_StartupTime(30000);

std::chrono::milliseconds TimeFor(long budget) {
  return budget >= g_nStartupBudget ? g_StartupTime : std::chrono::milliseconds(-1);
}

namespace {

// Texts come as light userdata, so nothing is allocated before the protected call.
void ToString(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TLIGHTUSERDATA) return;
  lua_pushstring(L, static_cast<const char*>(lua_touserdata(L, index)));
  lua_replace(L, index);
}

// A coroutine that died of an error keeps its stack down to the failing frame, and with it what the
// frames held (a table grown up to the memory limit): the whole state would stay past the limit.
// Drops the global named at nameIndex when it still holds the coroutine at index.
void DropFromGlobal(lua_State* L, int nameIndex, int index) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushvalue(L, nameIndex);
  lua_rawget(L, -2);
  if (lua_rawequal(L, -1, index)) {
    lua_pushvalue(L, nameIndex);
    lua_pushnil(L);
    lua_rawset(L, -4);
  }
  lua_pop(L, 2);
}

// In: 1 registry reference of a coroutine, 2 its global's name.
int ReleaseStep(lua_State* L) {
  ToString(L, 2);
  lua_rawgeti(L, LUA_REGISTRYINDEX, int(lua_tointeger(L, 1)));
  DropFromGlobal(L, 2, 3);
  luaL_unref(L, LUA_REGISTRYINDEX, int(lua_tointeger(L, 1)));
  return 0;
}

// In: 1 owner name or nil, 2 function name, 3 coroutine global, 4 argument global name / number / nil,
// 5 absent rule. Out: code, text.
int CoroutineStep(lua_State* L) {
  lua_settop(L, 5);
  for (int i = 1; i <= 4; ++i) ToString(L, i);
  const int absentRule = int(lua_tointeger(L, 5));
  lua_getglobal(L, "coroutine");
  lua_getfield(L, -1, "create");  // 7
  if (lua_isnil(L, 1)) {
    lua_getglobal(L, lua_tostring(L, 2));
  } else {
    lua_getglobal(L, lua_tostring(L, 1));
    const int type = lua_type(L, -1);
    if ((absentRule == 1 && type != LUA_TUSERDATA) || (absentRule == 2 && type != LUA_TUSERDATA && type != LUA_TTABLE)) {
      lua_pushinteger(L, kAbsent);
      lua_pushnil(L);
      return 2;
    }
    lua_getfield(L, -1, lua_tostring(L, 2));
    lua_remove(L, -2);
  }
  if ((absentRule == 1 && lua_isnil(L, -1)) || (absentRule == 2 && !lua_isfunction(L, -1))) {
    lua_pushinteger(L, kAbsent);
    lua_pushnil(L);
    return 2;
  }
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    lua_pushinteger(L, kCreateFailed);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushvalue(L, -1);
  lua_setglobal(L, lua_tostring(L, 3));  // the coroutine, now at 7
  lua_getfield(L, 6, "resume");
  const int base = lua_gettop(L);
  lua_pushvalue(L, 7);
  if (lua_type(L, 4) == LUA_TNUMBER) {
    lua_pushvalue(L, 4);
  } else if (lua_type(L, 4) == LUA_TSTRING) {
    lua_getglobal(L, lua_tostring(L, 4));
  } else {
    lua_getglobal(L, lua_tostring(L, 1));
  }
  if (lua_pcall(L, 2, LUA_MULTRET, 0) != LUA_OK) {
    lua_pushinteger(L, kResumeFailed);
    lua_insert(L, -2);
    return 2;
  }
  const int results = lua_gettop(L) - base + 1;
  if (results == 2 && lua_type(L, base) == LUA_TBOOLEAN && !lua_toboolean(L, base)) {
    DropFromGlobal(L, 3, 7);
    lua_pushinteger(L, kRaised);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushinteger(L, kDone);
  lua_pushnil(L);
  return 2;
}

int SetNumberStep(lua_State* L) {
  ToString(L, 1);
  lua_pushvalue(L, 2);
  lua_setglobal(L, lua_tostring(L, 1));
  return 0;
}

}  // namespace

StepResult RunCoroutineStep(lua_State* L, const char* owner, const char* function, const char* coroutineGlobal,
                            const StepArgument& argument, int absentRule, long budget) {
  StepResult result;
  if (!L) {
    result.code = kAbsent;
    return result;
  }
  LuaSandbox::Entry entry(L, budget, TimeFor(budget));
  const int top = lua_gettop(L);
  lua_pushcfunction(L, CoroutineStep);
  if (owner)
    lua_pushlightuserdata(L, const_cast<char*>(owner));
  else
    lua_pushnil(L);
  lua_pushlightuserdata(L, const_cast<char*>(function));
  lua_pushlightuserdata(L, const_cast<char*>(coroutineGlobal));
  if (argument.isNumber)
    lua_pushnumber(L, argument.number);
  else if (argument.global)
    lua_pushlightuserdata(L, const_cast<char*>(argument.global));
  else
    lua_pushnil(L);
  lua_pushinteger(L, absentRule);
  if (lua_pcall(L, 5, 2, 0) != LUA_OK) {
    result.code = kResumeFailed;
    result.text = LuaErrorText(L, -1);
  } else {
    result.code = int(lua_tointeger(L, -2));
    if (result.code >= kCreateFailed && result.code <= kRaised) result.text = LuaErrorText(L, -1);
  }
  lua_settop(L, top);
  return result;
}

namespace {
struct ProtectedCall {
  void (*body)(lua_State*, void*);
  void* context;
};

int ProtectedBody(lua_State* L) {
  const ProtectedCall* call = static_cast<const ProtectedCall*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  call->body(L, call->context);
  return 0;
}
}  // namespace

bool RunProtected(lua_State* L, void (*body)(lua_State*, void*), void* context) {
  const int top = lua_gettop(L);
  ProtectedCall call{body, context};
  lua_pushcfunction(L, ProtectedBody);
  lua_pushlightuserdata(L, &call);
  const bool ok = lua_pcall(L, 1, 0, 0) == LUA_OK;
  if (!ok) LogMessage("LUA: %s\n", LuaErrorText(L, -1).c_str());
  lua_settop(L, top);
  return ok;
}

void ReleaseCoroutine(lua_State* L, int ref, const char* global) {
  if (!L || ref == LUA_NOREF || ref == LUA_REFNIL) return;
  const int top = lua_gettop(L);
  lua_pushcfunction(L, ReleaseStep);
  lua_pushinteger(L, ref);
  lua_pushlightuserdata(L, const_cast<char*>(global));
  lua_pcall(L, 2, 0, 0);
  lua_settop(L, top);
}

bool SetGlobalNumber(lua_State* L, const char* name, double value) {
  LuaSandbox::Entry entry(L, g_nFrameBudget);
  lua_pushcfunction(L, SetNumberStep);
  lua_pushlightuserdata(L, const_cast<char*>(name));
  lua_pushnumber(L, value);
  if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

}  // namespace luacalls
