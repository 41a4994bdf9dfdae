// Material construction, copying and map loading.
#include "engine/effects/Material.h"

#include "engine/core/Log.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Scene.pb.h"

#include <nlohmann/json.hpp>

namespace {
const char* const kEntryNames[SlotCount] = {"Diffuse", "Diffuse2", "Diffuse3",         "Bump",       "Environment", "Alpha",
                                            "Light",   "Diffuse",  "EnvironmentAlpha", "Projection", "Specular"};
const char* const kSceneTypeNames[SlotCount] = {"Diffuse", "Diffuse2", "Diffuse3", "Bump",       "Environment", "Alpha",
                                                "Light",   "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};

D3DCOLORVALUE Color(const ScenePack::Color& c) { return D3DCOLORVALUE{c.r(), c.g(), c.b(), c.a()}; }

// Parses metadata text; what is not JSON is logged and leaves the metadata null.
void ParseMetadata(const std::string& material, const std::string& text, nlohmann::json& metadata) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    LogMessage("ERROR: material %s, invalid metadata\n", material.c_str());
    metadata = nullptr;
    return;
  }
  metadata = std::move(parsed);
}
}  // namespace

MaterialEffectState::MaterialEffectState(Material* o)
    : stateManager(CDeviceStateManager::Instance()), owner(o), timer(GetGlobalTimer(), 1.0f) {
  BuildMapEntries();
}

void MaterialEffectState::BuildMapEntries() {
  Map* maps[SlotCount] = {&Diffuse, &Diffuse2, &Diffuse3, &Bump,        &Environment, &Alpha,
                          &Light,   &DiffuseAlpha, &EnvironmentAlpha, &Projection, &Specular};
  std::vector<MaterialMapEntry> entries(SlotCount);
  for (int i = 0; i < SlotCount; ++i) {
    entries[i].name = kEntryNames[i];
    entries[i].map = maps[i];
    entries[i].enabled = i < int(mapEntries.size()) ? mapEntries[i].enabled : false;
  }
  mapEntries.swap(entries);
}

void Material::CommonStart() {
  m_Material = D3DMATERIAL9();
  m_Name.clear();
}

Material::Material(const ScenePack::Material& message, const TextureImageTable& images, Scene* scene)
    : m_EffectState(this), m_pMetadata(new nlohmann::json()), m_Lifetime(std::make_shared<Material*>(this)) {
  CommonStart();
  m_Name = message.name();
  m_Material.Diffuse = message.has_diffuse() ? Color(message.diffuse()) : D3DCOLORVALUE{0, 0, 0, 0};
  m_Material.Ambient = message.has_ambient() ? Color(message.ambient()) : D3DCOLORVALUE{0, 0, 0, 0};
  m_Material.Specular = message.has_specular() ? Color(message.specular()) : D3DCOLORVALUE{0, 0, 0, 0};
  m_Material.Emissive = message.has_emissive() ? Color(message.emissive()) : D3DCOLORVALUE{0, 0, 0, 0};
  m_Material.Power = message.power();
  if (message.has_metadata()) ParseMetadata(m_Name, message.metadata(), *m_pMetadata);
  m_nAlphaRef = message.has_alpharef() ? message.alpharef() : 0;
  m_bTwoSided = message.has_twosided() ? message.twosided() : false;
  LoadMaps(message, images, scene);
  m_bDirty = true;
}

Material::Material()
    : m_EffectState(this), m_pMetadata(new nlohmann::json()), m_Lifetime(std::make_shared<Material*>(this)) {
  CommonStart();
  m_bTwoSided = true;
  m_Material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
  m_Material.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
  m_nAlphaRef = 0;
  m_bDirty = true;
}

Material::Material(const Material& source, const std::string& name)
    : m_EffectState(this), m_pMetadata(new nlohmann::json(*source.m_pMetadata)),
      m_Lifetime(std::make_shared<Material*>(this)) {
  CommonStart();
  m_Material = source.m_Material;
  m_Name = name;
  m_bTwoSided = source.m_bTwoSided;
  CopyEffectState(source.m_EffectState);
  m_nAlphaRef = source.m_nAlphaRef;
  m_IntVariables = source.m_IntVariables;
  // The source's meta-variable pointers lead into its own tables: point them at ours.
  m_MetaVariables.clear();
  for (const auto& meta : source.m_MetaVariables) {
    int32_t* target = nullptr;
    if (meta.second) {
      for (const auto& iv : source.m_IntVariables)
        if (&iv.second.value == meta.second) target = &m_IntVariables[iv.first].value;
      for (const auto& tc : source.m_EffectState.texCoordIndices)
        if (&tc.second == meta.second) target = &m_EffectState.texCoordIndices[tc.first];
    }
    m_MetaVariables[meta.first] = target;
  }
  m_bDirty = source.m_bDirty;
  SelectEffect();
  m_EffectState.owner = this;
  m_EffectState.BuildMapEntries();
  // Bindings and the technique pointer led into the source's effect: the next use sets up anew.
  m_EffectState.technique = m_EffectState.effect.m_Techniques.empty() ? nullptr : &m_EffectState.effect.m_Techniques[0];
  m_EffectState.mapBindings.clear();
  m_EffectState.standardVariables.clear();
  m_bDirty = true;
}

Material::~Material() = default;

void Material::CopyEffectState(const MaterialEffectState& s) {
  MaterialEffectState& d = m_EffectState;
  d.effect = s.effect;
  d.effectFound = s.effectFound;
  d.newEffectSelected = s.newEffectSelected;
  d.reportSelectionFailure = s.reportSelectionFailure;
  d.effectNameTemplate = s.effectNameTemplate;
  d.device = s.device;
  d.stateManager = s.stateManager;
  d.timer = s.timer;
  d.mapEntries = s.mapEntries;
  d.Diffuse = s.Diffuse;
  d.Diffuse2 = s.Diffuse2;
  d.Diffuse3 = s.Diffuse3;
  d.Alpha = s.Alpha;
  d.Light = s.Light;
  d.Environment = s.Environment;
  d.DiffuseAlpha = s.DiffuseAlpha;
  d.EnvironmentAlpha = s.EnvironmentAlpha;
  d.Projection = s.Projection;
  d.Bump = s.Bump;
  d.Specular = s.Specular;
  d.omniPass = s.omniPass;
  d.ambientEffect = s.ambientEffect;
  d.ambientTechnique = s.ambientTechnique;
  for (int i = 0; i < 8; ++i) d.lightVariables[i] = s.lightVariables[i];
  d.ambientTextureFactor = s.ambientTextureFactor;
  d.ambientEffectNameTemplate = s.ambientEffectNameTemplate;
  for (int i = 0; i < 8; ++i) d.scratch[i] = s.scratch[i];
  d.techniqueValid = s.techniqueValid;
  d.texCoordChanged = s.texCoordChanged;
  d.texCoordIndices = s.texCoordIndices;
}

void Material::LoadMaps(const ScenePack::Material& message, const TextureImageTable& images, Scene* scene) {
  MaterialEffectState& s = m_EffectState;
  for (const ScenePack::TextureMap& map : message.texturemap()) {
    int id = SlotCount;
    for (int i = 0; i < SlotCount; ++i)
      if (map.typename_() == kSceneTypeNames[i]) id = i;
    MaterialMapEntry& entry = id < SlotCount ? s.mapEntries[id] : s.mapEntries[0];
    switch (id) {
      case SlotDiffuse:
      case SlotDiffuse2:
      case SlotDiffuse3:
      case SlotBump:
      case SlotLight:
      case SlotEnvironmentAlpha:
        entry.map->LoadTextures(map, images, scene, std::string());
        entry.enabled = !entry.map->GetTextures().empty();
        break;
      case SlotEnvironment:
        entry.map->LoadTextures(map, images, scene, std::string());
        entry.enabled = !entry.map->GetTextures().empty() || entry.map->GetTexture() != nullptr;
        break;
      case SlotAlpha:
        if (s.mapEntries[SlotDiffuse].enabled && (s.Diffuse.GetAddressModes() & 2)) {
          s.DiffuseAlpha.Load(map, images, scene, &s.Diffuse);
          s.mapEntries[SlotDiffuse].enabled = false;
          s.mapEntries[SlotDiffuseAlpha].enabled = !s.DiffuseAlpha.GetTextures().empty();
        } else {
          entry.map->LoadTextures(map, images, scene, std::string());
          entry.enabled = !entry.map->GetTextures().empty();
        }
        break;
      case SlotDiffuseAlpha:
        s.DiffuseAlpha.Load(map, images, scene, nullptr);
        entry.enabled = !entry.map->GetTextures().empty();
        break;
      default:
        LogMessage("ERROR: material %s, unknown map id %s\n", m_Name.c_str(), map.typename_().c_str());
        break;
    }
  }
}

bool Material::UsesAlpha() const {
  const auto& e = m_EffectState.mapEntries;
  return e[SlotAlpha].enabled || e[SlotDiffuseAlpha].enabled || e[SlotEnvironmentAlpha].enabled;
}
