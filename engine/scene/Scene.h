// One loaded world. For now the scene holds what the texture maps need while a scene file loads:
// the device it was made for and the texture cache shared by every map of the scene.
//
//   TextureCacheKey   (texture name, map kind), names compared byte-wise first
//   TextureImageTable the images embedded in the scene file being loaded, by exact name
//   Scene             device, texture cache (one reference per listed texture)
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

class Scene {
public:
  explicit Scene(IDirect3DDevice9* device);
  // Releases every texture of the cache; the device is not released.
  virtual ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The device the scene was loaded for, handed out unchanged.
  IDirect3DDevice9* GetDevice() const { return m_pd3dDevice; }

  // The cached texture of (name, kind), or null when none is listed.
  IDirect3DBaseTexture9* FindTexture(const std::string& name, int kind) const;
  // Lists the texture under (name, kind); the cache takes over the caller's reference. A different
  // texture listed there before is released, so the cache never holds more than one per key.
  void SetTexture(const std::string& name, int kind, IDirect3DBaseTexture9* texture);
  const std::map<TextureCacheKey, IDirect3DBaseTexture9*>& GetTextureCache() const { return m_textureCache; }

private:
  std::map<TextureCacheKey, IDirect3DBaseTexture9*> m_textureCache;
  IDirect3DDevice9* m_pd3dDevice;
};
