// The materials the scene files leave incomplete: glass and bump materials get the scene's cube maps and
// their effect, the floor material the mirror image; each is bound to its "Materials.<name>." values.
// Glass objects leave the main queue for the glass list, drawn after the water.
#include "player/scene/Lumivale.h"

#include "engine/effects/Material.h"
#include "engine/effects/Technique.h"
#include "engine/scene/NamePattern.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

#include <set>

namespace {

enum class MaterialKind { None, Bump, Floor, Glass };

// Asks the material to choose its effect again at its next use.
void RequestEffectChoice(Material& material) {
  material.SetEffectNameTemplate(material.GetEffectState().effectNameTemplate);
}

// Fills a cube map the scene files left out; one that is there stays.
void FillCubeMap(Material& material, int slot, EnvironmentMap& map, IDirect3DCubeTexture9* cube) {
  MaterialMapEntry& entry = material.GetMapEntry(slot);
  if (entry.enabled) return;
  map.SetCubeTexture(cube);  // a reference of the map's own; complete, so no faces are loaded
  map.SetCubeComplete(true);
  entry.enabled = true;
  RequestEffectChoice(material);
}

}  // namespace

void Lumivale::InitGlassMaterials() {
  const struct {
    const char* key;
    float value;
  } defaults[] = {
      {"Materials.Glass_lamp.FresnelPow", 3.0f},   {"Materials.Glass_lamp.MinReflect", 0.5f},
      {"Materials.Glass_lamp.ReflectFactor", 0.9f}, {"Materials.Window_glass.FresnelPow", 3.0f},
      {"Materials.Window_glass.MinReflect", 0.5f},  {"Materials.Window_glass.ReflectFactor", 0.9f},
  };
  for (const auto& d : defaults) m_Tuning.Get(d.key, d.value);
  m_pFloorMaterial = nullptr;
  m_GlassList = RenderQueue();
  if (!m_pMainScene) return;

  static const std::shared_ptr<const NamePattern> bumpPattern = CompileNamePattern("(Bump_)?(.*?) (.*)");
  static const std::shared_ptr<const NamePattern> glassPattern =
      CompileNamePattern("(Glass_lamp|Window_glass|Tea_water|(Furniture|Clock)_glass).*");
  std::set<Material*> handled;  // a material listed under several names is handled once

  for (const auto& entry : m_pMainScene->GetMaterials()) {
    Material* material = entry.second;
    if (!material || handled.count(material)) continue;
    const std::string& name = material->GetName();
    MaterialKind kind = MaterialKind::None;
    std::string tuningName;
    std::vector<std::string> groups;
    if (material->IsMapEnabled(SlotBump) && bumpPattern->Matches(name, &groups)) {
      kind = MaterialKind::Bump;
      tuningName = groups[2];
    } else if (name == "Floor_01") {
      kind = MaterialKind::Floor;
      tuningName = "Floor";
    } else if (glassPattern->Matches(name, &groups)) {
      kind = MaterialKind::Glass;
      tuningName = groups[1];
    } else {
      continue;
    }
    MaterialEffectState& state = material->GetEffectState();

    if (kind == MaterialKind::Floor) {
      // Without a mirror target (no floor object, or it could not be made) there is no image to
      // project: the floor keeps the look of its scene file.
      FloorMirror& mirror = m_FloorMirrors[0];
      if (mirror.created && mirror.target.IsValid()) {
        state.Projection.AddTexture(mirror.target.GetTexture());
        MaterialMapEntry& projection = material->GetMapEntry(SlotProjection);
        if (!projection.enabled) {
          projection.enabled = true;
          RequestEffectChoice(*material);
        }
      }
      m_pFloorMaterial = material;
    } else {
      FillCubeMap(*material, SlotEnvironment, state.Environment, m_pEnvironmentTexture);
      FillCubeMap(*material, SlotSpecular, state.Specular, m_pSpecularTexture);
    }

    if (kind == MaterialKind::Glass)
      material->SetEffectNameTemplate(tuningName == "Glass_lamp" ? "Glass2\\.0" : "WindowGlass");
    else
      material->SetEffectNameTemplate(".*");

    if (Technique* technique = material->GetTechnique())
      technique->BindMaterialTuning(*material, m_Tuning, "Materials." + tuningName + ".");
    handled.insert(material);
  }

  for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pMainScene, ".*((G|g)lass|Tea_water).*")) {
    m_pMainScene->GetRenderQueue().Remove(entry.second);
    m_GlassList.Add(entry.second);
  }
}
