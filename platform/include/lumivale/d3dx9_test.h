// Test control of the D3DX effects (d3dx9effect.h): the setter calls every effect receives, and
// what an effect was made of. Never included by engine code.
//
//   setters   RecordSetterCalls, TakeSetterCalls
//   contents  DescribeEffect: parameters with their registers, samplers, techniques, passes,
//             their states and what each pass's shaders read
#pragma once

#include <d3d9.h>

#include <string>
#include <utility>
#include <vector>

struct ID3DXEffect;

namespace platform::d3dx9test {

enum class SetterKind { Float, Vector, Matrix, Texture };

struct SetterCall {
  ID3DXEffect* effect = nullptr;       // identity only
  std::string semantic, name;          // of the parameter; "" for a handle naming none
  SetterKind kind = SetterKind::Float; // the setter called
  std::vector<float> values;           // as passed: Float 1, Vector 4, Matrix 16 row by row; Texture none
  IDirect3DBaseTexture9* texture = nullptr;  // SetTexture's argument, identity only
  HRESULT result = D3D_OK;
};

// Off by default. While on, every setter call of every effect is recorded as made, refused ones
// included. Turning it off drops what was recorded.
void RecordSetterCalls(bool on);
// Reads and empties the record.
std::vector<SetterCall> TakeSetterCalls();

using StateValue = std::pair<DWORD, DWORD>;  // (state type, value)

struct EffectParameterInfo {
  std::string name, semantic;
  SetterKind kind = SetterKind::Float;
  int components = 1;     // Float 1, Vector 2-4, Matrix 16, Texture 0
  int firstRegister = -1; // cN; -1 for a texture
  int registerCount = 0;
};

struct EffectSamplerInfo {
  std::string name, texture;  // the texture parameter's name, "" when it names none
  int index = 0;              // sN
  std::vector<StateValue> states;  // D3DSAMPLERSTATETYPE, value
};

struct EffectPassInfo {
  std::string name;
  std::string vertexProfile, vertexEntry, pixelProfile, pixelEntry;  // "" when the pass sets none
  std::vector<StateValue> states;  // D3DRENDERSTATETYPE, value
  // Parameter and sampler names the pass's shaders read (the first technique's passes only).
  std::vector<std::string> vertexParameters, pixelParameters, vertexSamplers, pixelSamplers;
};

struct EffectTechniqueInfo {
  std::string name;
  std::vector<EffectPassInfo> passes;
};

struct EffectInfo {
  std::string hlsl;  // the HLSL text the shaders were compiled from
  std::vector<EffectParameterInfo> parameters;
  std::vector<EffectSamplerInfo> samplers;
  std::vector<EffectTechniqueInfo> techniques;
};

// False for an object that is not an effect of D3DXCreateEffect.
bool DescribeEffect(ID3DXEffect* effect, EffectInfo* info);

}  // namespace platform::d3dx9test
