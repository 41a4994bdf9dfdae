// The script class "Unit": its method table in registration order, the argument helpers its methods
// share, and the methods that only read or write the record.
#include "engine/core/Log.h"
#include "engine/scripting/LuaGlobals.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitLua.h"
#include "engine/scripting/UnitManager.h"

#include <climits>
#include <cmath>

namespace unitlua {

// The top value is taken only if Lua counts it as a number, which includes numeric strings. It is
// narrowed to float and removed; on failure the stack is left untouched.
bool PopNumber(lua_State* L, float& value) {
  if (lua_gettop(L) == 0 || !lua_isnumber(L, -1)) return false;
  value = float(lua_tonumber(L, -1));
  lua_remove(L, -1);
  return true;
}

// Only a real boolean is accepted; nil, numbers and strings leave the stack untouched and return
// false.
bool PopBoolean(lua_State* L, bool& value) {
  if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TBOOLEAN) return false;
  value = lua_toboolean(L, -1) != 0;
  lua_remove(L, -1);
  return true;
}

bool PopString(lua_State* L, std::string& value) { return LuaPopString(L, lua_gettop(L), value); }

// The last three arguments are popped in reverse, z first. The result is the script index of the
// first bad one, or 0 once all three are read. For example, (1, 2, "a") returns 3, and (1, "a", 3)
// returns 2 with z already popped.
int PopPoint(lua_State* L, D3DXVECTOR3& point) {
  if (!PopNumber(L, point.z)) return 3;
  if (!PopNumber(L, point.y)) return 2;
  if (!PopNumber(L, point.x)) return 1;
  return 0;
}

// Builds {x, y, z} at indices 1 to 3. When a global Vector table exists it becomes the metatable;
// otherwise the fetched value is popped, so exactly one value is added either way.
void PushVector(lua_State* L, const D3DXVECTOR3& v) {
  lua_createtable(L, 3, 0);
  lua_pushnumber(L, v.x);
  lua_rawseti(L, -2, 1);
  lua_pushnumber(L, v.y);
  lua_rawseti(L, -2, 2);
  lua_pushnumber(L, v.z);
  lua_rawseti(L, -2, 3);
  LuaRawGetGlobal(L, "Vector");
  if (lua_istable(L, -1))
    lua_setmetatable(L, -2);
  else
    lua_pop(L, 1);
}

// Logs only on a mismatch, giving both sizes; the stack itself is not corrected.
void StackLines(lua_State* L, const char* text, int expected) {
  const int current = lua_gettop(L);
  if (current == expected) return;
  LogMessage("%s", text);
  LogMessage("       Stack size before %d after %d\n", expected, current);
}

// atan2 of the cross product's length and the dot product gives the angle in [0, π] without
// normalising either vector: (1,0,0) and (0,2,0) give atan2(2, 0) = π/2.
float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 cross;
  D3DXVec3Cross(&cross, &a, &b);
  return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}

// Height is ignored: (0,0,5) and (3,4,0) are 5 apart.
float PlanarDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Truncates toward zero and clamps, so the int conversion never overflows. For example, 3.9 gives
// 3, -3.9 gives -3 and NaN gives 0. Values at or above the largest float below 2^31 give INT_MAX,
// and values at or below -2^31 give INT_MIN.
int TruncateCount(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483520.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return int(value);
}

}  // namespace unitlua

using namespace unitlua;

// Each script method name maps to the member that runs it. Several names differ from the C++
// member, for example SetPosition calls LuaSetPosition and BuildPath calls LuaBuildPath. The null
// pair closes the table.
static const LuaMethodEntry<CUnit> kUnitMethods[] = {
    {"SetPosition", &CUnit::LuaSetPosition},
    {"ForceSetPosition", &CUnit::LuaForceSetPosition},
    {"SetRandomPosition", &CUnit::LuaSetRandomPosition},
    {"GetPosition", &CUnit::GetPosition},
    {"GetDirection", &CUnit::GetDirection},
    {"GetName", &CUnit::GetName},
    {"AddSkeletalAnimation", &CUnit::AddSkeletalAnimation},
    {"AddMeshAnimation", &CUnit::AddMeshAnimation},
    {"AddMatrixAnimation", &CUnit::AddMatrixAnimation},
    {"StartUnblockedAnimation", &CUnit::StartUnblockedAnimation},
    {"StartUnblockedAnimationBlending", &CUnit::StartUnblockedAnimationBlending},
    {"GetAnimationLength", &CUnit::GetAnimationLength},
    {"StopAnimation", &CUnit::StopAnimation},
    {"IsAnimationStarted", &CUnit::IsAnimationStarted},
    {"BuildPath", &CUnit::LuaBuildPath},
    {"FollowPath", &CUnit::LuaFollowPath},
    {"FollowRoundPath", &CUnit::LuaFollowRoundPath},
    {"FollowRoundPathPos", &CUnit::FollowRoundPathPos},
    {"MoveTo", &CUnit::LuaMoveTo},
    {"Move", &CUnit::LuaMove},
    {"OnPosition", &CUnit::OnPosition},
    {"TurnToObject", &CUnit::TurnToObject},
    {"c_TurnToUnit", &CUnit::c_TurnToUnit},
    {"TurnToPosition", &CUnit::LuaTurnToPosition},
    {"TurnToPositionAtOnce", &CUnit::LuaTurnToPositionAtOnce},
    {"TurnToPathDirection", &CUnit::LuaTurnToPathDirection},
    {"GetDistanceToUnit", &CUnit::GetDistanceToUnit},
    {"GetDistanceToObject", &CUnit::GetDistanceToObject},
    {"Link", &CUnit::Link},
    {"Unlink", &CUnit::Unlink},
    {"SetSpeed", &CUnit::SetSpeed},
    {"GetSpeed", &CUnit::GetSpeed},
    {"SetUseSmoothRotation", &CUnit::SetUseSmoothRotation},
    {"SetRotationSpeed", &CUnit::SetRotationSpeed},
    {"GetRotationSpeed", &CUnit::GetRotationSpeed},
    {"SetZPosChangeSpeed", &CUnit::SetZPosChangeSpeed},
    {"GetZPosChangeSpeed", &CUnit::GetZPosChangeSpeed},
    {"GetRadius", &CUnit::GetRadius},
    {"SetRadius", &CUnit::SetRadius},
    {"SetGetPositionFromSurface", &CUnit::SetGetPositionFromSurface},
    {"SetAllowPriorityWhileResolving", &CUnit::SetAllowPriorityWhileResolving},
    {"SetAnimationSpeed", &CUnit::SetAnimationSpeed},
    {"OutputDebugInfo", &CUnit::OutputDebugInfo},
    {"AddDebugString", &CUnit::AddDebugString},
    {"AllowAvoidingCollisions", &CUnit::AllowAvoidingCollisions},
    {"SetVisible", &CUnit::LuaSetVisible},
    {"SetMaxSpeed", &CUnit::SetMaxSpeed},
    {"SetMinSpeed", &CUnit::SetMinSpeed},
    {"SetAccelerationDist", &CUnit::SetAccelerationDist},
    {"SetDecelerationDist", &CUnit::SetDecelerationDist},
    {"SetUseAcceleration", &CUnit::SetUseAcceleration},
    {"SetAccelerationType", &CUnit::SetAccelerationType},
    {"SetDestSpeed", &CUnit::SetDestSpeed},
    {"SetMaxRotSpeed", &CUnit::SetMaxRotSpeed},
    {"SetMinRotSpeed", &CUnit::SetMinRotSpeed},
    {"SetRotAccelerationDist", &CUnit::SetRotAccelerationDist},
    {"SetRotDecelerationDist", &CUnit::SetRotDecelerationDist},
    {"SetUseRotAcceleration", &CUnit::SetUseRotAcceleration},
    {"IsValidSurfacePosition", &CUnit::IsValidSurfacePosition},
    {"PushLowerPriorityFromPath", &CUnit::PushLowerPriorityFromPath},
    {"SetUsageFrustumCulling", &CUnit::LuaSetUsageFrustumCulling},
    {"LyingInFrustum", &CUnit::LyingInFrustum},
    {"SetBoundingBoxScale", &CUnit::SetBoundingBoxScale},
    {"GetRandomSurfacePosition", &CUnit::GetRandomSurfacePosition},
    {"GetRandomSurfacePositionEx", &CUnit::GetRandomSurfacePositionEx},
    {"GetPathLength", &CUnit::GetPathLength},
    {"GetPositionOnPath", &CUnit::GetPositionOnPath},
    {"SetPositionOnPath", &CUnit::LuaSetPositionOnPath},
    {"SetCustomPath", &CUnit::SetCustomPath},
    {"SetPathLoop", &CUnit::SetPathLoop},
    {"BuildIntermediatePath", &CUnit::LuaBuildIntermediatePath},
    {"AddSpeedDependentAnimation", &CUnit::AddSpeedDependentAnimation},
    {"GetNearestUnit", &CUnit::LuaGetNearestUnit},
    {"IsInFOV", &CUnit::IsInFOV},
    {"SetFOV", &CUnit::SetFOV},
    {"GetGeomObjectName", &CUnit::GetGeomObjectName},
    {"GetRootDummyName", &CUnit::GetRootDummyName},
    {"SetVariable", &CUnit::SetVariable},
    {"GetVariable", &CUnit::GetVariable},
    {"SetCollisionExternalAnimation", &CUnit::SetCollisionExternalAnimation},
    {"EnableCollisionExtarnalAnimation", &CUnit::EnableCollisionExtarnalAnimation},
    {"GetRandomSurfacePositionCollection", &CUnit::GetRandomSurfacePositionCollection},
    {"SetUseSmoothPath", &CUnit::SetUseSmoothPath},
    {"SetScale", &CUnit::SetScale},
    {"GetScale", &CUnit::GetScale},
    {"SetUseAnimationSet", &CUnit::SetUseAnimationSet},
    {"AddAnimationToSet", &CUnit::AddAnimationToSet},
    {"ClearAnimationSet", &CUnit::ClearAnimationSet},
    {"AddSetAnimationParameters", &CUnit::AddSetAnimationParameters},
    {"GetAnimationSpeed", &CUnit::GetAnimationSpeed},
    {"SetAnimationSetLoop", &CUnit::SetAnimationSetLoop},
    {"GetNumAnimationsInSet", &CUnit::GetNumAnimationsInSet},
    {"GetNumAnimationsInSetName", &CUnit::GetNumAnimationsInSetName},
    {"GetCurrentSetAnimation", &CUnit::LuaGetCurrentSetAnimation},
    {"AddCoroutine", &CUnit::LuaAddCoroutine},
    {"GetUnitState", &CUnit::GetUnitState},
    {"WasCollisionDetected", &CUnit::WasCollisionDetected},
    {"SetUserAngles", &CUnit::SetUserAngles},
    {"SetUserAngleX", &CUnit::SetUserAngleX},
    {"SetUserAngleY", &CUnit::SetUserAngleY},
    {"SetUserAngleZ", &CUnit::SetUserAngleZ},
    {"GetCurrentMoveSpeed", &CUnit::GetCurrentMoveSpeed},
    {"TurnByAngle", &CUnit::TurnByAngle},
    {"SetPositionFromObject", &CUnit::SetPositionFromObject},
    {nullptr, nullptr},
};

const LuaMethodEntry<CUnit>* CUnit::LuaMethods() { return kUnitMethods; }

void RegisterUnit(lua_State* L) { LuaClassBinder<CUnit>::Register(L); }

// Every argument error is followed by a second log line naming the unit, so messages from many
// units can be told apart.
void CUnit::LogBadArgument(const char* message) const {
  LogMessage("%s", message);
  LogMessage("\tUnit name: \"%s\"\n", m_sName.c_str());
}

// No stack check is made here; only the name string is pushed.
int CUnit::GetName(lua_State* L) {
  lua_pushstring(L, m_sName.c_str());
  return 1;
}

// The expected size is taken after the name is popped, so AddCoroutine must leave the stack
// exactly as it found it.
int CUnit::LuaAddCoroutine(lua_State* L) {
  std::string function;
  if (!PopString(L, function)) {
    LogBadArgument("Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n");
    return 0;
  }
  const int expected = lua_gettop(L);
  AddCoroutine(L, function);
  LuaStackCheck(L, "CUnit::AddCoroutine", expected);
  return 0;
}

int CUnit::GetRadius(lua_State* L) {
  lua_pushnumber(L, m_fRadius);
  return 1;
}

// Any number is stored, including zero or a negative value, and the manager is told only after the
// new radius is in place.
int CUnit::SetRadius(lua_State* L) {
  float radius;
  if (!PopNumber(L, radius)) {
    LogBadArgument("Units Error: bad parameters at function Unit::SetRadius \n");
    return 0;
  }
  m_fRadius = radius;
  if (m_pManager) m_pManager->RadiusChanged();
  return 0;
}

int CUnit::OutputDebugInfo(lua_State* L) {
  return SetFlag(L, m_bOutputDebugInfo, "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n",
                 nullptr);
}

// Strings accumulate in order; nothing in this method removes them.
int CUnit::AddDebugString(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  std::string text;
  if (!PopString(L, text)) {
    LogBadArgument("Error at function CUnit::AddDebugString bad parameter 1, expected string.\n");
    return 0;
  }
  m_DebugStrings.push_back(text);
  LuaStackCheck(L, "CUnit::AddDebugString", expected);
  return 0;
}

// Unlike most setters, no stack size check follows here.
int CUnit::LuaSetVisible(lua_State* L) {
  bool visible;
  if (!PopBoolean(L, visible)) {
    LogBadArgument("Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n");
    return 0;
  }
  SetVisible(visible);
  return 0;
}

int CUnit::LuaSetUsageFrustumCulling(lua_State* L) {
  // One boolean is popped and nothing is pushed, hence one less.
  const int expected = lua_gettop(L) - 1;
  bool on;
  if (!PopBoolean(L, on)) {
    LogBadArgument("Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n");
    return 0;
  }
  SetUsageFrustumCulling(on);
  LuaStackCheck(L, "CUnit::SetUsageFrustumCulling", expected);
  return 0;
}

int CUnit::LyingInFrustum(lua_State* L) {
  const int expected = lua_gettop(L) + 1;
  lua_pushboolean(L, IsInFrustumCached());
  LuaStackCheck(L, "CUnit::LyingInFrustum", expected);
  return 1;
}

// The scale is popped and stored, and then the bounding box is rebuilt straight away.
int CUnit::SetBoundingBoxScale(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  float scale;
  if (!PopNumber(L, scale)) {
    LogBadArgument("Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n");
    return 0;
  }
  m_fBoundingBoxScale = scale;
  UpdateBoundingBox();
  LuaStackCheck(L, "CUnit::SetBoundingBoxScale", expected);
  return 0;
}

// Pushes the current state's name as a string and expects the stack to grow by exactly one.
int CUnit::GetUnitState(lua_State* L) {
  const int expected = lua_gettop(L) + 1;
  lua_pushstring(L, GetStateName().c_str());
  LuaStackCheck(L, "CUnit::GetUnitState", expected);
  return 1;
}
