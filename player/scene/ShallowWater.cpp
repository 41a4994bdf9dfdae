// The water block's set-up: replacement materials, the planes, the targets and their blurs, the keys that
// steer them, the pond's textures and the texture-mixer fallback.
#include "player/scene/ShallowWater.h"

#include "engine/core/Log.h"
#include "engine/core/NumericConversion.h"
#include "engine/effects/Material.h"
#include "engine/render/BlurRender.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/DXUtil.h"
#include "engine/render/TextureMixer.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

#include <algorithm>
#include <cstring>

namespace {

// Logged by SetupTextureMixer and FindDiffuseTexture when they are given no object.
const char kNoWaterObject[] = "Failed to setup diffuse texture to water: Can't find water object!\n";

// The maps whose terms the mirrored and underwater images leave out.
const int kReplacedSlots[] = {SlotBump, SlotEnvironment, SlotEnvironmentAlpha, SlotProjection, SlotSpecular};

// Deletes each copy made by MakeMaterialOverride. Null slots for meshes that kept their own
// material are harmless to delete. The own materials belong to the object and stay. The list is
// emptied so that a second call finds nothing to delete.
void FreeReplacements(MaterialOverride& record) {
  for (Material* copy : record.replacements) delete copy;
  record.replacements.clear();
}

// Frees every record's copies and then empties the list, so the destructor after
// ReleaseSceneObjects finds no record to free twice.
void FreeReplacements(std::vector<MaterialOverride>& records) {
  for (MaterialOverride& record : records) FreeReplacements(record);
  records.clear();
}

// The first texture of the first mesh's Diffuse map, else of its DiffuseAlpha map.
DiffuseMap* FindDiffuseMap(GeomObject* object) {
  // Only the first mesh counts. A null object, a mesh-less object or a mesh without material gives
  // null.
  Mesh* mesh = object ? object->GetMesh(0) : nullptr;
  Material* material = mesh ? mesh->GetMaterial() : nullptr;
  if (!material) return nullptr;
  MaterialEffectState& state = material->GetEffectState();
  // A map is returned only with at least one texture, so callers may read element 0. Diffuse wins
  // over DiffuseAlpha when both have textures.
  if (!state.Diffuse.GetTextures().empty()) return &state.Diffuse;
  if (!state.DiffuseAlpha.GetTextures().empty()) return &state.DiffuseAlpha;
  return nullptr;
}

}  // namespace

// The two lists are sized only when the first replaced mesh is found, and then to the full mesh
// count. For example, with three meshes where only mesh 1 has a bump map, replacements become
// [null, copy, null] and ownMaterials [null, own, null]. With no such mesh both stay empty, which
// AddAboveWaterObject tests.
MaterialOverride MakeMaterialOverride(GeomObject* object) {
  MaterialOverride record;
  record.object = object;
  const unsigned count = unsigned(object->GetNumMeshes());
  for (unsigned i = 0; i < count; ++i) {
    Material* own = object->GetMesh(i)->GetMaterial();
    if (!own) continue;
    bool replaced = false;
    // Any one of the five slots enabled is enough for a copy. A material with none of them is
    // drawn unchanged in the passes.
    for (int slot : kReplacedSlots) replaced = replaced || own->IsMapEnabled(slot);
    if (!replaced) continue;
    Material* copy = new Material(*own, own->GetName() + "_clone");
    // Only the copy loses these maps, by disabling each slot and clearing its textures. The
    // object's own material keeps them for the main picture.
    for (int slot : kReplacedSlots) {
      MaterialMapEntry& entry = copy->GetMapEntry(slot);
      entry.enabled = false;
      entry.map->ClearTextures();
    }
    copy->SetEffectNameTemplate("Basic.*");  // also asks for a new effect choice
    // Repeated for each replaced mesh; after the first time the lists already have the full size
    // and this changes nothing.
    record.ownMaterials.resize(count, nullptr);
    record.replacements.resize(count, nullptr);
    record.replacements[i] = copy;
    record.ownMaterials[i] = own;
  }
  return record;
}

// The shared pointer to this block is what tuning handlers hold weakly; its lifetime marks whether
// the block still exists.
ShallowWater::ShallowWater() : m_Lifetime(std::make_shared<ShallowWater*>(this)) {}

ShallowWater::~ShallowWater() {
  // Reset first: from here on every handler's lock() comes back empty, so a later key change
  // cannot reach a block being destroyed.
  m_Lifetime.reset();
  FreeReplacements(m_UnderwaterObjects);
  FreeReplacements(m_ReflectionOverrides);
}

void ShallowWater::ReleaseSceneObjects() {
  m_ReflectionQueue.Clear();
  m_SpecularOccluders.clear();
  m_BeforeReflectionCallbacks.clear();
  m_AfterReflectionCallbacks.clear();
  m_pTextureMixer.reset();
  m_pMixerTexture.reset();
  m_pMixerMap = nullptr;
  // The pond forgets the scene's objects, camera and textures too.
  for (const MaterialOverride& record : m_UnderwaterObjects) m_Pond.RemoveDepthObject(record.object);
  m_Pond.SetCamera(nullptr);
  m_Pond.ForgetTuningLinks();  // the scene removes every "Water." link with its objects
  m_Pond.SetDiffuseTexture(nullptr);
  m_Pond.SetEnvironmentTexture(nullptr);
  // All three bump layers, matching the three slots of m_pBumpTextures cleared at the end.
  for (int slot = 0; slot < 3; ++slot) m_Pond.SetBumpTexture(nullptr, slot);
  FreeReplacements(m_UnderwaterObjects);
  FreeReplacements(m_ReflectionOverrides);
  m_pWaterObject = nullptr;
  m_pDiffuseSourceObject = nullptr;
  m_pEnvironmentTexture = nullptr;
  for (IDirect3DTexture9*& bump : m_pBumpTextures) bump = nullptr;
}

// ---- planes and switches ----

void ShallowWater::ComputePlanes() {
  // Without a water object the planes keep their previous values, which start as z-up planes
  // through the origin.
  if (!m_pWaterObject) return;
  const float* p = m_pWaterObject->GetWorldPosition();
  const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f), down(0.0f, 0.0f, -1.0f);
  const D3DXVECTOR3 water(p[0], p[1], p[2]);
  // Example: water at z = 10 and shift 0.5 give a water plane (0, 0, 1, -10), a reflection clip
  // plane (0, 0, 1, -9.5) that is positive above z = 9.5, and a refraction clip plane (0, 0, -1,
  // 10.5) that is positive below z = 10.5.
  const D3DXVECTOR3 below(p[0], p[1], p[2] - m_ClipPlaneShift), above(p[0], p[1], p[2] + m_ClipPlaneShift);
  D3DXPlaneFromPointNormal(&m_WaterPlane, &water, &up);
  D3DXPlaneFromPointNormal(&m_ReflectionClipPlane, &below, &up);
  D3DXPlaneFromPointNormal(&m_RefractionClipPlane, &above, &down);
}

// The ".ClipPlaneShift" key link calls this, so the planes follow the key at once.
void ShallowWater::SetClipPlaneShift(float shift) {
  m_ClipPlaneShift = shift;
  ComputePlanes();
}

// Turning it on only stores the flag. Turning it off also sets the pond's projection scale to 1
// and its shift to 0.
void ShallowWater::SetUseTextureSpaceOptimization(bool on) {
  m_bUseTextureSpaceOptimization = on;
  if (on) return;
  m_Pond.SetProjectionScale(1.0f, 1.0f, 1.0f, 1.0f);
  m_Pond.SetProjectionShift(0.0f, 0.0f);
}

// ---- objects of the passes ----

void ShallowWater::AddUnderwaterObject(GeomObject* object) {
  // Every underwater object gets a record, even one without replacements, and it also shapes the
  // pond's depth.
  m_UnderwaterObjects.push_back(MakeMaterialOverride(object));
  m_Pond.AddDepthObject(object);
}

void ShallowWater::AddAboveWaterObject(GeomObject* object) {
  // The object is always queued, but its record is kept only when it has replacements. It becomes
  // a reflection depth object only until DisableReflectionDepth runs, so that call must come
  // before the objects are added.
  m_ReflectionQueue.Add(object);
  MaterialOverride record = MakeMaterialOverride(object);
  if (!record.replacements.empty()) m_ReflectionOverrides.push_back(std::move(record));
  if (m_bCollectReflectionDepthObjects) m_Pond.AddReflectionDepthObject(object);
}

// ---- tuning and targets ----

HRESULT ShallowWater::RegisterTuning(TuningControl& tuning, const std::string& prefix, int /*flag*/) {
  // The device is taken here, so the target creation and blur set-up below rely on this call. The
  // flag argument is ignored.
  m_pDevice = CDeviceStateManager::Instance()->GetDevice();
  if (m_Mode != 0) {
    if (m_pWaterObject) m_Pond.SetWaterObject(m_pWaterObject);
    ReadTargetSizes(tuning, prefix);
    for (int slot = 0; slot < 3; ++slot)
      if (m_pBumpTextures[slot]) m_Pond.SetBumpTexture(m_pBumpTextures[slot], slot);
    // Mode 2 tries twice with the same sizes.
    HRESULT hr = S_OK;
    // Mode 2 tries once here. Mode 1, or a failed mode-2 try, gets one more attempt below with the
    // sizes read above. If that also fails, the block drops to mode 0 and the mixer path.
    // CreateTargets releases partial targets on failure, so each attempt starts from none.
    if (m_Mode == 2) hr = CreateTargets();
    if (FAILED(hr) || m_Mode == 1) {
      hr = CreateTargets();
      if (FAILED(hr)) m_Mode = 0;
    }
  }
  // Reached in mode 0, whether it was set by the caller or after failed creation. The water object
  // is hidden unless it is also the diffuse source, whose texture the mixer animates and which
  // must stay visible. The result is 0 either way.
  if (m_Mode == 0) {
    if (m_pWaterObject && m_pWaterObject != m_pDiffuseSourceObject) m_pWaterObject->SetVisible(false, true);
    SetupTextureMixer(tuning, prefix);
    return 0;
  }

  // Example with prefix "Water": mode 1 reads "Water.ReflectionTexture.Smooth.Low.TotalBlur", and
  // mode 2 reads "Water.ReflectionTexture.Smooth.TotalBlur".
  const std::string suffix = m_Mode == 1 ? ".Low." : ".";
  if (m_ReflectionTarget.IsValid()) SetupBlur(tuning, prefix + ".ReflectionTexture.", suffix, true);
  if (m_SpecularTarget.IsValid()) SetupBlur(tuning, prefix + ".SpecularTexture.", suffix, false);

  // With targets it is the reverse: the diffuse source is hidden unless it is the water object
  // itself.
  if (m_pDiffuseSourceObject && m_pDiffuseSourceObject != m_pWaterObject)
    m_pDiffuseSourceObject->SetVisible(false, true);
  IDirect3DTexture9* specular = nullptr;
  // The blurs run once here to give the pond its first textures. If BeginScene fails, the
  // reflection result keeps its previous value and the specular texture stays null.
  if (SUCCEEDED(m_pDevice->BeginScene())) {
    m_pReflectionResult = m_pReflectionBlur ? m_pReflectionBlur->Blur() : m_ReflectionTarget.GetTexture();
    if (m_SpecularTarget.IsValid())
      specular = m_pSpecularBlur ? m_pSpecularBlur->Blur() : m_SpecularTarget.GetTexture();
    m_pDevice->EndScene();
  }
  m_Pond.SetSpecularTexture(specular);
  m_Pond.SetDiffuseTexture(FindDiffuseTexture(m_pWaterObject));
  if (m_bRefractionEnabled) m_Pond.SetRefractionTexture(m_RefractionTarget.GetTexture());
  m_Pond.SetEnvironmentTexture(m_pEnvironmentTexture);
  m_Pond.SetReflectionTexture(m_pReflectionResult);

  std::weak_ptr<ShallowWater*> life = m_Lifetime;
  tuning.AddParameterLink(prefix + ".ClipPlaneShift", [life](float shift) {
    if (auto self = life.lock()) (*self)->SetClipPlaneShift(shift);
  });
  // The key is read with its default of 0 before it is linked.
  tuning.Get(prefix + ".UseTextureSpaceOptimization", 0.0f);
  tuning.AddParameterLink(prefix + ".UseTextureSpaceOptimization", [life](float on) {
    if (auto self = life.lock()) (*self)->SetUseTextureSpaceOptimization(on != 0.0f);
  });
  // A value above 0.5 counts as on, so 1 turns simple diffuse on and 0 turns it off.
  const bool simpleDiffuse = *tuning.Get(prefix + ".UseSimpleDiffuseWater", 0.0f) > 0.5f;
  m_Pond.SetOptions(m_bRefractionEnabled, true, true, simpleDiffuse, true);
  m_Pond.SetUseRefraction(m_bRefractionEnabled);
  m_Pond.SetLowQuality(m_Mode == 1 ? 1 : 0);
  m_Pond.RegisterTuning(prefix, &tuning, false);
  return 0;
}

// The keys are prefix, target, quality, then side. For example, mode 2 reads
// "Water.RefractionTexture.Hi.Width" with a default of 512. The refraction and depth sizes are
// read only with refraction on; otherwise they keep their earlier values.
void ShallowWater::ReadTargetSizes(TuningControl& tuning, const std::string& prefix) {
  const std::string quality = m_Mode == 1 ? "Low" : "Hi";
  auto size = [&](const char* target, const char* side) {
    return TruncateToInteger<unsigned>(*tuning.Get(prefix + target + quality + side, 512.0f));
  };
  if (m_bRefractionEnabled) {
    m_RefractionWidth = size(".RefractionTexture.", ".Width");
    m_RefractionHeight = size(".RefractionTexture.", ".Height");
  }
  m_ReflectionWidth = size(".ReflectionTexture.", ".Width");
  m_ReflectionHeight = size(".ReflectionTexture.", ".Height");
  if (m_bRefractionEnabled) {
    m_DepthWidth = size(".DepthTexture.", ".Width");
    m_DepthHeight = size(".DepthTexture.", ".Height");
  }
  m_SpecularWidth = size(".SpecularTexture.", ".Width");
  m_SpecularHeight = size(".SpecularTexture.", ".Height");
}

HRESULT ShallowWater::CreateTargets() {
  // The depth size is set before any target is made. The depth target itself is made last, and
  // only with refraction on.
  m_Pond.SetDepthTargetSize(TruncateToInteger<int>(m_DepthWidth), TruncateToInteger<int>(m_DepthHeight));
  HRESULT hr = S_OK;
  if (m_bRefractionEnabled) {
    // The order is refraction, reflection, specular, depth. Each later failure releases the
    // targets made before it.
    hr = m_RefractionTarget.Create(m_pDevice, true, m_RefractionWidth, m_RefractionHeight, false, false,
                                   D3DFMT_UNKNOWN, nullptr);
    if (FAILED(hr)) return hr;
  }
  hr = m_ReflectionTarget.Create(m_pDevice, true, m_ReflectionWidth, m_ReflectionHeight, false, false, D3DFMT_UNKNOWN,
                                 nullptr);
  if (FAILED(hr)) {
    m_RefractionTarget.Release();
    return hr;
  }
  // The specular target is made only when specular sources have been set.
  if (m_pSpecularSources) {
    // The specular image shares the reflection's depth surface.
    IDirect3DSurface9* depth = nullptr;
    D3DSURFACE_DESC desc = {}, primaryDesc = {};
    IDirect3DTexture9* reflection = m_ReflectionTarget.GetTexture();
    // The shared depth buffer takes the size of the reflection texture's top level and the format
    // of the device's current depth-stencil surface.
    if (reflection) reflection->GetLevelDesc(0, &desc);
    IDirect3DSurface9* primary = nullptr;
    if (SUCCEEDED(m_pDevice->GetDepthStencilSurface(&primary))) {
      primary->GetDesc(&primaryDesc);
      primary->Release();
    }
    hr = m_ReflectionTarget.CreateDepthBuffer(desc.Width, desc.Height, primaryDesc.Format, &depth);
    if (SUCCEEDED(hr))
      hr = m_SpecularTarget.Create(m_pDevice, true, m_SpecularWidth, m_SpecularHeight, false, false, D3DFMT_UNKNOWN,
                                   depth);
    // This function's own reference to the depth surface is released on success and on failure
    // alike.
    if (depth) depth->Release();
    if (FAILED(hr)) {
      m_ReflectionTarget.Release();
      m_RefractionTarget.Release();
      return hr;
    }
  }
  if (m_bRefractionEnabled) {
    hr = m_Pond.CreateDepthTarget();
    if (FAILED(hr)) {
      m_RefractionTarget.Release();
      m_ReflectionTarget.Release();
      m_SpecularTarget.Release();
      return hr;
    }
  }
  return hr;
}

// Example with keys "Water.ReflectionTexture." and suffix ".": the switch key
// "Water.ReflectionTexture.Smooth.UseAdvancedSettings" has no suffix. Advanced settings want a
// blur when "…Smooth.IterNum" > 0; otherwise "…Smooth.TotalBlur" > 0 is what counts.
void ShallowWater::SetupBlur(TuningControl& tuning, const std::string& keys, const std::string& suffix,
                             bool reflection) {
  std::unique_ptr<CRandomBlur>& blur = reflection ? m_pReflectionBlur : m_pSpecularBlur;
  CRenderToTexture& target = reflection ? m_ReflectionTarget : m_SpecularTarget;
  const std::string smooth = keys + "Smooth" + suffix;
  const bool advanced = *tuning.Get(keys + "Smooth.UseAdvancedSettings", 0.0f) > 0.5f;
  const bool wanted = advanced ? *tuning.Get(smooth + "IterNum", 0.0f) > 0.0f
                               : *tuning.Get(smooth + "TotalBlur", 0.0f) > 0.0f;
  std::weak_ptr<ShallowWater*> life = m_Lifetime;
  // The handlers find the blur through the block: it may be made again by a later load.
  auto blurOf = [life, reflection]() -> CRandomBlur* {
    auto self = life.lock();
    if (!self) return nullptr;
    return (reflection ? (*self)->m_pReflectionBlur : (*self)->m_pSpecularBlur).get();
  };
  if (wanted) {
    const int size = TruncateToInteger<int>(*tuning.Get(smooth + "Size", 512.0f));
    // The old blur is destroyed before the new one is built, so two never exist at once.
    blur.reset();
    blur.reset(new CRandomBlur(m_pDevice, target.GetTexture(), size, size, false, reflection));
    if (reflection) {
      // Only the reflection blur has a modulate factor; its key gets a default of 1.
      tuning.Get(keys + "Smooth.ModulateFactor", 1.0f);
      tuning.AddParameterLink(keys + "Smooth.ModulateFactor", [blurOf](float factor) {
        if (CRandomBlur* b = blurOf()) b->SetWeightScale(factor);
      });
    }
    if (advanced) {
      tuning.AddParameterLink3(smooth + "IterNum", smooth + "StepNum", smooth + "Disp",
                               [blurOf](float iterations, float steps, float dispersion) {
                                 if (CRandomBlur* b = blurOf())
                                   b->SetParameters(TruncateToInteger<int>(iterations), TruncateToInteger<int>(steps), dispersion);
                               });
    } else {
      tuning.AddParameterLink(smooth + "TotalBlur", [blurOf](float strength) {
        if (CRandomBlur* b = blurOf()) b->SetStrength(TruncateToInteger<int>(strength));
      });
    }
  }
  // The background colour link is added whether or not a blur was wanted. It sets the colour the
  // reflection target is cleared to, with alpha 1.
  if (reflection) {
    const std::string color = keys + "BackgroundColor.";
    tuning.AddParameterLink3(color + "r", color + "g", color + "b", [life](float r, float g, float b) {
      if (auto self = life.lock()) (*self)->m_ReflectionTarget.SetClearColor(D3DXCOLOR(r, g, b, 1.0f));
    });
  }
}

// The render target is as large as the source texture's top level. The mixer takes the source as
// both of its inputs and writes the target. The map's textures are then replaced by the target, so
// the object shows the mixer's output.
void ShallowWater::SetupTextureMixer(TuningControl& tuning, const std::string& prefix) {
  if (!m_pDiffuseSourceObject) {
    LogMessage(kNoWaterObject);
    return;
  }
  DiffuseMap* map = FindDiffuseMap(m_pDiffuseSourceObject);
  IDirect3DTexture9* source = map ? DXUtil::AsTexture2D(map->GetTextures()[0]) : nullptr;
  if (!source) return;  // nothing to animate
  D3DSURFACE_DESC desc = {};
  source->GetLevelDesc(0, &desc);
  // The old mixer goes before the texture it may draw into is replaced.
  m_pTextureMixer.reset();
  m_pMixerTexture.reset(
      new CManagedTexture(desc.Width, desc.Height, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
  IDirect3DTexture9* target = m_pMixerTexture->GetTexture();
  // If the target cannot be made, m_pMixerMap stays null and the map keeps its own texture.
  if (!target) return;
  m_pMixerMap = map;
  m_pTextureMixer.reset(new TextureMixer(source, source, target));

  const std::string keys = prefix + ".TextureMixer.";
  // Each mixer key gets its default before its link is added.
  tuning.Get(keys + "MixMode", 0.0f);
  tuning.Get(keys + "MoveSpeed1.X", 0.003f);
  tuning.Get(keys + "MoveSpeed1.Y", -0.04f);
  tuning.Get(keys + "MoveSpeed2.X", -0.02f);
  tuning.Get(keys + "MoveSpeed2.Y", -0.03f);
  std::weak_ptr<ShallowWater*> life = m_Lifetime;
  auto mixerOf = [life]() -> TextureMixer* {
    auto self = life.lock();
    return self ? (*self)->m_pTextureMixer.get() : nullptr;
  };
  tuning.AddParameterLink(keys + "MixMode", [mixerOf](float mode) {
    if (TextureMixer* mixer = mixerOf()) mixer->SetMixMode(TruncateToInteger<unsigned>(mode));
  });
  tuning.AddParameterLink2(keys + "MoveSpeed1.X", keys + "MoveSpeed1.Y", [mixerOf](float x, float y) {
    if (TextureMixer* mixer = mixerOf()) mixer->SetScrollSpeed1(D3DXVECTOR2(x, y));
  });
  tuning.AddParameterLink2(keys + "MoveSpeed2.X", keys + "MoveSpeed2.Y", [mixerOf](float x, float y) {
    if (TextureMixer* mixer = mixerOf()) mixer->SetScrollSpeed2(D3DXVECTOR2(x, y));
  });
  // After this, FindDiffuseTexture on this object returns the mixer's target, not the original
  // texture.
  map->ClearTextures();
  map->AddTexture(target);
  tuning.Get(keys + "Alpha", 1.0f);
  tuning.AddParameterLink(keys + "Alpha", [life](float alpha) {
    auto self = life.lock();
    // Alpha 0 to 1 is scaled to a byte from 0 to 255. Nothing happens until a mixer map exists.
    if (self && (*self)->m_pMixerMap) (*self)->m_pMixerMap->SetAlpha(TruncateToInteger<BYTE>(double(alpha) * 255.0));
  });
}

// ---- operations nothing in the player calls ----

void ShallowWater::SetEnvironmentTexture(IDirect3DCubeTexture9* texture) {
  m_pEnvironmentTexture = texture;
  // Stored as well, so ReleaseSceneObjects can clear it and RegisterTuning can hand it to the pond
  // again.
  m_Pond.SetEnvironmentTexture(texture);
}

void ShallowWater::SetBumpTexture(IDirect3DTexture9* texture) {
  // Only bump layer 0. RegisterTuning passes all three stored layers to the pond.
  m_pBumpTextures[0] = texture;
  m_Pond.SetBumpTexture(texture, 0);
}

void ShallowWater::SetWaterObject(GeomObject* object) {
  m_pWaterObject = object;
  ComputePlanes();
}

void ShallowWater::SetDiffuseSourceObject(GeomObject* object) {
  m_pDiffuseSourceObject = object;
  ComputePlanes();
}

void ShallowWater::AddUnderwaterObjects(Scene& scene, const std::string& pattern) {
  for (const auto& entry : SelectObjectsByName<GeomObject>(scene, pattern)) AddUnderwaterObject(entry.second);
}

void ShallowWater::AddAboveWaterObjects(Scene& scene, const std::string& pattern) {
  for (const auto& entry : SelectObjectsByName<GeomObject>(scene, pattern)) AddAboveWaterObject(entry.second);
}

void ShallowWater::RemoveUnderwaterObject(GeomObject* object) {
  // Only the first record for the object is freed and erased. The pond forgets the object as a
  // depth object even when no record matched.
  auto found = std::find_if(m_UnderwaterObjects.begin(), m_UnderwaterObjects.end(),
                            [object](const MaterialOverride& record) { return record.object == object; });
  if (found != m_UnderwaterObjects.end()) {
    FreeReplacements(*found);
    m_UnderwaterObjects.erase(found);
  }
  m_Pond.RemoveDepthObject(object);
}

void ShallowWater::AddReflectionCallback(std::function<void()> callback, bool afterReflection) {
  (afterReflection ? m_AfterReflectionCallbacks : m_BeforeReflectionCallbacks).push_back(std::move(callback));
}

void ShallowWater::SetFogColor(float r, float g, float b) {
  m_fFogColor[0] = r;
  m_fFogColor[1] = g;
  m_fFogColor[2] = b;
  const DWORD density = CDeviceStateManager::Instance()->GetRenderState(D3DRS_FOGDENSITY);
  // D3DRS_FOGDENSITY holds a float's bits in a DWORD, so the bits are copied into the float, not
  // converted.
  std::memcpy(&m_fFogDensity, &density, sizeof density);
  m_bFogEnabled = true;
}

void ShallowWater::SetPondLightSystem(LightSystem* lights) {
  m_Pond.SetLightSystem(lights);
  m_Pond.EnableSpecularLightSource();
}

std::string ShallowWater::GetCompileErrors() const { return m_Pond.GetCompileErrors(); }

void ShallowWater::SetBumpSpeed(int index, float x, float y) {
  // Indices outside 0 to 2 are ignored.
  if (index >= 0 && index < 3) m_Pond.SetBumpSpeed(index, x, y);
}

void ShallowWater::SetSpecularLevel(float level) { m_Pond.SetSpecularLevel(level); }

void ShallowWater::DisableReflectionDepth() {
  m_Pond.DisableReflectionDepth();
  // It also stops AddAboveWaterObject from adding reflection depth objects, so it must be called
  // before objects are added.
  m_bCollectReflectionDepthObjects = false;
}

IDirect3DTexture9* ShallowWater::FindDiffuseTexture(GeomObject* object) {
  if (!object) {
    LogMessage(kNoWaterObject);
    return nullptr;
  }
  DiffuseMap* map = FindDiffuseMap(object);
  // A map from FindDiffuseMap always has at least one texture, so element 0 exists.
  return map ? DXUtil::AsTexture2D(map->GetTextures()[0]) : nullptr;
}

void ShallowWater::ReleaseBlursAndMixer() {
  // Only the blurs and the mixer are freed; the targets and the override records stay.
  m_pReflectionBlur.reset();
  m_pSpecularBlur.reset();
  m_pMixerTexture.reset();
  m_pTextureMixer.reset();
}

void ShallowWater::RegisterTexturePreviews(TuningControl& tuning) {
  // Example: mode 1 gives "Water.Textures.LowQuality.Refraction.Preview.", and other modes give
  // "Water.Textures.Refraction.Preview.". An invalid target is registered as null.
  const std::string prefix = std::string("Water.Textures.") + (m_Mode == 1 ? "LowQuality." : "");
  auto texture = [](CRenderToTexture& target) { return target.IsValid() ? target.GetTexture() : nullptr; };
  RegisterTexturePreview(tuning, texture(m_RefractionTarget), prefix + "Refraction.Preview.");
  RegisterTexturePreview(tuning, m_pReflectionResult, prefix + "ReflectionSmooth.Preview.");
  RegisterTexturePreview(tuning, texture(m_ReflectionTarget), prefix + "Reflection.Preview.");
  RegisterTexturePreview(tuning, m_Pond.GetDepthTexture(), prefix + "Depth.Preview.");
  RegisterTexturePreview(tuning, texture(m_SpecularTarget), prefix + "Specular.Preview.");
  RegisterTexturePreview(tuning, m_Pond.GetReflectionDepthTexture(), prefix + "ReflectionDepth.Preview.");
}
