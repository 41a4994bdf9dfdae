// Units that meet: pushing a lower-priority unit aside, slowing down in a crowd, and the scripts'
// collision switches.
#include "engine/core/Log.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitLua.h"
#include "engine/scripting/UnitManager.h"

#include <cmath>

using namespace unitlua;

bool CUnit::PushFromPath(CUnit* other) {
  // Pushes only when the flag is on and the other unit's priority is not higher, so equal priority
  // can be pushed.
  if (!m_bPushLowerPriorityFromPath || other->m_nPriority > m_nPriority) return false;
  // Distances and angles are taken in the XY plane; height is ignored.
  const D3DXVECTOR3 own(m_vPosition.x, m_vPosition.y, 0.0f);
  const D3DXVECTOR3 theirs(other->m_vPosition.x, other->m_vPosition.y, 0.0f);
  D3DXVECTOR3 toOther = theirs - own;
  const float distance = D3DXVec3Length(&toOther);
  D3DXVec3Normalize(&toOther, &toOther);
  D3DXVECTOR3 heading(m_vDirection.x, m_vDirection.y, 0.0f);
  D3DXVec3Normalize(&heading, &heading);
  const float phi = AngleBetween(heading, toOther);
  // The heading turned clockwise: the other unit on that side is pushed that way.
  D3DXVECTOR3 side(heading.y, -heading.x, 0.0f);
  // If the clockwise side points more than a right angle away from the other unit, it is flipped,
  // so the push goes toward the other unit's side.
  if (!(AngleBetween(side, toOther) <= 1.5707964f)) side = -side;
  const float along = distance * std::cos(phi);
  const float radii = m_fRadius + other->m_fRadius;
  // 1.0201 is 1.01 squared, so the target lies 1.01 times the summed radii from this unit: radii 2
  // with along 1 give across sqrt(4.0804 - 1) = 1.755.
  const float across = std::sqrt(1.0201f * radii * radii - along * along);
  D3DXVECTOR3 target(m_vPosition.x + along * heading.x + across * side.x,
                     m_vPosition.y + along * heading.y + across * side.y, m_vPosition.z);
  // The target's height comes from the other unit's surface when that unit uses one and the lookup
  // succeeds.
  if (other->m_bGetPositionFromSurface && other->IsSurfaceInitialized()) {
    D3DXVECTOR3 ground = target;
    if (other->SurfacePositionAt(ground, target.x, target.y)) target = ground;
  }
  return other->PlaceIfFree(target);
}

bool CUnit::PlaceIfFree(const D3DXVECTOR3& point) {
  // An occupied point changes nothing. A free one moves the unit, drops its destination and path
  // progress, and sets its wait time to half a second after Now().
  if (!IsPointFree(point)) return false;
  m_vPosition = point;
  m_nState = 1;
  m_fWaitUntil = Now() + 0.5f;
  m_vDestination = kUnset;
  m_fPathPosition = 0.0f;
  m_fResolveTimeLeft = 0.0f;
  UpdateTransform(point.z);
  return true;
}

void CUnit::Stop() {
  // Goes through SlowDown so that RestoreSpeed can bring back the speed held before the first
  // slow-down, then forces 0 even when the unit is already slowed.
  SlowDown(0.0f);
  m_fSpeed = 0.0f;
}

void CUnit::SlowDown(float factor) {
  // Only the first slow-down saves the speed, so factors don't compound: speed 4 at factor 0.5
  // becomes 2, a second 0.5 leaves it at 2, and RestoreSpeed brings back 4.
  if (m_bSlowedByCollision) return;
  m_fSavedSpeed = m_fSpeed;
  m_bSlowedByCollision = true;
  m_fSpeed *= factor;
}

void CUnit::RestoreSpeed() {
  if (m_bSlowedByCollision) m_fSpeed = m_fSavedSpeed;
  m_bSlowedByCollision = false;
}

// ---- script methods ----

int CUnit::AllowAvoidingCollisions(lua_State* L) {
  return SetFlag(L, m_bAllowAvoidingCollisions,
                 "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n", nullptr);
}

int CUnit::SetAllowPriorityWhileResolving(lua_State* L) {
  return SetFlag(L, m_bAllowPriorityWhileResolving,
                 "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n", nullptr);
}

int CUnit::PushLowerPriorityFromPath(lua_State* L) {
  return SetFlag(L, m_bPushLowerPriorityFromPath,
                 "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n",
                 "CUnit::PushLowerPriorityFromPath");
}

int CUnit::WasCollisionDetected(lua_State* L) {
  const int expected = lua_gettop(L) + 1;
  lua_pushboolean(L, m_bCollisionDetected);
  LuaStackCheck(L, "CUnit::WasCollisiontDetected", expected);
  return 1;
}

int CUnit::SetCollisionExternalAnimation(lua_State* L) {
  const int expected = lua_gettop(L) - 5;
  // Takes the five arguments read by PopBlendedAnimation. The parameters are kept and the
  // animation is enabled until SetUseAnimationSet(true) turns it off.
  if (!PopBlendedAnimation(L, "SetCollisionExternalAnimation", m_CollisionAnimation)) return 0;
  m_bEnableCollisionExternalAnimation = true;
  LuaStackCheck(L, "CUnit::SetCollisionExternalAnimation", expected);
  return 0;
}

int CUnit::EnableCollisionExtarnalAnimation(lua_State* L) {
  return SetFlag(L, m_bEnableCollisionExternalAnimation,
                 "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n",
                 "CUnit::EnableCollisionExtarnalAnimation");
}
