#include "engine/effects/EffectPass.h"

#include "engine/effects/Technique.h"
#include "engine/render/DeviceStateManager.h"

namespace {
const unsigned kStages = CDeviceStateManager::kStages;

EffectVariablePtr Hidden(const char* name) { return std::make_shared<EffectVariable>(name, std::string()); }
}  // namespace

EffectPass::EffectPass() = default;

EffectPass::EffectPass(const EffectPass& other) { *this = other; }

EffectPass& EffectPass::operator=(const EffectPass& other) {
  if (this == &other) return *this;
  ReleaseShaders();
  m_TextureStageStates = other.m_TextureStageStates;
  m_SamplerStates = other.m_SamplerStates;
  m_RenderStates = other.m_RenderStates;
  m_Textures = other.m_Textures;
  m_Transforms = other.m_Transforms;
  m_PixelShaders = other.m_PixelShaders;
  m_VertexShaders = other.m_VertexShaders;
  m_PixelShaderConstants = other.m_PixelShaderConstants;
  m_VertexShaderConstants = other.m_VertexShaderConstants;
  for (int i = 0; i < SU_Count; ++i) m_bStreamUsage[i] = other.m_bStreamUsage[i];
  m_nTopStage = other.m_nTopStage;
  AddShaderReferences();
  return *this;
}

EffectPass::~EffectPass() { ReleaseShaders(); }

void EffectPass::AddShaderReferences() {
  for (auto& v : m_PixelShaders) v.shader->AddRef();
  for (auto& v : m_VertexShaders) {
    v.shader->AddRef();
    if (v.declaration) v.declaration->AddRef();
  }
}

void EffectPass::ReleaseShaders() {
  for (auto& v : m_PixelShaders) v.shader->Release();
  for (auto& v : m_VertexShaders) {
    v.shader->Release();
    if (v.declaration) v.declaration->Release();
  }
  m_PixelShaders.clear();
  m_VertexShaders.clear();
}

void EffectPass::Clear() {
  ReleaseShaders();
  m_TextureStageStates.clear();
  m_SamplerStates.clear();
  m_RenderStates.clear();
  m_Textures.clear();
  m_Transforms.clear();
  m_PixelShaderConstants.clear();
  m_VertexShaderConstants.clear();
  for (bool& flag : m_bStreamUsage) flag = false;
  m_nTopStage = -1;
}

// Entries the state cache has no room for (stage or sampler above 7, state numbers past its
// tables) are not added: applying them would write past the cache's arrays.
void EffectPass::AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value,
                                      const EffectVariablePtr& variable) {
  if (stage >= kStages || DWORD(state) >= CDeviceStateManager::kStageStates) return;
  EffectVariablePtr v = variable;
  if (!v) {
    v = Hidden("LocalTextureStageState");
    v->SetDWORD(value);
  }
  m_TextureStageStates.push_back({stage, state, v});
  if (int(stage) > m_nTopStage) m_nTopStage = int(stage);
}

void EffectPass::AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value,
                                 const EffectVariablePtr& variable) {
  if (sampler >= kStages || DWORD(state) >= CDeviceStateManager::kSamplerStates) return;
  EffectVariablePtr v = variable;
  if (!v) {
    v = Hidden("LocalSamplerState");
    v->SetDWORD(value);
  }
  m_SamplerStates.push_back({sampler, state, v});
  if (int(sampler) > m_nTopStage) m_nTopStage = int(sampler);
}

void EffectPass::AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& variable) {
  if (DWORD(state) >= CDeviceStateManager::kRenderStates) return;
  EffectVariablePtr v = variable;
  if (!v) {
    v = Hidden("LocalRenderState");
    v->SetDWORD(value);
  }
  m_RenderStates.push_back({state, v});
}

void EffectPass::AddTexture(DWORD stage, const EffectVariablePtr& variable) {
  if (stage >= kStages) return;
  EffectVariablePtr v = variable;
  if (!v) {
    v = Hidden("LocalTexture");
    v->SetTexture(nullptr);
  }
  m_Textures.push_back({stage, v});
  if (int(stage) > m_nTopStage) m_nTopStage = int(stage);
}

void EffectPass::AddTransform(D3DTRANSFORMSTATETYPE transform, const EffectVariablePtr& variable) {
  m_Transforms.push_back({transform, variable ? variable : Hidden("LocalTransformationVariable")});
}

void EffectPass::AddPixelShader(IDirect3DPixelShader9* shader, const EffectVariablePtr& selector, DWORD selectorValue) {
  if (!shader) return;
  shader->AddRef();
  m_PixelShaders.push_back({selectorValue, selector, shader});
}

void EffectPass::AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                                 const EffectVariablePtr& selector, DWORD selectorValue) {
  if (!shader || !declaration) return;
  shader->AddRef();
  declaration->AddRef();
  m_VertexShaders.push_back({selectorValue, selector, shader, declaration});
}

void EffectPass::AddPixelShaderConstant(UINT reg, ShaderConstantType type, const EffectVariablePtr& variable) {
  m_PixelShaderConstants.push_back({reg, type, variable});
}

void EffectPass::AddVertexShaderConstant(UINT reg, ShaderConstantType type, const EffectVariablePtr& variable) {
  m_VertexShaderConstants.push_back({reg, type, variable});
}

void EffectPass::AddPixelShaderConstant(UINT reg, ShaderConstantType type, const EffectVariable& literal) {
  EffectVariablePtr v = Hidden("LocalPixelShaderConstant");
  *v = literal;
  m_PixelShaderConstants.push_back({reg, type, v});
}

void EffectPass::AddVertexShaderConstant(UINT reg, ShaderConstantType type, const EffectVariable& literal) {
  EffectVariablePtr v = Hidden("LocalVertexShaderConstant");
  *v = literal;
  m_VertexShaderConstants.push_back({reg, type, v});
}

void EffectPass::AddStreamUsage(const std::vector<std::string>& semantics) {
  static const char* const names[SU_Count] = {"Position", "Normal", "TexCoord", "Tangent", "Binormal"};
  for (const std::string& name : semantics) {
    int flag = 0;
    for (int i = 0; i < SU_Count; ++i)
      if (name == names[i]) flag = i;
    m_bStreamUsage[flag] = true;
  }
}

DWORD EffectPass::GetFlags() const {
  DWORD flags = 0;
  for (int i = 0; i < SU_Count; ++i)
    if (m_bStreamUsage[i]) flags |= 1u << i;
  return flags;
}

namespace {
template <class Entry>
void Rebind(std::vector<Entry>& entries, const VariableTable& table) {
  for (Entry& e : entries) {
    auto it = table.find(e.variable->m_Name);
    if (it != table.end() && it->second.variable) e.variable = it->second.variable;
  }
}

template <class Variant>
void RebindSelectors(std::vector<Variant>& variants, const VariableTable& table) {
  for (Variant& v : variants) {
    if (!v.selector) continue;
    auto it = table.find(v.selector->m_Name);
    if (it != table.end() && it->second.variable) v.selector = it->second.variable;
  }
}

template <class Variant>
const Variant* Choose(const std::vector<Variant>& variants) {
  for (const Variant& v : variants)
    if (!v.selector || v.selector->m_dwValue == v.selectorValue) return &v;
  return nullptr;
}

typedef HRESULT (IDirect3DDevice9::*ConstantSetter)(UINT, const float*, UINT);

void Upload(IDirect3DDevice9* device, ConstantSetter setter, const std::vector<EffectPass::ShaderConstant>& constants) {
  for (const EffectPass::ShaderConstant& c : constants) {
    const EffectVariable& v = *c.variable;
    switch (c.type) {
      case Float4:
        (device->*setter)(c.reg, &v.m_vValue.x, 1);
        break;
      case Matrix:
        (device->*setter)(c.reg, &v.m_mValue._11, 4);
        break;
      case MatrixArray:
        if (v.m_nMatrixCount && v.m_pMatrixArray)
          (device->*setter)(c.reg, &v.m_pMatrixArray->_11, UINT(4 * v.m_nMatrixCount));
        break;
      case MatrixArray4x3:
      case Float4Array:
        if (v.m_nVectorCount && v.m_pVectorArray) (device->*setter)(c.reg, &v.m_pVectorArray->x, UINT(v.m_nVectorCount));
        break;
      default:
        break;
    }
  }
}
}  // namespace

void EffectPass::RebindVariables(const VariableTable& table) {
  Rebind(m_TextureStageStates, table);
  Rebind(m_SamplerStates, table);
  Rebind(m_RenderStates, table);
  Rebind(m_Textures, table);
  Rebind(m_Transforms, table);
  Rebind(m_PixelShaderConstants, table);
  Rebind(m_VertexShaderConstants, table);
  RebindSelectors(m_PixelShaders, table);
  RebindSelectors(m_VertexShaders, table);
}

void EffectPass::Apply() const {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  IDirect3DDevice9* device = cache->GetDevice();
  if (!device) return;
  for (const RenderState& e : m_RenderStates) cache->SetRenderState(e.state, e.variable->m_dwValue);
  for (const StageState& e : m_TextureStageStates) cache->SetTextureStageState(e.stage, e.state, e.variable->m_dwValue);
  for (const SamplerState& e : m_SamplerStates) cache->SetSamplerState(e.sampler, e.state, e.variable->m_dwValue);
  for (const TextureEntry& e : m_Textures) device->SetTexture(e.stage, e.variable->m_pTexture);
  if (m_nTopStage < 7) {
    const DWORD off = DWORD(m_nTopStage + 1);
    cache->SetTextureStageState(off, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(off, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(off, nullptr);
  }
  for (const TransformEntry& e : m_Transforms) cache->SetTransform(e.transform, &e.variable->m_mValue);

  if (const PixelShaderVariant* ps = Choose(m_PixelShaders)) {
    Upload(device, &IDirect3DDevice9::SetPixelShaderConstantF, m_PixelShaderConstants);
    device->SetPixelShader(ps->shader);
  } else {
    device->SetPixelShader(nullptr);
  }

  const VertexShaderVariant* vs = Choose(m_VertexShaders);
  if (!vs) return;
  Upload(device, &IDirect3DDevice9::SetVertexShaderConstantF, m_VertexShaderConstants);
  for (DWORD s = 0; s < kStages; ++s) {
    cache->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    cache->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
  device->SetVertexShader(vs->shader);
  device->SetVertexDeclaration(vs->declaration);
}
