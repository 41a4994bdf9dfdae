#include "engine/scene/Scene.h"

Scene::Scene(IDirect3DDevice9* device) : m_pd3dDevice(device) {}

Scene::~Scene() {
  for (auto& entry : m_textureCache) {
    if (entry.second) entry.second->Release();
  }
}

IDirect3DBaseTexture9* Scene::FindTexture(const std::string& name, int kind) const {
  auto it = m_textureCache.find(TextureCacheKey(name, kind));
  return it == m_textureCache.end() ? nullptr : it->second;
}

void Scene::SetTexture(const std::string& name, int kind, IDirect3DBaseTexture9* texture) {
  IDirect3DBaseTexture9*& slot = m_textureCache[TextureCacheKey(name, kind)];
  if (slot && slot != texture) slot->Release();
  slot = texture;
}
