// The stack utilities every bound class shares.
#include "engine/scripting/LuaClassBinder.h"
#include "engine/scripting/LuaGlobals.h"

#include "engine/core/Log.h"
#include "engine/core/lua/LuaSandbox.h"

#include <cstring>

void LuaStackCheck(lua_State* L, const char* label, int expected) {
  const int current = lua_gettop(L);
  if (current == expected) return;
  LogMessage("Error: Stack size error at function \"%s\".\n", label);
  LogMessage("       Correct stack size: %d, current size: %d.\n", expected, current);
}

bool LuaPopString(lua_State* L, int index, std::string& text) {
  if (lua_gettop(L) == 0 || !lua_isstring(L, index)) return false;
  size_t length = 0;
  const char* value = lua_tolstring(L, index, &length);
  text.assign(value, length);
  lua_remove(L, index);
  return true;
}

int LuaPushObjectText(lua_State* L, const char* className, const void* object) {
  char digits[32] = {};
  {
    const std::string text = FormatPointer(object);
    std::strncpy(digits, text.c_str(), sizeof digits - 1);
  }
  lua_pushfstring(L, "%s (%s)", className, digits);
  return 1;
}

void LuaLogDeletedObject(const char* method, const char* className) {
  LogMessage("Error: method %s of %s called on a deleted object.\n", method, className);
}

void LuaDetachUserdata(lua_State* L, int index) {
  LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(lua_touserdata(L, index));
  if (!ud) return;
  ud->m_pObject = nullptr;
  lua_pushnil(L);
  lua_setmetatable(L, index < 0 ? index - 1 : index);
  luaL_unref(L, LUA_REGISTRYINDEX, ud->m_nTableRef);
  ud->m_nTableRef = LUA_NOREF;
}

void LuaRawGetGlobal(lua_State* L, const char* name) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushstring(L, name);
  lua_rawget(L, -2);
  lua_remove(L, -2);
}

void LuaRawSetGlobal(lua_State* L, const char* name) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushstring(L, name);
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

std::string LuaValueText(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      return "(nil)";
    case LUA_TBOOLEAN:
      return FormatString("(bool) %s", lua_toboolean(L, index) ? "TRUE" : "FALSE");
    case LUA_TNUMBER:
      return FormatString("(number) %f", lua_tonumber(L, index));
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      return std::string(text, length);
    }
    case LUA_TTABLE:
      return "(table)";
    case LUA_TFUNCTION:
      return "(function)";
    case LUA_TTHREAD:
      return "(thread)";
    default:
      return std::string();
  }
}

std::string LuaErrorText(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING) return LuaValueText(L, index);
  if (lua_type(L, index) == LUA_TNUMBER) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);  // the number as Lua writes it
    return std::string(text, length);
  }
  return LuaValueText(L, index);
}

void LuaPushVector(lua_State* L, float x, float y, float z) {
  lua_createtable(L, 3, 0);
  lua_pushnumber(L, x);
  lua_rawseti(L, -2, 1);
  lua_pushnumber(L, y);
  lua_rawseti(L, -2, 2);
  lua_pushnumber(L, z);
  lua_rawseti(L, -2, 3);
  LuaRawGetGlobal(L, "Vector");
  if (lua_istable(L, -1))
    LuaSandbox::SetScriptMetatable(L, -2);
  else
    lua_pop(L, 1);
}
