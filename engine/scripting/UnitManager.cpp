/*
 * Keeps the scripts' units. Each unit is made on a scene dummy node and a geometry node, with or
 * without a Lua coroutine, and whole node hierarchies can be cloned under a name postfix so one
 * model can back several units. m_Units holds the units sorted by priority, and Update runs them
 * once a frame, deferring deletions until the pass ends. A grid of cells keyed by CellKey, with
 * m_Unplaced for positions outside it, answers neighbour queries in UnitsNear; UnitMoved has to
 * re-file a unit after it moves. The script methods take their arguments from the top of the stack
 * and log failures.
 */
#include "engine/scripting/UnitManager.h"

#include "engine/core/Log.h"
#include "engine/core/lua/LuaSandbox.h"
#include "engine/debug/DebugInfo.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/LuaGlobals.h"
#include "engine/scripting/Path.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/WalkSurface.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <map>
#include <set>

// The 16 entries in their order.
static const LuaMethodEntry<UnitManager> kManagerMethods[] = {
    {"AddUnit", &UnitManager::AddUnit},
    {"SetUsageFrustumCulling", &UnitManager::LuaSetUsageFrustumCulling},
    {"SetBoundingBoxScale", &UnitManager::LuaSetBoundingBoxScale},
    {"OutputDebugInfo", &UnitManager::OutputDebugInfo},
    {"Clone", &UnitManager::Clone},
    {"GetUnit", &UnitManager::GetUnit},
    {"AddCustomPathPoint", &UnitManager::LuaAddCustomPathPoint},
    {"BuildCustomPath", &UnitManager::LuaBuildCustomPath},
    {"RebuildCustomPath", &UnitManager::LuaRebuildCustomPath},
    {"SetPathLoop", &UnitManager::LuaSetPathLoop},
    {"GetCustomPathLength", &UnitManager::LuaGetCustomPathLength},
    {"AddNodesToCollectionByPosition", &UnitManager::AddNodesToCollectionByPosition},
    {"AddNodesToCollectionByBoundingBox", &UnitManager::AddNodesToCollectionByBoundingBox},
    {"ReversePathPoints", &UnitManager::LuaReversePathPoints},
    {"SetCloneUnitMeshes", &UnitManager::LuaSetCloneUnitMeshes},
    {"DeleteUnit", &UnitManager::LuaDeleteUnit},
    {nullptr, nullptr},
};

// The binder reads entries up to the null pair, so the order of the entries is the order in which
// they are registered.
const LuaMethodEntry<UnitManager>* UnitManager::LuaMethods() { return kManagerMethods; }

void RegisterUnitManager(lua_State* L) { LuaClassBinder<UnitManager>::Register(L); }

namespace {
// The map is allocated once and never deleted, so the counts are shared by every manager in the
// process. They last until ForgetNameCounts clears them.
std::map<std::string, int>& NameCounts() {
  static std::map<std::string, int>* counts = new std::map<std::string, int>();  // process-wide
  return *counts;
}

Object* FindNode(Scene* scene, const std::string& name) {
  if (!scene) return nullptr;
  auto it = scene->GetObjects().find(name);
  return it == scene->GetObjects().end() ? nullptr : it->second;
}

// Only geometry nodes count, so a plain node of that name gives null.
GeomObject* FindGeom(Scene* scene, const std::string& name) {
  Object* node = FindNode(scene, name);
  return node && node->GetType() == OBJECT_GEOMETRY ? static_cast<GeomObject*>(node) : nullptr;
}

bool TopIsBoolean(lua_State* L) { return lua_gettop(L) > 0 && lua_type(L, -1) == LUA_TBOOLEAN; }
}  // namespace

int UnitManager::CountOfName(const std::string& name) {
  auto it = NameCounts().find(name);
  return it == NameCounts().end() ? 0 : it->second;
}

void UnitManager::ForgetNameCounts() { NameCounts().clear(); }

// Keeps coroutine.resume in the registry. luaL_ref pops the function, and the pop after it removes
// the coroutine table. If the global is not a table, the reference is left unchanged. If resume is
// nil, luaL_ref returns LUA_REFNIL (-1), which the destructor skips.
void UnitManager::LuaAfterCreate(lua_State* L, UnitManager* manager) {
  lua_getglobal(L, "coroutine");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "resume");
  manager->m_nResumeRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
}

UnitManager::~UnitManager() {
  // Clearing the flag first makes any DeleteUnit reached from here delete at once instead of
  // queuing. The while loop ends only because deleting the front unit takes it out of m_Units.
  m_bUpdating = false;
  for (CUnit* unit : m_DeletedInPass) delete unit;
  m_DeletedInPass.clear();
  while (!m_Units.empty()) delete m_Units.front();
  ClearCustomPaths();
  if (m_pLuaState && m_nResumeRef != -1) luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, m_nResumeRef);
  LogMessage("Unit manager deleted. \n");
}

// Linear search by name; the first match wins.
CUnit* UnitManager::FindUnit(const std::string& name) const {
  for (CUnit* unit : m_Units)
    if (unit->m_sName == name) return unit;
  return nullptr;
}

CUnit* UnitManager::GetUnitByIndex(int index) const {
  return index < 0 || index >= int(m_Units.size()) ? nullptr : m_Units[size_t(index)];
}

bool UnitManager::IsPositionOccupied(const D3DXVECTOR3& p, const CUnit* unit) {
  // The candidates lie within this unit's radius plus the largest radius of any unit. For radii
  // 1.0 and 0.5, a distance of 1.2 counts as occupied. The negated test also counts a NaN distance
  // as occupied.
  for (const CUnit* other : UnitsNear(p.x, p.y, unit->m_fRadius + GetLargestRadius())) {
    if (other == unit) continue;
    const float dx = p.x - other->m_vPosition.x, dy = p.y - other->m_vPosition.y;
    if (!(std::sqrt(dx * dx + dy * dy) >= unit->m_fRadius + other->m_fRadius)) return true;
  }
  return false;
}

// The distance is the full 3D length. Ties keep the earlier unit in m_Units, and with no other
// unit the result is null.
CUnit* UnitManager::GetNearestUnit(const CUnit* unit) const {
  CUnit* nearest = nullptr;
  float best = 0.0f;
  for (CUnit* other : m_Units) {
    if (other == unit) continue;
    const D3DXVECTOR3 d = other->m_vPosition - unit->m_vPosition;
    const float distance = D3DXVec3Length(&d);
    if (!nearest || distance < best) {
      nearest = other;
      best = distance;
    }
  }
  return nearest;
}

// With no initialised surface or no node in the collection, the origin is returned.
D3DXVECTOR3 UnitManager::GetRandomCollectionPosition(const std::string& name) {
  NetNode* node = m_pWalkSurface && m_pWalkSurface->IsInitialized() ? m_pWalkSurface->m_Net.GetRandomCollectionNode(name)
                                                                     : nullptr;
  return node ? node->GetPosition() : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

bool UnitManager::IsUnitOverlapping(const CUnit* unit) { return IsPositionOccupied(unit->m_vPosition, unit); }

// Takes the unit out of the list, the grid and the update snapshot without deleting it.
void UnitManager::ForgetUnit(CUnit* unit) {
  m_Units.erase(std::remove(m_Units.begin(), m_Units.end(), unit), m_Units.end());
  GridRemove(unit);
  ListChanged();
  m_UpdateSnapshot.erase(std::remove(m_UpdateSnapshot.begin(), m_UpdateSnapshot.end(), unit), m_UpdateSnapshot.end());
}

void UnitManager::DeleteUnit(CUnit* unit) {
  // During an update pass the unit leaves the list and the grid at once, but the delete waits
  // until Update ends. A second request for the same unit is ignored.
  if (!m_bUpdating) {
    delete unit;
    return;
  }
  m_Units.erase(std::remove(m_Units.begin(), m_Units.end(), unit), m_Units.end());
  GridRemove(unit);
  ListChanged();
  if (std::find(m_DeletedInPass.begin(), m_DeletedInPass.end(), unit) == m_DeletedInPass.end())
    m_DeletedInPass.push_back(unit);
}

void UnitManager::DeleteUnitByName(const std::string& name) {
  if (CUnit* unit = FindUnit(name))
    DeleteUnit(unit);
  else
    LogMessage("Error while deleting unit. No unit with name. \"%s\"\n", name.c_str());
}

void UnitManager::Update(lua_State* L) {
  const int before = lua_gettop(L);
  // The pass runs over a copy, so units added during it first run on the next frame. Units deleted
  // in the pass are skipped.
  m_UpdateSnapshot = m_Units;
  m_bUpdating = true;
  for (size_t i = 0; i < m_UpdateSnapshot.size(); ++i) {
    CUnit* unit = m_UpdateSnapshot[i];
    if (std::find(m_DeletedInPass.begin(), m_DeletedInPass.end(), unit) != m_DeletedInPass.end()) continue;
    unit->Update(L);
  }
  m_bUpdating = false;
  m_UpdateSnapshot.clear();
  std::vector<CUnit*> deleted;
  // m_bUpdating is already false here, so a deletion caused by these deletes happens at once
  // rather than landing in m_DeletedInPass.
  deleted.swap(m_DeletedInPass);
  for (CUnit* unit : deleted) delete unit;
  const int after = lua_gettop(L);
  if (after != before) {
    LogMessage("ERROR: Function UnitManager:Update stack size error. \n");
    LogMessage("       Stack size before %d after %d\n", before, after);
  }
  // Paths are drawn only when debug output is on.
  if (m_bOutputDebugInfo)
    for (auto& path : m_CustomPaths) path.second->DebugDraw(CDebugInfo::GetInstance());
}

CUnit* UnitManager::CreateUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                               const std::string& functionName, lua_State* L) {
  return MakeUnit(dummyName, meshName, unitName, &functionName, L);
}

CUnit* UnitManager::CreateUnitWithoutScript(const std::string& dummyName, const std::string& meshName,
                                            const std::string& unitName) {
  return MakeUnit(dummyName, meshName, unitName, nullptr, nullptr);
}

CUnit* UnitManager::MakeUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                             const std::string* functionName, lua_State* L) {
  // The checks run in order: the dummy, then the mesh, then a unique unit name. The first failure
  // logs and returns null before anything is made.
  Object* dummy = FindNode(m_pScene, dummyName);
  if (!dummy) {
    LogMessage("Error while adding unit. Unit dummy name \"%s\" is incorrect\n", dummyName.c_str());
    return nullptr;
  }
  GeomObject* geom = FindGeom(m_pScene, meshName);
  if (!geom) {
    LogMessage("Error while adding unit. Unit mesh name \"%s\" is incorrect\n", meshName.c_str());
    return nullptr;
  }
  if (FindUnit(unitName)) {
    LogMessage("Error while adding unit. Unit with name \"%s\" already exist.\n", unitName.c_str());
    return nullptr;
  }
  CUnit* unit;
  if (functionName) {
    // On failure, the error value on the top is logged and popped. On success, the instance is
    // stored as the global named after the unit and also held by a registry reference in
    // m_nLuaRef.
    unit = LuaClassBinder<CUnit>::CreateInstance(L);
    if (!unit) {
      LogMessage("LUA: %s\n", LuaErrorText(L, -1).c_str());
      lua_pop(L, 1);
      return nullptr;
    }
    LuaRawSetGlobal(L, unitName.c_str());
    LuaRawGetGlobal(L, unitName.c_str());
    unit->m_nLuaRef = luaL_ref(L, LUA_REGISTRYINDEX);
  } else {
    unit = new (std::nothrow) CUnit();
    if (!unit) return nullptr;
  }
  unit->m_pRootDummy = dummy;
  const float* w = dummy->GetWorldPosition();
  unit->m_vPosition = D3DXVECTOR3(w[0], w[1], w[2]);
  unit->SetGeomObject(geom);
  unit->m_sName = unitName;
  if (m_pScene) unit->m_pScene = m_pScene;
  if (m_pWalkSurface) unit->SetWalkSurface(m_pWalkSurface);
  // Each new unit gets the next priority number. The stable sort keeps units of equal priority in
  // the order they were added.
  unit->m_nPriority = m_nNextPriority++;
  unit->m_pManager = this;
  if (functionName) unit->CreateCoroutine(L, *functionName);
  m_Units.push_back(unit);
  ++m_nObjectsMade;
  std::stable_sort(m_Units.begin(), m_Units.end(),
                   [](const CUnit* a, const CUnit* b) { return a->m_nPriority < b->m_nPriority; });
  ListChanged();
  GridInsert(unit);
  return unit;
}

// ---- the neighbour grid ----

namespace {
// Cell side length. A position belongs to cell (floor(x / 4), floor(y / 4)), so x = -0.5 lies in
// column -1 and x = 9 in column 2.
const float kCellSize = 4.0f;
// Positions beyond this stay out of the cells (the cell numbers must fit).
const float kGridLimit = 1.0e7f;
// A bound spanning more cells than this scans the list instead.
const float kMaxSpan = 64.0f;
}  // namespace

bool UnitManager::CellOf(float x, float y, int64_t& column, int64_t& row) {
  // The negated test also rejects NaN. 1e7 / 4 = 2.5e6 keeps every column and row well inside 32
  // bits.
  if (!(std::fabs(x) <= kGridLimit && std::fabs(y) <= kGridLimit)) return false;
  column = int64_t(std::floor(x / kCellSize));
  row = int64_t(std::floor(y / kCellSize));
  return true;
}

uint64_t UnitManager::CellKey(int64_t column, int64_t row) {
  // The column goes into the high 32 bits and the row into the low 32 bits. Column -1 and row 2
  // give 0xFFFFFFFF00000002.
  return (uint64_t(uint32_t(int32_t(column))) << 32) | uint64_t(uint32_t(int32_t(row)));
}

void UnitManager::ListChanged() {
  // Both values are rebuilt lazily, the list indices in UnitsNear and the radius in
  // GetLargestRadius.
  m_bListIndexStale = true;
  m_bLargestRadiusStale = true;
}

void UnitManager::GridInsert(CUnit* unit) {
  int64_t column, row;
  if (CellOf(unit->m_vPosition.x, unit->m_vPosition.y, column, row)) {
    const uint64_t key = CellKey(column, row);
    m_Cells[key].push_back(unit);
    unit->m_bInGridCell = true;
    unit->m_nGridCell = key;
  } else {
    m_Unplaced.push_back(unit);
  }
}

void UnitManager::GridRemove(CUnit* unit) {
  if (unit->m_bInGridCell) {
    auto cell = m_Cells.find(unit->m_nGridCell);
    if (cell != m_Cells.end()) {
      std::vector<CUnit*>& units = cell->second;
      // An emptied cell keeps its entry in m_Cells.
      units.erase(std::remove(units.begin(), units.end(), unit), units.end());
    }
    unit->m_bInGridCell = false;
    return;
  }
  m_Unplaced.erase(std::remove(m_Unplaced.begin(), m_Unplaced.end(), unit), m_Unplaced.end());
}

void UnitManager::UnitMoved(CUnit* unit) {
  int64_t column, row;
  const bool inCell = CellOf(unit->m_vPosition.x, unit->m_vPosition.y, column, row);
  // A unit still in the same cell returns early. An unplaced unit is moved into the grid only if
  // it now falls inside it.
  if (unit->m_bInGridCell) {
    if (inCell && CellKey(column, row) == unit->m_nGridCell) return;
  } else if (std::find(m_Unplaced.begin(), m_Unplaced.end(), unit) == m_Unplaced.end()) {
    return;  // not in the list (deleted during the update pass, or never added)
  } else if (!inCell) {
    return;
  }
  GridRemove(unit);
  GridInsert(unit);
}

float UnitManager::GetLargestRadius() {
  if (m_bLargestRadiusStale) {
    // An empty list gives 0. Any NaN radius makes the result NaN, which makes UnitsNear fall back
    // to the whole list.
    float largest = m_Units.empty() ? 0.0f : -FLT_MAX;
    for (const CUnit* unit : m_Units) {
      if (std::isnan(unit->m_fRadius)) {
        largest = unit->m_fRadius;
        break;
      }
      largest = std::max(largest, unit->m_fRadius);
    }
    m_fLargestRadius = largest;
    m_bLargestRadiusStale = false;
  }
  return m_fLargestRadius;
}

const std::vector<CUnit*>& UnitManager::UnitsNear(float x, float y, float bound) {
  int64_t column, row;
  // The whole list is returned when the grid is off, when the bound is not finite, when the bound
  // spans more than 64 cells (over 256), or when the point lies outside the grid.
  if (!m_bUseGrid || !std::isfinite(bound) || bound / kCellSize > kMaxSpan || !CellOf(x, y, column, row))
    return m_Units;
  // Unplaced units are always included. A negative bound returns only them.
  m_Near.assign(m_Unplaced.begin(), m_Unplaced.end());
  if (bound >= 0.0f) {
    // Widened a little so that rounding in the callers' distances never misses a cell.
    const float reach = bound * 1.001f + 0.001f;
    int64_t c0, r0, c1, r1;
    if (!CellOf(x - reach, y - reach, c0, r0) || !CellOf(x + reach, y + reach, c1, r1)) return m_Units;
    for (int64_t c = c0; c <= c1; ++c)
      for (int64_t r = r0; r <= r1; ++r) {
        auto cell = m_Cells.find(CellKey(c, r));
        if (cell != m_Cells.end()) m_Near.insert(m_Near.end(), cell->second.begin(), cell->second.end());
      }
  }
  if (m_bListIndexStale) {
    for (size_t i = 0; i < m_Units.size(); ++i) m_Units[i]->m_nListIndex = i;
    m_bListIndexStale = false;
  }
  // Sorting by list index gives the candidates the same order as m_Units. The returned m_Near is
  // overwritten by the next call.
  std::sort(m_Near.begin(), m_Near.end(),
            [](const CUnit* a, const CUnit* b) { return a->m_nListIndex < b->m_nListIndex; });
  return m_Near;
}

void UnitManager::CloneObjectHierarchy(Object* root, const std::string& postfix) {
  if (!root || !m_pScene) return;
  std::vector<Object*> nodes;
  // Breadth-first collection of the root and all its descendants.
  std::deque<Object*> queue{root};
  while (!queue.empty()) {
    Object* node = queue.front();
    queue.pop_front();
    nodes.push_back(node);
    for (Object* child : node->GetChildren()) queue.push_back(child);
  }
  const std::set<Object*> collected(nodes.begin(), nodes.end());
  std::map<Object*, Object*> copies;
  std::vector<std::pair<Object*, Object*>> made;  // source, copy
  for (Object* node : nodes) {
    Object* copy = nullptr;
    // Only geometry and plain nodes are copied; any other node type gets no copy. Each copy takes
    // the source name plus the postfix.
    if (node->GetType() == OBJECT_GEOMETRY)
      copy = new GeomObject(*static_cast<GeomObject*>(node), node->GetName() + postfix, m_bCloneUnitMeshes);
    else if (node->GetType() == OBJECT_PLAIN)
      copy = new Object(*node, node->GetName() + postfix);
    if (!copy) continue;
    copies[node] = copy;
    made.emplace_back(node, copy);
    ++m_nObjectsMade;
  }
  for (const auto& pair : made) {
    // A node whose parent got no copy (a light or camera) hangs below the nearest copied ancestor.
    Object* parent = pair.first->GetParent();
    Object* target = parent;
    for (Object* up = parent; up && collected.count(up); up = up->GetParent()) {
      auto found = copies.find(up);
      if (found != copies.end()) {
        target = found->second;
        break;
      }
    }
    Object* copy = pair.second;
    if (target) target->AddChild(copy);
    // A copy whose name is already in the scene is still added, after the error is logged, and
    // then handed to DeleteAfterRegistry.
    if (m_pScene->GetObjects().count(copy->GetName())) {
      LogMessage("[Clone] ERROR: Scene already contains object with name %s\n", copy->GetName().c_str());
      m_pScene->AddObject(copy);
      m_pScene->DeleteAfterRegistry(copy);
    } else {
      m_pScene->AddObject(copy);
    }
  }
  for (const auto& pair : made) {
    if (pair.second->GetType() != OBJECT_GEOMETRY) continue;
    GeomObject* geom = static_cast<GeomObject*>(pair.second);
    // The postfix is also added to the bone names in every mesh of each geometry copy.
    for (uint64_t i = 0; i < geom->GetNumMeshes(); ++i) geom->GetMesh(unsigned(i))->AddBoneNameSuffix(postfix);
  }
}

void UnitManager::CloneUnitHierarchy(const std::string& name, const std::string& postfix) {
  CUnit* unit = FindUnit(name);
  if (!unit) {
    LogMessage("Error at function UnitManager::CloneUnitHierarchy no unit with name %s.\n", name.c_str());
  } else if (postfix.empty()) {
    LogMessage(
        "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (postfix is empty string).\n");
  } else if (FindUnit(name + postfix)) {
    LogMessage("Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (unit with name %s already "
               "exist).\n",
               (name + postfix).c_str());
  } else {
    CloneObjectHierarchy(unit->m_pRootDummy, postfix);
  }
}

CUnit* UnitManager::CloneUnit(const std::string& name, const std::string& postfix, const std::string& function,
                              lua_State* L) {
  return MakeClone(name, postfix, &function, L);
}

CUnit* UnitManager::CloneUnitWithoutScript(const std::string& name, const std::string& postfix) {
  return MakeClone(name, postfix, nullptr, nullptr);
}

CUnit* UnitManager::MakeClone(const std::string& name, const std::string& postfix, const std::string* function,
                              lua_State* L) {
  CUnit* source = FindUnit(name);
  if (!source) {
    LogMessage("Error at function UnitManager::Clone no unit with name %s.\n", name.c_str());
    return nullptr;
  }
  if (postfix.empty()) {
    LogMessage("Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n");
    return nullptr;
  }
  // A null function means a clone without a script; only an empty name is rejected.
  if (function && function->empty()) {
    LogMessage("Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n");
    return nullptr;
  }
  if (FindUnit(name + postfix)) {
    LogMessage("Error at function UnitManager::Clone bad clone name postfix (unit with name %s already exist).\n",
               (name + postfix).c_str());
    return nullptr;
  }
  // The clone's dummy and mesh are looked up as the source's node names plus the postfix, in the
  // hierarchy copied here. CopyParameters runs only if the unit was made.
  CloneUnitHierarchy(name, postfix);
  const std::string dummy = source->m_pRootDummy ? source->m_pRootDummy->GetName() : std::string();
  const std::string mesh = source->m_pGeomObject ? source->m_pGeomObject->GetName() : std::string();
  CUnit* unit = MakeUnit(dummy + postfix, mesh + postfix, name + postfix, function, L);
  if (unit) unit->CopyParameters(*source);
  return unit;
}

void UnitManager::SetUsageFrustumCulling(bool on) {
  for (CUnit* unit : m_Units) unit->SetUsageFrustumCulling(on);
}

void UnitManager::SetBoundingBoxScale(float scale) {
  // The bounding box is refreshed right away after each scale change.
  for (CUnit* unit : m_Units) {
    unit->m_fBoundingBoxScale = scale;
    unit->UpdateBoundingBox();
  }
}

void UnitManager::SetOutputDebugInfo(bool on) {
  m_bOutputDebugInfo = on;
  for (CUnit* unit : m_Units) unit->m_bOutputDebugInfo = on;
}

// ---- script methods ----

// Making a unit or a node is C++ work that a script asks for with a few instructions: each object
// made counts as this many, so a script adding units in a loop, or units adding units, ends at its
// entry's budget instead of filling the memory.
static const long kInstructionsPerObjectMade = 10000;

void UnitManager::ChargeObjectsMade(lua_State* L, size_t before) {
  // Nothing is charged outside a sandbox or when nothing was made. Three objects made charge 30000
  // instructions.
  if (m_nObjectsMade == before || !LuaSandbox::Of(L)) return;
  LuaSandbox::Charge(L, static_cast<long>(m_nObjectsMade - before) * kInstructionsPerObjectMade);
}

int UnitManager::AddUnit(lua_State* L) {
  const size_t madeBefore = m_nObjectsMade;
  {
    std::string function, unitName, meshName, dummyName;
    // The arguments come off the top in reverse, so the script passes dummy, mesh, unit name and
    // then function.
    if (!LuaPopString(L, lua_gettop(L), function) || !LuaPopString(L, lua_gettop(L), unitName) ||
        !LuaPopString(L, lua_gettop(L), meshName) || !LuaPopString(L, lua_gettop(L), dummyName)) {
      LogMessage("Units Error: bad parameters at function UnitManager::AddUnit\n");
      return 0;
    }
    // The count rises even if creation then fails. The first use of a name (n = 0) keeps the names
    // as given. The second gives "_01": the dummy hierarchy is cloned, and the mesh is cloned only
    // if "mesh_01" is not already there, for example from inside the dummy's copy. The unit is
    // named "_" plus the new mesh name, so mesh "Body" gives "_Body_01".
    const int n = NameCounts()[unitName]++;
    if (n > 0) {
      const std::string suffix = FormatString("_%02i", n);
      CloneObjectHierarchy(FindNode(m_pScene, dummyName), suffix);
      GeomObject* mesh = FindGeom(m_pScene, meshName);
      meshName += suffix;
      if (!FindGeom(m_pScene, meshName)) CloneObjectHierarchy(mesh, suffix);
      dummyName += suffix;
      unitName = "_" + meshName;
    }
    CUnit* unit = CreateUnit(dummyName, meshName, unitName, function, L);
    // The script receives the unit's registered value, or nil when creation failed.
    if (unit)
      lua_rawgeti(L, LUA_REGISTRYINDEX, unit->m_nLuaRef);
    else
      lua_pushnil(L);
  }
  ChargeObjectsMade(L, madeBefore);
  return 1;
}

int UnitManager::LuaSetUsageFrustumCulling(lua_State* L) {
  if (!TopIsBoolean(L)) {
    LogMessage("Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n");
    return 0;
  }
  // The boolean is popped and nothing pushed, so the depth must drop by one.
  const int expected = lua_gettop(L) - 1;
  SetUsageFrustumCulling(lua_toboolean(L, -1) != 0);
  lua_pop(L, 1);
  LuaStackCheck(L, "UnitManager::SetUsageFrustumCulling", expected);
  return 0;
}

int UnitManager::LuaSetBoundingBoxScale(lua_State* L) {
  if (lua_gettop(L) == 0 || !lua_isnumber(L, -1)) {
    LogMessage("Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n");
    return 0;
  }
  const int expected = lua_gettop(L) - 1;
  SetBoundingBoxScale(float(lua_tonumber(L, -1)));
  lua_pop(L, 1);
  LuaStackCheck(L, "UnitManager::SetBoundingBoxScale", expected);
  return 0;
}

int UnitManager::OutputDebugInfo(lua_State* L) {
  if (!TopIsBoolean(L)) {
    LogMessage("Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n");
    return 0;
  }
  const int expected = lua_gettop(L) - 1;
  SetOutputDebugInfo(lua_toboolean(L, -1) != 0);
  lua_pop(L, 1);
  LuaStackCheck(L, "UnitManager::OutputDebugInfo", expected);
  return 0;
}

int UnitManager::Clone(lua_State* L) {
  // Three strings are taken and one boolean pushed. With self plus three arguments (depth 4),
  // expected is 2.
  const int expected = lua_gettop(L) - 3 + 1;
  const size_t madeBefore = m_nObjectsMade;
  {
    std::string function, postfix, name;
    const char* failure = nullptr;
    // The arguments come off in reverse; the script passes name, postfix and then function.
    if (!LuaPopString(L, lua_gettop(L), function))
      failure = "Error at function UnitManager::Clone() bad parameter 3 string expected.\n";
    else if (!LuaPopString(L, lua_gettop(L), postfix))
      failure = "Error at function UnitManager::Clone() bad parameter 2 string expected.\n";
    else if (!LuaPopString(L, lua_gettop(L), name))
      failure = "Error at function UnitManager::Clone() bad parameter 1 string expected.\n";
    if (failure) {
      LogMessage("%s", failure);
      lua_pushboolean(L, 0);
      return 1;
    }
    lua_pushboolean(L, CloneUnit(name, postfix, function, L) != nullptr);
  }
  LuaStackCheck(L, "UnitManager::Clone", expected);
  ChargeObjectsMade(L, madeBefore);
  return 1;
}

int UnitManager::GetUnit(lua_State* L) {
  std::string name;
  if (!LuaPopString(L, lua_gettop(L), name)) {
    LogMessage("Error at function UnitManager::GetUnit bad parameter 1 expected string.\n");
    lua_pushnil(L);
    return 1;
  }
  if (!FindUnit(name)) {
    LogMessage("Error at function UnitManager::GetUnit no unit with name %s.\n", name.c_str());
    lua_pushnil(L);
    return 1;
  }
  // The unit is returned by reading the global of its name, as MakeUnit stored it.
  const int expected = lua_gettop(L) + 1;
  LuaRawGetGlobal(L, name.c_str());
  LuaStackCheck(L, "UnitManager::GetUnit", expected);
  return 1;
}

int UnitManager::LuaSetCloneUnitMeshes(lua_State* L) {
  if (!TopIsBoolean(L)) {
    LogMessage("Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n");
    return 0;
  }
  // Read by CloneObjectHierarchy when it copies geometry nodes.
  m_bCloneUnitMeshes = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return 0;
}

int UnitManager::LuaDeleteUnit(lua_State* L) {
  // Unlike the other methods, the name is read from index 1. Nothing is returned, even when no
  // unit has that name.
  if (lua_gettop(L) == 0 || !lua_isstring(L, 1)) return 0;
  std::string name;
  LuaPopString(L, 1, name);
  DeleteUnitByName(name);
  return 0;
}
