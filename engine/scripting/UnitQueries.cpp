// What the scripts ask their unit: where it could go, who is near or in sight, what its scene objects
// are called, its notes; and scene objects attached to it and detached again.
#include "engine/core/Log.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Object.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/LuaGlobals.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitLua.h"
#include "engine/scripting/UnitManager.h"
#include "engine/scripting/lua_Object.h"

#include <cmath>

using namespace unitlua;

// Up to five random surface nodes are drawn. The first one that is free, and that can be placed on
// the surface when surface heights are used, is kept. The point is written only on success.
// Without an initialised surface all five attempts are skipped and false is returned.
bool CUnit::GetRandomFreeSurfacePosition(D3DXVECTOR3& point) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!IsSurfaceInitialized()) continue;
    D3DXVECTOR3 candidate;
    if (!RandomSurfaceNode(candidate) || !IsPointFree(candidate)) continue;
    if (m_bGetPositionFromSurface && !PlaceOnSurface(candidate, candidate.x, candidate.y)) continue;
    point = candidate;
    return true;
  }
  return false;
}

D3DXVECTOR3 CUnit::GetRandomSurfacePosition() {
  D3DXVECTOR3 point(0.0f, 0.0f, 0.0f);
  // Failure yields the origin, which callers cannot tell apart from a real node at (0,0,0).
  if (!GetRandomFreeSurfacePosition(point)) point = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  return point;
}

// The ring draw checks neither occupancy nor surface placement. Only when it finds no node does
// this fall back to a free random node, and after that to the origin.
D3DXVECTOR3 CUnit::GetRandomSurfacePositionEx(const D3DXVECTOR3& centre, float minimum, float maximum) {
  D3DXVECTOR3 point(0.0f, 0.0f, 0.0f);
  if (IsSurfaceInitialized() && RandomSurfaceNodeInRing(centre, minimum, maximum, point)) return point;
  return GetRandomSurfacePosition();
}

// The angle from the facing direction to the other unit is compared with half the field of view,
// in radians because AngleBetween uses atan2. With m_fFOV 1.6, a unit 0.7 off-axis is seen and one
// 0.9 off is not. A unit never sees itself.
bool CUnit::IsInFOV(const CUnit& other) const {
  if (&other == this) return false;
  D3DXVECTOR3 toOther = other.m_vPosition - m_vPosition;
  D3DXVec3Normalize(&toOther, &toOther);
  return AngleBetween(m_vDirection, toOther) <= m_fFOV * 0.5f;
}

std::string CUnit::GetGeomObjectName() const {
  return m_pGeomObject ? static_cast<CObjectInformation*>(m_pGeomObject)->GetName() : std::string();
}

std::string CUnit::GetRootDummyName() const { return m_pRootDummy ? m_pRootDummy->GetName() : std::string(); }

// The pointer refers into the stored entry, so callers should read it before that variable is set
// again.
const std::string* CUnit::GetVariable(const std::string& name) const {
  auto found = m_Variables.find(name);
  return found == m_Variables.end() ? nullptr : &found->second;
}

int CUnit::GetRandomSurfacePosition(lua_State* L) {
  // One optional argument is allowed; if it is not nil it must be a number, and it is popped and
  // discarded.
  if (lua_gettop(L) == 1 && !lua_isnil(L, -1)) {
    float ignored;
    if (!PopNumber(L, ignored)) {
      LogBadArgument("Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n");
      return 0;
    }
  }
  D3DXVECTOR3 point;
  // Unlike the C++ overload, failure gives nil here rather than the origin.
  if (GetRandomFreeSurfacePosition(point))
    PushVector(L, point);
  else
    lua_pushnil(L);
  return 1;
}

int CUnit::GetRandomSurfacePositionEx(lua_State* L) {
  const int expected = lua_gettop(L) - 5 + 1;
  float maximum, minimum;
  D3DXVECTOR3 centre;
  // Arguments come off the stack last first, so the reported number follows script order. With (x,
  // y, z, "a", 10) the maximum reads fine, the minimum fails, and 4 is reported; PopPoint supplies
  // 3, 2 or 1.
  const int failed = !PopNumber(L, maximum) ? 5 : !PopNumber(L, minimum) ? 4 : PopPoint(L, centre);
  if (failed) {
    LogBadArgument(
        FormatString("Units Error: bad parameter(%d) at function Unit::GetRandomSurfacePositionEx expected number \n", failed)
            .c_str());
    return 0;
  }
  PushVector(L, GetRandomSurfacePositionEx(centre, minimum, maximum));
  LuaStackCheck(L, "CUnit::GetRandomSurfacePositionEx", expected);
  return 1;
}

int CUnit::GetRandomSurfacePositionCollection(lua_State* L) {
  const int expected = lua_gettop(L) - 1 + 1;
  std::string name;
  if (!PopString(L, name)) {
    LogBadArgument("Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n");
    return 0;
  }
  // Without a manager the origin is pushed.
  PushVector(L, m_pManager ? m_pManager->GetRandomCollectionPosition(name) : D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  LuaStackCheck(L, "CUnit::GetRandomSurfacePositionCollection", expected);
  return 1;
}

int CUnit::IsValidSurfacePosition(lua_State* L) {
  const int expected = lua_gettop(L) - 3 + 1;
  D3DXVECTOR3 point;
  // PopPoint returns the script index of the first bad coordinate, checked from the end, or 0.
  // Every error case falls through to push false.
  switch (PopPoint(L, point)) {
    case 3: LogBadArgument("Units Error: bad parameter(3) at function Unit::IsValidSurfacePosition\n"); break;
    case 2: LogBadArgument("Units Error: bad parameter(2) at function Unit::IsValidSurfacePosition\n"); break;
    case 1: LogBadArgument("Units Error: bad parameter(1) at function Unit::IsValidSurfacePosition\n"); break;
    default: {
      // This is also true whenever the unit has no initialised surface.
      lua_pushboolean(L, SurfacePositionAt(point, point.x, point.y));
      LuaStackCheck(L, "CUnit::IsValidSurfacePosition", expected);
      return 1;
    }
  }
  lua_pushboolean(L, 0);
  return 1;
}

int CUnit::LuaGetNearestUnit(lua_State* L) {
  const int expected = lua_gettop(L) + 1;
  // The nearest unit is pushed as the global with its name, so the script gets whatever that
  // global holds, or nil if there is none.
  if (CUnit* nearest = GetNearestUnit())
    LuaRawGetGlobal(L, nearest->m_sName.c_str());
  else
    lua_pushnil(L);
  LuaStackCheck(L, "CUnit::GetNearestUnit", expected);
  return 1;
}

int CUnit::SetFOV(lua_State* L) {
  return SetProfileValue(L, m_fFOV, "Error at function CUnit::SetFOV bad parameter 1, expected number.\n",
                         "CUnit::SetFOV", -FLT_MAX);
}

int CUnit::IsInFOV(lua_State* L) {
  if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1)) {
    LogBadArgument("Error at function CUnit::IsInfront bad parameter 1, expected unit.\n");
    lua_pushboolean(L, 0);
    return 1;
  }
  const int expected = lua_gettop(L) - 1 + 1;
  CUnit* other = LuaClassBinder<CUnit>::Check(L, lua_gettop(L));
  lua_remove(L, -1);
  // The result is also false when the userdata is not a unit.
  lua_pushboolean(L, other && IsInFOV(*other));
  LuaStackCheck(L, "CUnit::IsInfront", expected);
  return 1;
}

int CUnit::GetGeomObjectName(lua_State* L) {
  const int expected = lua_gettop(L) + 1;
  lua_pushstring(L, GetGeomObjectName().c_str());
  LuaStackCheck(L, "CUnit::GetGeomObjectName", expected);
  return 1;
}

int CUnit::GetRootDummyName(lua_State* L) {
  const int expected = lua_gettop(L) + 1;
  lua_pushstring(L, GetRootDummyName().c_str());
  LuaStackCheck(L, "CUnit::GetRootDummyName", expected);
  return 1;
}

int CUnit::SetVariable(lua_State* L) {
  const int expected = lua_gettop(L) - 2;
  std::string value, name;
  // The value is the second argument and so lies on top; it must be popped before the name.
  if (!PopString(L, value)) {
    LogBadArgument("Error at function CUnit::SetVariable bad parameter 2, expected string.\n");
    return 0;
  }
  if (!PopString(L, name)) {
    LogBadArgument("Error at function CUnit::SetVariable bad parameter 1, expected string.\n");
    return 0;
  }
  SetVariable(name, value);
  LuaStackCheck(L, "CUnit::SetVariable", expected);
  return 0;
}

int CUnit::GetVariable(lua_State* L) {
  const int expected = lua_gettop(L) - 1 + 1;
  std::string name;
  if (!PopString(L, name)) {
    LogBadArgument("Error at function CUnit::GetVariable bad parameter 1, expected string.\n");
    lua_pushnil(L);
    return 1;
  }
  // The length is passed explicitly, so stored values that contain zero bytes come back whole.
  if (const std::string* value = GetVariable(name))
    lua_pushlstring(L, value->data(), value->size());
  else
    lua_pushnil(L);
  LuaStackCheck(L, "CUnit::GetVariable", expected);
  return 1;
}

// Moves the node below the unit's root node (link) or below the scene's root (unlink) keeping its
// world matrix.
int CUnit::Relink(lua_State* L, bool link) {
  if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1)) {
    LogBadArgument(link ? "Units Error: bad parameters at function Unit::Link\n"
                        : "Units Error: bad parameters at function Unit::UnLink\n");
    return 0;
  }
  lua_Object* wrapper = LuaClassBinder<lua_Object>::Check(L, lua_gettop(L));
  lua_remove(L, -1);
  if (!wrapper) {
    LogBadArgument(link ? "CUnit::Link wrong argument passed\n" : "CUnit::Unlink wrong argument passed\n");
    return 0;
  }
  Object* node = wrapper->GetObject();
  if (!node) {
    LogBadArgument(link ? "CUnit::Link lua_Object does not have attached Object\n"
                        : "CUnit::Unlink lua_Object does not have attached Object\n");
    return 0;
  }
  // Link hangs the node under the unit's root dummy and unlink hangs it under the scene root;
  // without that target nothing is changed.
  Object* target = link ? m_pRootDummy : (m_pScene ? m_pScene->GetRoot() : nullptr);
  if (!target) return 0;
  D3DXMATRIX parentWorld, inverse, local;
  // A node without a parent has its local matrix as its world matrix, hence the identity.
  if (node->GetParent())
    parentWorld = node->GetParent()->GetWorldMatrix();
  else
    D3DXMatrixIdentity(&parentWorld);
  if (!D3DXMatrixInverse(&inverse, nullptr, &target->GetWorldMatrix())) {
    // A unit scaled to nothing has no inverse: the node stays where it hangs.
    LogMessage(link ? "CUnit::Link cannot invert the world matrix of unit \"%s\"\n"
                    : "CUnit::Unlink cannot invert the world matrix of the scene root for unit \"%s\"\n",
               m_sName.c_str());
    return 0;
  }
  // The new local matrix is the old local times the old parent's world times the inverse of the
  // target's world, which keeps the node's world matrix in D3DX row-vector order. A node at world
  // x 12 placed under a target at x 10 gets local x 2.
  D3DXMatrixMultiply(&local, &node->GetLocalMatrix(), &parentWorld);
  D3DXMatrixMultiply(&local, &local, &inverse);
  node->SetLocalMatrix(local);
  if (node->IsStatic()) node->ClearStatic();
  // The old parent is detached only after the matrix is built, because its world matrix is needed
  // above. Unlink detaches only from the root dummy, not from any other parent.
  if (link) {
    if (node->GetParent()) node->GetParent()->RemoveChild(node);
  } else if (m_pRootDummy) {
    m_pRootDummy->RemoveChild(node);
  }
  target->AddChild(node);
  return 0;
}

int CUnit::Link(lua_State* L) { return Relink(L, true); }
int CUnit::Unlink(lua_State* L) { return Relink(L, false); }

int CUnit::SetPositionFromObject(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  // With an empty stack, index 1 is checked instead of 0.
  lua_Object* wrapper = LuaClassBinder<lua_Object>::Check(L, lua_gettop(L) > 0 ? lua_gettop(L) : 1);
  lua_remove(L, -1);
  Object* node = wrapper ? wrapper->GetObject() : nullptr;
  if (!node) return 0;
  const D3DXMATRIX& m = node->GetWorldMatrix();
  // Rows 4 of a D3DX world matrix hold the translation.
  m_vPosition = D3DXVECTOR3(m._41, m._42, m._43);
  // The yaw comes from the matrix's second row, and the test on asin(m._13) picks which
  // quarter-turn offset applies. The direction is then rebuilt from +X by that angle.
  const float a = std::atan2(m._21, m._22);
  const float angle = std::asin(m._13) < kPi / 2.0f ? -a - kPi / 2.0f : a - kPi / 2.0f;
  m_vDirection = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
  RotateDirection(angle);
  // Smooth rotation is off only for this update and is restored afterwards, so the script's own
  // setting is kept.
  const bool smooth = m_bUseSmoothRotation;
  m_bUseSmoothRotation = false;
  UpdateTransform(m_vPosition.z);
  m_bUseSmoothRotation = smooth;
  LuaStackCheck(L, "lua_Object::SetPositionFromObject", expected);
  return 0;
}
