// A scene node with geometry: its meshes, their materials and the render-queue parts that draw them,
// render-state overrides, visibility, ambient colour and the lights that must not light it.
#pragma once

#include <d3d9.h>

#include <string>
#include <vector>

#include "engine/debug/info/ObjectInformation.h"
#include "engine/scene/Object.h"
#include "engine/scene/RenderQueue.h"

class COctreeManager;
class Light;
class Scene;
namespace ScenePack {
class GeomObject;
}

class GeomObject : public Object, public CObjectInformation, public RenderQueueObject {
public:
  // The node part from scene data; the scene's materials are looked up by the meshes.
  GeomObject(const ScenePack::GeomObject& data, Scene* scene);
  explicit GeomObject(const std::string& name);
  ~GeomObject() override;

  // ---- Object ----
  ObjectType GetType() override { return OBJECT_GEOMETRY; }
  bool IsGeometry() override { return true; }
  bool IsVisible() override { return m_bVisible; }
  void ClearStatic() override;

  // ---- CObjectInformation ----
  std::string GetName() override { return Object::GetName(); }

  // ---- RenderQueueObject: one part per mesh ----
  unsigned GetPartCount() override { return static_cast<unsigned>(GetNumMeshes()); }
  RenderQueueObjectPart* GetPart(unsigned) override { return nullptr; }

  size_t GetNumMeshes() const { return 0; }
  void SetVisible(bool visible, bool recursive);
  void EnableAmbient(bool enable, bool recursive);
  void SetAmbient(D3DCOLOR colour) {
    m_dwAmbient = colour;
    m_bAmbient = true;
  }
  D3DCOLOR GetAmbient() const { return m_dwAmbient; }
  bool HasAmbient() const { return m_bAmbient; }
  void AddExcludingLight(Light* light) {
    m_excludingLights.push_back(light);
    m_bExcludingLights = true;
  }
  const std::vector<Light*>& GetExcludingLights() const { return m_excludingLights; }

  // The object whose mesh is being drawn; materials name it in their failure message. Inline so that
  // effects read it through this header alone.
  static GeomObject* GetCurrentRenderObject() { return s_pCurrentRenderObject; }
  static void SetCurrentRenderObject(GeomObject* object) { s_pCurrentRenderObject = object; }

  std::vector<Light*> m_excludingLights;
  bool m_bExcludingLights = false;
  bool m_bVisible = true;
  D3DCOLOR m_dwAmbient = 0;
  bool m_bAmbient = false;
  uint32_t m_dwDebugFlags = 0;
  bool m_bOcclusionTest = true;
  COctreeManager* m_pOctree = nullptr;
  bool m_bCulled = false;
  bool m_bLightCulling = true;

private:
  static inline GeomObject* s_pCurrentRenderObject = nullptr;
};
