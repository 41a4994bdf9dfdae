/*
 * Renders a water surface with one D3DX effect compiled from a file, optional depth passes into
 * R16F targets using the WaterDepth effect, and a projected froth layer. Each setter stores its
 * value in a member and also pushes it through a Send helper; the helper does nothing until an
 * effect exists and its semantic was found. BindEffectParameters sends every stored value again
 * after each compilation. Render first rebuilds when m_bRebuild is set (after device loss,
 * enabling the specular light, or a failed light lookup). It then draws the mirrored reflection
 * depth, then the depth pass, then the surface once per effect pass. RenderFroth draws only after
 * Rebuild has made a froth material from a texture and projector set beforehand.
 */
#include "player/scene/WaterfallPond.h"

#include "engine/core/Log.h"
#include "engine/core/NumericConversion.h"
#include "engine/core/Storage.h"
#include "engine/effects/Material.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Light.h"
#include "engine/scene/Mesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Looked up in this order; the enum of the class follows it.
const char* const kSemantics[] = {
    "TextureDiffuse",        "TextureBump",          "TextureBump1",           "TextureBump2",
    "TextureSpecular",       "TextureEnvironment",   "TextureReflection",      "TextureRefraction",
    "TextureDepth",          "TextureReflectionDepth", "MatrixWorld",          "MatrixWorldView",
    "MatrixWorldViewProjection", nullptr,            nullptr,                  nullptr,
    "BumpTexCoordTile",      "BumpCorrection",       "RefractExpansionVertex", "RefractDisplVertex",
    "RefractIntensityPixel", "RefractDepth",         "RefractFogColor",        "RefractShadeColor",
    "RefractAttenuation",    "ReflectIntensityVertex", "ReflectIntensityPixel", "ReflectShadeColor",
    "ProjectionScale",       "ProjectionShift",      "FresnelPow",             "BumpAttenuationMin",
    "BumpAttenuationMax",    "EyePosition",          "FogDensity",             "FogDensity2",
    "FogColor",              "LightPosition",        "LightColor",             "SpecularPower",
    "SpecularLevel",         "SpecularIntensityPixel", "ReflectionContrast",   "ReflectionBrightness",
    "PlanarVsCubemapFactor",
};

// The depth technique's matrix variables receive the transpose of the D3DX matrix.
D3DXMATRIX Transposed(const D3DXMATRIX& m) {
  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &m);
  return t;
}

// The texture the depth pass binds for a mesh: DiffuseAlpha, else Alpha, else Diffuse, else none.
IDirect3DBaseTexture9* DepthPassTexture(Mesh& mesh) {
  Material* material = mesh.GetMaterial();
  if (!material) return nullptr;
  const MaterialEffectState& state = material->GetEffectState();
  // Only the first texture of the first non-empty map is used.
  for (const Map* map : {static_cast<const Map*>(&state.DiffuseAlpha), static_cast<const Map*>(&state.Alpha),
                         static_cast<const Map*>(&state.Diffuse)})
    if (!map->GetTextures().empty()) return map->GetTextures()[0];
  return nullptr;
}

// A material sets itself up on first use by applying its own passes, which would replace the depth
// pass's shaders between their application and the draw; the object's drawing asks for the materials'
// techniques, so they are set up here first.
void PrepareMaterials(GeomObject& object) {
  for (unsigned i = 0; i < object.GetNumMeshes(); ++i)
    if (Material* material = object.GetMesh(i)->GetMaterial()) material->GetTechnique();
}

// Keeps a scroll offset in [0, 1): the effect scales it by whole numbers and its sampler wraps, so the
// picture is the same, and a float that grows for days would lose the small per-frame steps.
float WrapOffset(float offset) {
  if (!std::isfinite(offset)) return 0.0f;
  float wrapped = offset - std::floor(offset);
  // Example: 2.3 gives 0.3 and -0.25 gives 0.75.
  return wrapped < 1.0f ? wrapped : 0.0f;  // a tiny negative offset rounds up to exactly 1
}

}  // namespace

// BindEffectParameters indexes this table by Parameter value. The three null entries hold the
// places of the semantics built as BumpTexCoordDispl1 to 3.
static_assert(sizeof(kSemantics) / sizeof(kSemantics[0]) == 45, "one semantic per parameter");

// ---- construction ----

CWaterfallPond::CWaterfallPond() : m_Timer(nullptr, 1.0f), m_Lifetime(std::make_shared<CWaterfallPond*>(this)) {
  // Render sets m_World as the device world transform before it first recomputes it, so every
  // matrix starts as identity.
  D3DXMatrixIdentity(&m_WorldViewProjection);
  D3DXMatrixIdentity(&m_World);
  D3DXMatrixIdentity(&m_WorldView);
}

CWaterfallPond::~CWaterfallPond() {
  m_DepthBindings.clear();
  m_ReflectionDepthObjects.clear();
  m_DepthObjects.clear();
  m_pWorldMatrixVariable.reset();
  m_pDiffuseVariable.reset();
  m_pFrothMaterial.reset();
  m_Surface.Release();
  // The effect is a raw COM pointer held once, so it is released once and nulled.
  if (m_pEffect) m_pEffect->Release();
  m_pEffect = nullptr;
}

// ---- device loss and effect reload ----

void CWaterfallPond::OnLostDevice() {
  // With the effect null, every Send call is a no-op until the next Render rebuilds and
  // recompiles.
  if (m_pEffect) m_pEffect->Release();
  m_pEffect = nullptr;
  m_bRebuild = true;
}

void CWaterfallPond::OnEffectUpdate(const std::weak_ptr<Effect>& effect) {
  std::shared_ptr<Effect> reloaded = effect.lock();
  // Only a reload of the effect named WaterDepth rebinds the depth technique; an expired pointer
  // is ignored.
  if (reloaded && reloaded->GetName() == "WaterDepth") LoadDepthEffect();
}

// ---- configuration ----

void CWaterfallPond::SetWaterObject(GeomObject* object) {
  if (!object) return;
  // A null object leaves the surface and clip plane unchanged. Otherwise the clip plane is
  // recomputed from the object's world position.
  m_Surface.Create(*object);
  const float* position = object->GetWorldPosition();
  m_WaterPosition = D3DXVECTOR3(position[0], position[1], position[2]);
  UpdateClipPlane();
}

void CWaterfallPond::SetOptions(bool useDepth, bool useReflection, bool usePixelShader14, bool useSimpleDiffuse,
                                bool fifthOption) {
  m_bUseDepth = useDepth;
  m_bUseReflection = useReflection;
  m_bPixelShader14 = usePixelShader14;
  m_bUseSimpleDiffuse = useSimpleDiffuse;
  m_bFifthOption = fifthOption;
}

void CWaterfallPond::SetUseRefraction(bool use) {
  m_bUseRefraction = use;
  // Turning refraction off also turns depth off; turning it on again does not restore depth.
  if (!use) m_bUseDepth = false;
}

void CWaterfallPond::SetLowQuality(int lowQuality) { m_nLowQuality = lowQuality; }

void CWaterfallPond::DisableReflectionDepth() { m_bUseReflectionDepth = false; }

// The size is read only when a depth target is created, so it must be set before the first
// Rebuild.
void CWaterfallPond::SetDepthTargetSize(int width, int height) {
  m_nDepthWidth = width;
  m_nDepthHeight = height;
}

HRESULT CWaterfallPond::CreateDepthTarget() {
  // Depth off returns E_FAIL. A creation failure turns depth off, and m_bDepthTargetCreated is set
  // only on success.
  if (!m_bUseDepth) return E_FAIL;
  if (!m_pStateManager) m_pStateManager = CDeviceStateManager::Instance();
  const HRESULT hr = m_DepthTarget.Create(m_pStateManager->GetDevice(), true, TruncateToInteger<UINT>(m_nDepthWidth),
                                          TruncateToInteger<UINT>(m_nDepthHeight), false, false, D3DFMT_R16F, nullptr);
  if (FAILED(hr))
    m_bUseDepth = false;
  else
    m_bDepthTargetCreated = true;
  return hr;
}

// The object is not owned and duplicates are kept. RemoveDepthObject erases only the first match.
void CWaterfallPond::AddDepthObject(GeomObject* object) { m_DepthObjects.push_back(object); }

void CWaterfallPond::RemoveDepthObject(GeomObject* object) {
  auto it = std::find(m_DepthObjects.begin(), m_DepthObjects.end(), object);
  if (it != m_DepthObjects.end()) m_DepthObjects.erase(it);
}

void CWaterfallPond::AddReflectionDepthObject(GeomObject* object) { m_ReflectionDepthObjects.push_back(object); }

void CWaterfallPond::SetEffectFile(const std::string& name) { m_EffectFile = name; }

void CWaterfallPond::SetLightSystem(LightSystem* lights) { m_pLightSystem = lights; }

void CWaterfallPond::EnableSpecularLightSource() {
  m_bUseSpecularLight = true;
  m_bRebuild = true;
}

// ---- per-frame inputs ----

void CWaterfallPond::SendFloat(Parameter parameter, float value) {
  // Every Send helper does nothing without an effect or when the compiled effect lacks the
  // semantic.
  if (m_pEffect && m_Handles[parameter]) m_pEffect->SetFloat(m_Handles[parameter], value);
}

void CWaterfallPond::SendVector(Parameter parameter, const D3DXVECTOR4& value) {
  if (m_pEffect && m_Handles[parameter]) m_pEffect->SetVector(m_Handles[parameter], &value);
}

void CWaterfallPond::SendMatrix(Parameter parameter, const D3DXMATRIX& matrix) {
  if (m_pEffect && m_Handles[parameter]) m_pEffect->SetMatrix(m_Handles[parameter], &matrix);
}

void CWaterfallPond::SendTexture(Parameter parameter, IDirect3DBaseTexture9* texture) {
  if (m_pEffect && m_Handles[parameter]) m_pEffect->SetTexture(m_Handles[parameter], texture);
}

void CWaterfallPond::SetCamera(Camera* camera) { m_pCamera = camera; }

void CWaterfallPond::SetProjectionScale(float x, float y, float z, float w) {
  m_ProjectionScale = D3DXVECTOR4(x, y, z, w);
  // The effect gets half of x and y, with 1 for z and w; x = 2 sends 1. Render's scaling matrix
  // uses the full stored values.
  SendVector(ParamProjectionScale, D3DXVECTOR4(x * 0.5f, y * 0.5f, 1.0f, 1.0f));
}

void CWaterfallPond::SetProjectionShift(float x, float y) {
  m_ProjectionShift = D3DXVECTOR3(x, y, 0.0f);
  // y is negated here as well as in Render's translation and in BindEffectParameters.
  SendVector(ParamProjectionShift, D3DXVECTOR4(x, -y, 0.0f, 0.0f));
}

void CWaterfallPond::SetReflectionTexture(IDirect3DBaseTexture9* texture) {
  m_pReflectionTexture = texture;
  SendTexture(ParamTextureReflection, texture);
}

void CWaterfallPond::SetDiffuseTexture(IDirect3DBaseTexture9* texture) {
  m_pDiffuseTexture = texture;
  SendTexture(ParamTextureDiffuse, texture);
}

void CWaterfallPond::SetBumpTexture(IDirect3DBaseTexture9* texture, int slot) {
  // Slots 0 to 2 map to TextureBump, TextureBump1 and TextureBump2; other slots are ignored.
  if (slot < 0 || slot > 2) return;
  m_pBumpTextures[slot] = texture;
  SendTexture(Parameter(ParamTextureBump + slot), texture);
}

void CWaterfallPond::SetSpecularTexture(IDirect3DBaseTexture9* texture) {
  m_pSpecularTexture = texture;
  // Planar specular adds its macro and its texture handle only at the next compilation. Until then
  // this send finds no handle.
  m_bUsePlanarSpecular = true;
  SendTexture(ParamTextureSpecular, texture);
}

void CWaterfallPond::SetEnvironmentTexture(IDirect3DBaseTexture9* texture) {
  m_pEnvironmentTexture = texture;
  SendTexture(ParamTextureEnvironment, texture);
}

void CWaterfallPond::SetRefractionTexture(IDirect3DBaseTexture9* texture) {
  m_pRefractionTexture = texture;
  SendTexture(ParamTextureRefraction, texture);
}

void CWaterfallPond::SetFogDensity(float density) {
  m_fFogDensity = density;
  SendFloat(ParamFogDensity, density);
  // The second value is the square: 0.1 sends 0.01.
  SendFloat(ParamFogDensity2, density * density);
}

void CWaterfallPond::SetFogColor(float r, float g, float b) {
  m_FogColor = D3DXVECTOR4(r, g, b, 1.0f);
  SendVector(ParamFogColor, m_FogColor);
}

// ---- small operations ----

IDirect3DTexture9* CWaterfallPond::GetDepthTexture() { return m_DepthTarget.GetTexture(); }

IDirect3DTexture9* CWaterfallPond::GetReflectionDepthTexture() {
  // Null until the reflection target exists; GetDepthTexture has no such check.
  return m_bReflectionDepthTargetCreated ? m_ReflectionDepthTarget.GetTexture() : nullptr;
}

void CWaterfallPond::ReleaseDepthTexture() { m_DepthTarget.Release(); }

void CWaterfallPond::SetBumpSpeed(int layer, float x, float y) {
  if (layer < 0 || layer > 2) return;
  // Out-of-range layers are ignored. UpdateEffectParameters scales the speed by the timer's delta
  // each frame.
  m_BumpSpeed[layer] = D3DXVECTOR2(x, y);
}

void CWaterfallPond::SetSpecularLevel(float level) {
  m_fSpecularLevel = level;
  SendFloat(ParamSpecularLevel, level);
}

void CWaterfallPond::SetRefractExpansionVertex(float value) {
  m_fRefractExpansionVertex = value;
  SendFloat(ParamRefractExpansionVertex, value);
}

void CWaterfallPond::SetRefractDisplVertex(float value) {
  m_fRefractDisplVertex = value;
  SendFloat(ParamRefractDisplVertex, value);
}

void CWaterfallPond::SetReflectIntensityVertex(float value) {
  m_fReflectIntensityVertex = value;
  SendFloat(ParamReflectIntensityVertex, value);
}

void CWaterfallPond::SetRefractDepth(float value) {
  m_fRefractDepth = value;
  SendFloat(ParamRefractDepth, value);
}

void CWaterfallPond::SetRefractFogColor(float r, float g, float b, float a) {
  m_RefractFogColor = D3DXVECTOR4(r, g, b, a);
  SendVector(ParamRefractFogColor, m_RefractFogColor);
}

// ---- tuning setters ----

void CWaterfallPond::SetBumpTile(float tile) {
  m_fBumpTile = tile;
  SendFloat(ParamBumpTexCoordTile, tile);
}

void CWaterfallPond::SetBumpCorrection(float x, float y) {
  m_BumpCorrection = D3DXVECTOR2(x, y);
  // The constant 0.5 in z is sent the same way by BindEffectParameters.
  SendVector(ParamBumpCorrection, D3DXVECTOR4(x, y, 0.5f, 0.0f));
}

void CWaterfallPond::SetBumpAttenuationMin(float value) {
  m_fBumpAttenuationMin = value;
  SendFloat(ParamBumpAttenuationMin, value);
}

void CWaterfallPond::SetBumpAttenuationMax(float value) {
  m_fBumpAttenuationMax = value;
  SendFloat(ParamBumpAttenuationMax, value);
}

void CWaterfallPond::SetRefractIntensity(float value) {
  m_fRefractIntensity = value;
  SendFloat(ParamRefractIntensityPixel, value);
}

void CWaterfallPond::SetRefractFogColor(float r, float g, float b) { SetRefractFogColor(r, g, b, 1.0f); }

void CWaterfallPond::SetRefractAttenuation(float value) {
  m_fRefractAttenuation = value;
  SendFloat(ParamRefractAttenuation, value);
}

void CWaterfallPond::SetRefractShadeColor(float r, float g, float b) {
  m_RefractShadeColor = D3DXVECTOR4(r, g, b, 1.0f);
  SendVector(ParamRefractShadeColor, m_RefractShadeColor);
}

void CWaterfallPond::SetReflectIntensity(float value) {
  m_fReflectIntensity = value;
  SendFloat(ParamReflectIntensityPixel, value);
}

void CWaterfallPond::SetFresnelPow(float value) {
  m_fFresnelPow = value;
  SendFloat(ParamFresnelPow, value);
}

void CWaterfallPond::SetReflectShadeColor(float r, float g, float b) {
  m_ReflectShadeColor = D3DXVECTOR4(r, g, b, 1.0f);
  SendVector(ParamReflectShadeColor, m_ReflectShadeColor);
}

void CWaterfallPond::SetReflectionContrast(float value) {
  m_fReflectionContrast = value;
  SendFloat(ParamReflectionContrast, value);
}

void CWaterfallPond::SetReflectionBrightness(float value) {
  m_fReflectionBrightness = value;
  SendFloat(ParamReflectionBrightness, value);
}

void CWaterfallPond::SetPlanarVsCubemapFactor(float value) {
  m_fPlanarVsCubemapFactor = value;
  SendFloat(ParamPlanarVsCubemapFactor, value);
}

void CWaterfallPond::SetSpecularPower(float value) {
  m_fSpecularPower = value;
  SendFloat(ParamSpecularPower, value);
}

void CWaterfallPond::SetSpecularIntensity(float value) {
  m_fSpecularIntensity = value;
  SendFloat(ParamSpecularIntensityPixel, value);
}

void CWaterfallPond::SetClipPlaneShift(float value) {
  m_fClipPlaneShift = value;
  UpdateClipPlane();
}

void CWaterfallPond::WriteDiffuseTextureMatrix(EffectVariable& variable) {
  // Example: tiling (2, 2), speed (0.1, 0) and t = 5 give scale 2 and a translation of 0.5 in x,
  // moved to row three below.
  const float t = static_cast<float>(m_Timer.GetTime());
  D3DXMATRIX scaling, translation, matrix;
  D3DXMatrixScaling(&scaling, m_DiffuseTiling.x, m_DiffuseTiling.y, 0.0f);
  D3DXMatrixTranslation(&translation, t * m_DiffuseSpeed.x, t * m_DiffuseSpeed.y, 0.0f);
  matrix = scaling * translation;
  // Two-dimensional texture coordinates take their translation from the third row.
  matrix._31 = matrix._41;
  matrix._32 = matrix._42;
  variable.SetMatrix(matrix);
}

void CWaterfallPond::WriteDiffuseAlphaColor(EffectVariable& variable) {
  // The alpha is clamped to [0, 1], rounded to nearest and placed in the top byte, with colour
  // bytes zero. 0.5 gives 128, so 0x80000000.
  const float alpha = std::min(1.0f, std::max(0.0f, m_fDiffuseAlpha));
  variable.SetDWORD(TruncateToInteger<DWORD>(std::floor(alpha * 255.0f + 0.5f)) << 24);
}

// ---- rebuild and compilation ----

void CWaterfallPond::Rebuild() {
  if (!m_pStateManager) m_pStateManager = CDeviceStateManager::Instance();
  // Targets come before the depth effect, which loads only if at least one target exists.
  if (!m_bDepthTargetCreated) CreateDepthTarget();
  if (m_bUseReflectionDepth && !m_bReflectionDepthTargetCreated) {
    const HRESULT hr =
        m_ReflectionDepthTarget.Create(m_pStateManager->GetDevice(), true, TruncateToInteger<UINT>(m_nDepthWidth),
                                       TruncateToInteger<UINT>(m_nDepthHeight), false, false, D3DFMT_R16F, nullptr);
    if (FAILED(hr))
      m_bUseReflectionDepth = false;
    else
      m_bReflectionDepthTargetCreated = true;
  }
  if (m_bDepthTargetCreated || m_bReflectionDepthTargetCreated) LoadDepthEffect();
  CreateFrothMaterial();
  // Without a reflection texture, reflection stays off.
  if (!m_pReflectionTexture) m_bUseReflection = false;
  IDirect3DDevice9* device = m_pStateManager->GetDevice();
  D3DCAPS9 caps = {};
  if (device && SUCCEEDED(device->GetDeviceCaps(&caps))) {
    const double version =
        D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion) * 0.1 + D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion);
    // ps_1_4 gives 1.4 as a double, above float 1.4 widened (about 1.39999998), so the flag stays;
    // ps_1_3 gives 1.3 and clears it.
    if (version < static_cast<double>(1.4f)) m_bPixelShader14 = false;
  }
  if (!m_TuningPrefix.empty() && m_pTuning) RegisterTuning(m_TuningPrefix, m_pTuning, m_bRegisterFog);
  // The flag is cleared before compiling, so a failed compilation is not retried each frame.
  m_bRebuild = false;
  CompileEffect();
}

HRESULT CWaterfallPond::CompileEffect() {
  m_Handles[ParamTextureReflection] = nullptr;
  // Other handles stay stale on failure, but the null effect keeps every Send from using them.
  m_Handles[ParamMatrixWorldViewProjection] = nullptr;

  std::vector<D3DXMACRO> macros;
  if (m_bUsePlanarSpecular) macros.push_back({"USE_SPECULAR_PLANAR_TEXTURE", ""});
  if (m_bUseSpecularLight) macros.push_back({"USE_SPECULAR_LIGHTSOURCE", ""});
  if (m_bUseRefraction) macros.push_back({"USE_REFRACTION_TEXTURE", ""});
  if (m_bUseReflectionDepth) macros.push_back({"USE_REFLECTION_DEPTH_TEXTURE", ""});
  // D3DX needs a null-terminated macro list; each macro here has an empty value.
  macros.push_back({nullptr, nullptr});

  HRESULT hr = E_FAIL;
  std::string messages;
  bool found = false;
  Storage::IStorage* storage = Storage::GetMainStorage();
  if (Storage::IStorageFile* file = storage->Open(m_EffectFile)) {
    found = true;
    const uint32_t size = file->Size();
    // A file of size 0 gives empty text, which the compiler rejects.
    const void* data = size ? file->GetData(size) : nullptr;
    std::vector<char> text(size);
    if (data) std::copy(static_cast<const char*>(data), static_cast<const char*>(data) + size, text.begin());
    // The text is copied before the file closes, so compilation reads only the copy.
    storage->Close(file);
    if (m_pEffect) m_pEffect->Release();
    m_pEffect = nullptr;
    ID3DXBuffer* errors = nullptr;
    IDirect3DDevice9* device = m_pStateManager ? m_pStateManager->GetDevice() : nullptr;
    hr = D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), macros.data(), nullptr, 0, nullptr,
                          &m_pEffect, &errors);
    if (errors) {
      const char* begin = static_cast<const char*>(errors->GetBufferPointer());
      messages.assign(begin, begin + errors->GetBufferSize());
      // Everything from the first NUL onward is dropped from the compiler's text.
      messages.erase(std::find(messages.begin(), messages.end(), '\0'), messages.end());
      errors->Release();
    }
  }
  if (SUCCEEDED(hr) && m_pEffect) {
    m_CompileErrors.clear();
    // A new effect starts from the file's defaults, so binding also sends every stored value
    // again.
    BindEffectParameters();
    return hr;
  }
  if (m_pEffect) m_pEffect->Release();
  m_pEffect = nullptr;
  // The compiler's messages come first, then a missing file. Otherwise the earlier message remains
  // and is logged.
  if (!messages.empty())
    m_CompileErrors = messages;
  else if (!found)
    m_CompileErrors = "file not found";  // the text of an earlier compilation would blame a stale error
  LogMessage("FAILED to compile effect %s (%s): %s\n", m_EffectFile.c_str(), GetErrorName(hr), m_CompileErrors.c_str());
  return hr;
}

void CWaterfallPond::BindEffectParameters() {
  if (!m_pEffect) return;
  for (int p = 0; p < ParamCount; ++p) {
    m_Handles[p] = nullptr;
    // Without planar specular or reflection depth their macros are not defined, so the handles
    // stay null.
    if (p == ParamTextureSpecular && !m_bUsePlanarSpecular) continue;
    if (p == ParamTextureReflectionDepth && !m_bUseReflectionDepth) continue;
    if (p >= ParamBumpTexCoordDispl1 && p <= ParamBumpTexCoordDispl3) {
      char name[32];
      // The offset from the first displacement gives 1 to 3; the second gives BumpTexCoordDispl2.
      snprintf(name, sizeof(name), "BumpTexCoordDispl%i", p - ParamBumpTexCoordDispl1 + 1);
      m_Handles[p] = m_pEffect->GetParameterBySemantic(nullptr, name);
    } else {
      m_Handles[p] = m_pEffect->GetParameterBySemantic(nullptr, kSemantics[p]);
    }
  }

  SendTexture(ParamTextureDiffuse, m_pDiffuseTexture);
  SendTexture(ParamTextureBump, m_pBumpTextures[0]);
  SendTexture(ParamTextureBump1, m_pBumpTextures[1]);
  SendTexture(ParamTextureBump2, m_pBumpTextures[2]);
  SendTexture(ParamTextureEnvironment, m_pEnvironmentTexture);
  SendTexture(ParamTextureSpecular, m_pSpecularTexture);
  SendTexture(ParamTextureReflection, m_pReflectionTexture);
  SendTexture(ParamTextureRefraction, m_pRefractionTexture);
  // The depth target's texture is sent only once the target exists; otherwise null is sent.
  if (m_Handles[ParamTextureDepth])
    SendTexture(ParamTextureDepth, m_bDepthTargetCreated ? m_DepthTarget.GetTexture() : nullptr);
  SendFloat(ParamBumpTexCoordTile, m_fBumpTile);
  SendVector(ParamBumpCorrection, D3DXVECTOR4(m_BumpCorrection.x, m_BumpCorrection.y, 0.5f, 0.0f));
  SendFloat(ParamRefractExpansionVertex, m_fRefractExpansionVertex);
  SendFloat(ParamRefractDisplVertex, m_fRefractDisplVertex);
  SendFloat(ParamRefractIntensityPixel, m_fRefractIntensity);
  SendFloat(ParamRefractDepth, m_fRefractDepth);
  SendVector(ParamRefractFogColor, m_RefractFogColor);
  SendVector(ParamRefractShadeColor, m_RefractShadeColor);
  SendFloat(ParamRefractAttenuation, m_fRefractAttenuation);
  SendFloat(ParamReflectIntensityVertex, m_fReflectIntensityVertex);
  SendFloat(ParamReflectIntensityPixel, m_fReflectIntensity);
  SendVector(ParamReflectShadeColor, m_ReflectShadeColor);
  SendVector(ParamProjectionScale,
             D3DXVECTOR4(m_ProjectionScale.x * 0.5f, m_ProjectionScale.y * 0.5f, 1.0f, 1.0f));
  SendVector(ParamProjectionShift, D3DXVECTOR4(m_ProjectionShift.x, -m_ProjectionShift.y, 0.0f, 0.0f));
  SendFloat(ParamFresnelPow, m_fFresnelPow);
  SendFloat(ParamBumpAttenuationMin, m_fBumpAttenuationMin);
  SendFloat(ParamBumpAttenuationMax, m_fBumpAttenuationMax);
  SendFloat(ParamFogDensity, m_fFogDensity);
  SendFloat(ParamFogDensity2, m_fFogDensity * m_fFogDensity);
  SendVector(ParamFogColor, m_FogColor);
  SendFloat(ParamSpecularPower, m_fSpecularPower);
  SendFloat(ParamSpecularLevel, m_fSpecularLevel);
  SendFloat(ParamSpecularIntensityPixel, m_fSpecularIntensity);
  SendFloat(ParamReflectionBrightness, m_fReflectionBrightness);
  SendFloat(ParamReflectionContrast, m_fReflectionContrast);
  SendFloat(ParamPlanarVsCubemapFactor, m_fPlanarVsCubemapFactor);
  if (m_Handles[ParamTextureReflectionDepth])
    SendTexture(ParamTextureReflectionDepth,
                m_bReflectionDepthTargetCreated ? m_ReflectionDepthTarget.GetTexture() : nullptr);
}

// ---- the depth effect ----

void CWaterfallPond::LoadDepthEffect() {
  Effect* effect = GetEffectManager(Storage::GetMainStorage())->GetEffect("WaterDepth");
  if (!effect) {
    LogMessage("ERROR: Can't find WaterDepth effect\n");
    // A missing effect turns depth off, but reflection depth is left as it was.
    m_bUseDepth = false;
    return;
  }
  m_DepthEffect = *effect;
  // Only the first technique is used; an empty list gives a default Technique.
  m_DepthTechnique = effect->m_Techniques.empty() ? Technique() : effect->m_Techniques[0];
  BindDepthVariables();
}

void CWaterfallPond::BindDepthVariables() {
  if (!m_bUseDepth) return;
  // A rebinding replaces the records: reloads and rebuilds must not make each pass write a variable
  // once more.
  m_DepthBindings.clear();
  // Each binding looks up its variable lazily in UpdateDepthVariables, not here.
  auto add = [this](const char* name, DepthBinding::Setter setter) {
    DepthBinding binding;
    binding.name = name;
    binding.technique = &m_DepthTechnique;
    binding.setter = std::move(setter);
    m_DepthBindings.push_back(std::move(binding));
  };
  add("ViewProjectionMatrix",
      [](CWaterfallPond& pond, EffectVariable& v) { v.SetMatrix(Transposed(pond.m_WorldViewProjection)); });
  // The eye comes from Camera::GetCurrent, not m_pCamera, and is zero without a current camera.
  add("EyePosition", [](CWaterfallPond&, EffectVariable& v) {
    D3DXVECTOR4 eye(0, 0, 0, 0);
    if (Camera* camera = Camera::GetCurrent()) {
      const float* p = camera->GetWorldPosition();
      eye = D3DXVECTOR4(p[0], p[1], p[2], 0.0f);
    }
    v.SetVector(eye);
  });
  add("DepthFactor",
      [](CWaterfallPond& pond, EffectVariable& v) { v.SetVector(D3DXVECTOR4(pond.m_fDepthFactor, 0, 0, 0)); });
  add("ClipPlane", [](CWaterfallPond& pond, EffectVariable& v) {
    const D3DXPLANE& c = pond.m_ClipPlane;
    v.SetVector(D3DXVECTOR4(c.a, c.b, c.c, c.d));
  });

  // These two are set per object and mesh inside the depth loops, so they are kept as direct
  // pointers.
  if (m_DepthTechnique.UsesVariable("WorldMatrix")) m_pWorldMatrixVariable = m_DepthTechnique.GetVariable("WorldMatrix");
  if (m_DepthTechnique.UsesVariable("Diffuse")) m_pDiffuseVariable = m_DepthTechnique.GetVariable("Diffuse");

  EffectVariablePtr position = m_DepthTechnique.FindVariable("WaterPosition");
  if (!position) {
    LogMessage("Error: Can't find variable \"%s\" in effect \"%s\"\n", "WaterPosition",
               m_DepthTechnique.GetName().c_str());
    return;
  }
  const D3DXVECTOR3& p = m_Surface.GetPosition();
  // The water position is written once per binding. A later SetWaterObject reaches the depth
  // effect only at the next rebind.
  position->SetVector(D3DXVECTOR4(p.x, p.y, p.z, 0.0f));
}

void CWaterfallPond::UpdateDepthVariables() {
  if (!m_bUseDepth) return;
  for (DepthBinding& binding : m_DepthBindings) {
    if (!binding.resolved) {
      // A name the technique doesn't use leaves a null variable. It is marked resolved, so it is
      // skipped without another lookup until the bindings are rebuilt.
      if (binding.technique->UsesVariable(binding.name)) binding.variable = binding.technique->GetVariable(binding.name);
      binding.resolved = true;
    }
    if (binding.variable) binding.setter(*this, *binding.variable);
  }
}

// ---- frame ----

void CWaterfallPond::UpdateClipPlane() {
  const float s = m_fClipPlaneShift;
  // Example: water at z 10, shift 0.5, below water: point z 10.5 and normal -z give the plane (0,
  // 0, -1, 10.5), positive for z under 10.5.
  const D3DXVECTOR3 point = m_bDepthBelowWater ? m_WaterPosition + D3DXVECTOR3(0, 0, s)
                                               : m_WaterPosition - D3DXVECTOR3(0, 0, s);
  const D3DXVECTOR3 normal(0.0f, 0.0f, m_bDepthBelowWater ? -1.0f : 1.0f);
  D3DXPLANE plane;
  D3DXPlaneFromPointNormal(&plane, &point, &normal);
  D3DXPlaneNormalize(&m_ClipPlane, &plane);
}

void CWaterfallPond::Render() {
  // The scene calls the water every frame, also before any camera exists.
  if (!m_pCamera) return;
  if (!m_pStateManager) m_pStateManager = CDeviceStateManager::Instance();
  // The rebuild runs before the device is used, so this frame draws with the recompiled effect.
  if (m_bRebuild) Rebuild();
  IDirect3DDevice9* device = m_pStateManager->GetDevice();
  if (!device) return;
  device->SetTransform(D3DTS_WORLD, &m_World);

  D3DXMATRIX S, T;
  D3DXMatrixScaling(&S, m_ProjectionScale.x, m_ProjectionScale.y, m_ProjectionScale.z);
  D3DXMatrixTranslation(&T, m_ProjectionShift.x, -m_ProjectionShift.y, m_ProjectionShift.z);

  // m_bMirrored is set before Activate so the reflection depth uses the mirrored view, then
  // Activate runs again to restore the normal one. This pass's matrix has scaling but no shift.
  if (m_bUseReflectionDepth) {
    m_pCamera->m_bMirrored = true;
    m_pCamera->Activate();
    m_WorldViewProjection = m_pCamera->m_matView * m_pCamera->GetProjectionMatrix() * S;
    RenderReflectionDepth();
    m_pCamera->m_bMirrored = false;
    m_pCamera->Activate();
  }

  const D3DXMATRIX V = m_pCamera->m_matView;
  const D3DXMATRIX P = m_pCamera->GetProjectionMatrix();
  // The surface is drawn in world coordinates, so world is identity and world-view is the plain
  // view.
  D3DXMatrixIdentity(&m_World);
  m_WorldView = m_World * V;
  m_WorldViewProjection = V * P;
  m_pCamera->Activate();

  // The depth pass alone gets the projection shift and scale; the surface effect gets plain
  // view-projection.
  m_WorldViewProjection = V * P * T * S;
  RenderDepth();
  m_WorldViewProjection = V * P;

  UpdateEffectParameters();
  // UpdateEffectParameters may set m_bRebuild, so the next frame recompiles. Without an effect
  // nothing is drawn.
  if (!m_pEffect) return;

  // Only when stencil is already on: with reference 1 and GREATER, pixels pass where the stencil
  // is 0, and the stencil values stay unchanged.
  if (m_pStateManager->GetRenderState(D3DRS_STENCILENABLE)) {
    m_pStateManager->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_GREATER);
    m_pStateManager->SetRenderState(D3DRS_STENCILREF, 1);
    m_pStateManager->SetRenderState(D3DRS_STENCILMASK, 255);
    m_pStateManager->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  }

  UINT passes = 0;
  if (FAILED(m_pEffect->Begin(&passes, 0))) return;
  for (UINT i = 0; i < passes; ++i) {
    // The FVF and a null vertex shader are set before BeginPass, so each pass can still set its
    // own shader.
    device->SetFVF(m_Surface.GetFVF());
    device->SetVertexShader(nullptr);
    m_pEffect->BeginPass(i);
    m_Surface.Render();
    m_pEffect->EndPass();
  }
  m_pEffect->End();
}

void CWaterfallPond::RenderDepth() {
  if (!m_bUseDepth || FAILED(m_DepthTarget.BeginRender(false))) return;
  IDirect3DDevice9* device = m_pStateManager->GetDevice();
  m_pStateManager->PushStates();
  D3DPERF_BeginEvent(0xFFFFFFFF, u"Render_water_depth_texture");
  // The target is cleared to white and far depth before the objects are drawn.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
  // The depth pass uses the below-water plane; the reflection pass uses the above-water one.
  m_bDepthBelowWater = true;
  UpdateClipPlane();
  UpdateDepthVariables();
  for (GeomObject* object : m_DepthObjects) {
    PrepareMaterials(*object);
    for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
      Mesh* mesh = object->GetMesh(i);
      if (m_pWorldMatrixVariable) m_pWorldMatrixVariable->SetMatrix(Transposed(object->GetWorldMatrix()));
      IDirect3DBaseTexture9* texture = DepthPassTexture(*mesh);
      if (m_pDiffuseVariable) m_pDiffuseVariable->SetTexture(texture);
      // The mesh flags are cleared so RenderMesh draws with the depth technique's state, not the
      // mesh's material. They are set again after the passes.
      mesh->m_bSetFVF = false;
      mesh->m_bUseMaterial = false;
      for (int j = 0; j < m_DepthTechnique.GetPassCount(); ++j) {
        // The pass callback runs before each pass is applied.
        if (m_DepthTechnique.m_PassCallback) m_DepthTechnique.m_PassCallback(m_DepthTechnique);
        m_DepthTechnique.GetPass(j).Apply();
        object->RenderMesh(device, i);
      }
      mesh->m_bSetFVF = true;
      mesh->m_bUseMaterial = true;
    }
  }
  D3DPERF_EndEvent();
  m_pStateManager->PopStates();
  m_DepthTarget.EndRender();
}

void CWaterfallPond::RenderReflectionDepth() {
  if (!m_bUseReflectionDepth || FAILED(m_ReflectionDepthTarget.BeginRender(false))) return;
  IDirect3DDevice9* device = m_pStateManager->GetDevice();
  m_pStateManager->PushStates();
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
  m_bDepthBelowWater = false;
  UpdateClipPlane();
  UpdateDepthVariables();
  for (GeomObject* object : m_ReflectionDepthObjects) {
    PrepareMaterials(*object);
    // The world matrix is set once per object here, but once per mesh in RenderDepth; the value is
    // the same.
    if (m_pWorldMatrixVariable) m_pWorldMatrixVariable->SetMatrix(Transposed(object->GetWorldMatrix()));
    for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
      Mesh* mesh = object->GetMesh(i);
      IDirect3DBaseTexture9* texture = DepthPassTexture(*mesh);
      if (m_pDiffuseVariable) m_pDiffuseVariable->SetTexture(texture);
      mesh->m_bSetFVF = false;
      mesh->m_bUseMaterial = false;
      for (int j = 0; j < m_DepthTechnique.GetPassCount(); ++j) {
        if (m_DepthTechnique.m_PassCallback) m_DepthTechnique.m_PassCallback(m_DepthTechnique);
        m_DepthTechnique.GetPass(j).Apply();
        object->RenderMesh(device, i);
      }
      mesh->m_bSetFVF = true;
      mesh->m_bUseMaterial = true;
    }
  }
  m_pStateManager->PopStates();
  m_ReflectionDepthTarget.EndRender();
}

void CWaterfallPond::UpdateEffectParameters() {
  if (!m_pEffect) return;
  SendMatrix(ParamMatrixWorld, m_World);
  SendMatrix(ParamMatrixWorldView, m_WorldView);
  SendMatrix(ParamMatrixWorldViewProjection, m_WorldViewProjection);
  if (m_Handles[ParamTextureDepth])
    SendTexture(ParamTextureDepth, m_bDepthTargetCreated ? m_DepthTarget.GetTexture() : nullptr);

  // Example: offset 0.95, delta 0.1 and speed 1 give 1.05, wrapped to 0.05. Layers the effect
  // lacks do not advance.
  const float dt = m_Timer.GetDelta();
  for (int k = 0; k < 3; ++k) {
    const Parameter parameter = Parameter(ParamBumpTexCoordDispl1 + k);
    if (!m_Handles[parameter]) continue;
    m_BumpOffset[k].x = WrapOffset(m_BumpOffset[k].x + dt * m_BumpSpeed[k].x);
    m_BumpOffset[k].y = WrapOffset(m_BumpOffset[k].y + dt * m_BumpSpeed[k].y);
    SendVector(parameter, D3DXVECTOR4(m_BumpOffset[k].x, m_BumpOffset[k].y, 0.0f, 0.0f));
  }

  if (m_pCamera && m_Handles[ParamEyePosition]) {
    const float* p = m_pCamera->GetWorldPosition();
    SendVector(ParamEyePosition, D3DXVECTOR4(p[0], p[1], p[2], 0.0f));
  }

  if (m_bUseSpecularLight) {
    const bool lightHandles = m_Handles[ParamLightPosition] || m_Handles[ParamLightColor];
    // Each failure turns the light off and requests a rebuild, so the next Render compiles without
    // USE_SPECULAR_LIGHTSOURCE.
    if (!lightHandles) {
      m_bUseSpecularLight = false;
      m_bRebuild = true;
    } else if (!m_pLightSystem) {
      LogMessage("Error: WaterfallPond need to set light system.\n");
      m_bUseSpecularLight = false;
      m_bRebuild = true;
    } else if (m_pLightSystem->GetLights().empty()) {
      LogMessage(
          "Error: WaterfallPond effect needs to setup light parameters but scene (LightSystem) hasn't light "
          "sources.\n");
      m_bUseSpecularLight = false;
      m_bRebuild = true;
    } else {
      // Only the first light of the system is used.
      Light* light = m_pLightSystem->GetLights()[0];
      const float* p = light->GetWorldPosition();
      SendVector(ParamLightPosition, D3DXVECTOR4(p[0], p[1], p[2], p[3]));
      const D3DCOLORVALUE& c = light->GetLight().Specular;
      SendVector(ParamLightColor, D3DXVECTOR4(c.r, c.g, c.b, c.a));
    }
  }

  if (m_Handles[ParamTextureReflectionDepth] && m_bUseReflectionDepth)
    SendTexture(ParamTextureReflectionDepth,
                m_bReflectionDepthTargetCreated ? m_ReflectionDepthTarget.GetTexture() : nullptr);
}

// ---- froth projection ----

void CWaterfallPond::SetFrothTexture(IDirect3DBaseTexture9* texture) { m_pFrothTexture = texture; }

void CWaterfallPond::SetFrothProjector(Camera* projector) {
  m_pFrothProjector = projector;
  // A null projector clears the pointer but keeps the last cached position.
  if (projector) {
    const float* p = projector->GetWorldPosition();
    m_FrothProjectorPosition = D3DXVECTOR3(p[0], p[1], p[2]);
  }
}

void CWaterfallPond::CreateFrothMaterial() {
  // Needs both a texture and a projector; Rebuild calls this, so both must be set before it runs.
  if (!m_pFrothTexture || !m_pFrothProjector) return;
  auto material = std::make_shared<Material>();
  material->SetName("FrothProjectionMaterial");
  D3DMATERIAL9& colours = material->GetD3DMaterial();
  // The material's colours are zeroed, then diffuse and ambient are set to white, so the projected
  // texture is not tinted.
  colours = D3DMATERIAL9{};
  colours.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
  colours.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
  material->GetEffectState().Projection.AddTexture(m_pFrothTexture);
  material->GetMapEntry(SlotProjection).enabled = true;
  material->SetEffectNameTemplate(material->GetEffectState().effectNameTemplate);
  m_pFrothMaterial = material;
}

void CWaterfallPond::RenderFroth() {
  if (!m_pFrothMaterial) return;
  if (!m_pStateManager) m_pStateManager = CDeviceStateManager::Instance();
  IDirect3DDevice9* device = m_pStateManager->GetDevice();
  m_pStateManager->PushStates();
  m_pStateManager->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  m_pStateManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  m_pStateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  m_pStateManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  // ONE with INVSRCCOLOR adds the froth and darkens the colour underneath: source 0.5 over 0.5
  // gives 0.5 + 0.25 = 0.75.
  m_pStateManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
  m_pStateManager->SetTransform(D3DTS_WORLD, &m_World);
  // The projector and viewer are set through Map's static calls before the material's passes apply
  // them.
  Map::SetProjector(m_pFrothProjector);
  Map::SetProjectionViewer(m_pCamera);
  m_pFrothMaterial->GetEffectState().Projection.SetProjectionSize(m_fFrothWidth, m_fFrothHeight);
  for (int pass = 0; pass < m_pFrothMaterial->GetPassCount(); ++pass) {
    m_pFrothMaterial->ApplyPass(device, pass);
    m_Surface.Render();
  }
  m_pStateManager->PopStates();
}
