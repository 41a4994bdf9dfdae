// Cameras the user flies with keyboard and mouse: the free camera (Y-up frame of its own) and the
// orbit camera around a centre. Both keep ten views on the digit keys and write them to
// "ControlledCameraStates.bin" in the current folder when destroyed. One of them at most exists: a
// process-wide singleton stepped by a 20 ms thread timer whether or not it is shown.
//
//   ControlledCameraState     one 128-byte record of the state file
//   CControlledCamera         the free camera, the singleton, the input step, the state file
//   CRoundControlledCamera    the orbit camera
//   ControlledCameraTimerProc the timer's procedure
//   ViewMatrixFromAxes        a view matrix from forward, up, right and eye
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/DirectInputMouse.h"
#include "engine/scene/Camera.h"

// Little-endian floats; bytes no camera writes are zero.
struct ControlledCameraState {
  float position[3];     // 0: in the storing camera's frame
  float orbitCentre[3];  // 12: orbit camera
  float direction[3];    // 24: orbit camera
  float orientation[16]; // 36: free camera, row by row
  uint8_t unused0[8];    // 100
  uint8_t valid;         // 108: 1 stored, 0 empty
  uint8_t unused1[3];    // 109
  float farPlane;        // 112
  float nearPlane;       // 116
  float fov;             // 120
  float roll;            // 124: orbit camera
};
static_assert(sizeof(ControlledCameraState) == 128, "state records are 128 bytes");
static_assert(offsetof(ControlledCameraState, valid) == 108, "valid byte at 108");
static_assert(offsetof(ControlledCameraState, farPlane) == 112, "far plane at 112");

class CControlledCamera : public Camera {
public:
  static constexpr int kStateCount = 10;

  CControlledCamera();
  ~CControlledCamera() override;

  // ---- singleton ----
  // The free camera, created on first call from the state file's record 1 or the template (may be
  // null); later calls return the existing singleton unchanged.
  static CControlledCamera* Create(Camera* templateCamera);
  static CControlledCamera* GetInstance();
  // The given camera becomes the singleton; the previous one is deleted.
  static void SetInstance(CControlledCamera* camera);
  // The given camera becomes the singleton; the previous one is returned, not deleted.
  static CControlledCamera* ExchangeInstance(CControlledCamera*& camera);

  // ---- overrides ----
  // The translation of the world matrix: the scene point, whatever frame the camera moves in.
  const float* GetWorldPosition() override;
  void Activate() override;
  // Stores the position as given, in the camera's own frame.
  void SetPosition(const float* position) override;
  void UpdateViewMatrix() override;

  // ---- added virtual operations ----
  virtual void ProcessInput();
  virtual bool IsControlKey(int virtualKey);
  virtual void GetAngles(float* yaw, float* pitch);

  void SetAngles(float yaw, float pitch);
  void SetOrientation(const D3DXMATRIX& orientation);
  const D3DXMATRIX& GetOrientation() const { return m_matOrientation; }
  const float* GetPosition() const { return m_vPosition; }
  void SetSpeeds(float move1, float move2, float move3, float turn1, float turn2, float turn3);
  float GetMoveSpeed() const { return m_fMoveSpeed[0]; }
  void StoreState(int index);
  void RestoreState(int index);
  // Ten records written ("wb") or read ("rb"); nothing happens when the file cannot be opened. A
  // stored record holding a value that is not finite is read as empty, with one log line.
  void SaveStates(const char* fileName);
  void LoadStates(const char* fileName);
  ControlledCameraState& GetState(int index) { return m_states[static_cast<size_t>(index)]; }
  void SetInputDisabled(bool disabled);
  // Bounds the input to the window's rectangle; without one the cursor always counts as inside.
  void SetWindow(HWND window) { m_hWindow = window; }
  void SetPersistStates(bool persist) { m_bPersistStates = persist; }

protected:
  // Key map: left, right, forward, back, rise, sink.
  enum { KEY_LEFT, KEY_RIGHT, KEY_FORWARD, KEY_BACK, KEY_RISE, KEY_SINK, KEY_COUNT };
  void ReadMoveKeys(bool held[KEY_COUNT]) const;
  static bool IsHeld(int virtualKey);
  static bool IsCapsLockOn();
  // The 20 ms timer starts with the first singleton.
  static void StartTimer();
  // Stores the step's position, then stores, clears or restores a view for every held digit key.
  typedef void (CControlledCamera::*StateAction)(int);
  void EndStep(const D3DXVECTOR3& position, StateAction store, StateAction restore);

  bool m_bPersistStates = true;
  float m_vPosition[3] = {0.0f, 0.0f, 0.0f};
  D3DXMATRIX m_matOrientation;
  float m_fYaw = 0.0f;
  float m_fPitch = 0.0f;
  float m_fMoveSpeed[3] = {40.0f, 40.0f, 40.0f};
  float m_fTurnSpeed[3] = {0.0001f, 0.0001f, 0.0001f};
  std::vector<ControlledCameraState> m_states;
  bool m_bLetterKeys = false;
  DirectInputMouse::Totals m_lastMouse;
  bool m_bInputDisabled = false;
  HWND m_hWindow = nullptr;
  bool m_bCursorOutside = false;

private:
  D3DXVECTOR3 Forward() const;
};

class CRoundControlledCamera : public CControlledCamera {
public:
  // With persist set, restores record 1 of the state file and writes the file when destroyed.
  explicit CRoundControlledCamera(bool persist);
  ~CRoundControlledCamera() override;

  // The orbit camera as singleton; an existing singleton of either kind is returned unchanged.
  static CControlledCamera* Create(bool persist);

  const float* GetWorldPosition() override;
  void UpdateViewMatrix() override;
  void ProcessInput() override;
  bool IsControlKey(int virtualKey) override;

  D3DXVECTOR3 GetDirection() const { return m_vDirection; }
  const D3DXVECTOR3& GetOrbitCentre() const { return m_vCentre; }
  void SetOrbitCentre(const D3DXVECTOR3& centre) { m_vCentre = centre; }
  float GetRoll() const { return m_fRoll; }
  void SetOptions(bool dragWithLeftOnly, bool rollKeys, bool zoomKeys, bool clampElevation);
  void SetElevationLimits(float minimum, float maximum);
  void SetPositionAndDirection(const D3DXVECTOR3& position, const D3DXVECTOR3& direction);
  void SetDistance(float distance);

private:
  void ReAim(const D3DXVECTOR3& direction);
  void StoreOrbitState(int index);
  void RestoreOrbitState(int index);

  D3DXVECTOR3 m_vCentre = D3DXVECTOR3(0, 0, 0);
  D3DXVECTOR3 m_vDirection = D3DXVECTOR3(0, 1, 0);
  float m_fRoll = 0.0f;
  float m_fElevationMin = 0.5235988f;
  float m_fElevationMax = 2.0943952f;
  bool m_bDragLeftOnly = true;
  bool m_bRollKeys = true;
  bool m_bClampElevation = false;
  bool m_bZoomKeys = true;
};

VOID CALLBACK ControlledCameraTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

D3DXMATRIX ViewMatrixFromAxes(const D3DXVECTOR3& forward, const D3DXVECTOR3& up, const D3DXVECTOR3& right,
                              const D3DXVECTOR3& eye);
