// What materials read of the scene, in one place: the current camera, the active lights of the
// registered light system, and the name of the object being drawn. The scene's side is header-only
// (inline accessors and virtual calls), so this library needs no scene symbol.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>

namespace MaterialScene {
// The current camera's world position (x, y, z, w); false without a camera.
bool GetCameraPosition(D3DXVECTOR4& position);
// Active lights of the light system registered with the state cache (0 when none is registered).
int GetActiveLightCount();
struct LightValues {
  D3DLIGHT9 light;
  D3DXVECTOR4 position;  // the world matrix's fourth row
  float range;           // shader range
  float smoothness;      // shader attenuation smoothness
};
bool GetActiveLight(int index, LightValues& values);
// The name of the object the scene marked as being drawn; "" when none is marked.
std::string GetCurrentObjectName();
}  // namespace MaterialScene
