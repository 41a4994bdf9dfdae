// The steam: "bb_Hot_air" billboards whose meshes each get a material copy with the effect "Steam" and
// a texture animation of random rate and start, drawn through a list of their own.
#include "player/scene/Lumivale.h"

#include "engine/effects/Material.h"
#include "engine/effects/Technique.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

#include <cstdlib>

void Lumivale::InitSteam() {
  m_Tuning.Get("Steam.FPS_From", 20.0f);
  m_Tuning.Get("Steam.FPS_To", 30.0f);
  for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pMainScene, "bb_Hot_air.*")) {
    GeomObject* steam = entry.second;
    for (unsigned i = 0; Mesh* mesh = steam->GetMesh(i); ++i) {
      Material* source = mesh->GetMaterial();
      if (!source) continue;
      Material* copy = CopyMaterialForObject(*m_pMainScene, *source, steam);
      copy->SetEffectNameTemplate("Steam");
      copy->Update();
      if (copy->GetEffectState().techniqueValid && copy->GetTechnique())
        copy->GetTechnique()->BindMaterialTuning(*copy, m_Tuning, "Steam.");
      // Falls silent once the copy is gone with its scene.
      std::weak_ptr<Material*> lifetime = copy->GetLifetime();
      m_Tuning.AddParameterLink2("Steam.FPS_From", "Steam.FPS_To", [lifetime](float from, float to) {
        const std::shared_ptr<Material*> material = lifetime.lock();
        if (!material) return;
        Map& diffuse = (*material)->GetEffectState().Diffuse;
        diffuse.SetFrameRate(RandomEventSpawner::RandomRange(from, to));
        diffuse.SetFrameDelay(float(rand()) * 0.00030518509f);
      });
      mesh->SetMaterial(copy);
    }
    steam->m_dwZWriteEnable = FALSE;
    m_SteamList.Add(steam);
    m_pMainScene->GetRenderQueue().Remove(steam);
  }
}
