/*
 * Turns the camera's looking direction into an opacity and draws a full-screen quad with it.
 * Update reads the forward axis from the view matrix and derives a horizontal and a vertical angle
 * in radians. It runs each angle through BandFactor with its pair of tuned bands and stores the
 * product as m_fAlpha, which Draw multiplies into the tuned colour's alpha. RegisterTuning links
 * the colour, the debug flag and the band ends, and converts the bands from degrees.
 */
#include "player/scene/ViewAngleFader.h"
#include "engine/core/Geometry.h"

#include "player/D3DApplication.h"

#include "engine/core/Log.h"
#include "engine/debug/DebugInfo.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Camera.h"
#include "engine/tuning/TuningControl.h"

#include <algorithm>
#include <cmath>

namespace {

using geometry_constants::kDegreesToRadians;
using geometry_constants::kPi;
using geometry_constants::kRadiansToDegrees;
using geometry_constants::kTwoPi;

// Compares after wrapping, so 0 and 2*pi, or pi and -pi (both wrap to pi), count as equal ends: a
// one-angle band, not a full circle.
bool EqualEnds(float start, float end) { return WrapAngle(start) == WrapAngle(end); }

// A rising band (start, end), else a falling band, else the full range between them. A band of equal
// ends matches its one angle with the factor 0.
float BandFactor(float angle, float riseStart, float riseEnd, float fallStart, float fallEnd) {
  // An angle inside both bands takes the rising band's factor. With every band end at 0, only
  // angle 0 matches (through the rising band, factor 0), so the factor is 0 everywhere. Example:
  // rising band -60..-40 degrees and angle -50 give t = 0.5, factor 0.5.
  float t = 0.0f;
  if (ViewAngleFader::IsAngleInRange(angle, riseStart, riseEnd, &t))
    return EqualEnds(riseStart, riseEnd) ? 0.0f : std::max(t, 0.0f);
  if (ViewAngleFader::IsAngleInRange(angle, fallStart, fallEnd, &t))
    return EqualEnds(fallStart, fallEnd) ? 0.0f : std::max(1.0f - t, 0.0f);
  if (ViewAngleFader::IsAngleInRange(angle, riseEnd, fallStart)) return 1.0f;
  return 0.0f;
}

}  // namespace

// fmod keeps the sign of x, so a negative remainder is lifted into [0, 2*pi) and then (pi, 2*pi)
// is moved down. Example: 4 gives -2.28 and -4 gives 2.28. NaN and infinity come out as NaN.
float WrapAngle(float x) {
  float y = std::fmod(x, kTwoPi);
  while (y < 0.0f) y += kTwoPi;
  if (y > kPi) y -= kTwoPi;
  return y;
}

bool ViewAngleFader::IsAngleInRange(float angle, float start, float end, float* fraction) {
  const float s = WrapAngle(start);
  float e = WrapAngle(end);
  float a = WrapAngle(angle);
  if (std::isnan(a) || std::isnan(s) || std::isnan(e)) return false;  // a NaN band or angle matches nothing
  // A start above the end crosses +-180 degrees, so the end moves up a turn. Example: 170..-170
  // becomes 170..190, the angle -175 becomes 185 below, and the fraction is (185 - 170) / 20 =
  // 0.75.
  if (s > e) e += kTwoPi;
  if (a < s) {
    a += kTwoPi;
    if (a < s) return false;
  }
  if (a > e) return false;
  if (fraction) *fraction = e > s ? (a - s) / (e - s) : 0.0f;
  return true;
}

void ViewAngleFader::RegisterTuning(TuningControl& tuning, const std::string& prefix) {
  tuning.AddParameterLink(prefix + ".ShowDebugInfo", [this](float value) { m_bShowDebugInfo = value > 0.5f; });
  tuning.AddParameterLink4(prefix + ".Color.r", prefix + ".Color.g", prefix + ".Color.b", prefix + ".Color.a",
                           [this](float r, float g, float b, float a) {
                             m_Color[0] = r;
                             m_Color[1] = g;
                             m_Color[2] = b;
                             m_Color[3] = a;
                           });
  const struct {
    const char* name;
    float* start;
    float* end;
  } bands[] = {{".Left", &m_fLeftStart, &m_fLeftEnd},
               {".Right", &m_fRightStart, &m_fRightEnd},
               {".Bottom", &m_fBottomStart, &m_fBottomEnd},
               {".Top", &m_fTopStart, &m_fTopEnd}};
  for (const auto& band : bands) {
    // The links write through `this` and member pointers, so the fader must keep its address while
    // tuning can call them.
    float* start = band.start;
    float* end = band.end;
    tuning.AddParameterLink2(prefix + band.name + ".Start", prefix + band.name + ".End", [start, end](float s, float e) {
      *start = s * kDegreesToRadians;
      *end = e * kDegreesToRadians;
    });
  }
}

float ViewAngleFader::HorizontalFactor(float angle) const {
  return BandFactor(angle, m_fLeftStart, m_fLeftEnd, m_fRightStart, m_fRightEnd);
}

float ViewAngleFader::VerticalFactor(float angle) const {
  return BandFactor(angle, m_fBottomStart, m_fBottomEnd, m_fTopStart, m_fTopEnd);
}

void ViewAngleFader::Update(Camera* camera) {
  camera->UpdateViewMatrix();
  const D3DXMATRIX& view = camera->m_matView;
  // The third column of a D3DX view matrix is the camera's forward axis in world coordinates.
  const float fx = view._13, fy = view._23, fz = view._33;
  // asin alone covers only -90..90 degrees. When fx and fy are both 0, this is 0/0 (NaN) and yaw
  // stays 0.
  const float a = std::asin(fy / std::sqrt(fx * fx + fy * fy));
  float yaw = 0.0f;
  // Negative x mirrors the angle to pi - a; forward (-1, 0) gives yaw pi. Forward (0, 1) gives yaw
  // pi/2, so h = -90 degrees.
  if (!std::isnan(a)) yaw = fx >= 0.0f ? a : float(3.1415927410125732 - double(a));
  const float h = WrapAngle(-yaw);
  float v = std::asin(fz);
  // fz a little beyond +-1 from rounding makes asin NaN, and 0 is used instead.
  if (std::isnan(v)) v = 0.0f;
  v = WrapAngle(v);

  m_fHorizontalAngle = h;
  m_fVerticalAngle = v;
  m_fHorizontalFactor = HorizontalFactor(h);
  m_fVerticalFactor = VerticalFactor(v);
  m_fAlpha = m_fHorizontalFactor * m_fVerticalFactor;
  if (!std::isfinite(m_fAlpha)) m_fAlpha = 0.0f;

  if (m_bShowDebugInfo) {
    CDebugInfo* debug = CDebugInfo::GetInstance();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    debug->DrawText(500, 100,
                    FormatString("Horizontal angle: %.02f, vertical angle: %.02f, alpha: %.2f",
                                 double(h * kRadiansToDegrees), double(v * kRadiansToDegrees), double(m_fAlpha)),
                    white, false);
    debug->DrawText(500, 150,
                    FormatString("Horizontal factor: %.02f, vertical factor: %.02f", double(m_fHorizontalFactor),
                                 double(m_fVerticalFactor)),
                    white, false);
  }
}

void ViewAngleFader::Draw() {
  IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice();
  if (!device) return;
  // Zeroed so that a failed GetViewport gives a quad of size 0.
  D3DVIEWPORT9 viewport = {};
  device->GetViewport(&viewport);
  DrawScreenQuad(device, viewport.Width, viewport.Height,
                 D3DXCOLOR(m_Color[0], m_Color[1], m_Color[2], m_Color[3] * m_fAlpha));
}

void ViewAngleFader::UpdateAndDraw(Camera* camera) {
  if (!camera) return;
  // Update comes first so the quad uses this frame's alpha.
  Update(camera);
  Draw();
}
