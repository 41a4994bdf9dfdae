// A colour whose strength follows the camera's view angle (the full-screen glare). Until its tuning and
// angle rule arrive, colour and strength stay zero, so the glare quad is fully transparent.
#pragma once

#include <string>

class Camera;
class TuningControl;

class ViewAngleFader {
public:
  void RegisterTuning(TuningControl& tuning, const std::string& prefix);
  // Computes the strength for the camera's yaw and pitch.
  void Update(Camera* camera);

  float m_Color[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // r, g, b, a
  float m_fAlpha = 0.0f;                         // strength of the last Update
};
