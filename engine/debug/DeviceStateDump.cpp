// DumpDeviceState and its steps. The values come from the device itself (the matrices from the state
// cache); the word tables are those of Direct3D 9's state values.
//
//   tables          render-state and stage-state names and value words
//   text steps      render states, stage states, matrices, material, shaders
//   images          SaveBoundTextures
//   DumpDeviceState
#include "engine/debug/DeviceStateDump.h"

#include "engine/core/Log.h"
#include "engine/core/TextFile.h"
#include "engine/render/DeviceStateManager.h"

#include <d3dx9tex.h>
#include <windows.h>

#include <cstring>
#include <utility>

namespace {

// ---------------------------------------------------------------------------------------------
// tables

enum class Kind { Bool, Hex, Float, Fill, Shade, Blend, Cull, Cmp, Fog, Stencil, MaterialSource, VertexBlend, Patch, BlendOp };

// One row of the render-state table: the Direct3D 9 render-state value to read, the name printed
// for it, and the Kind that picks how its raw DWORD is turned into text.
struct RenderStateEntry {
  uint32_t state;
  const char* name;
  Kind kind;
};

// File order; "DepthBias" follows "FogDensity" out of numeric order.
const RenderStateEntry kRenderStates[] = {
    {7, "ZEnable", Kind::Bool}, {8, "FillMode", Kind::Fill}, {9, "ShadeMode", Kind::Shade},
    {14, "ZWriteEnable", Kind::Bool}, {15, "AlphaTestEnable", Kind::Bool}, {16, "LastPixel", Kind::Bool},
    {19, "SrcBlend", Kind::Blend}, {20, "DestBlend", Kind::Blend}, {22, "CullMode", Kind::Cull},
    {23, "ZFunc", Kind::Cmp}, {24, "AlphaRef", Kind::Hex}, {25, "AlphaFunc", Kind::Cmp},
    {26, "DitherEnable", Kind::Bool}, {27, "AlphaBlendEnable", Kind::Bool}, {28, "FogEnable", Kind::Bool},
    {29, "SpecularEnable", Kind::Bool}, {34, "FogColor", Kind::Hex}, {35, "FogTableMode", Kind::Fog},
    {36, "FogStart", Kind::Float}, {37, "FogEnd", Kind::Float}, {38, "FogDensity", Kind::Float},
    {195, "DepthBias", Kind::Hex}, {48, "RangeFogEnable", Kind::Bool}, {52, "StencilEnable", Kind::Bool},
    {53, "StencilFail", Kind::Stencil}, {54, "StencilZFail", Kind::Stencil}, {55, "StencilPass", Kind::Stencil},
    {56, "StencilFunc", Kind::Cmp}, {57, "StencilRef", Kind::Hex}, {58, "StencilMask", Kind::Hex},
    {59, "StencilWriteMask", Kind::Hex}, {60, "TextureFactor", Kind::Hex}, {128, "Wrap0", Kind::Hex},
    {129, "Wrap1", Kind::Hex}, {130, "Wrap2", Kind::Hex}, {131, "Wrap3", Kind::Hex}, {132, "Wrap4", Kind::Hex},
    {133, "Wrap5", Kind::Hex}, {134, "Wrap6", Kind::Hex}, {135, "Wrap7", Kind::Hex}, {136, "Clipping", Kind::Bool},
    {137, "Lighting", Kind::Bool}, {139, "Ambient", Kind::Hex}, {140, "FogVertexMode", Kind::Fog},
    {141, "ColorVertex", Kind::Bool}, {142, "LocalViewer", Kind::Bool}, {143, "NormalizeNormals", Kind::Bool},
    {145, "DiffuseMaterialSource", Kind::MaterialSource}, {146, "SpecularMaterialSource", Kind::MaterialSource},
    {147, "AmbientMaterialSource", Kind::MaterialSource}, {148, "EmissiveMaterialSource", Kind::MaterialSource},
    {151, "VertexBlend", Kind::VertexBlend}, {152, "ClipPlaneEnable", Kind::Bool}, {154, "PointSize", Kind::Float},
    {155, "PointSizeMin", Kind::Float}, {156, "PointSpriteEnable", Kind::Bool}, {157, "PointScaleEnable", Kind::Bool},
    {158, "PointScaleA", Kind::Float}, {159, "PointScaleB", Kind::Float}, {160, "PointScaleC", Kind::Float},
    {161, "MultisampleAntialias", Kind::Bool}, {162, "MustisampleMask", Kind::Hex},
    {163, "PatchEdgeStyle", Kind::Patch}, {165, "DebugMonitorToken", Kind::Bool}, {166, "PointSizeMax", Kind::Float},
    {167, "IndexedVertexBlendEnable", Kind::Bool}, {168, "ColorWriteEnable", Kind::Bool},
    {170, "TweenFactor", Kind::Float}, {171, "BlendOp", Kind::BlendOp},
};
// Adding or removing a row in kRenderStates breaks the build until this count is changed to match.
static_assert(sizeof(kRenderStates) / sizeof(kRenderStates[0]) == 69, "69 render states");

using Word = std::pair<uint32_t, const char*>;

// Each Word table pairs one exact state value with its word; Lookup matches whole values only, so
// a value missing from the table prints as an empty word.
const Word kFill[] = {{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}};
const Word kShade[] = {{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}};
const Word kBlend[] = {{1, "Zero"}, {2, "One"}, {3, "SrcColor"}, {4, "InvSrcColor"}, {5, "SrcAlpha"},
                       {6, "InvSrcAlpha"}, {7, "DestAlpha"}, {8, "InvDestAlpha"}, {9, "DestColor"},
                       {10, "InvDestColor"}, {11, "SrcAlphaSat"}, {12, "BothSrcAlpha"}, {13, "BothInvSrcAlpha"}};
const Word kCull[] = {{1, "None"}, {2, "Front"}, {3, "Back"}};
const Word kCmp[] = {{1, "Never"}, {2, "Less"}, {3, "Equal"}, {4, "LessEqual"}, {5, "Greater"}, {6, "NotEqual"},
                     {7, "GreaterEqual"}, {8, "Always"}};
const Word kFog[] = {{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}};
const Word kStencil[] = {{1, "Keep"}, {2, "Zero"}, {3, "Replace"}, {4, "IncrSat"}, {5, "DecrSat"}, {6, "Invert"},
                         {7, "Incr"}, {8, "Decr"}};
const Word kMaterialSource[] = {{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}};
// Tweening and 0Weights are the two values out of the 0 to 3 run, so they are listed with their
// own numbers rather than following the sequence.
const Word kVertexBlend[] = {{0, "Disable"}, {1, "1Weights"}, {2, "2Weights"}, {3, "3Weights"}, {255, "Tweening"},
                             {256, "0Weights"}};
const Word kPatch[] = {{0, "Discrete"}, {1, "Continuous"}};
const Word kBlendOp[] = {{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"}};

// Texture-stage operation words, used for both ColorOp and AlphaOp.
const Word kStageOp[] = {{1, "Disable"}, {2, "SelectArg1"}, {3, "SelectArg2"}, {4, "Modulate"}, {5, "Modulate2x"},
                         {6, "Modulate4x"}, {7, "Add"}, {8, "AddSigned"}, {9, "AddSigned2x"}, {10, "Subtract"},
                         {11, "AddSmooth"}, {12, "BlendDiffuseAlpha"}, {13, "BlendTextureAlpha"},
                         {14, "BlendFactorAlpha"}, {15, "BlendTextureAlphaPM"}, {16, "BlendCurrentAlpha"},
                         {17, "Premodulate"}, {18, "ModulateAlpha_AddColor"}, {19, "ModulateAlpha_AddAlpha"},
                         {20, "ModulateInvAlpha_AddColor"}, {21, "ModulateInvColor_AddAlpha"}, {22, "BumpenvMap"},
                         {23, "BumpenvMapLuminance"}, {24, "DotProduct3"}, {25, "MultiplyAdd"}, {26, "Lerp"}};
// An argument combined with a modifier bit, such as Texture (2) with Complement (16) giving 18, is
// not in the table and prints as an empty word.
const Word kStageArg[] = {{0, "Diffuse"}, {1, "Current"}, {2, "Texture"}, {3, "TFactor"}, {4, "Specular"},
                          {5, "Temp"}, {15, "SelectMask"}, {16, "Complement"}, {32, "AlphaReplicate"}};
// Only single values match: Count2 together with Projected is 258, which has no row and prints
// empty.
const Word kTransformFlags[] = {{0, "Disable"}, {1, "Count1"}, {2, "Count2"}, {3, "Count3"}, {4, "Count4"},
                                {256, "Projected"}};

// Scans the table in order and returns the word of the first row whose value equals the argument,
// or an empty string when none does, so the dump line then reads "Name = ".
template <size_t N>
std::string Lookup(const Word (&table)[N], uint32_t value) {
  for (const Word& word : table)
    if (word.first == value) return word.second;
  return std::string();
}

// Float states are stored in a DWORD, so the bits are copied into a float rather than converted;
// 0x3F800000 prints as "1.000000".
std::string FloatBits(uint32_t value) {
  float f;
  std::memcpy(&f, &value, sizeof(f));
  return FormatString("%f", f);
}

// Text for a state with no table row, for example "Undefined: 200"; used in place of both the name
// and the value.
std::string Undefined(uint32_t state) { return FormatString("Undefined: %u", state); }

// Linear search over kRenderStates; returns null when the state has no row, and every caller
// checks for that.
const RenderStateEntry* FindRenderState(uint32_t state) {
  for (const RenderStateEntry& entry : kRenderStates)
    if (entry.state == state) return &entry;
  return nullptr;
}

// How a texture-stage value is printed: op word, argument word, float bits, hex, or
// transform-flags word.
enum class StageKind { Op, Arg, Float, Hex, Flags };

struct StageStateEntry {
  uint32_t state;
  const char* name;
  StageKind kind;
};

// Stage states without a row, such as 12 to 21 and 25, are never read or written by the dump.
const StageStateEntry kStageStates[] = {
    {1, "ColorOp", StageKind::Op}, {2, "ColorArg1", StageKind::Arg}, {3, "ColorArg2", StageKind::Arg},
    {4, "AlphaOp", StageKind::Op}, {5, "AlphaArg1", StageKind::Arg}, {6, "AlphaArg2", StageKind::Arg},
    {7, "BumpenvMat00", StageKind::Float}, {8, "BumpenvMat01", StageKind::Float},
    {9, "BumpenvMat10", StageKind::Float}, {10, "BumpenvMat11", StageKind::Float},
    {11, "TexcoordIndex", StageKind::Hex}, {22, "BumpenvScale", StageKind::Float},
    {23, "BumpenvLoffSet", StageKind::Float}, {24, "TextureTransformFlags", StageKind::Flags},
    {26, "ColorArg0", StageKind::Arg}, {27, "AlphaArg0", StageKind::Arg}, {28, "ResultArg", StageKind::Arg},
};

// Same linear search as FindRenderState, over the stage-state table.
const StageStateEntry* FindStageState(uint32_t state) {
  for (const StageStateEntry& entry : kStageStates)
    if (entry.state == state) return &entry;
  return nullptr;
}

// May be null; every step that talks to the device checks the result and falls back to zeroed
// values or skips its work.
IDirect3DDevice9* Device() { return CDeviceStateManager::Instance()->GetDevice(); }

// Logs the path on failure and returns false; DumpDeviceState ignores the result, so one
// unwritable file does not stop the remaining steps.
bool WriteOrLog(const std::string& path, const std::string& text) {
  if (WriteTextFileCrLf(path, text)) return true;
  LogMessage("DumpDeviceState: cannot write \"%s\"\n", path.c_str());
  return false;
}

// One material colour line, such as "Diffuse: R:1.000000 G:1.000000 B:1.000000 A:1.000000".
std::string ColourLine(const char* label, const D3DCOLORVALUE& c) {
  return FormatString("%s: R:%f G:%f B:%f A:%f\n", label, c.r, c.g, c.b, c.a);
}

// Takes over the caller's reference: the surface is released whether or not the BMP save succeeds,
// and a null surface is skipped without logging.
void SaveSurface(IDirect3DSurface9* surface, const std::string& path) {
  if (!surface) return;
  if (FAILED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr))) {
    LogMessage("DumpDeviceState: cannot write \"%s\"\n", path.c_str());
  }
  surface->Release();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// names and words

std::string GetRenderStateName(uint32_t state) {
  const RenderStateEntry* entry = FindRenderState(state);
  return entry ? entry->name : Undefined(state);
}

// For a known state the Kind decides the text; for an unknown state the value is ignored and the
// Undefined text is returned instead.
std::string GetRenderStateValueText(uint32_t state, uint32_t value) {
  const RenderStateEntry* entry = FindRenderState(state);
  if (!entry) return Undefined(state);
  switch (entry->kind) {
    case Kind::Bool: return value ? "True" : "False";
    case Kind::Hex: return FormatString("0x%08x", value);
    case Kind::Float: return FloatBits(value);
    case Kind::Fill: return Lookup(kFill, value);
    case Kind::Shade: return Lookup(kShade, value);
    case Kind::Blend: return Lookup(kBlend, value);
    case Kind::Cull: return Lookup(kCull, value);
    case Kind::Cmp: return Lookup(kCmp, value);
    case Kind::Fog: return Lookup(kFog, value);
    case Kind::Stencil: return Lookup(kStencil, value);
    case Kind::MaterialSource: return Lookup(kMaterialSource, value);
    case Kind::VertexBlend: return Lookup(kVertexBlend, value);
    case Kind::Patch: return Lookup(kPatch, value);
    case Kind::BlendOp: return Lookup(kBlendOp, value);
  }
  // Reached only for a Kind value outside the listed cases; yields an empty string.
  return std::string();
}

std::string GetTextureStageStateName(uint32_t state) {
  const StageStateEntry* entry = FindStageState(state);
  return entry ? entry->name : Undefined(state);
}

// Same scheme as the render-state version, with StageKind picking the word table or the numeric
// format.
std::string GetTextureStageStateValueText(uint32_t state, uint32_t value) {
  const StageStateEntry* entry = FindStageState(state);
  if (!entry) return Undefined(state);
  switch (entry->kind) {
    case StageKind::Op: return Lookup(kStageOp, value);
    case StageKind::Arg: return Lookup(kStageArg, value);
    case StageKind::Float: return FloatBits(value);
    case StageKind::Hex: return FormatString("0x%08x", value);
    case StageKind::Flags: return Lookup(kTransformFlags, value);
  }
  return std::string();
}

// ---------------------------------------------------------------------------------------------
// text steps

bool WriteRenderStates(const std::string& path) {
  // With no device every value stays 0, so each line shows the word for 0: Bool states print
  // False, and FillMode prints an empty word because 0 is not in kFill.
  IDirect3DDevice9* device = Device();
  std::string text;
  for (const RenderStateEntry& entry : kRenderStates) {
    // A failed read leaves 0, not whatever the stack held.
    DWORD value = 0;
    if (device) device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(entry.state), &value);
    // Each line reads like "ZEnable = True", in table order rather than numeric order.
    text += GetRenderStateName(entry.state) + " = " + GetRenderStateValueText(entry.state, value) + "\n";
  }
  return WriteOrLog(path, text);
}

bool WriteTextureStageStates(const std::string& path) {
  IDirect3DDevice9* device = Device();
  std::string text;
  // Always reads eight stages; each gets a "Stage: n" header followed by tab-indented entries.
  for (DWORD stage = 0; stage < 8; ++stage) {
    text += FormatString("Stage: %u\n", static_cast<unsigned>(stage));
    for (const StageStateEntry& entry : kStageStates) {
      DWORD value = 0;
      if (device) device->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(entry.state), &value);
      text += "\t" + GetTextureStageStateName(entry.state) + " = " + GetTextureStageStateValueText(entry.state, value) +
              "\n";
    }
  }
  return WriteOrLog(path, text);
}

void WriteMatrix(std::string& file, const D3DXMATRIX& m) {
  for (int row = 0; row < 4; ++row) {
    // Row-major, four values per line, each followed by a space; an identity row prints as
    // "1.000000 0.000000 0.000000 0.000000 ".
    for (int column = 0; column < 4; ++column) file += FormatString("%f ", m.m[row][column]);
    file += "\n";
  }
}

// Reads the transforms from the state manager rather than from the device, so no device null check
// is made here.
bool WriteMatrices(const std::string& path) {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  std::string text;
  const std::pair<const char*, D3DTRANSFORMSTATETYPE> named[] = {
      {"World:\n", D3DTS_WORLD}, {"View:\n", D3DTS_VIEW}, {"Projections:\n", D3DTS_PROJECTION}};
  for (const auto& entry : named) {
    text += entry.first;
    WriteMatrix(text, cache->GetTransform(entry.second));
  }
  for (int i = 0; i < 8; ++i) {
    // Headers run Texture00 to Texture07.
    text += FormatString("Texture%02i:\n", i);
    // The eight texture transform types are consecutive in Direct3D 9, so adding i to
    // D3DTS_TEXTURE0 walks them in order.
    WriteMatrix(text, cache->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i)));
  }
  return WriteOrLog(path, text);
}

// ---------------------------------------------------------------------------------------------
// images

void SaveBoundTextures(const std::string& folder) {
  IDirect3DDevice9* device = Device();
  if (!device) return;
  // Indexed in D3DCUBEMAP_FACES order, so the face loop counter both selects the surface and names
  // the file.
  static const char* const kFaces[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
  for (DWORD stage = 0; stage < 8; ++stage) {
    IDirect3DBaseTexture9* base = nullptr;
    // GetTexture returns an added reference that is released at the end of the loop body; the loop
    // stops at the first stage that fails or has no texture, so textures bound at later stages are
    // not saved.
    if (FAILED(device->GetTexture(stage, &base)) || !base) break;
    // Types other than plain and cube textures write nothing but are still released.
    const D3DRESOURCETYPE type = base->GetType();
    const DWORD levels = base->GetLevelCount();
    if (type == D3DRTYPE_TEXTURE) {
      auto* texture = static_cast<IDirect3DTexture9*>(base);
      for (DWORD level = 0; level < levels; ++level) {
        IDirect3DSurface9* surface = nullptr;
        // A failed level fetch leaves null so SaveSurface skips it, and the remaining levels are
        // still tried.
        if (FAILED(texture->GetSurfaceLevel(level, &surface))) surface = nullptr;
        // Stage 1, level 2 becomes Texture_1_2.bmp; the cube branch adds the face name, for
        // example Texture_0_NegY_3.bmp.
        SaveSurface(surface, folder + FormatString("\\Texture_%u_%u.bmp", static_cast<unsigned>(stage),
                                                   static_cast<unsigned>(level)));
      }
    } else if (type == D3DRTYPE_CUBETEXTURE) {
      auto* cube = static_cast<IDirect3DCubeTexture9*>(base);
      for (DWORD level = 0; level < levels; ++level) {
        for (int face = 0; face < 6; ++face) {
          IDirect3DSurface9* surface = nullptr;
          if (FAILED(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, &surface))) surface = nullptr;
          SaveSurface(surface, folder + FormatString("\\Texture_%u_%s_%u.bmp", static_cast<unsigned>(stage),
                                                     kFaces[face], static_cast<unsigned>(level)));
        }
      }
    }
    base->Release();
  }
}

// ---------------------------------------------------------------------------------------------
// DumpDeviceState

void DumpDeviceState(const std::string& folder) {
  // CreateDirectoryA fails when the folder already exists; that case is silent, and any other
  // error is logged but the dump still goes on, with each failed write then logging its own path.
  if (!CreateDirectoryA(folder.c_str(), nullptr)) {
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      LogMessage("DumpDeviceState: cannot create folder \"%s\": %s\n", folder.c_str(),
                 GetErrorName(HRESULT_FROM_WIN32(error)));
    }
  }
  // Text dumps are written before images; every step reads the device on its own, so their order
  // does not change the values read.
  WriteRenderStates(folder + "\\RenderStates.txt");
  WriteTextureStageStates(folder + "\\TextureStageStates.txt");
  WriteMatrices(folder + "\\Matrices.txt");
  SaveBoundTextures(folder);

  IDirect3DDevice9* device = Device();
  // Zero-initialised so that with no device, or a failed read, the file shows all zeros rather
  // than stack contents.
  D3DMATERIAL9 material = {};
  if (device) device->GetMaterial(&material);
  WriteOrLog(folder + "\\Material.txt", ColourLine("Ambient", material.Ambient) + ColourLine("Diffuse", material.Diffuse) +
                                            ColourLine("Emissive", material.Emissive) +
                                            ColourLine("Specular", material.Specular) +
                                            FormatString("Power: %f\n", material.Power));

  // Start as null so the file shows null pointers when there is no device or no shader is bound.
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  if (device) {
    device->GetVertexShader(&vertexShader);
    device->GetPixelShader(&pixelShader);
  }
  WriteOrLog(folder + "\\Shaders.txt", "VertexShader: 0x" + FormatPointer(vertexShader) + "\nPixelShader: 0x" +
                                           FormatPointer(pixelShader) + "\n");
  // The shader getters return added references, released only after their addresses have been
  // formatted.
  if (vertexShader) vertexShader->Release();
  if (pixelShader) pixelShader->Release();
}
