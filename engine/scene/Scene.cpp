// Scene: construction and destruction order, the node and material registries, pattern walks, the
// per-frame render, light and material tuning, loading hooks.
#include "engine/scene/Scene.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/effects/Material.h"
#include "engine/effects/Technique.h"
#include "engine/render/TexMap.h"
#include "engine/scene/Scene.pb.h"
#include "engine/tuning/TuningControl.h"

namespace {

// Spaces and dots would split the tuning key.
std::string TuningName(const std::string& name) {
  std::string result = name;
  std::replace(result.begin(), result.end(), ' ', '_');
  std::replace(result.begin(), result.end(), '.', '_');
  return result;
}

}  // namespace

Scene::Scene(IDirect3DDevice9* device) : TextureCache(device) {
  m_pRoot = new GeomObject("SceneRoot");
  m_pLightSystem = new LightSystem();
  m_pOccluders = new OccluderManager();
  m_pOctree = new COctreeManager(this);
}

Scene::~Scene() {
  for (auto& entry : m_objects) delete entry.second;
  m_objects.clear();
  for (Object* object : m_refusedObjects) delete object;
  m_refusedObjects.clear();
  for (auto& entry : m_materials) delete entry.second;
  m_materials.clear();
  for (Material* material : m_replacedMaterials) delete material;
  m_replacedMaterials.clear();
  ReleaseTextures();
  if (m_bOwnsLightSystem) delete m_pLightSystem;
  m_pLightSystem = nullptr;
  delete m_pRoot;
  m_pRoot = nullptr;
  delete m_pOccluders;
  delete m_pOctree;
  if (s_pPublishedCamera && s_pPublishedCamera == m_pCurrentCamera) PublishCamera(nullptr);
}

void Scene::OnEffectUpdate(const std::weak_ptr<Effect>&) {
  if (!m_pTuning) return;
  m_pTuning->Update();
  RegisterMaterialTuning("Scene.", *m_pTuning);
}

// ---------------------------------------------------------------------------------------------
// nodes

void Scene::AddObject(Object* object) {
  if (!object) return;
  const std::string& name = object->GetName();
  if (m_objects.count(name)) {
    LogMessage("ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
    return;
  }
  m_objects.emplace(name, object);
  if (name.compare(0, 3, "bb_") == 0) {
    object->SetBillboard();
  } else if (name.compare(0, 4, "bb2_") == 0) {
    object->SetBillboard();
    object->DisableBillboardAroundZ();
  }
  if (!object->GetParent()) m_pRoot->AddChild(object);
  const ObjectType type = object->GetType();
  if (type == OBJECT_GEOMETRY) {
    GeomObject* geom = static_cast<GeomObject*>(object);
    if (geom->GetNumMeshes() > 0) {
      m_RenderQueue.Add(geom);
      for (const MeshPtr& mesh : geom->m_meshes) mesh->SetOccluders(m_pOccluders);
      if (geom->GetName().find("Occluder") != std::string::npos) {
        m_pOccluders->AddOccluder(geom);
        geom->m_bVisible = false;
        geom->m_bOcclusionTest = false;
      }
    }
  } else if (type == OBJECT_LIGHT) {
    Light* light = static_cast<Light*>(object);
    light->SetDevice(m_pd3dDevice);
    light->Enable();
    m_pLightSystem->AddLight(light, true);
    m_lights.push_back(light);
  }
}

void Scene::RemoveObject(Object* object) {
  if (!object) return;
  for (auto it = m_objects.begin(); it != m_objects.end(); ++it) {
    if (it->second == object) {
      m_objects.erase(it);
      break;
    }
  }
  if (object->GetType() == OBJECT_GEOMETRY) m_RenderQueue.Remove(static_cast<GeomObject*>(object));
}

Object* Scene::GetObject(const std::string& name, int kind) {
  auto it = m_objects.find(name);
  if (it == m_objects.end()) return nullptr;
  if (kind == OBJECT_PLAIN) return it->second;
  return it->second && it->second->GetType() == kind ? it->second : nullptr;
}

void Scene::ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*, void*)>& function,
                                  void* user) {
  std::shared_ptr<const NamePattern> compiled = CompileNamePattern(pattern);
  for (auto& entry : m_objects) {
    if (compiled->Matches(entry.first)) function(entry.second, user);
  }
}

void Scene::ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*)>& function) {
  ForEachObjectMatching(pattern, [&function](Object* object, void*) { function(object); }, nullptr);
}

void Scene::RemoveStaticObject(Object* object) {
  if (object && object->GetType() == OBJECT_GEOMETRY) m_pOctree->RemoveStaticObject(static_cast<GeomObject*>(object));
}

unsigned Scene::GetCulledCount() const { return m_pOctree->CountCulled(); }

// ---------------------------------------------------------------------------------------------
// materials

Material* Scene::GetMaterial(const std::string& name) {
  auto it = m_materials.find(name);
  return it == m_materials.end() ? nullptr : it->second;
}

void Scene::SetMaterial(const std::string& name, Material* material) {
  Material*& slot = m_materials[name];
  if (slot && slot != material) m_replacedMaterials.push_back(slot);
  slot = material;
}

void Scene::ForEachMaterialMatching(const std::string& pattern,
                                    const std::function<void(Material*, void*)>& function, void* user) {
  std::shared_ptr<const NamePattern> compiled = CompileNamePattern(pattern);
  for (auto& entry : m_materials) {
    if (compiled->Matches(entry.first)) function(entry.second, user);
  }
}

void Scene::ForEachMaterialMatching(const std::string& pattern, const std::function<void(Material*)>& function) {
  ForEachMaterialMatching(pattern, [&function](Material* material, void*) { function(material); }, nullptr);
}

Material* Scene::GetMaterialByIndex(unsigned index) {
  if (index >= m_materials.size()) return nullptr;
  auto it = m_materials.begin();
  std::advance(it, index);
  return it->second;
}

// ---------------------------------------------------------------------------------------------
// frame

void Scene::PublishCamera(Camera* camera) {
  Object::SetBillboardCamera(camera);
  Map::SetEnvironmentCamera(camera);
  Map::SetProjectionViewer(camera);
  s_pPublishedCamera = camera;
}

void Scene::Render() {
  if (m_pCurrentCamera) PublishCamera(m_pCurrentCamera);
  m_pRoot->UpdateHierarchy();
  if (m_pCurrentCamera) m_pCurrentCamera->Activate();
  MarkOctree();
  // Without a camera the update empties the volumes: nothing is hidden by last frame's eye.
  m_pOccluders->Update(m_pCurrentCamera);
  m_pLightSystem->Update();
  m_RenderQueue.Render();
}

void Scene::Update() {
  PublishCamera(m_pCurrentCamera);
  m_pRoot->UpdateHierarchy();
  if (m_pCurrentCamera) {
    m_pCurrentCamera->Activate();
    MarkOctree();
  }
  m_pLightSystem->Update();
  m_pOccluders->Update(m_pCurrentCamera);
}

void Scene::MarkOctree() {
  if (m_pOctree->GetEntryCount() == 0 || !m_pOctree->IsEnabled()) return;
  m_pOctree->MarkVisibility();
}

// ---------------------------------------------------------------------------------------------
// lights

void Scene::DisableAllLights() {
  for (Light* light : m_lights) light->Disable();
  int32_t slot = 0;
  for (Light* light : m_pLightSystem->GetLights()) light->SetSlot(light->IsEnabled() ? slot++ : -1);
}

void Scene::EnableAllLights() {
  for (Light* light : m_lights) light->Enable();
  int32_t slot = 0;
  for (Light* light : m_pLightSystem->GetLights()) light->SetSlot(light->IsEnabled() ? slot++ : -1);
}

void Scene::SetLightSystem(LightSystem* lightSystem) {
  if (m_bOwnsLightSystem) delete m_pLightSystem;
  m_pLightSystem = lightSystem;
  m_bOwnsLightSystem = false;
  for (size_t i = 0; i < m_lights.size(); ++i) m_pLightSystem->AddLight(m_lights[i], i + 1 == m_lights.size());
}

void Scene::RegisterLightTuning(const std::string& prefix, TuningControl& tuning) {
  for (Light* light : m_lights) {
    const std::string k = prefix + TuningName(light->GetName()) + ".";
    const D3DLIGHT9& d = light->GetLight();
    tuning.Get(k + "AttenuationConst", d.Attenuation0);
    tuning.Get(k + "AttenuationLinear", d.Attenuation1);
    tuning.Get(k + "AttenuationQuadratic", d.Attenuation2);
    tuning.Get(k + "Range", light->GetEffectRange());
    tuning.Get(k + "Enable", 1.0f);
    tuning.AddParameterLink3(k + "AttenuationConst", k + "AttenuationLinear", k + "AttenuationQuadratic",
                             [light](float a0, float a1, float a2) { light->SetAttenuation(a0, a1, a2); });
    tuning.AddParameterLink(k + "Range", [light](float v) { light->SetEffectRange(v); });
    tuning.AddParameterLink(k + "ShaderAttenuationSmooth", [light](float v) { light->SetAuxDistance(v); });
    tuning.AddParameterLink(k + "Enable", [light](float v) {
      if (v > 0.5f) {
        light->Enable();
      } else {
        light->Disable();
      }
    });
    tuning.Get(k + "Color.r", d.Diffuse.r);
    tuning.Get(k + "Color.g", d.Diffuse.g);
    tuning.Get(k + "Color.b", d.Diffuse.b);
    tuning.AddParameterLink3(k + "Color.r", k + "Color.g", k + "Color.b", [light](float r, float g, float b) {
      light->SetDiffuse(r, g, b);
      light->SetSpecular(r, g, b);
    });
  }
}

void Scene::RegisterMaterialTuning(const std::string& prefix, TuningControl& tuning) {
  for (auto& entry : m_materials) {
    Material* material = entry.second;
    if (!material) continue;
    const std::string k = prefix + "Materials." + TuningName(material->GetName()) + ".";
    if (Technique* technique = material->GetTechnique()) technique->BindMaterialTuning(*material, tuning, k);
  }
  tuning.AddRegexGroup(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::AttachTuning(TuningControl& tuning, const std::string& prefix) {
  EffectUpdateManager* manager = GetEffectManager(Storage::GetMainStorage());
  manager->RemoveObserver(this);
  manager->AddObserver(this);
  m_pTuning = &tuning;
  RegisterLightTuning(prefix, tuning);
  RegisterMaterialTuning(prefix, tuning);
}

// ---------------------------------------------------------------------------------------------
// hooks and patterns

void Scene::AddLoadingHook(const std::string& pattern, const std::function<void(bool)>& function) {
  m_loadingHooks[pattern] = function;
}

void Scene::CallLoadingHooks(const std::string& name, bool before) {
  for (auto& entry : m_loadingHooks) {
    if (CompileNamePattern(entry.first)->Matches(name)) entry.second(before);
  }
}

bool Scene::MatchesNormalRecomputePattern(std::string name) {
  for (const std::string& pattern : m_normalPatterns) {
    if (CompileNamePattern(pattern)->Matches(name)) return true;
  }
  return false;
}
