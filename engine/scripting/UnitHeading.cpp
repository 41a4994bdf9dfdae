// The unit's heading: the drawn angle follows the motion direction at a limited turning speed, the
// root node's matrix is written after every change, and the turning methods of the scripts.
#include "engine/core/Log.h"
#include "engine/scene/Object.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitLua.h"
#include "engine/scripting/lua_Object.h"

#include <cmath>

using namespace unitlua;

namespace {
// One correction only: a step moves the angle by less than a turn.
float Wrap(float angle) {
  if (angle > kTwoPi) angle -= kTwoPi;
  if (angle < 0.0f) angle += kTwoPi;
  return angle;
}

D3DXVECTOR3 FlatNormalised(float x, float y) {
  D3DXVECTOR3 v(x, y, 0.0f);
  D3DXVec3Normalize(&v, &v);
  return v;
}
}  // namespace

float CUnit::WrapAngle(float angle) {
  if (!std::isfinite(angle) || (angle >= -kPi && angle <= kPi)) return angle;
  // Whole turns off in one step (a loop would run for ever on a huge angle); the remainder is exact.
  float wrapped = std::fmod(angle, kTwoPi);
  if (wrapped > kPi) wrapped -= kTwoPi;
  if (wrapped < -kPi) wrapped += kTwoPi;
  return wrapped;
}

float CUnit::AngleOfDirection(const D3DXVECTOR3& d) {
  const float r = std::sqrt(d.x * d.x + d.y * d.y);
  const float s = std::asin(d.y / r);
  if (std::isnan(s)) return 1.5707964f;
  float angle = d.x >= 0.0f ? s + kPi / 2.0f : kPi - s + kPi / 2.0f;
  if (angle < 0.0f) angle += kTwoPi;
  return angle;
}

// Turns the short way by step, never past the target on the direct way; through 2pi otherwise.
float CUnit::StepTowards(float a, float t, float step) {
  if (a > t) {
    if (a - t >= kPi) {
      m_fAngle = a + step;
    } else {
      m_fAngle = a - step;
      if (m_fAngle < t) m_fAngle = t;
    }
  } else if (a < t) {
    if (t - a >= kPi) {
      m_fAngle = a - step;
    } else {
      m_fAngle = a + step;
      if (m_fAngle > t) m_fAngle = t;
    }
  }
  return m_fAngle;
}

float CUnit::StepAngle(float target) {
  if (!m_bUseSmoothRotation) {
    m_fAngle = target;
    return target;
  }
  float rate = m_fRotationSpeed;
  if (m_bUseAcceleration && m_bUseRotAcceleration) {
    // Equal limits leave no range to follow: the turning speed is then the maximum.
    const float c = m_fMaxSpeed == m_fMinSpeed ? 1.0f : (m_fSpeed - m_fMinSpeed) / (m_fMaxSpeed - m_fMinSpeed);
    rate = (1.0f - c) * m_fMinRotSpeed + c * m_fMaxRotSpeed;
  }
  if (m_fAngle == FLT_MAX) m_fAngle = target;
  m_fAngle = Wrap(m_fAngle);
  target = Wrap(target);
  const float a = m_fAngle;
  const float step = FrameStep() * rate;
  const float e = std::fabs(std::fabs(target) - std::fabs(a));
  if (e <= step || std::fabs(kTwoPi - e) <= step) {
    m_fAngle = target;
    return target;
  }
  return StepTowards(a, target, step);
}

float CUnit::StepAngleAccelerated(float target) {
  if (!m_bUseRotAcceleration) return StepAngle(target);
  const float rate = m_fRotationSpeed;
  if (m_fAngle == FLT_MAX) m_fAngle = target;
  m_fAngle = Wrap(m_fAngle);
  target = Wrap(target);
  const float a = m_fAngle;
  const float dt = FrameStep();
  if (std::fabs(target - a) <= dt * rate) {
    m_fAngle = target;
    return target;
  }
  const float start = AngleOfDirection(m_vTurnStartDirection);
  const float turned = a - start;
  float t = a - target;
  float whole;
  if (start > target) {
    whole = start - target;
    if (whole >= kPi) {
      whole = kTwoPi - whole;
      t = Wrap(turned);
    }
  } else {
    whole = target - start;
    if (whole >= kPi) {
      whole = kTwoPi - whole;
      t = Wrap(a - target);
    } else {
      t = turned;
    }
  }
  const float speed = std::fabs(EvaluateSpeedProfile(GetRotationProfile(), t, whole));
  return StepTowards(a, target, dt * speed);
}

void CUnit::WriteRootMatrix(float angle) {
  if (!m_pRootDummy) return;
  D3DXMATRIX scaling, rotation, yaw, translation, m;
  D3DXMatrixRotationYawPitchRoll(&rotation, m_vUserAngles.y, m_vUserAngles.x, m_vUserAngles.z);
  D3DXMatrixRotationZ(&yaw, angle);
  D3DXMatrixMultiply(&rotation, &rotation, &yaw);
  D3DXMatrixScaling(&scaling, m_fScale, m_fScale, m_fScale);
  D3DXMatrixTranslation(&translation, m_vPosition.x, m_vPosition.y, m_vPosition.z);
  D3DXMatrixMultiply(&m, &scaling, &rotation);
  D3DXMatrixMultiply(&m, &m, &translation);
  m_pRootDummy->SetLocalMatrix(m);
  if (m_pRootDummy->IsStatic()) m_pRootDummy->ClearStatic();
}

void CUnit::UpdateTransform(float previousHeight) {
  if (m_bGetPositionFromSurface) PlaceOnSurface(m_vPosition, m_vPosition.x, m_vPosition.y);
  D3DXVec3Normalize(&m_vDirection, &m_vDirection);
  const float angle = StepAngle(AngleOfDirection(m_vDirection));
  if (m_bGetPositionFromSurface) {
    float h = m_vPosition.z;
    const float step = FrameStep() * m_fZPosChangeSpeed;
    if (h != previousHeight && step < std::fabs(h - previousHeight))
      h = h > previousHeight ? previousHeight + step : previousHeight - step;
    m_vPosition.z = h;
  }
  WriteRootMatrix(angle);
  PositionChanged();
}

bool CUnit::TurnToPosition(const D3DXVECTOR3& point) {
  if (point == m_vPosition) return true;
  if (m_vTurnStartDirection == kUnset) m_vTurnStartDirection = FlatNormalised(m_vDirection.x, m_vDirection.y);
  m_vDirection = FlatNormalised(point.x - m_vPosition.x, point.y - m_vPosition.y);
  return FinishTurn();
}

// One accelerated step towards the heading already set; the turn ends when the step reaches it.
bool CUnit::FinishTurn() {
  const float target = AngleOfDirection(m_vDirection);
  const float angle = StepAngleAccelerated(target);
  bool done = false;
  if (angle == target) {
    m_vTurnStartDirection = kUnset;
    done = true;
  }
  WriteRootMatrix(angle);
  return done;
}

bool CUnit::TurnToPathDirection(const D3DXVECTOR3& destination) {
  if (destination.x != m_vDestination.x || destination.y != m_vDestination.y) {
    SetDestination(destination);
    if (!m_Path.BuildPath(m_vPosition, m_vDestination)) {
      m_vDestination = kUnset;
      return true;  // nothing to turn to
    }
    m_nState = 1;
  }
  if (m_vTurnStartDirection == kUnset) m_vTurnStartDirection = FlatNormalised(m_vDirection.x, m_vDirection.y);
  // The path's heading a little way in, where the curve has left the start point.
  float ahead = 1.0f;
  D3DXVECTOR3 point;
  if (m_Path.GetPosition(ahead, &point)) {
    const D3DXVECTOR3& direction = m_Path.GetDirection();
    m_vDirection = FlatNormalised(direction.x, direction.y);
  }
  return FinishTurn();
}

void CUnit::TurnToPositionAtOnce(const D3DXVECTOR3& point) {
  if (point == m_vPosition) return;
  m_vDirection = FlatNormalised(point.x - m_vPosition.x, point.y - m_vPosition.y);
  m_fAngle = AngleOfDirection(m_vDirection);
  WriteRootMatrix(m_fAngle);
}

void CUnit::RotateDirection(float angle) {
  D3DXMATRIX rotation;
  D3DXMatrixRotationZ(&rotation, angle);
  D3DXVec3TransformNormal(&m_vDirection, &m_vDirection, &rotation);
  D3DXVec3Normalize(&m_vDirection, &m_vDirection);
}

void CUnit::RotateDirectionStep() { RotateDirection(FrameStep() * m_fRotationSpeed); }
void CUnit::RotateDirectionBack(float angle) { RotateDirection(-angle); }
void CUnit::RotateDirectionStepBack() { RotateDirection(-FrameStep() * m_fRotationSpeed); }

float CUnit::StepHeight(float from, float to) {
  const float step = FrameStep() * m_fZPosChangeSpeed;
  if (std::fabs(to - from) <= step) return to;
  return to > from ? from + step : from - step;
}

// ---- script methods ----

int CUnit::TurnResult(lua_State* L, int expected, const char* text, bool turned, bool pushed) {
  if (pushed) lua_pushboolean(L, turned);
  StackLines(L, text, expected);
  return pushed ? 1 : 0;
}

int CUnit::LuaTurnToPosition(lua_State* L) {
  const int expected = lua_gettop(L) - 3 + 1;
  D3DXVECTOR3 point;
  if (PopPoint(L, point)) {
    LogBadArgument("Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n");
    return 0;
  }
  return TurnResult(L, expected, "ERROR: Function Unit:TurnToUnit stack size error. \n", TurnToPosition(point), true);
}

int CUnit::LuaTurnToPathDirection(lua_State* L) {
  const int expected = lua_gettop(L) - 3 + 1;
  D3DXVECTOR3 point;
  if (PopPoint(L, point)) {
    LogBadArgument("Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n");
    lua_pushboolean(L, 0);
    return 1;
  }
  LuaStackCheck(L, "CUnit::TurnToPathDirection", expected - 1);
  lua_pushboolean(L, TurnToPathDirection(point));
  return 1;
}

int CUnit::TurnToObject(lua_State* L) {
  if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1)) {
    LogBadArgument("Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n");
    lua_pushboolean(L, 0);
    return 1;
  }
  const int expected = lua_gettop(L) - 1 + 1;
  lua_Object* wrapper = LuaClassBinder<lua_Object>::Check(L, lua_gettop(L));
  lua_remove(L, -1);
  bool turned = false;
  if (wrapper && wrapper->GetObject()) {
    const float* w = wrapper->GetObject()->GetWorldPosition();
    turned = TurnToPosition(D3DXVECTOR3(w[0], w[1], w[2]));
  }
  return TurnResult(L, expected, "ERROR: Function Unit:TurnTo stack size error. \n", turned, true);
}

int CUnit::c_TurnToUnit(lua_State* L) {
  if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1)) {
    LogBadArgument("Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n");
    lua_pushboolean(L, 0);
    return 1;
  }
  const int expected = lua_gettop(L) - 1 + 1;
  CUnit* other = LuaClassBinder<CUnit>::Check(L, lua_gettop(L));
  lua_remove(L, -1);
  bool turned = false;
  if (other && other->m_pRootDummy) {
    const float* w = other->m_pRootDummy->GetWorldPosition();
    turned = TurnToPosition(D3DXVECTOR3(w[0], w[1], w[2]));
  }
  return TurnResult(L, expected, "ERROR: Function Unit:TurnToUnit stack size error. \n", turned, true);
}

int CUnit::LuaTurnToPositionAtOnce(lua_State* L) {
  const int expected = lua_gettop(L) - 3;
  D3DXVECTOR3 point;
  switch (PopPoint(L, point)) {
    case 3:
      LogMessage("Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n");
      return 0;
    case 2:
      LogMessage("Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)\n");
      return 0;
    case 1:
      LogMessage("Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n");
      return 0;
    default: break;
  }
  TurnToPositionAtOnce(point);
  LuaStackCheck(L, "CUnit::TurnToPositionAtOnce", expected);
  return 0;
}
