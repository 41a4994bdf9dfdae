// Fixed-function keys, the uniform block and the generated GLSL.
//
//   keys      StageOpBuilt, StageArgBuilt, MakeFixedKey
//   block     MakeFixedBlock (matrices composed in Direct3D's row-vector order)
//   vertex    FixedVertexSource: transform, lighting in camera space, fog, coordinate generation
//   pixel     FixedPixelSource: the stage cascade, specular add, alpha test, fog
#include "platform/d3d9/gl/gl_fixed.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace d3d9::gl {

namespace {

using Mat = float[16];

// out = a * b in Direct3D's row-vector convention (rows of a times columns of b).
void Multiply(const float* a, const float* b, float* out) {
  // Summing into a local lets out be the same array as a or b.
  float r[16];
  // Element (i, j) is row i of a times column j of b; with a = world and b = view, p * out
  // transforms by world first, then view.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = s;
    }
  std::memcpy(out, r, sizeof r);
}

// Inverse transpose of the upper 3 x 3 of m, as a 4 x 4 for the block (row-vector convention:
// n' = n * inverse(M)^T).
void NormalMatrix(const float* m, float* out) {
  const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
  const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
  const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
  float det = a * A + b * B + c * C;
  // A singular matrix keeps det at 1, so the block holds the plain cofactor matrix instead of
  // infinities.
  if (det == 0.f) det = 1.f;
  // inverse = adjugate / det; adjugate = cofactor^T, so inverse^T = cofactor / det.
  const float cof[9] = {A, B, C, D, E, F, G, H, I};
  // Row and column 3 stay zero except out[15], so a normal multiplied with w 0 picks up no
  // translation.
  std::memset(out, 0, 16 * sizeof(float));
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) out[r * 4 + col] = cof[r * 3 + col] / det;
  out[15] = 1.f;
}

// Row vector (p, w) times m: w 1 applies row 3's translation (positions), w 0 drops it
// (directions); only x, y and z are written.
void TransformPoint(const float* p, float w, const float* m, float* out) {
  for (int j = 0; j < 3; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + w * m[12 + j];
}

void Color(const D3DCOLORVALUE& c, float* out) { out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a; }
// Packed as A, R, G, B bytes from the top: 0x80FF0000 gives (1, 0, 0, 128/255 ≈ 0.502).
void Color(D3DCOLOR c, float* out) {
  out[0] = ((c >> 16) & 0xFF) / 255.f, out[1] = ((c >> 8) & 0xFF) / 255.f, out[2] = (c & 0xFF) / 255.f;
  out[3] = (c >> 24) / 255.f;
}
// Float render states are stored as their bit pattern in a DWORD, so the bits are reinterpreted,
// not converted.
float AsFloat(DWORD v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Only the select bits count; complement and alpha-replicate modifiers do not change whether a
// texture is read.
bool ArgUsesTexture(uint8_t arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

}  // namespace

// -1 means the generated shaders have no slot for the input: COLOR index 2 or POSITION index 1,
// for example.
int SemanticLocation(uint32_t usage, uint32_t index) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return index == 0 ? kLocPosition : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? kLocNormal : -1;
    case D3DDECLUSAGE_COLOR: return index < 2 ? kLocColor0 + (int)index : -1;
    case D3DDECLUSAGE_TEXCOORD: return index < 8 ? kLocTexCoord0 + (int)index : -1;
    default: return -1;
  }
}

// An unsupported colour op makes MakeFixedKey end the stage cascade there; an unsupported alpha op
// becomes D3DTOP_DISABLE.
bool StageOpBuilt(DWORD op) {
  return op >= D3DTOP_DISABLE && op <= D3DTOP_LERP && op != D3DTOP_PREMODULATE && op != D3DTOP_BUMPENVMAP &&
         op != D3DTOP_BUMPENVMAPLUMINANCE;
}

// Only the select bits are compared, so modifier bits pass; an argument failing the check is
// replaced with D3DTA_CURRENT.
bool StageArgBuilt(DWORD arg) { return (arg & D3DTA_SELECTMASK) <= D3DTA_TEMP; }

void MakeFixedKey(const DeviceState& s, const VertexInputs& inputs, const uint8_t textureKinds[8], FixedKey* key) {
  // Zeroing first leaves every byte not written below, padding included, at zero.
  std::memset(key, 0, sizeof *key);
  key->inputs = inputs;
  const DWORD* rs = s.renderStates;
  const bool transformed = inputs.positionT != 0;
  // Pretransformed vertices are never lit, whatever D3DRS_LIGHTING says.
  key->lighting = !transformed && rs[D3DRS_LIGHTING];
  key->specular = rs[D3DRS_SPECULARENABLE] != 0;
  if (key->lighting) {
    key->colorVertex = rs[D3DRS_COLORVERTEX] != 0;
    key->localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    key->normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
    key->diffuseSrc = (uint8_t)rs[D3DRS_DIFFUSEMATERIALSOURCE];
    key->ambientSrc = (uint8_t)rs[D3DRS_AMBIENTMATERIALSOURCE];
    key->specularSrc = (uint8_t)rs[D3DRS_SPECULARMATERIALSOURCE];
    key->emissiveSrc = (uint8_t)rs[D3DRS_EMISSIVEMATERIALSOURCE];
    // n packs the first eight enabled lights densely in list order; an unused slot keeps type 0,
    // which FixedVertexSource skips.
    for (size_t i = 0, n = 0; i < s.lights.size() && n < 8; ++i)
      if (s.lights[i].enabled) key->lightTypes[n++] = (uint8_t)s.lights[i].light.Type;
  }
  // fog encodes the source: 0 none, 1 to 3 a vertex fog mode computed per vertex, 4 the specular
  // colour's alpha, 5 table fog computed per pixel.
  if (rs[D3DRS_FOGENABLE]) {
    const DWORD mode = rs[D3DRS_FOGVERTEXMODE], table = rs[D3DRS_FOGTABLEMODE];
    if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR) {
      // Table fog wins over vertex fog: eye depth under a W-friendly projection, else z.
      key->fog = 5;
      key->tableFog = (uint8_t)table;
      // A nonzero _34 means the projection writes w from eye depth, so w can serve as the fog
      // depth.
      key->wFog = s.transforms[D3DTS_PROJECTION]._34 != 0.f;
    } else {
      // Pretransformed vertices, or a vertex mode of none or out of range, take fog straight from
      // the specular alpha (case 4).
      key->fog = (transformed || mode == D3DFOG_NONE || mode > D3DFOG_LINEAR) ? 4 : (uint8_t)mode;
      key->rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
    }
  }
  // Bits 0 to 5 select the six user clip planes; pretransformed vertices are not clipped by them.
  key->clipPlanes = transformed ? 0 : (uint8_t)(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
  key->flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  // alphaFunc stays 0 when the test is off, and AlphaTestGlsl emits nothing for 0.
  if (rs[D3DRS_ALPHATESTENABLE]) key->alphaFunc = (uint8_t)rs[D3DRS_ALPHAFUNC];
  for (UINT st = 0; st < 8; ++st) {
    const DWORD* ss = s.stageStates[st];
    // The first disabled or unsupported colour op ends the cascade, so later enabled stages are
    // ignored and stageCount is one past the last stage built.
    if (ss[D3DTSS_COLOROP] == D3DTOP_DISABLE || !StageOpBuilt(ss[D3DTSS_COLOROP])) break;
    StageKey& k = key->stages[st];
    k.colorOp = (uint8_t)ss[D3DTSS_COLOROP];
    k.colorArg[0] = (uint8_t)ss[D3DTSS_COLORARG0], k.colorArg[1] = (uint8_t)ss[D3DTSS_COLORARG1];
    k.colorArg[2] = (uint8_t)ss[D3DTSS_COLORARG2];
    k.alphaOp = StageOpBuilt(ss[D3DTSS_ALPHAOP]) ? (uint8_t)ss[D3DTSS_ALPHAOP] : (uint8_t)D3DTOP_DISABLE;
    k.alphaArg[0] = (uint8_t)ss[D3DTSS_ALPHAARG0], k.alphaArg[1] = (uint8_t)ss[D3DTSS_ALPHAARG1];
    k.alphaArg[2] = (uint8_t)ss[D3DTSS_ALPHAARG2];
    for (uint8_t& a : k.colorArg) if (!StageArgBuilt(a)) a = D3DTA_CURRENT;
    for (uint8_t& a : k.alphaArg) if (!StageArgBuilt(a)) a = D3DTA_CURRENT;
    // Only a TEMP result is kept; any other target writes current.
    k.result = ss[D3DTSS_RESULTARG] == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT;
    bool samples = false;
    for (int a = 0; a < 3; ++a) samples |= ArgUsesTexture(k.colorArg[a]) || ArgUsesTexture(k.alphaArg[a]);
    // BLENDTEXTUREALPHA(PM) read the texture too.
    samples |= k.colorOp == D3DTOP_BLENDTEXTUREALPHA || k.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
               k.alphaOp == D3DTOP_BLENDTEXTUREALPHA || k.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
    // A stage that reads no texture, or has none bound, keeps kind 0 and zero coordinate fields;
    // its shader texture value is then constant white.
    if (samples && textureKinds[st]) {
      k.kind = textureKinds[st];
      // The low three bits pick the coordinate set and bits 16 to 19 the generation mode;
      // FixedVertexSource shifts coordGen back by 16 to compare it with D3DTSS_TCI_* values.
      k.coordIndex = (uint8_t)(ss[D3DTSS_TEXCOORDINDEX] & 7);
      k.coordGen = (uint8_t)((ss[D3DTSS_TEXCOORDINDEX] >> 16) & 0xF);
      const DWORD flags = ss[D3DTSS_TEXTURETRANSFORMFLAGS];
      // The low byte is the coordinate count fed to the texture matrix; zero means no matrix,
      // always the case for pretransformed vertices.
      k.count = transformed ? 0 : (uint8_t)(flags & 0xFF);
      k.projected = (flags & D3DTTFF_PROJECTED) != 0;
    }
    key->stageCount = (uint8_t)(st + 1);
  }
}

// The field order must match kBlock's std140 layout, since the block's members are placed by
// offset, not by name (depth feeds depthParams).
void MakeFixedBlock(const DeviceState& s, const FixedKey& key, FixedBlock* b) {
  std::memset(b, 0, sizeof *b);
  const float* world = &s.transforms[D3DTS_WORLD].m[0][0];
  const float* view = &s.transforms[D3DTS_VIEW].m[0][0];
  const float* proj = &s.transforms[D3DTS_PROJECTION].m[0][0];
  // 64 bytes are the 16 floats of one matrix.
  std::memcpy(b->world, world, 64);
  // Composed world * view * projection in row-vector order; GLSL reads the row-major array column
  // by column, i.e. transposed, so the shader's wvp * pos equals pos * WVP.
  Multiply(world, view, b->worldView);
  Multiply(b->worldView, proj, b->wvp);
  // Built from worldView so that normals land in camera space, where lighting and coordinate
  // generation work.
  NormalMatrix(b->worldView, b->normalMatrix);
  for (int i = 0; i < 8; ++i) std::memcpy(b->texMatrix[i], &s.transforms[D3DTS_TEXTURE0 + i].m[0][0], 64);
  const D3DVIEWPORT9& vp = s.viewport;
  b->viewport[0] = (float)vp.X, b->viewport[1] = (float)vp.Y, b->viewport[2] = (float)vp.Width;
  b->viewport[3] = (float)vp.Height;
  // depth[2] carries the depth bias, which the vertex shader adds to z scaled by w.
  b->depth[0] = vp.MinZ, b->depth[1] = vp.MaxZ, b->depth[2] = AsFloat(s.renderStates[D3DRS_DEPTHBIAS]);
  Color(s.material.Diffuse, b->matDiffuse);
  Color(s.material.Ambient, b->matAmbient);
  Color(s.material.Specular, b->matSpecular);
  Color(s.material.Emissive, b->matEmissive);
  b->matPower[0] = s.material.Power;
  Color(s.renderStates[D3DRS_AMBIENT], b->ambient);
  // Same filter and cap as MakeFixedKey, so slot n here matches lightTypes[n]; with lighting off
  // no light data is written.
  for (size_t i = 0, n = 0; key.lighting && i < s.lights.size() && n < 8; ++i) {
    if (!s.lights[i].enabled) continue;
    const D3DLIGHT9& l = s.lights[i].light;
    Color(l.Diffuse, b->lightDiffuse[n]);
    Color(l.Specular, b->lightSpecular[n]);
    Color(l.Ambient, b->lightAmbient[n]);
    const float p[3] = {l.Position.x, l.Position.y, l.Position.z};
    const float d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
    // Lights are moved into camera space with the view matrix alone, positions with w 1 and
    // directions with w 0.
    TransformPoint(p, 1.f, view, b->lightPosition[n]);
    TransformPoint(d, 0.f, view, b->lightDirection[n]);
    const float len = std::sqrt(b->lightDirection[n][0] * b->lightDirection[n][0] +
                                b->lightDirection[n][1] * b->lightDirection[n][1] +
                                b->lightDirection[n][2] * b->lightDirection[n][2]);
    // A zero-length direction is left zero instead of dividing by zero.
    if (len > 0) for (int c = 0; c < 3; ++c) b->lightDirection[n][c] /= len;
    // The w components carry range and falloff: the shader zeroes attenuation past the range and
    // uses falloff as the spot exponent.
    b->lightPosition[n][3] = l.Range;
    b->lightDirection[n][3] = l.Falloff;
    b->lightAtten[n][0] = l.Attenuation0, b->lightAtten[n][1] = l.Attenuation1, b->lightAtten[n][2] = l.Attenuation2;
    // Cosines of the half cone angles: Theta = π/2 gives cos(π/4) ≈ 0.707, compared in the shader
    // with rho.
    b->lightSpot[n][0] = std::cos(l.Theta / 2), b->lightSpot[n][1] = std::cos(l.Phi / 2);
    ++n;
  }
  b->fogParams[0] = AsFloat(s.renderStates[D3DRS_FOGSTART]);
  b->fogParams[1] = AsFloat(s.renderStates[D3DRS_FOGEND]);
  b->fogParams[2] = AsFloat(s.renderStates[D3DRS_FOGDENSITY]);
  Color(s.renderStates[D3DRS_FOGCOLOR], b->fogColor);
  Color(s.renderStates[D3DRS_TEXTUREFACTOR], b->tfactor);
  // Only the low byte counts, a reference from 0 to 255 matched against alpha scaled to the same
  // range.
  b->alphaRef[0] = (float)(s.renderStates[D3DRS_ALPHAREF] & 0xFF);
  std::memcpy(b->clipPlane, s.clipPlanes, sizeof b->clipPlane);
}

// ---- GLSL ----

namespace {

// Direct3D includes pixels whose centres lie on a top edge; GL's rule on a framebuffer object
// whose row 0 is Direct3D's top row includes bottom edges instead. Geometry moves up by 1/16 of a
// pixel (a whole number of rasteriser sub-pixel steps) so such centres fall inside, and the
// fragment stage reads its inputs 1/16 of a pixel lower, where they were before the move.
const char* const kNudge = "const float kRowNudge = 0.0625;\n";
// FixedPixelSource reads flat-shaded colours directly and sends every other interpolated input
// through INPUT.
const char* const kInterpolate = "#define INPUT(v) interpolateAtOffset(v, vec2(0.0, -0.0625))\n";

// std140: each mat4 takes 64 bytes and each vec4 16; matPower is a vec4 though only x is read.
const char* const kBlock = R"(layout(std140, binding = 0) uniform FixedBlock {
  mat4 wvp, worldView, world, normalMatrix;
  mat4 texMatrix[8];
  vec4 viewport, depthParams;
  vec4 matDiffuse, matAmbient, matSpecular, matEmissive, matPower;
  vec4 ambient;
  vec4 lightDiffuse[8], lightSpecular[8], lightAmbient[8];
  vec4 lightPosition[8], lightDirection[8], lightAtten[8], lightSpot[8];
  vec4 fogParams, fogColor, tfactor, alphaRef;
  vec4 clipPlane[6];
};
)";

// The fragment stage's few values, in a block of its own at binding 3. A renderer may copy all of a
// stage's blocks whenever one of them is bound anew (Mesa's llvmpipe copies the fragment stage's,
// allocating scene memory each time), and the vertex block is bound anew for nearly every draw; this
// one changes rarely. Its members are the vertex block's names under a prefix (one name in two blocks
// of a program would not link), and the stage's code keeps the plain names.
const char* const kPixelBlock = R"(layout(std140, binding = 3) uniform FixedPixelBlock {
  vec4 px_fogParams, px_fogColor, px_tfactor, px_alphaRef;
};
#define fogParams px_fogParams
#define fogColor px_fogColor
#define tfactor px_tfactor
#define alphaRef px_alphaRef
)";

}  // namespace

// The same strings exported for code outside this file that builds its own shaders.
const char* const kFixedBlockGlsl = kBlock;
const char* const kFixedPixelBlockGlsl = kPixelBlock;
const char* const kRowNudgeGlsl = kNudge;
const char* const kInputGlsl = kInterpolate;

namespace {

// A material colour by its source (D3DMCS_*), falling back to the material when the vertex lacks it.
std::string Source(const FixedKey& k, uint8_t src, const char* material) {
  // A vertex colour is used only with D3DRS_COLORVERTEX on and that colour present: D3DMCS_COLOR1
  // without a diffuse input falls back to the material.
  if (k.colorVertex && src == D3DMCS_COLOR1 && k.inputs.diffuse) return "a_COLOR0";
  if (k.colorVertex && src == D3DMCS_COLOR2 && k.inputs.specular) return "a_COLOR1";
  return material;
}

}  // namespace

// Emits fogDepth and fogF, with 1 meaning no fog; linear with start 10, end 50 and depth 30 gives
// (50 - 30) / 40 = 0.5, equal start and end give 1, and any mode but linear or exp takes exp2.
std::string FogFactorGlsl(uint8_t mode, const std::string& depth) {
  std::string o = "  float fogDepth = " + depth + ";\n";
  if (mode == D3DFOG_LINEAR)
    return o + "  float fogF = fogParams.y != fogParams.x ? (fogParams.y - fogDepth) / (fogParams.y - fogParams.x) : 1.0;\n";
  if (mode == D3DFOG_EXP) return o + "  float fogF = exp(-fogParams.z * fogDepth);\n";
  return o + "  float fogF = exp(-(fogParams.z * fogDepth) * (fogParams.z * fogDepth));\n";
}

std::string FixedVertexSource(const FixedKey& k) {
  std::ostringstream o;
  o << "#version 450\n" << kBlock << kNudge;
  o << "layout(location = 0) in vec4 a_POSITION;\n";
  if (k.inputs.normal) o << "layout(location = 1) in vec3 a_NORMAL;\n";
  // Both colours are always declared; when the vertex lacks one, diffuseIn and specularIn below
  // substitute constants rather than read it.
  o << "layout(location = 2) in vec4 a_COLOR0;\nlayout(location = 3) in vec4 a_COLOR1;\n";
  for (int i = 0; i < 8; ++i)
    if (k.inputs.texSize[i]) o << "layout(location = " << kLocTexCoord0 + i << ") in vec4 a_TEXCOORD" << i << ";\n";
  o << "out vec4 v_COLOR0;\nout vec4 v_COLOR1;\nout vec4 v_FOG;\n";
  for (int s = 0; s < 8; ++s)
    if ((s < k.stageCount && k.stages[s].kind) || k.allCoords) o << "out vec4 v_TEXCOORD" << s << ";\n";
  if (k.clipPlanes) o << "out float gl_ClipDistance[6];\n";
  o << "void main() {\n";
  // With X 0 and Width 640, x = 319.5 gives (319.5 + 0.5) / 640 * 2 - 1 = 0; xyz are multiplied by
  // w to undo the divide, and z maps back from MinZ..MaxZ to 0..1, or 0 for an empty range.
  if (k.inputs.positionT) {
    // Screen position: pixel centres at integers (the half-pixel rule), z the final depth.
    o << "  float w = a_POSITION.w != 0.0 ? 1.0 / a_POSITION.w : 1.0;\n"
         "  vec2 ndc = vec2((a_POSITION.x + 0.5 - viewport.x) / viewport.z * 2.0 - 1.0,\n"
         "                  1.0 - (a_POSITION.y + 0.5 - kRowNudge - viewport.y) / viewport.w * 2.0);\n"
         "  float range = depthParams.y - depthParams.x;\n"
         "  float z = range != 0.0 ? (a_POSITION.z - depthParams.x) / range : 0.0;\n"
         "  gl_Position = vec4(ndc * w, (z + depthParams.z) * w, w);\n"
         "  vec3 P = vec3(0.0);\n";
  } else {
    // P is the camera-space position used by lighting, fog and coordinate generation; the bias is
    // scaled by w so it survives the divide unchanged.
    o << "  vec4 pos = vec4(a_POSITION.xyz, 1.0);\n"
         "  vec3 P = (worldView * pos).xyz;\n"
         "  gl_Position = wvp * pos;\n"
         "  gl_Position.z += depthParams.z * gl_Position.w;\n"
         "  gl_Position.xy += vec2(1.0 / viewport.z, -(1.0 - 2.0 * kRowNudge) / viewport.w) * gl_Position.w;\n";
    // Clip distances are taken against world-space positions, one per enabled plane bit.
    if (k.clipPlanes) {
      o << "  vec4 worldPos = world * pos;\n";
      for (int i = 0; i < 6; ++i)
        if (k.clipPlanes & (1 << i)) o << "  gl_ClipDistance[" << i << "] = dot(worldPos, clipPlane[" << i << "]);\n";
    }
  }
  // N is zero for pretransformed vertices or without a normal input, which leaves lighting with
  // ambient and emissive only.
  o << "  vec3 N = " << (k.inputs.normal && !k.inputs.positionT ? "(normalMatrix * vec4(a_NORMAL, 0.0)).xyz" : "vec3(0.0)")
    << ";\n";
  // The guard keeps a zero normal from being normalised into NaN.
  if (k.normalize) o << "  if (dot(N, N) > 0.0) N = normalize(N);\n";
  const char* diffuseIn = k.inputs.diffuse ? "a_COLOR0" : "vec4(1.0)";
  const char* specularIn = k.inputs.specular ? "a_COLOR1" : "vec4(0.0)";
  if (k.lighting) {
    o << "  vec4 Cd = " << Source(k, k.diffuseSrc, "matDiffuse") << ";\n"
      << "  vec4 Ca = " << Source(k, k.ambientSrc, "matAmbient") << ";\n"
      << "  vec4 Cs = " << Source(k, k.specularSrc, "matSpecular") << ";\n"
      << "  vec4 Ce = " << Source(k, k.emissiveSrc, "matEmissive") << ";\n"
      << "  vec3 amb = ambient.rgb, dif = vec3(0.0), spe = vec3(0.0);\n"
      << "  vec3 V = " << (k.localViewer ? "-normalize(P)" : "vec3(0.0, 0.0, -1.0)") << ";\n";
    for (int i = 0; i < 8; ++i) {
      const int type = k.lightTypes[i];
      if (!type) continue;
      o << "  {\n";
      if (type == D3DLIGHT_DIRECTIONAL) {
        o << "    vec3 L = -lightDirection[" << i << "].xyz;\n    float att = 1.0;\n";
      } else {
        // d beyond the range (w) gives no light; max keeps all-zero attenuation factors from
        // dividing by zero.
        o << "    vec3 D = lightPosition[" << i << "].xyz - P;\n"
          << "    float d = length(D);\n"
          << "    vec3 L = d > 0.0 ? D / d : vec3(0.0);\n"
          << "    vec4 A = lightAtten[" << i << "];\n"
          << "    float att = d > lightPosition[" << i << "].w ? 0.0 : 1.0 / max(A.x + A.y * d + A.z * d * d, 1e-30);\n";
        if (type == D3DLIGHT_SPOT) {
          // With S.x 0.9, S.y 0.7 and rho 0.8, spot is 0.5 raised to the falloff; inside the inner
          // cone 1, outside the outer 0.
          o << "    float rho = dot(-L, lightDirection[" << i << "].xyz);\n"
            << "    vec4 S = lightSpot[" << i << "];\n"
            << "    float spot = rho > S.x ? 1.0 : rho <= S.y ? 0.0 : pow(max((rho - S.y) / (S.x - S.y), 0.0), "
            << "lightDirection[" << i << "].w);\n"
            << "    att *= spot;\n";
        }
      }
      o << "    amb += att * lightAmbient[" << i << "].rgb;\n"
        << "    float nl = max(dot(N, L), 0.0);\n"
        << "    dif += att * nl * lightDiffuse[" << i << "].rgb;\n";
      // Blinn half-vector specular, skipped for surfaces facing away (nl 0) so no highlight leaks
      // onto the dark side.
      if (k.specular)
        o << "    vec3 H = normalize(L + V);\n"
          << "    float nh = max(dot(N, H), 0.0);\n"
          << "    if (nl > 0.0 && nh > 0.0) spe += att * pow(nh, matPower.x) * lightSpecular[" << i << "].rgb;\n";
      o << "  }\n";
    }
    // Alpha comes from the diffuse and specular sources unlit; the lit sums are clamped to 0..1.
    o << "  v_COLOR0 = clamp(vec4(Ce.rgb + Ca.rgb * amb + Cd.rgb * dif, Cd.a), 0.0, 1.0);\n"
      << "  v_COLOR1 = clamp(vec4(Cs.rgb * spe, Cs.a), 0.0, 1.0);\n";
  } else {
    o << "  v_COLOR0 = " << diffuseIn << ";\n  v_COLOR1 = " << specularIn << ";\n";
  }
  // Cases 1 to 3 compute the factor per vertex from camera depth P.z, or the distance length(P)
  // with range fog.
  switch (k.fog) {
    case 0: o << "  v_FOG = vec4(1.0);\n"; break;
    case 4: o << "  v_FOG = vec4(" << specularIn << ".a);\n"; break;
    case 5: o << "  v_FOG = vec4(1.0, gl_Position.w, 0.0, 0.0);\n"; break;  // eye depth for table fog
    default:
      o << FogFactorGlsl(k.fog, k.rangeFog ? "length(P)" : "P.z") << "  v_FOG = vec4(clamp(fogF, 0.0, 1.0));\n";
  }
  for (int s = 0; s < 8; ++s) {
    // A stage that samples nothing writes no coordinate, unless allCoords asks for all eight: the
    // input or (0, 0, 0, 1).
    if (!(s < k.stageCount && k.stages[s].kind)) {
      if (k.allCoords)
        o << "  v_TEXCOORD" << s << " = " << (k.inputs.texSize[s] ? "a_TEXCOORD" + std::to_string(s) : std::string("vec4(0.0, 0.0, 0.0, 1.0)")) << ";\n";
      continue;
    }
    const StageKey& st = k.stages[s];
    const int size = k.inputs.texSize[st.coordIndex];
    std::string in;
    // coordGen was stored shifted down 16 bits; shifting back compares it with the D3DTSS_TCI_*
    // values.
    switch (st.coordGen << 16) {
      case D3DTSS_TCI_CAMERASPACENORMAL: in = "vec4(N, 1.0)"; break;
      case D3DTSS_TCI_CAMERASPACEPOSITION: in = "vec4(P, 1.0)"; break;
      case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR:
        in = k.localViewer ? "vec4(reflect(normalize(P), N), 1.0)" : "vec4(reflect(vec3(0.0, 0.0, 1.0), N), 1.0)";
        break;
      default: {
        const std::string t = "a_TEXCOORD" + std::to_string(st.coordIndex);
        if (!size) in = "vec4(0.0, 0.0, 0.0, 1.0)";
        else if (!st.count) in = t;
        // (u, v) enters the texture matrix as (u, v, 1, 0): its third row translates.
        else if (size == 1) in = "vec4(" + t + ".x, 1.0, 0.0, 0.0)";
        else if (size == 2) in = "vec4(" + t + ".xy, 1.0, 0.0)";
        else if (size == 3) in = "vec4(" + t + ".xyz, 1.0)";
        else in = t;
      }
    }
    // The texture matrix is chosen by stage, not by coordinate index.
    if (st.count)
      o << "  v_TEXCOORD" << s << " = texMatrix[" << s << "] * " << in << ";\n";
    else
      o << "  v_TEXCOORD" << s << " = " << in << ";\n";
  }
  o << "}\n";
  return o.str();
}

namespace {

// Replicate applies before complement: texture with both gives (vec4(1.0) - (t0).aaaa).
std::string Arg(uint8_t arg, int stage) {
  std::string v;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = "diffuse"; break;
    case D3DTA_CURRENT: v = "current"; break;
    case D3DTA_TEXTURE: v = "t" + std::to_string(stage); break;
    case D3DTA_TFACTOR: v = "tfactor"; break;
    case D3DTA_SPECULAR: v = "specular"; break;
    case D3DTA_TEMP: v = "temp"; break;
    default: v = "vec4(1.0)"; break;
  }
  if (arg & D3DTA_ALPHAREPLICATE) v = "(" + v + ").aaaa";
  if (arg & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
  return v;
}

// One operation on the channels `c` (".rgb" or ".a") of its arguments.
std::string Operation(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2,
                      const std::string& c, int stage) {
  // x is argument 1, y argument 2 and z argument 0, which only MULTIPLYADD and LERP read.
  const std::string x = "(" + a1 + ")" + c, y = "(" + a2 + ")" + c, z = "(" + a0 + ")" + c;
  const std::string t = "t" + std::to_string(stage);
  auto blend = [&](const std::string& f) { return x + " * " + f + " + " + y + " * (1.0 - " + f + ")"; };
  switch (op) {
    case D3DTOP_SELECTARG1: return x;
    case D3DTOP_SELECTARG2: return y;
    case D3DTOP_MODULATE: return x + " * " + y;
    case D3DTOP_MODULATE2X: return x + " * " + y + " * 2.0";
    case D3DTOP_MODULATE4X: return x + " * " + y + " * 4.0";
    case D3DTOP_ADD: return x + " + " + y;
    // 0.7 + 0.6 - 0.5 gives 0.8, clamped afterwards by FixedPixelSource.
    case D3DTOP_ADDSIGNED: return x + " + " + y + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "(" + x + " + " + y + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT: return x + " - " + y;
    case D3DTOP_ADDSMOOTH: return x + " + " + y + " - " + x + " * " + y;
    case D3DTOP_BLENDDIFFUSEALPHA: return blend("diffuse.a");
    case D3DTOP_BLENDTEXTUREALPHA: return blend(t + ".a");
    case D3DTOP_BLENDFACTORALPHA: return blend("tfactor.a");
    case D3DTOP_BLENDCURRENTALPHA: return blend("current.a");
    case D3DTOP_BLENDTEXTUREALPHAPM: return x + " + " + y + " * (1.0 - " + t + ".a)";
    // The four below combine colour and alpha; as alpha operations they act on alpha alone.
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
      return c == ".a" ? x + " * " + y : x + " + (" + a1 + ").a * " + y;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
      return c == ".a" ? x + " * " + y : x + " * " + y + " + (" + a1 + ").a";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
      return c == ".a" ? "(1.0 - " + x + ") * " + y : "(1.0 - (" + a1 + ").a) * " + y + " + " + x;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
      return c == ".a" ? "(1.0 - " + x + ") * " + y : "(1.0 - " + x + ") * " + y + " + (" + a1 + ").a";
    // Both arguments are biased to signed: (1, 0.5, 0.5) with itself gives 4 * 0.25 = 1.
    case D3DTOP_DOTPRODUCT3: {
      const std::string d = "4.0 * dot((" + a1 + ").rgb - 0.5, (" + a2 + ").rgb - 0.5)";
      return c == ".a" ? d : "vec3(" + d + ")";
    }
    case D3DTOP_MULTIPLYADD: return z + " + " + x + " * " + y;
    case D3DTOP_LERP: return z + " * " + x + " + (1.0 - " + z + ") * " + y;
    // An unknown op passes argument 1.
    default: return x;
  }
}

// a is the fragment's alpha and r the reference, as declared by AlphaTestGlsl; unknown functions,
// D3DCMP_ALWAYS among them, pass.
const char* Compare(uint8_t func) {
  switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return "a < r";
    case D3DCMP_EQUAL: return "a == r";
    case D3DCMP_LESSEQUAL: return "a <= r";
    case D3DCMP_GREATER: return "a > r";
    case D3DCMP_NOTEQUAL: return "a != r";
    case D3DCMP_GREATEREQUAL: return "a >= r";
    default: return "true";
  }
}

}  // namespace

// Alpha 0.5 becomes floor(127.5 + 0.5) = 128, so reference 128 passes GREATEREQUAL; func 0 emits
// nothing.
std::string AlphaTestGlsl(uint8_t func, const std::string& colour) {
  if (!func) return "";
  return "  {\n    float a = floor(clamp(" + colour + ".a, 0.0, 1.0) * 255.0 + 0.5), r = alphaRef.x;\n    if (!(" +
         Compare(func) + ")) discard;\n  }\n";
}

std::string FixedPixelSource(const FixedKey& k) {
  std::ostringstream o;
  // The defines in kPixelBlock let FogFactorGlsl and AlphaTestGlsl output use the plain names
  // here.
  o << "#version 450\n" << kPixelBlock << kInterpolate;
  o << (k.flat ? "flat " : "") << "in vec4 v_COLOR0;\n" << (k.flat ? "flat " : "") << "in vec4 v_COLOR1;\nin vec4 v_FOG;\n";
  // With shader vertices several stages can share one coordinate, so each input is declared once.
  bool declared[8] = {};
  for (int s = 0; s < k.stageCount; ++s) {
    const StageKey& st = k.stages[s];
    if (!st.kind) continue;
    // Shader vertices name coordinates by coordinate index; the fixed vertex stage writes one per
    // stage instead.
    const int coord = k.shaderVertex ? st.coordIndex : s;
    if (!declared[coord]) o << "in vec4 v_TEXCOORD" << coord << ";\n";
    declared[coord] = true;
    // Sampler binding is the stage number; kind 2 is a cube map, any other kind a 2D texture.
    o << "layout(binding = " << s << ") uniform " << (st.kind == 2 ? "samplerCube" : "sampler2D") << " s" << s << ";\n";
  }
  o << "layout(location = 0) out vec4 o_COLOR0;\n";
  o << "void main() {\n"
    << (k.flat ? "  vec4 diffuse = v_COLOR0, specular = v_COLOR1;\n"
                  : "  vec4 diffuse = INPUT(v_COLOR0), specular = INPUT(v_COLOR1);\n")
    << 
       "  vec4 current = diffuse, temp = vec4(0.0);\n";
  for (int s = 0; s < k.stageCount; ++s) {
    const StageKey& st = k.stages[s];
    const std::string tc = "INPUT(v_TEXCOORD" + std::to_string(k.shaderVertex ? st.coordIndex : s) + ")";
    if (st.kind == 1) {
      const char* comp = "xyzw";
      // The divisor is the component at count: count 3 divides xy by z, count 0 by w.
      const std::string uv = st.projected ? tc + ".xy / " + tc + "." + comp[(st.count ? st.count : 4) - 1] : tc + ".xy";
      o << "  vec4 t" << s << " = texture(s" << s << ", " << uv << ");\n";
    } else if (st.kind == 2) {
      o << "  vec4 t" << s << " = texture(s" << s << ", " << tc << ".xyz);\n";
    } else {
      o << "  vec4 t" << s << " = vec4(1.0);\n";  // no texture bound reads opaque white
    }
    const std::string dest = st.result == D3DTA_TEMP ? "temp" : "current";
    const std::string color = Operation(st.colorOp, Arg(st.colorArg[0], s), Arg(st.colorArg[1], s),
                                        Arg(st.colorArg[2], s), ".rgb", s);
    // DOTPRODUCT3 as the colour operation replicates its sum into alpha too, whatever the alpha
    // operation says.
    const std::string alpha = st.colorOp == D3DTOP_DOTPRODUCT3 ? "c.r"
                              : st.alphaOp == D3DTOP_DISABLE
                                  ? "current.a"
                                  : Operation(st.alphaOp, Arg(st.alphaArg[0], s), Arg(st.alphaArg[1], s),
                                              Arg(st.alphaArg[2], s), ".a", s);
    // Each stage clamps to 0..1 before storing, so the next stage reads saturated values.
    o << "  {\n    vec3 c = clamp(" << color << ", 0.0, 1.0);\n    float a = clamp(" << alpha << ", 0.0, 1.0);\n"
      << "    " << dest << " = vec4(c, a);\n  }\n";
  }
  // Specular is added after the cascade, before the alpha test and fog.
  if (k.specular) o << "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  o << AlphaTestGlsl(k.alphaFunc, "current");
  // Table fog computes the factor per pixel from the depth TableFogDepthGlsl gives for wFog; other
  // modes use the factor passed in v_FOG.
  if (k.fog == 5)
    o << FogFactorGlsl(k.tableFog, TableFogDepthGlsl(k.wFog))
      << "  current.rgb = mix(fogColor.rgb, current.rgb, clamp(fogF, 0.0, 1.0));\n";
  else if (k.fog)
    o << "  current.rgb = mix(fogColor.rgb, current.rgb, clamp(INPUT(v_FOG).x, 0.0, 1.0));\n";
  o << "  o_COLOR0 = current;\n}\n";
  return o.str();
}

}  // namespace d3d9::gl
