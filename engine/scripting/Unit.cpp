#include "engine/scripting/Unit.h"

#include "engine/core/Log.h"
#include "engine/core/lua/LuaSandbox.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Object.h"
#include "engine/scripting/LuaCalls.h"
#include "engine/scripting/LuaGlobals.h"
#include "engine/scripting/UnitManager.h"

#include <crtrand.h>

#include <cfloat>
#include <cstdio>

static const LuaMethodEntry<CUnit> kUnitMethods[] = {
    {"GetName", &CUnit::GetName},
    {"AddCoroutine", &CUnit::LuaAddCoroutine},
    {nullptr, nullptr},
};

const LuaMethodEntry<CUnit>* CUnit::LuaMethods() { return kUnitMethods; }

void RegisterUnit(lua_State* L) { LuaClassBinder<CUnit>::Register(L); }

CUnit* CUnit::LuaCreate(lua_State* L) {
  CUnit* unit = new (std::nothrow) CUnit();
  if (unit) unit->m_pLuaState = L;
  return unit;
}

namespace {
const D3DXVECTOR3 kUnset(FLT_MAX, FLT_MAX, FLT_MAX);
const float kPi = 3.14159265f;

// In: 1 the unit's global name, 2 the function name, 3 the coroutine's global name (light userdata).
// Out: whether create succeeded, the thread or the error, and the registry reference taken to it.
int CreateStep(lua_State* L) {
  const char* unit = static_cast<const char*>(lua_touserdata(L, 1));
  const char* function = static_cast<const char*>(lua_touserdata(L, 2));
  const char* global = static_cast<const char*>(lua_touserdata(L, 3));
  lua_settop(L, 0);
  lua_getglobal(L, "coroutine");
  lua_getfield(L, -1, "create");
  lua_getglobal(L, unit);
  lua_getfield(L, -1, function);
  lua_remove(L, -2);
  const bool ok = lua_pcall(L, 1, 1, 0) == LUA_OK;
  lua_pushboolean(L, ok);
  lua_insert(L, -2);
  lua_pushvalue(L, -1);
  lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
  lua_pushvalue(L, -2);
  LuaRawSetGlobal(L, global);
  return 3;
}

// Takes the registry reference of the global (a unit's script object); run protected.
int RefGlobalStep(lua_State* L) {
  const char* name = static_cast<const char*>(lua_touserdata(L, 1));
  LuaRawGetGlobal(L, name);
  lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
  return 1;
}
}  // namespace

CUnit::CUnit()
    : m_pAnimationController(new AnimationController()),
      m_vPosition(0.0f, 0.0f, 0.0f),
      m_vDestination(kUnset),
      m_Timer(nullptr, 1.0f),
      m_fAngle(FLT_MAX),
      m_fRotationSpeed(kPi / 2.0f),
      m_fMaxRotSpeed(kPi / 2.0f),
      m_fRotAccelerationDist(kPi / 4.0f),
      m_fRotDecelerationDist(kPi / 4.0f),
      m_vTurnStartDirection(kUnset),
      m_fFOV(kPi / 2.0f),
      m_vUserAngles(0.0f, 0.0f, 0.0f) {
  m_vRoundPathA = kUnset;
  m_vRoundPathB = kUnset;
  m_Timer.SetTime(0.0f);
  const int first = rand();
  const int second = rand();
  m_vDirection = D3DXVECTOR3(float(second) * 3.0518509e-05f, float(first) * 3.0518509e-05f, 0.0f);
  D3DXVec3Normalize(&m_vDirection, &m_vDirection);
  m_BoundingBoxCorners.reserve(8);
  m_fDestSpeed = m_fSpeed;
}

CUnit::~CUnit() {
  if (m_pRootDummy) {
    if (m_pRootDummy->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(m_pRootDummy)->m_bVisible = false;
    for (Object* child : m_pRootDummy->GetChildren())
      if (child->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(child)->SetVisible(false, true);
  }
  if (m_pManager) m_pManager->ForgetUnit(this);
  if (m_bOutputDebugInfo) LogMessage("\tUnit \"%s\" deleted.\n", m_sName.c_str());
  lua_State* L = m_pLuaState;
  if (L) {
    // The script object stays; its calls now log instead of reaching the freed record.
    if (m_nLuaRef != -1) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, m_nLuaRef);
      LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(luaL_testudata(L, -1, LuaClassName()));
      if (ud && ud->m_pObject == this) ud->m_pObject = nullptr;
      lua_pop(L, 1);
      luaL_unref(L, LUA_REGISTRYINDEX, m_nLuaRef);
    }
    for (const UnitCoroutine& c : m_Coroutines) luaL_unref(L, LUA_REGISTRYINDEX, c.ref);
  }
  delete m_pAnimationController;
}

void CUnit::SetGeomObject(GeomObject* object) {
  m_pGeomObject = object;
  if (!object) return;
  const D3DXVECTOR3 lo = object->GetWorldBoundsMin(false);
  const D3DXVECTOR3 hi = object->GetWorldBoundsMax(false);
  const float halfY = (hi.y - lo.y) / 2.0f;
  const float halfX = (hi.x - lo.x) / 2.0f;
  m_fRadius = halfY > halfX ? halfY : halfX;
  UpdateBoundingBox();
}

void CUnit::UpdateBoundingBox() {
  if (!m_pGeomObject) return;
  const D3DXVECTOR3& lo = m_pGeomObject->GetLocalBoundsMin();
  const D3DXVECTOR3& hi = m_pGeomObject->GetLocalBoundsMax();
  const D3DXVECTOR3 grow = (hi - lo) * ((m_fBoundingBoxScale - 1.0f) / 2.0f);
  const D3DXVECTOR3 a = lo - grow, b = hi + grow;
  m_BoundingBoxCorners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, a.z),
                          D3DXVECTOR3(a.x, b.y, a.z), D3DXVECTOR3(a.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, b.z),
                          D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, b.y, b.z)};
}

void CUnit::MakeCoroutine(lua_State* L, const std::string& function, const std::string& global, const char* error) {
  m_pLuaState = L;
  const int top = lua_gettop(L);
  int status;
  {
    LuaSandbox::Entry entry(L, luacalls::g_nFrameBudget);
    lua_pushcfunction(L, CreateStep);
    lua_pushlightuserdata(L, const_cast<char*>(m_sName.c_str()));
    lua_pushlightuserdata(L, const_cast<char*>(function.c_str()));
    lua_pushlightuserdata(L, const_cast<char*>(global.c_str()));
    status = lua_pcall(L, 3, 3, 0);
  }
  if (status != LUA_OK || !lua_toboolean(L, top + 1)) {
    LogMessage(error, m_sName.c_str(), function.c_str());
    LogMessage("LUA: %s\n", LuaErrorText(L, status != LUA_OK ? -1 : top + 2).c_str());
  }
  // Without a reference (the step itself failed) the entry is finished at once: nothing to resume.
  const int ref = status == LUA_OK ? int(lua_tointeger(L, top + 3)) : LUA_NOREF;
  lua_settop(L, top);
  m_Coroutines.push_back({global, ref, ref == LUA_NOREF});
}

void CUnit::CreateCoroutine(lua_State* L, const std::string& function) {
  MakeCoroutine(L, function, m_sName + "_coroutine", "Error in CUnit::CreateCoroutine (unit: %s, coroutine: %s).\n");
}

void CUnit::AddCoroutine(lua_State* L, const std::string& function) {
  char number[32];
  std::snprintf(number, sizeof number, "%zd", static_cast<ssize_t>(m_Coroutines.size() + 1));
  MakeCoroutine(L, function, m_sName + "_coroutine" + number,
                "Error in CUnit::AddCoroutine (unit: %s, coroutine: %s).\n");
}

void CUnit::Update(lua_State* L) {
  const int resumeRef = m_pManager ? m_pManager->GetResumeRef() : LUA_NOREF;
  for (size_t i = 0; i < m_Coroutines.size(); ++i) {
    if (m_Coroutines[i].finished) continue;
    const int top = lua_gettop(L);
    if (m_nLuaRef == -1) {
      lua_pushcfunction(L, RefGlobalStep);
      lua_pushlightuserdata(L, const_cast<char*>(m_sName.c_str()));
      if (lua_pcall(L, 1, 1, 0) == LUA_OK) m_nLuaRef = int(lua_tointeger(L, -1));
      lua_settop(L, top);
      if (m_nLuaRef == -1) break;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, resumeRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Coroutines[i].ref);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_nLuaRef);
    int status;
    {
      LuaSandbox::Entry entry(L, luacalls::g_nFrameBudget);
      status = lua_pcall(L, 2, LUA_MULTRET, 0);
    }
    const int results = lua_gettop(L) - top;
    const bool raised = status == LUA_OK && results == 2 && lua_type(L, top + 1) == LUA_TBOOLEAN &&
                        !lua_toboolean(L, top + 1);
    if (status != LUA_OK || raised) {
      // This unit may have been deleted by its own script during the resume: the entry is read again.
      LogMessage("Error while updating units (coroutine %s).\n", m_Coroutines[i].name.c_str());
      LogMessage("LUA: %s\n", LuaErrorText(L, -1).c_str());
      m_Coroutines[i].finished = true;
      lua_settop(L, top);
      luacalls::ReleaseCoroutine(L, m_Coroutines[i].ref, m_Coroutines[i].name.c_str());
      m_Coroutines[i].ref = LUA_NOREF;
    }
    lua_settop(L, top);
  }
  m_DebugStrings.clear();
}

void CUnit::CopyParameters(const CUnit& o) {
  m_fSpeed = o.m_fSpeed;
  m_fResolveTimeLeft = o.m_fResolveTimeLeft;
  m_fWaitUntil = o.m_fWaitUntil;
  m_fAngle = o.m_fAngle;
  m_fRotationSpeed = o.m_fRotationSpeed;
  m_fZPosChangeSpeed = o.m_fZPosChangeSpeed;
  m_nState = o.m_nState;
  m_nResolveSide = o.m_nResolveSide;
  m_bGetPositionFromSurface = o.m_bGetPositionFromSurface;
  m_bAllowPriorityWhileResolving = o.m_bAllowPriorityWhileResolving;
  m_bOutputDebugInfo = o.m_bOutputDebugInfo;
  m_bAllowAvoidingCollisions = o.m_bAllowAvoidingCollisions;
  m_fAvoidEndTime = o.m_fAvoidEndTime;
  m_bUseAcceleration = o.m_bUseAcceleration;
  m_fMaxSpeed = o.m_fMaxSpeed;
  m_fMinSpeed = o.m_fMinSpeed;
  m_fAccelerationDist = o.m_fAccelerationDist;
  m_fDecelerationDist = o.m_fDecelerationDist;
  m_bUseRotAcceleration = o.m_bUseRotAcceleration;
  m_fMaxRotSpeed = o.m_fMaxRotSpeed;
  m_fMinRotSpeed = o.m_fMinRotSpeed;
  m_fRotAccelerationDist = o.m_fRotAccelerationDist;
  m_fRotDecelerationDist = o.m_fRotDecelerationDist;
  m_bPushLowerPriorityFromPath = o.m_bPushLowerPriorityFromPath;
  m_bUseFrustumCulling = o.m_bUseFrustumCulling;
  m_fBoundingBoxScale = o.m_fBoundingBoxScale;
  m_fScale = o.m_fScale;
}

int CUnit::GetName(lua_State* L) {
  lua_pushstring(L, m_sName.c_str());
  return 1;
}

int CUnit::LuaAddCoroutine(lua_State* L) {
  std::string function;
  if (!LuaPopString(L, lua_gettop(L), function)) {
    LogMessage("Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n");
    LogMessage("\tUnit name: \"%s\"\n", m_sName.c_str());
    return 0;
  }
  const int expected = lua_gettop(L);
  AddCoroutine(L, function);
  LuaStackCheck(L, "CUnit::AddCoroutine", expected);
  return 0;
}
