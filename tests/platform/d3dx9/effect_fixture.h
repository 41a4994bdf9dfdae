// The effect the framework's tests read, line by line (so a test can replace one line), and the
// shipped water effects with their defines.
#pragma once

#include <d3dx9.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fxtest {

// Line n of the text is kEffectLines[n - 1].
inline const std::vector<std::string> kEffectLines = {
    "// a small effect: a matrix, two floats in a row, a colour, one texture",  // 1
    "float4x4 World : MatrixWorld;",                                           // 2  c0-c3
    "float Alpha : FirstFloat;",                                               // 3  c4
    "float Beta : SecondFloat;",                                               // 4  c5
    "float3 Tint : TintColor;",                                                // 5  c6
    "texture Diffuse : TextureDiffuse;",                                       // 6
    "sampler2D DiffuseSampler = sampler_state {",                              // 7  s0
    "  Texture = <Diffuse>; AddressU = Clamp; AddressV = Wrap;",               // 8
    "  MinFilter = Linear; MagFilter = Point; MipFilter = None;",              // 9
    "};",                                                                      // 10
    "struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; };",    // 11
    "VsOut Vs(float3 p : POSITION, float2 uv : TEXCOORD0) {",                  // 12
    "  VsOut o;",                                                              // 13
    "  o.position = mul(float4(p, 1), World);",                                // 14
    "  o.uv = uv;",                                                            // 15
    "  return o;",                                                             // 16
    "}",                                                                       // 17
    "float4 Ps(float2 uv : TEXCOORD0) : COLOR0 {",                             // 18
    "  return tex2D(DiffuseSampler, uv) * float4(Tint, 1) + float4(Alpha, Beta, 0, 0);",  // 19
    "}",                                                                       // 20
    "float4 Flat(float2 uv : TEXCOORD0) : COLOR0 { return float4(Alpha, Beta, 0, 1); }",  // 21
    "technique main {",                                                        // 22
    "  pass P0 {",                                                             // 23
    "    VertexShader = compile vs_1_1 Vs();",                                 // 24
    "    PixelShader = compile ps_2_0 Ps();",                                  // 25
    "    AlphaBlendEnable = false;",                                           // 26
    "    FogEnable = false;",                                              // 27
    "  }",                                                                     // 28
    "#ifdef SECOND_PASS",                                                      // 29
    "  pass P1 {",                                                             // 30
    "    VertexShader = compile vs_1_1 Vs();",                                 // 31
    "    PixelShader = compile ps_2_0 Flat();",                                // 32
    "    alphablendenable = TRUE;",                                            // 33
    "    SrcBlend = SrcAlpha;",                                                // 34
    "    DestBlend = InvSrcAlpha;",                                            // 35
    "  }",                                                                     // 36
    "#endif",                                                                  // 37
    "}",                                                                       // 38
};

// The effect with line n replaced (0: none).
inline std::string EffectText(int n = 0, const std::string& line = {}) {
  std::string text;
  for (size_t i = 0; i < kEffectLines.size(); ++i) text += (int(i) + 1 == n ? line : kEffectLines[i]) + "\n";
  return text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef LUMIVALE_EFFECTS_DIR
inline std::string ShippedEffect(const char* name) { return ReadText(std::string(LUMIVALE_EFFECTS_DIR) + "/" + name); }
#endif

// The water effects' defines in the order the pond lists them; bit i of `mask` turns define i on.
inline const char* const kWaterDefines[] = {"USE_SPECULAR_PLANAR_TEXTURE", "USE_SPECULAR_LIGHTSOURCE",
                                            "USE_REFRACTION_TEXTURE", "USE_REFLECTION_DEPTH_TEXTURE"};
inline std::vector<D3DXMACRO> WaterMacros(unsigned mask) {
  std::vector<D3DXMACRO> macros;
  for (unsigned i = 0; i < 4; ++i)
    if (mask & (1u << i)) macros.push_back({kWaterDefines[i], ""});
  macros.push_back({nullptr, nullptr});
  return macros;
}

// The text of an error buffer ("" for none).
inline std::string Text(ID3DXBuffer* buffer) {
  if (!buffer) return {};
  return std::string(static_cast<const char*>(buffer->GetBufferPointer()));
}

// True when every line of `messages` reads "memory(line,column): error: ..." (or warning).
inline bool LocatedLines(const std::string& messages) {
  std::istringstream lines(messages);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int l = 0, c = 0;
    char kind[16] = {};
    if (std::sscanf(line.c_str(), "memory(%d,%d): %15[a-z]:", &l, &c, kind) != 3 || l < 1 || c < 1) return false;
    ++count;
  }
  return count > 0;
}

}  // namespace fxtest
