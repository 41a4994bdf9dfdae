// The sky box and the sun: the sky scene's "Skybox.*" objects in a list of their own and the additive
// "Sun_01" of the main scene, both drawn before the main scene with a projection that the far plane
// never clips.
#include "player/scene/Lumivale.h"
#include "player/scene/TuningValues.h"

#include "engine/core/Log.h"
#include "engine/effects/Material.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/TexMap.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

namespace {

// Every vertex gets this clip-space z (1 - 17 x 2^-24): in front of the far plane at any distance.
const float kSkyDepth = 0.99999899f;

}  // namespace

void Lumivale::InitSkybox() {
  // The sky's textures load at full size with one mip level.
  const int mipLevels = GetTextureMipLevels();
  Map::CTextureSizeModifier* sizeModifier = Map::GetTextureSizeModifier();
  SetTextureMipLevels(1);
  Map::SetTextureSizeModifier(nullptr);
  if (m_pSkyScene) m_pSkyScene->LoadSceneFile("Skybox.sss", this);
  LogMessage("Loading Skybox.sss\n");
  SetTextureMipLevels(mipLevels);
  Map::SetTextureSizeModifier(sizeModifier);

  if (m_pSkyScene) {
    for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pSkyScene, "Skybox.*")) {
      GeomObject* object = entry.second;
      m_SkyItems.Add(object);
      m_pSkyScene->GetRenderQueue().Remove(object);
      object->m_dwZWriteEnable = FALSE;
      for (unsigned i = 0; Mesh* mesh = object->GetMesh(i); ++i) {
        if (Material* material = mesh->GetMaterial()) material->GetEffectState().Diffuse.SetClampAddressing();
        // The box surrounds the camera; a far plane nearer than the box would cull it whole.
        mesh->m_bFrustumTest = false;
      }
    }
  }

  GeomObject* sun = m_pMainScene->GetGeomObject("Sun_01");
  if (!sun) return;
  sun->m_bSrcBlend = true;
  sun->m_dwSrcBlend = D3DBLEND_SRCALPHA;
  sun->m_bDestBlend = true;
  sun->m_dwDestBlend = D3DBLEND_ONE;
  for (unsigned i = 0; Mesh* mesh = sun->GetMesh(i); ++i) {
    if (Material* material = mesh->GetMaterial()) {
      material->SetEffectNameTemplate("Basic.*");
      material->Update();
    }
    mesh->m_bFrustumTest = false;
  }
  sun->m_bAlphaBlend = true;
  sun->m_bAlphaBlendValue = true;
  sun->m_dwZWriteEnable = FALSE;
  Material* material = sun->GetMesh(0) ? sun->GetMesh(0)->GetMaterial() : nullptr;
  if (material) material->GetEffectState().DiffuseAlpha.SetAlpha(255);
  // Drawn by UpdateSun alone: hidden whenever the main scene draws.
  sun->SetVisible(false, true);

  m_Tuning.Get("Sun.scale", 1.0f);
  m_Tuning.AddParameterLink("Sun.scale", [sun](float scale) {
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, scale, scale, scale);
    sun->SetLocalMatrix(scaling);
  });
  m_Tuning.Get("Sun.alpha", 0.14f);
  m_Tuning.AddParameterLink("Sun.alpha", [material](float alpha) {
    HostileTuningValues hostile;
    const BYTE value = SaturatedByte(hostile.Check(alpha, "Sun.alpha") * 255.0f);
    if (material) material->GetEffectState().Diffuse.SetAlpha(value);
  });
  m_Tuning.AddParameterLink3("Sun.color.r", "Sun.color.g", "Sun.color.b", [sun](float r, float g, float b) {
    HostileTuningValues hostile;
    hostile.Check(r, "Sun.color.r");
    hostile.Check(g, "Sun.color.g");
    hostile.Check(b, "Sun.color.b");
    sun->SetAmbient(ColorFromFloats(r, g, b));
  });
}

void Lumivale::UpdateSun() {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  Camera* camera = m_pMainScene->GetCurrentCamera();
  if (!camera) return;
  states->PushStates();
  states->SetRenderState(D3DRS_FOGENABLE, FALSE);
  camera->Activate();
  D3DXMATRIX sky = camera->GetProjectionMatrix();
  sky._33 = 0.0f;
  sky._43 = kSkyDepth;
  // The state levels do not hold transforms: the projection is put back by hand.
  const D3DXMATRIX projection = states->GetTransform(D3DTS_PROJECTION);
  states->SetTransform(D3DTS_PROJECTION, &sky);
  m_SkyItems.Render();
  if (GeomObject* sun = m_pMainScene->GetGeomObject("Sun_01")) {
    sun->SetVisible(true, true);
    sun->RenderMesh(m_pd3dDevice, 0);
    sun->SetVisible(false, true);
  }
  states->SetTransform(D3DTS_PROJECTION, &projection);
  states->PopStates();
}
