// The water block's frame: the mirrored scene, the specular glints and the underwater objects drawn into
// targets fitted to the water on screen, then the blurs, the hand-over to the pond and the pond itself.
// Every camera, mesh, visibility and state change of a pass is undone before it returns.
#include "player/scene/ShallowWater.h"
#include "player/scene/Lumivale.h"  // ColorFromFloats

#include "engine/effects/Material.h"
#include "engine/render/BlurRender.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/TextureMixer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"

#include <cstring>

namespace {

const D3DCOLOR kMarkerColor = 0xFFFFFFFF;

// A debug marker around one step of the frame.
template <class F>
void Marked(const char16_t* name, F&& step) {
  // Begin and end must pair, so the step runs between them and a debugging tool groups its draw
  // calls under the name.
  D3DPERF_BeginEvent(kMarkerColor, name);
  step();
  D3DPERF_EndEvent();
}

// Render states take a DWORD, and the fog density must arrive as the float's bit pattern, not a
// converted integer: 1.0f gives 0x3F800000, whereas a cast would give 1.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// User clip plane 0 as a world-space plane; the cache makes the clip-space copy when a shader draws.
void SetWorldClipPlane(CDeviceStateManager* states, const D3DXPLANE& plane) {
  // The value 1 sets bit 0 only, so plane 0 is on and every other user clip plane is off.
  states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  states->SetClipPlane(plane);
  states->MarkWorldClipPlane();
}

}  // namespace

// Returns the camera's unfitted projection, so the caller can put it back; the camera keeps the
// fitted one until then.
D3DXMATRIX ShallowWater::FitCameraProjection(Camera* camera, bool refraction) {
  const D3DXMATRIX projection = camera->GetProjectionMatrix();
  const D3DXVECTOR3& shift = m_Pond.GetProjectionShift();
  const D3DXVECTOR4& scale = m_Pond.GetProjectionScale();
  D3DXMATRIX translation, size, shifted, fitted;
  D3DXMatrixTranslation(&translation, shift.x, refraction ? -shift.y : shift.y, refraction ? shift.z : 0.0f);
  D3DXMatrixScaling(&size, scale.x, scale.y, scale.z);
  // The translation comes after the projection and the scale last, so x' = (x + shift.x·w)·scale.x
  // and, after the divide, the widened water rectangle stretches over the whole target.
  D3DXMatrixMultiply(&shifted, &projection, &translation);
  D3DXMatrixMultiply(&fitted, &shifted, &size);
  camera->SetProjectionMatrix(fitted);
  return projection;
}

// Closes any of the three passes. The caller must have pushed the states after BeginRender,
// because this pops them last. The camera's projection and mirror flag are reset first, and
// Activate uploads them again.
void ShallowWater::EndFittedPass(CRenderToTexture& target, Camera* camera, const D3DXMATRIX& projection) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  target.EndRender();
  states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  camera->SetProjectionMatrix(projection);
  camera->m_bMirrored = false;
  camera->Activate();
  states->PopStates();
}

HRESULT ShallowWater::RenderTextures(Camera* camera) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  IDirect3DDevice9* device = states->GetDevice();
  // Mode 0 turns the water's passes off; the mixer below still runs.
  if (m_Mode != 0 && device) {
    m_Pond.SetCamera(camera);
    D3DVIEWPORT9 viewport = {};
    device->GetViewport(&viewport);
    if (m_bUseTextureSpaceOptimization && m_pWaterObject) {
      // The water's rectangle in viewport units, widened by 0.04 on every side, fills the targets.
      float left, top, right, bottom;
      m_pWaterObject->GetScreenRect(camera, &left, &top, &right, &bottom);
      const float w = float(viewport.Width), h = float(viewport.Height);
      // Water from 200 to 600 px in a 1000 px viewport gives x0 = 0.16 and x1 = 0.64, so the scale
      // is 1/0.48 ≈ 2.08 and the shift is 1 − 0.8 = 0.2.
      const float x0 = left / w - 0.04f, x1 = right / w + 0.04f;
      const float y0 = top / h - 0.04f, y1 = bottom / h + 0.04f;
      // With the optimisation off, the pond keeps whatever scale and shift it already had.
      m_Pond.SetProjectionScale(1.0f / (x1 - x0), 1.0f / (y1 - y0), 1.0f, 1.0f);
      m_Pond.SetProjectionShift(1.0f - x0 - x1, 1.0f - y0 - y1);
    }
    // These stay set for the rest of the frame.
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Reflection, specular and refraction are drawn in that order, each only when its target is
    // valid.
    if (m_ReflectionTarget.IsValid())
      Marked(u"Render_water_reflection_texture", [&] { RenderReflection(camera); });
    if (m_SpecularTarget.IsValid()) Marked(u"Render_water_specular_texture", [&] { RenderSpecular(camera); });
    if (m_RefractionTarget.IsValid())
      Marked(u"Render_water_refraction_texture", [&] { RenderRefraction(camera); });
  }
  if (m_pMixerTexture && m_pTextureMixer && device) {
    // A device reset made the mixer texture anew: the mixer and the map take the new one before the
    // mixer draws, so nothing draws into the released one.
    IDirect3DTexture9* current = m_pMixerTexture->GetTexture();
    if (current && m_pTextureMixer->GetTargetTexture() != current) {
      m_pTextureMixer->SetTargetTexture(current);
      m_pMixerMap->ClearTextures();
      m_pMixerMap->AddTexture(current);
    }
    m_pTextureMixer->Render(device);
  }
  // Only geometry children are hidden; children of other types keep their visibility.
  if (m_Mode != 0 && m_pWaterObject) {
    // Only the pond draws the water surface.
    m_pWaterObject->m_bVisible = false;
    for (Object* child : m_pWaterObject->GetChildren())
      if (child->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(child)->SetVisible(false, true);
  }
  return 0;
}

void ShallowWater::RenderReflection(Camera* camera) {
  // A failed BeginRender returns before PushStates, so there is nothing to undo.
  if (!m_ReflectionTarget.IsValid() || FAILED(m_ReflectionTarget.BeginRender(true))) return;
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();
  camera->SetMirrorPlane(m_WaterPlane);
  camera->m_bMirrored = true;
  // The plane stays in world space here; the state cache makes the clip-space copy when a shader
  // draws.
  SetWorldClipPlane(states, m_ReflectionClipPlane);
  const D3DXMATRIX projection = FitCameraProjection(camera, false);
  camera->Activate();
  if (m_bFogEnabled) {
    states->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // Fog ignores the alpha byte.
    states->SetRenderState(D3DRS_FOGCOLOR, ColorFromFloats(m_fFogColor[0], m_fFogColor[1], m_fFogColor[2]));
    states->SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_fFogDensity));
  }
  for (const auto& callback : m_BeforeReflectionCallbacks) callback();
  // Replacements are swapped in just for the queue render. The mesh's material is saved by index,
  // and a missing mesh or a null replacement keeps the mesh's own material. The callbacks run
  // outside this swap.
  for (MaterialOverride& record : m_ReflectionOverrides) {
    for (unsigned i = 0; i < record.replacements.size(); ++i) {
      Mesh* mesh = record.object->GetMesh(i);
      if (!mesh || !record.replacements[i]) continue;
      record.ownMaterials[i] = mesh->GetMaterial();
      mesh->SetMaterial(record.replacements[i]);
    }
  }
  m_ReflectionQueue.Render();
  // Only meshes with a saved material are put back.
  for (MaterialOverride& record : m_ReflectionOverrides) {
    for (unsigned i = 0; i < record.replacements.size(); ++i) {
      Mesh* mesh = record.object->GetMesh(i);
      if (mesh && record.ownMaterials[i]) mesh->SetMaterial(record.ownMaterials[i]);
    }
  }
  for (const auto& callback : m_AfterReflectionCallbacks) callback();
  EndFittedPass(m_ReflectionTarget, camera, projection);
}

void ShallowWater::RenderRefraction(Camera* camera) {
  if (!m_RefractionTarget.IsValid() || FAILED(m_RefractionTarget.BeginRender(true))) return;
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  IDirect3DDevice9* device = states->GetDevice();
  states->PushStates();
  const D3DXMATRIX projection = FitCameraProjection(camera, true);
  camera->Activate();
  SetWorldClipPlane(states, m_RefractionClipPlane);
  for (MaterialOverride& record : m_UnderwaterObjects) {
    GeomObject* object = record.object;
    const unsigned count = unsigned(object->GetNumMeshes());
    bool tested = false, inside = false;
    // The world matrix is set before the meshes test themselves. An object is skipped only when at
    // least one mesh asked for the test and no mesh came out visible.
    for (unsigned i = 0; i < count; ++i) tested = tested || object->GetMesh(i)->m_bFrustumTest;
    if (tested) {
      states->SetTransform(D3DTS_WORLD, &object->GetWorldMatrix());
      for (unsigned i = 0; i < count; ++i) {
        Mesh* mesh = object->GetMesh(i);
        mesh->UpdateFrustumVisibility();
        inside = inside || mesh->m_bVisible;
      }
      if (!inside) continue;
    }
    if (!object->IsVisible()) continue;
    const bool replacing = !record.replacements.empty();
    for (unsigned i = 0; i < count; ++i) {
      Mesh* mesh = object->GetMesh(i);
      // Each mesh is drawn with culling off, and its own cull mode is put back straight after.
      const DWORD cull = mesh->m_dwCullMode;
      mesh->m_dwCullMode = D3DCULL_NONE;
      // Unlike the reflection pass, the current material is not read here: ownMaterials must
      // already hold the material to put back.
      if (replacing && record.replacements[i]) mesh->SetMaterial(record.replacements[i]);
      object->RenderMesh(device, i);
      if (replacing && record.ownMaterials[i]) mesh->SetMaterial(record.ownMaterials[i]);
      mesh->m_dwCullMode = cull;
    }
  }
  EndFittedPass(m_RefractionTarget, camera, projection);
}

void ShallowWater::RenderSpecular(Camera* camera) {
  if (!m_pSpecularSources) return;
  if (!m_SpecularTarget.IsValid() || FAILED(m_SpecularTarget.BeginRender(false))) return;
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  // The target is cleared to colour 0 before the states are pushed, so wherever nothing draws
  // stays transparent black.
  states->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  states->PushStates();
  camera->SetMirrorPlane(m_WaterPlane);
  camera->m_bMirrored = true;
  const D3DXMATRIX projection = FitCameraProjection(camera, false);
  camera->Activate();
  for (unsigned i = 0, count = m_pSpecularSources->GetCount(); i < count; ++i) {
    SpecularSource* source = m_pSpecularSources->GetItem(i);
    source->Prepare();
    source->Draw();
  }
  // The all-zero material is made once and kept for later frames.
  if (!m_pSpecularOccluderMaterial) {
    m_pSpecularOccluderMaterial.reset(new Material());
    m_pSpecularOccluderMaterial->m_Material = D3DMATERIAL9();  // every colour and the power 0: black
  }
  // The occluders are drawn after the glints, with fog, blending and alpha test off, so wherever
  // they cover the target it becomes black.
  SetWorldClipPlane(states, m_WaterPlane);
  states->SetRenderState(D3DRS_FOGENABLE, FALSE);
  states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  RenderObjectsWithMaterial(m_SpecularOccluders, m_pSpecularOccluderMaterial.get());
  EndFittedPass(m_SpecularTarget, camera, projection);
}

// A null material draws each mesh with its own. Each object is shown for the draw and then set
// back to its earlier visibility.
void ShallowWater::RenderObjectsWithMaterial(const std::vector<GeomObject*>& objects, Material* material) {
  IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice();
  for (GeomObject* object : objects) {
    // Hidden objects are drawn too.
    const bool visible = object->m_bVisible;
    object->SetVisible(true, true);
    for (unsigned i = 0, count = unsigned(object->GetNumMeshes()); i < count; ++i) {
      Mesh* mesh = object->GetMesh(i);
      if (!material) {
        object->RenderMesh(device, i);
        continue;
      }
      Material* own = mesh->GetMaterial();
      mesh->SetMaterial(material);
      object->RenderMesh(device, i);
      // A mesh that had no material is left with none by clearing the pointer directly.
      if (own)
        mesh->SetMaterial(own);
      else
        mesh->m_pMaterial = nullptr;
    }
    object->SetVisible(visible, true);
  }
}

// Without a blur, the target's own texture is returned; with one, the blur's output is returned
// instead.
IDirect3DTexture9* ShallowWater::BlurredTexture(CRenderToTexture& target, CRandomBlur* blur, const char16_t* marker) {
  IDirect3DTexture9* texture = target.GetTexture();
  if (!blur) return texture;
  blur->SetSource(texture);
  IDirect3DTexture9* result = nullptr;
  Marked(marker, [&] { result = blur->Blur(); });
  return result;
}

// Must follow RenderTextures in the frame: the textures are handed to the pond before it draws.
HRESULT ShallowWater::Render() {
  if (m_Mode == 0) return 0;
  IDirect3DTexture9* specular = nullptr;
  if (m_SpecularTarget.IsValid())
    specular = BlurredTexture(m_SpecularTarget, m_pSpecularBlur.get(), u"Blur_water_specular");
  m_Pond.SetSpecularTexture(specular);
  m_pReflectionResult = BlurredTexture(m_ReflectionTarget, m_pReflectionBlur.get(), u"Blur_water_reflection");
  m_Pond.SetReflectionTexture(m_pReflectionResult);
  // With refraction off, the pond keeps whatever refraction texture it had.
  if (m_bRefractionEnabled) m_Pond.SetRefractionTexture(m_RefractionTarget.GetTexture());
  Marked(u"Render_water", [&] { m_Pond.Render(); });
  return 0;
}
