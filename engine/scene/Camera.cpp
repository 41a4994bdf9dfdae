// Camera: construction from scene data, the projection rules, the fov transition, the view, activation,
// screen rays and angles; CSimpleCamera.
#include "engine/scene/Camera.h"

#include <cmath>

#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Scene.pb.h"

float g_fWideAspectLimit = 16.0f / 9.0f;

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;

// One buffer for every swapped position: callers read it before the next call.
float g_swappedPosition[3];
const float kZeroPoint[3] = {0.0f, 0.0f, 0.0f};

void InitMirror(D3DXMATRIX* post, D3DXMATRIX* mirror) {
  D3DXMatrixScaling(post, 1.0f, -1.0f, 1.0f);
  const D3DXPLANE ground(0.0f, 0.0f, 1.0f, 0.0f);
  D3DXMatrixReflect(mirror, &ground);
}

}  // namespace

D3DXVECTOR3 GetMatrixTranslation(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }

void Camera::SetDoubleWideAspectLimit() { g_fWideAspectLimit = 32.0f / 9.0f; }

Camera::Camera(const std::string& name) : Object(name), m_TransitionClock(nullptr, -1.0f) {
  InitMirror(&m_matMirrorPost, &m_matMirror);
  m_TransitionClock.SetTime(0.0f);
  UpdateProjectionMatrix();
}

Camera::Camera(const ScenePack::Camera& data) : Object(data.object()), m_TransitionClock(nullptr, -1.0f) {
  InitMirror(&m_matMirrorPost, &m_matMirror);
  m_TransitionClock.SetTime(0.0f);
  // Missing entries come from the identity, extras are ignored.
  D3DXMATRIX P;
  D3DXMatrixIdentity(&P);
  const ScenePack::Matrix& values = data.projectionmatrix();
  for (int i = 0; i < 16 && i < values.values_size(); ++i) (&P._11)[i] = values.values(i);
  m_fAspect = (1.0f / P._11) * P._22;
  m_bOrthographic = P._44 > 0.0f;
  if (m_bOrthographic) {
    m_fOrthoWidth = 2.0f / P._11;
    m_fOrthoHeight = 2.0f / P._22;
    m_fNear = -P._43 / P._33;
    m_fFar = 1.0f / P._33 + m_fNear;
  } else {
    m_fFar = P._43 / (1.0f - P._33);
    m_fNear = m_fFar - m_fFar / P._33;
    m_fOrthoWidth = 0.0f;
    m_fOrthoHeight = 0.0f;
  }
  m_fFov = 2.0f * std::atan(1.0f / P._22);
  UpdateProjectionMatrix();
}

Camera::Camera(const Camera& source) : Object(source), CameraView(source) { CopyCameraFields(source); }

Camera::Camera(const Camera& source, const std::string& name) : Object(source, name), CameraView(source) {
  *this = source;
  SetName(name);
}

Camera& Camera::operator=(const Camera& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  CameraView::operator=(other);
  CopyCameraFields(other);
  return *this;
}

Camera::~Camera() {
  if (s_pCurrent == this) s_pCurrent = nullptr;
}

void Camera::CopyCameraFields(const Camera& o) {
  m_pTargetObject = o.m_pTargetObject;
  m_vTargetPoint = o.m_vTargetPoint;
  m_bUseTargetPoint = o.m_bUseTargetPoint;
  m_fLockedHeight = o.m_fLockedHeight;
  m_bHeightLock = o.m_bHeightLock;
  m_bHeightCaptured = o.m_bHeightCaptured;
  for (int i = 0; i < 6; ++i) m_frustumPlanes[i] = o.m_frustumPlanes[i];
  m_bMirrored = o.m_bMirrored;
  m_bOrthographic = o.m_bOrthographic;
  m_matMirrorPost = o.m_matMirrorPost;
  m_matMirror = o.m_matMirror;
  m_matProjection = o.m_matProjection;
  m_matView = o.m_matView;
  m_vUp = o.m_vUp;
  m_vRight = o.m_vRight;
  m_fFov = o.m_fFov;
  m_fTransitionLength = o.m_fTransitionLength;
  m_TransitionClock = o.m_TransitionClock;
  m_fTransitionTarget = o.m_fTransitionTarget;
  m_fTransitionStart = o.m_fTransitionStart;
  m_fNear = o.m_fNear;
  m_fFar = o.m_fFar;
  m_fAspect = o.m_fAspect;
  m_bSwapYZ = o.m_bSwapYZ;
  m_bCursorCaptured = o.m_bCursorCaptured;
  m_nSavedCursorX = o.m_nSavedCursorX;
  m_nSavedCursorY = o.m_nSavedCursorY;
  m_bFixed43Fov = o.m_bFixed43Fov;
  m_fOrthoWidth = o.m_fOrthoWidth;
  m_fOrthoHeight = o.m_fOrthoHeight;
}

// ---- projection ----

void Camera::SetFov(float fov) {
  m_fFov = fov;
  UpdateProjectionMatrix();
}
void Camera::SetNearPlane(float value) {
  m_fNear = value;
  UpdateProjectionMatrix();
}
void Camera::SetFarPlane(float value) {
  m_fFar = value;
  UpdateProjectionMatrix();
}
void Camera::SetAspect(float aspect) {
  m_fAspect = aspect;
  UpdateProjectionMatrix();
}
void Camera::SetOrthoSize(float width, float height) {
  m_fOrthoWidth = width;
  m_fOrthoHeight = height;
  UpdateProjectionMatrix();
}
void Camera::SetFixed43Fov(bool on) {
  m_bFixed43Fov = on;
  UpdateProjectionMatrix();
}

float Camera::GetEffectiveFov() const {
  float fovY = m_fFov;
  if (m_fAspect > g_fWideAspectLimit) fovY = 2.0f * std::atan(std::tan(m_fFov / 2.0f) * g_fWideAspectLimit / m_fAspect);
  return fovY;
}

void Camera::UpdateProjectionMatrix() {
  float fovY = GetEffectiveFov();
  if (m_bFixed43Fov) fovY = 2.0f * std::atan2(std::tan(m_fFov / 2.0f) * (4.0f / 3.0f), m_fAspect);
  if (m_bOrthographic) {
    D3DXMatrixOrthoLH(&m_matProjection, m_fOrthoWidth, m_fOrthoHeight, m_fNear, m_fFar);
  } else {
    D3DXMatrixPerspectiveFovLH(&m_matProjection, fovY, m_fAspect, m_fNear, m_fFar);
  }
}

void Camera::AnimateFov(float fov, float seconds) {
  if (seconds >= kFloatEpsilon) {
    m_fTransitionStart = m_fFov;
    m_fTransitionTarget = fov;
    m_TransitionClock.SetTime(seconds);
    m_fTransitionLength = seconds;
  } else {
    m_fFov = fov;
  }
  UpdateProjectionMatrix();
}

void Camera::UpdateFovTransition() {
  if (m_fTransitionLength <= kFloatEpsilon) return;
  const float t = static_cast<float>(m_TransitionClock.GetTime());
  if (t > 0.0f) {
    const float c = 0.5f - 0.5f * std::cos(static_cast<float>(D3DX_PI) * t / m_fTransitionLength);
    m_fFov = (1.0f - c) * m_fTransitionTarget + c * m_fTransitionStart;
  } else {
    m_fFov = m_fTransitionTarget;
    m_fTransitionLength = 0.0f;
  }
  UpdateProjectionMatrix();
}

// ---- view ----

void Camera::UpdateViewMatrix() {
  UpdateFovTransition();
  if (m_bHeightLock) {
    if (m_bHeightCaptured) {
      m_matWorld._43 = m_fLockedHeight;
    } else {
      m_fLockedHeight = m_matWorld._43;
      m_bHeightCaptured = true;
    }
  }
  D3DXMATRIX W = m_matWorld;
  W._31 = -W._31;
  W._32 = -W._32;
  W._33 = -W._33;
  W._34 = -W._34;
  D3DXMatrixInverse(&m_matView, nullptr, &W);
  const float* target = nullptr;
  if (m_pTargetObject) {
    target = m_pTargetObject->GetWorldPosition();
  } else if (m_bUseTargetPoint) {
    target = &m_vTargetPoint.x;
  }
  if (target) {
    const D3DXVECTOR3 eye(m_matWorld._42, m_matWorld._41, m_matWorld._43);
    const D3DXVECTOR3 at(target[1], target[0], target[2]);
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    D3DXMatrixLookAtLH(&m_matView, &eye, &at, &up);
    std::swap(m_matView._11, m_matView._21);
    std::swap(m_matView._12, m_matView._22);
    std::swap(m_matView._13, m_matView._23);
  }
  if (m_bMirrored) {
    D3DXMATRIX mv;
    D3DXMatrixMultiply(&mv, &m_matMirror, &m_matView);
    D3DXMatrixMultiply(&m_matView, &mv, &m_matMirrorPost);
  }
  const D3DXVECTOR3 up(m_matView._12, m_matView._22, m_matView._32);
  const D3DXVECTOR3 right(m_matView._11, m_matView._21, m_matView._31);
  D3DXVec3Normalize(&m_vUp, &up);
  D3DXVec3Normalize(&m_vRight, &right);
}

void Camera::Activate() {
  s_pCurrent = this;
  UpdateViewMatrix();
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  cache->SetTransform(D3DTS_VIEW, &m_matView);
  cache->SetTransform(D3DTS_PROJECTION, &m_matProjection);
  UpdateFrustum();
  for (int i = 0; i < 6; ++i) ScenePlanes.planes[i] = m_frustumPlanes[i];
}

const D3DXPLANE* Camera::UpdateFrustum() {
  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &m_matView, &m_matProjection);
  ExtractFrustumPlanes(m_frustumPlanes, viewProjection);
  return m_frustumPlanes;
}

void Camera::SetPosition(const float* p) {
  m_matLocal._41 = p[0];
  m_matLocal._42 = m_bSwapYZ ? p[2] : p[1];
  m_matLocal._43 = m_bSwapYZ ? p[1] : p[2];
  UpdateHierarchy();
}

const float* Camera::GetWorldPosition() {
  if (!m_bSwapYZ) return &m_matWorld._41;
  g_swappedPosition[0] = m_matWorld._41;
  g_swappedPosition[1] = m_matWorld._43;
  g_swappedPosition[2] = m_matWorld._42;
  return g_swappedPosition;
}

void Camera::SetTargetObject(Object* object) {
  m_pTargetObject = object;
  m_bUseTargetPoint = false;
}

void Camera::SetTargetPoint(const float* point) {
  m_vTargetPoint = D3DXVECTOR3(point[0], point[1], point[2]);
  m_bUseTargetPoint = true;
  m_pTargetObject = nullptr;
}

void Camera::ClearTarget() {
  m_pTargetObject = nullptr;
  m_vTargetPoint = D3DXVECTOR3(0, 0, 0);
  m_bUseTargetPoint = false;
}

const float* Camera::GetTargetPosition() {
  if (m_pTargetObject) return m_pTargetObject->GetWorldPosition();
  if (m_bUseTargetPoint) return &m_vTargetPoint.x;
  return kZeroPoint;
}

void Camera::SetMirrorPlane(const D3DXPLANE& plane) { D3DXMatrixReflect(&m_matMirror, &plane); }

D3DXVECTOR3 Camera::GetLookDirection() {
  UpdateViewMatrix();
  return D3DXVECTOR3(m_matView._13, m_matView._23, m_matView._33);
}

D3DXVECTOR3 Camera::GetUpVector() {
  UpdateViewMatrix();
  if (m_bSwapYZ) return D3DXVECTOR3(m_vUp.x, m_vUp.z, m_vUp.y);
  return m_vUp;
}

void Camera::GetScreenRay(float x, float y, float* direction) {
  D3DXMATRIX viewProjection, inverse;
  D3DXMatrixMultiply(&viewProjection, &m_matView, &m_matProjection);
  D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
  const D3DXVECTOR3 clip(2.0f * x - 1.0f, 1.0f - 2.0f * y, -100.0f);
  D3DXVECTOR3 point;
  D3DXVec3TransformCoord(&point, &clip, &inverse);
  const float* eye = GetWorldPosition();
  D3DXVECTOR3 d(point.x - eye[0], point.y - eye[1], point.z - eye[2]);
  D3DXVec3Normalize(&d, &d);
  direction[0] = d.x;
  direction[1] = d.y;
  direction[2] = d.z;
}

bool Camera::GetEulerAngles(float* angles) const {
  const D3DXMATRIX& W = m_matWorld;
  const float halfPi = static_cast<float>(D3DX_PI) / 2.0f;
  if (W._13 >= 1.0f) {
    angles[0] = std::atan2(W._21, W._22);
    angles[1] = halfPi;
    angles[2] = 0.0f;
    return false;
  }
  if (W._13 <= -1.0f) {
    angles[0] = -std::atan2(W._21, W._22);
    angles[1] = -halfPi;
    angles[2] = 0.0f;
    return false;
  }
  angles[0] = std::atan2(-W._23, W._33);
  angles[1] = std::asin(W._13);
  angles[2] = std::atan2(-W._12, W._11);
  return true;
}

// ---- CSimpleCamera ----

CSimpleCamera::CSimpleCamera(const Camera& source) : Camera(source) { D3DXMatrixIdentity(&m_matBaseView); }

CSimpleCamera::~CSimpleCamera() = default;

void CSimpleCamera::SetViewMatrix(const D3DXMATRIX& view) {
  m_matView = view;
  m_matBaseView = view;
  // The eye is where view space has its origin; the negated translation row is that only without rotation.
  D3DXMATRIX inverse;
  if (D3DXMatrixInverse(&inverse, nullptr, &view)) {
    const D3DXVECTOR3 origin(0, 0, 0);
    D3DXVec3TransformCoord(&m_vPosition, &origin, &inverse);
  } else {
    m_vPosition = D3DXVECTOR3(-view._41, -view._42, -view._43);
  }
}

void CSimpleCamera::UpdateViewMatrix() {
  if (m_bMirrored) {
    D3DXMATRIX mv;
    D3DXMatrixMultiply(&mv, &m_matMirror, &m_matBaseView);
    D3DXMatrixMultiply(&m_matView, &mv, &m_matMirrorPost);
  } else {
    m_matView = m_matBaseView;
  }
}
