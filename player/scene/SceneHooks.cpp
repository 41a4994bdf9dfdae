// The scene class's answers to the effect-reload observer and the dynamic environment renderer, and
// the light bindings. Only the effect-reload answer is used at run time; nothing calls the other two.
#include "player/scene/Lumivale.h"

#include "engine/core/Log.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/NamePattern.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"


void Lumivale::OnEffectUpdate(const std::weak_ptr<Effect>& effect) {
  const std::shared_ptr<Effect> reloaded = effect.lock();
  if (!reloaded) return;
  // Values bound to effect variables live in the effect: a freshly loaded one needs them again.
  if (reloaded->GetName() == "BasicDiffuseBumpLightEnvironment2.0") m_Tuning.Update();
}

void Lumivale::RenderDynamicEnvironment() {
  if (!m_pMainScene) return;
  Camera* previous = m_pMainScene->GetCurrentCamera();
  if (!previous) return;
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  Camera* published = Scene::GetPublishedCamera();

  CSimpleCamera camera(*previous);
  camera.SetProjectionMatrix(states->GetTransform(D3DTS_PROJECTION));
  camera.SetViewMatrix(states->GetTransform(D3DTS_VIEW));
  m_pMainScene->SetCurrentCamera(&camera);

  UpdateSun();
  states->SetRenderState(D3DRS_FOGENABLE, 0);
  states->SetRenderState(D3DRS_FOGDENSITY, 0);
  RenderFloorReflection(m_FloorMirrors[0]);
  RenderFloorReflection(m_FloorMirrors[1]);
  m_Water.RenderTextures(&camera);
  m_pMainScene->Render();
  m_Water.Render();

  m_pMainScene->SetCurrentCamera(previous);
  // The scene's drawing published the local camera; nothing may read it once it is gone.
  Scene::PublishCamera(published);
  if (Camera::GetCurrent() == &camera) Camera::SetCurrent(previous);
}

void Lumivale::InitLights() {
  if (!m_pMainScene) return;
  static const std::shared_ptr<const NamePattern> lightName = CompileNamePattern("Light_(\\w+)_\\d+");
  for (Light* light : m_pMainScene->GetLights()) {
    const std::string name = light->GetName();
    std::vector<std::string> groups;
    if (!lightName->Matches(name, &groups)) {
      light->Disable();
      // The content's sun light is off on purpose.
      if (name != "Sun") LogMessage("Failed to match light source name: %s\n", name.c_str());
      continue;
    }
    m_Tuning.RemoveParameterLinks("Scene\\." + name + "\\..*");
    const std::string prefix = "Light." + groups[1] + ".";
    // The handlers find the light by name: a later load deletes this one.
    auto with = [this, name](auto change) {
      if (Light* current = m_pMainScene ? m_pMainScene->GetLight(name) : nullptr) change(*current);
    };
    m_Tuning.AddParameterLink2(prefix + "AttenConst", prefix + "Strength", [with](float constant, float strength) {
      with([&](Light& l) { l.SetAttenuation(constant, strength > 0.01f ? 1.0f / strength : 0.0f, 0.0f); });
    });
    m_Tuning.Get(prefix + "Enable", 1.0f);
    m_Tuning.Get(prefix + "Range", 10000.0f);
    m_Tuning.AddParameterLink2(prefix + "Enable", prefix + "Range", [with](float enable, float range) {
      with([&](Light& l) { l.SetRange(enable != 0.0f ? range : 0.0f); });
    });
    const D3DCOLORVALUE diffuse = light->GetLight().Diffuse;
    m_Tuning.Get(prefix + "Color.R", diffuse.r);
    m_Tuning.Get(prefix + "Color.G", diffuse.g);
    m_Tuning.Get(prefix + "Color.B", diffuse.b);
    m_Tuning.AddParameterLink3(prefix + "Color.R", prefix + "Color.G", prefix + "Color.B",
                               [with](float r, float g, float b) {
                                 with([&](Light& l) {
                                   l.SetDiffuse(r, g, b);
                                   l.SetSpecular(r, g, b);
                                 });
                               });
  }
}
