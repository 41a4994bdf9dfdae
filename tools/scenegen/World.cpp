#include "tools/scenegen/World.h"

#include <algorithm>
#include <cmath>

#include "tools/scenegen/Procedural.h"

namespace scenebuild {

D3DXVECTOR3 SunDirection() {
  const float e = D3DXToRadian(kSunElevationDeg);
  return D3DXVECTOR3(0.0f, -std::cos(e), std::sin(e));
}

float GroundHeight(float x, float y) {
  // Gentle lawn, hills rising towards the edges, a raised bank behind the waterfall.
  float h = 0.35f * (Fbm(x * 0.05f, y * 0.05f, 11u, 3) - 0.5f);
  const float far = std::sqrt(x * x + y * y);
  h += SmoothStep(45.0f, 110.0f, far) * 14.0f * Fbm(x * 0.02f, y * 0.02f, 12u, 3);
  const float fx = x - kFallX, fy = y - kFallY;
  const float behind = std::max(0.0f, -fy - 8.0f);
  h += std::exp(-(fx * fx) / 150.0f - behind * behind / 60.0f) * SmoothStep(-0.5f, -5.0f, fy) * kFallTop;
  // The pond bowl, down to 1.3 m below the water.
  const float px = x - kPondX, py = y - kPondY, r = std::sqrt(px * px + py * py);
  const float bowl = SmoothStep(kPondRadius + 2.0f, kPondRadius * 0.3f, r);
  h = Lerp(h, kWaterLevel - 1.3f, bowl);
  return h;
}

D3DXVECTOR3 GroundNormal(float x, float y) {
  const float e = 0.25f;
  D3DXVECTOR3 n(GroundHeight(x - e, y) - GroundHeight(x + e, y), GroundHeight(x, y - e) - GroundHeight(x, y + e),
                2 * e);
  D3DXVec3Normalize(&n, &n);
  return n;
}

namespace {
std::vector<D3DXVECTOR3> Loop(float cx, float cy, float rx, float ry, int points, float phase) {
  std::vector<D3DXVECTOR3> path;
  for (int i = 0; i <= points; ++i) {
    const float a = phase + 2.0f * D3DX_PI * (i % points) / points;
    const float x = cx + rx * std::cos(a), y = cy + ry * std::sin(a);
    path.push_back(D3DXVECTOR3(x, y, GroundHeight(x, y)));
  }
  return path;
}
}  // namespace

std::vector<D3DXVECTOR3> SonPath() { return Loop(-7.0f, 9.0f, 9.0f, 5.5f, 10, 0.3f); }
std::vector<D3DXVECTOR3> DaughterPath() { return Loop(3.0f, 15.0f, 6.5f, 4.5f, 8, 1.1f); }

D3DXVECTOR3 SkyColor(const D3DXVECTOR3& d) {
  const D3DXVECTOR3 sun = SunDirection();
  const float c = D3DXVec3Dot(&d, &sun);
  D3DXVECTOR3 colour;
  if (d.z >= 0) {
    const float t = std::pow(d.z, 0.45f);
    const D3DXVECTOR3 horizon(0.80f, 0.84f, 0.88f), zenith(0.22f, 0.42f, 0.78f);
    colour = horizon + (zenith - horizon) * t;
    // Soft clouds on a plane above the ground.
    const float k = 1.0f / (d.z + 0.12f);
    const float cloud = SmoothStep(0.52f, 0.78f, Fbm(d.x * k * 2.2f + 7.0f, d.y * k * 2.2f, 21u, 5));
    const float fade = SmoothStep(0.0f, 0.25f, d.z);
    colour += (D3DXVECTOR3(0.95f, 0.94f, 0.92f) - colour) * (cloud * 0.75f * fade);
  } else {
    const float t = SmoothStep(0.0f, -0.15f, d.z);
    const float n = Fbm(d.x * 6.0f / (0.2f - d.z), d.y * 6.0f / (0.2f - d.z), 22u, 4);
    const D3DXVECTOR3 haze(0.62f, 0.66f, 0.64f), ground(0.16f + 0.08f * n, 0.22f + 0.10f * n, 0.12f + 0.05f * n);
    colour = haze + (ground - haze) * t;
  }
  // A warm glow round the sun; then a soft shoulder keeps clouds and glow below white, so that only
  // the halo close to the sun and its disc reach it and the sun stays the brightest part of the sky.
  const D3DXVECTOR3 warm(1.0f, 0.85f, 0.55f);
  colour += warm * (std::pow(std::max(c, 0.0f), 12.0f) * 0.45f);
  auto shoulder = [](float x) { return x <= 0.75f ? x : 0.75f + 0.15f * (1.0f - std::exp((0.75f - x) / 0.15f)); };
  colour = D3DXVECTOR3(shoulder(colour.x), shoulder(colour.y), shoulder(colour.z));
  colour += warm * (std::pow(std::max(c, 0.0f), 400.0f) * 0.8f);
  if (c > std::cos(D3DXToRadian(1.6f))) colour = D3DXVECTOR3(1.6f, 1.5f, 1.3f);
  return colour;
}

D3DXVECTOR3 CubeFaceDirection(int face, float s, float t) {
  const float u = 2 * s - 1, v = 2 * t - 1;
  D3DXVECTOR3 d;
  switch (face) {
    case 0: d = D3DXVECTOR3(1, -v, -u); break;
    case 1: d = D3DXVECTOR3(-1, -v, u); break;
    case 2: d = D3DXVECTOR3(u, 1, v); break;
    case 3: d = D3DXVECTOR3(u, -1, -v); break;
    case 4: d = D3DXVECTOR3(u, -v, 1); break;
    default: d = D3DXVECTOR3(-u, -v, -1); break;
  }
  D3DXVec3Normalize(&d, &d);
  return d;
}

}  // namespace scenebuild
