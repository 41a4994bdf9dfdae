// One loaded world: its nodes by name under a root, its materials, lights, current camera, render queue
// and the texture cache its maps fill.
//
//   Scene                  registries, AddObject / RemoveObject / GetObject, Render, tuning (Scene.cpp);
//                          ParseSceneFile / LoadSceneFile (SceneLoad.cpp)
//   SelectObjectsByName    a lazily filtered range over the live registry, typed by node class
#pragma once

#include <d3d9.h>

#include <functional>
#include <iterator>
#include <type_traits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/effects/EffectManager.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Light.h"
#include "engine/scene/NamePattern.h"
#include "engine/scene/Occluders.h"
#include "engine/scene/RenderQueue.h"

class Material;
class TuningControl;
namespace ScenePack {
class Scene;
}

class Scene : public EffectUpdateObserver, public TextureCache {
public:
  // Told after each loaded item of a scene file.
  class CLoadingProgressHandler {
  public:
    virtual int OnLoadingProgress(unsigned done, unsigned total) = 0;

  protected:
    ~CLoadingProgressHandler() = default;
  };

  typedef std::map<std::string, Object*> ObjectRegistry;
  typedef std::map<std::string, Material*> MaterialRegistry;

  explicit Scene(IDirect3DDevice9* device);
  ~Scene() override;
  void OnEffectUpdate(const std::weak_ptr<Effect>& effect) override;

  // ---- nodes ----
  void AddObject(Object* object);
  void RemoveObject(Object* object);
  // A node taken out of the registry that the scene still deletes, after its registered nodes.
  void DeleteAfterRegistry(Object* object) { m_refusedObjects.push_back(object); }
  // A material made outside the loader (a per-object copy) that the scene frees after its nodes.
  void AdoptMaterial(Material* material) { m_replacedMaterials.push_back(material); }
  // kind 3 means any kind.
  Object* GetObject(const std::string& name, int kind);
  GeomObject* GetGeomObject(const std::string& name) { return static_cast<GeomObject*>(GetObject(name, 0)); }
  Camera* GetCamera(const std::string& name) { return static_cast<Camera*>(GetObject(name, 2)); }
  Light* GetLight(const std::string& name) { return static_cast<Light*>(GetObject(name, 1)); }
  void ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*, void*)>& function,
                             void* user);
  void ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*)>& function);

  // ---- materials ----
  Material* GetMaterial(const std::string& name);
  // Replaces without deleting: meshes loaded earlier keep the old one; the scene frees it at the end.
  void SetMaterial(const std::string& name, Material* material);
  void ForEachMaterialMatching(const std::string& pattern, const std::function<void(Material*, void*)>& function,
                               void* user);
  void ForEachMaterialMatching(const std::string& pattern, const std::function<void(Material*)>& function);
  unsigned GetMaterialCount() const { return static_cast<unsigned>(m_materials.size()); }
  Material* GetMaterialByIndex(unsigned index);

  // ---- frame ----
  void Render();
  void Update();
  void MarkOctree();

  // ---- lights ----
  void DisableAllLights();
  void EnableAllLights();
  void SetLightSystem(LightSystem* lightSystem);
  void RegisterLightTuning(const std::string& prefix, TuningControl& tuning);
  void RegisterMaterialTuning(const std::string& prefix, TuningControl& tuning);
  void AttachTuning(TuningControl& tuning, const std::string& prefix);

  // ---- scene files (SceneLoad.cpp) ----
  unsigned ParseSceneFile(const std::string& name);
  void LoadSceneFile(const std::string& name, CLoadingProgressHandler* handler);

  // ---- hooks and patterns ----
  void AddLoadingHook(const std::string& pattern, const std::function<void(bool)>& function);
  void CallLoadingHooks(const std::string& name, bool before);
  void AddNormalRecomputePattern(const std::string& pattern) { m_normalPatterns.push_back(pattern); }
  bool MatchesNormalRecomputePattern(std::string name);

  // ---- octree and occluders ----
  void BuildOctree(int mode, int depth) { m_pOctree->Build(mode, depth); }
  void RemoveStaticObject(Object* object);
  void AddExcludedStaticObject(Object* object) { m_pOctree->AddExcludedStaticObject(object->GetName()); }
  void AddExcludedStaticObject(const std::string& name) { m_pOctree->AddExcludedStaticObject(name); }
  void SetOctreeEnabled(bool on) { m_pOctree->SetEnabled(on); }
  void PrintStaticObjects() { m_pOctree->PrintStaticObjects(); }
  void EnableOccluders() { m_pOccluders->Enable(); }
  void DisableOccluders() { m_pOccluders->Disable(); }
  void DrawOctreeStatistics() { m_pOctree->DrawStatistics(); }
  unsigned GetCulledCount() const;

  // ---- accessors ----
  GeomObject* GetRoot() const { return m_pRoot; }
  Camera* GetCurrentCamera() const { return m_pCurrentCamera; }
  void SetCurrentCamera(Camera* camera) { m_pCurrentCamera = camera; }
  // The controlled camera (made from the current one on first use) becomes the current camera.
  Camera* UseControlledCamera();
  RenderQueue& GetRenderQueue() { return m_RenderQueue; }
  const ObjectRegistry& GetObjects() const { return m_objects; }
  const MaterialRegistry& GetMaterials() const { return m_materials; }
  const std::vector<Light*>& GetLights() const { return m_lights; }
  LightSystem* GetLightSystem() const { return m_pLightSystem; }
  OccluderManager* GetOccluders() const { return m_pOccluders; }
  COctreeManager* GetOctree() const { return m_pOctree; }
  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }
  const std::string& GetFileName() const { return m_fileName; }
  unsigned GetItemTotal() const { return m_nItemTotal; }

  // The camera the noise modifiers read; Render publishes it. A caller that drew with a camera of its
  // own publishes the previous one again before its camera goes.
  static Camera* GetPublishedCamera() { return s_pPublishedCamera; }
  static void PublishCamera(Camera* camera);

private:

  std::string m_fileName;
  ObjectRegistry m_objects;
  GeomObject* m_pRoot = nullptr;
  MaterialRegistry m_materials;
  std::vector<Light*> m_lights;
  Camera* m_pCurrentCamera = nullptr;
  LightSystem* m_pLightSystem = nullptr;
  bool m_bOwnsLightSystem = true;
  std::map<std::string, std::function<void(bool)>> m_loadingHooks;
  TuningControl* m_pTuning = nullptr;
  OccluderManager* m_pOccluders = nullptr;
  COctreeManager* m_pOctree = nullptr;
  RenderQueue m_RenderQueue;
  std::unordered_map<std::string, std::unique_ptr<ScenePack::Scene>> m_parseCache;
  unsigned m_nItemTotal = 0;
  std::string m_name;
  std::vector<std::string> m_normalPatterns;
  // Refused duplicates, replaced and adopted materials: not registered, yet the scene frees them.
  std::vector<Object*> m_refusedObjects;
  std::vector<Material*> m_replacedMaterials;

  static inline Camera* s_pPublishedCamera = nullptr;
};

// A forward range over the live registry in name order: entries whose whole name matches the pattern
// and whose node is of the class asked for (GeomObject kind 0, Camera kind 2, Light kind 1, Object any).
template <class T>
class SelectedObjects {
public:
  typedef Scene::ObjectRegistry::const_iterator Base;

  class iterator {
  public:
    typedef std::forward_iterator_tag iterator_category;
    typedef std::pair<const std::string, T*> value_type;
    typedef std::ptrdiff_t difference_type;
    typedef const value_type* pointer;
    typedef value_type reference;

    iterator(Base it, Base end, const NamePattern* pattern) : m_it(it), m_end(end), m_pattern(pattern) {
      Settle();
    }
    value_type operator*() const { return value_type(m_it->first, static_cast<T*>(m_it->second)); }
    iterator& operator++() {
      ++m_it;
      Settle();
      return *this;
    }
    bool operator==(const iterator& o) const { return m_it == o.m_it; }
    bool operator!=(const iterator& o) const { return m_it != o.m_it; }

  private:
    void Settle() {
      while (m_it != m_end && !Passes()) ++m_it;
    }
    bool Passes() const {
      Object* object = m_it->second;
      if (!object || !KindPasses(object)) return false;
      return m_pattern->Matches(m_it->first);
    }
    static bool KindPasses(Object* object) {
      if (std::is_same<T, GeomObject>::value) return object->GetType() == OBJECT_GEOMETRY;
      if (std::is_same<T, Light>::value) return object->GetType() == OBJECT_LIGHT;
      if (std::is_same<T, Camera>::value) return object->GetType() == OBJECT_CAMERA;
      return true;
    }

    Base m_it;
    Base m_end;
    const NamePattern* m_pattern;
  };

  SelectedObjects(const Scene& scene, const std::string& pattern)
      : m_registry(&scene.GetObjects()), m_pattern(CompileNamePattern(pattern)) {}
  iterator begin() const { return iterator(m_registry->begin(), m_registry->end(), m_pattern.get()); }
  iterator end() const { return iterator(m_registry->end(), m_registry->end(), m_pattern.get()); }

private:
  const Scene::ObjectRegistry* m_registry;
  std::shared_ptr<const NamePattern> m_pattern;
};

// A scene-file colour as ARGB bytes: 1 and above give 255, non-positive and NaN give 0.
D3DCOLOR SceneColourToD3DColor(float r, float g, float b, float a);

template <class T = Object>
SelectedObjects<T> SelectObjectsByName(const Scene& scene, std::string pattern) {
  return SelectedObjects<T>(scene, pattern);
}
