// The device state cache: construction, the default table of SetDevice, cached setters with undo
// levels, transforms, lights and the user clip plane. The device reset and the counted creators
// are in DeviceObject.cpp.
//
//   Instance, construction      static storage; everything zero, transforms identity
//   SetDevice                   the Direct3D 9 default values, without a device call
//   setters, Push/PopStates     compare, record once per level, call, store
//   transforms, lights          slots and records
//   clip plane                  world space or clip space for vertex shaders
#include "engine/render/DeviceStateManager.h"

#include <cassert>
#include <cstring>

namespace {

inline DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

// Set once the static instance is gone, so late device objects do not touch freed storage.
bool g_bDeviceStateManagerDestroyed = false;

namespace {
struct ManagerStorage {
  CDeviceStateManager manager;
  ~ManagerStorage() { g_bDeviceStateManagerDestroyed = true; }
};
}  // namespace

CDeviceStateManager* CDeviceStateManager::Instance() {
  static ManagerStorage storage;
  return &storage.manager;
}

// ---- construction ----

CDeviceStateManager::CDeviceStateManager()
    : m_stageStates(), m_stageUndo(), m_samplerStates(), m_samplerUndo(), m_renderStates(), m_renderUndo() {
  for (D3DXMATRIX& m : m_transforms) D3DXMatrixIdentity(&m);
  for (LightRecord& record : m_lights) {
    std::memset(&record, 0, sizeof record);
    record.light.Type = D3DLIGHT_POINT;
  }
  std::memset(&m_clipPlane, 0, sizeof m_clipPlane);
  std::memset(&m_worldPlane, 0, sizeof m_worldPlane);
}

// ---- binding ----

void CDeviceStateManager::SetDevice(IDirect3DDevice9* device) {
  m_pd3dDevice = device;

  static const struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } kRenderDefaults[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},
      {D3DRS_FILLMODE, D3DFILL_SOLID},
      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRS_ZWRITEENABLE, TRUE},
      {D3DRS_ALPHATESTENABLE, FALSE},
      {D3DRS_LASTPIXEL, TRUE},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHAREF, 0},
      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {D3DRS_DITHERENABLE, FALSE},
      {D3DRS_ALPHABLENDENABLE, FALSE},
      {D3DRS_FOGENABLE, FALSE},
      {D3DRS_SPECULARENABLE, FALSE},
      {D3DRS_FOGCOLOR, 0},
      {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
      {D3DRS_FOGSTART, FloatBits(1.0f)},
      {D3DRS_FOGEND, FloatBits(1.0f)},
      {D3DRS_FOGDENSITY, FloatBits(1.0f)},
      {D3DRS_RANGEFOGENABLE, FALSE},
      {D3DRS_STENCILENABLE, FALSE},
      {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
      {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
      {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
      {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
      {D3DRS_STENCILREF, 0},
      {D3DRS_STENCILMASK, 0xFFFFFFFF},
      {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
      {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
      {D3DRS_WRAP0, 0},
      {D3DRS_WRAP1, 0},
      {D3DRS_WRAP2, 0},
      {D3DRS_WRAP3, 0},
      {D3DRS_WRAP4, 0},
      {D3DRS_WRAP5, 0},
      {D3DRS_WRAP6, 0},
      {D3DRS_WRAP7, 0},
      {D3DRS_CLIPPING, TRUE},
      {D3DRS_LIGHTING, TRUE},
      {D3DRS_AMBIENT, 0},
      {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
      {D3DRS_COLORVERTEX, TRUE},
      {D3DRS_LOCALVIEWER, TRUE},
      {D3DRS_NORMALIZENORMALS, FALSE},
      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
      {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
      {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRS_VERTEXBLEND, 0},
      {D3DRS_CLIPPLANEENABLE, 0},
      {D3DRS_POINTSIZE, FloatBits(1.0f)},
      {D3DRS_POINTSIZE_MIN, FloatBits(1.0f)},
      {D3DRS_POINTSPRITEENABLE, FALSE},
      {D3DRS_POINTSCALEENABLE, FALSE},
      {D3DRS_POINTSCALE_A, FloatBits(1.0f)},
      {D3DRS_POINTSCALE_B, FloatBits(1.0f)},
      {D3DRS_POINTSCALE_C, FloatBits(1.0f)},
      {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
      {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
      {D3DRS_PATCHEDGESTYLE, 0},
      {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE},
      {D3DRS_POINTSIZE_MAX, 0},
      {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
      {D3DRS_COLORWRITEENABLE, 0xF},
      {D3DRS_TWEENFACTOR, 0},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_DEPTHBIAS, 0},
  };
  for (const auto& entry : kRenderDefaults) m_renderStates[entry.state] = entry.value;

  for (DWORD stage = 0; stage < kStages; ++stage) {
    DWORD* s = &m_stageStates[stage * kStageStates];
    s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    s[D3DTSS_BUMPENVMAT00] = 0;
    s[D3DTSS_BUMPENVMAT01] = 0;
    s[D3DTSS_BUMPENVMAT10] = 0;
    s[D3DTSS_BUMPENVMAT11] = 0;
    s[D3DTSS_TEXCOORDINDEX] = stage;
    s[D3DTSS_BUMPENVLSCALE] = 0;
    s[D3DTSS_BUMPENVLOFFSET] = 0;
    s[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }

  for (DWORD sampler = 0; sampler < kSamplers; ++sampler) {
    DWORD* s = &m_samplerStates[sampler * kSamplerStates];
    s[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    s[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_BORDERCOLOR] = 0;
    s[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    s[D3DSAMP_MIPMAPLODBIAS] = 0;
    s[D3DSAMP_MAXMIPLEVEL] = 0;
    s[D3DSAMP_MAXANISOTROPY] = 1;
    s[D3DSAMP_SRGBTEXTURE] = 0;
    s[D3DSAMP_ELEMENTINDEX] = 0;
    s[D3DSAMP_DMAPOFFSET] = 0;
  }
}

// ---- states ----

namespace {

// Records the value a state had before its first change in this undo level.
template <class Level, class Entry>
inline void RecordOnce(Level& level, unsigned index, const Entry& entry) {
  if (level.changed[index]) return;
  level.changed[index] = 1;
  level.entries[level.count++] = entry;
}

template <class Level>
inline void ClearLevel(Level& level) {
  std::memset(level.changed, 0, sizeof level.changed);
  level.count = 0;
}

// Puts back the texture-stage or sampler states a level recorded, in first-change order, skipping
// those that already hold the recorded value.
template <class Level, class Set>
inline void RestoreUnitStates(const Level& level, DWORD* cache, unsigned statesPerUnit, Set set) {
  for (unsigned i = 0; i < level.count; ++i) {
    const auto& e = level.entries[i];
    DWORD& cached = cache[e.unit * statesPerUnit + e.type];
    if (cached != e.old) {
      set(e.unit, e.type, e.old);
      cached = e.old;
    }
  }
}

}  // namespace

// Indices are the caller's to respect; the asserts only catch mistakes in debug builds.
void CDeviceStateManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  assert(DWORD(state) < kRenderStates);
  DWORD& cached = m_renderStates[state];
  if (cached == value) return;
  RecordOnce(m_renderUndo[m_nLevel], state, StateUndo{DWORD(state), cached});
  m_pd3dDevice->SetRenderState(state, value);
  cached = value;
}

void CDeviceStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  assert(stage < kStages && DWORD(type) < kStageStates);
  const unsigned index = stage * kStageStates + type;
  DWORD& cached = m_stageStates[index];
  if (cached == value) return;
  RecordOnce(m_stageUndo[m_nLevel], index, UnitStateUndo{stage, DWORD(type), cached});
  m_pd3dDevice->SetTextureStageState(stage, type, value);
  cached = value;
}

void CDeviceStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  assert(sampler < kSamplers && DWORD(type) < kSamplerStates);
  const unsigned index = sampler * kSamplerStates + type;
  DWORD& cached = m_samplerStates[index];
  if (cached == value) return;
  RecordOnce(m_samplerUndo[m_nLevel], index, UnitStateUndo{sampler, DWORD(type), cached});
  m_pd3dDevice->SetSamplerState(sampler, type, value);
  cached = value;
}

void CDeviceStateManager::PushStates() {
  assert(m_nLevel + 1 < kUndoLevels);
  ++m_nLevel;
  ClearLevel(m_renderUndo[m_nLevel]);
  ClearLevel(m_stageUndo[m_nLevel]);
  ClearLevel(m_samplerUndo[m_nLevel]);
}

void CDeviceStateManager::PopStates() {
  assert(m_nLevel > 0);
  const auto& render = m_renderUndo[m_nLevel];
  for (unsigned i = 0; i < render.count; ++i) {
    const StateUndo& e = render.entries[i];
    if (m_renderStates[e.state] != e.old) {
      m_pd3dDevice->SetRenderState(D3DRENDERSTATETYPE(e.state), e.old);
      m_renderStates[e.state] = e.old;
    }
  }
  IDirect3DDevice9* device = m_pd3dDevice;
  RestoreUnitStates(m_stageUndo[m_nLevel], m_stageStates, kStageStates, [device](DWORD unit, DWORD type, DWORD old) {
    device->SetTextureStageState(unit, D3DTEXTURESTAGESTATETYPE(type), old);
  });
  RestoreUnitStates(m_samplerUndo[m_nLevel], m_samplerStates, kSamplerStates,
                    [device](DWORD unit, DWORD type, DWORD old) {
                      device->SetSamplerState(unit, D3DSAMPLERSTATETYPE(type), old);
                    });
  --m_nLevel;
}

// ---- transforms ----

unsigned CDeviceStateManager::TransformSlot(D3DTRANSFORMSTATETYPE type) {
  switch (DWORD(type)) {
    case D3DTS_VIEW: return 1;
    case D3DTS_WORLD: return 2;
    case D3DTS_PROJECTION: return 3;
    case D3DTS_WORLD1: return 4;
    case D3DTS_WORLD2: return 5;
    case D3DTS_WORLD3: return 6;
    default:
      if (DWORD(type) >= D3DTS_TEXTURE0 && DWORD(type) <= D3DTS_TEXTURE7) return 7 + (DWORD(type) - D3DTS_TEXTURE0);
      return 0;  // the scratch slot
  }
}

void CDeviceStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
  std::memcpy(&m_transforms[TransformSlot(type)], matrix, sizeof(D3DMATRIX));
  m_pd3dDevice->SetTransform(type, matrix);
  if (type == D3DTS_VIEW || type == D3DTS_PROJECTION) m_bClipPlaneStale = true;
}

// ---- lights ----

HRESULT CDeviceStateManager::SetLight(DWORD index, const D3DLIGHT9* light) {
  assert(index < kLights);
  const HRESULT hr = m_pd3dDevice->SetLight(index, light);
  if (FAILED(hr)) return hr;
  m_lights[index].light = *light;
  return hr;
}

HRESULT CDeviceStateManager::LightEnable(DWORD index, BOOL enable) {
  assert(index < kLights);
  LightRecord& record = m_lights[index];
  if (record.enabled == enable) return S_OK;
  const HRESULT hr = m_pd3dDevice->LightEnable(index, enable);
  if (FAILED(hr)) return hr;
  record.enabled = enable;
  if (enable != 0)
    ++m_nEnabledLights;
  else
    --m_nEnabledLights;
  return hr;
}

// ---- user clip plane 0 ----

void CDeviceStateManager::SetClipPlane(const float* plane) {
  m_bClipPlaneStale = true;
  std::memcpy(&m_worldPlane, plane, sizeof m_worldPlane);
  m_pd3dDevice->SetClipPlane(0, plane);
}

bool CDeviceStateManager::ApplyClipPlane() {
  if (!(m_renderStates[D3DRS_CLIPPLANEENABLE] & 1)) return false;

  IDirect3DVertexShader9* shader = nullptr;
  m_pd3dDevice->GetVertexShader(&shader);
  if (shader) shader->Release();

  if (!shader) {
    m_pd3dDevice->SetClipPlane(0, m_worldPlane);
    m_bWorldPlaneOnDevice = true;
    return false;
  }

  const bool result = m_bWorldPlaneOnDevice;
  if (m_bClipPlaneStale) {
    D3DXMATRIX viewProjection, inverse, inverseTranspose;
    D3DXMatrixMultiply(&viewProjection, &GetTransform(D3DTS_VIEW), &GetTransform(D3DTS_PROJECTION));
    // A singular matrix leaves the plane as it is rather than transforming it by garbage.
    D3DXMatrixIdentity(&inverse);
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    D3DXMatrixTranspose(&inverseTranspose, &inverse);
    D3DXPlaneTransform(&m_clipPlane, &m_worldPlane, &inverseTranspose);
    m_bClipPlaneStale = false;
  }
  m_pd3dDevice->SetClipPlane(0, m_clipPlane);
  m_bWorldPlaneOnDevice = false;
  return result;
}
