// The pond water block: reflection, refraction and specular targets fitted to the water on screen, their
// blurs, the objects drawn into them, the clip planes of the passes and the pond surface that shows them.
// Without targets a texture mixer animates the water object's diffuse texture instead.
//
//   MaterialOverride, MakeMaterialOverride   per-object replacement materials of the passes
//   ShallowWater                             set-up and tuning (ShallowWater.cpp), passes (ShallowWaterPasses.cpp)
#pragma once

#include "player/scene/WaterfallPond.h"

#include "engine/render/ManagedTexture.h"
#include "engine/render/RenderToTexture.h"
#include "engine/scene/RenderQueue.h"

#include <d3dx9math.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Camera;
class CRandomBlur;
class GeomObject;
class LightSystem;
class DiffuseMap;
class Material;
class Scene;
class TextureMixer;
class TuningControl;

// The replacement materials one object's meshes take during a water pass. Slot i belongs to mesh i; a
// record without any replacement has two empty lists. The block that made a record frees its copies.
struct MaterialOverride {
  GeomObject* object = nullptr;
  std::vector<Material*> ownMaterials;
  std::vector<Material*> replacements;
};

// A record whose replacements are copies named material + "_clone", without the bump, environment,
// environment-alpha, projection and specular maps, on the "Basic.*" effects. The caller owns the copies.
MaterialOverride MakeMaterialOverride(GeomObject* object);

class ShallowWater {
public:
  // Lights whose glints the specular pass draws; nothing provides them yet.
  class SpecularSource {
  public:
    virtual void Prepare() = 0;
    virtual void Draw() = 0;

  protected:
    ~SpecularSource() = default;
  };
  class SpecularSources {
  public:
    virtual unsigned GetCount() = 0;
    virtual SpecularSource* GetItem(unsigned index) = 0;

  protected:
    ~SpecularSources() = default;
  };

  ShallowWater();
  ~ShallowWater();
  ShallowWater(const ShallowWater&) = delete;
  ShallowWater& operator=(const ShallowWater&) = delete;

  // ---- set-up ----
  // Once per load, after the water object, diffuse source, textures and mode are set: the targets, their
  // blurs and keys, the pond's textures and keys; the mixer when the targets cannot be made. Result 0.
  HRESULT RegisterTuning(TuningControl& tuning, const std::string& prefix, int flag);
  // The water plane and both clip planes from the water object's world position.
  void ComputePlanes();
  void SetClipPlaneShift(float shift);
  // Off: the pond's projection covers the whole screen again.
  void SetUseTextureSpaceOptimization(bool on);
  // Drawn into the refraction (both faces) and shaping the pond's depth.
  void AddUnderwaterObject(GeomObject* object);
  // Mirrored in the reflection.
  void AddAboveWaterObject(GeomObject* object);
  // Lets go of everything that points into the scene (lists, override records and their copies, the
  // mixer, the pond's objects) before the scene is deleted.
  void ReleaseSceneObjects();

  // ---- every frame ----
  // The reflection, specular and refraction targets seen from the camera; the mixer; the water hidden.
  HRESULT RenderTextures(Camera* camera);
  // Blurs, hands the textures to the pond and draws it.
  HRESULT Render();

  // ---- operations nothing in the player calls ----
  void SetEnvironmentTexture(IDirect3DCubeTexture9* texture);
  void SetBumpTexture(IDirect3DTexture9* texture);
  void SetWaterObject(GeomObject* object);
  void SetDiffuseSourceObject(GeomObject* object);
  // Every geometry object whose whole name matches the pattern, in name order.
  void AddUnderwaterObjects(Scene& scene, const std::string& pattern);
  void AddAboveWaterObjects(Scene& scene, const std::string& pattern);
  void RemoveUnderwaterObject(GeomObject* object);
  void AddReflectionObject(RenderQueueObject* object) { m_ReflectionQueue.Add(object); }
  void RemoveReflectionObject(RenderQueueObject* object) { m_ReflectionQueue.Remove(object); }
  void AddReflectionCallback(std::function<void()> callback, bool afterReflection);
  void SetSpecularSources(SpecularSources* sources) { m_pSpecularSources = sources; }
  void AddSpecularOccluder(GeomObject* object) { m_SpecularOccluders.push_back(object); }
  void SetRefractionEnabled(bool on) { m_bRefractionEnabled = on; }
  // The mirrored pass's fog: this colour, the density the scene's fog has now, fog on.
  void SetFogColor(float r, float g, float b);
  void SetPondFogColor(float r, float g, float b) { m_Pond.SetFogColor(r, g, b); }
  void SetPondFogDensity(float density) { m_Pond.SetFogDensity(density); }
  void SetPondLightSystem(LightSystem* lights);
  void SetPondEffectFile(const std::string& file) { m_Pond.SetEffectFile(file); }
  std::string GetCompileErrors() const;
  // Scroll speed of bump layer 1, 2 or 3 by index 0, 1 or 2; another index changes nothing.
  void SetBumpSpeed(int index, float x, float y);
  void SetSpecularLevel(float level);
  void DisableReflectionDepth();
  // The first texture of the first mesh's Diffuse map, else of its DiffuseAlpha map; null (and a log line
  // without an object) otherwise.
  static IDirect3DTexture9* FindDiffuseTexture(GeomObject* object);
  CRenderToTexture& GetReflectionTarget() { return m_ReflectionTarget; }
  CRenderToTexture& GetRefractionTarget() { return m_RefractionTarget; }
  IDirect3DTexture9* GetDepthTexture() { return m_Pond.GetDepthTexture(); }
  void ReleaseBlursAndMixer();
  void RegisterTexturePreviews(TuningControl& tuning);

  // ---- members, in the order of construction ----
  int m_Mode = 2;
  IDirect3DDevice9* m_pDevice = nullptr;
  IDirect3DCubeTexture9* m_pEnvironmentTexture = nullptr;
  IDirect3DTexture9* m_pBumpTextures[3] = {nullptr, nullptr, nullptr};
  CWaterfallPond m_Pond;
  GeomObject* m_pWaterObject = nullptr;
  GeomObject* m_pDiffuseSourceObject = nullptr;
  CRenderToTexture m_ReflectionTarget;
  std::vector<MaterialOverride> m_ReflectionOverrides;
  RenderQueue m_ReflectionQueue;
  std::vector<std::function<void()>> m_BeforeReflectionCallbacks;
  std::vector<std::function<void()>> m_AfterReflectionCallbacks;
  std::unique_ptr<CRandomBlur> m_pReflectionBlur;
  IDirect3DTexture9* m_pReflectionResult = nullptr;
  unsigned m_ReflectionWidth = 0, m_ReflectionHeight = 0;
  // Written by the scene class every frame; the fourth value stays 1 (fog ignores it).
  float m_fFogColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float m_fFogDensity = 0.0f;
  bool m_bFogEnabled = false;
  CRenderToTexture m_RefractionTarget;
  unsigned m_RefractionWidth = 0, m_RefractionHeight = 0;
  unsigned m_DepthWidth = 0, m_DepthHeight = 0;
  DiffuseMap* m_pMixerMap = nullptr;
  CManagedTexturePtr m_pMixerTexture;
  std::unique_ptr<TextureMixer> m_pTextureMixer;
  std::vector<MaterialOverride> m_UnderwaterObjects;
  bool m_bRefractionEnabled = true;
  CRenderToTexture m_SpecularTarget;
  std::unique_ptr<CRandomBlur> m_pSpecularBlur;
  unsigned m_SpecularWidth = 0, m_SpecularHeight = 0;
  SpecularSources* m_pSpecularSources = nullptr;
  std::vector<GeomObject*> m_SpecularOccluders;
  std::unique_ptr<Material> m_pSpecularOccluderMaterial;
  D3DXPLANE m_WaterPlane = D3DXPLANE(0.0f, 0.0f, 1.0f, 0.0f);
  D3DXPLANE m_ReflectionClipPlane = D3DXPLANE(0.0f, 0.0f, 1.0f, 0.0f);
  D3DXPLANE m_RefractionClipPlane = D3DXPLANE(0.0f, 0.0f, -1.0f, 0.0f);
  float m_ClipPlaneShift = 0.0f;
  bool m_bUseTextureSpaceOptimization = true;
  bool m_bCollectReflectionDepthObjects = true;

private:
  void ReadTargetSizes(TuningControl& tuning, const std::string& prefix);
  HRESULT CreateTargets();
  // Step of RegisterTuning for the reflection (prefix "Water.ReflectionTexture.") or specular target.
  void SetupBlur(TuningControl& tuning, const std::string& keyPrefix, const std::string& suffix, bool reflection);
  void SetupTextureMixer(TuningControl& tuning, const std::string& prefix);
  void RenderReflection(Camera* camera);
  void RenderRefraction(Camera* camera);
  void RenderSpecular(Camera* camera);
  void RenderObjectsWithMaterial(const std::vector<GeomObject*>& objects, Material* material);
  // Gives the camera P x T(x, y, z) x S(pond scale), the projection fitted to the water's rectangle
  // (x, y from the pond's shift; the refraction takes y with the opposite sign and z as well);
  // returns P, to be put back.
  D3DXMATRIX FitCameraProjection(Camera* camera, bool refraction);
  // Ends a pass's drawing into `target` and puts back the camera (projection P, not mirrored), the
  // clip plane and the states the pass pushed.
  void EndFittedPass(CRenderToTexture& target, Camera* camera, const D3DXMATRIX& projection);
  // The texture a blur makes of the target, or the target's own; inside the named marker.
  IDirect3DTexture9* BlurredTexture(CRenderToTexture& target, CRandomBlur* blur, const char16_t* marker);

  // Handlers hold this weakly: the block may go before its tuning control.
  std::shared_ptr<ShallowWater*> m_Lifetime;
};
