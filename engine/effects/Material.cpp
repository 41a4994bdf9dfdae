#include "engine/effects/Material.h"

#include "engine/core/Log.h"
#include "engine/render/DeviceStateManager.h"

#include <nlohmann/json.hpp>

MaterialEffectState::MaterialEffectState(Material* o)
    : stateManager(CDeviceStateManager::Instance()), owner(o), timer(GetGlobalTimer(), 1.0f) {
  BuildMapEntries();
}

void MaterialEffectState::BuildMapEntries() {
  Map* maps[SlotCount] = {&Diffuse, &Diffuse2, &Diffuse3, &Bump, &Environment, &Alpha,
                          &Light, &DiffuseAlpha, &EnvironmentAlpha, &Projection, &Specular};
  static const char* const names[SlotCount] = {"Diffuse", "Diffuse2", "Diffuse3", "Bump",       "Environment", "Alpha",
                                               "Light",   "Diffuse",  "EnvironmentAlpha", "Projection", "Specular"};
  std::vector<MaterialMapEntry> entries(SlotCount);
  for (int i = 0; i < SlotCount; ++i) {
    entries[i].name = names[i];
    entries[i].map = maps[i];
    entries[i].enabled = i < int(mapEntries.size()) ? mapEntries[i].enabled : false;
  }
  mapEntries.swap(entries);
}

Material::Material(const ScenePack::Material&, const TextureImageTable&, Scene*)
    : m_EffectState(this), m_pMetadata(new nlohmann::json()), m_Lifetime(std::make_shared<Material*>(this)) {}
Material::Material()
    : m_EffectState(this), m_pMetadata(new nlohmann::json()), m_Lifetime(std::make_shared<Material*>(this)) {
  m_bTwoSided = true;
}
Material::Material(const Material& source, const std::string& name)
    : m_EffectState(this), m_pMetadata(new nlohmann::json(*source.m_pMetadata)),
      m_Lifetime(std::make_shared<Material*>(this)) {
  m_Name = name;
}
Material::~Material() = default;

void Material::OnEffectUpdate(const std::weak_ptr<Effect>&) {}
Technique* Material::GetTechnique() { return nullptr; }
int Material::GetPassCount() { return 0; }
HRESULT Material::ApplyPass(IDirect3DDevice9*, int) { return E_FAIL; }
bool Material::NeedsTangentFrame() const { return false; }
void Material::SetEffectNameTemplate(const std::string& text) {
  m_EffectState.effectNameTemplate = text;
  m_bDirty = true;
}
void Material::Update() {}
int32_t Material::SetIntVariable(const std::string&, int32_t) { return 0; }
bool Material::UsesAlpha() const { return false; }
void Material::ReleaseNormalizationCubeMap() {}

namespace {
float g_fMultipassDepthBias = 0.001f;
}
void SetMultipassDepthBias(float bias) { g_fMultipassDepthBias = bias; }
float GetMultipassDepthBias() { return g_fMultipassDepthBias; }
