// The place every scene file shares: ground height, the pond, the waterfall, the pavilion, the
// figures' paths and the sun. Heights in metres, Z up; the water surface is at kWaterLevel.
#pragma once

#include <d3dx9math.h>

#include <vector>

namespace scenebuild {

constexpr float kTerrainHalf = 120.0f;      // terrain spans -120..120 in x and y
constexpr float kWaterLevel = -0.25f;
constexpr float kPondX = 0.0f, kPondY = -12.0f, kPondRadius = 9.0f;
constexpr float kFallX = 0.0f, kFallY = -22.5f, kFallTop = 4.2f;
constexpr float kPavilionX = 14.0f, kPavilionY = 4.0f, kFloorZ = 0.45f;
constexpr float kPavilionHalfX = 3.5f, kPavilionHalfY = 3.0f;
constexpr float kSkyHalf = 450.0f;         // the sky box
constexpr float kSunElevationDeg = 15.0f;  // the sun stands towards -Y

// Unit vector towards the sun.
D3DXVECTOR3 SunDirection();
// Height of the visible ground (pond bowl included).
float GroundHeight(float x, float y);
// The ground's normal.
D3DXVECTOR3 GroundNormal(float x, float y);
// Closed walking loops (first point repeated last), on the lawn.
std::vector<D3DXVECTOR3> SonPath();
std::vector<D3DXVECTOR3> DaughterPath();

// The sky seen in a world direction (unit): linear RGB, the sun disc above 1.
D3DXVECTOR3 SkyColor(const D3DXVECTOR3& direction);
// Direction of texel (s, t) in [0, 1] of a Direct3D cube face (+X, -X, +Y, -Y, +Z, -Z).
D3DXVECTOR3 CubeFaceDirection(int face, float s, float t);

}  // namespace scenebuild
