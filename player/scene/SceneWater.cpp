// The pond's set-up at each load: "Water01" leaves normal drawing for the pond, the cube-map object for
// none; the water block gets its textures and keys; the objects of "UnderwaterObjects.txt" and
// "Underwater.*" are drawn into the refraction, those of "AbovewaterObjects.txt" and "Abovewater.*"
// mirrored. "Underwater.*" and "Abovewater.*" leave the main queue: they are seen only through the water.
#include "player/scene/Lumivale.h"

#include "engine/core/Log.h"
#include "engine/devtools/ObjectList.h"
#include "engine/effects/Material.h"
#include "engine/effects/Technique.h"
#include "engine/render/DXUtil.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"

namespace {

const char kWaterObject[] = "Water01";

// What the list filters refuse: objects without meshes and figures skinned on the graphics card.
bool TakesPartInWater(GeomObject* object) {
  return object->GetNumMeshes() > 0 && !object->IsHardwareSkinningEnabled();
}

}  // namespace

void Lumivale::ReleaseWater() {
  m_Water.ReleaseSceneObjects();
  m_pUnderwaterList.reset();
  m_pAbovewaterList.reset();
  m_WaterTextures.clear();
  m_pWaterCubemapObject = nullptr;
  m_pWaterObject = nullptr;
}

void Lumivale::InitWater() {
  GeomObject* water = m_pMainScene->GetGeomObject(kWaterObject);
  if (!water) {
    LogMessage("FAILED to find water object: %s\n", kWaterObject);
    m_Water.m_Mode = 0;
    return;
  }
  // Still in the node tree, so its world transform keeps being updated.
  m_pMainScene->RemoveObject(water);

  m_pWaterCubemapObject = m_pMainScene->GetGeomObject("Water_cubemap");
  if (m_pWaterCubemapObject) {
    m_pMainScene->GetRenderQueue().Remove(m_pWaterCubemapObject);
    Mesh* mesh = m_pWaterCubemapObject->GetMesh(0);
    if (Material* material = mesh ? mesh->GetMaterial() : nullptr) {
      material->SetEffectNameTemplate("WaterCubemap");
      if (Technique* technique = material->GetTechnique())
        technique->BindMaterialTuning(*material, m_Tuning, "Water.CubemapColor.");
    }
  }

  Mesh* waterMesh = water->GetMesh(0);
  Material* waterMaterial = waterMesh ? waterMesh->GetMaterial() : nullptr;
  IDirect3DTexture9* bump2D =
      DXUtil::AsTexture2D(waterMaterial ? waterMaterial->GetEffectState().Bump.GetTexture() : nullptr);

  m_Water.m_Mode = m_bWaterMode ? 2 : 1;
  m_pWaterObject = water;
  m_Water.m_pWaterObject = water;
  m_Water.m_pDiffuseSourceObject = water;
  m_Water.ComputePlanes();
  m_Water.SetEnvironmentTexture(m_pEnvironmentTexture);
  m_Water.SetBumpTexture(bump2D);
  m_Water.SetPondEffectFile("JapaneseWater.fx");
  m_Water.DisableReflectionDepth();
  m_Water.RegisterTuning(m_Tuning, "Water", 0);
  m_Water.m_bFogEnabled = true;
  if (m_Water.m_Mode == 0) return;

  // A listed object stays in the main picture and is also drawn under (or mirrored above) the water; an
  // object of the fixed pattern is seen only through the water.
  auto add = [this](GeomObject* object, bool underwater) {
    CollectWaterTextures(object);
    if (underwater)
      m_Water.AddUnderwaterObject(object);
    else
      m_Water.AddAboveWaterObject(object);
  };
  auto build = [&](std::shared_ptr<CObjectList>& list, const char* file, const char* pattern, bool underwater) {
    list = std::make_shared<CObjectList>(m_pMainScene);
    list->SetFilter([add, underwater](GeomObject* object) {
      if (!TakesPartInWater(object)) return false;
      add(object, underwater);
      return true;
    });
    list->Load(file);
    for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pMainScene, pattern)) {
      add(entry.second, underwater);
      m_pMainScene->GetRenderQueue().Remove(entry.second);
    }
  };
  build(m_pUnderwaterList, "UnderwaterObjects.txt", "Underwater.*", true);
  build(m_pAbovewaterList, "AbovewaterObjects.txt", "Abovewater.*", false);
}

void Lumivale::CollectWaterTextures(GeomObject* object) {
  for (unsigned i = 0, count = unsigned(object->GetNumMeshes()); i < count; ++i) {
    Material* material = object->GetMesh(i)->GetMaterial();
    if (!material) continue;
    MaterialEffectState& state = material->GetEffectState();
    for (const Map* map : {static_cast<const Map*>(&state.Diffuse), static_cast<const Map*>(&state.DiffuseAlpha),
                           static_cast<const Map*>(&state.Light), static_cast<const Map*>(&state.Alpha)})
      m_WaterTextures.insert(m_WaterTextures.end(), map->GetTextures().begin(), map->GetTextures().end());
  }
}

void Lumivale::SetWaterTexturesLod(unsigned level) {
  for (IDirect3DBaseTexture9* texture : m_WaterTextures) texture->SetLOD(level);
}
