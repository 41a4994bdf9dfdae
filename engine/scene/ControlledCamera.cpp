// The controlled cameras.
//
//   helpers            key state, digit actions, the state-record check, the singleton owner
//   CControlledCamera  construction, singleton, view, input step, digit states, state file
//   CRoundControlledCamera  construction, view, input step, re-aiming
//   Scene::UseControlledCamera
#include "engine/scene/ControlledCamera.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <lumivale/paths.h>

#include "engine/core/Log.h"
#include "engine/debug/ObjectInformation.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"

namespace {

// Passed through platform::MapPath by both SaveStates and LoadStates.
const char kStateFile[] = "ControlledCameraStates.bin";

// Owns the singleton until the process ends; its destruction writes the state file.
struct SingletonOwner {
  CControlledCamera* camera = nullptr;
  ~SingletonOwner() {
    CControlledCamera* doomed = camera;
    // Cleared before the delete, so GetInstance returns null while the camera is being destroyed
    // and the destructor's own check finds nothing to clear.
    camera = nullptr;
    delete doomed;
  }
};
SingletonOwner g_singleton;

// Set only when SetTimer succeeds, so a failed start is tried again by the next Create.
bool g_timerStarted = false;

// The orbit camera's cursor handling is process-wide.
struct OrbitCursor {
  // Tracks the state of ShowCursor so that hiding and showing stay paired across timer ticks.
  bool visible = true;
  POINT saved = {0, 0};
  POINT previous = {0, 0};
  bool previousSet = false;
};
OrbitCursor g_orbitCursor;

// A shared buffer: each call of the orbit camera's GetWorldPosition overwrites what an earlier
// returned pointer shows.
float g_swappedOrbitPosition[3];

enum DigitAction { DIGIT_NONE, DIGIT_STORE, DIGIT_CLEAR, DIGIT_RESTORE };

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

// v turned about the axis (through the origin) by the angle.
D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
  D3DXMATRIX R;
  D3DXMatrixRotationAxis(&R, &axis, angle);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &R);
  return out;
}

// The horizontal perpendicular of f; e.g. f = (0, 0, 1) gives (1, 0, 0).
D3DXVECTOR3 Side(const D3DXVECTOR3& f) { return Normalised(D3DXVECTOR3(f.z, 0.0f, -f.x)); }

bool RecordIsFinite(const ControlledCameraState& s) {
  const float* fields[] = {s.position, s.orbitCentre, s.direction, s.orientation};
  // 25 array floats in all: position, orbit centre, direction, and the 16 of the orientation
  // matrix.
  const int counts[] = {3, 3, 3, 16};
  for (int f = 0; f < 4; ++f) {
    for (int i = 0; i < counts[f]; ++i) {
      if (!std::isfinite(fields[f][i])) return false;
    }
  }
  return std::isfinite(s.farPlane) && std::isfinite(s.nearPlane) && std::isfinite(s.fov) && std::isfinite(s.roll);
}

ControlledCameraState EmptyState() {
  ControlledCameraState s;
  // A zeroed record has valid 0, so every slot starts out unusable by a restore.
  std::memset(&s, 0, sizeof s);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CControlledCamera: construction and singleton

CControlledCamera::CControlledCamera() : Camera("ControlledCamera"), m_states(kStateCount, EmptyState()) {
  D3DXMatrixIdentity(&m_matOrientation);
  m_fFov = 1.0471976f;
  m_fNear = 2.0f;
  m_fFar = 70000.0f;
  m_fAspect = 4.0f / 3.0f;
  // Rebuilt after the defaults are overridden, so the projection matches these planes.
  UpdateProjectionMatrix();
}

CControlledCamera::~CControlledCamera() {
  // Only a persisting camera writes its states, once, when it is destroyed.
  if (m_bPersistStates) SaveStates(kStateFile);
  // A camera deleted directly does not leave a dangling singleton pointer.
  if (g_singleton.camera == this) g_singleton.camera = nullptr;
}

CControlledCamera* CControlledCamera::GetInstance() { return g_singleton.camera; }

void CControlledCamera::SetInstance(CControlledCamera* camera) {
  CControlledCamera* previous = g_singleton.camera;
  g_singleton.camera = camera;
  // The previous singleton is deleted, and its states saved if it persists, unless the same camera
  // is set again.
  if (previous != camera) delete previous;
}

CControlledCamera* CControlledCamera::ExchangeInstance(CControlledCamera*& camera) {
  CControlledCamera* previous = g_singleton.camera;
  g_singleton.camera = camera;
  // Nothing is deleted; the caller receives the previous camera and must dispose of it.
  return previous;
}

void CControlledCamera::StartTimer() {
  // One timer for the process's life: a singleton made again later is stepped by the same timer.
  if (g_timerStarted) return;
  // A thread timer with no window, firing about every 20 ms, that calls ControlledCameraTimerProc.
  g_timerStarted = SetTimer(nullptr, 0, 20, ControlledCameraTimerProc) != 0;
}

CControlledCamera* CControlledCamera::Create(Camera* templateCamera) {
  // An existing singleton is returned and the template is ignored.
  if (g_singleton.camera) return g_singleton.camera;
  CControlledCamera* camera = new CControlledCamera();
  SetInstance(camera);
  camera->LoadStates(kStateFile);
  // Slot 1 serves as the startup record. Only its orientation, position and field of view are
  // applied; near and far keep the constructor's values.
  const ControlledCameraState& record = camera->m_states[1];
  if (record.valid) {
    std::memcpy(&camera->m_matOrientation._11, record.orientation, sizeof record.orientation);
    camera->UpdateViewMatrix();
    camera->SetPosition(record.position);
    if (record.fov > 0.0f) camera->m_fFov = record.fov;
    // With the constructor's far plane of 70000 this gives 175 for each move speed.
    const float speed = camera->m_fFar * 0.0025f;
    for (float& s : camera->m_fMoveSpeed) s = speed;
  } else if (templateCamera) {
    templateCamera->UpdateViewMatrix();
    camera->m_matProjection = templateCamera->GetProjectionMatrix();
    const D3DXMATRIX& W = templateCamera->GetWorldMatrix();
    // Y and Z are exchanged into this camera's frame, which UpdateViewMatrix exchanges back.
    const float position[3] = {W._41, W._43, W._42};
    camera->SetPosition(position);
    float a, b;
    // Angles are read from the template's rotation, with separate branches when _13 is at or
    // beyond ±1.
    if (W._13 >= 1.0f) {
      a = std::atan2(W._21, W._22);
      b = 0.0f;
    } else if (W._13 > -1.0f) {
      a = std::atan2(-W._23, W._33);
      b = std::atan2(-W._12, W._11);
    } else {
      a = -std::atan2(W._21, W._22);
      b = 0.0f;
    }
    camera->UpdateViewMatrix();
    // Yaw and pitch are kept only for GetAngles; UpdateViewMatrix builds the view from
    // m_matOrientation alone.
    camera->m_fYaw = a + static_cast<float>(D3DX_PI) / 2.0f;
    camera->m_fPitch = b;
    const D3DXMATRIX& P = camera->m_matProjection;
    // For a D3DX perspective matrix, _33 = f/(f-n) and _43 = -n f/(f-n). e.g. n = 10, f = 10000
    // gives _33 ≈ 1.001 and _43 ≈ -10.01, so n = 10 and f = 1.001·10/0.001 = 10000.
    camera->m_fNear = -P._43 / P._33;
    camera->m_fFar = P._33 * camera->m_fNear / (P._33 - 1.0f);
    const float speed = camera->m_fFar * 0.005f;
    for (float& s : camera->m_fMoveSpeed) s = speed;
  } else {
    // Set through the setters when there is neither a valid record nor a template.
    camera->SetNearPlane(100.0f);
    camera->SetFarPlane(260000.0f);
  }
  StartTimer();
  return camera;
}

// ---------------------------------------------------------------------------------------------
// CControlledCamera: view and plain operations

const float* CControlledCamera::GetWorldPosition() { return &m_matWorld._41; }

void CControlledCamera::Activate() { Camera::Activate(); }

// Only stored; the view follows on the next UpdateViewMatrix.
void CControlledCamera::SetPosition(const float* p) {
  m_vPosition[0] = p[0];
  m_vPosition[1] = p[1];
  m_vPosition[2] = p[2];
}

void CControlledCamera::UpdateViewMatrix() {
  UpdateFovTransition();
  // Rotation about X by -pi/2 with its third column negated: exchanges Y and Z.
  D3DXMATRIX S, T, OT, OTS;
  D3DXMatrixRotationX(&S, -static_cast<float>(D3DX_PI) / 2.0f);
  S._13 = -S._13;
  S._23 = -S._23;
  S._33 = -S._33;
  S._43 = -S._43;
  D3DXMatrixTranslation(&T, m_vPosition[0], m_vPosition[1], m_vPosition[2]);
  D3DXMatrixMultiply(&OT, &m_matOrientation, &T);
  D3DXMatrixMultiply(&OTS, &OT, &S);
  // A singular orientation (a broken record) keeps the last view.
  D3DXMATRIX view;
  // D3DXMatrixInverse returns null for a singular matrix, and the old view then stays.
  if (D3DXMatrixInverse(&view, nullptr, &OTS)) m_matView = view;
  if (m_bMirrored) {
    D3DXMATRIX mv;
    // A mirrored view becomes mirror × view × post-mirror.
    D3DXMatrixMultiply(&mv, &m_matMirror, &m_matView);
    D3DXMatrixMultiply(&m_matView, &mv, &m_matMirrorPost);
  }
  // The columns of the view's rotation are the camera's right and up axes in the world.
  m_vUp = D3DXVECTOR3(m_matView._12, m_matView._22, m_matView._32);
  m_vRight = D3DXVECTOR3(m_matView._11, m_matView._21, m_matView._31);
  // The world translation exchanges Y and Z back into the scene's frame, which GetWorldPosition
  // reads through _41.
  D3DXMatrixTranslation(&m_matWorld, m_vPosition[0], m_vPosition[2], m_vPosition[1]);
}

void CControlledCamera::GetAngles(float* yaw, float* pitch) {
  *yaw = m_fYaw;
  *pitch = m_fPitch;
}

void CControlledCamera::SetAngles(float yaw, float pitch) {
  // The view is rebuilt before the angles change, and the angles do not enter it.
  UpdateViewMatrix();
  m_fYaw = yaw;
  m_fPitch = pitch;
}

void CControlledCamera::SetOrientation(const D3DXMATRIX& orientation) {
  m_matOrientation = orientation;
  UpdateViewMatrix();
}

void CControlledCamera::SetSpeeds(float move1, float move2, float move3, float turn1, float turn2, float turn3) {
  m_fMoveSpeed[0] = move1;
  m_fMoveSpeed[1] = move2;
  m_fMoveSpeed[2] = move3;
  m_fTurnSpeed[0] = turn1;
  m_fTurnSpeed[1] = turn2;
  m_fTurnSpeed[2] = turn3;
}

void CControlledCamera::SetInputDisabled(bool disabled) {
  m_bInputDisabled = disabled;
  // The capture flag is cleared so the next drag captures again; the cursor is not moved here.
  m_bCursorCaptured = false;
}

// ---------------------------------------------------------------------------------------------
// CControlledCamera: input

bool CControlledCamera::IsHeld(int virtualKey) {
  // GetKeyState sets the high bit of its SHORT while the key is down, and this mask covers that
  // bit.
  return (static_cast<unsigned short>(GetKeyState(virtualKey)) & 0xF000) != 0;
}

// The low bit of GetKeyState carries the toggle state, so this reads whether Caps Lock is on.
bool CControlledCamera::IsCapsLockOn() { return (static_cast<unsigned short>(GetKeyState(VK_CAPITAL)) & 0x000F) != 0; }

void CControlledCamera::ReadMoveKeys(bool held[KEY_COUNT]) const {
  // Both tables must follow the order of the key indices read below.
  static const int kArrows[KEY_COUNT] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_END, VK_INSERT};
  static const int kLetters[KEY_COUNT] = {'A', 'D', 'W', 'S', 'R', 'F'};
  const int* map = m_bLetterKeys ? kLetters : kArrows;
  for (int i = 0; i < KEY_COUNT; ++i) held[i] = IsHeld(map[i]);
}

bool CControlledCamera::IsControlKey(int key) {
  // Windows virtual-key codes: mouse buttons, Shift, Control, Caps Lock, digits for the state
  // slots, End, the arrows and Insert. The arrows count even in letter mode.
  if (key == 1 || key == 2 || key == 4 || key == 16 || key == 17 || key == 20 || (key >= '0' && key <= '9') ||
      key == 255 || key == 35 || (key >= 37 && key <= 40) || key == 45) {
    return true;
  }
  return m_bLetterKeys && (key == 'A' || key == 'D' || key == 'F' || key == 'R' || key == 'S' || key == 'W');
}

D3DXVECTOR3 CControlledCamera::Forward() const {
  const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
  D3DXVECTOR3 f;
  // The local +Z axis carried through the current orientation.
  D3DXVec3TransformCoord(&f, &z, &m_matOrientation);
  return f;
}

static DigitAction ReadDigit(int digit) {
  if (!(static_cast<unsigned short>(GetKeyState('0' + digit)) & 0xF000)) return DIGIT_NONE;
  // Control (store) takes precedence over Shift (clear). A held digit acts on every timer tick
  // until it is released.
  if (static_cast<unsigned short>(GetKeyState(VK_CONTROL)) & 0xF000) return DIGIT_STORE;
  if (static_cast<unsigned short>(GetKeyState(VK_SHIFT)) & 0xF000) return DIGIT_CLEAR;
  return DIGIT_RESTORE;
}

void CControlledCamera::ProcessInput() {
  DirectInputMouse* mouse = GetDirectInput();
  POINT cursor = {0, 0};
  GetCursorPos(&cursor);
  if (m_hWindow) {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(m_hWindow, &rect);
    if (cursor.x < rect.left || cursor.x > rect.right || cursor.y < rect.top || cursor.y > rect.bottom) {
      // Movement made outside is dropped, not applied when the cursor comes back.
      m_bCursorOutside = true;
      // The baseline is still moved, so movement made outside the window is never applied later.
      m_lastMouse = mouse->Read();
      return;
    }
  }
  m_bCursorOutside = false;

  bool keys[KEY_COUNT];
  ReadMoveKeys(keys);
  float speed = m_fMoveSpeed[0];
  // A toggled Caps Lock cuts every move to a fifth.
  if (IsCapsLockOn()) speed *= 0.2f;

  const DirectInputMouse::Totals totals = mouse->Read();
  const float dx = static_cast<float>(totals.x - m_lastMouse.x);
  const float dy = static_cast<float>(totals.y - m_lastMouse.y);
  const float dz = static_cast<float>(totals.wheel - m_lastMouse.wheel);
  // The baseline moves even when input is disabled, so enabling input again does not cause a jump.
  m_lastMouse = totals;
  if (m_bInputDisabled) return;

  D3DXVECTOR3 position(m_vPosition[0], m_vPosition[1], m_vPosition[2]);
  const bool left = IsHeld(VK_LBUTTON), middle = IsHeld(VK_MBUTTON), right = IsHeld(VK_RBUTTON);

  if (left || middle) {
    float pitch = dy * 0.002f;
    const float yaw = dx * 0.002f;
    const D3DXVECTOR3 f = Normalised(Forward());
    const float angle = std::acos(std::max(-1.0f, std::min(1.0f, f.y)));
    // 3.1315928 is pi - 0.01. A pitch that would bring the forward axis within 0.01 rad of
    // straight up or down is dropped for this step, and the yaw is kept; e.g. angle 0.014 with
    // pitch -0.01 gives 0.004, so the pitch becomes 0.
    if (angle + pitch < 0.01f || angle + pitch > 3.1315928f) pitch = 0.0f;
    const D3DXVECTOR3 side = Side(f);
    D3DXMATRIX A, Y, R;
    D3DXMatrixRotationAxis(&A, &side, pitch);
    D3DXMatrixRotationY(&Y, yaw);
    D3DXMatrixMultiply(&R, &A, &Y);
    // The pitch about the side axis is applied first, then the yaw about Y, both after the current
    // orientation.
    D3DXMatrixMultiply(&m_matOrientation, &m_matOrientation, &R);
    if (middle) {
      D3DXVECTOR3 c(0.0f, 0.0f, 0.0f);
      if (GeomObject* selected = CObjectInformationDisplay::Instance()->GetSelected()) {
        const float* p = selected->GetWorldPosition();
        // The selected object's position is taken with Y and Z exchanged into this frame; with
        // nothing selected the orbit turns about the origin.
        c = D3DXVECTOR3(p[0], p[2], p[1]);
      }
      const D3DXVECTOR3 offset = position - c;
      D3DXVECTOR3 turned;
      D3DXVec3TransformCoord(&turned, &offset, &R);
      // The middle button turns the eye about that point by the same rotation as the view, so the
      // point stays in the same place on screen.
      position = turned + c;
    }
  }

  if (left || middle) {
    if (!m_bCursorCaptured) {
      m_bCursorCaptured = true;
      m_nSavedCursorX = cursor.x;
      m_nSavedCursorY = cursor.y;
    }
    // While dragging, the cursor is held at the point where the press began, and it goes back
    // there on release.
    SetCursorPos(m_nSavedCursorX, m_nSavedCursorY);
  } else if (m_bCursorCaptured) {
    m_bCursorCaptured = false;
    SetCursorPos(m_nSavedCursorX, m_nSavedCursorY);
  }

  if (right) {
    const D3DXVECTOR3 f = Forward();
    const D3DXVECTOR3 s = Side(f);
    D3DXVECTOR3 u;
    D3DXVec3Cross(&u, &s, &f);
    u = Normalised(u);
    // Panning stays in the plane of the side and up axes, at 0.3 × speed per mouse count.
    position += s * (speed * dx * 0.3f) + u * (speed * dy * 0.3f);
  }

  // Left wins when both are held.
  if (keys[KEY_LEFT]) {
    position += Side(Forward()) * -speed;
  } else if (keys[KEY_RIGHT]) {
    position += Side(Forward()) * speed;
  }

  // A wheel step alone decides the move of its step.
  if (dz != 0.0f) {
    position += Normalised(Forward()) * (speed * dz * 0.05f);
  } else if (keys[KEY_FORWARD]) {
    position += Normalised(Forward()) * speed;
  } else if (keys[KEY_BACK]) {
    position -= Normalised(Forward()) * speed;
  }

  // This is the stored Y, which the world matrix places in its Z slot.
  if (keys[KEY_RISE]) position.y += speed;
  if (keys[KEY_SINK]) position.y -= speed;
  // The plain store and restore are passed so that CRoundControlledCamera can reuse the same step
  // with its own pair.
  EndStep(position, &CControlledCamera::StoreState, &CControlledCamera::RestoreState);
}

void CControlledCamera::EndStep(const D3DXVECTOR3& position, StateAction store, StateAction restore) {
  m_vPosition[0] = position.x;
  m_vPosition[1] = position.y;
  m_vPosition[2] = position.z;
  // Digit i maps to slot i, and every slot is checked on every tick.
  for (int i = 0; i < kStateCount; ++i) {
    switch (ReadDigit(i)) {
      case DIGIT_STORE: (this->*store)(i); break;
      case DIGIT_CLEAR: m_states[i].valid = 0; break;
      case DIGIT_RESTORE: (this->*restore)(i); break;
      case DIGIT_NONE: break;
    }
  }
}

void CControlledCamera::StoreState(int index) {
  if (index < 0 || index >= kStateCount) return;
  ControlledCameraState& s = m_states[index];
  // Only the orientation, planes, position and field of view are written; direction, centre and
  // roll keep what the slot held.
  std::memcpy(s.orientation, &m_matOrientation._11, sizeof s.orientation);
  s.nearPlane = m_fNear;
  s.farPlane = m_fFar;
  std::memcpy(s.position, m_vPosition, sizeof s.position);
  s.fov = m_fFov;
  s.valid = 1;
}

void CControlledCamera::RestoreState(int index) {
  if (index < 0 || index >= kStateCount) return;
  const ControlledCameraState& s = m_states[index];
  if (!s.valid) return;
  std::memcpy(&m_matOrientation._11, s.orientation, sizeof s.orientation);
  std::memcpy(m_vPosition, s.position, sizeof s.position);
  // The projection is not rebuilt here; near and far stay.
  if (s.fov > 0.0f) m_fFov = s.fov;
}

// ---------------------------------------------------------------------------------------------
// CControlledCamera: the state file

void CControlledCamera::SaveStates(const char* fileName) {
  FILE* file = fopen(platform::MapPath(fileName).c_str(), "wb");
  if (!file) return;
  // The records are written as raw bytes, so the file's layout is the in-memory layout of
  // ControlledCameraState. A file that fails to open is skipped silently.
  fwrite(m_states.data(), sizeof(ControlledCameraState), m_states.size(), file);
  fclose(file);
}

void CControlledCamera::LoadStates(const char* fileName) {
  FILE* file = fopen(platform::MapPath(fileName).c_str(), "rb");
  if (!file) return;
  for (int i = 0; i < kStateCount; ++i) {
    ControlledCameraState record;
    // A short or truncated file stops the read, and later slots keep their zeroed invalid state.
    if (fread(&record, sizeof record, 1, file) != 1) break;
    if (record.valid && !RecordIsFinite(record)) {
      LogMessage("Camera state %d of \"%s\" holds a value that is not finite; the record is ignored\n", i, fileName);
      // The record is still stored, but marked invalid so that restores skip it.
      record.valid = 0;
    }
    m_states[i] = record;
  }
  fclose(file);
}

VOID CALLBACK ControlledCameraTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  // Steps whichever singleton exists; none means nothing happens.
  if (CControlledCamera* camera = CControlledCamera::GetInstance()) camera->ProcessInput();
}

D3DXMATRIX ViewMatrixFromAxes(const D3DXVECTOR3& f, const D3DXVECTOR3& u, const D3DXVECTOR3& r,
                              const D3DXVECTOR3& e) {
  D3DXMATRIX m;
  m._11 = r.x, m._12 = u.x, m._13 = f.x, m._14 = 0.0f;
  m._21 = r.y, m._22 = u.y, m._23 = f.y, m._24 = 0.0f;
  m._31 = r.z, m._32 = u.z, m._33 = f.z, m._34 = 0.0f;
  // Each axis is a column and the translation is minus the eye projected on each axis; e.g. eye
  // (0, 0, -5) with forward +Z gives _43 = 5, so the eye maps to the view origin.
  m._41 = -D3DXVec3Dot(&e, &r), m._42 = -D3DXVec3Dot(&e, &u), m._43 = -D3DXVec3Dot(&e, &f), m._44 = 1.0f;
  return m;
}

// ---------------------------------------------------------------------------------------------
// CRoundControlledCamera

CRoundControlledCamera::CRoundControlledCamera(bool persist) {
  m_vPosition[0] = 0.0f;
  m_vPosition[1] = 0.0f;
  // The orbit starts 20000 units out along Z unless a persisted record replaces it.
  m_vPosition[2] = 20000.0f;
  m_bPersistStates = persist;
  if (persist) {
    LoadStates(kStateFile);
    // Slot 1 is restored through the orbit form, which also applies near, far and field of view
    // from the file.
    RestoreOrbitState(1);
  }
  UpdateViewMatrix();
}

CRoundControlledCamera::~CRoundControlledCamera() = default;

CControlledCamera* CRoundControlledCamera::Create(bool persist) {
  // Any existing singleton is returned as is, whatever its kind, and persist is then ignored.
  if (CControlledCamera* existing = GetInstance()) return existing;
  SetInstance(new CRoundControlledCamera(persist));
  StartTimer();
  return GetInstance();
}

const float* CRoundControlledCamera::GetWorldPosition() {
  if (!m_bSwapYZ) return m_vPosition;
  g_swappedOrbitPosition[0] = m_vPosition[0];
  g_swappedOrbitPosition[1] = m_vPosition[2];
  g_swappedOrbitPosition[2] = m_vPosition[1];
  return g_swappedOrbitPosition;
}

void CRoundControlledCamera::UpdateViewMatrix() {
  const D3DXVECTOR3 position(m_vPosition[0], m_vPosition[1], m_vPosition[2]);
  const D3DXVECTOR3& d = m_vDirection;
  // The unit direction from the centre to the eye, turned about the look direction by the roll,
  // gives the up reference.
  const D3DXVECTOR3 v = Turned(Normalised(position - m_vCentre), d, m_fRoll);
  D3DXVECTOR3 right, up;
  D3DXVec3Cross(&right, &d, &v);
  // The right axis is d × v and the up axis is right × d, so up is the part of v perpendicular to
  // the look direction.
  D3DXVec3Cross(&up, &right, &d);
  right = Normalised(right);
  up = Normalised(up);
  m_matView = ViewMatrixFromAxes(d, up, right, position);
  m_vUp = up;
  m_vRight = right;
  // Unlike CControlledCamera, there is no Y/Z exchange and no mirror here.
  D3DXMatrixTranslation(&m_matWorld, position.x, position.y, position.z);
}

bool CRoundControlledCamera::IsControlKey(int key) {
  if (key == 1 || key == 17 || key == 20 || (key >= '0' && key <= '9') || key == 255) return true;
  if (m_bLetterKeys) return key == 'A' || key == 'D' || key == 'F' || key == 'R' || key == 'S' || key == 'W';
  // Outside letter mode, Page Down and Delete (roll) join the arrows, End and Insert.
  return key == 34 || key == 35 || (key >= 37 && key <= 40) || key == 45 || key == 46;
}

void CRoundControlledCamera::ProcessInput() {
  OrbitCursor& cursor = g_orbitCursor;
  D3DXVECTOR3 position(m_vPosition[0], m_vPosition[1], m_vPosition[2]);
  D3DXVECTOR3& d = m_vDirection;
  const bool leftButton = IsHeld(VK_LBUTTON);

  POINT p = {0, 0};
  GetCursorPos(&p);
  if (!cursor.previousSet) {
    // The first tick seeds the previous point, so its delta is zero.
    cursor.previous = p;
    cursor.previousSet = true;
  }
  // Dragging happens always, or in left-only mode only while the left button is held.
  if (!m_bDragLeftOnly || leftButton) {
    if (cursor.visible) {
      ShowCursor(FALSE);
      cursor.visible = false;
      // The point where the cursor was hidden, to which it is returned when dragging ends.
      cursor.saved = p;
    }
    bool wrapped = false;
    if (p.x < 10 || p.x > 400) {
      // The cursor is put back at 200 and the previous point moved by the same amount, so the
      // delta survives; e.g. x 405 with previous 398 gives previous 193, x 200, dx 7.
      cursor.previous.x += 200 - p.x;
      p.x = 200;
      wrapped = true;
    }
    if (p.y < 10 || p.y > 400) {
      cursor.previous.y += 200 - p.y;
      p.y = 200;
      wrapped = true;
    }
    if (wrapped) SetCursorPos(p.x, p.y);
    const float dx = static_cast<float>(p.x - cursor.previous.x);
    const float dy = static_cast<float>(p.y - cursor.previous.y);
    if (dx != 0.0f || dy != 0.0f) {
      const D3DXVECTOR3 toEye = Normalised(position - m_vCentre);
      const D3DXVECTOR3 r = Turned(toEye, d, m_fRoll);
      // The horizontal motion first turns the look direction about the rolled up reference at
      // 0.002 rad per pixel.
      d = Turned(d, r, dx * -0.002f);
      const D3DXVECTOR3 afterFirst = d;
      D3DXVECTOR3 s;
      D3DXVec3Cross(&s, &d, &r);
      // The vertical motion then tilts it about d × r at 0.0003 rad per pixel.
      d = Turned(d, s, dy * -0.0003f);
      if (m_bClampElevation) {
        d = Normalised(d);
        const float elevation = std::acos(std::max(-1.0f, std::min(1.0f, -D3DXVec3Dot(&toEye, &d))));
        // Elevation is the angle between the look direction and the direction to the centre.
        // Outside the band the tilt is undone and only the heading turn stays.
        if (elevation < m_fElevationMin || elevation > m_fElevationMax) d = afterFirst;
      }
    }
  } else if (!cursor.visible) {
    SetCursorPos(cursor.saved.x, cursor.saved.y);
    ShowCursor(TRUE);
    cursor.visible = true;
  }
  // Saved after wrapping, so the next delta is measured from the corrected point.
  cursor.previous = p;

  bool keys[KEY_COUNT];
  ReadMoveKeys(keys);
  if (keys[KEY_LEFT] || keys[KEY_RIGHT] || keys[KEY_FORWARD] || keys[KEY_BACK]) {
    const D3DXVECTOR3 r = Normalised(position - m_vCentre);
    D3DXVECTOR3 s;
    D3DXVec3Cross(&s, &d, &r);
    // A look point 1000 units ahead is turned together with the eye, and d is taken again as the
    // unit direction between them.
    d *= 1000.0f;
    D3DXVECTOR3 look = position + d;
    if (keys[KEY_LEFT] || keys[KEY_RIGHT]) {
      D3DXVECTOR3 axis;
      D3DXVec3Cross(&axis, &r, &s);
      axis = Normalised(axis);
      const float angle = keys[KEY_LEFT] ? -0.01f : 0.01f;
      // Turned rotates about an axis through the origin, so the eye moves around the origin at
      // 0.01 rad per tick.
      position = Turned(position, axis, angle);
      look = Turned(look, axis, angle);
      d = Normalised(look - position);
    }
    if (keys[KEY_FORWARD] || keys[KEY_BACK]) {
      const D3DXVECTOR3 axis = Normalised(s);
      const float angle = keys[KEY_FORWARD] ? -0.01f : 0.01f;
      position = Turned(position, axis, angle);
      look = Turned(look, axis, angle);
      d = Normalised(look - position);
    }
  }
  if (m_bZoomKeys && (keys[KEY_RISE] || keys[KEY_SINK])) {
    // 100 units per tick along the line from the centre to the eye.
    position += Normalised(position - m_vCentre) * (100.0f * (keys[KEY_RISE] ? 1.0f : -1.0f));
  }
  if (m_bRollKeys) {
    // Delete wins when both are held.
    if (IsHeld(VK_DELETE)) {
      m_fRoll -= 0.01f;
    } else if (IsHeld(VK_NEXT)) {
      m_fRoll += 0.01f;
    }
  }
  // The orbit store and restore are cast to the base member-pointer type for EndStep's loop.
  EndStep(position, static_cast<StateAction>(&CRoundControlledCamera::StoreOrbitState),
          static_cast<StateAction>(&CRoundControlledCamera::RestoreOrbitState));
}

void CRoundControlledCamera::StoreOrbitState(int index) {
  // The index comes from EndStep's loop or the constructor's 1. The orientation bytes of the slot
  // are left as they were.
  ControlledCameraState& s = m_states[index];
  s.nearPlane = m_fNear;
  s.farPlane = m_fFar;
  std::memcpy(s.position, m_vPosition, sizeof s.position);
  std::memcpy(s.direction, &m_vDirection.x, sizeof s.direction);
  std::memcpy(s.orbitCentre, &m_vCentre.x, sizeof s.orbitCentre);
  s.roll = m_fRoll;
  s.fov = m_fFov;
  s.valid = 1;
}

void CRoundControlledCamera::RestoreOrbitState(int index) {
  const ControlledCameraState& s = m_states[index];
  if (!s.valid) return;
  // Near, far and field of view are taken as stored, but the projection is not rebuilt here.
  m_fNear = s.nearPlane;
  m_fFar = s.farPlane;
  std::memcpy(m_vPosition, s.position, sizeof s.position);
  std::memcpy(&m_vDirection.x, s.direction, sizeof s.direction);
  std::memcpy(&m_vCentre.x, s.orbitCentre, sizeof s.orbitCentre);
  m_fRoll = s.roll;
  m_fFov = s.fov;
}

void CRoundControlledCamera::SetOptions(bool dragWithLeftOnly, bool rollKeys, bool zoomKeys, bool clampElevation) {
  m_bDragLeftOnly = dragWithLeftOnly;
  m_bRollKeys = rollKeys;
  m_bZoomKeys = zoomKeys;
  m_bClampElevation = clampElevation;
}

// The look direction makes the middle angle of the band with the direction to the centre and keeps
// the heading of the given direction.
void CRoundControlledCamera::ReAim(const D3DXVECTOR3& direction) {
  const D3DXVECTOR3 position(m_vPosition[0], m_vPosition[1], m_vPosition[2]);
  const D3DXVECTOR3 v = Normalised(position - m_vCentre);
  D3DXVECTOR3 axis;
  D3DXVec3Cross(&axis, &direction, &v);
  // The part of -v toward the centre is turned by the middle of the band; e.g. limits 0.2 and 1.0
  // aim 0.6 rad off the centre, toward the heading of the given direction.
  m_vDirection = Turned(-v, axis, (m_fElevationMin + m_fElevationMax) / 2.0f);
}

void CRoundControlledCamera::SetElevationLimits(float minimum, float maximum) {
  m_fElevationMin = minimum;
  m_fElevationMax = maximum;
  // Re-aims with the current direction, so the new band takes effect at once.
  ReAim(m_vDirection);
}

void CRoundControlledCamera::SetPositionAndDirection(const D3DXVECTOR3& position, const D3DXVECTOR3& direction) {
  m_vPosition[0] = position.x;
  m_vPosition[1] = position.y;
  m_vPosition[2] = position.z;
  m_vDirection = direction;
  // ReAim replaces the stored direction, so only its heading counts.
  ReAim(direction);
}

void CRoundControlledCamera::SetDistance(float distance) {
  const D3DXVECTOR3 position(m_vPosition[0], m_vPosition[1], m_vPosition[2]);
  // e.g. centre at the origin, eye (0, 0, 20000), distance 500 gives (0, 0, 500).
  const D3DXVECTOR3 p = m_vCentre + Normalised(position - m_vCentre) * distance;
  m_vPosition[0] = p.x;
  m_vPosition[1] = p.y;
  m_vPosition[2] = p.z;
}

// ---------------------------------------------------------------------------------------------
// The scene's switch to the controlled camera

Camera* Scene::UseControlledCamera() {
  // The scene's current camera seeds a newly made singleton when there is no valid record; an
  // existing singleton is returned unchanged. The scene holds only a pointer, and the singleton
  // owner keeps the object.
  m_pCurrentCamera = CControlledCamera::Create(m_pCurrentCamera);
  return m_pCurrentCamera;
}
