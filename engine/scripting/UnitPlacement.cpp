// Putting a unit somewhere (at a point, forced, at a random free point of a circle), its position and
// direction for the scripts, and its distances to other units and scene objects.
#include "engine/core/Log.h"
#include "engine/scene/Object.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitLua.h"
#include "engine/scripting/UnitManager.h"
#include "engine/scripting/WalkSurface.h"
#include "engine/scripting/lua_Object.h"

#include <crtrand.h>

#include <cmath>

using namespace unitlua;

// A unit with no manager treats every point as free; otherwise the manager decides, and this unit
// is passed along with the point.
bool CUnit::IsPointFree(const D3DXVECTOR3& point) const {
  return !m_pManager || !m_pManager->IsPositionOccupied(point, this);
}

// Only the manager is told; a unit without one moves without any notice.
void CUnit::PositionChanged() {
  if (m_pManager) m_pManager->UnitMoved(this);
}

// Occupancy is checked at the requested point first, then surface placement runs on a copy, so on
// either failure the unit keeps its old position and false is returned.
bool CUnit::SetPosition(const D3DXVECTOR3& point) {
  if (!IsPointFree(point)) {
    LogBadArgument("Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n");
    return false;
  }
  D3DXVECTOR3 placed = point;
  if (!PlaceOnSurfaceIfEnabled(placed, placed.x, placed.y)) {
    LogBadArgument("Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n");
    return false;
  }
  m_vPosition = placed;
  UpdateTransform(placed.z);
  return true;
}

// The occupancy check is skipped and the result of surface placement is ignored, so the unit is
// moved even where SetPosition would refuse.
void CUnit::ForceSetPosition(const D3DXVECTOR3& point) {
  m_vPosition = point;
  if (m_bGetPositionFromSurface) PlaceOnSurface(m_vPosition, point.x, point.y);
  UpdateTransform(m_vPosition.z);
}

// Up to ten random angles are tried. Each candidate lies exactly on the circle of the given radius
// at the centre's z, so a radius of 0 tries the centre ten times. If none is free and on the
// surface, false is returned and the position is unchanged.
bool CUnit::SetRandomPosition(const D3DXVECTOR3& centre, float radius) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const float theta = float(rand()) * 1.9175345e-4f;
    D3DXVECTOR3 candidate(centre.x + radius * std::cos(theta), centre.y + radius * std::sin(theta), centre.z);
    if (IsPointFree(candidate) && PlaceOnSurfaceIfEnabled(candidate, candidate.x, candidate.y)) {
      m_vPosition = candidate;
      UpdateTransform(candidate.z);
      return true;
    }
  }
  return false;
}

// A null node only clears the root; otherwise the unit jumps to the node's world position and the
// manager is told.
void CUnit::SetRootDummy(Object* node) {
  m_pRootDummy = node;
  if (!node) return;
  const float* w = node->GetWorldPosition();
  m_vPosition = D3DXVECTOR3(w[0], w[1], w[2]);
  PositionChanged();
}

// The path gets the same surface. The height change speed is the mean of the net's cell height and
// width, so cells 2 high and 4 wide give 3; with no surface it is 0.
void CUnit::SetWalkSurface(WalkSurface* surface) {
  m_pWalkSurface = surface;
  m_Path.SetWalkSurface(surface);
  m_fZPosChangeSpeed = surface ? (surface->m_Net.m_fCellHeight + surface->m_Net.m_fCellWidth) * 0.5f : 0.0f;
}

CUnit* CUnit::GetNearestUnit() const { return m_pManager ? m_pManager->GetNearestUnit(this) : nullptr; }

// ---- script methods ----

int CUnit::LuaSetPosition(lua_State* L) {
  D3DXVECTOR3 point;
  if (PopPoint(L, point)) {
    LogBadArgument("Units Error: bad parameters at function Unit::SetPosition\n");
    return 0;
  }
  SetPosition(point);
  return 0;
}

int CUnit::LuaForceSetPosition(lua_State* L) {
  // Three numbers are popped and nothing is pushed, so the stack should end three entries shorter.
  const int expected = lua_gettop(L) - 3;
  D3DXVECTOR3 point;
  if (PopPoint(L, point)) {
    LogBadArgument("Units Error: bad parameters at function Unit::ForceSetPosition\n");
    return 0;
  }
  ForceSetPosition(point);
  LuaStackCheck(L, "CUnit::ForceSetPosition", expected);
  return 0;
}

int CUnit::LuaSetRandomPosition(lua_State* L) {
  // Four arguments are popped and one boolean is pushed.
  const int expected = lua_gettop(L) - 4 + 1;
  float radius;
  D3DXVECTOR3 centre;
  // The radius is the last argument, so a bad radius reports parameter 4. PopPoint's 3, 2 or 1
  // name the coordinates, and 0 means all four were read.
  int failed = PopNumber(L, radius) ? PopPoint(L, centre) : 4;
  if (failed) {
    static const char* const kMessages[] = {
        "", "Units Error: bad parameter(1) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(2) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(3) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(4) at function Unit::SetRandomPosition expected number.\n"};
    LogBadArgument(kMessages[failed]);
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, SetRandomPosition(centre, radius));
  LuaStackCheck(L, "Unit::SetRandomPosition", expected);
  return 1;
}

int CUnit::GetPosition(lua_State* L) {
  PushVector(L, m_vPosition);
  return 1;
}

// The stored direction is left unnormalised; scripts get a unit-length copy.
int CUnit::GetDirection(lua_State* L) {
  D3DXVECTOR3 heading;
  D3DXVec3Normalize(&heading, &m_vDirection);
  PushVector(L, heading);
  return 1;
}

int CUnit::GetDistanceToUnit(lua_State* L) {
  // The other unit must be the top value and userdata. On any bad argument false is pushed instead
  // of a number, so scripts must check the result's type.
  if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1)) {
    LogBadArgument("Units Error: bad parameters at function Unit::GetDistanceToUnit()\n");
    lua_pushboolean(L, 0);
    return 1;
  }
  const int expected = lua_gettop(L) - 1 + 1;
  CUnit* other = LuaClassBinder<CUnit>::Check(L, lua_gettop(L));
  lua_remove(L, -1);
  if (!other) {
    lua_pushboolean(L, 0);
    return 1;
  }
  // This is the full 3D distance, including the height difference.
  const D3DXVECTOR3 d = other->m_vPosition - m_vPosition;
  lua_pushnumber(L, D3DXVec3Length(&d));
  StackLines(L, "ERROR: Function Unit:GetDistanceToUnit stack size error. \n", expected);
  return 1;
}

int CUnit::GetDistanceToObject(lua_State* L) {
  if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1)) {
    LogBadArgument("Units Error: bad parameters at function Unit::GetDistanceToObject()\n");
    lua_pushboolean(L, 0);
    return 1;
  }
  const int expected = lua_gettop(L) - 1 + 1;
  lua_Object* wrapper = LuaClassBinder<lua_Object>::Check(L, lua_gettop(L));
  lua_remove(L, -1);
  if (!wrapper || !wrapper->GetObject()) {
    lua_pushboolean(L, 0);
    return 1;
  }
  const float* w = wrapper->GetObject()->GetWorldPosition();
  const D3DXVECTOR3 d = D3DXVECTOR3(w[0], w[1], w[2]) - m_vPosition;
  lua_pushnumber(L, D3DXVec3Length(&d));
  LuaStackCheck(L, "CUnit::GetDistanceToObject", expected);
  return 1;
}
