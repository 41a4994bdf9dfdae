// D3DXCreateEffect and ID3DXEffect (d3dx9effect.h), with the effect test control
// (lumivale/d3dx9_test.h).
//
//   creation     preprocess (glslang), effect constructs and the HLSL text (effect_text.cpp),
//                each pass's entries compiled once, shaders made on the device
//   parameters   by semantic; setters store copies, BeginPass sends what each shader reads
//   passes       Begin records what any pass sets, End puts it back on the device
#include "platform/d3dx9/d3dx_common.h"
#include "platform/d3dx9/effect_text.h"
#include "platform/d3dx9/shader_compile.h"
#include "platform/d3d9/shader_payload.h"
#include "platform/d3d9/test_control.h"
#include "platform/win32/system/com_stand_ins.h"

#include <d3dx9effect.h>
#include <dxerr.h>
#include <lumivale/d3dx9_test.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>

namespace d3dx {
namespace {

namespace fxtest = platform::d3dx9test;

constexpr size_t kMaxEffectText = 1u << 20;
constexpr int kMaxSourceNesting = 64;

// ---- test control ----

std::mutex gRecordMutex;
bool gRecording = false;
std::vector<fxtest::SetterCall> gSetterCalls;

bool SameTextNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// ---- the effect ----

struct CompiledShader {
  std::string profile, entry;
  bool pixel = false;
  IUnknown* object = nullptr;       // IDirect3DVertexShader9 or IDirect3DPixelShader9
  std::vector<size_t> parameters;   // the parameters its code reads
  std::vector<size_t> samplers;     // the effect samplers its code reads
};

struct Parameter {
  EffectParameter desc;
  float registers[16] = {};  // as the registers hold it: a matrix by columns
  IDirect3DBaseTexture9* texture = nullptr;
};

struct PassShaders {
  int vertex = -1, pixel = -1;  // index in shaders_, -1: the pass sets none
};

// The sampler slot a shader's sN sits on.
DWORD SamplerSlot(bool pixel, int index) { return pixel ? DWORD(index) : DWORD(D3DVERTEXTEXTURESAMPLER0 + index); }

class Effect final : public platform::ComObject<ID3DXEffect> {
 public:
  Effect(IDirect3DDevice9* device, EffectText text, std::vector<CompiledShader> shaders,
         std::vector<PassShaders> passes)
      : ComObject(IID_ID3DXEffect),
        device_(device),
        text_(std::move(text)),
        shaders_(std::move(shaders)),
        passes_(std::move(passes)) {
    device_->AddRef();
    for (const EffectParameter& p : text_.parameters) parameters_.push_back(Parameter{p, {}, nullptr});
  }

  D3DXHANDLE STDMETHODCALLTYPE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override {
    if (parent || !semantic) return nullptr;
    for (Parameter& p : parameters_)
      if (!p.desc.semantic.empty() && SameTextNoCase(p.desc.semantic, semantic)) return Handle(p);
    return nullptr;
  }

  HRESULT STDMETHODCALLTYPE SetFloat(D3DXHANDLE handle, FLOAT f) override {
    Parameter* p = Find(handle);
    const HRESULT hr = p && p->desc.kind == EffectParameterKind::Float ? D3D_OK : D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr)) std::fill(p->registers, p->registers + 4, 0.0f), p->registers[0] = f;
    Record(p, fxtest::SetterKind::Float, &f, 1, nullptr, hr);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE SetVector(D3DXHANDLE handle, const D3DXVECTOR4* v) override {
    Parameter* p = Find(handle);
    const HRESULT hr = p && v && p->desc.kind == EffectParameterKind::Vector ? D3D_OK : D3DERR_INVALIDCALL;
    const float values[4] = {v ? v->x : 0, v ? v->y : 0, v ? v->z : 0, v ? v->w : 0};
    if (SUCCEEDED(hr)) {
      std::fill(p->registers, p->registers + 4, 0.0f);
      std::copy(values, values + p->desc.components, p->registers);
    }
    Record(p, fxtest::SetterKind::Vector, values, v ? 4 : 0, nullptr, hr);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE SetMatrix(D3DXHANDLE handle, const D3DXMATRIX* m) override {
    Parameter* p = Find(handle);
    const HRESULT hr = p && m && p->desc.kind == EffectParameterKind::Matrix ? D3D_OK : D3DERR_INVALIDCALL;
    float rows[16] = {};
    if (m) std::memcpy(rows, m->m, sizeof rows);
    // mul(float4(p, 1), M) reads column i of M from register i.
    if (SUCCEEDED(hr))
      for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) p->registers[column * 4 + row] = rows[row * 4 + column];
    Record(p, fxtest::SetterKind::Matrix, rows, m ? 16 : 0, nullptr, hr);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE SetTexture(D3DXHANDLE handle, LPDIRECT3DBASETEXTURE9 texture) override {
    Parameter* p = Find(handle);
    const HRESULT hr = p && p->desc.kind == EffectParameterKind::Texture ? D3D_OK : D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr) && p->texture != texture) {
      if (texture) texture->AddRef();
      if (p->texture) p->texture->Release();
      p->texture = texture;
    }
    Record(p, fxtest::SetterKind::Texture, nullptr, 0, texture, hr);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Begin(UINT* passes, DWORD flags) override {
    if (begun_ || flags != 0) return D3DERR_INVALIDCALL;
    d3d9::ScopedUnscripted unscripted;  // the device calls below are ours, not the caller's
    try {
      SaveState();
    } catch (const std::bad_alloc&) {
      ReleaseSaved();
      return E_OUTOFMEMORY;
    }
    begun_ = true;
    if (passes) *passes = UINT(Technique().passes.size());
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE BeginPass(UINT index) override {
    if (!begun_ || activePass_ >= 0 || index >= Technique().passes.size()) return D3DERR_INVALIDCALL;
    d3d9::ScopedUnscripted unscripted;
    const EffectPass& pass = Technique().passes[index];
    const PassShaders& shaders = passes_[index];
    HRESULT result = D3D_OK;
    auto keep = [&](HRESULT hr) {
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    };
    if (shaders.vertex >= 0)
      keep(device_->SetVertexShader(static_cast<IDirect3DVertexShader9*>(shaders_[size_t(shaders.vertex)].object)));
    if (shaders.pixel >= 0)
      keep(device_->SetPixelShader(static_cast<IDirect3DPixelShader9*>(shaders_[size_t(shaders.pixel)].object)));
    for (const EffectStateValue& s : pass.states) keep(device_->SetRenderState(D3DRENDERSTATETYPE(s.state), s.value));
    for (int stage : {shaders.vertex, shaders.pixel}) {
      if (stage < 0) continue;
      const CompiledShader& shader = shaders_[size_t(stage)];
      for (size_t s : shader.samplers) {
        const EffectSampler& sampler = text_.samplers[s];
        const DWORD slot = SamplerSlot(shader.pixel, sampler.index);
        IDirect3DBaseTexture9* texture =
            sampler.texture >= 0 ? parameters_[size_t(sampler.texture)].texture : nullptr;
        keep(device_->SetTexture(slot, texture));
        for (const EffectStateValue& state : sampler.states)
          keep(device_->SetSamplerState(slot, D3DSAMPLERSTATETYPE(state.state), state.value));
      }
      for (size_t p : shader.parameters) {
        const Parameter& parameter = parameters_[p];
        const UINT reg = UINT(parameter.desc.firstRegister), count = UINT(parameter.desc.registerCount);
        keep(shader.pixel ? device_->SetPixelShaderConstantF(reg, parameter.registers, count)
                          : device_->SetVertexShaderConstantF(reg, parameter.registers, count));
      }
    }
    activePass_ = int(index);
    return result;
  }

  HRESULT STDMETHODCALLTYPE EndPass() override {
    if (activePass_ < 0) return D3DERR_INVALIDCALL;
    activePass_ = -1;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    d3d9::ScopedUnscripted unscripted;
    RestoreState();
    begun_ = false;
    activePass_ = -1;
    return D3D_OK;
  }

  void Describe(fxtest::EffectInfo* info) const {
    auto kindOf = [](EffectParameterKind k) {
      switch (k) {
        case EffectParameterKind::Float: return fxtest::SetterKind::Float;
        case EffectParameterKind::Vector: return fxtest::SetterKind::Vector;
        case EffectParameterKind::Matrix: return fxtest::SetterKind::Matrix;
        default: return fxtest::SetterKind::Texture;
      }
    };
    *info = fxtest::EffectInfo();
    info->hlsl = text_.hlsl;
    for (const EffectParameter& p : text_.parameters)
      info->parameters.push_back({p.name, p.semantic, kindOf(p.kind), p.components, p.firstRegister, p.registerCount});
    for (const EffectSampler& s : text_.samplers) {
      fxtest::EffectSamplerInfo si{s.name, s.texture >= 0 ? text_.parameters[size_t(s.texture)].name : "", s.index, {}};
      for (const EffectStateValue& v : s.states) si.states.push_back({v.state, v.value});
      info->samplers.push_back(std::move(si));
    }
    for (size_t t = 0; t < text_.techniques.size(); ++t) {
      fxtest::EffectTechniqueInfo ti{text_.techniques[t].name, {}};
      for (size_t i = 0; i < text_.techniques[t].passes.size(); ++i) {
        const EffectPass& pass = text_.techniques[t].passes[i];
        fxtest::EffectPassInfo pi;
        pi.name = pass.name;
        pi.vertexProfile = pass.vertex.profile;
        pi.vertexEntry = pass.vertex.entry;
        pi.pixelProfile = pass.pixel.profile;
        pi.pixelEntry = pass.pixel.entry;
        for (const EffectStateValue& v : pass.states) pi.states.push_back({v.state, v.value});
        if (t == 0) {  // shaders are made for the current technique only
          for (int stage : {passes_[i].vertex, passes_[i].pixel}) {
            if (stage < 0) continue;
            const CompiledShader& shader = shaders_[size_t(stage)];
            for (size_t p : shader.parameters)
              (shader.pixel ? pi.pixelParameters : pi.vertexParameters).push_back(text_.parameters[p].name);
            for (size_t s : shader.samplers)
              (shader.pixel ? pi.pixelSamplers : pi.vertexSamplers).push_back(text_.samplers[s].name);
          }
        }
        ti.passes.push_back(std::move(pi));
      }
      info->techniques.push_back(std::move(ti));
    }
  }

 private:
  ~Effect() {
    if (begun_) ReleaseSaved();
    for (Parameter& p : parameters_)
      if (p.texture) p.texture->Release();
    for (CompiledShader& s : shaders_)
      if (s.object) s.object->Release();
    device_->Release();
  }

  const EffectTechnique& Technique() const { return text_.techniques.front(); }

  static D3DXHANDLE Handle(Parameter& p) { return reinterpret_cast<D3DXHANDLE>(&p); }

  // Only a handle this effect gave out names a parameter.
  Parameter* Find(D3DXHANDLE handle) {
    for (Parameter& p : parameters_)
      if (Handle(p) == handle) return &p;
    return nullptr;
  }

  void Record(const Parameter* p, fxtest::SetterKind kind, const float* values, size_t count,
              IDirect3DBaseTexture9* texture, HRESULT result) {
    std::lock_guard<std::mutex> lock(gRecordMutex);
    if (!gRecording) return;
    fxtest::SetterCall call{this, p ? p->desc.semantic : "", p ? p->desc.name : "", kind, {}, texture, result};
    if (values) call.values.assign(values, values + count);
    gSetterCalls.push_back(std::move(call));
  }

  // ---- state record ----

  struct SavedSampler {
    DWORD slot;
    IDirect3DBaseTexture9* texture = nullptr;
    std::vector<EffectStateValue> states;
  };
  struct Saved {
    std::vector<EffectStateValue> renderStates;
    std::vector<SavedSampler> samplers;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    std::map<UINT, std::vector<float>> vertexRegisters, pixelRegisters;  // first register -> values
  };

  void SaveState() {
    saved_ = Saved();
    std::set<DWORD> renderStates;
    std::map<DWORD, std::set<DWORD>> samplerStates;  // slot -> state types
    std::set<std::pair<bool, UINT>> registers;        // (pixel, register)
    for (size_t i = 0; i < passes_.size(); ++i) {
      for (const EffectStateValue& s : Technique().passes[i].states) renderStates.insert(s.state);
      for (int stage : {passes_[i].vertex, passes_[i].pixel}) {
        if (stage < 0) continue;
        const CompiledShader& shader = shaders_[size_t(stage)];
        for (size_t s : shader.samplers) {
          std::set<DWORD>& types = samplerStates[SamplerSlot(shader.pixel, text_.samplers[s].index)];
          for (const EffectStateValue& v : text_.samplers[s].states) types.insert(v.state);
        }
        for (size_t p : shader.parameters)
          for (int r = 0; r < parameters_[p].desc.registerCount; ++r)
            registers.insert({shader.pixel, UINT(parameters_[p].desc.firstRegister + r)});
      }
    }
    for (DWORD state : renderStates) {
      DWORD value = 0;
      if (SUCCEEDED(device_->GetRenderState(D3DRENDERSTATETYPE(state), &value))) saved_.renderStates.push_back({state, value});
    }
    for (const auto& [slot, types] : samplerStates) {
      SavedSampler s{slot, nullptr, {}};
      device_->GetTexture(slot, &s.texture);
      for (DWORD type : types) {
        DWORD value = 0;
        if (SUCCEEDED(device_->GetSamplerState(slot, D3DSAMPLERSTATETYPE(type), &value))) s.states.push_back({type, value});
      }
      saved_.samplers.push_back(std::move(s));
    }
    device_->GetVertexShader(&saved_.vertexShader);
    device_->GetPixelShader(&saved_.pixelShader);
    for (const auto& [pixel, reg] : registers) {
      float value[4] = {};
      if (FAILED(pixel ? device_->GetPixelShaderConstantF(reg, value, 1) : device_->GetVertexShaderConstantF(reg, value, 1)))
        continue;
      std::map<UINT, std::vector<float>>& runs = pixel ? saved_.pixelRegisters : saved_.vertexRegisters;
      // Adjacent registers join one run, so End writes each run with one call.
      auto last = runs.empty() ? runs.end() : std::prev(runs.end());
      if (last != runs.end() && last->first + last->second.size() / 4 == reg)
        last->second.insert(last->second.end(), value, value + 4);
      else
        runs[reg].assign(value, value + 4);
    }
  }

  void RestoreState() {
    for (const EffectStateValue& s : saved_.renderStates) device_->SetRenderState(D3DRENDERSTATETYPE(s.state), s.value);
    for (const SavedSampler& s : saved_.samplers) {
      device_->SetTexture(s.slot, s.texture);
      for (const EffectStateValue& v : s.states) device_->SetSamplerState(s.slot, D3DSAMPLERSTATETYPE(v.state), v.value);
    }
    device_->SetVertexShader(saved_.vertexShader);
    device_->SetPixelShader(saved_.pixelShader);
    for (const auto& [reg, values] : saved_.vertexRegisters)
      device_->SetVertexShaderConstantF(reg, values.data(), UINT(values.size() / 4));
    for (const auto& [reg, values] : saved_.pixelRegisters)
      device_->SetPixelShaderConstantF(reg, values.data(), UINT(values.size() / 4));
    ReleaseSaved();
  }

  void ReleaseSaved() {
    for (SavedSampler& s : saved_.samplers)
      if (s.texture) s.texture->Release();
    if (saved_.vertexShader) saved_.vertexShader->Release();
    if (saved_.pixelShader) saved_.pixelShader->Release();
    saved_ = Saved();
  }

  IDirect3DDevice9* device_;
  EffectText text_;
  std::vector<CompiledShader> shaders_;
  std::vector<PassShaders> passes_;  // of the current (first) technique
  std::vector<Parameter> parameters_;
  bool begun_ = false;
  int activePass_ = -1;
  Saved saved_;
};

// Bracket nesting of the raw text outside comments; deeper than the bound is refused before any
// parser walks it. *line: where the bound is passed.
bool RawNestingFits(const std::string& text, int* line) {
  int depth = 0;
  *line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++*line;
    else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      for (i += 2; i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/'); ++i)
        if (text[i] == '\n') ++*line;
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      if (++depth > kMaxSourceNesting) return false;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::string Located(int line, int column, const std::string& message) {
  return "memory(" + std::to_string(line) + "," + std::to_string(column) + "): error: " + message + "\n";
}

void ReleaseShaders(std::vector<CompiledShader>* shaders) {
  for (CompiledShader& s : *shaders)
    if (s.object) s.object->Release();
  shaders->clear();
}

// Compiles the first technique's entries (each entry and profile once) and makes its shaders.
HRESULT MakeShaders(IDirect3DDevice9* device, const EffectText& fx, std::vector<CompiledShader>* shaders,
                    std::vector<PassShaders>* passes, std::string* messages) {
  std::vector<std::vector<uint32_t>> blobs;
  std::vector<const EffectShaderEntry*> sites;  // where each shader is first named
  const EffectTechnique& technique = fx.techniques.front();
  for (const EffectPass& pass : technique.passes) {
    PassShaders ps;
    for (const EffectShaderEntry* e : {&pass.vertex, &pass.pixel}) {
      if (e->profile.empty()) continue;
      size_t found = 0;
      while (found < shaders->size() &&
             ((*shaders)[found].profile != e->profile || (*shaders)[found].entry != e->entry))
        ++found;
      if (found == shaders->size()) {
        CompiledShader s;
        s.profile = e->profile;
        s.entry = e->entry;
        IsHlslProfile(e->profile.c_str(), &s.pixel);
        std::vector<uint32_t> blob;
        std::string compileMessages;
        const HRESULT hr = CompileHlsl(fx.hlsl, nullptr, e->entry.c_str(), e->profile.c_str(), &blob, &compileMessages);
        if (FAILED(hr)) {
          *messages += compileMessages;
          return E_FAIL;
        }
        Payload payload;
        std::string error;
        if (!ReadPayload(blob.data(), blob.size(), &payload, &error)) {
          *messages += Located(e->line, e->column, error);
          return E_FAIL;
        }
        for (const PayloadConstant& c : payload.constants)
          for (size_t p = 0; p < fx.parameters.size(); ++p)
            if (fx.parameters[p].firstRegister == int(c.record.registerIndex) && c.name == fx.parameters[p].name)
              s.parameters.push_back(p);
        for (const PayloadSampler& r : payload.samplers)
          for (size_t i = 0; i < fx.samplers.size(); ++i)
            if (fx.samplers[i].index == int(r.record.samplerIndex)) s.samplers.push_back(i);
        std::sort(s.parameters.begin(), s.parameters.end());
        std::sort(s.samplers.begin(), s.samplers.end());
        shaders->push_back(std::move(s));
        blobs.push_back(std::move(blob));
        sites.push_back(e);
      }
      (e == &pass.vertex ? ps.vertex : ps.pixel) = int(found);
    }
    passes->push_back(ps);
  }
  d3d9::ScopedUnscripted unscripted;  // the device calls below are ours, not the caller's
  for (size_t i = 0; i < shaders->size(); ++i) {
    CompiledShader& s = (*shaders)[i];
    const DWORD* code = reinterpret_cast<const DWORD*>(blobs[i].data());
    HRESULT hr;
    if (s.pixel) {
      IDirect3DPixelShader9* shader = nullptr;
      hr = device->CreatePixelShader(code, &shader);
      s.object = shader;
    } else {
      IDirect3DVertexShader9* shader = nullptr;
      hr = device->CreateVertexShader(code, &shader);
      s.object = shader;
    }
    if (FAILED(hr) || !s.object) {
      const EffectShaderEntry& e = *sites[i];
      std::string pass;
      for (const EffectPass& p : technique.passes)
        if (&p.vertex == &e || &p.pixel == &e) pass = p.name;
      *messages += Located(e.line, e.column,
                           "pass '" + pass + "': the device refuses " + (s.pixel ? "pixel" : "vertex") + " shader " +
                               s.profile + " '" + s.entry + "' (" + DXGetErrorStringA(hr) + ")");
      return FAILED(hr) ? hr : E_FAIL;
    }
  }
  return D3D_OK;
}

HRESULT CreateEffect(IDirect3DDevice9* device, const std::string& text, const D3DXMACRO* defines,
                     ID3DXEffect** effect, std::string* messages) {
  if (text.size() > kMaxEffectText) {
    *messages = Located(1, 1, "the effect text is larger than 1 MiB");
    return E_FAIL;
  }
  int line = 1;
  if (!RawNestingFits(text, &line)) {
    *messages = Located(line, 1, "nesting deeper than " + std::to_string(kMaxSourceNesting) + " levels");
    return E_FAIL;
  }
  std::string preprocessed;
  if (!PreprocessHlsl(text, defines, &preprocessed, messages)) return E_FAIL;
  messages->clear();  // preprocessor warnings are not the caller's concern
  EffectText fx;
  if (!ParseEffectText(preprocessed, &fx, messages)) return E_FAIL;
  std::vector<CompiledShader> shaders;
  std::vector<PassShaders> passes;
  const HRESULT hr = MakeShaders(device, fx, &shaders, &passes, messages);
  if (FAILED(hr)) {
    ReleaseShaders(&shaders);
    return hr;
  }
  Effect* made = new (std::nothrow) Effect(device, std::move(fx), std::move(shaders), std::move(passes));
  if (!made) return E_OUTOFMEMORY;
  *effect = made;
  return D3D_OK;
}

}  // namespace
}  // namespace d3dx

HRESULT WINAPI D3DXCreateEffect(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataLen,
                                const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD Flags,
                                LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors) {
  if (ppEffect) *ppEffect = nullptr;
  if (ppCompilationErrors) *ppCompilationErrors = nullptr;
  if (!pDevice || !pSrcData || SrcDataLen == 0 || pInclude || Flags != 0 || pPool || !ppEffect)
    return D3DERR_INVALIDCALL;
  std::string messages;
  HRESULT hr;
  try {
    const char* text = static_cast<const char*>(pSrcData);
    // A zero byte ends the text; past the bound nothing more is read or copied.
    const size_t length = strnlen(text, std::min<size_t>(SrcDataLen, d3dx::kMaxEffectText + 1));
    hr = d3dx::CreateEffect(pDevice, std::string(text, length), pDefines, ppEffect, &messages);
  } catch (const std::exception& e) {  // out of memory on a huge text: refused, never thrown past here
    messages = "memory(1,1): error: " + std::string(e.what()) + "\n";
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    const size_t end = messages.find_last_not_of('\n');
    d3dx::LogBadInput("D3DXCreateEffect failed: %s",
                      end == std::string::npos ? "no message" : messages.substr(0, end + 1).c_str());
    if (ppCompilationErrors && !messages.empty()) *ppCompilationErrors = d3dx::MakeTextBuffer(messages);
  }
  return hr;
}

namespace platform::d3dx9test {

void RecordSetterCalls(bool on) {
  std::lock_guard<std::mutex> lock(d3dx::gRecordMutex);
  d3dx::gRecording = on;
  if (!on) d3dx::gSetterCalls.clear();
}

std::vector<SetterCall> TakeSetterCalls() {
  std::lock_guard<std::mutex> lock(d3dx::gRecordMutex);
  std::vector<SetterCall> calls;
  calls.swap(d3dx::gSetterCalls);
  return calls;
}

bool DescribeEffect(ID3DXEffect* effect, EffectInfo* info) {
  const d3dx::Effect* ours = dynamic_cast<const d3dx::Effect*>(effect);
  if (!ours) return false;
  ours->Describe(info);
  return true;
}

}  // namespace platform::d3dx9test
