// The well-known scene values a material writes into its technique's variables before each pass,
// and the shared normalization cube map.
#include "engine/effects/Material.h"

#include "engine/core/Log.h"
#include "engine/effects/MaterialScene.h"
#include "engine/render/DeviceStateManager.h"

#include <algorithm>
#include <cstring>

namespace {
enum StandardId {
  WorldViewProjectionMatrix = 0,
  ViewProjectionMatrix = 1,
  WorldViewMatrix = 2,
  WorldMatrix = 3,
  InverseWorldMatrix = 4,
  EyePosition = 5,
  TextureFactor = 6,
  InverseTransposeWorldMatrix = 7,
  NormalizationCubeMap = 8,
  LightPosition = 9,
  LightRangeValues = 10,
  LightMaterialAmbient = 11,
  LightMaterialDiffuse = 12,
  LightMaterialSpecular = 13,
  MaterialDiffuse = 14,
  EnvironmentType = 15,
  InverseTransposeWorldViewMatrix = 16,
  SpecularType = 17,
  InverseTransposeViewMatrix = 18,
  FogColor = 20,
  FogDensity = 21,
  FogLinearParameters = 22,
  Ambient = 23,
  AmbientColor = 24,
  LightRange = 25,
  LightDirection = 26,
  ShaderLightParameters = 27,
  Time = 28,
  ProjectionMatrix = 29,
  ViewMatrix = 30,
  DepthBias = 31,
  ClipPlane = 32,
  FogParams = 33,
};

// Scratch array slots (the order of the material's scratch arrays).
enum { SRange = 0, SDirection, SShaderParameters, SPosition, SDiffuse, SSpecular, SAmbient, SRangeValues };

const std::map<std::string, int>& StandardTable() {
  static const std::map<std::string, int> table = {
      {"WorldViewProjectionMatrix", WorldViewProjectionMatrix},
      {"ViewProjectionMatrix", ViewProjectionMatrix},
      {"WorldViewMatrix", WorldViewMatrix},
      {"WorldMatrix", WorldMatrix},
      {"InverseWorldMatrix", InverseWorldMatrix},
      {"EyePosition", EyePosition},
      {"TextureFactor", TextureFactor},
      {"InverseTransposeWorldMatrix", InverseTransposeWorldMatrix},
      {"NormalizationCubeMap", NormalizationCubeMap},
      {"LightPosition", LightPosition},
      {"LightRangeValues", LightRangeValues},
      {"LightMaterialAmbient", LightMaterialAmbient},
      {"LightMaterialDiffuse", LightMaterialDiffuse},
      {"LightMaterialSpecular", LightMaterialSpecular},
      {"MaterialDiffuse", MaterialDiffuse},
      {"EnvironmentType", EnvironmentType},
      {"InverseTransposeWorldViewMatrix", InverseTransposeWorldViewMatrix},
      {"SpecularType", SpecularType},
      {"InverseTransposeViewMatrix", InverseTransposeViewMatrix},
      {"FogColor", FogColor},
      {"FogDensity", FogDensity},
      {"FogLinearParameters", FogLinearParameters},
      {"Ambient", Ambient},
      {"AmbientColor", AmbientColor},
      {"LightRange", LightRange},
      {"LightDirection", LightDirection},
      {"ShaderLightParameters", ShaderLightParameters},
      {"Time", Time},
      {"ProjectionMatrix", ProjectionMatrix},
      {"ViewMatrix", ViewMatrix},
      {"DepthBias", DepthBias},
      {"ClipPlane", ClipPlane},
      {"FogParams", FogParams},
  };
  return table;
}

IDirect3DCubeTexture9* g_pNormalizationCubeMap = nullptr;
bool g_bNormalizationCubeMapFailed = false;

float Bits(DWORD d) {
  float f;
  std::memcpy(&f, &d, sizeof(f));
  return f;
}

D3DXVECTOR4 ColorOf(DWORD c) {
  return D3DXVECTOR4(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                     float((c >> 24) & 0xFF) / 255.0f);
}

D3DXMATRIX Transposed(const D3DXMATRIX& m) {
  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &m);
  return t;
}

D3DXMATRIX Inverse(const D3DXMATRIX& m) {
  D3DXMATRIX i;
  if (!D3DXMatrixInverse(&i, nullptr, &m)) D3DXMatrixIdentity(&i);
  return i;
}

BYTE ToByte(float c) {
  const float v = (c + 1.0f) * 0.5f;
  if (v >= 1.0f) return 255;
  if (v <= 0.0f) return 0;
  return BYTE(int(v * 255.0f + 0.5f));
}

bool FillNormalizationCubeMap(IDirect3DCubeTexture9* cube) {
  for (UINT face = 0; face < 6; ++face) {
    D3DLOCKED_RECT locked;
    const HRESULT hr = cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0);
    if (FAILED(hr)) {
      LogMessage("Failed to lock normalization cube map face %u: %s\n", face, GetErrorName(hr));
      return false;
    }
    for (int j = 0; j < 256; ++j) {
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + j * locked.Pitch);
      for (int i = 0; i < 256; ++i) {
        const float e = float(j) / 128.0f - 1.0f;
        const float g = float(i) / 128.0f - 1.0f;
        D3DXVECTOR3 d;
        switch (face) {
          case 0: d = D3DXVECTOR3(1.0f, -e, -g); break;
          case 1: d = D3DXVECTOR3(-1.0f, -e, g); break;
          case 2: d = D3DXVECTOR3(g, 1.0f, e); break;
          case 3: d = D3DXVECTOR3(g, -1.0f, -e); break;
          case 4: d = D3DXVECTOR3(g, -e, 1.0f); break;
          default: d = D3DXVECTOR3(-g, -e, -1.0f); break;
        }
        D3DXVec3Normalize(&d, &d);
        row[i] = (DWORD(ToByte(d.x)) << 16) | (DWORD(ToByte(d.y)) << 8) | DWORD(ToByte(d.z));
      }
    }
    cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
  }
  return true;
}

IDirect3DCubeTexture9* GetNormalizationCubeMap() {
  if (g_pNormalizationCubeMap || g_bNormalizationCubeMapFailed) return g_pNormalizationCubeMap;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  const HRESULT hr =
      cache->GetDevice()
          ? cache->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &g_pNormalizationCubeMap)
          : D3DERR_INVALIDCALL;
  if (FAILED(hr) || !g_pNormalizationCubeMap) {
    LogMessage("Failed to create normalization cube map: %s\n", GetErrorName(FAILED(hr) ? hr : E_FAIL));
    g_bNormalizationCubeMapFailed = true;
    g_pNormalizationCubeMap = nullptr;
    return nullptr;
  }
  if (!FillNormalizationCubeMap(g_pNormalizationCubeMap)) g_bNormalizationCubeMapFailed = true;
  return g_pNormalizationCubeMap;
}

void SetArray(EffectVariable& v, std::vector<D3DXVECTOR4>& scratch, size_t count) {
  v.SetVectorArray(scratch.data(), count);
}

void Grow(std::vector<D3DXVECTOR4>& scratch, size_t count) {
  if (scratch.size() < count) scratch.resize(count);
}
}  // namespace

void Material::ReleaseNormalizationCubeMap() {
  if (g_pNormalizationCubeMap) g_pNormalizationCubeMap->Release();
  g_pNormalizationCubeMap = nullptr;
  g_bNormalizationCubeMapFailed = false;
}

void Material::CollectStandardVariables(Technique& technique) {
  for (const auto& entry : StandardTable())
    if (technique.FindVariable(entry.first))
      m_EffectState.standardVariables.emplace_back(technique.GetVariable(entry.first), entry.second);
}

void Material::ApplyStandardVariables(int lightIndex) {
  MaterialEffectState& s = m_EffectState;
  if (s.standardVariables.empty()) return;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  IDirect3DDevice9* device = cache->GetDevice();
  const D3DXMATRIX& world = cache->GetTransform(D3DTS_WORLD);
  const D3DXMATRIX& view = cache->GetTransform(D3DTS_VIEW);
  const D3DXMATRIX& projection = cache->GetTransform(D3DTS_PROJECTION);
  D3DMATERIAL9 m = m_Material;
  if (device) device->GetMaterial(&m);
  const int activeLights = MaterialScene::GetActiveLightCount();
  int firstSlot = -1;
  for (int slot = 0; slot < 8 && firstSlot < 0; ++slot)
    if (cache->IsLightEnabled(DWORD(slot))) firstSlot = slot;
  D3DLIGHT9 first;
  std::memset(&first, 0, sizeof(first));
  if (firstSlot >= 0) first = cache->GetLight(DWORD(firstSlot)).light;
  const DWORD ambient = cache->GetRenderState(D3DRS_AMBIENT);
  const D3DXVECTOR4 ambientColor = ColorOf(ambient);
  MaterialScene::LightValues lv;

  for (auto& pair : s.standardVariables) {
    EffectVariable& v = *pair.first;
    const bool array = v.m_Type == TVVectorArray;
    switch (pair.second) {
      case WorldViewProjectionMatrix: v.SetMatrix(Transposed(world * view * projection)); break;
      case ViewProjectionMatrix: v.SetMatrix(Transposed(view * projection)); break;
      case WorldViewMatrix: v.SetMatrix(Transposed(world * view)); break;
      case WorldMatrix: v.SetMatrix(Transposed(world)); break;
      case InverseWorldMatrix: v.SetMatrix(Transposed(Inverse(world))); break;
      case EyePosition: {
        D3DXVECTOR4 p(0.0f, 0.0f, 0.0f, 0.0f);
        if (MaterialScene::GetCameraPosition(p)) p.w = 0.0f;
        v.SetVector(p);
        break;
      }
      case TextureFactor: {
        BYTE alpha;
        if (s.mapEntries[SlotDiffuse].enabled)
          alpha = s.Diffuse.GetAlpha();
        else if (s.mapEntries[SlotProjection].enabled)
          alpha = s.Projection.GetAlpha();
        else
          alpha = s.DiffuseAlpha.GetAlpha();
        v.SetDWORD(DWORD(alpha) << 24);
        break;
      }
      case InverseTransposeWorldMatrix: v.SetMatrix(Inverse(world)); break;
      case NormalizationCubeMap:
        if (!g_bNormalizationCubeMapFailed) v.SetTexture(GetNormalizationCubeMap());
        break;
      case LightPosition:
        if (array) {
          if (!cache->GetLightSystem()) break;
          const size_t n = size_t(v.m_nCapacity);
          Grow(s.scratch[SPosition], n);
          for (size_t i = 0; i < n; ++i) {
            if (int(i) < activeLights && MaterialScene::GetActiveLight(int(i), lv))
              s.scratch[SPosition][i] = lv.position;
            else
              s.scratch[SPosition][i] = D3DXVECTOR4(3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0.0f);
          }
          SetArray(v, s.scratch[SPosition], n);
        } else if (!s.omniPass && firstSlot >= 0) {
          v.SetVector(D3DXVECTOR4(first.Position.x, first.Position.y, first.Position.z, 0.0f));
        }
        break;
      case LightRangeValues:
        if (array) {
          if (!cache->GetLightSystem() || activeLights < 1) break;
          Grow(s.scratch[SRangeValues], size_t(activeLights));
          for (int i = 0; i < activeLights; ++i) {
            if (!MaterialScene::GetActiveLight(i, lv)) std::memset(&lv, 0, sizeof(lv));
            s.scratch[SRangeValues][i] = D3DXVECTOR4(lv.light.Attenuation0, lv.light.Attenuation1,
                                                     lv.light.Attenuation2, float(0.04 / double(lv.light.Attenuation1)));
          }
          SetArray(v, s.scratch[SRangeValues], size_t(activeLights));
        } else if (!s.omniPass) {
          v.SetVector(D3DXVECTOR4(first.Attenuation0, first.Attenuation1, first.Attenuation2,
                                  float(0.04 / double(first.Attenuation1))));
        }
        break;
      case LightMaterialAmbient:
        if (array) {
          if (!cache->GetLightSystem()) break;
          Grow(s.scratch[SAmbient], size_t(activeLights));
          for (int i = 0; i < activeLights; ++i) {
            if (!MaterialScene::GetActiveLight(i, lv)) std::memset(&lv, 0, sizeof(lv));
            s.scratch[SAmbient][i] =
                D3DXVECTOR4((ambientColor.x + lv.light.Ambient.r) * m.Ambient.r,
                            (ambientColor.y + lv.light.Ambient.g) * m.Ambient.g,
                            (ambientColor.z + lv.light.Ambient.b) * m.Ambient.b, 0.0f);
          }
          SetArray(v, s.scratch[SAmbient], size_t(activeLights));
        } else if (!s.omniPass) {
          v.SetVector(D3DXVECTOR4((ambientColor.x + first.Ambient.r) * m.Ambient.r,
                                  (ambientColor.y + first.Ambient.g) * m.Ambient.g,
                                  (ambientColor.z + first.Ambient.b) * m.Ambient.b, 0.0f));
        }
        break;
      case LightMaterialDiffuse:
        if (array) {
          if (!cache->GetLightSystem()) break;
          const size_t n = size_t(v.m_nCapacity);
          Grow(s.scratch[SDiffuse], n);
          for (size_t i = 0; i < n; ++i) {
            if (int(i) < activeLights && MaterialScene::GetActiveLight(int(i), lv))
              s.scratch[SDiffuse][i] = D3DXVECTOR4(m.Diffuse.r * lv.light.Diffuse.r, m.Diffuse.g * lv.light.Diffuse.g,
                                                   m.Diffuse.b * lv.light.Diffuse.b, 1.0f);
            else
              s.scratch[SDiffuse][i] = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
          }
          SetArray(v, s.scratch[SDiffuse], n);
        } else if (!s.omniPass) {
          v.SetVector(D3DXVECTOR4(m.Diffuse.r * first.Diffuse.r, m.Diffuse.g * first.Diffuse.g,
                                  m.Diffuse.b * first.Diffuse.b, 1.0f));
        }
        break;
      case LightMaterialSpecular:
        if (array) {
          if (!cache->GetLightSystem()) break;
          const size_t n = std::min(size_t(v.m_nCapacity), size_t(activeLights));
          Grow(s.scratch[SSpecular], n);
          for (size_t i = 0; i < n; ++i) {
            if (!MaterialScene::GetActiveLight(int(i), lv)) std::memset(&lv, 0, sizeof(lv));
            s.scratch[SSpecular][i] =
                D3DXVECTOR4(m.Specular.r * lv.light.Specular.r, m.Specular.g * lv.light.Specular.g,
                            m.Specular.b * lv.light.Specular.b, m.Specular.a * lv.light.Specular.a);
          }
          SetArray(v, s.scratch[SSpecular], n);
        } else if (!s.omniPass) {
          v.SetVector(3.3f * D3DXVECTOR4(m.Specular.r * first.Specular.r, m.Specular.g * first.Specular.g,
                                         m.Specular.b * first.Specular.b, m.Specular.a * first.Specular.a));
        }
        break;
      case MaterialDiffuse: v.SetVector(D3DXVECTOR4(m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a)); break;
      case EnvironmentType: v.SetDWORD(s.Environment.GetCubeTexture() ? 3 : 2); break;
      case SpecularType: v.SetDWORD(s.Specular.GetCubeTexture() ? 3 : 2); break;
      case InverseTransposeWorldViewMatrix: v.SetMatrix(Inverse(world * view)); break;
      case InverseTransposeViewMatrix: v.SetMatrix(Inverse(view)); break;
      case FogColor: v.SetVector(ColorOf(cache->GetRenderState(D3DRS_FOGCOLOR))); break;
      case FogDensity: {
        const float d = Bits(cache->GetRenderState(D3DRS_FOGDENSITY));
        v.SetVector(D3DXVECTOR4(d, d, d, d));
        break;
      }
      case FogLinearParameters: {
        const float start = Bits(cache->GetRenderState(D3DRS_FOGSTART));
        const float end = Bits(cache->GetRenderState(D3DRS_FOGEND));
        v.SetVector(D3DXVECTOR4(1.0f / (end - start), end, 0.0f, 0.0f));
        break;
      }
      case Ambient: v.SetDWORD(ambient); break;
      case AmbientColor: v.SetVector(ambientColor); break;
      case LightRange:
      case LightDirection:
      case ShaderLightParameters: {
        if (!cache->GetLightSystem()) break;
        const int slot = pair.second == LightRange ? SRange : pair.second == LightDirection ? SDirection : SShaderParameters;
        auto value = [&](const MaterialScene::LightValues& l) {
          const float r = l.range, sm = l.smoothness;
          if (pair.second == LightRange) return D3DXVECTOR4(r, r, r, 0.0f);
          if (pair.second == LightDirection)
            return D3DXVECTOR4(l.light.Direction.x, l.light.Direction.y, l.light.Direction.z, 0.0f);
          return D3DXVECTOR4(-1.0f / r, -1.0f / sm, r / sm + 1.0f, 1.0f / (r / sm + 1.0f));
        };
        if (array) {
          const size_t n = pair.second == ShaderLightParameters ? std::min(size_t(v.m_nCapacity), size_t(activeLights))
                                                                : size_t(v.m_nCapacity);
          Grow(s.scratch[slot], n);
          for (size_t i = 0; i < n; ++i) {
            if (int(i) < activeLights && MaterialScene::GetActiveLight(int(i), lv))
              s.scratch[slot][i] = value(lv);
            else
              s.scratch[slot][i] = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
          }
          SetArray(v, s.scratch[slot], n);
        } else if (lightIndex >= 0 && lightIndex < activeLights && MaterialScene::GetActiveLight(lightIndex, lv)) {
          D3DXVECTOR4 single = value(lv);
          if (pair.second == LightRange) single.w = lv.range;
          v.SetVector(single);
        }
        break;
      }
      case Time: {
        const float t = float(s.timer.GetTime());
        v.SetVector(D3DXVECTOR4(t, t, t, t));
        break;
      }
      case ProjectionMatrix: v.SetMatrix(Transposed(projection)); break;
      case ViewMatrix: v.SetMatrix(Transposed(view)); break;
      case DepthBias: v.SetVector(D3DXVECTOR4(Bits(cache->GetRenderState(D3DRS_DEPTHBIAS)), 0.0f, 0.0f, 0.0f)); break;
      case ClipPlane: {
        D3DXVECTOR4 plane(0.0f, 0.0f, 0.0f, 1.0f);
        if ((cache->GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) && device) device->GetClipPlane(0, &plane.x);
        v.SetVector(plane);
        break;
      }
      case FogParams: {
        const float start = Bits(cache->GetRenderState(D3DRS_FOGSTART));
        const float end = Bits(cache->GetRenderState(D3DRS_FOGEND));
        v.SetVector(D3DXVECTOR4(float(cache->GetRenderState(D3DRS_FOGVERTEXMODE)),
                                Bits(cache->GetRenderState(D3DRS_FOGDENSITY)), 1.0f / (end - start), end));
        break;
      }
      default: break;
    }
  }
}
