// Fixed-function emulation: the device states a draw depends on, packed into a vertex key and a
// pixel key, and the GLSL 4.50 program generated from them. Values that change without changing
// the code (matrices, lights, material, fog, factors) live in one std140 block, FixedBlock.
#pragma once

#include "platform/d3d9/device_state.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace d3d9::gl {

// Attribute locations by semantic, shared with the shader path.
constexpr int kLocPosition = 0, kLocNormal = 1, kLocColor0 = 2, kLocColor1 = 3, kLocTexCoord0 = 4;
// The location of a D3DDECLUSAGE and usage index, or -1 (read by no stage we build).
int SemanticLocation(uint32_t usage, uint32_t index);
// The alpha test on `colour` (a vec4 expression): discards unless its alpha, rounded to 8 bits,
// passes `func` against alphaRef.x. Empty for no test.
std::string AlphaTestGlsl(uint8_t func, const std::string& colour);

struct VertexInputs {
  uint8_t positionT;     // XYZRHW (POSITIONT)
  uint8_t normal, diffuse, specular;
  uint8_t texSize[8];    // components of TEXCOORDn, 0 when absent
};

#pragma pack(push, 1)
struct StageKey {
  uint8_t colorOp, colorArg[3], alphaOp, alphaArg[3], result;
  uint8_t kind;              // 0 no texture (reads white), 1 2D, 2 cube
  uint8_t coordIndex, coordGen, count, projected;
};

struct FixedKey {
  VertexInputs inputs;
  uint8_t lighting, colorVertex, localViewer, normalize, specular;
  uint8_t diffuseSrc, ambientSrc, specularSrc, emissiveSrc;
  uint8_t lightTypes[8];     // 0 off, else D3DLIGHTTYPE
  uint8_t fog;               // 0 off, 1 EXP, 2 EXP2, 3 LINEAR, 4 specular alpha, 5 table (per pixel)
  uint8_t rangeFog;
  uint8_t tableFog;          // table fog: D3DFOG_EXP, EXP2 or LINEAR
  uint8_t wFog;              // table fog by eye depth (a W-friendly projection), else by z
  uint8_t clipPlanes;
  uint8_t flat;
  uint8_t alphaFunc;         // 0 no alpha test, else D3DCMPFUNC
  uint8_t stageCount;        // stages before the first disabled colour operation
  uint8_t allCoords;         // vertex side for a pixel shader: every TEXCOORDn passes through
  uint8_t shaderVertex;      // pixel side after a vertex shader: stage s reads v_TEXCOORD<its index>
  StageKey stages[8];
};
#pragma pack(pop)

struct FixedBlock {
  float wvp[16], worldView[16], world[16], normalMatrix[16];
  float texMatrix[8][16];
  float viewport[4];   // X, Y, width, height
  float depth[4];      // MinZ, MaxZ, constant depth bias
  float matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4], matPower[4];
  float ambient[4];
  float lightDiffuse[8][4], lightSpecular[8][4], lightAmbient[8][4];
  float lightPosition[8][4];   // camera space, w: range
  float lightDirection[8][4];  // camera space, w: falloff
  float lightAtten[8][4];
  float lightSpot[8][4];       // cos(theta / 2), cos(phi / 2)
  float fogParams[4];          // start, end, density
  float fogColor[4];
  float tfactor[4];
  float alphaRef[4];
  float clipPlane[6][4];
};
// The fragment stage's part of the block (fogParams to alphaRef), uploaded to a block of its own.
constexpr size_t kFixedPixelOffset = offsetof(FixedBlock, fogParams), kFixedPixelBytes = 4 * 4 * sizeof(float);
static_assert(offsetof(FixedBlock, alphaRef) == kFixedPixelOffset + 3 * 4 * sizeof(float), "fragment part in one piece");

// What a stage operation or argument can be built; Validate and the draw path share it.
bool StageOpBuilt(DWORD op);
bool StageArgBuilt(DWORD arg);

// The key of a draw under fixed function. `textureKinds[s]`: 0 none, 1 2D, 2 cube.
void MakeFixedKey(const DeviceState& state, const VertexInputs& inputs, const uint8_t textureKinds[8], FixedKey* key);
void MakeFixedBlock(const DeviceState& state, const FixedKey& key, FixedBlock* block);

// Statements defining `float fogF`, Direct3D's fog factor of mode `mode` (D3DFOG_EXP, EXP2,
// LINEAR) at the distance `depth` (a float expression), unclamped.
std::string FogFactorGlsl(uint8_t mode, const std::string& depth);
// The table-fog distance in a fragment stage: eye depth through v_FOG.y, or the pixel's z.
inline std::string TableFogDepthGlsl(bool eyeDepth) { return eyeDepth ? "INPUT(v_FOG).y" : "gl_FragCoord.z"; }

// Pieces shared with the shader path: the uniform block, the top-edge nudge of positions and the
// input macro that undoes it.
extern const char* const kFixedBlockGlsl;
extern const char* const kFixedPixelBlockGlsl;  // the fragment stage's: fog, texture factor, alpha reference
extern const char* const kRowNudgeGlsl;
extern const char* const kInputGlsl;

// GLSL of the two stages. Both share the interface names of the shader path (v_COLOR0, v_TEXCOORDn, v_FOG).
std::string FixedVertexSource(const FixedKey& key);
std::string FixedPixelSource(const FixedKey& key);

}  // namespace d3d9::gl
