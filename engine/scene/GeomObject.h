// A scene node with geometry: its meshes, their materials and the render-queue parts that draw them.
#pragma once

#include <string>

#include "engine/scene/Object.h"

namespace ScenePack {
class GeomObject;
}

class GeomObject : public Object {
public:
  explicit GeomObject(const std::string& name);
  ~GeomObject() override;

  ObjectType GetType() override { return OBJECT_GEOMETRY; }
  bool IsGeometry() override { return true; }

  // The object whose mesh is being drawn; materials name it in their failure message. Inline so that
  // effects read it through this header alone.
  static GeomObject* GetCurrentRenderObject() { return s_pCurrentRenderObject; }
  static void SetCurrentRenderObject(GeomObject* object) { s_pCurrentRenderObject = object; }

private:
  static inline GeomObject* s_pCurrentRenderObject = nullptr;
};
