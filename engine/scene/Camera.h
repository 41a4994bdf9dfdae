// Scene cameras: a node that turns its place into view, projection and frustum planes, and the camera
// whose view is set directly.
//
//   g_fWideAspectLimit   aspect above which the horizontal field of view stops growing
//   Camera               projection rules, fov transition, view with target, height lock and mirror,
//                        activation, screen rays, Euler angles, the current camera
//   CSimpleCamera        a copy of a camera with a view given from outside
//   GetMatrixTranslation (_41, _42, _43)
#pragma once

#include <d3dx9math.h>

#include "engine/core/Timer.h"
#include "engine/render/CameraView.h"
#include "engine/scene/FrustumPlanes.h"
#include "engine/scene/Object.h"

namespace ScenePack {
class Camera;
}

extern float g_fWideAspectLimit;

class Camera : public Object, public CameraView {
public:
  explicit Camera(const ScenePack::Camera& data);
  explicit Camera(const std::string& name);
  Camera(const Camera& source);
  Camera(const Camera& source, const std::string& name);
  Camera& operator=(const Camera& other);
  ~Camera() override;

  ObjectType GetType() override { return OBJECT_CAMERA; }
  const float* GetWorldPosition() override;
  virtual void Activate();
  virtual void SetPosition(const float* position);
  void UpdateViewMatrix() override;

  // ---- projection ----
  void SetFov(float fov);
  float GetFov() const { return m_fFov; }
  float GetFieldOfView() const { return m_fFov; }
  void SetNearPlane(float value);
  float GetNearPlane() const { return m_fNear; }
  void SetFarPlane(float value);
  float GetFarPlane() const { return m_fFar; }
  void SetAspect(float aspect);
  float GetAspect() const { return m_fAspect; }
  void SetOrthoSize(float width, float height);
  float GetOrthoWidth() const { return m_fOrthoWidth; }
  float GetOrthoHeight() const { return m_fOrthoHeight; }
  bool IsOrthographic() const { return m_bOrthographic; }
  void SetFixed43Fov(bool on);
  void UpdateProjectionMatrix();
  float GetEffectiveFov() const;
  void AnimateFov(float fov, float seconds);
  void UpdateFovTransition();
  const D3DXMATRIX& GetProjectionMatrix() const { return m_matProjection; }
  // Takes the projection as given until the next UpdateProjectionMatrix; the field of view and planes
  // keep their values. Activate sends what the camera holds.
  void SetProjectionMatrix(const D3DXMATRIX& projection) { m_matProjection = projection; }

  // ---- view, position and target ----
  void SetTargetObject(Object* object);
  void SetTargetPoint(const float* point);
  void ClearTarget();
  Object* GetTargetObject() const { return m_pTargetObject; }
  const float* GetTargetPosition();
  void LockHeight() { m_bHeightLock = true; }
  void UnlockHeight() { m_bHeightLock = false; }
  void SetSwapYZ(bool swap) { m_bSwapYZ = swap; }
  bool GetSwapYZ() const { return m_bSwapYZ; }
  void SetMirrorPlane(const D3DXPLANE& plane);
  D3DXVECTOR3 GetLookDirection();
  D3DXVECTOR3 GetUpVector();
  D3DXVECTOR3 GetRightVector() const { return m_vRight; }
  const D3DXPLANE* UpdateFrustum();
  const D3DXPLANE* GetFrustumPlanes() const { return m_frustumPlanes; }
  static const D3DXPLANE* GetScenePlanes() { return ScenePlanes.planes; }
  static Camera* GetCurrent() { return s_pCurrent; }
  static void SetCurrent(Camera* camera) { s_pCurrent = camera; }
  void GetScreenRay(float x, float y, float* direction);
  bool GetEulerAngles(float* angles) const;
  // Sets g_fWideAspectLimit to 32/9.
  static void SetDoubleWideAspectLimit();

  // Public state: a reflection pass sets it around its own activation.
  bool m_bMirrored = false;

protected:
  void CopyCameraFields(const Camera& other);

  Object* m_pTargetObject = nullptr;
  D3DXVECTOR3 m_vTargetPoint = D3DXVECTOR3(0, 0, 0);
  bool m_bUseTargetPoint = false;
  float m_fLockedHeight = 0.0f;
  bool m_bHeightLock = false;
  bool m_bHeightCaptured = false;
  D3DXPLANE m_frustumPlanes[6] = {};
  bool m_bOrthographic = false;
  D3DXMATRIX m_matMirrorPost;
  D3DXMATRIX m_matMirror;
  D3DXMATRIX m_matProjection;
  D3DXVECTOR3 m_vUp = D3DXVECTOR3(0, 0, 1);
  D3DXVECTOR3 m_vRight = D3DXVECTOR3(1, 0, 0);
  float m_fFov = 1.5707964f;
  float m_fTransitionLength = 0.0f;
  CLocalTimer m_TransitionClock;
  float m_fTransitionTarget = 0.0f;
  float m_fTransitionStart = 0.0f;
  float m_fNear = 10.0f;
  float m_fFar = 10000.0f;
  float m_fAspect = 1.3333334f;
  bool m_bSwapYZ = false;

public:
  // Only the controlled cameras use these.
  bool m_bCursorCaptured = false;
  int32_t m_nSavedCursorX = 0;
  int32_t m_nSavedCursorY = 0;

protected:
  bool m_bFixed43Fov = false;
  float m_fOrthoWidth = 1.0f;
  float m_fOrthoHeight = 1.0f;

private:
  // Inline so that effects read it through this header alone.
  static inline Camera* s_pCurrent = nullptr;
};

class CSimpleCamera : public Camera {
public:
  explicit CSimpleCamera(const Camera& source);
  ~CSimpleCamera() override;

  // Reports the eye the view was built from: the origin of view space taken back to the world.
  void SetViewMatrix(const D3DXMATRIX& view);
  const float* GetWorldPosition() override { return &m_vPosition.x; }
  void UpdateViewMatrix() override;

private:
  D3DXVECTOR3 m_vPosition = D3DXVECTOR3(0, 0, 0);
  D3DXMATRIX m_matBaseView;
};

D3DXVECTOR3 GetMatrixTranslation(const D3DXMATRIX& matrix);
