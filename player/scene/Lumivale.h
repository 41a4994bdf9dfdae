// The scene application class of the player: the product's identity and depth-stencil needs, the loading
// of its scene files, the work of each frame, the camera groups and per-camera looks, the music list and
// everything of the scene that the main Scene does not own.
//
//   CameraSettings       the per-camera start and end looks (CameraSettings.h)
//   Lumivale             the class; members in the order of construction
//
// Where each group is implemented:
//   Lumivale.cpp          constructor, destructor, OnTuningChange, ReleaseSceneObjects, ReleaseFeatureState,
//                         DrawTunedTexture
//   SceneLoading.cpp      LoadScene and its object-list overrides
//   SceneFrame.cpp        UpdateFrame, RenderScene, UpdateCamera
//   CameraGroups.cpp      InitCameraGroups, ApplyCameraSelectorTuning (and the groups file's lines)
//   CameraSettings.cpp    RegisterCameraSettingsDefaults, LinkCameraSettings, ApplyCameraSettings
//   SceneSounds.cpp       InitSounds, ApplySoundRolloff
//   SceneFeatures.cpp     ReadQualitySettings
//   SceneWater.cpp        InitWater, its two list filters, CollectWaterTextures, SetWaterTexturesLod, ReleaseWater
//   SceneUnits.cpp        InitUnits, OnUnitsEnable, UpdateUnits (the figures' controller and head targets)
//   SkyAndSun.cpp         InitSkybox, UpdateSun
//   SunRays.cpp           InitSunRays, HideSunRays
//   Steam.cpp             InitSteam
//   FloorReflection.cpp   InitFloorReflection, RenderFloorReflection, ReleaseFloorAndGlass
//   GlassMaterials.cpp    InitGlassMaterials
//   SceneHooks.cpp        OnEffectUpdate, RenderDynamicEnvironment, InitLights
//   TuningValues.cpp      saturating conversions of tuning values (the handlers' hostile values)
//   RandomEventSpawner.cpp, ViewAngleFader.cpp  the ray spawner and the glare fader
//   HardwareDefaults.cpp  SetDefaultSettings
#pragma once

#include "player/ScreensaverApp.h"
#include "player/scene/CameraSettings.h"
#include "player/scene/DynamicEnvironmentRenderer.h"
#include "player/scene/RandomEventSpawner.h"
#include "player/scene/ShallowWater.h"
#include "player/scene/ViewAngleFader.h"

#include "engine/effects/EffectManager.h"
#include "engine/effects/PostEffects.h"
#include "engine/render/BlurRender.h"
#include "engine/render/RenderToTexture.h"
#include "engine/scene/CameraControl.h"
#include "engine/scene/RenderQueue.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CameraAwareTargetedHeadRotationModifier;
class Camera;
class CObjectList;
class GeomObject;
class Material;
class Object;
class Scene;
class UnitController;

class Lumivale : public CScreensaverApp, public CDynamicEnvironmentRenderer, public EffectUpdateObserver {
public:
  explicit Lumivale(const char* commandLine);
  ~Lumivale() override;

  // ---- overrides of the application chain ----
  HRESULT UpdateFrame() override;
  void OnFrameUpdated() override {}
  HRESULT LoadScene() override;
  void InitSounds() override;
  void SetDefaultSettings() override;
  void ReleaseSceneObjects() override;
  void RenderScene() override;
  void OnTuningChange(const std::string& name, float value) override;

  // ---- the other interfaces ----
  // Draws the whole scene into the current target from the cache's view and projection. Nothing calls it.
  void RenderDynamicEnvironment() override;
  // The effect behind every bump material reloaded: every tuning handler runs again.
  void OnEffectUpdate(const std::weak_ptr<Effect>& effect) override;

  // Draws a texture over the rectangle that prefix + "X", "Y", "Width", "Height" give, with
  // prefix + "Alpha" as its alpha byte, while prefix + "Enable" is not 0. Nothing calls it.
  void DrawTunedTexture(IDirect3DBaseTexture9* texture, const std::string& prefix);

  // ---- frame ----
  void UpdateCamera();
  // An integer setting; missing or not an integer counts as 0.
  int GetIntSetting(const char* name);

  // ---- camera groups and per-camera looks ----
  void InitCameraGroups();
  void ApplyCameraSelectorTuning();
  void RegisterCameraSettingsDefaults(Camera* camera, const std::string& prefix);
  void LinkCameraSettings(Camera* camera, const std::string& prefix);
  void ApplyCameraSettings();

  // ---- sounds ----
  void ApplySoundRolloff();

  // ---- the scene's features (set-up and per-frame steps) ----
  void ReadQualitySettings();
  void InitSkybox();
  void InitSunRays();
  // The load's branch while the sun-ray switch is off: "bb_Ray.*" hidden and out of the main queue.
  void HideSunRays();
  // Finds "Water01", hands it and the cube and bump textures to the water block, registers the water's
  // keys and builds the lists of objects seen under and above the water.
  void InitWater();
  // Appends every frame texture of the object's Diffuse, DiffuseAlpha, Light and Alpha maps.
  void CollectWaterTextures(GeomObject* object);
  // The most detailed mip level of every collected texture. Nothing calls it.
  void SetWaterTexturesLod(unsigned level);
  // Forgets what the water holds of the main scene (lists, records, copies, mixer) before it is deleted.
  void ReleaseWater();
  void InitFloorReflection();
  void InitGlassMaterials();
  void InitSteam();
  // The figures' controller (kept for the life of the process), "Units.Enable" and the head modifiers.
  void InitUnits();
  // "Units.Enable" above 0 shows the figures and runs their scripts; otherwise they are hidden and stand still.
  void OnUnitsEnable();
  void UpdateSun();
  void UpdateUnits();
  // Forgets what the features hold of a previous load (lists, spawner items, head modifiers, the
  // controller pointer, the handlers bound to its objects): nothing of a deleted scene is drawn or updated.
  void ReleaseFeatureState();
  // Binds the "Light_<kind>_<n>" lights to "Light.<kind>." values; switches the others off. Nothing calls it.
  void InitLights();

  // One floor mirror: the objects the list names drawn mirrored in the floor's plane into the target,
  // blurred, for the floor material's Projection map.
  struct FloorMirror {
    CRenderToTexture target;
    bool created = false;  // by this load's set-up; a previous load's target stays unused
    std::unique_ptr<CRandomBlur> blur;
    D3DXPLANE plane = D3DXPLANE(0.0f, 0.0f, 1.0f, 0.0f);
    std::shared_ptr<CObjectList> list;
    RenderQueue queue;
  };
  void RenderFloorReflection(FloorMirror& mirror);
  // Forgets what the floor and glass set-up took from a previous scene (the scene itself is gone).
  void ReleaseFloorAndGlass();

  // ---- members, in the order of construction ----
  CameraControl m_CameraControl;
  std::map<Camera*, CameraSettings> m_CameraSettings;
  IDirect3DCubeTexture9* m_pEnvironmentTexture = nullptr;
  IDirect3DCubeTexture9* m_pSpecularTexture = nullptr;
  GeomObject* m_pWaterObject = nullptr;
  bool m_bWaterMode = true;
  ShallowWater m_Water;
  // What the water set-up found: textures of the listed objects (not owned), the two object lists and
  // the cube-map object (not drawn).
  std::vector<IDirect3DBaseTexture9*> m_WaterTextures;
  std::shared_ptr<CObjectList> m_pUnderwaterList;
  std::shared_ptr<CObjectList> m_pAbovewaterList;
  GeomObject* m_pWaterCubemapObject = nullptr;
  // Floor reflection: two mirrors (the second one's target is never created).
  FloorMirror m_FloorMirrors[2];
  Material* m_pFloorMaterial = nullptr;  // the main scene's "Floor_01"; not owned
  RenderQueue m_GlassList;
  Scene* m_pSkyScene = nullptr;
  RenderQueue m_SkyItems;
  bool m_bSunRays = false;
  RandomEventSpawner m_SunRaySpawner;
  RenderQueue m_SunRayList;
  ViewAngleFader m_GlareFader;
  bool m_bOffscreenRendering = true;
  std::shared_ptr<BloomEffect> m_pBloom;
  OffscreenRenderer m_Offscreen;
  bool m_bShowUnits = true;
  UnitController* m_pUnitController = nullptr;
  std::vector<CameraAwareTargetedHeadRotationModifier*> m_HeadModifiers;
  RenderQueue m_SteamList;

  // Frame state kept per application (tests build several): the values read at the first frame,
  // the previous frame's camera and whether the music is still to be started.
  struct FrameValues {
    bool read = false;
    float mipMapLodBias = 0.0f;
    D3DCOLOR ambient = 0;
    D3DCOLOR fogColor = 0;
    float fogColorRgb[3] = {0.0f, 0.0f, 0.0f};
    int fogMode = 0;
    float fogDensity = 0.0f;
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
  };
  FrameValues m_FrameValues;
  Camera* m_pPreviousCamera = nullptr;
  bool m_bMusicToStart = true;
  bool m_bNoCameraLogged = false;
};

// The clear and fog colour of three floats: alpha 255; each of red, green, blue 255 from 1.0 up, 0 at 0
// and below, else value x 255 + 0.5 truncated.
D3DCOLOR ColorFromFloats(float r, float g, float b);

// A copy of the material named material + "_" + object name, freed by the scene after its nodes.
Material* CopyMaterialForObject(Scene& scene, const Material& source, GeomObject* object);
