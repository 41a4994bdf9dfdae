// Head rotation: modifiers on a figure's neck bone that turn it, on top of its animation, towards a look
// target chosen after a random look time.
//
//   HeadRotationModifier                     a random direction within the angle limits
//   TargetedHeadRotationModifier             an object of three target groups (high, regular, low priority)
//   CameraAwareTargetedHeadRotationModifier  the camera, with a probability, else as the targeted one
//   IsInCone                                 distance range and cone test of a point
#pragma once

#include <d3dx9math.h>

#include <string>
#include <vector>

#include "engine/core/Timer.h"
#include "engine/scene/CRandomSelector.h"
#include "engine/scene/Object.h"

class TuningControl;

// True when minimum <= |point - origin| <= maximum and the normalised difference lies within angle
// degrees of direction.
bool IsInCone(const D3DXVECTOR3& point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float angle,
              float minimum, float maximum);

class HeadRotationModifier : public ObjectModifier {
public:
  explicit HeadRotationModifier(Object* reference);

  // ---- virtual operations, in slot order ----
  void Apply(Object* node) override;
  virtual void PickNewLook(Object* reference);
  virtual D3DXVECTOR3 GetLookTarget();
  virtual ~HeadRotationModifier();
  virtual void RegisterTuning(TuningControl& tuning, const std::string& prefix);

  // ---- operations ----
  // The extra rotation towards the look target; outOfLimits tells a turn beyond either angle limit.
  D3DXQUATERNION ComputeLookRotation(Object* reference, bool& outOfLimits);
  // The reference object refreshed below the node, or the node itself without one.
  Object* GetReferenceObject(Object* node);
  void GetHeadAxes(Object* reference, D3DXVECTOR3& forward, D3DXVECTOR3* up = nullptr,
                   D3DXVECTOR3* side = nullptr) const;

  // ---- fields, in declaration order ----
  Object* m_pReference;
  D3DXVECTOR3 m_vLookPoint = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  D3DXQUATERNION m_qCurrent = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
  float m_fMinLookTime = 3.0f;
  float m_fMaxLookTime = 5.0f;
  CLocalTimer m_LookClock;  // remaining look time, counting down
  float m_fRotationSpeedFactor = 0.02f;
  float m_fVertAngleLimit = 60.0f;
  float m_fHorizAngleLimit = 80.0f;
  bool m_bHasReference;

protected:
  // MinLookTime + rand01 x (MaxLookTime - MinLookTime) on the look clock.
  void StartLookTime();
};

class TargetedHeadRotationModifier : public HeadRotationModifier {
public:
  explicit TargetedHeadRotationModifier(Object* reference);
  ~TargetedHeadRotationModifier() override;

  void PickNewLook(Object* reference) override;
  D3DXVECTOR3 GetLookTarget() override;
  void RegisterTuning(TuningControl& tuning, const std::string& prefix) override;

  // Appends the object to a target group: 0 high priority, 1 regular (the default), 2 low priority.
  // A stand-in answers for the target's visibility: skinning hides a figure's bones, while the dummy
  // below its neck stays shown until the whole figure is hidden.
  void AddTarget(Object* object, int group = 1, Object* visibilityStandIn = nullptr);
  // Up to ten picks of the group: the first one shown (itself or its stand-in) in range and inside the
  // cone; null otherwise.
  Object* PickTarget(Object* reference, int group);

  CRandomSelector<Object*> m_Groups[3];
  std::vector<Object*> m_StandIns[3];  // per group, by the selector's index
  Object* m_pCurrentTarget = nullptr;
  float m_fTargetAngleLimit = 60.0f;
  float m_fTargetMinDistance = 2.0f;
  float m_fTargetMaxDistance = 20.0f;
  float m_fSkipLowPriorityProbability = 0.7f;

protected:
  // Steps 1 to 4 of the targeted choice; false when no target qualified.
  bool PickTargetedLook(Object* reference);
};

class CameraAwareTargetedHeadRotationModifier : public TargetedHeadRotationModifier {
public:
  explicit CameraAwareTargetedHeadRotationModifier(Object* reference);
  ~CameraAwareTargetedHeadRotationModifier() override;

  void PickNewLook(Object* reference) override;
  D3DXVECTOR3 GetLookTarget() override;
  void RegisterTuning(TuningControl& tuning, const std::string& prefix) override;

  void SetCamera(Object* camera) { m_pCamera = camera; }
  void StartCameraTracking();
  void StopCameraTracking() { m_bTrackingCamera = false; }
  bool IsCameraInView(Object* reference);

  Object* m_pCamera = nullptr;
  bool m_bTrackingCamera = false;
  float m_fCameraMinDistance = 1.0f;
  float m_fCameraMaxDistance = 20.0f;
  float m_fCameraTrackingProbability = 0.2f;
};
