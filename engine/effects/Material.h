// The surface description every mesh draws with: fixed-function colours, eleven texture maps, and
// the effect state that turns them into passes (a private effect copy chosen by the maps, the
// current technique, the bindings of maps and scene values, per-light multipass).
//
//   MaterialIntVariable, MaterialMapEntry, MapBinding   the records
//   MaterialEffectState                                 selection and binding state
//   Material                                            construction (Material.cpp), selection and
//                                                       set-up (MaterialSetup.cpp), passes
//                                                       (MaterialPass.cpp), scene values
//                                                       (MaterialStandard.cpp)
#pragma once

#include "engine/effects/Effect.h"
#include "engine/effects/EffectManager.h"
#include "engine/render/TexMap.h"
#include "engine/core/Timer.h"

#include <d3d9.h>
#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CDeviceStateManager;
class Material;
class Scene;
namespace ScenePack {
class Material;
}

struct MaterialIntVariable {
  EffectVariablePtr variable;
  bool readByMeta = false;
  int32_t value = 0;
};

struct MaterialMapEntry {
  std::string name;
  Map* map = nullptr;
  bool enabled = false;
};

struct MapBinding {
  enum { Texture = 0, TexCoordIndex, TransformMatrix, TransformFlags, AddressU, AddressV, Count };
  uint8_t flags = 0;
  EffectVariable* variables[Count] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

  void Bind(Technique& technique, const std::string& name);
  void Apply(Map* map, bool forced);
};

// Map slot indices (also the scene file's map ids).
enum MaterialSlot {
  SlotDiffuse = 0,
  SlotDiffuse2 = 1,
  SlotDiffuse3 = 2,
  SlotBump = 3,
  SlotEnvironment = 4,
  SlotAlpha = 5,
  SlotLight = 6,
  SlotDiffuseAlpha = 7,
  SlotEnvironmentAlpha = 8,
  SlotProjection = 9,
  SlotSpecular = 10,
  SlotCount = 11,
};

struct MaterialEffectState {
  explicit MaterialEffectState(Material* owner);

  Effect effect;
  bool effectFound = false;
  bool newEffectSelected = false;
  bool reportSelectionFailure = true;
  std::string effectNameTemplate = "Basic.*";
  Technique* technique = nullptr;
  IDirect3DDevice9* device = nullptr;
  CDeviceStateManager* stateManager = nullptr;
  Material* owner = nullptr;
  CLocalTimer timer;
  std::vector<MaterialMapEntry> mapEntries;
  DiffuseMap Diffuse;
  DiffuseMap Diffuse2;
  DiffuseMap Diffuse3;
  AlphaMap Alpha;
  LightMap Light;
  EnvironmentMap Environment;
  DiffuseAlphaMap DiffuseAlpha;
  AlphaMap EnvironmentAlpha;
  ProjectionMap Projection;
  DiffuseMap Bump;
  EnvironmentMap Specular;
  std::vector<MapBinding> mapBindings;
  std::vector<std::pair<EffectVariablePtr, int>> standardVariables;
  const std::map<std::string, int>* standardVariableIds = nullptr;
  bool omniPass = false;
  Effect* ambientEffect = nullptr;  // the manager's
  Technique ambientTechnique;
  EffectVariablePtr lightVariables[8];
  MapBinding ambientDiffuse;
  MapBinding ambientLight;
  EffectVariablePtr ambientTextureFactor;
  MapBinding ambientEnvironment;
  MapBinding ambientBump;
  MapBinding ambientEnvironmentAlpha;
  std::string ambientEffectNameTemplate = "Basic.*";
  // Backing of the light variables' array forms: LightRange, LightDirection, ShaderLightParameters,
  // LightPosition, LightMaterialDiffuse, LightMaterialSpecular, LightMaterialAmbient, LightRangeValues.
  std::vector<D3DXVECTOR4> scratch[8];
  bool techniqueValid = false;
  bool texCoordChanged = false;
  std::map<int, int32_t> texCoordIndices;

  void BuildMapEntries();
};

class Material : public EffectUpdateObserver {
public:
  Material(const ScenePack::Material& material, const TextureImageTable& images, Scene* scene);
  Material();
  Material(const Material& source, const std::string& name);
  ~Material() override;
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;

  void OnEffectUpdate(const std::weak_ptr<Effect>& effect) override;

  // ---- pass application ----
  Technique* GetTechnique();
  int GetPassCount();
  HRESULT ApplyPass(IDirect3DDevice9* device, int pass);
  bool NeedsTangentFrame() const;

  // ---- selection and set-up ----
  void SetEffectNameTemplate(const std::string& text);
  void Update();
  int32_t SetIntVariable(const std::string& name, int32_t value);

  // ---- read access ----
  const std::string& GetName() const { return m_Name; }
  void SetName(const std::string& name) { m_Name = name; }
  D3DMATERIAL9& GetD3DMaterial() { return m_Material; }
  const MaterialEffectState& GetEffectState() const { return m_EffectState; }
  MaterialEffectState& GetEffectState() { return m_EffectState; }
  const MaterialMapEntry& GetMapEntry(int slot) const { return m_EffectState.mapEntries[slot]; }
  MaterialMapEntry& GetMapEntry(int slot) { return m_EffectState.mapEntries[slot]; }
  bool IsMapEnabled(int slot) const { return m_EffectState.mapEntries[slot].enabled; }
  std::string GetEffectName() const { return m_EffectState.effect.GetName(); }
  const nlohmann::json& GetMetadata() const { return *m_pMetadata; }
  bool IsOmniPass() const { return m_EffectState.omniPass; }
  const Technique& GetAmbientTechnique() const { return m_EffectState.ambientTechnique; }
  // Whether the current technique's passes blend or test alpha: follows the alpha maps.
  bool UsesAlpha() const;
  bool IsDirty() const { return m_bDirty; }
  const std::map<std::string, MaterialIntVariable>& GetIntVariables() const { return m_IntVariables; }
  // Tuning handlers bound to the material hold this weakly: they do nothing once it is gone.
  std::weak_ptr<Material*> GetLifetime() const { return m_Lifetime; }

  // Frees the shared normalization cube map (shutdown, or a test that changes devices).
  static void ReleaseNormalizationCubeMap();

  D3DMATERIAL9 m_Material;
  std::string m_Name;
  bool m_bTwoSided = false;
  int32_t m_nAlphaRef = 0;

private:
  void CommonStart();
  void CopyEffectState(const MaterialEffectState& source);
  void LoadMaps(const ScenePack::Material& material, const TextureImageTable& images, Scene* scene);

  void SelectEffect();
  void UpdateDiffuseMix();
  void CompileMetaEffect();
  void SetupTechnique();
  void RebuildMapBindings();
  void BindLightVariables();
  void SelectAmbientEffect();
  void BindAmbientTechnique();
  int PassCount() const;
  void UpdateIntVariables();
  int GetPassLight(int pass) const;
  void ApplyMaps(int lightIndex);
  void ApplyOmniPass(int pass);
  void SetLightVariables(int slot);
  void CollectStandardVariables(Technique& technique);
  void ApplyStandardVariables(int lightIndex);
  void ReportNoTechnique();

  MaterialEffectState m_EffectState;
  std::map<std::string, MaterialIntVariable> m_IntVariables;
  MetaVariableMap m_MetaVariables;
  bool m_bDirty = true;
  std::unique_ptr<nlohmann::json> m_pMetadata;
  bool m_bReportedNoTechnique = false;
  std::shared_ptr<Material*> m_Lifetime;
};

// The depth bias of every pass after the first in per-light multipass (0.001 at start).
void SetMultipassDepthBias(float bias);
float GetMultipassDepthBias();
