/*
 * Implements the script-driven unit record: its construction and deletion, its Lua coroutines, the
 * per-frame update, frustum culling, the bounding box and the debug drawing. MakeCoroutine runs
 * CreateStep protected and stores a registry reference per thread in m_Coroutines.
 * UpdateCoroutines calls the manager's resume function each frame with each thread and the unit's
 * script object, whose reference is taken lazily by RefGlobalStep. UpdateBoundingBox keeps eight
 * local-space corners, which IsInFrustum and DrawBoundingBox move through the root node's world
 * matrix. The destructor detaches the script userdata and releases every registry reference the
 * record holds.
 */
#include "engine/scripting/Unit.h"

#include "engine/core/Log.h"
#include "engine/core/lua/LuaSandbox.h"
#include "engine/debug/DebugInfo.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Object.h"
#include "engine/scripting/LuaCalls.h"
#include "engine/scripting/LuaGlobals.h"
#include "engine/scripting/UnitLua.h"
#include "engine/scripting/UnitManager.h"

#include <crtrand.h>

#include <cfloat>
#include <cstdio>

CUnit* CUnit::LuaCreate(lua_State* L) {
  // Null when allocation fails; the state is kept so the destructor can release the registry
  // references taken on it.
  CUnit* unit = new (std::nothrow) CUnit();
  if (unit) unit->m_pLuaState = L;
  return unit;
}

using unitlua::kUnset;
using unitlua::kPi;

namespace {

// In: 1 the unit's global name, 2 the function name, 3 the coroutine's global name (light userdata).
// Out: whether create succeeded, the thread or the error, and the registry reference taken to it.
int CreateStep(lua_State* L) {
  // The light userdata are borrowed from the caller's std::strings and stay valid only for the
  // duration of the protected call that runs this step.
  const char* unit = static_cast<const char*>(lua_touserdata(L, 1));
  const char* function = static_cast<const char*>(lua_touserdata(L, 2));
  const char* global = static_cast<const char*>(lua_touserdata(L, 3));
  lua_settop(L, 0);
  // When the state lacks the coroutine library, indexing the nil global raises out of this step,
  // and MakeCoroutine's outer pcall reports it.
  lua_getglobal(L, "coroutine");
  lua_getfield(L, -1, "create");
  lua_getglobal(L, unit);
  lua_getfield(L, -1, function);
  // Leaves the create function and the unit's function on the stack, with the unit table dropped.
  lua_remove(L, -2);
  // The inner pcall catches a failing create, so the step still returns normally, with either the
  // thread or the error message as its one result.
  const bool ok = lua_pcall(L, 1, 1, 0) == LUA_OK;
  lua_pushboolean(L, ok);
  // Stack is now: ok, result.
  lua_insert(L, -2);
  lua_pushvalue(L, -1);
  // luaL_ref pops the copy, so the reference (to the thread, or to the error text) comes back as
  // an integer above the result.
  lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
  lua_pushvalue(L, -2);
  // The raw set consumes this second copy, leaving ok, result, ref as the three returns.
  LuaRawSetGlobal(L, global);
  return 3;
}

// Takes the registry reference of the global (a unit's script object); run protected.
int RefGlobalStep(lua_State* L) {
  const char* name = static_cast<const char*>(lua_touserdata(L, 1));
  LuaRawGetGlobal(L, name);
  // For a nil global luaL_ref returns LUA_REFNIL (-1), the same value UpdateCoroutines treats as
  // "no object yet", so the lookup is retried the next frame.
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
  // The draws go into named locals so their order is fixed: the first draw feeds y and the second
  // feeds x, whereas argument evaluation order would be unspecified.
  const int first = rand();
  const int second = rand();
  m_vDirection = D3DXVECTOR3(float(second) * 3.0518509e-05f, float(first) * 3.0518509e-05f, 0.0f);
  D3DXVec3Normalize(&m_vDirection, &m_vDirection);
  m_BoundingBoxCorners.reserve(8);
  // Member initialisers have already run, so this copies the default speed of 10.
  m_fDestSpeed = m_fSpeed;
}

CUnit::~CUnit() {
  if (m_pRootDummy) {
    // The mesh is hidden before the record goes away, so nothing drawn still belongs to a deleted
    // unit.
    if (m_pRootDummy->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(m_pRootDummy)->m_bVisible = false;
    for (Object* child : m_pRootDummy->GetChildren())
      if (child->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(child)->SetVisible(false, true);
  }
  // Done before the Lua cleanup, so the manager stops reaching this record during the rest of the
  // teardown.
  if (m_pManager) m_pManager->ForgetUnit(this);
  if (m_bOutputDebugInfo) LogMessage("\tUnit \"%s\" deleted.\n", m_sName.c_str());
  lua_State* L = m_pLuaState;
  if (L) {
    // The script object stays; its calls now log instead of reaching the freed record.
    if (m_nLuaRef != -1) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, m_nLuaRef);
      LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(luaL_testudata(L, -1, LuaClassName()));
      // Both the class name and the pointer are checked, so a userdata that no longer points here
      // is left untouched.
      if (ud && ud->m_pObject == this) ud->m_pObject = nullptr;
      lua_pop(L, 1);
      luaL_unref(L, LUA_REGISTRYINDEX, m_nLuaRef);
    }
    // Entries holding LUA_NOREF are harmless here, since luaL_unref ignores LUA_NOREF and
    // LUA_REFNIL.
    for (const UnitCoroutine& c : m_Coroutines) luaL_unref(L, LUA_REGISTRYINDEX, c.ref);
  }
  delete m_pAnimationController;
}

void CUnit::SetGeomObject(GeomObject* object) {
  m_pGeomObject = object;
  // A null object clears the pointer but keeps the previous radius and box.
  if (!object) return;
  const D3DXVECTOR3 lo = object->GetWorldBoundsMin(false);
  const D3DXVECTOR3 hi = object->GetWorldBoundsMax(false);
  const float halfY = (hi.y - lo.y) / 2.0f;
  const float halfX = (hi.x - lo.x) / 2.0f;
  // The radius is the larger half-extent in x or y, with z ignored. Example: x spanning -2..2 and
  // y spanning -1..5 give halfX 2 and halfY 3, so the radius is 3.
  m_fRadius = halfY > halfX ? halfY : halfX;
  UpdateBoundingBox();
}

void CUnit::UpdateBoundingBox() {
  if (!m_pGeomObject) return;
  const D3DXVECTOR3& lo = m_pGeomObject->GetLocalBoundsMin();
  const D3DXVECTOR3& hi = m_pGeomObject->GetLocalBoundsMax();
  // Each side grows by extent × (scale − 1) / 2, scaling the box about its centre. Example: x
  // spanning 0..4 at scale 1.5 gives a growth of 1, so x spans -1..5 and the width is 6 = 4 × 1.5.
  const D3DXVECTOR3 grow = (hi - lo) * ((m_fBoundingBoxScale - 1.0f) / 2.0f);
  const D3DXVECTOR3 a = lo - grow, b = hi + grow;
  // Corners 0–3 form the face at the low z and 4–7 the same loop at the high z; DrawBoundingBox's
  // edge table depends on this order.
  m_BoundingBoxCorners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, a.z),
                          D3DXVECTOR3(a.x, b.y, a.z), D3DXVECTOR3(a.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, b.z),
                          D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, b.y, b.z)};
}

void CUnit::MakeCoroutine(lua_State* L, const std::string& function, const std::string& global, const char* error) {
  m_pLuaState = L;
  // The three results are read at top+1..top+3, and the stack is restored to this height
  // afterwards.
  const int top = lua_gettop(L);
  int status;
  {
    LuaSandbox::Entry entry(L, luacalls::g_nFrameBudget);
    lua_pushcfunction(L, CreateStep);
    lua_pushlightuserdata(L, const_cast<char*>(m_sName.c_str()));
    lua_pushlightuserdata(L, const_cast<char*>(function.c_str()));
    lua_pushlightuserdata(L, const_cast<char*>(global.c_str()));
    // On failure lua_pcall leaves only the error message, which is why the log reads index -1 in
    // that case.
    status = lua_pcall(L, 3, 3, 0);
  }
  // There are two failure kinds: the step itself raised (status), or create failed (false at
  // top+1, with the message at top+2).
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
  // The suffix is the count plus one. Example: after CreateCoroutine has added "_coroutine", the
  // first AddCoroutine names its global "_coroutine2".
  std::snprintf(number, sizeof number, "%zd", static_cast<ssize_t>(m_Coroutines.size() + 1));
  MakeCoroutine(L, function, m_sName + "_coroutine" + number,
                "Error in CUnit::AddCoroutine (unit: %s, coroutine: %s).\n");
}

void CUnit::Update(lua_State* L) {
  UpdateAnimationSet();
  UpdateCoroutines(L);
  // The culling runs before software skinning because UpdateSoftwareSkinnedHierarchy reads the
  // m_bInFrustum it sets.
  if (m_bUseFrustumCulling) ApplyFrustumCulling();
  UpdateSoftwareSkinnedHierarchy();
  UpdateSpeedDependentAnimations();
  UpdateCollisionAnimation();
  if (m_bOutputDebugInfo) DrawDebugInfo();
  // Debug strings added by scripts during this frame's resume are drawn once by DrawDebugInfo and
  // then dropped.
  m_DebugStrings.clear();
}

void CUnit::UpdateCoroutines(lua_State* L) {
  // Without a manager the registry lookup of LUA_NOREF yields nil, so each resume fails, is
  // logged, and its coroutine is marked finished.
  const int resumeRef = m_pManager ? m_pManager->GetResumeRef() : LUA_NOREF;
  // An index loop that re-reads size() is used because a script's resume may append coroutines,
  // and a push_back would invalidate iterators.
  for (size_t i = 0; i < m_Coroutines.size(); ++i) {
    if (m_Coroutines[i].finished) continue;
    const int top = lua_gettop(L);
    if (m_nLuaRef == -1) {
      lua_pushcfunction(L, RefGlobalStep);
      lua_pushlightuserdata(L, const_cast<char*>(m_sName.c_str()));
      if (lua_pcall(L, 1, 1, 0) == LUA_OK) m_nLuaRef = int(lua_tointeger(L, -1));
      lua_settop(L, top);
      // With no script object yet, every remaining coroutine waits for the next frame.
      if (m_nLuaRef == -1) break;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, resumeRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Coroutines[i].ref);
    // The call is resume function(thread, unit object).
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_nLuaRef);
    int status;
    {
      LuaSandbox::Entry entry(L, luacalls::g_nFrameBudget);
      status = lua_pcall(L, 2, LUA_MULTRET, 0);
    }
    const int results = lua_gettop(L) - top;
    // A reply of exactly two values, a false boolean followed by a message, counts as a failure,
    // just as an error raised by the call does.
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
}

void CUnit::ApplyFrustumCulling() {
  // The result is cached for IsInFrustumCached and for the software skinning step.
  m_bInFrustum = IsInFrustum();
  if (m_pGeomObject) m_pGeomObject->SetVisible(m_bInFrustum, true);
  // Skinning is held off while the unit is outside the frustum.
  m_pAnimationController->SetSkinningEnabled(m_bInFrustum);
}

// Figures skinned in software need their bones posed before the draw: the hierarchy is updated now,
// with the skinning modifiers held off while it runs.
void CUnit::UpdateSoftwareSkinnedHierarchy() {
  if (!m_pGeomObject || !m_pRootDummy || m_pGeomObject->IsHardwareSkinningEnabled() || !m_pGeomObject->IsVisible() ||
      !m_bInFrustum)
    return;
  m_pAnimationController->SetSkinningEnabled(false);
  D3DXMATRIX parent;
  // A root without a parent is posed from the identity matrix.
  if (m_pRootDummy->GetParent())
    parent = m_pRootDummy->GetParent()->GetWorldMatrix();
  else
    D3DXMatrixIdentity(&parent);
  m_pRootDummy->UpdateWorldMatrix(parent);
  m_pRootDummy->UpdateHierarchy();
  m_pAnimationController->SetSkinningEnabled(true);
}

void CUnit::UpdateSpeedDependentAnimations() {
  for (const SpeedDependentAnimation& entry : m_SpeedDependentAnimations) {
    float rate = m_fSpeed / entry.referenceSpeed;
    // Example: a speed of 10, a reference of 5 and a scale of 2 give a rate of 1. A scale that is
    // not positive leaves the rate undivided.
    if (m_fScale > 0.0f) rate /= m_fScale;
    m_pAnimationController->SetAnimationSpeed(entry.animation, rate);
  }
}

void CUnit::UpdateCollisionAnimation() {
  // This only runs while a collision is in progress or has just ended, and only when the external
  // animation is enabled.
  if (!(m_bInCollision || m_bCollisionEnded) || !m_bEnableCollisionExternalAnimation) return;
  if (m_bCollisionEnded) {
    // When the collision ends, the animation from before it is restarted once and the end flag is
    // cleared.
    m_pAnimationController->StartWithParameters(m_LastAnimation);
    m_bCollisionEnded = false;
  } else if (!m_pAnimationController->IsAnimationStarted(m_CollisionAnimation.name)) {
    m_pAnimationController->StartWithParameters(m_CollisionAnimation);
  }
}

bool CUnit::IsInFrustum() {
  // With no box or no root node the unit counts as outside the frustum.
  if (m_BoundingBoxCorners.empty() || !m_pRootDummy) return false;
  D3DXVECTOR3 corners[8];
  const size_t count = m_BoundingBoxCorners.size() < 8 ? m_BoundingBoxCorners.size() : 8;
  for (size_t i = 0; i < count; ++i)
    D3DXVec3TransformCoord(&corners[i], &m_BoundingBoxCorners[i], &m_pRootDummy->GetWorldMatrix());
  const D3DXPLANE* planes = Camera::GetScenePlanes();
  for (int p = 0; p < 6; ++p) {
    bool inside = false;
    // For each plane, at least one corner must lie on its positive side; the box is rejected only
    // when all corners are behind one plane.
    for (size_t i = 0; i < count && !inside; ++i) inside = D3DXPlaneDotCoord(&planes[p], &corners[i]) > 0.0f;
    if (!inside) return false;
  }
  return true;
}

bool CUnit::IsInFrustumCached() { return m_bUseFrustumCulling ? m_bInFrustum : IsInFrustum(); }

void CUnit::SetUsageFrustumCulling(bool on) {
  m_bUseFrustumCulling = on;
  // Turning culling off restores the visibility and skinning that the last culling may have
  // disabled.
  if (on) return;
  if (m_pGeomObject) m_pGeomObject->SetVisible(true, true);
  m_pAnimationController->SetSkinningEnabled(true);
}

void CUnit::SetVisible(bool visible) {
  if (!m_pGeomObject || !m_pRootDummy) return;
  // Only a geometry node has a visible flag of its own; a plain root node is left as it is.
  if (m_pRootDummy->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(m_pRootDummy)->m_bVisible = visible;
  for (Object* child : m_pRootDummy->GetChildren())
    if (child->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

std::string CUnit::GetStateName() const {
  switch (m_nState) {
    case 1: return "Moving";
    case 2: return "Resolve";
    case 3: return "Avoid";
    default: return std::string();
  }
}

void CUnit::DrawDebugInfo() {
  CDebugInfo* debug = CDebugInfo::GetInstance();
  if (!debug) return;
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  if (states && states->GetDevice()) {
    const D3DXMATRIX& view = states->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX& projection = states->GetTransform(D3DTS_PROJECTION);
    D3DXVECTOR4 eye, clip;
    D3DXVec3Transform(&eye, &m_vPosition, &view);
    D3DXVec4Transform(&clip, &eye, &projection);
    D3DVIEWPORT9 viewport = {};
    states->GetDevice()->GetViewport(&viewport);
    // When w is 0 the projected coordinate is set to 2, which lies outside (-1, 1), so no text is
    // drawn.
    const float px = clip.w != 0.0f ? clip.x / clip.w : 2.0f;
    const float py = clip.w != 0.0f ? clip.y / clip.w : 2.0f;
    if (eye.z > 0.0f && px > -1.0f && px < 1.0f && py > -1.0f && py < 1.0f) {
      // Normalised coordinates are mapped to pixels with y flipped. Example: px 0 on an 800-pixel
      // width gives x 400, and py 0.5 on a 600-pixel height gives y 150 (with viewport origin 0).
      const float x = float(viewport.X) + (px + 1.0f) * float(viewport.Width) / 2.0f;
      float y = float(viewport.Y) + (1.0f - py) * float(viewport.Height) / 2.0f;
      const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
      std::vector<std::string> lines{m_sName,
                                     FormatString("Angle: %f", m_fAngle * 57.295776f),
                                     FormatString("Speed: %f", m_fSpeed),
                                     FormatString("State: %s", GetStateName().c_str()),
                                     FormatString("Position: %.1f, %.1f, %.1f", m_vPosition.x, m_vPosition.y,
                                                  m_vPosition.z)};
      lines.insert(lines.end(), m_DebugStrings.begin(), m_DebugStrings.end());
      for (const auto& variable : m_Variables) lines.push_back(variable.first + ": " + variable.second);
      for (const std::string& line : lines) {
        debug->DrawText(uint32_t(x), uint32_t(y), line, white, false);
        // Lines are stacked 10 pixels apart.
        y += 10.0f;
      }
    }
  }
  // A negative radius falls back to a length of 100; otherwise the length is five radii.
  const float length = 5.0f * m_fRadius < 0.0f ? 100.0f : 5.0f * m_fRadius;
  // Draws a triangle from the position to the tip along the heading, up to a point half a length
  // above in z, and back.
  auto triangle = [&](const D3DXVECTOR3& heading, const D3DXCOLOR& colour) {
    const D3DXVECTOR3 tip = m_vPosition + heading * length;
    const D3DXVECTOR3 mid = m_vPosition + D3DXVECTOR3(0.0f, 0.0f, length / 2.0f);
    debug->AddLine(m_vPosition, tip, colour);
    debug->AddLine(m_vPosition, mid, colour);
    debug->AddLine(tip, mid, colour);
  };
  triangle(m_vDirection, D3DXCOLOR(1.0f, 0.0f, 0.0f, 1.0f));
  if (m_vTurnStartDirection != kUnset) triangle(m_vTurnStartDirection, D3DXCOLOR(0.0f, 0.0f, 1.0f, 1.0f));
  m_Path.DebugDraw(debug);
  debug->AddDiamond(m_vDestination, 10.0f, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
  DrawBoundingBox();
}

void CUnit::DrawBoundingBox() {
  CDebugInfo* debug = CDebugInfo::GetInstance();
  // All eight corners are needed to draw the twelve edges.
  if (!debug || m_BoundingBoxCorners.size() < 8 || !m_pRootDummy) return;
  D3DXVECTOR3 c[8];
  for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&c[i], &m_BoundingBoxCorners[size_t(i)], &m_pRootDummy->GetWorldMatrix());
  // The first four edges loop the low face, the next four loop the high face, and the last four
  // join the two faces, in the corner order of UpdateBoundingBox.
  static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& edge : kEdges) debug->AddLine(c[edge[0]], c[edge[1]], D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
}

// Only the listed motion, collision, culling and scale settings are copied; the position, path,
// name, coroutines and script reference stay as they are.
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

