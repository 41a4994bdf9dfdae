#include "engine/render/TextureCache.h"

TextureCache::TextureCache(IDirect3DDevice9* device) : m_pd3dDevice(device) {}

TextureCache::~TextureCache() { ReleaseTextures(); }

void TextureCache::ReleaseTextures() {
  for (auto& entry : m_textureCache) {
    if (entry.second) entry.second->Release();
  }
  m_textureCache.clear();
}

IDirect3DBaseTexture9* TextureCache::FindTexture(const std::string& name, int kind) const {
  auto it = m_textureCache.find(TextureCacheKey(name, kind));
  return it == m_textureCache.end() ? nullptr : it->second;
}

void TextureCache::SetTexture(const std::string& name, int kind, IDirect3DBaseTexture9* texture) {
  IDirect3DBaseTexture9*& slot = m_textureCache[TextureCacheKey(name, kind)];
  if (slot && slot != texture) slot->Release();
  slot = texture;
}
