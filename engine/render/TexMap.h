// Texture maps: the texture slots of a material.
//
//   TextureAnimation, TextureTransform   animated texture matrix parameters; a stored opaque block
//   TextureLoadParams, TextureData       what a map's LoadTexture gets for one texture name
//   Map                                  the abstract slot: frame textures, frame animation, address
//                                        modes, texture matrix, loading from scene data
//   DiffuseMap, DiffuseAlphaMap,         one class per kind of slot
//   ProjectionMap, AlphaMap, LightMap,
//   EnvironmentMap
//   Set/Get*TextureMipLevels             the mip-level counts the map kinds load with
//   LoadTextureFromMemory, Pick*Format   loading helpers (TexMapLoad.cpp)
//
// The map holds plain pointers to its frame textures: the scene's texture cache owns them. Only an
// environment map holds a reference, on its cube texture. Everything runs on the render thread.
#pragma once

#include "engine/core/Timer.h"
#include "engine/render/TextureCache.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>
#include <vector>

class CameraView;
namespace ScenePack {
class TextureMap;
}

struct TextureAnimation {
  float rotationSpeed = 0.0f;  // radians per second
  float centerU = 0.0f;
  float centerV = 0.0f;
  float scrollSpeedU = 0.0f;   // texture units per second
  float scrollSpeedV = 0.0f;
  float scaleU = 1.0f;
  float scaleV = 1.0f;
};

// Stored and copied with the map; nothing in the map reads it.
struct TextureTransform {
  float values[11] = {};
};

struct TextureLoadParams {
  UINT width = 0;   // requested size after the size modifier; 0 takes the image's own
  UINT height = 0;
  std::string name;  // the texture name as the scene data gives it, without the name prefix
  INT frameCount = 0;
  INT frameIndex = 0;
  INT skippedLevels = 0;  // largest mip levels of a compressed DDS image to drop
};

struct TextureData {
  const void* data = nullptr;
  UINT size = 0;
};

// Map kinds; they also key the scene's texture cache.
enum MapKind {
  MAPKIND_DIFFUSE = 0,
  MAPKIND_ENVIRONMENT = 4,
  MAPKIND_ALPHA = 5,
  MAPKIND_LIGHT = 6,
  MAPKIND_DIFFUSEALPHA = 7,
  MAPKIND_PROJECTION = 9,
};

class Map {
public:
  // May change the size a texture is requested at before it is loaded.
  class CTextureSizeModifier {
  public:
    virtual void ModifyTextureSize(const std::string& name, UINT& width, UINT& height) = 0;

  protected:
    ~CTextureSizeModifier() = default;
  };

  Map();
  Map(const Map&) = default;
  Map& operator=(const Map&) = default;

  // Virtual operations in slot order.
  virtual void UpdateTextureTransform();
  virtual IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureData& data,
                                             const TextureLoadParams& params) = 0;
  virtual int GetKind() = 0;
  virtual int GetFrameIndex();
  virtual void SetFrameRate(float framesPerSecond);
  virtual void SetFrameDelay(float seconds);
  virtual void SetTextureAnimation(const TextureAnimation& animation, float startTime);
  virtual TextureAnimation GetTextureAnimation();
  virtual void SetTextureTransform(const TextureTransform& transform);
  virtual void AddTexture(IDirect3DBaseTexture9* texture);
  virtual DWORD GetTexCoordIndex();
  virtual ~Map();
  virtual D3DTEXTURETRANSFORMFLAGS GetTextureTransformFlags();
  virtual IDirect3DBaseTexture9* GetTexture();

  void ClearTextures();
  // Switches the map to another texture-coordinate set and marks it changed.
  void SetTexCoordIndex(WORD index) {
    m_wTexCoordIndex = index;
    m_bChanged = true;
  }
  // True while frame-animated; otherwise whether anything changed since the last call.
  bool NeedsUpdate();
  // Address U and V become D3DTADDRESS_CLAMP.
  void SetClampAddressing();

  WORD GetAddressModes() const { return m_wAddressModes; }
  DWORD GetAddressU() const { return m_dwAddressU; }
  DWORD GetAddressV() const { return m_dwAddressV; }
  const D3DXMATRIX& GetTransformMatrix() const { return m_matTexture; }
  const std::string& GetName() const { return m_name; }
  const std::vector<IDirect3DBaseTexture9*>& GetTextures() const { return m_textures; }
  float GetFrameRate() const { return m_fFrameRate; }
  // The texture animation's clock: minus the delay right after SetFrameDelay.
  double GetFrameTime() { return m_frameTimer.GetTime(); }
  bool IsAnimated() const { return m_bAnimated; }
  bool WasLastTextureLoaded() const { return m_bLastTextureLoaded; }

  // ---- loading (TexMapLoad.cpp) ----
  // Fills the map from its scene data: address modes, texture-coordinate channel and one texture
  // per name, from the scene's cache, the scene file's images or the main storage.
  void LoadTextures(const ScenePack::TextureMap& textureMap, const TextureImageTable& images, TextureCache* scene,
                    const std::string& prefix);
  // With a colour source: loads under the source's name as prefix and copies the source's colour
  // into freshly loaded textures.
  void Load(const ScenePack::TextureMap& textureMap, const TextureImageTable& images, TextureCache* scene,
            Map* colorSource);
  // Copies the colour of the source's textures into this map's, keeping this map's alpha
  // (TexMapPixels.cpp).
  void CombineAlpha(Map* colorSource);

  static void SetTextureSizeModifier(CTextureSizeModifier* modifier);
  static CTextureSizeModifier* GetTextureSizeModifier();

  // ---- cameras the environment and projection maps follow (not owned; may be null) ----
  static void SetEnvironmentCamera(CameraView* camera);
  static void SetProjectionViewer(CameraView* camera);
  static void SetProjector(CameraView* camera);
  static CameraView* GetEnvironmentCamera();
  static CameraView* GetProjectionViewer();
  static CameraView* GetProjector();

protected:
  std::string m_name;
  WORD m_wTexCoordIndex = 0;
  std::vector<IDirect3DBaseTexture9*> m_textures;
  CLocalTimer m_frameTimer;
  float m_fFrameRate = 0.0f;
  WORD m_wAddressModes = 0;
  DWORD m_dwAddressU = D3DTADDRESS_WRAP;
  DWORD m_dwAddressV = D3DTADDRESS_WRAP;
  CLocalTimer m_transformTimer;
  bool m_bAnimated = false;
  TextureAnimation m_animation;
  TextureTransform m_transform;
  // angle, centre u, centre v, offset u, offset v, scale u, scale v
  float m_currentValues[7] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
  D3DXMATRIX m_matTexture;
  bool m_bLastTextureLoaded = false;
  bool m_bChanged = false;
};

class DiffuseMap : public Map {
public:
  IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureData& data,
                                     const TextureLoadParams& params) override;
  int GetKind() override { return MAPKIND_DIFFUSE; }
  // The alpha of the material's texture-factor colour.
  virtual void SetAlpha(BYTE alpha) { m_alpha = alpha; }
  virtual BYTE GetAlpha() { return m_alpha; }

protected:
  BYTE m_alpha = 255;
};

class DiffuseAlphaMap : public DiffuseMap {
public:
  IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureData& data,
                                     const TextureLoadParams& params) override;
  int GetKind() override { return MAPKIND_DIFFUSEALPHA; }
};

class ProjectionMap : public DiffuseMap {
public:
  void UpdateTextureTransform() override;
  int GetKind() override { return MAPKIND_PROJECTION; }

  void SetProjectionSize(float width, float height) {
    m_fProjectionWidth = width;
    m_fProjectionHeight = height;
  }
  float GetProjectionWidth() const { return m_fProjectionWidth; }
  float GetProjectionHeight() const { return m_fProjectionHeight; }

protected:
  float m_fProjectionWidth = 1024.0f;
  float m_fProjectionHeight = 768.0f;
};

class AlphaMap : public Map {
public:
  IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureData& data,
                                     const TextureLoadParams& params) override;
  int GetKind() override { return m_nKind; }

protected:
  int m_nKind = MAPKIND_ALPHA;
};

class LightMap : public Map {
public:
  IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureData& data,
                                     const TextureLoadParams& params) override;
  int GetKind() override { return MAPKIND_LIGHT; }
};

class EnvironmentMap : public Map {
public:
  EnvironmentMap() = default;
  // Copies share the cube texture and hold a reference of their own on it.
  EnvironmentMap(const EnvironmentMap& other);
  // Takes the other map's cube texture with a reference; keeps its own cube-complete flag.
  EnvironmentMap& operator=(const EnvironmentMap& other);

  void UpdateTextureTransform() override;
  IDirect3DBaseTexture9* LoadTexture(IDirect3DDevice9* device, const TextureData& data,
                                     const TextureLoadParams& params) override;
  int GetKind() override { return MAPKIND_ENVIRONMENT; }
  DWORD GetTexCoordIndex() override;
  ~EnvironmentMap() override;
  D3DTEXTURETRANSFORMFLAGS GetTextureTransformFlags() override;
  IDirect3DBaseTexture9* GetTexture() override;

  // Holds the cube with a reference of its own; no further faces are loaded afterwards.
  void SetCubeTexture(IDirect3DCubeTexture9* cube);
  IDirect3DCubeTexture9* GetCubeTexture() const { return m_pCubeTexture; }
  bool IsCubeComplete() const { return m_bCubeComplete; }
  void SetCubeComplete(bool complete) { m_bCubeComplete = complete; }

protected:
  friend class Map;
  // Holds `cube` (a reference added) in place of the current cube texture (released).
  void HoldCubeTexture(IDirect3DCubeTexture9* cube);

  IDirect3DCubeTexture9* m_pCubeTexture = nullptr;
  bool m_bCubeComplete = false;
};

// ---- load settings (TexMapLoad.cpp) ----
// Mip-level counts the map kinds create their textures with (1 at start, 0 = a full chain). Diffuse
// maps and projection maps share the first.
void SetTextureMipLevels(int levels);
int GetTextureMipLevels();
void SetLightTextureMipLevels(int levels);
int GetLightTextureMipLevels();
void SetDiffuseAlphaTextureMipLevels(int levels);
int GetDiffuseAlphaTextureMipLevels();
void SetAlphaTextureMipLevels(int levels);
int GetAlphaTextureMipLevels();

// A texture from an image file in memory on the state cache's device, counted and announced to the
// resource manager; compressed DDS images first lose their params.skippedLevels largest levels.
// Retried once at half size when a texture of 2048 or more fails. Null on failure (logged).
IDirect3DTexture9* LoadTextureFromMemory(const TextureData& data, const TextureLoadParams& params, int mipLevels,
                                         D3DFORMAT format);
// Whether the adapter accepts the format for textures. The Direct3D object and the adapter's display
// format are fetched once; `reread` fetches them again first.
bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool reread);
// The first accepted candidate of the kind for the device's display depth, else D3DFMT_UNKNOWN.
D3DFORMAT PickAlphaTextureFormat(IDirect3DDevice9* device);
D3DFORMAT PickDiffuseAlphaTextureFormat(IDirect3DDevice9* device);
D3DFORMAT PickOpaqueTextureFormat(IDirect3DDevice9* device);
D3DFORMAT PickLightTextureFormat(IDirect3DDevice9* device);

// Looks a finished cube texture up by map name; null when none is registered.
IDirect3DCubeTexture9* FindRegisteredCubeTexture(const std::string& name);
