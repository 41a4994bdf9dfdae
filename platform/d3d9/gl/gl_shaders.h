// Our HLSL blobs as GLSL: SPIR-V through SPIRV-Cross, the converted main wrapped by a generated one
// that moves values between the shared interface (a_<semantic> attributes, v_<semantic> vec4
// varyings) and the shader's own inputs and outputs, so any vertex side links with any pixel side.
#pragma once

#include "platform/d3d9/objects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace d3d9::gl {

struct ShaderIo {
  std::string name;       // the private global the converted code reads or writes
  int components = 4;     // of its type (1..4)
  bool integer = false;
  uint32_t usage = 0;     // D3DDECLUSAGE, or the payload's VPOS / VFACE / unknown
  uint32_t index = 0;
};

struct ShaderSampler {
  uint32_t index = 0;     // sN
  uint32_t type = 0;      // the payload's SamplerType
};

struct TranslatedShader {
  bool pixel = false;
  uint32_t version = 0;            // profile version token
  std::string extensions;          // #extension lines the converted code needs
  std::string body;                // the converted code, its main renamed hlsl_main
  std::vector<ShaderIo> inputs, outputs;
  std::vector<ShaderSampler> samplers;
  bool writesPosition = false;     // the converted code writes gl_Position itself
};

// Translates a blob; false with *error set. *refused tells a blob the layer must refuse (an int or
// bool global) from one it cannot read (its draws are skipped).
bool TranslateBlob(const Shader& shader, TranslatedShader* out, std::string* error, bool* refused);

// Translates a Direct3D 9 token stream through MojoShader; false with *error set.
bool TranslateTokens(const Shader& shader, TranslatedShader* out, std::string* error);

// The texture unit of sampler sN of a stage (vertex samplers sit after the pixel ones).
inline uint32_t SamplerUnit(bool pixel, uint32_t index) { return pixel ? index : 17 + index; }

struct WrapOptions {
  uint8_t clipPlanes = 0;     // mask: clip distances in clip space
  uint8_t alphaFunc = 0;      // D3DCMPFUNC, 0 none
  bool fog = false;           // blend with the fog colour by v_FOG (pixel shaders below 3_0)
  uint8_t tableFog = 0;       // table fog mode instead (0 none)
  bool wFog = false;          // table fog by eye depth, else z
  bool flat = false;
};

std::string ShaderVertexSource(const TranslatedShader& vs, const WrapOptions& options);
std::string ShaderPixelSource(const TranslatedShader& ps, const WrapOptions& options);

}  // namespace d3d9::gl
