// CRandomBlur.
//
//   offset table, strength mapping    process-wide, refilled by every construction
//   construction, parameters          CRandomBlur, SetStrength, SetParameters, SetSource
//   Blur                              ping-pong iterations, cached result, restore of the frame's target
//   RenderIteration                   one pass of the pattern into a cleared target
//   DrawStep, DrawSteps               one shifted copy, or several summed in the stage cascade
//   RestoreTarget                     render target 0, depth surface and viewport put back
#include "engine/render/BlurRender.h"

#include "engine/core/Log.h"
#include "engine/render/DeviceStateManager.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const char kUnit[] = "BlurRender";

// One table for all blurs: a blur always uses the table of the most recent construction.
std::vector<D3DXVECTOR2> s_offsetTable;
const size_t kOffsetCount = 10000;

// Strength mapping, written by every construction.
struct StrengthMapping {
  int mostIterations = 5;
  int mostSteps = 4;
  int threshold = 5;
  float dispersionPerUnit = 0.0001f;
  float baseDispersion = 0.000001f;
};
StrengthMapping s_mapping;

// A standard normal number by the Box-Muller cosine form over the C run-time generator.
float NormalRandom() {
  const float u = static_cast<float>(rand()) * 3.0512405e-5f + 0.0001f;  // [0.0001, 0.9999]
  const float angle = static_cast<float>(rand()) * 1.9175345e-4f;         // 2 pi / 32767
  return std::sqrt(-2.0f * std::log(u)) * std::cos(angle);
}

void RefillOffsetTable() {
  s_offsetTable.clear();
  s_offsetTable.reserve(kOffsetCount);
  for (size_t i = 0; i < kOffsetCount; ++i) {
    D3DXVECTOR2 entry;
    entry.y = NormalRandom();  // the first number drawn is y
    entry.x = NormalRandom();
    s_offsetTable.push_back(entry);
  }
}

const D3DXVECTOR2& TableEntry(int64_t index) {
  const int64_t count = static_cast<int64_t>(s_offsetTable.size());
  int64_t i = index % count;
  if (i < 0) i += count;
  return s_offsetTable[static_cast<size_t>(i)];
}

// The 8-bit weight of a step as the texture factor carries it.
DWORD WeightByte(float weight) {
  if (weight >= 1.0f) return 255;
  if (weight <= 0.0f) return 0;
  return static_cast<DWORD>(weight * 255.0f + 0.5f);
}

void LogError(unsigned line) { LogMessage("Error in %s, line %u\n", kUnit, line); }

}  // namespace

// ---- construction, parameters ----

CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int width, int height, bool cacheResult,
                         bool scaleWeights)
    : m_pd3dDevice(device), m_pSource(source), m_bCacheResult(cacheResult), m_bScaleWeights(scaleWeights) {
  CDeviceStateManager::Instance();
  m_bValid = true;
  if (!device || !source) {
    m_bValid = false;
    return;
  }

  IDirect3DSurface9* surface = nullptr;
  if (FAILED(device->GetRenderTarget(0, &surface))) {
    LogError(__LINE__);
    m_bValid = false;
  } else {
    surface->Release();
    m_pSavedRenderTarget = surface;
  }
  surface = nullptr;
  if (FAILED(device->GetDepthStencilSurface(&surface))) {
    LogError(__LINE__);
    m_bValid = false;
  } else {
    surface->Release();
    m_pSavedDepthSurface = surface;
  }
  if (FAILED(device->GetViewport(&m_SavedViewport))) m_bValid = false;

  D3DSURFACE_DESC desc = {};
  source->GetLevelDesc(0, &desc);
  UINT w = desc.Width, h = desc.Height;
  if (w == 0 || h == 0) LogMessage("CRandomBlur constructor. Width: %u; Height: %u\n", w, h);
  if (width != 0 && height != 0) {
    w = static_cast<UINT>(std::abs(static_cast<int64_t>(width)));
    h = static_cast<UINT>(std::abs(static_cast<int64_t>(height)));
    if (w == 0 || h == 0) LogMessage("CRandomBlur constructor. Width: %u; Height: %u\n", w, h);
  }

  for (CManagedTexturePtr& target : m_Targets)
    target = new CManagedTexture(w, h, desc.Format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);

  m_QuadRect = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  m_BlurViewport = {0, 0, w, h, 0.0f, 1.0f};
  if (w == 0 || h == 0) LogMessage("CRandomBlur constructor. Width: %u; Height: %u\n", w, h);

  RefillOffsetTable();
  s_mapping = StrengthMapping();
  m_fWeightScale = 1.0f;

  D3DCAPS9 caps = {};
  device->GetDeviceCaps(&caps);
  // The state cache keeps eight stages; no Direct3D 9 device samples more textures in one pass.
  m_nMaxTextures = std::min<int>(static_cast<int>(caps.MaxSimultaneousTextures), 8);
  m_nFloatsPerVertex = 2 * m_nMaxTextures + 4;
  m_nVertexStride = 4 * m_nFloatsPerVertex;
  m_pVertices = new float[6 * m_nFloatsPerVertex]();
  m_bSourceChanged = false;
}

CRandomBlur::~CRandomBlur() { delete[] m_pVertices; }

void CRandomBlur::SetStrength(int strength) {
  if (strength != m_nStrength) m_bUpToDate = false;
  m_nStrength = strength;
  if (strength <= 0) {
    m_nIterations = 0;
    m_nSteps = 0;
    m_fDispersion = 0.0f;
  } else if (strength < s_mapping.threshold) {
    // Single precision, as (most x s) x (1 / threshold), truncated.
    const float scale = 1.0f / static_cast<float>(s_mapping.threshold);
    const float s = static_cast<float>(strength);
    m_nIterations = static_cast<int>(static_cast<float>(s_mapping.mostIterations) * s * scale);
    m_nSteps = static_cast<int>(static_cast<float>(s_mapping.mostSteps) * s * scale);
    m_fDispersion = s_mapping.baseDispersion;
  } else {
    m_nIterations = s_mapping.mostIterations;
    m_nSteps = s_mapping.mostSteps;
    m_fDispersion =
        static_cast<float>(strength - s_mapping.threshold) * s_mapping.dispersionPerUnit + s_mapping.baseDispersion;
  }
}

void CRandomBlur::SetParameters(int iterations, int steps, float dispersion) {
  if (iterations != m_nIterations || steps != m_nSteps || dispersion != m_fDispersion) m_bUpToDate = false;
  m_fDispersion = dispersion;
  m_nIterations = std::max(iterations, 0);
  m_nSteps = std::max(steps, 0);
}

void CRandomBlur::SetSource(IDirect3DTexture9* texture) {
  m_pSource = texture;
  m_bSourceChanged = true;
}

// ---- Blur ----

void CRandomBlur::SaveTarget() {
  IDirect3DSurface9* surface = nullptr;
  m_pSavedRenderTarget = nullptr;
  if (FAILED(m_pd3dDevice->GetRenderTarget(0, &surface))) {
    m_bValid = false;
  } else {
    surface->Release();
    m_pSavedRenderTarget = surface;
  }
  surface = nullptr;
  m_pSavedDepthSurface = nullptr;
  if (FAILED(m_pd3dDevice->GetDepthStencilSurface(&surface))) {
    m_bValid = false;
  } else {
    surface->Release();
    m_pSavedDepthSurface = surface;
  }
  if (FAILED(m_pd3dDevice->GetViewport(&m_SavedViewport))) m_bValid = false;
}

// A failed iteration: the blur is dead for good, and the frame's own target goes back in place so
// that the rest of the frame is not drawn into the blur target.
IDirect3DTexture9* CRandomBlur::FailIteration(unsigned line) {
  LogError(line);
  m_bValid = false;
  RestoreTarget();
  return nullptr;
}

IDirect3DTexture9* CRandomBlur::Blur() {
  if (!m_bValid) return nullptr;
  SaveTarget();

  if (m_nSteps == 0 || m_nIterations == 0 || std::fabs(m_fDispersion) < 1e-7f) {
    RestoreTarget();
    return m_pSource;
  }

  if (!m_bCacheResult || !m_bUpToDate || m_bSourceChanged) {
    m_bSourceChanged = false;
    IDirect3DTexture9* dest = m_Targets[0]->GetTexture();
    if (!dest) return FailIteration(__LINE__);
    if (FAILED(RenderIteration(m_pSource, dest, 0))) return FailIteration(__LINE__);
    for (int i = 1; i < m_nIterations; ++i) {
      IDirect3DTexture9* from = m_Targets[(i + 1) % 2]->GetTexture();
      IDirect3DTexture9* to = m_Targets[i % 2]->GetTexture();
      if (!from || !to) return FailIteration(__LINE__);
      if (FAILED(RenderIteration(from, to, i))) return FailIteration(__LINE__);
    }
    if (FAILED(RestoreTarget())) return nullptr;
    m_bUpToDate = true;
  }
  return m_Targets[(m_nIterations + 1) % 2]->GetTexture();
}

HRESULT CRandomBlur::RestoreTarget() {
  HRESULT hr = m_pd3dDevice->SetRenderTarget(0, m_pSavedRenderTarget);
  if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetDepthStencilSurface(m_pSavedDepthSurface);
  if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetViewport(&m_SavedViewport);
  if (FAILED(hr)) {
    LogError(__LINE__);
    m_bValid = false;
    return hr;
  }
  return 0;
}

// ---- one iteration ----

void CRandomBlur::IterationMean(int iteration, float* mx, float* my) const {
  const int n = m_nSteps;
  float sx = 0.0f, sy = 0.0f;
  for (int k = 0; k < n; ++k) {
    const D3DXVECTOR2& e = TableEntry(static_cast<int64_t>(iteration) * n + k);
    sx += e.x;
    sy += e.y;
  }
  const float inv = 1.0f / static_cast<float>(n);
  *mx = sx * inv;
  *my = sy * inv;
}

void CRandomBlur::StepOffset(int step, int iteration, float mx, float my, float* u, float* v) const {
  const D3DXVECTOR2& e = TableEntry(step + static_cast<int64_t>(iteration) * m_nSteps);
  *u = (e.x - mx) * m_fDispersion + 0.5f / static_cast<float>(m_QuadRect.right);
  *v = (e.y - my) * m_fDispersion + 0.5f / static_cast<float>(m_QuadRect.bottom);
}

float CRandomBlur::StepWeight() const {
  float w = 1.0f / static_cast<float>(m_nSteps);
  if (m_bScaleWeights) w *= m_fWeightScale;
  return w;
}

HRESULT CRandomBlur::RenderIteration(IDirect3DTexture9* source, IDirect3DTexture9* dest, int iteration) {
  IDirect3DSurface9* surface = nullptr;
  HRESULT hr = dest->GetSurfaceLevel(0, &surface);
  if (SUCCEEDED(hr)) {
    hr = m_pd3dDevice->SetRenderTarget(0, surface);
    if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetDepthStencilSurface(nullptr);
    surface->Release();
  }
  if (FAILED(hr)) {
    LogError(__LINE__);
    m_bValid = false;
    return hr;
  }

  hr = m_pd3dDevice->SetViewport(&m_BlurViewport);
  if (FAILED(hr)) {
    D3DSURFACE_DESC desc = {};
    if (m_pSource) m_pSource->GetLevelDesc(0, &desc);
    LogMessage("ViewPort.W = %i, ViewPort.H = %i \n", static_cast<int>(m_BlurViewport.Width),
               static_cast<int>(m_BlurViewport.Height));
    LogMessage(" Texture.W = %i,  Texture.H = %i \n", static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    LogError(__LINE__);
    m_bValid = false;
    // The failure goes back to Blur, which restores the frame's target and gives up.
    return hr;
  }

  m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);

  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();
  states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  states->SetRenderState(D3DRS_ZENABLE, FALSE);
  states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);

  const int n = m_nSteps;
  if (n > 0 && !s_offsetTable.empty()) {
    float mx, my;
    IterationMean(iteration, &mx, &my);
    const float w = StepWeight();
    int k = 0;
    while (k < n) {
      if (n - k >= 2 && m_nMaxTextures >= 2) {
        const int m = std::min(m_nMaxTextures, n - k);
        DrawSteps(k, m, iteration, source, w);
        k += m;
      } else {
        float u, v;
        StepOffset(k, iteration, mx, my, &u, &v);
        DrawStep(u, v, source, w);
        k += 1;
      }
    }
  }

  states->PopStates();
  return 0;
}

// ---- draws ----

HRESULT CRandomBlur::DrawStep(float u, float v, IDirect3DTexture9* texture, float weight) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();
  states->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  states->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
  states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  m_pd3dDevice->SetTexture(0, texture);

  const DWORD g = WeightByte(weight);
  states->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, g, g, g));
  states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  states->SetTextureStageState(0, D3DTSS_COLOROP,
                               std::fabs(1.0f - weight) >= 1e-5f ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
  states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  states->SetRenderState(D3DRS_FOGENABLE, FALSE);
  states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  states->SetRenderState(D3DRS_ZENABLE, FALSE);
  states->SetRenderState(D3DRS_DEPTHBIAS, 0);

  const float left = static_cast<float>(m_QuadRect.left), top = static_cast<float>(m_QuadRect.top);
  const float right = static_cast<float>(m_QuadRect.right), bottom = static_cast<float>(m_QuadRect.bottom);
  const float vertices[6][6] = {
      {left, top, 0.0f, 1.0f, u, v},
      {right, top, 0.0f, 1.0f, u + 1.0f, v},
      {right, bottom, 0.0f, 1.0f, u + 1.0f, v + 1.0f},
      {left, top, 0.0f, 1.0f, u, v},
      {right, bottom, 0.0f, 1.0f, u + 1.0f, v + 1.0f},
      {left, bottom, 0.0f, 1.0f, u, v + 1.0f},
  };
  m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  m_pd3dDevice->SetVertexShader(nullptr);
  m_pd3dDevice->SetPixelShader(nullptr);
  const HRESULT hr = m_pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, 6 * sizeof(float));

  m_pd3dDevice->SetTexture(0, nullptr);
  states->PopStates();
  return hr;
}

HRESULT CRandomBlur::DrawSteps(int firstStep, int count, int iteration, IDirect3DTexture9* texture, float weight) {
  if (count < 2 || count > m_nMaxTextures) return E_FAIL;

  float mx, my;
  IterationMean(iteration, &mx, &my);

  // Corner and texture-coordinate base of the six vertices (two triangles).
  const float left = static_cast<float>(m_QuadRect.left), top = static_cast<float>(m_QuadRect.top);
  const float right = static_cast<float>(m_QuadRect.right), bottom = static_cast<float>(m_QuadRect.bottom);
  const float corners[6][4] = {
      {left, top, 0.0f, 0.0f},     {right, top, 1.0f, 0.0f},  {right, bottom, 1.0f, 1.0f},
      {left, top, 0.0f, 0.0f},     {right, bottom, 1.0f, 1.0f}, {left, bottom, 0.0f, 1.0f},
  };
  for (int i = 0; i < 6; ++i) {
    float* vertex = m_pVertices + i * m_nFloatsPerVertex;
    vertex[0] = corners[i][0];
    vertex[1] = corners[i][1];
    vertex[2] = 0.0f;
    vertex[3] = 1.0f;
    for (int j = 0; j < count; ++j) {
      float u, v;
      StepOffset(firstStep + j, iteration, mx, my, &u, &v);
      vertex[4 + 2 * j] = u + corners[i][2];
      vertex[5 + 2 * j] = v + corners[i][3];
    }
  }

  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();
  states->SetRenderState(D3DRS_FOGENABLE, FALSE);
  states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  states->SetRenderState(D3DRS_ZENABLE, FALSE);
  states->SetRenderState(D3DRS_DEPTHBIAS, 0);
  // The alpha byte carries the weight into MODULATEALPHA_ADDCOLOR of the later stages.
  const DWORD g = WeightByte(weight);
  states->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(g, g, g, g));

  states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  states->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  states->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
  states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  m_pd3dDevice->SetTexture(0, texture);

  for (int j = 1; j < count; ++j) {
    const DWORD stage = static_cast<DWORD>(j);
    states->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_CURRENT);
    states->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATEALPHA_ADDCOLOR);
    states->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    states->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    states->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    m_pd3dDevice->SetTexture(stage, texture);
  }
  if (count < 8) {
    states->SetTextureStageState(static_cast<DWORD>(count), D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(static_cast<DWORD>(count), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }

  m_pd3dDevice->SetFVF(GetTextureFVF(m_nMaxTextures));
  m_pd3dDevice->SetVertexShader(nullptr);
  m_pd3dDevice->SetPixelShader(nullptr);
  const HRESULT hr = m_pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, m_pVertices, m_nVertexStride);
  states->PopStates();
  return hr;
}

const std::vector<D3DXVECTOR2>& CRandomBlur::GetOffsetTable() { return s_offsetTable; }

DWORD CRandomBlur::GetTextureFVF(int count) {
  if (count == 0) return D3DFVF_XYZRHW;
  if (count >= 1 && count <= 8) return D3DFVF_XYZRHW | (static_cast<DWORD>(count) << D3DFVF_TEXCOUNT_SHIFT);
  LogMessage("CRandomBlur::GetTextureFVF bad texture count %d.\n", count);
  return D3DFVF_XYZRHW;
}
