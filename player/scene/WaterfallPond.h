// The pond surface: the water object's mesh copied once into world-space buffers, drawn with a D3DX
// effect file compiled at run time with defines. Before the draw an underwater depth pass writes, per
// screen pixel, how far the view ray travels under the water into a one-channel float target, which
// the effect reads to fade the refraction into the water's own colour.
//
// The water block (ShallowWater) owns one pond by value, configures it at set-up, hands it the frame's
// camera and textures and calls Render once per frame. The pond re-registers its tuning keys and
// recompiles its effect on the first frame, after each device loss and when the specular light path
// switches itself off.
#pragma once

#include "engine/core/Timer.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectManager.h"
#include "engine/effects/EffectVariable.h"
#include "engine/effects/Technique.h"
#include "engine/render/DeviceObject.h"
#include "engine/render/RenderToTexture.h"
#include "engine/scene/WaterSurfaceObject.h"

#include <d3dx9effect.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Camera;
class CDeviceStateManager;
class GeomObject;
class LightSystem;
class Material;
class TuningControl;
class CWaterfallPond;

// One per-frame variable of the depth technique: resolved by name on first use, then written by its
// setter before every depth pass.
struct DepthBinding {
  typedef std::function<void(CWaterfallPond& pond, EffectVariable& variable)> Setter;

  std::string name;
  EffectVariablePtr variable;
  Technique* technique = nullptr;
  bool resolved = false;
  Setter setter;
};

class CWaterfallPond : public CDeviceObject, public EffectUpdateObserver {
public:
  CWaterfallPond();
  ~CWaterfallPond() override;
  CWaterfallPond(const CWaterfallPond&) = delete;
  CWaterfallPond& operator=(const CWaterfallPond&) = delete;

  // ---- device loss and effect reload ----
  // Drops the compiled effect; the next Render rebuilds and compiles again.
  void OnLostDevice() override;
  // Reloads the depth effect when the reloaded effect is exactly "WaterDepth".
  void OnEffectUpdate(const std::weak_ptr<Effect>& effect) override;

  // ---- configuration (before the first frame) ----
  // Copies the object's first mesh into the pond's world-space buffers; takes its position as the
  // water level. Later movement of the object does not reach the copy.
  void SetWaterObject(GeomObject* object);
  void SetOptions(bool useDepth, bool useReflection, bool usePixelShader14, bool useSimpleDiffuse, bool fifthOption);
  // False also turns the underwater depth pass off.
  void SetUseRefraction(bool use);
  void SetLowQuality(int lowQuality);
  void DisableReflectionDepth();
  void SetDepthTargetSize(int width, int height);
  // E_FAIL while the depth pass is off; a failed creation turns it off.
  HRESULT CreateDepthTarget();
  void AddDepthObject(GeomObject* object);
  void RemoveDepthObject(GeomObject* object);
  void AddReflectionDepthObject(GeomObject* object);
  // Takes effect at the next compilation.
  void SetEffectFile(const std::string& name);
  void SetLightSystem(LightSystem* lights);
  void EnableSpecularLightSource();
  // Registers the key groups under the prefix. A later call (every rebuild repeats it) links no key a
  // second time: it hands the current values of the keys it already holds to their setters.
  void RegisterTuning(const std::string& prefix, TuningControl* tuning, bool withFog);
  // The owner removed the pond's links from the tuning service: the next registration links again.
  void ForgetTuningLinks() {
    m_pLinkedTuning = nullptr;
    m_LinkedKeys.clear();
  }

  // ---- per-frame inputs; each setter also sends its effect parameter when the effect has it ----
  void SetCamera(Camera* camera);
  void SetProjectionScale(float x, float y, float z, float w);
  void SetProjectionShift(float x, float y);
  void SetReflectionTexture(IDirect3DBaseTexture9* texture);
  void SetDiffuseTexture(IDirect3DBaseTexture9* texture);
  // slot 0, 1 or 2; another slot changes nothing.
  void SetBumpTexture(IDirect3DBaseTexture9* texture, int slot);
  // Any call (even with null) compiles the next effect with the planar specular define.
  void SetSpecularTexture(IDirect3DBaseTexture9* texture);
  void SetEnvironmentTexture(IDirect3DBaseTexture9* texture);
  void SetRefractionTexture(IDirect3DBaseTexture9* texture);
  void SetFogDensity(float density);
  void SetFogColor(float r, float g, float b);

  // ---- frame ----
  void Render();
  // The depth passes' clip plane from the water level, the shift and the side kept.
  void UpdateClipPlane();

  // ---- small operations the water block or a tool may use ----
  IDirect3DTexture9* GetDepthTexture();
  // Null while the reflection depth target was never created.
  IDirect3DTexture9* GetReflectionDepthTexture();
  void ReleaseDepthTexture();
  // layer 0, 1 or 2 (bump layers 1 to 3); another index changes nothing.
  void SetBumpSpeed(int layer, float x, float y);
  void SetSpecularLevel(float level);
  void SetRefractExpansionVertex(float value);
  void SetRefractDisplVertex(float value);
  void SetReflectIntensityVertex(float value);
  void SetRefractDepth(float value);
  // All four components, alpha included.
  void SetRefractFogColor(float r, float g, float b, float a);
  const std::string& GetCompileErrors() const { return m_CompileErrors; }
  const D3DXVECTOR4& GetProjectionScale() const { return m_ProjectionScale; }
  const D3DXVECTOR3& GetProjectionShift() const { return m_ProjectionShift; }
  CLocalTimer& GetTimer() { return m_Timer; }

  // ---- froth projection ----
  void SetFrothTexture(IDirect3DBaseTexture9* texture);
  void SetFrothProjector(Camera* projector);
  void RenderFroth();

protected:
  // The effect parameters, in the order they are looked up.
  enum Parameter {
    ParamTextureDiffuse,
    ParamTextureBump,
    ParamTextureBump1,
    ParamTextureBump2,
    ParamTextureSpecular,
    ParamTextureEnvironment,
    ParamTextureReflection,
    ParamTextureRefraction,
    ParamTextureDepth,
    ParamTextureReflectionDepth,
    ParamMatrixWorld,
    ParamMatrixWorldView,
    ParamMatrixWorldViewProjection,
    ParamBumpTexCoordDispl1,
    ParamBumpTexCoordDispl2,
    ParamBumpTexCoordDispl3,
    ParamBumpTexCoordTile,
    ParamBumpCorrection,
    ParamRefractExpansionVertex,
    ParamRefractDisplVertex,
    ParamRefractIntensityPixel,
    ParamRefractDepth,
    ParamRefractFogColor,
    ParamRefractShadeColor,
    ParamRefractAttenuation,
    ParamReflectIntensityVertex,
    ParamReflectIntensityPixel,
    ParamReflectShadeColor,
    ParamProjectionScale,
    ParamProjectionShift,
    ParamFresnelPow,
    ParamBumpAttenuationMin,
    ParamBumpAttenuationMax,
    ParamEyePosition,
    ParamFogDensity,
    ParamFogDensity2,
    ParamFogColor,
    ParamLightPosition,
    ParamLightColor,
    ParamSpecularPower,
    ParamSpecularLevel,
    ParamSpecularIntensityPixel,
    ParamReflectionContrast,
    ParamReflectionBrightness,
    ParamPlanarVsCubemapFactor,
    ParamCount
  };

  void Rebuild();
  HRESULT CompileEffect();
  void BindEffectParameters();
  void LoadDepthEffect();
  void BindDepthVariables();
  void UpdateDepthVariables();
  void CreateFrothMaterial();
  void RenderDepth();
  void RenderReflectionDepth();
  void UpdateEffectParameters();

  // Sends a value when the effect exists and declares the parameter.
  void SendFloat(Parameter parameter, float value);
  void SendVector(Parameter parameter, const D3DXVECTOR4& value);
  void SendMatrix(Parameter parameter, const D3DXMATRIX& matrix);
  void SendTexture(Parameter parameter, IDirect3DBaseTexture9* texture);

  // Tuning setters.
  void SetBumpTile(float tile);
  void SetBumpCorrection(float x, float y);
  void SetBumpAttenuationMin(float value);
  void SetBumpAttenuationMax(float value);
  void SetRefractIntensity(float value);
  void SetRefractFogColor(float r, float g, float b);
  void SetRefractAttenuation(float value);
  void SetRefractShadeColor(float r, float g, float b);
  void SetReflectIntensity(float value);
  void SetFresnelPow(float value);
  void SetReflectShadeColor(float r, float g, float b);
  void SetReflectionContrast(float value);
  void SetReflectionBrightness(float value);
  void SetPlanarVsCubemapFactor(float value);
  void SetSpecularPower(float value);
  void SetSpecularIntensity(float value);
  void SetClipPlaneShift(float value);

  // The texture matrix and alpha-only colour of the simple diffuse mode (nothing binds them).
  void WriteDiffuseTextureMatrix(EffectVariable& variable);
  void WriteDiffuseAlphaColor(EffectVariable& variable);

  // Registration helpers: a key's default, and a link made once per tuning service.
  void Default(const std::string& key, float value);
  void Link(const std::string& key, std::function<void(CWaterfallPond&, float)> setter);
  void Link(const std::vector<std::string>& keys, std::function<void(CWaterfallPond&, const float*)> setter);
  void RegisterBumpGroup(const std::string& prefix);
  void RegisterFogGroup();
  void RegisterFrothGroup(const std::string& prefix);
  void RegisterSimpleDiffuseGroup(const std::string& prefix);
  void RegisterRefractionGroup(const std::string& prefix);
  void RegisterReflectionGroup(const std::string& prefix);
  void RegisterProjectionScaleGroup(const std::string& prefix);
  void RegisterProjectionShiftGroup(const std::string& prefix);
  void RegisterSpecularGroup(const std::string& prefix);

  CLocalTimer m_Timer;
  CDeviceStateManager* m_pStateManager = nullptr;
  WaterSurfaceObject m_Surface;
  Camera* m_pCamera = nullptr;
  bool m_bRebuild = true;
  D3DXVECTOR2 m_BumpOffset[3] = {{0, 0}, {0, 0}, {0, 0}};
  D3DXVECTOR2 m_BumpSpeed[3] = {{0, 0}, {0, 0}, {0, 0}};
  float m_fBumpTile = 0.0f;
  D3DXVECTOR2 m_BumpCorrection = D3DXVECTOR2(0.5f, 0.5f);
  float m_fRefractExpansionVertex = 0.0f;
  float m_fRefractDisplVertex = 0.0f;
  float m_fRefractIntensity = 0.0f;
  float m_fRefractAttenuation = 0.0f;
  float m_fReflectIntensityVertex = 0.0f;
  float m_fReflectIntensity = 0.0f;
  float m_fRefractDepth = 0.0f;
  float m_fBumpAttenuationMin = 0.0f;
  float m_fBumpAttenuationMax = 1000000.0f;
  float m_fFresnelPow = 0.0f;
  D3DXVECTOR4 m_RefractFogColor = D3DXVECTOR4(0, 0, 0, 0);
  D3DXVECTOR4 m_RefractShadeColor = D3DXVECTOR4(0, 0, 0, 0);
  D3DXVECTOR4 m_ReflectShadeColor = D3DXVECTOR4(0, 0, 0, 0);
  D3DXVECTOR4 m_ProjectionScale = D3DXVECTOR4(1, 1, 1, 1);
  D3DXVECTOR3 m_ProjectionShift = D3DXVECTOR3(0, 0, 0);
  D3DXVECTOR4 m_FogColor = D3DXVECTOR4(0, 0, 0, 0);
  float m_fFogDensity = 0.0f;
  float m_fSpecularPower = 0.0f;
  float m_fSpecularLevel = 0.0f;
  float m_fSpecularIntensity = 0.0f;
  float m_fReflectionContrast = 0.0f;
  float m_fReflectionBrightness = 0.0f;
  float m_fPlanarVsCubemapFactor = 0.0f;
  D3DXVECTOR2 m_DiffuseTiling = D3DXVECTOR2(0, 0);
  D3DXVECTOR2 m_DiffuseSpeed = D3DXVECTOR2(0, 0);
  D3DXMATRIX m_WorldViewProjection;
  D3DXMATRIX m_World;
  D3DXMATRIX m_WorldView;
  IDirect3DBaseTexture9* m_pRefractionTexture = nullptr;
  IDirect3DBaseTexture9* m_pDiffuseTexture = nullptr;
  IDirect3DBaseTexture9* m_pBumpTextures[3] = {nullptr, nullptr, nullptr};
  IDirect3DBaseTexture9* m_pSpecularTexture = nullptr;
  IDirect3DBaseTexture9* m_pEnvironmentTexture = nullptr;
  IDirect3DBaseTexture9* m_pReflectionTexture = nullptr;
  IDirect3DBaseTexture9* m_pFrothTexture = nullptr;
  bool m_bDepthBelowWater = true;
  D3DXPLANE m_ClipPlane = D3DXPLANE(0, 0, 0, 0);
  D3DXVECTOR3 m_WaterPosition = D3DXVECTOR3(0, 0, 0);
  CRenderToTexture m_DepthTarget;
  std::shared_ptr<Material> m_pFrothMaterial;
  Camera* m_pFrothProjector = nullptr;
  D3DXVECTOR3 m_FrothProjectorPosition = D3DXVECTOR3(0, 0, 0);
  float m_fFrothWidth = 0.0f;
  float m_fFrothHeight = 0.0f;
  float m_fFrothShiftX = 0.0f;
  float m_fFrothShiftY = 0.0f;
  std::vector<GeomObject*> m_DepthObjects;
  Effect m_DepthEffect;
  Technique m_DepthTechnique;
  EffectVariablePtr m_pWorldMatrixVariable;
  EffectVariablePtr m_pDiffuseVariable;
  int m_nDepthWidth = 0;
  int m_nDepthHeight = 0;
  std::vector<GeomObject*> m_ReflectionDepthObjects;
  CRenderToTexture m_ReflectionDepthTarget;
  bool m_bUseReflectionDepth = false;
  bool m_bUseDepth = true;
  bool m_bUseReflection = true;
  bool m_bUseRefraction = true;
  bool m_bUseSimpleDiffuse = false;
  bool m_bFifthOption = true;
  bool m_bWireframe = false;
  int m_nLowQuality = 0;
  bool m_bPixelShader14 = true;
  std::string m_TuningPrefix;
  TuningControl* m_pTuning = nullptr;
  float m_fDiffuseAlpha = 0.0f;
  float m_fDepthFactor = 0.01f;
  float m_fClipPlaneShift = 0.0f;
  std::vector<DepthBinding> m_DepthBindings;
  std::string m_CompileErrors;
  ID3DXEffect* m_pEffect = nullptr;
  std::string m_EffectFile = "water.fx";
  D3DXHANDLE m_Handles[ParamCount] = {};
  bool m_bUsePlanarSpecular = false;
  bool m_bUseSpecularLight = false;
  LightSystem* m_pLightSystem = nullptr;
  bool m_bRegisterFog = false;

  // Which targets were created successfully at least once.
  bool m_bDepthTargetCreated = false;
  bool m_bReflectionDepthTargetCreated = false;
  // The tuning service the links were made on and the key lists linked there: a later registration
  // on the same service calls the setters instead of linking again.
  TuningControl* m_pLinkedTuning = nullptr;
  std::set<std::string> m_LinkedKeys;
  // Tuning handlers hold a weak reference: once the pond is gone they do nothing.
  std::shared_ptr<CWaterfallPond*> m_Lifetime;
};

// Moving waves on a geometry object's first mesh: a list of at least four short-lived sine waves in
// random horizontal directions, summed at every vertex into heights and normals.
class WaterWaveModifier {
public:
  struct Wave {
    D3DXVECTOR3 direction = D3DXVECTOR3(1, 0, 0);  // horizontal, normalised
    float lifetime = 0.0f;                          // seconds
    float length = 0.0f;                            // first shape value: wave length, 4 to 8
    float speed = 0.0f;                             // second shape value: phase speed, 3 to 6
    float amplitude = 0.0f;
    CLocalTimer timer;
  };

  WaterWaveModifier();

  // Fills the list up to four waves and drops the first expired one.
  void Update();
  // Writes the summed wave heights (z) and normals into the object's first mesh.
  void Apply(GeomObject* object);
  // 0 to 1: rises over the first quarter of the wave's life, falls over the last quarter.
  static float Fade(Wave& wave);
  const std::vector<std::unique_ptr<Wave>>& GetWaves() const { return m_Waves; }

private:
  std::vector<std::unique_ptr<Wave>> m_Waves;
};
