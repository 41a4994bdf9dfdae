#include "engine/effects/MaterialScene.h"

#include "engine/render/DeviceStateManager.h"

// Until the scene graph publishes its classes there is no camera, no light and no marked object.
namespace MaterialScene {
bool GetCameraPosition(D3DXVECTOR4&) { return false; }
int GetActiveLightCount() { return 0; }
bool GetActiveLight(int, LightValues&) { return false; }
std::string GetCurrentObjectName() { return std::string(); }
}  // namespace MaterialScene
