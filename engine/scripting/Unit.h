// One moving figure driven by the scripts (class "Unit"): its record, its coroutines and the Lua
// side of its per-frame update. Motion, collisions, paths, queries and animation steps come with the
// units themselves; here are the fields, the coroutines, creation, deletion and parameter copies.
#pragma once

#include "engine/core/Timer.h"
#include "engine/scene/AnimationController.h"
#include "engine/scripting/LuaClassBinder.h"
#include "engine/scripting/Path.h"

#include <d3dx9math.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;
class UnitManager;
class WalkSurface;
struct AnimationEntry;
struct NetNode;

struct UnitCoroutine {
  std::string name;  // the global holding the thread
  int ref;           // registry reference of the thread (or of the error text of a failed create)
  bool finished;     // failed or ended: logged once, then skipped
};

struct SpeedDependentAnimation {
  AnimationEntry* animation;
  float referenceSpeed;
};

class CUnit {
public:
  CUnit();
  ~CUnit();
  CUnit(const CUnit&) = delete;
  CUnit& operator=(const CUnit&) = delete;

  void SetGeomObject(GeomObject* object);
  void CreateCoroutine(lua_State* L, const std::string& function);
  void AddCoroutine(lua_State* L, const std::string& function);
  void Update(lua_State* L);
  void UpdateBoundingBox();
  void SetUsageFrustumCulling(bool on) { m_bUseFrustumCulling = on; }
  void CopyParameters(const CUnit& other);
  const std::vector<UnitCoroutine>& GetCoroutines() const { return m_Coroutines; }
  lua_State* GetLuaState() const { return m_pLuaState; }
  void SetLuaState(lua_State* L) { m_pLuaState = L; }

  // ---- script methods ----
  int GetName(lua_State* L);
  int LuaAddCoroutine(lua_State* L);

  static const char* LuaClassName() { return "Unit"; }
  static const LuaMethodEntry<CUnit>* LuaMethods();
  static CUnit* LuaCreate(lua_State* L);
  static void LuaAfterCreate(lua_State*, CUnit*) {}

  std::string m_sName;
  Object* m_pRootDummy = nullptr;
  GeomObject* m_pGeomObject = nullptr;
  Scene* m_pScene = nullptr;
  AnimationController* m_pAnimationController;
  UnitManager* m_pManager = nullptr;
  WalkSurface* m_pWalkSurface = nullptr;
  float m_fRadius = 0.0f;
  CPath m_Path;
  float m_fSpeed = 10.0f;
  float m_fPathPosition = 0.0f;
  int m_nPriority = 0;
  float m_fResolveTimeLeft = 0.0f;
  D3DXVECTOR3 m_vPosition;
  D3DXVECTOR3 m_vDestination;
  D3DXVECTOR3 m_vDirection;
  CLocalTimer m_Timer;
  std::vector<UnitCoroutine> m_Coroutines;
  float m_fWaitUntil = 0.0f;
  NetNode* m_pDestinationNode = nullptr;
  bool m_bArrived = true;
  bool m_bUseSmoothRotation = true;
  float m_fAngle;
  float m_fRotationSpeed;
  float m_fZPosChangeSpeed = 0.0f;
  int m_nState = 1;
  int m_nResolveSide = 1;
  std::vector<CUnit*> m_CollidingUnits;
  bool m_bGetPositionFromSurface = true;
  bool m_bAllowPriorityWhileResolving = false;
  D3DXVECTOR3 m_vRoundPathA;
  D3DXVECTOR3 m_vRoundPathB;
  bool m_bOutputDebugInfo = false;
  bool m_bAllowAvoidingCollisions = false;
  float m_fAvoidEndTime = 0.0f;
  bool m_bUseAcceleration = false;
  int m_nAccelerationType = 1;
  float m_fDestSpeed = 10.0f;
  float m_fMaxSpeed = 10.0f;
  float m_fMinSpeed = 1.0f;
  float m_fAccelerationDist = 10.0f;
  float m_fDecelerationDist = 10.0f;
  bool m_bUseRotAcceleration = false;
  float m_fMaxRotSpeed;
  float m_fMinRotSpeed = 0.15707964f;
  float m_fRotAccelerationDist;
  float m_fRotDecelerationDist;
  D3DXVECTOR3 m_vTurnStartDirection;
  bool m_bCollisionDetected = false;
  bool m_bPushLowerPriorityFromPath = false;
  bool m_bUseFrustumCulling = false;
  bool m_bInFrustum = true;
  float m_fBoundingBoxScale = 1.0f;
  std::vector<D3DXVECTOR3> m_BoundingBoxCorners;
  std::vector<SpeedDependentAnimation> m_SpeedDependentAnimations;
  float m_fFOV;
  std::map<std::string, std::string> m_Variables;
  bool m_bInCollision = false;
  bool m_bCollisionEnded = false;
  AnimationParameters m_LastAnimation;
  bool m_bEnableCollisionExternalAnimation = false;
  AnimationParameters m_CollisionAnimation;
  float m_fScale = 1.0f;
  std::vector<std::string> m_AnimationSet;
  size_t m_CurrentSetAnimation = 0;
  std::map<std::string, std::pair<float, float>> m_SetAnimationSpeeds;
  AnimationParameters m_SetAnimation;
  bool m_bUseAnimationSet = false;
  bool m_bSetAnimationStarted = false;
  bool m_bAnimationSetLoop = false;
  std::vector<std::string> m_DebugStrings;
  D3DXVECTOR3 m_vUserAngles;
  int m_nLuaRef = -1;
  float m_fCollisionRadiusFactor = 1.0f;
  bool m_bUnitsNearby = false;
  float m_fSlowDownTime = 0.0f;
  float m_fSlowDownEndTime = 0.0f;
  std::set<CUnit*> m_NearbyUnits;
  float m_fSavedSpeed = 0.0f;
  bool m_bSlowedByCollision = false;

private:
  void MakeCoroutine(lua_State* L, const std::string& function, const std::string& global, const char* error);

  lua_State* m_pLuaState = nullptr;
};

void RegisterUnit(lua_State* L);
