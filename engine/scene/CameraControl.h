// The scene's timed camera selector: cameras in numbered groups, one shown at a time for its cycle
// time, the next group and camera chosen at random with run limits for reversive cameras, and a fade
// factor darkening both ends of every cycle.
//
//   CameraInfo       one selectable camera (node, speed, cycle time, group, kind, shown count)
//   CameraControl    group lists, exclusions, start groups, the change step and the fade factor
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/Timer.h"
#include "engine/scene/CRandomSelector.h"

class Camera;
class TuningControl;

class CameraInfo {
public:
  enum Kind { KIND_PLAIN = 0, KIND_STATIC = 1, KIND_CYCLED = 2, KIND_REVERSIVE = 3 };

  // Draws one rand() for the direction the camera is taken to have run last.
  CameraInfo(Camera* camera, float speed, float cycleTime, int32_t group, int32_t kind);

  void CountShown() { ++m_nShown; }
  // "%s, (%d)\n" with the node's name and the shown count.
  void LogShown() const;

  Camera* GetCamera() const { return m_pCamera; }
  float GetSpeed() const { return m_fSpeed; }
  void SetSpeed(float speed) { m_fSpeed = speed; }
  float GetCycleTime() const { return m_fCycleTime; }
  void SetCycleTime(float seconds) { m_fCycleTime = seconds; }
  int32_t GetGroup() const { return m_nGroup; }
  int32_t GetKind() const { return m_nKind; }
  int32_t GetShownCount() const { return m_nShown; }
  bool IsStatic() const { return m_nKind == KIND_STATIC; }
  bool IsCycled() const { return m_nKind == KIND_CYCLED; }
  bool IsReversive() const { return m_nKind == KIND_REVERSIVE; }

  bool m_bLastRunBackward;

private:
  Camera* m_pCamera;
  float m_fSpeed;
  float m_fCycleTime;
  int32_t m_nGroup;
  int32_t m_nShown = 0;
  int32_t m_nKind;
};

typedef std::shared_ptr<CameraInfo> CameraInfoPtr;
typedef CRandomSelector<CameraInfoPtr> CameraGroup;
typedef std::shared_ptr<CameraGroup> CameraGroupPtr;
typedef CRandomSelector<CameraGroupPtr> CameraGroupList;
typedef std::shared_ptr<CameraGroupList> CameraGroupListPtr;

class CameraControl {
public:
  CameraControl();

  // ---- virtual operations, in slot order ----
  // The first list, starting at the rotation, that has a group to offer; empty when none does.
  virtual CameraGroupListPtr SelectGroupList();
  virtual CameraGroupPtr SelectGroup();
  virtual CameraInfoPtr SelectCamera();
  virtual ~CameraControl();
  virtual void RegisterTuning(TuningControl& tuning);
  // Once per frame: changes the camera when its cycle has run out. When no camera can be selected
  // nothing changes and the current node (or null) comes back.
  virtual Camera* UpdateRandom();
  // Shows the cameras in the order added; null without cameras.
  virtual Camera* UpdateSequential();
  virtual float GetFadeFactor();

  // ---- filling ----
  // Group numbers are 1-based; a camera with a number below 1 is ignored.
  void AddCamera(const CameraInfo& info);
  // Every group of the line forbids every other as its successor.
  void AddGroupExclusions(const std::vector<int32_t>& groups);
  void AddStartGroup(int32_t group);
  void SetInitialGroup(int32_t group);

  // ---- changes and run limits ----
  void FreezeCurrentCamera();
  void SetBlackTime(float seconds) { m_fBlackTime = seconds; }
  float GetBlackTime() const { return m_fBlackTime; }
  // Clamped as the tuning handler clamps; answers the new maximum backwards.
  int32_t SetRunLimits(int32_t minForwards, int32_t maxForwards, int32_t minBackwards, int32_t maxBackwards);
  // Both answer the streak from before the update (the backward form: that value minus 1).
  int32_t CountForwardRun();
  int32_t CountBackwardRun();
  void ApplySpeedFactor();
  void LogStatistics();

  // ---- state read and written by the owner and the tuning links ----
  size_t GetCameraCount() const { return m_cameras.size(); }
  const CameraInfoPtr& GetCamera(size_t index) const { return m_cameras[index]; }
  const CameraInfoPtr& GetCurrentCamera() const { return m_pCurrent; }
  float GetCycleLength() const { return m_fCycleLength; }
  void SetCycleLength(float seconds) { m_fCycleLength = seconds; }
  int32_t GetChangeCount() const { return m_nChanges; }
  int32_t GetListRotation() const { return m_nListRotation; }
  int32_t GetLastGroup() const { return m_nLastGroup; }
  int32_t GetRunStreak() const { return m_nRunStreak; }
  int32_t GetMinForwards() const { return m_nMinForwards; }
  int32_t GetMaxForwards() const { return m_nMaxForwards; }
  int32_t GetMinBackwards() const { return m_nMinBackwards; }
  int32_t GetMaxBackwards() const { return m_nMaxBackwards; }
  float GetSpeedFactor() const { return m_fSpeedFactor; }
  void SetSpeedFactor(float factor) { m_fSpeedFactor = factor; }
  const CameraGroupListPtr& GetGroupList(int index) const { return m_groupLists[index]; }
  CRandomSelector<int32_t>& GetStartGroups() { return m_startGroups; }
  // Seconds since the last change.
  CLocalTimer& GetClock() { return m_Clock; }

private:
  bool ChooseBackward(const CameraInfo& info) const;
  void StartCamera(CameraInfo& info);

  CameraGroupListPtr m_groupLists[2];
  std::vector<CameraInfoPtr> m_cameras;
  std::map<int32_t, std::set<int32_t>> m_groupExclusions;
  CameraInfoPtr m_pCurrent;
  CLocalTimer m_Clock;
  float m_fCycleLength = 0.0f;
  int32_t m_nChanges = 0;
  float m_fBlackTime = 1.0f;
  float m_fSpeedFactor = 1.0f;
  int32_t m_nListRotation = 1;
  int32_t m_nLastGroup = -1;
  CRandomSelector<int32_t> m_startGroups;
  int32_t m_nRunStreak = 0;
  int32_t m_nMinForwards = 0;
  int32_t m_nMaxForwards = 3;
  int32_t m_nMinBackwards = 0;
  int32_t m_nMaxBackwards = 2;
};
