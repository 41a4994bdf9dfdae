// The units of the scene (class "UnitManager", the global "Manager"): adds units on scene nodes or on
// copies of them, clones, finds and deletes them, and runs every unit's per-frame update.
#pragma once

#include "engine/scripting/LuaClassBinder.h"

#include <d3dx9math.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class CPath;
class CUnit;
class Object;
class Scene;
class WalkSurface;

class UnitManager {
public:
  explicit UnitManager(lua_State* L) : m_pLuaState(L) {}
  ~UnitManager();
  UnitManager(const UnitManager&) = delete;
  UnitManager& operator=(const UnitManager&) = delete;

  void Update(lua_State* L);
  CUnit* CreateUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                    const std::string& functionName, lua_State* L);
  CUnit* FindUnit(const std::string& name) const;
  int GetUnitsCount() const { return int(m_Units.size()); }
  CUnit* GetUnitByIndex(int index) const;
  bool IsPositionOccupied(const D3DXVECTOR3& point, const CUnit* unit);
  // The unit nearest to the given one (3D distance, the earlier in the list on a tie), not itself;
  // null when there is no other.
  CUnit* GetNearestUnit(const CUnit* unit) const;
  // A random node of the walk net's named collection, (0, 0, 0) when it is missing or empty.
  D3DXVECTOR3 GetRandomCollectionPosition(const std::string& name);
  bool IsUnitOverlapping(const CUnit* unit);

  // The neighbour grid. A scan that tests planar distances below some bound around (x, y) visits
  // these candidates instead of the whole list: the units of every cell the bound reaches, and those
  // the grid cannot place (positions not finite or huge), in list order. A negative bound gives only
  // the latter; a bound that is not finite or spans too many cells, or a point the grid cannot place,
  // gives the whole list. The vector is reused by the next call.
  const std::vector<CUnit*>& UnitsNear(float x, float y, float bound);
  // The largest radius of the units in the list (not finite when one is not).
  float GetLargestRadius();
  // Calls of the units: a new position, a new radius.
  void UnitMoved(CUnit* unit);
  void RadiusChanged() { m_bLargestRadiusStale = true; }
  // Off: every scan visits the whole list (the tests compare both ways).
  void SetUseNeighbourGrid(bool on) { m_bUseGrid = on; }
  CUnit* CloneUnit(const std::string& name, const std::string& postfix, const std::string& function, lua_State* L);
  // As CreateUnit and CloneUnit, for a unit of C++ alone: no script object, global or coroutine.
  CUnit* CreateUnitWithoutScript(const std::string& dummyName, const std::string& meshName, const std::string& unitName);
  CUnit* CloneUnitWithoutScript(const std::string& name, const std::string& postfix);
  void CloneUnitHierarchy(const std::string& name, const std::string& postfix);
  void CloneObjectHierarchy(Object* root, const std::string& postfix);
  int GetResumeRef() const { return m_nResumeRef; }
  // Deletes the unit: at once, or after the running update pass (it leaves m_Units at once).
  void DeleteUnit(CUnit* unit);
  void DeleteUnitByName(const std::string& name);
  // Called by a unit's destructor.
  void ForgetUnit(CUnit* unit);

  void SetScene(Scene* scene) { m_pScene = scene; }
  void SetWalkSurface(WalkSurface* surface) { m_pWalkSurface = surface; }
  void SetUsageFrustumCulling(bool on);
  void SetBoundingBoxScale(float scale);
  void SetOutputDebugInfo(bool on);
  void SetCloneUnitMeshes(bool on) { m_bCloneUnitMeshes = on; }
  Scene* GetScene() const { return m_pScene; }
  WalkSurface* GetWalkSurface() const { return m_pWalkSurface; }
  const std::vector<CUnit*>& GetUnits() const { return m_Units; }
  // ---- custom paths: points wait until a build consumes them ----
  CPath* GetCustomPath(const std::string& name);
  void AddCustomPathPoint(const D3DXVECTOR3& point) { m_CustomPathPoints.push_back(point); }
  void ReversePathPoints() { std::reverse(m_CustomPathPoints.begin(), m_CustomPathPoints.end()); }
  const std::vector<D3DXVECTOR3>& GetCustomPathPoints() const { return m_CustomPathPoints; }
  // Builds the waiting points into a path of the type ("Points", "Polyline", "PointsSurface",
  // "FilletRect") stored under the name. Build refuses a taken name; Rebuild rebuilds it in place.
  bool BuildCustomPath(const std::string& name, const std::string& type);
  bool RebuildCustomPath(const std::string& name, const std::string& type);
  void SetPathLoop(const std::string& name, bool loop);
  float GetCustomPathLength(const std::string& name);
  void ClearCustomPaths();
  // The builders: `rebuild` set and the name taken, the stored path is rebuilt in place; a failed
  // final build leaves nothing under the name.
  bool BuildCustomPathPoints(const std::string& name, bool rebuild);
  bool BuildCustomPathPolyline(const std::string& name, bool rebuild);
  bool BuildCustomPathPointsSurface(const std::string& name, bool rebuild);
  bool BuildCustomPathFilletRect(const std::string& name, bool rebuild);

  // ---- script methods ----
  int AddUnit(lua_State* L);
  int LuaSetUsageFrustumCulling(lua_State* L);
  int LuaSetBoundingBoxScale(lua_State* L);
  int OutputDebugInfo(lua_State* L);
  int Clone(lua_State* L);
  int GetUnit(lua_State* L);
  int LuaSetCloneUnitMeshes(lua_State* L);
  int LuaDeleteUnit(lua_State* L);
  int LuaAddCustomPathPoint(lua_State* L);
  int LuaReversePathPoints(lua_State* L);
  int LuaBuildCustomPath(lua_State* L);
  int LuaRebuildCustomPath(lua_State* L);
  int LuaSetPathLoop(lua_State* L);
  int LuaGetCustomPathLength(lua_State* L);
  int AddNodesToCollectionByPosition(lua_State* L);
  int AddNodesToCollectionByBoundingBox(lua_State* L);

  static const char* LuaClassName() { return "UnitManager"; }
  static const LuaMethodEntry<UnitManager>* LuaMethods();
  static UnitManager* LuaCreate(lua_State* L) { return new (std::nothrow) UnitManager(L); }
  // Takes the reference to coroutine.resume.
  static void LuaAfterCreate(lua_State* L, UnitManager* manager);

  // How often AddUnit was called with a unit name, in this process.
  static int CountOfName(const std::string& name);
  // Test hook: a fresh process's counts, so each test's start-up names its units as the player does.
  static void ForgetNameCounts();

private:
  std::vector<CUnit*> m_Units;
  Scene* m_pScene = nullptr;
  WalkSurface* m_pWalkSurface = nullptr;
  int m_nNextPriority = 1;
  lua_State* m_pLuaState;
  int m_nResumeRef = -1;
  std::map<std::string, CPath*> m_CustomPaths;
  std::vector<D3DXVECTOR3> m_CustomPathPoints;
  bool m_bOutputDebugInfo = false;
  bool m_bCloneUnitMeshes = true;
  // Units and scene nodes made so far; the script methods charge what they made to the entry.
  size_t m_nObjectsMade = 0;
  // The update pass walks a snapshot; units deleted in it die after it.
  bool m_bUpdating = false;
  std::vector<CUnit*> m_UpdateSnapshot;
  std::vector<CUnit*> m_DeletedInPass;

  // Unit creation and cloning, with the script's function or (null) without a script.
  CUnit* MakeUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                  const std::string* functionName, lua_State* L);
  CUnit* MakeClone(const std::string& name, const std::string& postfix, const std::string* function, lua_State* L);
  // Charges the objects made since `before` to the running script entry (may raise: the caller
  // keeps no C++ object alive).
  void ChargeObjectsMade(lua_State* L, size_t before);

  // The neighbour grid: square cells keyed by their column and row.
  void GridInsert(CUnit* unit);
  void GridRemove(CUnit* unit);
  void ListChanged();
  static bool CellOf(float x, float y, int64_t& column, int64_t& row);
  static uint64_t CellKey(int64_t column, int64_t row);
  bool m_bUseGrid = true;
  std::unordered_map<uint64_t, std::vector<CUnit*>> m_Cells;
  std::vector<CUnit*> m_Unplaced;                          // units the grid cannot place
  bool m_bListIndexStale = true;
  float m_fLargestRadius = 0.0f;
  bool m_bLargestRadiusStale = true;
  std::vector<CUnit*> m_Near;

  // Custom paths: the build or rebuild of the script methods; the path a builder builds into, and
  // its keeping (built) or dropping.
  bool BuildOrRebuild(const std::string& name, const std::string& type, bool rebuild);
  int LuaBuildOrRebuild(lua_State* L, bool rebuild);
  CPath* CustomPathTarget(const std::string& name, bool rebuild);
  bool KeepCustomPath(const std::string& name, CPath* path, bool built);
};

void RegisterUnitManager(lua_State* L);
