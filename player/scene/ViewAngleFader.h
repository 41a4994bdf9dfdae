// An opacity from the camera's looking direction (the full-screen glare): full inside a window of
// horizontal and vertical view angles, fading to zero over a band on each side, zero elsewhere.
#pragma once

#include <string>

class Camera;
class TuningControl;

// x in (-pi, pi], by the single-precision constants 6.2831855 and 3.1415927.
float WrapAngle(float x);

class ViewAngleFader {
public:
  // Both ends belong to the range; a start above the end after wrapping runs through +-180 degrees.
  // fraction (when given) is 0 at the start and 1 at the end; 0 for a range of equal ends.
  static bool IsAngleInRange(float angle, float start, float end, float* fraction = nullptr);

  // prefix + ".ShowDebugInfo", the four ".Color." values, then the ".Left", ".Right", ".Bottom" and
  // ".Top" bands (".Start", ".End", degrees).
  void RegisterTuning(TuningControl& tuning, const std::string& prefix);
  void Update(Camera* camera);
  // The colour with alpha x fader alpha over the device's viewport.
  void Draw();
  // Nothing without a camera.
  void UpdateAndDraw(Camera* camera);

  // The factors of one horizontal and one vertical angle (radians); the last ones of Update.
  float HorizontalFactor(float angle) const;
  float VerticalFactor(float angle) const;

  float m_Color[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // r, g, b, a
  float m_fAlpha = 0.0f;                         // of the last Update, in [0, 1]
  float m_fLeftStart = 0.0f, m_fLeftEnd = 0.0f;
  float m_fRightStart = 0.0f, m_fRightEnd = 0.0f;
  float m_fTopStart = 0.0f, m_fTopEnd = 0.0f;
  float m_fBottomStart = 0.0f, m_fBottomEnd = 0.0f;
  bool m_bShowDebugInfo = false;
  // The angles and factors of the last Update (the debug lines show them).
  float m_fHorizontalAngle = 0.0f, m_fVerticalAngle = 0.0f;
  float m_fHorizontalFactor = 0.0f, m_fVerticalFactor = 0.0f;
};
