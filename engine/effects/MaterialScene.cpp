#include "engine/effects/MaterialScene.h"

#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Light.h"

// Only inline accessors and virtual calls of the scene classes are used here.
namespace MaterialScene {

bool GetCameraPosition(D3DXVECTOR4& position) {
  Camera* camera = Camera::GetCurrent();
  if (!camera) return false;
  const float* p = camera->GetWorldPosition();
  position = D3DXVECTOR4(p[0], p[1], p[2], p[3]);
  return true;
}

int GetActiveLightCount() {
  const LightSystem* lights = CDeviceStateManager::Instance()->GetLightSystem();
  return lights ? int(lights->GetActiveLightCount()) : 0;
}

bool GetActiveLight(int index, LightValues& values) {
  const LightSystem* lights = CDeviceStateManager::Instance()->GetLightSystem();
  Light* light = lights && index >= 0 ? lights->GetActiveLight(size_t(index)) : nullptr;
  if (!light) return false;
  values.light = light->GetLight();
  const float* p = light->GetWorldPosition();
  values.position = D3DXVECTOR4(p[0], p[1], p[2], p[3]);
  values.range = light->GetEffectRange();
  values.smoothness = light->GetAuxDistance();
  return true;
}

std::string GetCurrentObjectName() {
  GeomObject* object = GeomObject::GetCurrentRenderObject();
  return object ? object->GetName() : std::string();
}

}  // namespace MaterialScene
