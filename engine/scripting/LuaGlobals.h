// Global and value helpers of the scripting layer. Globals are read and written raw, so a script's
// metatable on _G cannot raise inside engine code.
#pragma once

#include <string>

struct lua_State;

void LuaRawGetGlobal(lua_State* L, const char* name);
// Pops the value on the top into the global.
void LuaRawSetGlobal(lua_State* L, const char* name);
// The text form of a value by its type: "(nil)", "(bool) TRUE", "(number) %f", the string, "(table)",
// "(function)", "(thread)", else "".
std::string LuaValueText(lua_State* L, int index);
// An error value as text: a string or number as it stands, any other value as LuaValueText.
std::string LuaErrorText(lua_State* L, int index);
// A new table {x, y, z} on the top whose metatable is the global "Vector" when that is a table (and
// holds no __gc: see LuaSandbox::SetScriptMetatable).
void LuaPushVector(lua_State* L, float x, float y, float z);
