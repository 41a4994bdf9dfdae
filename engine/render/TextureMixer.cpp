// TextureMixer.
//
//   construction, target        quad and index list, viewport of the target's size
//   Render                      technique choice, scrolling, target switch and its undoing
//   probes                      ValidateTechnique1/2/4/5
//   draws                       DrawTechnique1, DrawBlendPasses, DrawTechnique4, DrawInverseBlendPasses
#include "engine/render/TextureMixer.h"

#include "engine/core/Log.h"
#include "engine/render/DeviceStateManager.h"

#include <dxerr.h>

namespace {

const char kUnit[] = "TextureMixer";

void LogError(unsigned line) { LogMessage("Error in %s, line %u\n", kUnit, line); }

// Wrap correction of one coordinate: -5 once the high edge is past 5, +5 once the low edge is
// below -5, so the coordinates stay small without a visible jump (the textures wrap).
float WrapCorrection(float highEdge, float lowEdge) {
  float correction = 0.0f;
  if (highEdge > 5.0f) correction -= 5.0f;
  if (lowEdge < -5.0f) correction += 5.0f;
  return correction;
}

bool Validate(IDirect3DDevice9* device, HRESULT* result) {
  DWORD passes = 0;
  *result = device->ValidateDevice(&passes);
  return *result == D3D_OK;
}

}  // namespace

// ---- construction, target ----

TextureMixer::TextureMixer(IDirect3DTexture9* layer1, IDirect3DTexture9* layer2, IDirect3DTexture9* target)
    : m_Timer(nullptr, 1.0f), m_pLayer1(layer1), m_pLayer2(layer2), m_pTarget(target) {
  if (target) {
    D3DSURFACE_DESC desc = {};
    target->GetLevelDesc(0, &desc);
    m_Viewport.Width = desc.Width;
    m_Viewport.Height = desc.Height;
    BuildQuad();
  }
  m_Indices = {0, 1, 2, 2, 3, 0};
  m_nIndexCount = static_cast<uint16_t>(m_Indices.size());
}

void TextureMixer::BuildQuad() {
  const float w = static_cast<float>(m_Viewport.Width), h = static_cast<float>(m_Viewport.Height);
  m_Vertices = {
      {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0, 0.0f, 0.0f, 0.0f, 0.0f},
      {w, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0, 1.0f, 0.0f, 1.0f, 0.0f},
      {w, h, 0.0f, 1.0f, 0xFFFFFFFF, 0, 1.0f, 1.0f, 1.0f, 1.0f},
      {0.0f, h, 0.0f, 1.0f, 0xFFFFFFFF, 0, 0.0f, 1.0f, 0.0f, 1.0f},
  };
  m_nVertexCount = static_cast<uint16_t>(m_Vertices.size());
}

void TextureMixer::SetTargetTexture(IDirect3DTexture9* target) {
  m_pTarget = target;
  if (!target) {
    // Nothing to draw into: Render fails as it does before the first target.
    m_Vertices.clear();
    return;
  }
  D3DSURFACE_DESC desc = {};
  target->GetLevelDesc(0, &desc);
  if (!m_Vertices.empty() && desc.Width == m_Viewport.Width && desc.Height == m_Viewport.Height) return;
  m_Viewport.Width = desc.Width;
  m_Viewport.Height = desc.Height;
  BuildQuad();
}

void TextureMixer::SetMixMode(unsigned mode) {
  m_nMixMode = mode;
  m_bReselect = true;
}

// ---- Render ----

bool TextureMixer::ChooseTechnique() {
  switch (m_nMixMode) {
    case 2:
      if (!ValidateTechnique5()) return false;
      m_nTechnique = 5;
      return true;
    case 1:
      if (!ValidateTechnique4()) return false;
      m_nTechnique = 4;
      return true;
    default:
      if (ValidateTechnique1()) {
        m_nTechnique = 1;
      } else if (ValidateTechnique2()) {
        m_nTechnique = 2;
      } else {
        return false;
      }
      return true;
  }
}

void TextureMixer::Scroll(float dt) {
  const float cs1 = WrapCorrection(m_Vertices[1].s1, m_Vertices[0].s1);
  const float ct1 = WrapCorrection(m_Vertices[3].t1, m_Vertices[0].t1);
  const float cs2 = WrapCorrection(m_Vertices[1].s2, m_Vertices[0].s2);
  const float ct2 = WrapCorrection(m_Vertices[3].t2, m_Vertices[0].t2);
  for (Vertex& v : m_Vertices) {
    v.s1 += dt * m_Speed1.x + cs1;
    v.t1 += dt * m_Speed1.y + ct1;
    v.s2 += dt * m_Speed2.x + cs2;
    v.t2 += dt * m_Speed2.y + ct2;
  }
}

namespace {

// Puts back what Render switched, each part even when an earlier one fails; the first failure is
// the result.
HRESULT PutBack(IDirect3DDevice9* device, IDirect3DSurface9* target, IDirect3DSurface9* depth,
                const D3DVIEWPORT9& viewport) {
  HRESULT result = D3D_OK;
  HRESULT hr = device->SetRenderTarget(0, target);
  if (FAILED(hr)) {
    LogError(__LINE__);
    result = hr;
  }
  hr = device->SetDepthStencilSurface(depth);
  if (FAILED(hr)) {
    LogError(__LINE__);
    if (SUCCEEDED(result)) result = hr;
  }
  hr = device->SetViewport(&viewport);
  if (FAILED(hr)) {
    LogError(__LINE__);
    if (SUCCEEDED(result)) result = hr;
  }
  return result;
}

void ReleaseSaved(IDirect3DSurface9* target, IDirect3DSurface9* depth) {
  if (target) target->Release();
  if (depth) depth->Release();
}

}  // namespace

HRESULT TextureMixer::Render(IDirect3DDevice9* device) {
  if (m_Vertices.empty() || !m_pTarget || !device) return E_FAIL;

  if (m_bReselect) {
    // A refusal keeps reselect set: the probes run (and log) again on the next call.
    if (!ChooseTechnique()) return E_FAIL;
    m_bReselect = false;
  } else if (m_nTechnique == 0) {
    return E_FAIL;
  }

  Scroll(m_Timer.GetDelta());

  // Switch to the target; from here on every exit puts back what was switched and lets go of the
  // saved surfaces.
  D3DVIEWPORT9 savedViewport;
  if (FAILED(device->GetViewport(&savedViewport))) {
    LogError(__LINE__);
    return E_FAIL;
  }
  IDirect3DSurface9* savedTarget = nullptr;
  if (FAILED(device->GetRenderTarget(0, &savedTarget))) {
    LogError(__LINE__);
    return E_FAIL;
  }
  IDirect3DSurface9* savedDepth = nullptr;
  if (FAILED(device->GetDepthStencilSurface(&savedDepth))) {
    LogError(__LINE__);
    ReleaseSaved(savedTarget, nullptr);
    return E_FAIL;
  }
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(m_pTarget->GetSurfaceLevel(0, &surface))) {
    LogError(__LINE__);
    ReleaseSaved(savedTarget, savedDepth);
    return E_FAIL;
  }
  HRESULT hr = device->SetRenderTarget(0, surface);
  surface->Release();
  if (FAILED(hr)) {
    LogError(__LINE__);
    ReleaseSaved(savedTarget, savedDepth);
    return E_FAIL;
  }
  if (FAILED(device->SetDepthStencilSurface(nullptr))) {
    LogError(__LINE__);
    PutBack(device, savedTarget, savedDepth, savedViewport);
    ReleaseSaved(savedTarget, savedDepth);
    return E_FAIL;
  }
  if (FAILED(device->SetViewport(&m_Viewport))) {
    LogError(__LINE__);
    PutBack(device, savedTarget, savedDepth, savedViewport);
    ReleaseSaved(savedTarget, savedDepth);
    return E_FAIL;
  }

  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();
  states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  states->SetRenderState(D3DRS_ZENABLE, FALSE);
  states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  states->SetRenderState(D3DRS_FOGENABLE, FALSE);
  states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetFVF(kFVF);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);

  switch (m_nTechnique) {
    case 1: DrawTechnique1(device); break;
    case 2: DrawBlendPasses(device); break;
    case 4: DrawTechnique4(device); break;
    case 5: DrawInverseBlendPasses(device); break;
    default: break;
  }

  hr = PutBack(device, savedTarget, savedDepth, savedViewport);
  states->PopStates();
  ReleaseSaved(savedTarget, savedDepth);
  return FAILED(hr) ? E_FAIL : D3D_OK;
}

// ---- draws ----

void TextureMixer::Draw(IDirect3DDevice9* device) {
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, m_nVertexCount, m_nIndexCount / 3, m_Indices.data(),
                                 D3DFMT_INDEX16, m_Vertices.data(), sizeof(Vertex));
}

namespace {

void WrapSamplers01(CDeviceStateManager* states) {
  for (DWORD sampler = 0; sampler < 2; ++sampler) {
    states->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    states->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
}

void DisableStage(CDeviceStateManager* states, DWORD stage) {
  states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
  states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Stage 0 takes its colour from the texture, with the first coordinate set.
void SelectLayer1Color(CDeviceStateManager* states) {
  states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
}

void SelectTextureAlpha(CDeviceStateManager* states) {
  states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

// Stage 0's alpha is the mix factor, through the texture factor; no texture transform.
void SelectFactorAlpha(CDeviceStateManager* states, uint8_t mixFactor) {
  states->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(mixFactor, 0, 0, 0));
  states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  states->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

// Stage 1 multiplies layer 2 (second coordinate set) into stage 0's colour by `op`.
void SetLayer2Stage(CDeviceStateManager* states, DWORD op) {
  states->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  states->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  states->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  states->SetTextureStageState(1, D3DTSS_COLOROP, op);
  states->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

void LogRefusal(int technique, HRESULT hr) {
  LogMessage("TextureMixer: ValidateDevice on tech %d failed(Error: %s)\n", technique, DXGetErrorString(hr));
}

// Runs one probe inside its own undo level on `device` (null: refused); `release` gives back the
// reference the caller took on the device.
template <class Body>
bool RunProbe(IDirect3DDevice9* device, bool release, Body body) {
  if (!device) return false;
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();
  const bool ok = body(states);
  states->PopStates();
  if (release) device->Release();
  return ok;
}

}  // namespace

// Layer 1 alone on stage 0; with layer 2, stage 1 combines it by `op`.
void TextureMixer::DrawOnePass(IDirect3DDevice9* device, DWORD op) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  if (m_pLayer2) {
    SetLayer2Stage(states, op);
    states->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    DisableStage(states, 2);
    device->SetTexture(1, m_pLayer2);
  }
  Draw(device);
}

void TextureMixer::DrawTechnique1(IDirect3DDevice9* device) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();
  WrapSamplers01(states);
  SelectLayer1Color(states);
  SelectFactorAlpha(states, m_nMixFactor);
  DisableStage(states, 1);
  device->SetTexture(0, m_pLayer1);
  states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  DrawOnePass(device, D3DTOP_MODULATE);
  states->PopStates();
}

void TextureMixer::DrawTechnique4(IDirect3DDevice9* device) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();
  WrapSamplers01(states);
  SelectLayer1Color(states);
  SelectTextureAlpha(states);
  DisableStage(states, 1);
  device->SetTexture(0, m_pLayer1);
  DrawOnePass(device, D3DTOP_MODULATE2X);
  states->PopStates();
}

void TextureMixer::SetFirstBlendPass(IDirect3DDevice9* device) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  WrapSamplers01(states);
  SelectLayer1Color(states);
  SelectTextureAlpha(states);
  states->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
  states->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  DisableStage(states, 1);
  device->SetTexture(0, m_pLayer1);
}

void TextureMixer::SetSecondBlendPass(IDirect3DDevice9* device, bool inverse) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
  SelectFactorAlpha(states, m_nMixFactor);
  if (inverse) {
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
  }
  device->SetTexture(0, m_pLayer2);
}

void TextureMixer::DrawTwoPasses(IDirect3DDevice9* device, bool inverse) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();
  SetFirstBlendPass(device);
  Draw(device);
  if (m_pLayer2) {
    SetSecondBlendPass(device, inverse);
    Draw(device);
  }
  states->PopStates();
}

void TextureMixer::DrawBlendPasses(IDirect3DDevice9* device) { DrawTwoPasses(device, false); }

void TextureMixer::DrawInverseBlendPasses(IDirect3DDevice9* device) { DrawTwoPasses(device, true); }

// ---- probes ----

IDirect3DDevice9* TextureMixer::Layer2Device() {
  IDirect3DDevice9* device = nullptr;
  if (FAILED(m_pLayer2->GetDevice(&device))) return nullptr;
  return device;
}

bool TextureMixer::ValidateTechnique1() {
  if (!m_pLayer2) return true;
  IDirect3DDevice9* device = Layer2Device();
  return RunProbe(device, true, [&](CDeviceStateManager* states) {
    SelectLayer1Color(states);
    SelectFactorAlpha(states, m_nMixFactor);
    device->SetTexture(0, m_pLayer1);
    // Kept as it is: this probe asks for a factor blend of layer 1 with itself, while technique 1
    // draws a modulation of the two layers.
    states->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    states->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
    states->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(1, m_pLayer1);
    DisableStage(states, 2);
    HRESULT hr;
    const bool ok = Validate(device, &hr);
    if (!ok) LogRefusal(1, hr);
    return ok;
  });
}

bool TextureMixer::ValidateTechnique2() {
  if (!m_pLayer2) return true;
  IDirect3DDevice9* device = Layer2Device();
  return RunProbe(device, true, [&](CDeviceStateManager* states) {
    auto setStage0 = [&] {
      SelectLayer1Color(states);
      states->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(m_nMixFactor, 0, 0, 0));
      states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
      states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      device->SetTexture(0, m_pLayer1);
    };
    setStage0();
    DisableStage(states, 1);
    HRESULT hr;
    if (!Validate(device, &hr)) {
      LogMessage("TextureMixer: this device doesn't support mix two textures in two stages\n");
      return false;
    }
    setStage0();
    device->SetTexture(1, m_pLayer2);
    DisableStage(states, 1);
    const bool ok = Validate(device, &hr);
    if (!ok) LogRefusal(2, hr);
    return ok;
  });
}

bool TextureMixer::ValidateTechnique4() {
  if (!m_pLayer2) return true;
  IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice();
  return RunProbe(device, false, [&](CDeviceStateManager* states) {
    SelectLayer1Color(states);
    SelectTextureAlpha(states);
    device->SetTexture(0, m_pLayer1);
    SetLayer2Stage(states, D3DTOP_MODULATE2X);
    device->SetTexture(1, m_pLayer2);
    DisableStage(states, 2);
    HRESULT hr;
    const bool ok = Validate(device, &hr);
    if (!ok) LogRefusal(4, hr);
    return ok;
  });
}

bool TextureMixer::ValidateTechnique5() {
  if (!m_pLayer2) return true;
  IDirect3DDevice9* device = Layer2Device();
  return RunProbe(device, true, [&](CDeviceStateManager*) {
    SetFirstBlendPass(device);
    HRESULT hr;
    bool ok = Validate(device, &hr);
    if (ok) {
      SetSecondBlendPass(device, true);
      ok = Validate(device, &hr);
    }
    if (!ok) LogRefusal(5, hr);
    return ok;
  });
}
