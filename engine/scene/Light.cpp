#include "engine/scene/Light.h"

#include <algorithm>
#include <cstring>

#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Scene.pb.h"

namespace {

D3DCOLORVALUE ToColour(const ScenePack::Color& c) { return D3DCOLORVALUE{c.r(), c.g(), c.b(), c.a()}; }

}  // namespace

Light::Light(const ScenePack::Light& data) : Object(data.object()), m_pStateManager(CDeviceStateManager::Instance()) {
  std::memset(&m_Light, 0, sizeof(m_Light));
  m_Light.Ambient = ToColour(data.ambient());
  m_Light.Diffuse = ToColour(data.diffuse());
  m_Light.Specular = ToColour(data.specular());
  switch (data.type()) {
    case ScenePack::Light::DIRECTIONAL:
      m_Light.Type = D3DLIGHT_DIRECTIONAL;
      break;
    case ScenePack::Light::SPOT:
    default:
      // A type outside the enum reads as a point light, as the schema's first value.
      m_Light.Type = data.type() == ScenePack::Light::SPOT ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
      m_Light.Attenuation0 = data.attenconst();
      m_Light.Attenuation1 = data.attenlinear();
      m_Light.Attenuation2 = data.attenquad();
      m_Light.Range = data.range();
      m_fEffectRange = data.range();
      if (m_Light.Type == D3DLIGHT_SPOT) {
        m_Light.Falloff = data.falloff();
        m_Light.Theta = data.theta();
        m_Light.Phi = data.phi();
      }
      break;
  }
  const int excluded = std::min(data.excludedobject_size(), 65535);
  m_excludedObjects.assign(data.excludedobject().begin(), data.excludedobject().begin() + excluded);
}

Light::~Light() = default;

void Light::UpdateWorldMatrix(const D3DXMATRIX& parentWorld) {
  if (!m_bEnabled) return;
  Object::UpdateWorldMatrix(parentWorld);
  m_Light.Position = D3DVECTOR{m_matWorld._41, m_matWorld._42, m_matWorld._43};
  m_Light.Direction = D3DVECTOR{-m_matWorld._31, -m_matWorld._32, -m_matWorld._33};
}

void Light::SetDeviceLightEnable(bool on) {
  if (m_bEnabled && m_nSlot >= 0 && m_nSlot < 8) m_pStateManager->LightEnable(static_cast<DWORD>(m_nSlot), on);
}

bool Light::IsExcluded(const std::string& name) const {
  return std::find(m_excludedObjects.begin(), m_excludedObjects.end(), name) != m_excludedObjects.end();
}

LightSystem::LightSystem() : m_pStateManager(CDeviceStateManager::Instance()) {}

void LightSystem::AddLight(Light* light, bool renumber) {
  m_lights.push_back(light);
  if (!renumber) return;
  int32_t slot = 0;
  for (Light* l : m_lights) l->SetSlot(l->IsEnabled() ? slot++ : -1);
}

void LightSystem::Update() {
  m_pStateManager->SetLightSystem(this);
  for (DWORD i = 0; i < CDeviceStateManager::kLights; ++i) {
    if (m_pStateManager->IsLightEnabled(i)) m_pStateManager->LightEnable(i, FALSE);
  }
  m_activeLights.clear();
  DWORD i = 0;
  for (Light* light : m_lights) {
    if (!light->IsEnabled()) continue;
    if (i >= CDeviceStateManager::kLights) {
      // No slot this frame: a stale number would let a geometry object switch off another light's slot.
      light->SetSlot(-1);
      continue;
    }
    light->SetSlot(static_cast<int32_t>(i));
    const float* position = light->GetWorldPosition();
    light->GetLight().Position = D3DVECTOR{position[0], position[1], position[2]};
    m_pStateManager->SetLight(i, &light->GetLight());
    if (!m_pStateManager->IsLightEnabled(i)) m_pStateManager->LightEnable(i, TRUE);
    m_activeLights.push_back(light);
    ++i;
  }
}
