// Material pass application: the face of Material the drawing code uses every frame.
#include "engine/effects/Material.h"

#include "engine/core/Log.h"
#include "engine/effects/MaterialScene.h"
#include "engine/render/DeviceStateManager.h"

#include <cstring>

namespace {
float g_fMultipassDepthBias = 0.001f;

enum { LPosition = 0, LDiffuse, LAmbient, LSpecular, LRangeValues, LAttenuations, LRange, LShaderParameters };

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof(d));
  return d;
}
}  // namespace

void SetMultipassDepthBias(float bias) { g_fMultipassDepthBias = bias; }
float GetMultipassDepthBias() { return g_fMultipassDepthBias; }

Technique* Material::GetTechnique() {
  if (m_bDirty) Update();
  return m_EffectState.techniqueValid ? m_EffectState.technique : nullptr;
}

int Material::GetPassCount() {
  if (m_bDirty) Update();
  return m_EffectState.techniqueValid ? PassCount() : 0;
}

// With OmniPass: P per enabled light slot, after the A ambient passes. A technique without passes
// has no light passes at all (no division by zero later).
int Material::PassCount() const {
  const MaterialEffectState& s = m_EffectState;
  if (!s.technique) return 1;
  const int p = s.technique->GetPassCount();
  if (!s.omniPass) return p;
  const int a = s.ambientTechnique.GetPassCount();
  if (p == 0) return a;
  return p * CDeviceStateManager::Instance()->GetEnabledLightCount() + a;
}

bool Material::NeedsTangentFrame() const {
  const Technique* t = m_EffectState.technique;
  if (!t) return false;
  for (const EffectPass& pass : t->GetPasses())
    if (pass.GetStreamUsage(EffectPass::SU_Tangent)) return true;
  return false;
}

HRESULT Material::ApplyPass(IDirect3DDevice9* device, int pass) {
  if (m_bDirty) Update();
  MaterialEffectState& s = m_EffectState;
  if (!s.techniqueValid) return E_FAIL;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  if (!device) device = cache->GetDevice();
  if (!device) return E_FAIL;
  device->SetMaterial(&m_Material);
  cache->SetRenderState(D3DRS_ALPHAREF, DWORD(m_nAlphaRef));
  cache->SetRenderState(D3DRS_CULLMODE, m_bTwoSided ? D3DCULL_NONE : D3DCULL_CCW);
  UpdateIntVariables();
  if (!s.effectFound && s.reportSelectionFailure) {
    LogMessage("%s: FAILED to find suitable effect \"%s\" with maps:", MaterialScene::GetCurrentObjectName().c_str(),
               s.effectNameTemplate.c_str());
    for (const MaterialMapEntry& e : s.mapEntries)
      if (e.enabled) LogMessage(" %s", e.name.c_str());
    LogMessage("\n");
    s.reportSelectionFailure = false;
  }
  if (!s.technique) {
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  } else {
    const int a = s.omniPass ? s.ambientTechnique.GetPassCount() : 0;
    const int p = s.technique->GetPassCount();
    int techniquePass = pass;
    if (s.omniPass && pass >= a) techniquePass = p > 0 ? (pass - a) % p : -1;
    for (auto& record : s.texCoordIndices) {
      const int32_t now = int32_t(s.mapEntries[record.first].map->GetTexCoordIndex());
      if (now != record.second) {
        s.texCoordChanged = true;
        record.second = now;
      }
    }
    ApplyMaps(GetPassLight(pass));
    if (s.omniPass)
      ApplyOmniPass(pass);
    else
      s.technique->ApplyPass(techniquePass);
  }
  if (s.texCoordChanged) {
    s.effect.m_MetaText.m_OutputText.clear();
    s.effect.m_MetaText.m_bCompiled = false;
    s.texCoordChanged = false;
    m_bDirty = true;
  }
  return S_OK;
}

void Material::UpdateIntVariables() {
  for (auto& iv : m_IntVariables) {
    MaterialIntVariable& v = iv.second;
    if (!v.variable) {
      if (Technique* t = GetTechnique()) v.variable = t->GetVariable(iv.first);
    }
    if (v.variable) v.variable->SetDWORD(DWORD(v.value));
  }
}

int Material::GetPassLight(int pass) const {
  const MaterialEffectState& s = m_EffectState;
  const int a = s.omniPass ? s.ambientTechnique.GetPassCount() : 0;
  const int p = s.technique ? s.technique->GetPassCount() : 0;
  if (p == 0) return -1;
  int n = (pass - a) / p;
  const CDeviceStateManager* cache = CDeviceStateManager::Instance();
  for (int slot = 0; slot < 8; ++slot) {
    if (!cache->IsLightEnabled(DWORD(slot))) continue;
    if (n == 0) return slot;
    --n;
  }
  return -1;
}

void Material::ApplyMaps(int lightIndex) {
  MaterialEffectState& s = m_EffectState;
  for (size_t i = 0; i < s.mapEntries.size() && i < s.mapBindings.size(); ++i) {
    if (!s.mapEntries[i].enabled) continue;
    s.mapEntries[i].map->UpdateTextureTransform();
    s.mapBindings[i].Apply(s.mapEntries[i].map, false);
  }
  ApplyStandardVariables(lightIndex);
}

void Material::ApplyOmniPass(int pass) {
  MaterialEffectState& s = m_EffectState;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  const int a = s.ambientTechnique.GetPassCount();
  const auto& e = s.mapEntries;
  if (pass < a) {
    if (!s.DiffuseAlpha.GetTextures().empty())
      s.ambientDiffuse.Apply(&s.DiffuseAlpha, true);
    else if (!s.Diffuse.GetTextures().empty())
      s.ambientDiffuse.Apply(&s.Diffuse, true);
    if (e[SlotLight].enabled) s.ambientLight.Apply(&s.Light, true);
    if (e[SlotEnvironment].enabled) {
      s.ambientEnvironment.Apply(&s.Environment, true);
      if (e[SlotBump].enabled) s.ambientBump.Apply(&s.Bump, true);
      if (e[SlotEnvironmentAlpha].enabled) s.ambientEnvironmentAlpha.Apply(&s.EnvironmentAlpha, true);
    }
    if (s.ambientTextureFactor) s.ambientTextureFactor->SetDWORD(cache->GetRenderState(D3DRS_AMBIENT));
    s.ambientTechnique.ApplyPass(pass);
    cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    cache->SetRenderState(D3DRS_LIGHTING, FALSE);
  } else {
    const int slot = GetPassLight(pass);
    if (slot < 0)
      LogMessage("FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                 m_Name.c_str());
    else
      SetLightVariables(slot);
    const int p = s.technique->GetPassCount();
    if (p > 0) {
      const int techniquePass = (pass - a) % p;
      if (techniquePass >= 0 && techniquePass < p) s.technique->GetPass(techniquePass).Apply();
    }
  }
  cache->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
  cache->SetRenderState(D3DRS_DEPTHBIAS, pass == 0 ? FloatBits(0.0f) : FloatBits(g_fMultipassDepthBias));
}

void Material::SetLightVariables(int slot) {
  MaterialEffectState& s = m_EffectState;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  const D3DLIGHT9& light = cache->GetLight(DWORD(slot)).light;
  D3DMATERIAL9 m = m_Material;
  if (IDirect3DDevice9* device = cache->GetDevice()) device->GetMaterial(&m);
  EffectVariablePtr* v = s.lightVariables;
  if (v[LPosition]) v[LPosition]->SetVector(D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0.0f));
  if (v[LAmbient])
    v[LAmbient]->SetVector(D3DXVECTOR4(m.Ambient.r * light.Ambient.r, m.Ambient.g * light.Ambient.g,
                                       m.Ambient.b * light.Ambient.b, m.Ambient.a * light.Ambient.a));
  if (v[LDiffuse])
    v[LDiffuse]->SetVector(D3DXVECTOR4(m.Diffuse.r * light.Diffuse.r, m.Diffuse.g * light.Diffuse.g,
                                       m.Diffuse.b * light.Diffuse.b, m.Diffuse.a * light.Diffuse.a));
  if (v[LSpecular])
    v[LSpecular]->SetVector(D3DXVECTOR4(m.Specular.r * light.Specular.r, m.Specular.g * light.Specular.g,
                                        m.Specular.b * light.Specular.b, m.Specular.a * light.Specular.a));
  if (v[LRangeValues])
    v[LRangeValues]->SetVector(D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2,
                                           float(0.04 / double(light.Attenuation1))));
  if (v[LAttenuations])
    v[LAttenuations]->SetVector(D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f));
}
