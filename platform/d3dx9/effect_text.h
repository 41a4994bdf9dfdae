// The effect constructs of a preprocessed effect text, and the one HLSL text made of it.
// Platform-internal: read by D3DXCreateEffect and the effect test control; the guard below serves
// D3DXCompileShader too.
//
//   parameters   float, float2-float4, float4x4 (optional ": Semantic"), texture, texture2D, textureCUBE
//   samplers     sampler, sampler2D, samplerCUBE with "= sampler_state { Texture = <t>; ... }"
//   techniques   technique { pass { VertexShader = compile vs_x_y entry(); ...; state = value; } }
// The HLSL text keeps every line: textures and techniques become blanks, each parameter gets
// ": register(cN)" and each sampler's sampler_state block ": register(sN)", N in declaration order.
#pragma once

#include <d3d9.h>

#include <string>
#include <vector>

namespace d3dx {

constexpr int kEffectFloatRegisters = 224;
constexpr int kEffectSamplers = 16;

enum class EffectParameterKind { Float, Vector, Matrix, Texture };

struct EffectParameter {
  std::string name, semantic;  // semantic "" when none
  EffectParameterKind kind = EffectParameterKind::Float;
  int components = 1;          // Float 1, Vector 2-4, Matrix 16, Texture 0
  int firstRegister = -1;      // cN; -1 for a texture
  int registerCount = 0;       // 1, or 4 for a matrix
};

struct EffectStateValue {
  DWORD state;  // D3DRENDERSTATETYPE, or D3DSAMPLERSTATETYPE in a sampler
  DWORD value;
};

struct EffectSampler {
  std::string name;
  int texture = -1;  // parameter index, -1 when the sampler names none
  int index = 0;     // sN
  std::vector<EffectStateValue> states;
};

struct EffectShaderEntry {
  std::string profile, entry;
  int line = 0, column = 0;  // of the assignment, for messages
};

struct EffectPass {
  std::string name;
  int line = 0;
  EffectShaderEntry vertex, pixel;  // an empty profile: the pass sets no shader of that stage
  std::vector<EffectStateValue> states;
};

struct EffectTechnique {
  std::string name;
  std::vector<EffectPass> passes;
};

struct EffectText {
  std::string hlsl;
  std::vector<EffectParameter> parameters;
  std::vector<EffectSampler> samplers;
  std::vector<EffectTechnique> techniques;
};

// False with a "memory(line,column): error: ..." line in *errors for preprocessed HLSL text that
// the compiler's HLSL front end crashes on rather than refuses: a postfix step (++, --) of a value
// that is no variable, a global declared a second time, a function parameter with a type and no
// name. Nesting past its bound is refused too.
// `source` is the text before preprocessing (same lines): columns are located in it.
bool HlslTextCompilerCanParse(const std::string& text, const std::string& source, std::string* errors);

// Direct3D 9's compiler gives a plain `sampler` the dimension of the lookups that read it; glslang
// makes every one 2D, so a texCUBE through it would read the 2D texture left on its unit, not the
// cube map of its stage. Returns `source` with each global plain sampler that a texCUBE* or tex3D*
// call reads in `preprocessed` (where macros are applied) declared samplerCUBE or sampler3D.
std::string TypedPlainSamplers(const std::string& source, const std::string& preprocessed);

// Reads `text` (preprocessed); the guard above runs first. False with "memory(line,column): error: ..." lines in *errors for
// text that breaks the rules above: unknown states, values, textures, profiles or entries, too
// many registers or samplers, nesting past its bound, no technique or a technique without pass.
bool ParseEffectText(const std::string& text, EffectText* out, std::string* errors);

}  // namespace d3dx
