#include "engine/scene/GeomObject.h"

#include <deque>

#include "engine/scene/Occluders.h"
#include "engine/scene/Scene.pb.h"

GeomObject::GeomObject(const ScenePack::GeomObject& data, Scene*) : Object(data.object()) {}

GeomObject::GeomObject(const std::string& name) : Object(name) {}

GeomObject::~GeomObject() {
  if (s_pCurrentRenderObject == this) s_pCurrentRenderObject = nullptr;
}

void GeomObject::ClearStatic() {
  if (m_pOctree) m_pOctree->RemoveStaticObject(this);
  Object::ClearStatic();
}

void GeomObject::SetVisible(bool visible, bool recursive) {
  m_bVisible = visible;
  if (!recursive) return;
  for (Object* child : m_children) {
    if (child->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(child)->SetVisible(visible, true);
  }
}

void GeomObject::EnableAmbient(bool enable, bool recursive) {
  m_bAmbient = enable;
  if (!recursive) return;
  std::deque<Object*> queue(m_children.begin(), m_children.end());
  while (!queue.empty()) {
    Object* node = queue.front();
    queue.pop_front();
    if (node->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(node)->m_bAmbient = enable;
    queue.insert(queue.end(), node->GetChildren().begin(), node->GetChildren().end());
  }
}
