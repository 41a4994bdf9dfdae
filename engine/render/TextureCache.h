// The texture cache the texture maps fill while a scene file loads: the device the scene was made for
// and one reference to each texture, keyed by name and map kind. The scene derives from it.
//
//   TextureCacheKey   (texture name, map kind), names compared byte-wise first
//   TextureImageTable the images embedded in the scene file being loaded, by exact name
//   TextureCache      device, texture cache (one reference per listed texture)
#pragma once

#include <d3d9.h>

#include <map>
#include <string>
#include <utility>

namespace ScenePack {
class TextureImage;
}

// Held by the scene loader while one scene file loads; the messages belong to the parsed file.
typedef std::map<std::string, const ScenePack::TextureImage*> TextureImageTable;

// Ordered by name first (std::string byte order), then by kind.
typedef std::pair<std::string, int> TextureCacheKey;

class TextureCache {
public:
  explicit TextureCache(IDirect3DDevice9* device);
  // Releases every texture of the cache; the device is not released.
  virtual ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The device the scene was loaded for, handed out unchanged.
  IDirect3DDevice9* GetDevice() const { return m_pd3dDevice; }

  // The cached texture of (name, kind), or null when none is listed.
  IDirect3DBaseTexture9* FindTexture(const std::string& name, int kind) const;
  // Lists the texture under (name, kind); the cache takes over the caller's reference. A different
  // texture listed there before is released, so the cache never holds more than one per key.
  void SetTexture(const std::string& name, int kind, IDirect3DBaseTexture9* texture);
  const std::map<TextureCacheKey, IDirect3DBaseTexture9*>& GetTextureCache() const { return m_textureCache; }
  // Gives every cached texture's reference back and empties the cache.
  void ReleaseTextures();

protected:
  std::map<TextureCacheKey, IDirect3DBaseTexture9*> m_textureCache;
  IDirect3DDevice9* m_pd3dDevice;
};
