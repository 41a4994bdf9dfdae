// What the unit's script methods share: reading arguments from the top of the stack, the vector
// tables handed to the scripts and the stack-depth lines of the methods' own wording.
#pragma once

#include <lua5.2/lua.h>

#include <d3dx9math.h>

#include <cfloat>
#include <string>

namespace unitlua {

// A point whose three coordinates are FLT_MAX is "not set".
const D3DXVECTOR3 kUnset(FLT_MAX, FLT_MAX, FLT_MAX);
const float kPi = 3.14159265f;
const float kTwoPi = 6.2831855f;
const float kDegrees = 0.017453294f;  // radians per degree

// Each takes the value on the top when its type fits, removing it; false and nothing taken otherwise.
bool PopNumber(lua_State* L, float& value);
bool PopBoolean(lua_State* L, bool& value);
bool PopString(lua_State* L, std::string& value);
// Takes z, y and x from the top down; the index of the first that failed (3, 2 or 1), 0 when all fit.
int PopPoint(lua_State* L, D3DXVECTOR3& point);
// A new table {x, y, z} under 1, 2, 3 with the global "Vector" as its metatable when that is a table.
void PushVector(lua_State* L, const D3DXVECTOR3& v);
// The line of the method's own wording, then "       Stack size before %d after %d\n", when the depth
// is not the expected one.
void StackLines(lua_State* L, const char* text, int expected);
// The angle between two vectors, atan2(|a x b|, a . b).
float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
// Planar distance between two points.
float PlanarDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
// A script's count or frame number truncated toward zero; values beyond an int give its nearest end
// and NaN gives 0, so no conversion is undefined.
int TruncateCount(float value);

}  // namespace unitlua
