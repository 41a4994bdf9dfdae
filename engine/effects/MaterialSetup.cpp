// Material effect selection, diffuse mix, meta-effect compilation and technique set-up.
#include "engine/effects/Material.h"

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/effects/MaterialScene.h"

#include <nlohmann/json.hpp>

namespace {
const char* const kLightVariableNames[8] = {"LightPosition",         "LightMaterialDiffuse", "LightMaterialAmbient",
                                            "LightMaterialSpecular", "LightRangeValues",     "LightAttenuations",
                                            "LightRange",            "ShaderLightParameters"};

EffectManager* Manager() { return GetEffectManager(Storage::GetMainStorage()); }

void LogFailure(const char* format, const std::string& who, const std::string& pattern,
                const std::vector<std::string>& maps) {
  LogMessage(format, who.c_str(), pattern.c_str());
  for (const std::string& map : maps) LogMessage(" %s", map.c_str());
  LogMessage("\n");
}
}  // namespace

void Material::SetEffectNameTemplate(const std::string& text) {
  m_EffectState.effectNameTemplate = text;
  m_bDirty = true;
}

void Material::Update() {
  SelectEffect();
  UpdateDiffuseMix();
  CompileMetaEffect();
  if (!m_EffectState.techniqueValid) SetupTechnique();
  m_bDirty = false;
  if (!m_EffectState.techniqueValid) ReportNoTechnique();
}

// Said once per material: a material without a valid technique draws nothing.
void Material::ReportNoTechnique() {
  if (m_bReportedNoTechnique) return;
  m_bReportedNoTechnique = true;
  LogMessage("Material %s: no valid technique (effect name \"%s\"); it draws nothing\n", m_Name.c_str(),
             m_EffectState.effectNameTemplate.c_str());
}

void Material::SelectEffect() {
  MaterialEffectState& s = m_EffectState;
  if (!s.device) s.device = CDeviceStateManager::Instance()->GetDevice();
  s.omniPass = false;
  std::vector<std::string> maps;
  for (const MaterialMapEntry& e : s.mapEntries)
    if (e.enabled) maps.push_back(e.name);
  Effect* found = Manager()->FindEffect(maps, s.effectNameTemplate);
  if (found) {
    s.effectFound = true;
    s.newEffectSelected = true;
    s.effect = *found;
    if (s.effect.m_bMeta) s.effect.m_MetaText.Split();
    m_bReportedNoTechnique = false;
  } else {
    LogFailure("%s: FAILED to find suitable effect \"%s\" with maps:", m_Name, s.effectNameTemplate, maps);
  }
  s.techniqueValid = false;
}

void Material::UpdateDiffuseMix() {
  const nlohmann::json& metadata = *m_pMetadata;
  if (!metadata.is_object() || !metadata.contains("diffuseMixMode")) return;
  MaterialEffectState& s = m_EffectState;
  if (s.effect.GetName().find("MatDiffMix") == std::string::npos) {
    s.effectNameTemplate = "MatDiffMix.*";
    SelectEffect();
  }
  m_IntVariables["MatDiffMixType"].readByMeta = true;
  m_IntVariables["MatDiffMixIndex"].readByMeta = true;
  static const std::map<std::string, int32_t> modes = {
      {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5}};
  // A mode that is not a string is an unknown mode; an index that is not a number gives 0.
  const nlohmann::json& modeValue = metadata["diffuseMixMode"];
  const std::string mode = modeValue.is_string() ? modeValue.get<std::string>() : modeValue.dump();
  int32_t number = 1;
  auto it = modes.find(mode);
  if (modeValue.is_string() && it != modes.end()) {
    number = it->second;
  } else {
    LogMessage("Error: Unknown color mix mode: %s in material %s.\n", mode.c_str(), m_Name.c_str());
  }
  SetIntVariable("MatDiffMixType", number);
  int32_t index = 0;
  if (metadata.contains("diffuseMixIndex")) {
    const nlohmann::json& v = metadata["diffuseMixIndex"];
    if (v.is_boolean())
      index = v.get<bool>() ? 1 : 0;
    else if (v.is_number_integer())
      index = int32_t(v.get<int64_t>());
    else if (v.is_number_float()) {
      const double d = v.get<double>();
      index = d > -2147483648.0 && d < 2147483648.0 ? int32_t(d) : 0;
    }
  }
  SetIntVariable("MatDiffMixIndex", index);
}

int32_t Material::SetIntVariable(const std::string& name, int32_t value) {
  MaterialIntVariable& v = m_IntVariables[name];
  const int32_t old = v.value;
  v.value = value;
  if (v.readByMeta && old != value) {
    m_bDirty = true;
    if (!v.variable) v.variable = std::make_shared<EffectVariable>(name, std::string());
  }
  return old;
}

void Material::CompileMetaEffect() {
  MaterialEffectState& s = m_EffectState;
  Effect& effect = s.effect;
  if (!effect.m_bMeta) {
    m_IntVariables.clear();
    return;
  }
  if (s.newEffectSelected) {
    m_MetaVariables.clear();
    for (auto& iv : m_IntVariables) iv.second.readByMeta = false;
    s.newEffectSelected = false;
  }
  if (!effect.m_MetaText.m_bCompiled) {
    effect.m_bCompiled = false;
    SetCurrentMetaEffectName(effect.m_Path);
    for (;;) {
      const std::set<std::string> unknown = effect.m_MetaText.Update(&m_MetaVariables);
      if (unknown.empty()) break;
      for (const std::string& name : unknown) {
        MaterialIntVariable& iv = m_IntVariables[name];
        iv.readByMeta = true;
        m_MetaVariables[name] = nullptr;
        bool matched = false;
        for (int i = 0; i < int(s.mapEntries.size()); ++i) {
          const MaterialMapEntry& e = s.mapEntries[i];
          if (!e.enabled || e.name + "TexCoordIndex" != name) continue;
          s.texCoordIndices[i] = int32_t(e.map->GetTexCoordIndex());
          m_MetaVariables[name] = &s.texCoordIndices[i];
          matched = true;
        }
        if (!matched && iv.variable) {
          if (iv.variable->m_Type == TVUndefined) iv.variable->SetDWORD(3);
          m_MetaVariables[name] = &iv.value;
        }
      }
    }
  }
  if (effect.m_bCompiled) return;
  MetaValueMap values;
  for (const auto& meta : m_MetaVariables)
    if (meta.second) values[meta.first] = *meta.second;
  if (Effect* cached = Manager()->FindCompiledMetaEffect(effect.m_Path, values)) {
    effect = *cached;
  } else {
    effect.LoadCompiledMetaEffect();
    Manager()->CacheCompiledMetaEffect(effect.m_Path, values, effect);
  }
  s.techniqueValid = false;
}

void Material::SetupTechnique() {
  MaterialEffectState& s = m_EffectState;
  if (!s.effectFound) return;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  if (!cache->GetDevice()) return;
  cache->PushStates();
  if (s.effect.m_Techniques.empty()) {
    LogMessage("Can't find valid technique in selected effect %s\n%s", s.effect.GetName().c_str(), "");
    s.techniqueValid = false;
    s.technique = nullptr;
  } else {
    s.technique = &s.effect.m_Techniques[0];
    RebuildMapBindings();
    s.standardVariables.clear();
    CollectStandardVariables(*s.technique);
    s.omniPass = s.technique->GetName() == "OmniPass";
    if (s.omniPass) {
      BindLightVariables();
      SelectAmbientEffect();
      if (MaterialScene::GetActiveLightCount() > 0) SetLightVariables(0);
    } else {
      s.ambientTechnique.Clear();
    }
    ApplyStandardVariables(0);
    const int n = PassCount();
    ApplyMaps(0);
    for (int i = 0; i < n; ++i)
      if (i < s.technique->GetPassCount()) s.technique->GetPass(i).Apply();
    s.techniqueValid = true;
  }
  cache->PopStates();
}

void Material::RebuildMapBindings() {
  MaterialEffectState& s = m_EffectState;
  s.mapBindings.resize(s.mapEntries.size());
  for (size_t i = 0; i < s.mapEntries.size(); ++i) {
    s.mapBindings[i] = MapBinding();
    s.mapBindings[i].Bind(*s.technique, s.mapEntries[i].name);
    if (s.mapEntries[i].enabled) {
      s.mapEntries[i].map->UpdateTextureTransform();
      s.mapBindings[i].Apply(s.mapEntries[i].map, true);
    }
  }
}

void MapBinding::Bind(Technique& technique, const std::string& name) {
  static const char* const suffixes[Count] = {"", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU",
                                              "AddressV"};
  flags = 0;
  if (technique.UsesVariable(name)) {
    flags |= 1;
    variables[Texture] = technique.GetVariable(name).get();
  }
  for (int bit = 1; bit < Count; ++bit) {
    EffectVariablePtr v = technique.FindVariable(name + suffixes[bit]);
    if (v) {
      flags |= uint8_t(1u << bit);
      variables[bit] = v.get();
    }
  }
}

void MapBinding::Apply(Map* map, bool forced) {
  // NeedsUpdate is always true for a frame-animated map and clears the changed flag otherwise.
  if (!map->NeedsUpdate() && !forced) return;
  if (flags & (1u << Texture)) variables[Texture]->SetTexture(map->GetTexture());
  if (flags & (1u << TexCoordIndex)) variables[TexCoordIndex]->SetDWORD(map->GetTexCoordIndex());
  if (flags & (1u << TransformMatrix)) variables[TransformMatrix]->SetMatrix(map->GetTransformMatrix());
  if (flags & (1u << TransformFlags)) variables[TransformFlags]->SetDWORD(map->GetTextureTransformFlags());
  if (flags & (1u << AddressU)) variables[AddressU]->SetDWORD(map->GetAddressU());
  if (flags & (1u << AddressV)) variables[AddressV]->SetDWORD(map->GetAddressV());
}

void Material::BindLightVariables() {
  for (int i = 0; i < 8; ++i) m_EffectState.lightVariables[i] = m_EffectState.technique->GetVariable(kLightVariableNames[i]);
}

void Material::SelectAmbientEffect() {
  MaterialEffectState& s = m_EffectState;
  const auto& e = s.mapEntries;
  std::vector<std::string> names;
  if (e[SlotDiffuse].enabled || e[SlotDiffuseAlpha].enabled) names.push_back("Diffuse");
  if (e[SlotLight].enabled) names.push_back("Light");
  if (e[SlotEnvironment].enabled) {
    names.push_back("Environment");
    if (e[SlotBump].enabled) names.push_back("Bump");
    if (e[SlotEnvironmentAlpha].enabled) names.push_back("EnvironmentAlpha");
  }
  s.ambientEffect = Manager()->FindEffect(names, s.ambientEffectNameTemplate);
  if (!s.ambientEffect) {
    LogFailure("%s: FAILED to find suitable ambient effect \"%s\" with maps:", m_Name, s.ambientEffectNameTemplate,
               names);
    return;
  }
  if (s.ambientEffect->m_bMeta) {
    Effect& ambient = *s.ambientEffect;
    ambient.m_MetaText.Split();
    int32_t bump = int32_t(s.Bump.GetTexCoordIndex());
    int32_t light = int32_t(s.Light.GetTexCoordIndex());
    int32_t envAlpha = int32_t(s.EnvironmentAlpha.GetTexCoordIndex());
    MetaVariableMap source = {
        {"BumpTexCoordIndex", &bump}, {"LightTexCoordIndex", &light}, {"EnvironmentAlphaTexCoordIndex", &envAlpha}};
    ambient.m_MetaText.Update(&source);
    ambient.LoadCompiledMetaEffect();
  }
  if (s.ambientEffect->m_Techniques.empty()) {
    s.ambientTechnique.Clear();
  } else {
    s.ambientTechnique = s.ambientEffect->m_Techniques[0];
  }
  BindAmbientTechnique();
}

void Material::BindAmbientTechnique() {
  MaterialEffectState& s = m_EffectState;
  const auto& e = s.mapEntries;
  Technique& t = s.ambientTechnique;
  s.ambientDiffuse = MapBinding();
  s.ambientLight = MapBinding();
  s.ambientEnvironment = MapBinding();
  s.ambientBump = MapBinding();
  s.ambientEnvironmentAlpha = MapBinding();
  s.ambientTextureFactor.reset();
  if (e[SlotDiffuse].enabled || e[SlotDiffuseAlpha].enabled) s.ambientDiffuse.Bind(t, "Diffuse");
  if (e[SlotLight].enabled) s.ambientLight.Bind(t, "Light");
  if (t.FindVariable("TextureFactor")) s.ambientTextureFactor = t.GetVariable("TextureFactor");
  if (e[SlotEnvironment].enabled) {
    s.ambientEnvironment.Bind(t, "Environment");
    if (e[SlotBump].enabled) s.ambientBump.Bind(t, "Bump");
    if (e[SlotEnvironmentAlpha].enabled) s.ambientEnvironmentAlpha.Bind(t, "EnvironmentAlpha");
  }
  CollectStandardVariables(t);
}

void Material::OnEffectUpdate(const std::weak_ptr<Effect>& reference) {
  std::shared_ptr<Effect> effect = reference.lock();
  if (!effect) return;
  MaterialEffectState& s = m_EffectState;
  if (effect->GetName() == s.effect.GetName() || (s.ambientEffect && effect->GetName() == s.ambientEffect->GetName())) {
    m_bDirty = true;
    for (auto& iv : m_IntVariables) iv.second.variable.reset();
  }
}
