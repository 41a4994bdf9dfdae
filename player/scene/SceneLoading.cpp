// Lumivale::LoadScene: the scene files with progress, the object lists' overrides and the set-up steps
// in their fixed order.
//
//   1. helpers: the lists' overrides, the BlendAdd alpha link
//   2. LoadScene
#include "player/scene/Lumivale.h"
#include "player/scene/TuningValues.h"

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/core/SystemHelpers.h"
#include "engine/effects/Material.h"
#include "engine/render/DXUtil.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

#include <algorithm>

namespace {

// The sound set-up's share of the loading bar.
const UINT kSoundLoadingSteps = 1523;

// Every geometry object matching one line of the list.
template <class F>
void ForEachListedObject(Scene& scene, const std::vector<std::string>& lines, F function) {
  // Each line is a name pattern. An object matching several lines gets the function once for each
  // of those lines.
  for (const std::string& line : lines) {
    for (const auto& entry : SelectObjectsByName<GeomObject>(scene, line)) function(entry.second);
  }
}

// The diffuse map whose alpha "BlendAdd." drives: "Diffuse" when the material has it, else "DiffuseAlpha".
DiffuseMap* BlendAddMap(GeomObject* object) {
  Mesh* mesh = object->GetMesh(0);
  Material* material = mesh ? mesh->GetMaterial() : nullptr;
  if (!material) return nullptr;
  MaterialEffectState& state = material->GetEffectState();
  return material->IsMapEnabled(SlotDiffuse) ? &state.Diffuse : static_cast<DiffuseMap*>(&state.DiffuseAlpha);
}

// Example: 0.5 gives int(127.5) = 127, 1.2 gives 255 and −0.3 gives 0.
BYTE ClampedByte(float value) {
  // Out-of-range values would wrap the clear colour: 1.004 and above or negatives are kept to [0, 1].
  return BYTE(int(std::min(1.0f, std::max(0.0f, value)) * 255.0f) & 0xFF);
}

}  // namespace

int Lumivale::GetIntSetting(const char* name) {
  const NodeValue& value = m_Settings.Get(name);
  return value.GetKind() == NodeValue::kInt ? value.GetInt() : 0;
}

// The order matters. The quality switches are read first, old references are dropped, every file
// is parsed to total the loading steps and only then loaded, and the hierarchy is updated before
// the overrides and set-up steps run.
HRESULT Lumivale::LoadScene() {
  // m_bShowUnits, m_bSunRays and m_bOffscreenRendering decide which files and set-up branches
  // follow below.
  ReadQualitySettings();
  GetEffectManager(Storage::GetMainStorage())->SetMaterialSetName("LV");
  // Runs before the old scenes are deleted, so no list, item or handler still points into them.
  ReleaseFeatureState();

  delete m_pMainScene;
  m_pMainScene = new Scene(m_pd3dDevice);
  delete m_pSkyScene;
  m_pSkyScene = new Scene(m_pd3dDevice);
  LogMessage("Loading scene...\n");

  std::vector<std::string> files = {m_strProductName + ".SSS", "Cameras.SSS", "Outside.SSS"};
  if (m_bShowUnits) files.push_back("units.SSS");
  // The step counts are added onto m_nLoadingTotal; it is not reset here.
  for (const std::string& file : files) m_nLoadingTotal += m_pMainScene->ParseSceneFile(file);
  m_nLoadingTotal += m_pSkyScene->ParseSceneFile("Skybox.sss");
  // The sound set-up's steps count toward the total only when DisableSound is 0.
  if (GetIntSetting("DisableSound") == 0) m_nLoadingTotal += kSoundLoadingSteps;

  for (const std::string& file : files) m_pMainScene->LoadSceneFile(file, this);
  m_pMainScene->GetRoot()->UpdateHierarchy();
  m_pMainScene->RegisterLightTuning("Scene.", m_Tuning);

  // Render-state overrides: alpha blending off everywhere, then the three lists.
  for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pMainScene, ".*")) {
    // m_bAlphaBlend marks the state as overridden and m_bAlphaBlendValue holds its value. Every
    // object first gets blending off, and the lists below turn it back on.
    entry.second->m_bAlphaBlend = true;
    entry.second->m_bAlphaBlendValue = false;
  }
  std::vector<std::string> alphaBlendList, fogDisableList, blendAddList;
  LoadStringsFile("alphablend_enable.txt", alphaBlendList);
  ForEachListedObject(*m_pMainScene, alphaBlendList, [](GeomObject* object) {
    object->m_bAlphaBlend = true;
    object->m_bAlphaBlendValue = true;
  });
  LoadStringsFile("fog_disable.txt", fogDisableList);
  ForEachListedObject(*m_pMainScene, fogDisableList, [](GeomObject* object) {
    object->m_bFogEnable = true;
    object->m_bFogEnableValue = false;
  });
  LoadStringsFile("blendadd_enable.txt", blendAddList);
  // Additive blending adds source × source alpha onto the destination, with the per-object key
  // "BlendAdd.<name>.alpha" as the fade.
  ForEachListedObject(*m_pMainScene, blendAddList, [this](GeomObject* object) {
    object->m_bAlphaBlend = true;
    object->m_bAlphaBlendValue = true;
    object->m_bSrcBlend = true;
    object->m_dwSrcBlend = D3DBLEND_SRCALPHA;
    object->m_bDestBlend = true;
    object->m_dwDestBlend = D3DBLEND_ONE;
    const std::string key = "BlendAdd." + object->GetName() + ".alpha";
    // Registers the key with its default of 1 before the link binds to it.
    m_Tuning.Get(key, 1.0f);
    DiffuseMap* map = BlendAddMap(object);
    if (!map) return;  // nothing to fade without a mesh and its material
    // The handler holds a raw pointer into the material. The material's lifetime token lets it do
    // nothing once that scene is deleted.
    std::weak_ptr<Material*> lifetime = object->GetMesh(0)->GetMaterial()->GetLifetime();
    m_Tuning.AddParameterLink(key, [map, lifetime, key](float value) {
      if (lifetime.expired()) return;  // its scene is gone
      HostileTuningValues hostile;
      // Example: a value of 0.5 gives Truncate(127.5) = 127 as the alpha byte.
      map->SetAlpha(BYTE(hostile.Truncate(value * 255.0f, key) & 0xFF));
    });
  });

  LogMessage("Init cameras\n");
  InitCameraGroups();
  LogMessage("Init skybox\n");
  InitSkybox();
  LogMessage("Init sun rays\n");
  if (m_bSunRays)
    InitSunRays();
  else
    HideSunRays();

  m_Tuning.AddParameterLink3("BackgroundColor.R", "BackgroundColor.G", "BackgroundColor.B",
                             [this](float r, float g, float b) {
                               // Example: 0.5, 1.2 and −0.1 give red 127, green 255 and blue 0.
                               m_BackgroundColor = D3DCOLOR_ARGB(255, ClampedByte(r), ClampedByte(g), ClampedByte(b));
                             });

  const struct {
    const char* name;
    IDirect3DCubeTexture9** texture;
  } cubeMaps[] = {{"Environment.dds", &m_pEnvironmentTexture}, {"Specular.dds", &m_pSpecularTexture}};
  for (const auto& cube : cubeMaps) {
    // A texture from a previous load is released before the pointer is replaced. A failed load
    // leaves the pointer null and is only logged.
    if (*cube.texture) (*cube.texture)->Release();
    *cube.texture = DXUtil::LoadTextureFromStorage(cube.name);
    if (!*cube.texture) LogMessage("Cube map %s not loaded\n", cube.name);
  }

  LogMessage("Init water\n");
  // Runs after the cube maps are loaded, because the water set-up hands them to the water block.
  InitWater();
  LogMessage("Init sounds\n");
  InitSounds();
  LogMessage("Init floor\n");
  InitFloorReflection();
  m_GlareFader.RegisterTuning(m_Tuning, "Glare");
  LogMessage("Init materials\n");
  InitGlassMaterials();
  LogMessage("Init steam\n");
  InitSteam();

  if (m_bShowUnits) {
    LogMessage("Init units\n");
    InitUnits();
  } else {
    LogMessage("Hide units\n");
    // The surfaces are collected before any removal, so no object is removed from the scene while
    // the selection is being walked.
    std::vector<GeomObject*> surfaces;
    for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pMainScene, "Walk_surface_01"))
      surfaces.push_back(entry.second);
    // Out of the registry and the queue, still under its parent; the scene deletes it at its end.
    for (GeomObject* surface : surfaces) {
      m_pMainScene->RemoveObject(surface);
      m_pMainScene->DeleteAfterRegistry(surface);
    }
  }

  Object* pendulum = m_pMainScene->GetObject("Pendulum_01", OBJECT_GEOMETRY);
  // Plays the pendulum's matrix animation from 0 to its end. Without that object nothing happens.
  if (pendulum) pendulum->StartMatrixAnimation(0, pendulum->GetAnimationEnd(), 0.0f, 1.0f, -1, true, false);

  if (m_bOffscreenRendering) {
    // Only at quality above 2: a stage the size of the back buffer, with the bloom as the
    // post-effect it passes the frame to.
    m_Offscreen.Create(m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, m_Tuning, "OffscreenRendering");
    m_pBloom = std::make_shared<BloomEffect>();
    m_Offscreen.AddPosteffect(m_pBloom);
  }
  // Missing files, cube maps or objects do not fail the load; S_OK is the only result.
  return S_OK;
}
