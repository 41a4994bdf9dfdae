#include "engine/effects/EffectNameTables.h"

#include <algorithm>

NameTable::NameTable(std::initializer_list<std::pair<const char*, DWORD>> entries) {
  for (const auto& e : entries) m_Entries.emplace_back(e.first, e.second);
  std::sort(m_Entries.begin(), m_Entries.end());
  for (size_t i = 0; i < m_Entries.size(); ++i) {
    if (i) m_Expected += ", ";
    m_Expected += m_Entries[i].first;
  }
}

bool NameTable::Find(const std::string& name, DWORD& value) const {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), upper,
                             [](const std::pair<std::string, DWORD>& e, const std::string& n) { return e.first < n; });
  if (it == m_Entries.end() || it->first != upper) return false;
  value = it->second;
  return true;
}

namespace {
const NameTable& BlendNames() {
  static const NameTable t{{"ZERO", 1},          {"ONE", 2},           {"SRCCOLOR", 3},     {"INVSRCCOLOR", 4},
                           {"SRCALPHA", 5},      {"INVSRCALPHA", 6},   {"DESTALPHA", 7},    {"INVDESTALPHA", 8},
                           {"DESTCOLOR", 9},     {"INVDESTCOLOR", 10}, {"SRCALPHASAT", 11}, {"BOTHSRCALPHA", 12},
                           {"BOTHINVSRCALPHA", 13}};
  return t;
}
const NameTable& CmpNames() {
  static const NameTable t{{"NEVER", 1},   {"LESS", 2},     {"EQUAL", 3},        {"LESSEQUAL", 4},
                           {"GREATER", 5}, {"NOTEQUAL", 6}, {"GREATEREQUAL", 7}, {"ALWAYS", 8}};
  return t;
}
const NameTable& ZBufferNames() {
  static const NameTable t{{"FALSE", 0}, {"TRUE", 1}, {"USEW", 2}};
  return t;
}
const NameTable& FillNames() {
  static const NameTable t{{"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}};
  return t;
}
const NameTable& ShadeNames() {
  static const NameTable t{{"FLAT", 1}, {"GOURAUD", 2}, {"PHONG", 3}};
  return t;
}
const NameTable& CullNames() {
  static const NameTable t{{"NONE", 1}, {"CW", 2}, {"CCW", 3}};
  return t;
}
const NameTable& FogNames() {
  static const NameTable t{{"NONE", 0}, {"EXP", 1}, {"EXP2", 2}, {"LINEAR", 3}};
  return t;
}
const NameTable& StencilOpNames() {
  static const NameTable t{{"KEEP", 1},    {"ZERO", 2},   {"REPLACE", 3}, {"INCRSAT", 4},
                           {"DECRSAT", 5}, {"INVERT", 6}, {"INCR", 7},    {"DECR", 8}};
  return t;
}
const NameTable& MaterialSourceNames() {
  static const NameTable t{{"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}};
  return t;
}
const NameTable& VertexBlendNames() {
  static const NameTable t{{"DISABLE", 0},  {"1WEIGHTS", 1},   {"2WEIGHTS", 2},
                           {"3WEIGHTS", 3}, {"TWEENING", 255}, {"0WEIGHTS", 256}};
  return t;
}
const NameTable& PatchEdgeNames() {
  static const NameTable t{{"DISCRETE", 0}, {"CONTINUOUS", 1}};
  return t;
}
const NameTable& DebugMonitorNames() {
  static const NameTable t{{"ENABLE", 0}, {"DISABLE", 1}};
  return t;
}
const NameTable& BlendOpNames() {
  static const NameTable t{{"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};
  return t;
}
const NameTable& TextureOpNames() {
  static const NameTable t{{"DISABLE", 1},
                           {"SELECTARG1", 2},
                           {"SELECTARG2", 3},
                           {"MODULATE", 4},
                           {"MODULATE2X", 5},
                           {"MODULATE4X", 6},
                           {"ADD", 7},
                           {"ADDSIGNED", 8},
                           {"ADDSIGNED2X", 9},
                           {"SUBTRACT", 10},
                           {"ADDSMOOTH", 11},
                           {"BLENDDIFFUSEALPHA", 12},
                           {"BLENDTEXTUREALPHA", 13},
                           {"BLENDFACTORALPHA", 14},
                           {"BLENDTEXTUREALPHAPM", 15},
                           {"BLENDCURRENTALPHA", 16},
                           {"PREMODULATE", 17},
                           {"MODULATEALPHAADDCOLOR", 18},
                           {"MODULATECOLORADDALPHA", 19},
                           {"MODULATEINVALPHAADDCOLOR", 20},
                           {"MODULATEINVCOLORADDALPHA", 21},
                           {"BUMPENVMAP", 22},
                           {"BUMPENVMAPLUMINANCE", 23},
                           {"DOTPRODUCT3", 24},
                           {"MULTIPLYADD", 25},
                           {"LERP", 26}};
  return t;
}
const NameTable& TextureArgNames() {
  static const NameTable t{{"DIFFUSE", 0}, {"CURRENT", 1}, {"TEXTURE", 2},     {"TFACTOR", 3},
                           {"SPECULAR", 4}, {"TEMP", 5},   {"SELECTMASK", 15}};
  return t;
}
const NameTable& TransformFlagNames() {
  static const NameTable t{{"DISABLE", 0},           {"COUNT1", 1},           {"COUNT2", 2},
                           {"COUNT3", 3},            {"COUNT4", 4},           {"PROJECTED", 256},
                           {"COUNT1|PROJECTED", 257}, {"COUNT2|PROJECTED", 258}, {"COUNT3|PROJECTED", 259},
                           {"COUNT4|PROJECTED", 260}};
  return t;
}
const NameTable& AddressNames() {
  static const NameTable t{{"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5}};
  return t;
}
const NameTable& FilterNames() {
  static const NameTable t{{"NONE", 0}, {"POINT", 1}, {"LINEAR", 2}, {"ANISOTROPIC", 3}};
  return t;
}
}  // namespace

const NameTable& RenderStateNames() {
  static const NameTable t{
      {"ZENABLE", 7},           {"FILLMODE", 8},           {"SHADEMODE", 9},          {"ZWRITEENABLE", 14},
      {"ALPHATESTENABLE", 15},  {"LASTPIXEL", 16},         {"SRCBLEND", 19},          {"DESTBLEND", 20},
      {"CULLMODE", 22},         {"ZFUNC", 23},             {"ALPHAREF", 24},          {"ALPHAFUNC", 25},
      {"DITHERENABLE", 26},     {"ALPHABLENDENABLE", 27},  {"FOGENABLE", 28},         {"SPECULARENABLE", 29},
      {"FOGCOLOR", 34},         {"FOGTABLEMODE", 35},      {"FOGSTART", 36},          {"FOGEND", 37},
      {"FOGDENSITY", 38},       {"RANGEFOGENABLE", 48},    {"STENCILENABLE", 52},     {"STENCILFAIL", 53},
      {"STENCILZFAIL", 54},     {"STENCILPASS", 55},       {"STENCILFUNC", 56},       {"STENCILREF", 57},
      {"STENCILMASK", 58},      {"STENCILWRITEMASK", 59},  {"TEXTUREFACTOR", 60},     {"WRAP0", 128},
      {"WRAP1", 129},           {"WRAP2", 130},            {"WRAP3", 131},            {"WRAP4", 132},
      {"WRAP5", 133},           {"WRAP6", 134},            {"WRAP7", 135},            {"CLIPPING", 136},
      {"LIGHTING", 137},        {"AMBIENT", 139},          {"FOGVERTEXMODE", 140},    {"COLORVERTEX", 141},
      {"LOCALVIEWER", 142},     {"NORMALIZENORMALS", 143}, {"DIFFUSEMATERIALSOURCE", 145},
      {"SPECULARMATERIALSOURCE", 146},                     {"AMBIENTMATERIALSOURCE", 147},
      {"EMISSIVEMATERIALSOURCE", 148},                     {"VERTEXBLEND", 151},      {"CLIPPLANEENABLE", 152},
      {"POINTSIZE", 154},       {"POINTSIZEMIN", 155},     {"POINTSPRITEENABLE", 156}, {"POINTSCALEENABLE", 157},
      {"POINTSCALEA", 158},     {"POINTSCALEB", 159},      {"POINTSCALEC", 160},      {"MULTISAMPLEANTIALIAS", 161},
      {"MULTISAMPLEMASK", 162}, {"PATCHEDGESTYLE", 163},   {"DEBUGMONITORTOKEN", 165}, {"POINTSIZEMAX", 166},
      {"INDEXEDVERTEXBLENDENABLE", 167},                   {"COLORWRITEENABLE", 168}, {"TWEENFACTOR", 170},
      {"BLENDOP", 171},         {"DEPTHBIAS", 195}};
  return t;
}

const NameTable& TextureStageStateNames() {
  static const NameTable t{{"COLOROP", 1},         {"COLORARG1", 2},      {"COLORARG2", 3},
                           {"ALPHAOP", 4},         {"ALPHAARG1", 5},      {"ALPHAARG2", 6},
                           {"BUMPENVMAT00", 7},    {"BUMPENVMAT01", 8},   {"BUMPENVMAT10", 9},
                           {"BUMPENVMAT11", 10},   {"TEXCOORDINDEX", 11}, {"BUMPENVLSCALE", 22},
                           {"BUMPENVLOFFSET", 23}, {"TEXTURETRANSFORMFLAGS", 24}, {"COLORARG0", 26},
                           {"ALPHAARG0", 27},      {"RESULTARG", 28}};
  return t;
}

const NameTable& SamplerStateNames() {
  static const NameTable t{{"ADDRESSU", 1},  {"ADDRESSV", 2},  {"ADDRESSW", 3},      {"BORDERCOLOR", 4},
                           {"MAGFILTER", 5}, {"MINFILTER", 6}, {"MIPFILTER", 7},     {"MIPMAPLODBIAS", 8},
                           {"MAXMIPLEVEL", 9}, {"MAXANISOTROPY", 10}};
  return t;
}

const NameTable& TransformNames() {
  static const NameTable t{{"VIEW", 2},      {"PROJECTION", 3}, {"TEXTURE0", 16}, {"TEXTURE1", 17},
                           {"TEXTURE2", 18}, {"TEXTURE3", 19},  {"TEXTURE4", 20}, {"TEXTURE5", 21},
                           {"TEXTURE6", 22}, {"TEXTURE7", 23}};
  return t;
}

const NameTable& DeclTypeNames() {
  static const NameTable t{{"FLOAT1", 0}, {"FLOAT2", 1}, {"FLOAT3", 2}, {"FLOAT4", 3},
                           {"COLOR", 4},  {"UBYTE4", 5}, {"SHORT2", 6}, {"SHORT4", 7}};
  return t;
}

const NameTable& DeclUsageNames() {
  static const NameTable t{{"POSITION", 0}, {"BLENDWEIGHT", 1}, {"BLENDINDICES", 2}, {"NORMAL", 3},
                           {"TEXCOORD", 5}, {"TANGENT", 6},     {"BINORMAL", 7},     {"COLOR", 10}};
  return t;
}

const NameTable& TexCoordIndexNames() {
  static const NameTable t{{"CAMERASPACENORMAL", 0x10000},
                           {"CAMERASPACEPOSITION", 0x20000},
                           {"CAMERASPACEREFLECTIONVECTOR", 0x30000}};
  return t;
}

StateKind RenderStateKind(DWORD s) {
  switch (s) {
    case 14: case 15: case 16: case 26: case 27: case 28: case 29: case 48: case 52: case 136: case 137:
    case 141: case 142: case 143: case 156: case 157: case 161: case 167:
      return {VK_Bool, nullptr};
    case 36: case 37: case 38: case 154: case 155: case 158: case 159: case 160: case 166: case 170: case 195:
      return {VK_Float, nullptr};
    case 7: return {VK_Names, &ZBufferNames()};
    case 8: return {VK_Names, &FillNames()};
    case 9: return {VK_Names, &ShadeNames()};
    case 19: case 20: return {VK_Names, &BlendNames()};
    case 22: return {VK_Names, &CullNames()};
    case 23: case 25: case 56: return {VK_Names, &CmpNames()};
    case 35: case 140: return {VK_Names, &FogNames()};
    case 53: case 54: case 55: return {VK_Names, &StencilOpNames()};
    case 145: case 146: case 147: case 148: return {VK_Names, &MaterialSourceNames()};
    case 151: return {VK_Names, &VertexBlendNames()};
    case 163: return {VK_Names, &PatchEdgeNames()};
    case 165: return {VK_Names, &DebugMonitorNames()};
    case 171: return {VK_Names, &BlendOpNames()};
    default: return {VK_Integer, nullptr};
  }
}

StateKind TextureStageStateKind(DWORD s) {
  switch (s) {
    case 1: case 4: return {VK_Names, &TextureOpNames()};
    case 2: case 3: case 5: case 6: case 26: case 27: case 28: return {VK_Names, &TextureArgNames()};
    case 7: case 8: case 9: case 10: case 22: case 23: return {VK_Float, nullptr};
    case 11: return {VK_TexCoordIndex, nullptr};
    case 24: return {VK_Names, &TransformFlagNames()};
    default: return {VK_Integer, nullptr};
  }
}

StateKind SamplerStateKind(DWORD s) {
  switch (s) {
    case 1: case 2: case 3: return {VK_Names, &AddressNames()};
    case 5: case 6: case 7: return {VK_Names, &FilterNames()};
    case 8: return {VK_Float, nullptr};
    default: return {VK_Integer, nullptr};
  }
}
