#include "engine/effects/PostEffects.h"

#include "engine/core/Log.h"
#include "engine/core/NumericConversion.h"
#include "engine/core/Storage.h"
#include "engine/effects/EffectManager.h"
#include "engine/render/BlurRender.h"
#include "engine/render/DXUtil.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/tuning/TuningControl.h"

namespace {
// Texture coordinates only; the effects' vertex shaders place them on the screen.
const float kQuad[12] = {0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1};

const D3DMATERIAL9& WhiteMaterial() {
  static const D3DMATERIAL9 m = {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1.0f};
  return m;
}

// "Posteffect" or "Bloom" from the manager, or null (said once per process and name).
Effect* FindPostEffect(const char* name, bool& reported) {
  Effect* effect = GetEffectManager(Storage::GetMainStorage())->GetEffect(name);
  if (effect && !effect->m_Techniques.empty()) return effect;
  if (!reported) {
    reported = true;
    LogMessage("Post effect \"%s\" missing or without technique\n", name);
  }
  return nullptr;
}

bool g_bReportedPosteffect = false;
bool g_bReportedBloom = false;

// Pass callback, pass 0, the quad.
void DrawQuad(IDirect3DDevice9* device, Technique& technique) {
  if (technique.m_PassCallback) technique.m_PassCallback(technique);
  if (technique.GetPassCount() > 0) technique.GetPass(0).Apply();
  device->SetFVF(D3DFVF_TEX1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kQuad, 8);
}
}  // namespace

// ---- Posteffect ----

Posteffect::Posteffect() : m_Name("Effect") {}
Posteffect::~Posteffect() = default;

// ---- BloomEffect ----

BloomEffect::BloomEffect() : m_Lifetime(std::make_shared<BloomEffect*>(this)) { m_Name = "Bloom"; }

BloomEffect::~BloomEffect() = default;

bool BloomEffect::Init(unsigned width, unsigned height, TuningControl& tuning, const std::string& prefix) {
  m_Composite = {0, 0, LONG(width), LONG(height)};
  const unsigned w = width / 2, h = height / 2;
  Effect* effect = FindPostEffect("Bloom", g_bReportedBloom);
  if (!effect) return false;
  m_Effect = *effect;
  m_Technique = m_Effect.m_Techniques[0];
  m_Technique.BindTuning(tuning, prefix + ".");
  IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice();
  if (FAILED(m_Bright.Create(device, false, w, h, false, false, D3DFORMAT(0), nullptr))) return false;
  m_pBlur.reset(new CRandomBlur(device, m_Bright.GetTexture(), int(w), int(h), false, false));
  std::weak_ptr<BloomEffect*> self = m_Lifetime;
  tuning.AddParameterLink(prefix + ".BlurStrength", [self](float value) {
    if (std::shared_ptr<BloomEffect*> bloom = self.lock())
      if ((*bloom)->m_pBlur) (*bloom)->m_pBlur->SetStrength(TruncateToInteger<int>(value));
  });
  m_bInitialised = true;
  return true;
}

void BloomEffect::SetParameters(float threshold, float range, float strength, int blur) {
  m_Technique.SetVector("Params", D3DXVECTOR4(threshold, range, strength, 0.0f));
  if (blur >= 0 && m_pBlur) m_pBlur->SetStrength(blur);
}

void BloomEffect::Render() {
  if (!m_bInitialised) return;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  IDirect3DDevice9* device = cache->GetDevice();
  if (!device) return;
  m_Bright.BeginRender(true);
  cache->PushStates();
  device->SetMaterial(&WhiteMaterial());
  m_Technique.SetTexture("Diffuse", m_pSource);
  DrawQuad(device, m_Technique);
  cache->PopStates();
  m_Bright.EndRender();
  if (!m_pBlur) return;
  m_pBlur->SetSource(m_Bright.GetTexture());
  DXUtil::DrawScreenQuad(device, m_Composite, m_pBlur->Blur(), 255, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true,
                         D3DCOLOR_ARGB(255, 255, 255, 255));
}

// ---- OffscreenRenderer ----

OffscreenRenderer::OffscreenRenderer() = default;
OffscreenRenderer::~OffscreenRenderer() = default;

bool OffscreenRenderer::Create(unsigned width, unsigned height, TuningControl& tuning, const std::string& name) {
  m_nWidth = width;
  m_nHeight = height;
  m_Name = name;
  m_pTuning = &tuning;
  IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice();
  if (FAILED(m_Target.Create(device, true, width, height, true, true, D3DFMT_A16B16G16R16F, nullptr))) {
    m_bFailed = true;
    return false;
  }
  Effect* effect = FindPostEffect("Posteffect", g_bReportedPosteffect);
  if (!effect) {
    m_bFailed = true;
    return false;
  }
  m_Effect = *effect;
  m_Technique = m_Effect.m_Techniques[0];
  m_Technique.BindTuning(tuning, name + ".Technique.");
  m_Technique.SetTexture("Diffuse", m_Target.GetTexture());
  m_Technique.SetVector("params", D3DXVECTOR4(-0.5f / float(width), -0.5f / float(height), 0.0f, 0.0f));
  m_bCreated = true;
  return true;
}

void OffscreenRenderer::AddPosteffect(std::shared_ptr<Posteffect> effect) {
  if (!effect) return;
  if (!effect->IsInitialised() && m_pTuning)
    effect->Init(m_nWidth, m_nHeight, *m_pTuning, m_Name + "." + effect->GetName());
  if (effect->IsInitialised()) m_Posteffects.push_back(std::move(effect));
}

bool OffscreenRenderer::BeginRender() {
  if (m_bCreated && !m_bFailed && FAILED(m_Target.BeginRender(true))) m_bFailed = true;
  return m_bCreated && !m_bFailed;
}

void OffscreenRenderer::EndRender() {
  if (m_bCreated && !m_bFailed) m_Target.EndRender();
  IDirect3DTexture9* current = m_Target.GetTexture();
  for (const auto& effect : m_Posteffects) {
    effect->SetSource(current);
    current = effect->GetSource();
  }
}

void OffscreenRenderer::Render() {
  if (!m_bCreated || m_bFailed) return;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  IDirect3DDevice9* device = cache->GetDevice();
  if (!device) return;
  device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
  cache->PushStates();
  device->SetMaterial(&WhiteMaterial());
  m_Technique.SetTexture("Diffuse", m_Target.GetTexture());
  DrawQuad(device, m_Technique);
  cache->PopStates();
  for (const auto& effect : m_Posteffects) effect->Render();
}

void OffscreenRenderer::SetExposure(float exposure) {
  m_Technique.SetVector("exposure", D3DXVECTOR4(exposure, 0.0f, 0.0f, 0.0f));
}
