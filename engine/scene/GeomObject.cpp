#include "engine/scene/GeomObject.h"

GeomObject::GeomObject(const std::string& name) : Object(name) {}

GeomObject::~GeomObject() {
  if (s_pCurrentRenderObject == this) s_pCurrentRenderObject = nullptr;
}
