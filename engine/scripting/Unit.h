// One moving figure driven by the scripts (class "Unit"): its record and the services split by what
// they do:
//   Unit.cpp               fields, coroutines, the per-frame update, culling, debug display, deletion
//   UnitHeading.cpp        heading angle, angle steps, the root node's transform, turning
//   UnitMotion.cpp         speed and turning parameters, the speed profile
//   UnitCollisions.cpp     pushing aside, slowing down, the collision switches
//   UnitAnimation.cpp      animations, speed-dependent rates, the animation set
//   UnitPlacement.cpp      placing, positions, distances
//   UnitQueries.cpp        random and valid surface points, nearest unit, field of view, variables, links
//   UnitSurface.cpp        the unit's questions to its walk surface
//   UnitPathFollowing.cpp  the per-call steps along paths, the collision test and the detours
//   UnitScriptMethods.cpp  the method table and the record's own small methods
#pragma once

#include "engine/core/Timer.h"
#include "engine/scene/AnimationController.h"
#include "engine/scripting/LuaClassBinder.h"
#include "engine/scripting/Path.h"

#include <d3dx9math.h>

#include <cstdint>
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

// {maximum, minimum, acceleration distance, deceleration distance}: a speed along a travelled distance.
struct SpeedProfile {
  float maximum;
  float minimum;
  float accelerationDist;
  float decelerationDist;
};
float EvaluateSpeedProfile(const SpeedProfile& profile, float travelled, float total);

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
  // ---- the steps of Update after the animation set, in its order ----
  // Resumes every coroutine once with the unit's script object.
  void UpdateCoroutines(lua_State* L);
  // Hides or shows the mesh object and holds the skeletons by the frustum test (Update runs it only
  // while culling is on).
  void ApplyFrustumCulling();
  void UpdateSoftwareSkinnedHierarchy();
  void UpdateSpeedDependentAnimations();
  void UpdateCollisionAnimation();
  void UpdateBoundingBox();
  void SetUsageFrustumCulling(bool on);
  bool IsInFrustum();
  // The last culling result while culling is on; a fresh frustum test otherwise.
  bool IsInFrustumCached();
  void SetVisible(bool visible);
  std::string GetStateName() const;
  void DrawDebugInfo();
  void DrawBoundingBox();
  void CopyParameters(const CUnit& other);

  // ---- plain accessors ----
  D3DXVECTOR3 GetPosition() const { return m_vPosition; }
  D3DXVECTOR3 GetDirection() const { return m_vDirection; }
  float GetRadius() const { return m_fRadius; }
  float GetPathPosition() const { return m_fPathPosition; }
  int GetPriority() const { return m_nPriority; }
  void SetPriority(int priority) { m_nPriority = priority; }
  int GetState() const { return m_nState; }
  CPath& GetPath() { return m_Path; }
  float GetSpeed() const { return m_fSpeed; }
  bool IsSmoothRotationUsed() const { return m_bUseSmoothRotation; }
  bool IsPositionFromSurface() const { return m_bGetPositionFromSurface; }
  bool IsDebugInfoOutput() const { return m_bOutputDebugInfo; }
  bool IsAccelerationUsed() const { return m_bUseAcceleration; }
  bool IsRotAccelerationUsed() const { return m_bUseRotAcceleration; }
  // Radians per second.
  float GetRotationSpeed() const { return m_fRotationSpeed; }
  int GetAccelerationType() const { return m_nAccelerationType; }
  float GetDestSpeed() const { return m_fDestSpeed; }
  bool IsPushingLowerPriority() const { return m_bPushLowerPriorityFromPath; }
  bool IsPathLoop() const { return m_Path.m_bLoop; }
  bool IsSmoothPathUsed() const { return m_Path.m_bUseSmoothPath; }
  float GetFOV() const { return m_fFOV; }
  bool IsCollisionAnimationEnabled() const { return m_bEnableCollisionExternalAnimation; }
  bool WasCollisionDetected() const { return m_bCollisionDetected; }
  // Radians.
  D3DXVECTOR3 GetUserAngles() const { return m_vUserAngles; }
  float GetScale() const { return m_fScale; }
  float GetBoundingBoxScale() const { return m_fBoundingBoxScale; }
  AnimationController* GetAnimationController() const { return m_pAnimationController; }
  int GetLuaRef() const { return m_nLuaRef; }

  // ---- heading ----
  // atan2(y, x) + pi/2 in [0, 2pi); z plays no part.
  static float AngleOfDirection(const D3DXVECTOR3& direction);
  // The angle moved into [-pi, pi] by whole turns (not finite: unchanged).
  static float WrapAngle(float angle);
  float StepAngle(float target);
  float StepAngleAccelerated(float target);
  void UpdateTransform(float previousHeight);
  bool TurnToPosition(const D3DXVECTOR3& point);
  void TurnToPositionAtOnce(const D3DXVECTOR3& point);
  void RotateDirection(float angle);
  void RotateDirectionStep();
  void RotateDirectionBack(float angle);
  void RotateDirectionStepBack();
  float StepHeight(float from, float to);
  float FrameStep() { return m_Timer.GetDelta(); }
  float Now() { return float(m_Timer.GetTime()); }

  // ---- motion and collisions ----
  SpeedProfile GetSpeedProfile() const { return {m_fMaxSpeed, m_fMinSpeed, m_fAccelerationDist, m_fDecelerationDist}; }
  SpeedProfile GetRotationProfile() const {
    return {m_fMaxRotSpeed, m_fMinRotSpeed, m_fRotAccelerationDist, m_fRotDecelerationDist};
  }
  bool PushFromPath(CUnit* other);
  // ---- path following: one step per call ----
  bool BuildPath(const D3DXVECTOR3& destination);
  void FollowPath(const D3DXVECTOR3& destination);
  void MoveTo(const D3DXVECTOR3& destination);
  void FollowRoundPath(const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
  void Move();
  void UpdateSpeed();
  bool DetectCollisions();
  void StartResolve(float step);
  int ComputeResolveSide(CUnit* other);
  bool BuildResolvePath(CUnit* other, float step, int side);
  // The detour arc round a centre that is not a unit (BuildResolvePath's work).
  bool BuildResolvePathAround(const D3DXVECTOR3& centre, float step, int side);
  // The Resolve state after a detour attempt, and the stuck flags of the collision animation.
  void EnterResolve(bool ok);
  CUnit* FindHeadOnUnit();
  bool IsHeadOn(const CUnit* other) const;
  bool TurnToPathDirection(const D3DXVECTOR3& destination);
  // The unit being gone round: the first colliding one while resolving, else null.
  CUnit* GetResolveUnit() const;
  int GetResolveSide() const { return m_nResolveSide; }
  bool IsAvoidingCollisionsAllowed() const { return m_bAllowAvoidingCollisions; }
  // The radius the collision test uses: shrunk while crowded.
  float GetCollisionRadius() const { return m_fRadius * m_fCollisionRadiusFactor; }
  bool IsSpeedReducedByCollision() const { return m_bSlowedByCollision; }
  // Places the unit at that distance along its path; false (logged) off the path or onto another unit.
  bool SetPositionOnPath(float distance);
  // Rebuilds the path as a blend from here onto the named custom path; `join` is where it meets it.
  bool BuildIntermediatePath(const std::string& name, float blend, float& join);
  void SlowDown(float factor);
  void RestoreSpeed();
  // Speed 0 until RestoreSpeed; the speed before it is kept as by a slow-down.
  void Stop();
  // The speed before a slow-down or stop while one is in force, else the speed.
  float GetSpeedBeforeSlowDown() const { return m_bSlowedByCollision ? m_fSavedSpeed : m_fSpeed; }
  // When no other unit is there: the unit stands at the point, Moving, pauses half a second and plans
  // its path anew from there. False (nothing changed) otherwise.
  bool PlaceIfFree(const D3DXVECTOR3& point);
  // Lay a short detour arc ahead around the other unit (on the side it lies) or around a point (on the
  // side given: 1 or 2) and enter Resolve; true when the detour is usable.
  bool EvadeUnit(CUnit* other);
  bool EvadePoint(const D3DXVECTOR3& obstacle, int side);
  // Takes a copy of the manager's custom path of that name (false, logged, when there is none).
  bool SetCustomPath(const std::string& name);
  float GetPathLength() { return m_Path.GetLength(); }

  // ---- animation ----
  void UpdateAnimationSet();
  std::string NextSetAnimation();
  std::string GetCurrentSetAnimation() const;
  // False (logged) when the controller has no animation of that name.
  bool AddAnimationToSet(const std::string& name);
  void SetUseAnimationSet(bool on);
  void SetAnimationSetLoop(bool on);
  size_t GetNumAnimationsInSet() const { return m_AnimationSet.size(); }
  // Consecutive entries equal to the name from the current one on.
  size_t GetNumAnimationsInSetName(const std::string& name) const;
  // False (logged) for a reference speed not above 0 or an unknown animation.
  bool AddSpeedDependentAnimation(const std::string& name, float referenceSpeed);
  // 0 for an unknown animation.
  float GetAnimationSpeed(const std::string& name) const;
  // The move speeds at the start and end of a set animation ({0, 0} until set).
  void AddSetAnimationParameters(const std::string& name, float start, float end) {
    m_SetAnimationSpeeds[name] = {start, end};
  }
  std::pair<float, float> GetSetAnimationParameters(const std::string& name) const;

  // ---- placement and queries ----
  bool SetPosition(const D3DXVECTOR3& point);
  void ForceSetPosition(const D3DXVECTOR3& point);
  bool SetRandomPosition(const D3DXVECTOR3& centre, float radius);
  void SetRootDummy(Object* node);
  void SetWalkSurface(WalkSurface* surface);
  void SetScene(Scene* scene) { m_pScene = scene; }
  void SetManager(UnitManager* manager) { m_pManager = manager; }
  UnitManager* GetManager() const { return m_pManager; }
  CUnit* GetNearestUnit() const;
  bool IsPointFree(const D3DXVECTOR3& point) const;
  bool GetRandomFreeSurfacePosition(D3DXVECTOR3& point);
  // A random free surface position, (0, 0, 0) when there is none.
  D3DXVECTOR3 GetRandomSurfacePosition();
  // A net node between the two distances from the centre (no occupancy test), else a random free
  // surface position, else (0, 0, 0).
  D3DXVECTOR3 GetRandomSurfacePositionEx(const D3DXVECTOR3& centre, float minimum, float maximum);
  // Within half the field of view of the heading; never this unit itself.
  bool IsInFOV(const CUnit& other) const;
  std::string GetGeomObjectName() const;
  std::string GetRootDummyName() const;
  void SetVariable(const std::string& name, const std::string& value) { m_Variables[name] = value; }
  // Null when the name is not set.
  const std::string* GetVariable(const std::string& name) const;
  // A new position was written: the manager's neighbour grid follows.
  void PositionChanged();

  // ---- the walk surface's answers (an absent or uninitialised surface says yes and changes nothing) ----
  bool PlaceOnSurfaceIfEnabled(D3DXVECTOR3& point, float x, float y);
  bool PlaceOnSurface(D3DXVECTOR3& point, float x, float y);
  bool SurfacePositionAt(D3DXVECTOR3& point, float x, float y);
  bool IsSurfaceInitialized() const;
  bool RandomSurfaceNode(D3DXVECTOR3& point);
  bool RandomSurfaceNodeInRing(const D3DXVECTOR3& centre, float minimum, float maximum, D3DXVECTOR3& point);
  const std::vector<UnitCoroutine>& GetCoroutines() const { return m_Coroutines; }
  lua_State* GetLuaState() const { return m_pLuaState; }
  void SetLuaState(lua_State* L) { m_pLuaState = L; }

  // ---- script methods, in the table's order ----
  int LuaSetPosition(lua_State* L);
  int LuaForceSetPosition(lua_State* L);
  int LuaSetRandomPosition(lua_State* L);
  int GetPosition(lua_State* L);
  int GetDirection(lua_State* L);
  int GetName(lua_State* L);
  int AddSkeletalAnimation(lua_State* L);
  int AddMeshAnimation(lua_State* L);
  int AddMatrixAnimation(lua_State* L);
  int StartUnblockedAnimation(lua_State* L);
  int StartUnblockedAnimationBlending(lua_State* L);
  int GetAnimationLength(lua_State* L);
  int StopAnimation(lua_State* L);
  int IsAnimationStarted(lua_State* L);
  int LuaBuildPath(lua_State* L);
  int LuaFollowPath(lua_State* L);
  int LuaFollowRoundPath(lua_State* L);
  int FollowRoundPathPos(lua_State* L);
  int LuaMoveTo(lua_State* L);
  int LuaMove(lua_State* L);
  int OnPosition(lua_State* L);
  int TurnToObject(lua_State* L);
  int c_TurnToUnit(lua_State* L);
  int LuaTurnToPosition(lua_State* L);
  int LuaTurnToPositionAtOnce(lua_State* L);
  int LuaTurnToPathDirection(lua_State* L);
  int GetDistanceToUnit(lua_State* L);
  int GetDistanceToObject(lua_State* L);
  int Link(lua_State* L);
  int Unlink(lua_State* L);
  int SetSpeed(lua_State* L);
  int GetSpeed(lua_State* L);
  int SetUseSmoothRotation(lua_State* L);
  int SetRotationSpeed(lua_State* L);
  int GetRotationSpeed(lua_State* L);
  int SetZPosChangeSpeed(lua_State* L);
  int GetZPosChangeSpeed(lua_State* L);
  int GetRadius(lua_State* L);
  int SetRadius(lua_State* L);
  int SetGetPositionFromSurface(lua_State* L);
  int SetAllowPriorityWhileResolving(lua_State* L);
  int SetAnimationSpeed(lua_State* L);
  int OutputDebugInfo(lua_State* L);
  int AddDebugString(lua_State* L);
  int AllowAvoidingCollisions(lua_State* L);
  int LuaSetVisible(lua_State* L);
  int SetMaxSpeed(lua_State* L);
  int SetMinSpeed(lua_State* L);
  int SetAccelerationDist(lua_State* L);
  int SetDecelerationDist(lua_State* L);
  int SetUseAcceleration(lua_State* L);
  int SetAccelerationType(lua_State* L);
  int SetDestSpeed(lua_State* L);
  int SetMaxRotSpeed(lua_State* L);
  int SetMinRotSpeed(lua_State* L);
  int SetRotAccelerationDist(lua_State* L);
  int SetRotDecelerationDist(lua_State* L);
  int SetUseRotAcceleration(lua_State* L);
  int IsValidSurfacePosition(lua_State* L);
  int PushLowerPriorityFromPath(lua_State* L);
  int LuaSetUsageFrustumCulling(lua_State* L);
  int LyingInFrustum(lua_State* L);
  int SetBoundingBoxScale(lua_State* L);
  int GetRandomSurfacePosition(lua_State* L);
  int GetRandomSurfacePositionEx(lua_State* L);
  int GetPathLength(lua_State* L);
  int GetPositionOnPath(lua_State* L);
  int LuaSetPositionOnPath(lua_State* L);
  int SetCustomPath(lua_State* L);
  int SetPathLoop(lua_State* L);
  int LuaBuildIntermediatePath(lua_State* L);
  int AddSpeedDependentAnimation(lua_State* L);
  int LuaGetNearestUnit(lua_State* L);
  int IsInFOV(lua_State* L);
  int SetFOV(lua_State* L);
  int GetGeomObjectName(lua_State* L);
  int GetRootDummyName(lua_State* L);
  int SetVariable(lua_State* L);
  int GetVariable(lua_State* L);
  int SetCollisionExternalAnimation(lua_State* L);
  int EnableCollisionExtarnalAnimation(lua_State* L);
  int GetRandomSurfacePositionCollection(lua_State* L);
  int SetUseSmoothPath(lua_State* L);
  int SetScale(lua_State* L);
  int GetScale(lua_State* L);
  int SetUseAnimationSet(lua_State* L);
  int AddAnimationToSet(lua_State* L);
  int ClearAnimationSet(lua_State* L);
  int AddSetAnimationParameters(lua_State* L);
  int GetAnimationSpeed(lua_State* L);
  int SetAnimationSetLoop(lua_State* L);
  int GetNumAnimationsInSet(lua_State* L);
  int GetNumAnimationsInSetName(lua_State* L);
  int LuaGetCurrentSetAnimation(lua_State* L);
  int LuaAddCoroutine(lua_State* L);
  int GetUnitState(lua_State* L);
  int WasCollisionDetected(lua_State* L);
  int SetUserAngles(lua_State* L);
  int SetUserAngleX(lua_State* L);
  int SetUserAngleY(lua_State* L);
  int SetUserAngleZ(lua_State* L);
  int GetCurrentMoveSpeed(lua_State* L);
  int TurnByAngle(lua_State* L);
  int SetPositionFromObject(lua_State* L);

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

  // Kept by the manager's neighbour grid: the cell the unit is filed under, its index in the list.
  bool m_bInGridCell = false;
  uint64_t m_nGridCell = 0;
  size_t m_nListIndex = 0;

  // Logs the method's message and the unit-name line.
  void LogBadArgument(const char* message) const;

private:
  void WriteRootMatrix(float angle);
  float StepTowards(float angle, float target, float step);
  void DrawAnimationSetText(const std::string& name);
  bool PopBlendedAnimation(lua_State* L, const char* method, AnimationParameters& animation) const;
  int SetProfileValue(lua_State* L, float& field, const char* message, const char* label, float minimum);
  int SetFlag(lua_State* L, bool& field, const char* message, const char* label);
  int SetUserAngle(lua_State* L, int axis, const char* message, const char* label);
  int TurnResult(lua_State* L, int expected, const char* text, bool turned, bool pushed);
  int Relink(lua_State* L, bool link);

  // How a step rebuilds its path: through the net, as a straight line, or round a centre.
  enum class PathKind { kNet, kLine, kRound };
  struct StepStart {
    float pathPosition;
    D3DXVECTOR3 position, direction;
  };
  // A new destination: its net node noted, not arrived.
  void SetDestination(const D3DXVECTOR3& destination);
  void StateStep(PathKind kind);
  bool WaitGateCloses();
  void UpdateCollisionRadiusFactor();
  bool RebuildPath(PathKind kind);
  // Advances along the path by dt x speed; false when the end was passed.
  bool AdvanceOnPath(StepStart& start, float& step);
  void HandleCollisions(const StepStart& start, float step);
  void MovingStep(PathKind kind);
  void ResolveStep(PathKind kind);
  void AvoidStep();
  float NeighbourBound() const;
  bool FinishTurn();

  void MakeCoroutine(lua_State* L, const std::string& function, const std::string& global, const char* error);

  lua_State* m_pLuaState = nullptr;
};

void RegisterUnit(lua_State* L);
