// The look of one selectable camera: a start block and an end block of seven values each, interpolated
// along the camera's animation (field of view over the whole run, exposure and bloom between margins).
#pragma once

// The first six values of a block, with the two operations a value set has.
struct CameraLook {
  float fov = 0.0f;  // radians
  float exposure = 0.0f;
  float bloomThreshold = 0.0f;
  float bloomRange = 0.0f;
  float bloomStrength = 0.0f;
  float bloomBlur = 0.0f;

  CameraLook operator*(float factor) const {
    return {fov * factor, exposure * factor, bloomThreshold * factor, bloomRange * factor, bloomStrength * factor,
            bloomBlur * factor};
  }
  CameraLook operator+(const CameraLook& o) const {
    return {fov + o.fov,
            exposure + o.exposure,
            bloomThreshold + o.bloomThreshold,
            bloomRange + o.bloomRange,
            bloomStrength + o.bloomStrength,
            bloomBlur + o.bloomBlur};
  }
};

// One end of a run: the look and the margin (fraction of the run) during which exposure and bloom
// hold this block's values.
struct CameraSettingsBlock {
  CameraLook look;
  float position = 0.0f;
};

struct CameraSettings {
  CameraSettingsBlock start;
  CameraSettingsBlock end;
};

// The share of the way from the from-values to the to-values for the run fraction x: 0 inside the from
// margin, 1 inside the to margin, linear between. A zero denominator gives 1 past the from margin.
float CameraSettingsBlend(float x, float fromPosition, float toPosition);
