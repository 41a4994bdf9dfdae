// Per-camera looks: defaults and links of the "CameraSettings." values, and their interpolation along
// the current camera's run.
#include "player/scene/Lumivale.h"
#include "engine/core/Geometry.h"
#include "player/scene/TuningValues.h"

#include "engine/scene/Camera.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

#include <algorithm>
#include <cmath>

namespace {

using geometry_constants::kDegreesToRadians;
using geometry_constants::kRadiansToDegrees;

float Mix(float from, float to, float share) { return (1.0f - share) * from + share * to; }

}  // namespace

float CameraSettingsBlend(float x, float fromPosition, float toPosition) {
  const float denominator = 1.0f - fromPosition - toPosition;
  // With no span between the margins the values switch when x passes the from margin.
  if (denominator == 0.0f) return x > fromPosition ? 1.0f : 0.0f;
  const float g = std::max((x - fromPosition) / denominator, 0.0f);
  return g > 1.0f ? 1.0f : g;
}

void Lumivale::RegisterCameraSettingsDefaults(Camera* camera, const std::string& prefix) {
  const float fov = camera->GetFov() * kRadiansToDegrees;
  m_Tuning.Get(prefix + "Start.FOV", fov);
  m_Tuning.Get(prefix + "End.FOV", fov);
  const struct {
    const char* global;
    float fallback;
    const char* suffix;
  } shared[] = {{"OffscreenRendering.Technique.Exposure", 1.0f, "Exposure"},
                {"OffscreenRendering.Bloom.Threshold", 0.5f, "Bloom.Threshold"},
                {"OffscreenRendering.Bloom.Range", 0.2f, "Bloom.Range"},
                {"OffscreenRendering.Bloom.Strength", 0.03f, "Bloom.Strength"},
                {"OffscreenRendering.Bloom.Blur", 60.0f, "Bloom.Blur"}};
  for (const auto& value : shared) {
    const float global = *m_Tuning.Get(value.global, value.fallback);
    m_Tuning.Get(prefix + "Start." + value.suffix, global);
    m_Tuning.Get(prefix + "End." + value.suffix, global);
  }
}

void Lumivale::LinkCameraSettings(Camera* camera, const std::string& prefix) {
  typedef float CameraSettingsBlock::*Position;
  typedef float CameraLook::*LookField;
  // integral: the value ends up an integer (the blur strength), so one beyond the int range is logged.
  auto link = [&](const char* suffix, auto write, bool integral = false) {
    const std::string startKey = prefix + "Start." + suffix, endKey = prefix + "End." + suffix;
    m_Tuning.AddParameterLink2(startKey, endKey,
                               [this, camera, write, integral, startKey, endKey](float start, float end) {
                                 if (integral) {
                                   HostileTuningValues hostile;
                                   hostile.Check(start, startKey);
                                   hostile.Check(end, endKey);
                                 }
                                 CameraSettings& settings = m_CameraSettings[camera];
                                 write(settings.start, start);
                                 write(settings.end, end);
                               });
  };
  auto look = [](LookField field, float scale) {
    return [field, scale](CameraSettingsBlock& block, float value) { block.look.*field = value * scale; };
  };
  const Position position = &CameraSettingsBlock::position;
  link("FOV", look(&CameraLook::fov, kDegreesToRadians));
  link("Position", [position](CameraSettingsBlock& block, float value) { block.*position = value; });
  link("Exposure", look(&CameraLook::exposure, 1.0f));
  link("Bloom.Threshold", look(&CameraLook::bloomThreshold, 1.0f));
  link("Bloom.Range", look(&CameraLook::bloomRange, 1.0f));
  link("Bloom.Strength", look(&CameraLook::bloomStrength, 1.0f));
  link("Bloom.Blur", look(&CameraLook::bloomBlur, 1.0f), true);
}

void Lumivale::ApplyCameraSettings() {
  Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
  if (!camera || !camera->IsMatrixAnimationStarted(true)) return;
  auto it = m_CameraSettings.find(camera);
  if (it == m_CameraSettings.end()) return;
  // A camera without keys of its own may run through an animated child: with an end of 0 there is no
  // position to interpolate by.
  const float end = float(camera->GetAnimationEnd());
  if (end == 0.0f) return;
  const float r = camera->GetMatrixAnimationTime() / end;
  const CameraSettingsBlock& from = r >= 0.0f ? it->second.start : it->second.end;
  const CameraSettingsBlock& to = r >= 0.0f ? it->second.end : it->second.start;
  const float x = std::fabs(r);

  camera->SetFov(Mix(from.look.fov, to.look.fov, x));
  camera->UpdateProjectionMatrix();
  const float g = CameraSettingsBlend(x, from.position, to.position);
  // A stage that is not drawn has no exposure to set.
  if (m_Offscreen.IsActive()) m_Offscreen.SetExposure(Mix(from.look.exposure, to.look.exposure, g));
  if (m_pBloom) {
    m_pBloom->SetParameters(Mix(from.look.bloomThreshold, to.look.bloomThreshold, g),
                            Mix(from.look.bloomRange, to.look.bloomRange, g),
                            Mix(from.look.bloomStrength, to.look.bloomStrength, g),
                            SaturatingTruncate(Mix(from.look.bloomBlur, to.look.bloomBlur, g)));
  }
}
