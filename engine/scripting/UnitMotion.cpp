// How a unit moves and turns: the speed profile and the scripts' speed, turning, height, scale and
// user-angle parameters.
#include "engine/core/Log.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitLua.h"

#include <cmath>

using namespace unitlua;

// Gives the speed at distance travelled along a path of length total. It rises linearly from
// minimum to maximum over the acceleration distance, holds at maximum, and falls linearly back
// toward minimum over the deceleration distance at the end.
float EvaluateSpeedProfile(const SpeedProfile& p, float travelled, float total) {
  float rise = p.accelerationDist, fall = p.decelerationDist;
  // When the path is too short for both ramps, it is split in their ratio: with acceleration 3,
  // deceleration 1 and total 2, rise becomes 1.5 and fall 0.5. The negated test also sends a NaN
  // total into this branch.
  if (!(total > p.accelerationDist + p.decelerationDist)) {
    rise = p.accelerationDist * total / (p.accelerationDist + p.decelerationDist);
    fall = total - rise;
  }
  // The rising part divides by the whole acceleration distance, also on a short path.
  const float s = travelled / p.accelerationDist;
  // Example with acceleration 2, minimum 1 and maximum 5: at travelled 1, s is 0.5 and the speed
  // is 3; from travelled 2 on it is 5.
  const float speed = travelled >= rise ? p.maximum : (1.0f - s) * p.minimum + s * p.maximum;
  const float remaining = total - travelled;
  // Inside the last fall units the deceleration blend replaces the rising value outright; with
  // deceleration 4 and remaining 1, r is 0.25 and the speed is 0.75 of minimum plus 0.25 of
  // maximum.
  if (remaining >= fall) return speed;
  const float r = remaining / p.decelerationDist;
  return (1.0f - r) * p.minimum + r * p.maximum;
}

// Shared setter that takes one number off the Lua stack into field and returns no values to Lua.
// On a bad argument it logs message and leaves field as it was. A null label skips the stack
// check, which expects one value fewer than on entry.
int CUnit::SetProfileValue(lua_State* L, float& field, const char* message, const char* label, float minimum) {
  const int expected = lua_gettop(L) - 1;
  float value;
  if (!PopNumber(L, value)) {
    LogBadArgument(message);
    return 0;
  }
  // The floor keeps the acceleration distances at 0.1 or more, since EvaluateSpeedProfile and
  // UpdateSpeed divide by them. A floor of -FLT_MAX lets any number through, and NaN passes
  // because the comparison is false.
  field = value < minimum ? minimum : value;
  if (label) LuaStackCheck(L, label, expected);
  return 0;
}

// Same pattern as SetProfileValue for one boolean, with no floor.
int CUnit::SetFlag(lua_State* L, bool& field, const char* message, const char* label) {
  const int expected = lua_gettop(L) - 1;
  bool value;
  if (!PopBoolean(L, value)) {
    LogBadArgument(message);
    return 0;
  }
  field = value;
  if (label) LuaStackCheck(L, label, expected);
  return 0;
}

int CUnit::SetSpeed(lua_State* L) {
  // No label is passed, so this setter runs no stack check.
  return SetProfileValue(L, m_fSpeed, "Units Error: bad parameters at function Unit::SetSpeed \n", nullptr, -FLT_MAX);
}

int CUnit::GetSpeed(lua_State* L) {
  lua_pushnumber(L, m_fSpeed);
  return 1;
}

// Reports m_fSpeed, which UpdateSpeed changes each step, so scripts get the speed of the moment
// rather than a configured limit.
int CUnit::GetCurrentMoveSpeed(lua_State* L) { return GetSpeed(L); }

int CUnit::SetMaxSpeed(lua_State* L) {
  return SetProfileValue(L, m_fMaxSpeed, "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n",
                         "CUnit::SetMaxSpeed", -FLT_MAX);
}

int CUnit::SetMinSpeed(lua_State* L) {
  return SetProfileValue(L, m_fMinSpeed, "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n",
                         "CUnit::SetMinSpeed", -FLT_MAX);
}

int CUnit::SetAccelerationDist(lua_State* L) {
  return SetProfileValue(L, m_fAccelerationDist,
                         "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n",
                         "CUnit::SetAccelerationDist", 0.1f);
}

int CUnit::SetDecelerationDist(lua_State* L) {
  return SetProfileValue(L, m_fDecelerationDist,
                         "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n",
                         "CUnit::SetDecelerationDist", 0.1f);
}

// Turning acceleration off snaps the current speed to the maximum. Turning it on, repeating false,
// or passing a bad argument leaves the speed alone.
int CUnit::SetUseAcceleration(lua_State* L) {
  const bool was = m_bUseAcceleration;
  SetFlag(L, m_bUseAcceleration, "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n",
          "CUnit::SetUseAcceleration");
  if (was && !m_bUseAcceleration) m_fSpeed = m_fMaxSpeed;
  return 0;
}

int CUnit::SetAccelerationType(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  std::string type;
  if (!PopString(L, type)) {
    LogBadArgument("Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n");
    return 0;
  }
  // Type 1 makes UpdateSpeed follow EvaluateSpeedProfile; any other value, 2 included, ramps
  // toward m_fDestSpeed. An unknown name keeps the old type, but the string is already popped, so
  // the stack check still passes.
  if (type == "Automatic")
    m_nAccelerationType = 1;
  else if (type == "Manual")
    m_nAccelerationType = 2;
  else
    LogMessage("Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, "
               "Manual).\n");
  LuaStackCheck(L, "CUnit::SetAccelerationType", expected);
  return 0;
}

// Target speed of the manual ramp in UpdateSpeed.
int CUnit::SetDestSpeed(lua_State* L) {
  return SetProfileValue(L, m_fDestSpeed,
                         "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n",
                         "CUnit::SetDestSpeed", -FLT_MAX);
}

int CUnit::SetUseSmoothRotation(lua_State* L) {
  return SetFlag(L, m_bUseSmoothRotation, "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
                 "CUnit::SetUseSmoothRotation");
}

int CUnit::SetRotationSpeed(lua_State* L) {
  float degrees;
  if (!PopNumber(L, degrees)) {
    LogBadArgument("Units Error: bad parameters at function Unit::SetRotationSpeed \n");
    return 0;
  }
  // Stored after scaling by kDegrees; unlike most setters here it runs no stack check.
  m_fRotationSpeed = degrees * kDegrees;
  return 0;
}

int CUnit::GetRotationSpeed(lua_State* L) {
  // 57.295776 is degrees per radian, so scripts read the speed in degrees.
  lua_pushnumber(L, m_fRotationSpeed * 57.295776f);
  return 1;
}

int CUnit::SetMaxRotSpeed(lua_State* L) {
  return SetProfileValue(L, m_fMaxRotSpeed,
                         "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n",
                         "CUnit::SetMaxRotSpeed", -FLT_MAX);
}

int CUnit::SetMinRotSpeed(lua_State* L) {
  return SetProfileValue(L, m_fMinRotSpeed,
                         "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n",
                         "CUnit::SetMinRotSpeed", -FLT_MAX);
}

// Unlike SetAccelerationDist there is no 0.1 floor here, so any number is stored.
int CUnit::SetRotAccelerationDist(lua_State* L) {
  return SetProfileValue(L, m_fRotAccelerationDist,
                         "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n",
                         "CUnit::SetRotAccelerationDist", -FLT_MAX);
}

int CUnit::SetRotDecelerationDist(lua_State* L) {
  return SetProfileValue(L, m_fRotDecelerationDist,
                         "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n",
                         "CUnit::SetRotDecelerationDist", -FLT_MAX);
}

int CUnit::SetUseRotAcceleration(lua_State* L) {
  const bool was = m_bUseRotAcceleration;
  SetFlag(L, m_bUseRotAcceleration,
          "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n",
          "CUnit::SetUseRotAcceleration");
  // Same snap as SetUseAcceleration, for turning: the turn rate jumps to its maximum.
  if (was && !m_bUseRotAcceleration) m_fRotationSpeed = m_fMaxRotSpeed;
  return 0;
}

int CUnit::SetZPosChangeSpeed(lua_State* L) {
  float value;
  if (!PopNumber(L, value)) {
    LogBadArgument("Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n");
    return 0;
  }
  // A negative value is refused with a log and the old value is kept; zero is accepted.
  if (value < 0.0f)
    LogMessage("Units Error: Unable to set ZPosChangeSpeed as negative value. \n");
  else
    m_fZPosChangeSpeed = value;
  return 0;
}

int CUnit::GetZPosChangeSpeed(lua_State* L) {
  lua_pushnumber(L, m_fZPosChangeSpeed);
  return 1;
}

int CUnit::SetGetPositionFromSurface(lua_State* L) {
  bool value;
  if (!PopBoolean(L, value)) {
    LogBadArgument("Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n");
    return 0;
  }
  m_bGetPositionFromSurface = value;
  // The path keeps its own copy of the flag, so both are set together; SetPositionOnPath reads the
  // unit's copy.
  m_Path.SetGetPositionFromSurface(value);
  return 0;
}

int CUnit::SetScale(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  float value;
  if (!PopNumber(L, value)) {
    LogBadArgument("Error at function CUnit::SetScale bad parameter 1, expected float.\n");
    return 0;
  }
  m_fScale = value;
  // Rebuilds the transform at the current height so the new scale shows without waiting for a move
  // step.
  UpdateTransform(m_vPosition.z);
  LuaStackCheck(L, "CUnit::SetScale", expected);
  return 0;
}

int CUnit::GetScale(lua_State* L) {
  lua_pushnumber(L, m_fScale);
  return 1;
}

int CUnit::SetUserAngles(lua_State* L) {
  const int expected = lua_gettop(L) - 3;
  D3DXVECTOR3 degrees;
  // PopPoint returns nonzero on failure, the reverse of PopNumber. It takes three values, hence
  // the minus three above.
  if (PopPoint(L, degrees)) {
    LogBadArgument("Units Error: bad parameters at function Unit::SetUserAngles\n");
    return 0;
  }
  m_vUserAngles = degrees * kDegrees;
  LuaStackCheck(L, "CUnit::SetUserAngles", expected);
  return 0;
}

int CUnit::SetUserAngle(lua_State* L, int axis, const char* message, const char* label) {
  const int expected = lua_gettop(L) - 1;
  float degrees;
  if (!PopNumber(L, degrees)) {
    LogBadArgument(message);
    return 0;
  }
  (&m_vUserAngles.x)[axis] = degrees * kDegrees;
  LuaStackCheck(L, label, expected);
  return 0;
}

int CUnit::SetUserAngleX(lua_State* L) {
  return SetUserAngle(L, 0, "Units Error: bad parameters at function Unit::SetUserAngleX \n", "CUnit::SetUserAngleX");
}
int CUnit::SetUserAngleY(lua_State* L) {
  return SetUserAngle(L, 1, "Units Error: bad parameters at function Unit::SetUserAngleY \n", "CUnit::SetUserAngleY");
}
int CUnit::SetUserAngleZ(lua_State* L) {
  return SetUserAngle(L, 2, "Units Error: bad parameters at function Unit::SetUserAngleZ \n", "CUnit::SetUserAngleZ");
}

int CUnit::TurnByAngle(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  float angle;
  if (!PopNumber(L, angle)) {
    LogBadArgument("Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n");
    return 0;
  }
  // The angle goes to RotateDirection as given, with no kDegrees conversion. The transform is then
  // rebuilt so the turn shows at once.
  RotateDirection(angle);
  UpdateTransform(m_vPosition.z);
  LuaStackCheck(L, "CUnit::TurnByAngle", expected);
  return 0;
}
