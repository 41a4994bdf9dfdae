// The sun rays: additive "bb_Ray" billboards drawn through a list of their own, each with its own
// material copy so that the spawner fades it alone.
#include "player/scene/Lumivale.h"
#include "player/scene/TuningValues.h"

#include "engine/effects/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

namespace {

// kSpawnedRays narrows kRayObjects to names in which digits follow bb_Ray, so every spawned ray
// has already received its own material copy.
const char* const kRayObjects = "bb_Ray.*";
const char* const kSpawnedRays = "bb_Ray\\d+";

}  // namespace

// The scene takes the new material, so callers must not delete it. Its name joins the two names,
// e.g. Glow and bb_Ray3 give Glow_bb_Ray3.
Material* CopyMaterialForObject(Scene& scene, const Material& source, GeomObject* object) {
  Material* copy = new Material(source, source.GetName() + "_" + object->GetName());
  scene.AdoptMaterial(copy);
  return copy;
}

void Lumivale::InitSunRays() {
  for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pMainScene, kRayObjects)) {
    GeomObject* ray = entry.second;
    // Each m_b flag marks its override as in force. Alpha testing is forced off, and blending adds
    // source-alpha-weighted colour onto the target.
    ray->m_bAlphaBlend = true;
    ray->m_bAlphaBlendValue = true;
    ray->m_bAlphaTest = true;
    ray->m_dwAlphaTest = FALSE;
    ray->m_bSrcBlend = true;
    ray->m_dwSrcBlend = D3DBLEND_SRCALPHA;
    ray->m_bDestBlend = true;
    ray->m_dwDestBlend = D3DBLEND_ONE;
    // Only mesh 0 gets a copy; other meshes keep the shared material.
    Mesh* mesh = ray->GetMesh(0);
    if (mesh && mesh->GetMaterial()) mesh->SetMaterial(CopyMaterialForObject(*m_pMainScene, *mesh->GetMaterial(), ray));
    m_SunRayList.Add(ray);
    // Taken out of the main queue, so only m_SunRayList draws the ray.
    m_pMainScene->GetRenderQueue().Remove(ray);
  }
  const auto spawned = SelectObjectsByName<GeomObject>(*m_pMainScene, kSpawnedRays);
  m_SunRaySpawner.Reserve(size_t(std::distance(spawned.begin(), spawned.end())));
  m_SunRaySpawner.AddObjectsMatching(*m_pMainScene, kSpawnedRays);

  const struct {
    const char* key;
    float value;
  } defaults[] = {{"SunRays.LifeTime.Min", 14.0f},
                  {"SunRays.LifeTime.Max", 20.0f},
                  {"SunRays.ShowTime.Min", 4.0f},
                  {"SunRays.ShowTime.Max", 7.0f},
                  {"SunRays.HideTime.Min", 4.0f},
                  {"SunRays.HideTime.Max", 7.0f},
                  {"SunRays.NumSimulateousRays.Min", 5.0f},
                  {"SunRays.NumSimulateousRays.Max", 9.0f},
                  {"SunRays.MaxOpacity", 1.0f},
                  {"SunRays.HideCameraDistance.Min", 1.0f},
                  {"SunRays.HideCameraDistance.Max", 4.0f}};
  // The defaults are registered before the links that read them.
  for (const auto& d : defaults) m_Tuning.Get(d.key, d.value);

  RandomEventSpawner* spawner = &m_SunRaySpawner;
  m_Tuning.AddParameterLink2("SunRays.LifeTime.Min", "SunRays.LifeTime.Max",
                             [spawner](float min, float max) { spawner->SetLifeTimeRange(min, max); });
  m_Tuning.AddParameterLink2("SunRays.ShowTime.Min", "SunRays.ShowTime.Max",
                             [spawner](float min, float max) { spawner->SetShowTimeRange(min, max); });
  m_Tuning.AddParameterLink2("SunRays.HideTime.Min", "SunRays.HideTime.Max",
                             [spawner](float min, float max) { spawner->SetHideTimeRange(min, max); });
  m_Tuning.AddParameterLink2("SunRays.NumSimulateousRays.Min", "SunRays.NumSimulateousRays.Max",
                             [spawner](float initial, float maximum) {
                               // Both counts are truncated with saturation. Any key that was not
                               // finite or lay beyond the int range is logged on one line when the
                               // handler returns.
                               HostileTuningValues hostile;
                               const int first = hostile.Truncate(initial, "SunRays.NumSimulateousRays.Min");
                               spawner->SetCounts(first, hostile.Truncate(maximum, "SunRays.NumSimulateousRays.Max"));
                             });
  m_Tuning.AddParameterLink("SunRays.MaxOpacity", [spawner](float value) { spawner->SetMaxOpacity(value); });
  m_Tuning.AddParameterLink2("SunRays.HideCameraDistance.Min", "SunRays.HideCameraDistance.Max",
                             [spawner](float a, float b) { spawner->SetHideCameraDistance(a, b); });
}

// The rays are hidden and taken out of the queue, but m_SunRayList still holds them.
void Lumivale::HideSunRays() {
  for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pMainScene, kRayObjects)) {
    entry.second->SetVisible(false, true);
    m_pMainScene->GetRenderQueue().Remove(entry.second);
  }
}
