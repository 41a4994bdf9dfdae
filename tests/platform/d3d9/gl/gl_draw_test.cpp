// Drawing on the OpenGL back end, in the manner of a conformance test: small targets, solid
// quads read back through system-memory surfaces, expected values from Direct3D 9's equations.
#include "platform/d3d9/gl/gl_test_util.h"

#include <d3dx9shader.h>
#include "platform/d3d9/pixels.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace d3d9test_util;
namespace pixels = d3d9::pixels;

// Size of the gl back buffer that every GlDraw test draws into; Read() results are indexed as y *
// kW + x, so pixel (3, 5) is element 5 * 64 + 3 = 323.
constexpr UINT kW = 64, kH = 48;

struct Rgba {
  float r, g, b, a;
};

// Unpacks an A8R8G8B8 D3DCOLOR into floats in [0, 1]: red from bits 16-23, green 8-15, blue 0-7,
// alpha 24-31. For example, 0xFF336699 gives r = 0x33 / 255 = 0.2, g = 0.4, b = 0.6 and a = 1.
Rgba FromColor(D3DCOLOR c) {
  return {((c >> 16) & 0xFF) / 255.f, ((c >> 8) & 0xFF) / 255.f, (c & 0xFF) / 255.f, (c >> 24) / 255.f};
}

// Within `tolerance` 255ths per channel; `alpha` false ignores alpha (X formats).
::testing::AssertionResult Near(Rgba want, D3DCOLOR got, int tolerance = 1, bool alpha = true) {
  // The readback is unpacked the same way as the expected values, so both sides are compared in
  // the same channel order.
  const Rgba g = FromColor(got);
  const float w[4] = {want.r, want.g, want.b, want.a}, h[4] = {g.r, g.g, g.b, g.a};
  for (int c = 0; c < (alpha ? 4 : 3); ++c) {
    // The wanted value is clamped to [0, 1] because a fixed-point target saturates. This lets
    // equations such as MODULATE4X or a negative SUBTRACT be written unclamped in the tests.
    const float clamped = std::min(std::max(w[c], 0.f), 1.f);
    // The extra half step absorbs rounding to the nearest 255th. Example: wanting 0.5 (127.5)
    // against a stored 0x80 (128) gives a difference of 0.5, which passes with tolerance 1.
    if (std::fabs(clamped * 255.f - h[c] * 255.f) > tolerance + 0.5f)
      return ::testing::AssertionFailure() << "channel " << c << ": want " << clamped * 255.f << " got " << h[c] * 255.f
                                           << " (0x" << std::hex << got << ")";
  }
  return ::testing::AssertionSuccess();
}

// Member order must match the FVF bits in kTFvf: position with RHW, diffuse, specular, then one 2D
// texture coordinate. Pre-transformed vertices skip the world, view and projection transforms and
// lighting.
struct TVertex {  // XYZRHW | DIFFUSE | SPECULAR | TEX1
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};
constexpr DWORD kTFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// An untransformed vertex with a normal, used by the GlLit tests so that transforms, lighting,
// vertex fog, clip planes and texture coordinate generation apply. Member order matches kLFvf.
struct LVertex {  // XYZ | NORMAL | DIFFUSE | TEX1
  float x, y, z, nx, ny, nz;
  D3DCOLOR diffuse;
  float u, v;
};
constexpr DWORD kLFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class D3D9_SUITE(GlDraw) : public GlDeviceTest {
 protected:
  // Calls DeviceTest::SetUp and then makes the gl device with a kW x kH back buffer through
  // CreateGl.
  void SetUp() override {
    DeviceTest::SetUp();
    CreateGl(kW, kH);
    // Returns when CreateGl has marked the test skipped, so no device call is made afterwards.
    if (IsSkipped()) return;
    // Stage 0 passes the diffuse colour and alpha (the default alpha argument is the texture,
    // which reads opaque white when none is bound).
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }

  // A screen quad covering [x0, x1) x [y0, y1) exactly (pixel centres at integers).
  void Quad(float x0, float y0, float x1, float y1, D3DCOLOR diffuse, D3DCOLOR specular = 0, float z = 0.5f,
            float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    // Positions are moved up and left by half a pixel because Direct3D 9 pixel centres sit at
    // integer coordinates. The quad's edges then lie on pixel edges. Example: Quad(8, 4, 24, 12)
    // puts its corners at 7.5 and 23.5, so exactly the centres 8 to 23 are covered. The strip
    // order top-left, top-right, bottom-left, bottom-right gives two triangles.
    const TVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1, diffuse, specular, u0, v0},
                          {x1 - 0.5f, y0 - 0.5f, z, 1, diffuse, specular, u1, v0},
                          {x0 - 0.5f, y1 - 0.5f, z, 1, diffuse, specular, u0, v1},
                          {x1 - 0.5f, y1 - 0.5f, z, 1, diffuse, specular, u1, v1}};
    // The FVF is set before each draw, because other tests switch to kLFvf in between.
    device->SetFVF(kTFvf);
    ASSERT_EQ(D3D_OK, device->BeginScene());
    // An ASSERT failing here records the failure and leaves only this helper. The calling test
    // goes on to its own checks.
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)));
    ASSERT_EQ(D3D_OK, device->EndScene());
  }
  // Covers the whole kW x kH target with one colour. It keeps the default z of 0.5 and texture
  // coordinates from 0 to 1.
  void FullQuad(D3DCOLOR diffuse, D3DCOLOR specular = 0) { Quad(0, 0, kW, kH, diffuse, specular); }

  // A 1 x 1 (or w x h) managed A8R8G8B8 texture filled by `texel(x, y)`.
  IDirect3DTexture9* Texture(UINT w, UINT h, const std::function<D3DCOLOR(UINT, UINT)>& texel,
                             D3DFORMAT format = D3DFMT_A8R8G8B8, UINT levels = 1) {
    IDirect3DTexture9* t = nullptr;
    // The managed pool keeps the contents through Reset, which
    // ResetKeepsManagedTexturesAndTheProgramCache relies on.
    EXPECT_EQ(D3D_OK, device->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr));
    // On failure the EXPECT above has already recorded the error, and callers get null, which
    // SetTexture takes as no texture.
    if (!t) return nullptr;
    for (UINT l = 0; l < levels; ++l) {
      D3DLOCKED_RECT lr;
      EXPECT_EQ(D3D_OK, t->LockRect(l, &lr, nullptr, 0));
      // Each mip level halves both sides, never going below 1. For a 16 x 4 texture, level 3 is 2
      // x 1.
      const UINT lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
      for (UINT y = 0; y < lh; ++y)
        for (UINT x = 0; x < lw; ++x) ((D3DCOLOR*)((BYTE*)lr.pBits + y * lr.Pitch))[x] = texel(x, y) + l * 0;
      t->UnlockRect(l);
    }
    return Own(t);
  }
};

// ---- clears, quads, the half-pixel rule ----

TEST_F(D3D9_SUITE(GlDraw), ScreenQuadCoversTheTargetExactly) {
  // Clearing to black first means any pixel the quad missed at an edge shows as black.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  Quad(0, 0, kW, kH, 0xFF336699);
  // Every pixel must hold the quad colour, which proves that the half-pixel shift leaves no gap at
  // the right or bottom edge.
  for (D3DCOLOR c : Read()) ASSERT_EQ(0xFF336699u, c);
  // A quad over [8, 24) x [4, 12) touches exactly those pixels.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  Quad(8, 4, 24, 12, 0xFFFFFFFF);
  const std::vector<D3DCOLOR> px = Read();
  for (UINT y = 0; y < kH; ++y)
    for (UINT x = 0; x < kW; ++x) {
      const bool in = x >= 8 && x < 24 && y >= 4 && y < 12;
      // Pixels on both sides of each edge are checked, so a quad one pixel too wide or too narrow
      // fails here.
      ASSERT_EQ(in ? 0xFFFFFFFFu : 0xFF000000u, px[y * kW + x]) << x << "," << y;
    }
}

TEST_F(D3D9_SUITE(GlDraw), TexelCentresMapToPixelCentres) {
  // A point-sampled texture the size of the target on a quad whose edges are pixel edges copies
  // exactly; so does the blur's way: a quad at integer positions (edges through pixel centres, the
  // top and left ones included) with coordinates shifted by half a texel under linear filtering.
  IDirect3DTexture9* tex = Texture(kW, kH, [](UINT x, UINT y) { return 0xFF000000u | (x * 4) << 16 | (y * 5) << 8 | ((x ^ y) & 0xFF); });
  device->SetTexture(0, tex);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    const bool linear = filter == D3DTEXF_LINEAR;
    // Point filtering puts the edges on pixel edges (-0.5) with coordinates 0 to 1. Linear
    // filtering puts the edges through pixel centres and moves the coordinates by half a texel, so
    // pixel x samples u = (x + 0.5) / 64, which is exactly its texel's centre. The blend then
    // reproduces that single texel.
    const float p = linear ? 0.f : -0.5f, du = linear ? 0.5f / kW : 0.f, dv = linear ? 0.5f / kH : 0.f;
    const TVertex v[4] = {{p, p, 0.5f, 1, 0xFFFFFFFF, 0, du, dv},
                          {kW + p, p, 0.5f, 1, 0xFFFFFFFF, 0, 1 + du, dv},
                          {p, kH + p, 0.5f, 1, 0xFFFFFFFF, 0, du, 1 + dv},
                          {kW + p, kH + p, 0.5f, 1, 0xFFFFFFFF, 0, 1 + du, 1 + dv}};
    device->SetFVF(kTFvf);
    ASSERT_EQ(D3D_OK, device->BeginScene());
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)));
    ASSERT_EQ(D3D_OK, device->EndScene());
    const std::vector<D3DCOLOR> px = Read();
    for (UINT y = 0; y < kH; ++y)
      for (UINT x = 0; x < kW; ++x)
        ASSERT_EQ(0xFF000000u | (x * 4) << 16 | (y * 5) << 8 | ((x ^ y) & 0xFF), px[y * kW + x])
            << "filter " << filter << " at " << x << "," << y;
  }
}

TEST_F(D3D9_SUITE(GlDraw), ClearsWriteEveryChannelWhateverTheWriteMask) {
  // A colour write mask of 0 would block every channel of a draw. It is set first to show that
  // Clear ignores it.
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010, 1.f, 0);
  EXPECT_EQ(0x80402010u, At(5, 5));
  // Draws do honour it: only blue written.
  device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_BLUE);
  FullQuad(0xFFFFFFFF);
  // Only the blue byte is replaced, by the white quad's 0xFF. Alpha 0x80, red 0x40 and green 0x20
  // are left from the clear.
  EXPECT_EQ(0x804020FFu, At(5, 5));
}

// ---- texture stages ----

struct StageCase {
  // Label printed when a case fails.
  const char* name;
  // arg0 matters only to the three-argument operations MULTIPLYADD and LERP. Two-argument cases
  // leave it at 0.
  DWORD op, arg1, arg2, arg0;
  // Per-channel equation. It receives the diffuse, texture and factor values of the channel, the
  // alphas of all three, the current alpha and an unused eighth value, and returns the expected
  // channel.
  std::function<float(float d, float t, float f, float da, float ta, float fa, float ca, float a0)> channel;
};

TEST_F(D3D9_SUITE(GlDraw), EachBuiltStageOperationFollowsItsEquation) {
  // Three colours with different, mid-range channels, so each operation yields a value that
  // differs from its arguments.
  const D3DCOLOR diffuse = 0x99604020, texel = 0x66A0C0E0, factor = 0xCC305070;
  // A 1 x 1 texture, so every pixel samples the same texel whatever the filter.
  IDirect3DTexture9* tex = Texture(1, 1, [&](UINT, UINT) { return texel; });
  const Rgba D = FromColor(diffuse), T = FromColor(texel), F = FromColor(factor);
  using V = float;
  // Expected equations for the texture stage operations. The BLEND cases pick their argument pairs
  // so that the alpha doing the blending differs from both blended colours.
  const std::vector<StageCase> cases = {
      {"SELECTARG1", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](V, V t, V, V, V, V, V, V) { return t; }},
      {"SELECTARG2", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](V d, V, V, V, V, V, V, V) { return d; }},
      {"MODULATE", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](V d, V t, V, V, V, V, V, V) { return t * d; }},
      {"MODULATE2X", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](V d, V t, V, V, V, V, V, V) { return 2 * t * d; }},
      {"MODULATE4X", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](V d, V t, V, V, V, V, V, V) { return 4 * t * d; }},
      {"ADD", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](V d, V t, V, V, V, V, V, V) { return t + d; }},
      {"ADDSIGNED", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](V d, V t, V, V, V, V, V, V) { return t + d - 0.5f; }},
      {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](V d, V t, V, V, V, V, V, V) { return 2 * (t + d - 0.5f); }},
      {"SUBTRACT", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](V d, V t, V, V, V, V, V, V) { return t - d; }},
      {"ADDSMOOTH", D3DTOP_ADDSMOOTH, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](V d, V t, V, V, V, V, V, V) { return t + d - t * d; }},
      {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, 0,
       [](V, V t, V f, V da, V, V, V, V) { return t * da + f * (1 - da); }},
      {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0,
       [](V d, V, V f, V, V ta, V, V, V) { return d * ta + f * (1 - ta); }},
      {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
       [](V d, V t, V, V, V, V fa, V, V) { return t * fa + d * (1 - fa); }},
      {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, 0,
       [](V, V t, V f, V, V, V, V ca, V) { return t * ca + f * (1 - ca); }},
      {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0,
       [](V d, V, V f, V, V ta, V, V, V) { return d + f * (1 - ta); }},
      {"MULTIPLYADD", D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR,
       [](V d, V t, V f, V, V, V, V, V) { return f + t * d; }},
      {"LERP", D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR,
       [](V d, V t, V f, V, V, V, V, V) { return f * t + (1 - f) * d; }},
  };
  device->SetTexture(0, tex);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
  for (const StageCase& c : cases) {
    // Colour and alpha take the same operation and arguments, so one equation yields all four
    // channels.
    for (DWORD s : {D3DTSS_COLOROP, D3DTSS_ALPHAOP}) device->SetTextureStageState(0, (D3DTEXTURESTAGESTATETYPE)s, c.op);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    // Zero is still written for two-argument cases, so a value left by the previous case never
    // stays in place.
    device->SetTextureStageState(0, D3DTSS_COLORARG0, c.arg0);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.arg1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.arg2);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG0, c.arg0);
    FullQuad(diffuse);
    // CURRENT in stage 0 is the diffuse colour.
    auto ch = [&](float d, float t, float f) { return c.channel(d, t, f, D.a, T.a, F.a, D.a, 0); };
    // The alpha channel feeds alphas into the same equation. Example for MODULATE red: T.r = 0xA0
    // / 255 = 0.627 and D.r = 0x60 / 255 = 0.376 give 0.236, about 60 / 255.
    const Rgba want{ch(D.r, T.r, F.r), ch(D.g, T.g, F.g), ch(D.b, T.b, F.b), ch(D.a, T.a, F.a)};
    // One pixel is enough, because the diffuse colour and the texel are the same everywhere.
    EXPECT_TRUE(Near(want, At(3, 3))) << c.name;
  }
}

TEST_F(D3D9_SUITE(GlDraw), ColourAndAlphaCombiningOperations) {
  const D3DCOLOR diffuse = 0xE0804020, texel = 0xC0204080;
  IDirect3DTexture9* tex = Texture(1, 1, [&](UINT, UINT) { return texel; });
  const Rgba D = FromColor(diffuse), T = FromColor(texel);
  device->SetTexture(0, tex);
  struct Case {
    DWORD op;
    // a1 is the channel of argument 1 (the texel), a1a its alpha, and a2 the channel of argument 2
    // (the diffuse colour).
    std::function<float(float a1, float a1a, float a2)> rgb;
  };
  const Case cases[] = {
      {D3DTOP_MODULATEALPHA_ADDCOLOR, [](float a1, float a1a, float a2) { return a1 + a1a * a2; }},
      {D3DTOP_MODULATECOLOR_ADDALPHA, [](float a1, float a1a, float a2) { return a1 * a2 + a1a; }},
      {D3DTOP_MODULATEINVALPHA_ADDCOLOR, [](float a1, float a1a, float a2) { return (1 - a1a) * a2 + a1; }},
      {D3DTOP_MODULATEINVCOLOR_ADDALPHA, [](float a1, float a1a, float a2) { return (1 - a1) * a2 + a1a; }},
  };
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // Alpha selects the diffuse alpha, so the expected alpha of each case is D.a whatever the colour
  // operation.
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  for (const Case& c : cases) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    FullQuad(diffuse);
    // Example for MODULATEALPHA_ADDCOLOR red: T.r = 0x20 / 255 = 0.125, T.a = 0xC0 / 255 = 0.753
    // and D.r = 0x80 / 255 = 0.502 give 0.125 + 0.753 * 0.502 = 0.503.
    const Rgba want{c.rgb(T.r, T.a, D.r), c.rgb(T.g, T.a, D.g), c.rgb(T.b, T.a, D.b), D.a};
    EXPECT_TRUE(Near(want, At(1, 1))) << c.op;
  }
  // DOTPRODUCT3 replicates 4 * dot(a1 - 0.5, a2 - 0.5) into every channel, alpha included, whatever
  // the alpha operation (here the diffuse alpha) says.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
  FullQuad(diffuse);
  // Worked numbers: (0.125 - 0.5)(0.502 - 0.5) + (0.251 - 0.5)^2 + (0.502 - 0.5)(0.125 - 0.5) =
  // 0.0605. Multiplied by 4 this gives about 0.242, or 62 / 255. A tolerance of 2 covers the
  // arithmetic on the GPU.
  const float dp = 4 * ((T.r - .5f) * (D.r - .5f) + (T.g - .5f) * (D.g - .5f) + (T.b - .5f) * (D.b - .5f));
  EXPECT_TRUE(Near(Rgba{dp, dp, dp, dp}, At(1, 1), 2));
}

TEST_F(D3D9_SUITE(GlDraw), ArgumentsModifiersTempAndUnboundTextures) {
  // The specular alpha is 0, so the SPECULAR case expects alpha 0 and not an opaque default.
  const D3DCOLOR diffuse = 0x40806040, specular = 0x00204060, factor = 0xA0102030;
  const Rgba D = FromColor(diffuse), S = FromColor(specular), F = FromColor(factor);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
  struct Case {
    DWORD arg;
    Rgba want;
  };
  // Each argument is checked through SELECTARG1 on both colour and alpha. No texture is bound in
  // this test, which is what makes the TEXTURE case read white.
  const Case cases[] = {
      {D3DTA_DIFFUSE, D},
      {D3DTA_TFACTOR, F},
      {D3DTA_SPECULAR, S},
      {D3DTA_CURRENT, D},
      {D3DTA_TEXTURE, {1, 1, 1, 1}},  // nothing bound: opaque white
      {D3DTA_DIFFUSE | D3DTA_COMPLEMENT, {1 - D.r, 1 - D.g, 1 - D.b, 1 - D.a}},
      {D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE, {D.a, D.a, D.a, D.a}},
      {D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT, {1 - F.a, 1 - F.a, 1 - F.a, 1 - F.a}},
  };
  for (const Case& c : cases) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.arg);
    FullQuad(diffuse, specular);
    EXPECT_TRUE(Near(c.want, At(2, 2))) << std::hex << c.arg;
  }
  // RESULTARG TEMP: stage 0 writes TFACTOR to TEMP, stage 1 adds TEMP to CURRENT (still diffuse).
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  // The stage 0 result goes to TEMP, so CURRENT after stage 0 is still the diffuse colour, which
  // stage 1 then reads.
  device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEMP);
  device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  // Stage 1 alpha selects CURRENT. Stage 0's alpha also went to TEMP, so this is the diffuse alpha
  // D.a.
  device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  FullQuad(diffuse);
  // Red: 0x80 / 255 + 0x10 / 255 = 0.502 + 0.063 = 0.565.
  EXPECT_TRUE(Near(Rgba{D.r + F.r, D.g + F.g, D.b + F.b, D.a}, At(2, 2)));
  // The cascade ends at the first disabled colour stage.
  device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
  // With stage 0 disabled, stage 1's ADD (still set) must not run, and the pixel is the plain
  // diffuse colour with its alpha 0x40.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  FullQuad(diffuse);
  EXPECT_TRUE(Near(D, At(2, 2)));
}

// ---- per-fragment operations ----

TEST_F(D3D9_SUITE(GlDraw), AlphaTestAtTheReferenceAndOneEitherSide) {
  struct Case {
    DWORD func;
    // Expected outcome for source alphas 0x7F, 0x80 and 0x81 against the reference 0x80, so each
    // function is tested at the boundary and one step either side.
    bool pass[3];  // alpha ref - 1, ref, ref + 1
  };
  const Case cases[] = {{D3DCMP_GREATER, {false, false, true}}, {D3DCMP_GREATEREQUAL, {false, true, true}},
                        {D3DCMP_LESS, {true, false, false}},    {D3DCMP_EQUAL, {false, true, false}},
                        {D3DCMP_NOTEQUAL, {true, false, true}}, {D3DCMP_NEVER, {false, false, false}},
                        {D3DCMP_ALWAYS, {true, true, true}},    {D3DCMP_LESSEQUAL, {true, true, false}}};
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAREF, 0x80);
  for (const Case& c : cases) {
    device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    for (int i = 0; i < 3; ++i) {
      // Clearing to black before every draw makes a rejected quad show as black.
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
      // The alpha goes in the top byte over white RGB. Only the RGB is compared below, so the
      // written alpha does not enter the check.
      const D3DCOLOR a = (D3DCOLOR)(0x7F + i) << 24;
      FullQuad(a | 0x00FFFFFF);
      EXPECT_EQ(c.pass[i], (At(4, 4) & 0xFFFFFF) == 0xFFFFFF) << "func " << c.func << " alpha " << (0x7F + i);
    }
  }
}

TEST_F(D3D9_SUITE(GlDraw), BlendFactorsAndOperations) {
  const D3DCOLOR dst = 0x60A04080, src = 0xA0306090;
  const Rgba Dc = FromColor(dst), Sc = FromColor(src);
  // Direct3D 9 blend factor for channel c (3 is alpha). Example: SRCALPHASAT gives min(src alpha,
  // 1 - dest alpha) = min(0.627, 0.624) = 0.624 on colour, and 1 on alpha.
  auto factor = [&](DWORD f, int c) -> float {
    const float s[4] = {Sc.r, Sc.g, Sc.b, Sc.a}, d[4] = {Dc.r, Dc.g, Dc.b, Dc.a};
    switch (f) {
      case D3DBLEND_ZERO: return 0;
      case D3DBLEND_ONE: return 1;
      case D3DBLEND_SRCCOLOR: return s[c];
      case D3DBLEND_INVSRCCOLOR: return 1 - s[c];
      case D3DBLEND_SRCALPHA: return s[3];
      case D3DBLEND_INVSRCALPHA: return 1 - s[3];
      case D3DBLEND_DESTALPHA: return d[3];
      case D3DBLEND_INVDESTALPHA: return 1 - d[3];
      case D3DBLEND_DESTCOLOR: return d[c];
      case D3DBLEND_INVDESTCOLOR: return 1 - d[c];
      case D3DBLEND_SRCALPHASAT: return c == 3 ? 1 : std::min(s[3], 1 - d[3]);
    }
    // Not reached for the factors looped over below, which all have a case above.
    return -1;
  };
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // The enumeration runs through the consecutive values from ZERO to SRCALPHASAT. The destination
  // factor stays fixed, so each source factor is tried under all five operations.
  for (DWORD sf = D3DBLEND_ZERO; sf <= D3DBLEND_SRCALPHASAT; ++sf)
    for (DWORD op : {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN, D3DBLENDOP_MAX}) {
      // A fixed destination factor of INVSRCALPHA keeps the destination term nonzero and different
      // from the source term.
      const DWORD df = D3DBLEND_INVSRCALPHA;
      device->SetRenderState(D3DRS_SRCBLEND, sf);
      device->SetRenderState(D3DRS_DESTBLEND, df);
      device->SetRenderState(D3DRS_BLENDOP, op);
      // The clear writes the destination colour that the quad is blended onto.
      device->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 1.f, 0);
      FullQuad(src);
      const float s[4] = {Sc.r, Sc.g, Sc.b, Sc.a}, d[4] = {Dc.r, Dc.g, Dc.b, Dc.a};
      float w[4];
      for (int c = 0; c < 4; ++c) {
        const float a = s[c] * factor(sf, c), b = d[c] * factor(df, c);
        // MIN and MAX compare the raw source and destination and ignore both factors. For
        // REVSUBTRACT with source factor ONE, red is 0.627 * 0.373 - 0.188 = 0.046. Results below
        // 0 are clamped by Near.
        w[c] = op == D3DBLENDOP_ADD ? a + b : op == D3DBLENDOP_SUBTRACT ? a - b : op == D3DBLENDOP_REVSUBTRACT ? b - a
               : op == D3DBLENDOP_MIN ? std::min(s[c], d[c]) : std::max(s[c], d[c]);
      }
      // Example for ONE and ADD, red: 0x30 / 255 = 0.188, plus 0xA0 / 255 = 0.627 times (1 -
      // 0.627), gives 0.422, about 108 / 255.
      EXPECT_TRUE(Near(Rgba{w[0], w[1], w[2], w[3]}, At(6, 6))) << "src factor " << sf << " op " << op;
    }
}

TEST_F(D3D9_SUITE(GlDraw), DepthFunctionsAndStencil) {
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  struct Case {
    DWORD func;
    // Expected outcome for quad depths 0.25, 0.5 and 0.75 against a depth buffer cleared to 0.5.
    bool pass[3];  // quad z below, equal to, above the cleared 0.5
  };
  const Case cases[] = {{D3DCMP_LESS, {true, false, false}},        {D3DCMP_LESSEQUAL, {true, true, false}},
                        {D3DCMP_EQUAL, {false, true, false}},       {D3DCMP_GREATER, {false, false, true}},
                        {D3DCMP_GREATEREQUAL, {false, true, true}}, {D3DCMP_NOTEQUAL, {true, false, true}},
                        {D3DCMP_NEVER, {false, false, false}},      {D3DCMP_ALWAYS, {true, true, true}}};
  for (const Case& c : cases) {
    device->SetRenderState(D3DRS_ZFUNC, c.func);
    const float zs[3] = {0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 3; ++i) {
      // Clearing the depth to 0.5 and the colour to black each time makes each draw's outcome
      // depend only on the comparison.
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
      Quad(0, 0, kW, kH, 0xFFFFFFFF, 0, zs[i]);
      EXPECT_EQ(c.pass[i], At(4, 4) == 0xFFFFFFFFu) << "func " << c.func << " z " << zs[i];
    }
  }
  // Stencil GREATER / 1 / 255 / KEEP: drawn where the stencil value is below 1.
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  // GREATER passes where the reference 1 is greater than the stored value masked by 255, that is,
  // where the stencil holds 0.
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_GREATER);
  device->SetRenderState(D3DRS_STENCILREF, 1);
  device->SetRenderState(D3DRS_STENCILMASK, 255);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.f, 0);
  const D3DRECT right{kW / 2, 0, (LONG)kW, (LONG)kH};
  // The right half gets stencil 1, where 1 > 1 fails, so the quad draws only on the left half.
  device->Clear(1, &right, D3DCLEAR_STENCIL, 0, 1.f, 1);
  FullQuad(0xFFFFFFFF);
  EXPECT_EQ(0xFFFFFFFFu, At(2, 2));
  EXPECT_EQ(0xFF000000u, At(kW - 2, 2));
  // Two-sided: INCR on clockwise faces, a counter-clockwise quad decrements (wrapping) instead.
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  device->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_ZERO);
  // Both faces pass (ALWAYS). Clockwise faces replace the stencil with the reference 7, and
  // counter-clockwise faces zero it.
  device->SetRenderState(D3DRS_STENCILREF, 7);
  // Stencil 3 everywhere, a value that differs from both 7 and 0.
  device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.f, 3);
  // Clockwise on screen: (0,0) -> (w,0) -> (0,h).
  const TVertex cw[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}, {kW - 0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                         {-0.5f, kH - 0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}};
  // (0,0), (0,h), (w,h) runs the other way on screen and covers the bottom-left half, which
  // overlaps the clockwise triangle along its diagonal edge.
  const TVertex ccw[3] = {cw[0], cw[2], {kW - 0.5f, kH - 0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}};
  device->SetFVF(kTFvf);
  device->BeginScene();
  // Draws the clockwise triangle over the top-left half, setting its stencil to 7.
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(TVertex));
  device->EndScene();
  IDirect3DSurface9* ds = nullptr;
  // Only checks that a depth-stencil surface exists. Its reference is released at the end.
  device->GetDepthStencilSurface(&ds);
  ASSERT_NE(nullptr, ds);
  // Read the stencil through the front end's lock of a lockable copy is not possible for D24S8:
  // test it through a second pass instead: EQUAL 7 draws blue where the clockwise face wrote.
  device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
  // A one-sided EQUAL test against the reference still 7 draws only where the clockwise face
  // wrote.
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  FullQuad(0xFF0000FF);
  EXPECT_EQ(0xFF0000FFu, At(2, 2));          // inside the clockwise triangle
  // The bottom-right corner lies outside the clockwise triangle: x / 64 + y / 48 = 0.97 + 0.96 >
  // 1. Its stencil is still 3, which fails EQUAL 7.
  EXPECT_EQ(0xFF000000u, At(kW - 2, kH - 2));  // outside: still 3
  device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  device->BeginScene();
  // The counter-clockwise triangle zeroes its pixels, including (2, 46), which lies in both
  // triangles: 2 / 64 + 46 / 48 = 0.99 < 1 inside the first, and 46 / 48 > 2 / 64 inside the
  // second.
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TVertex));
  device->EndScene();
  device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  // Reference 0 now selects the pixels the counter-clockwise face zeroed.
  device->SetRenderState(D3DRS_STENCILREF, 0);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  FullQuad(0xFF00FF00);
  EXPECT_EQ(0xFF00FF00u, At(2, kH - 2));  // the counter-clockwise face zeroed it
  ds->Release();
}

TEST_F(D3D9_SUITE(GlDraw), CullModesFollowScreenWinding) {
  const TVertex cw[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}, {kW - 0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                         {-0.5f, kH - 0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}};
  // The same three corners in reverse order, so the two triangles cover the same pixels and differ
  // only in winding.
  const TVertex ccw[3] = {cw[0], cw[2], cw[1]};
  struct Case {
    DWORD cull;
    bool cwDrawn, ccwDrawn;
  };
  // NONE draws both. CW removes the clockwise triangle and CCW the counter-clockwise one, with
  // winding judged on screen.
  for (const Case& c : {Case{D3DCULL_NONE, true, true}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_CCW, true, false}}) {
    device->SetRenderState(D3DRS_CULLMODE, c.cull);
    for (int winding = 0; winding < 2; ++winding) {
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
      device->SetFVF(kTFvf);
      device->BeginScene();
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, winding ? ccw : cw, sizeof(TVertex));
      device->EndScene();
      // Pixel (2, 2) lies inside both triangles, so only culling decides whether it turns white.
      EXPECT_EQ(winding ? c.ccwDrawn : c.cwDrawn, At(2, 2) == 0xFFFFFFFFu) << "cull " << c.cull << " winding " << winding;
    }
  }
}

TEST_F(D3D9_SUITE(GlDraw), ScissorAndFlatWireframe) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  // RECT is left, top, right, bottom, with right and bottom excluded: the scissor keeps x from 10
  // to 19 and y from 5 to 14.
  const RECT r{10, 5, 20, 15};
  device->SetScissorRect(&r);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  FullQuad(0xFFFFFFFF);
  const std::vector<D3DCOLOR> px = Read();
  for (UINT y = 0; y < kH; ++y)
    for (UINT x = 0; x < kW; ++x)
      ASSERT_EQ(x >= 10 && x < 20 && y >= 5 && y < 15 ? 0xFFFFFFFFu : 0xFF000000u, px[y * kW + x]) << x << "," << y;
  // Turned off so the flat and wireframe draws below are not clipped to the rectangle.
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  // Flat shading takes the first vertex's colour.
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  const TVertex tri[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0, 0}, {kW - 0.5f, -0.5f, 0.5f, 1, 0xFF00FF00, 0, 0, 0},
                          {-0.5f, kH - 0.5f, 0.5f, 1, 0xFF0000FF, 0, 0, 0}};
  device->SetFVF(kTFvf);
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TVertex));
  device->EndScene();
  // Pixel (10, 10) lies inside the triangle, and under flat shading it takes the first vertex's
  // red, not a blend with green and blue.
  EXPECT_EQ(0xFFFF0000u, At(10, 10));
  // Wireframe draws the edges only, flat too.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  // The FVF set above still applies. Flat shading is still on, so each edge is red.
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  const TVertex inner[3] = {{2, 2, 0.5f, 1, 0xFFFF0000, 0, 0, 0}, {60, 2, 0.5f, 1, 0xFF00FF00, 0, 0, 0},
                            {2, 40, 0.5f, 1, 0xFF0000FF, 0, 0, 0}};
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, inner, sizeof(TVertex));
  device->EndScene();
  const std::vector<D3DCOLOR> wire = Read();
  // The inside of the triangle stays black in wireframe.
  EXPECT_EQ(0xFF000000u, wire[10 * kW + 10]);
  // The top edge runs along y = 2 from x = 2 to 60. Rows 1 to 3 at x = 30 are all accepted,
  // because which row a horizontal line lands on depends on the line rasterisation rule.
  EXPECT_TRUE(wire[1 * kW + 30] == 0xFFFF0000u || wire[2 * kW + 30] == 0xFFFF0000u || wire[3 * kW + 30] == 0xFFFF0000u);
}

// ---- transformed geometry: lighting, fog, clip planes ----

class D3D9_SUITE(GlLit) : public D3D9_SUITE(GlDraw) {
 protected:
  // A quad filling the target in clip space (identity matrices), facing -z (towards the camera).
  void LitQuad(D3DCOLOR diffuse, float z = 0.5f, float nx = 0, float ny = 0, float nz = -1) {
    // With identity matrices, x and y from -1 to 1 fill the viewport, and y = +1 is the top row.
    // The strip order matches Quad's, and the u and v of 0 to 1 follow the screen.
    const LVertex v[4] = {{-1, 1, z, nx, ny, nz, diffuse, 0, 0}, {1, 1, z, nx, ny, nz, diffuse, 1, 0},
                          {-1, -1, z, nx, ny, nz, diffuse, 0, 1}, {1, -1, z, nx, ny, nz, diffuse, 1, 1}};
    device->SetFVF(kLFvf);
    device->BeginScene();
    // Uses EXPECT rather than ASSERT, so a failed draw lets the test go on to its check.
    EXPECT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LVertex)));
    device->EndScene();
  }
  D3DMATERIAL9 Material() {
    // Zero-initialised, so any term not set here (such as the specular power's colour) starts from
    // nothing.
    D3DMATERIAL9 m = {};
    // A diffuse alpha of 0.5 shows up as the pixel alpha whenever the diffuse colour comes from
    // the material.
    m.Diffuse = {0.8f, 0.6f, 0.4f, 0.5f};
    m.Ambient = {0.2f, 0.4f, 0.6f, 1.f};
    m.Specular = {1.f, 1.f, 1.f, 1.f};
    m.Emissive = {0.05f, 0.1f, 0.f, 0.f};
    m.Power = 8.f;
    return m;
  }
};

// Direct3D 9's lighting of one vertex by one light in camera space: the attenuation-and-spot
// factor, N.L and the specular term (the half vector uses the local or the (0, 0, -1) viewer).
struct LightTerms {
  // att is the combined attenuation and spot factor, nl is the clamped N.L, and spec is
  // (N.H)^power, or 0 when the surface faces away.
  float att, nl, spec;
};
LightTerms LightVertex(const D3DLIGHT9& l, const float P[3], const float N[3], bool localViewer, float power) {
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  // Leaves a zero vector as it is instead of dividing by zero.
  auto norm = [&](float* v) {
    const float n = std::sqrt(dot(v, v));
    if (n > 0) v[0] /= n, v[1] /= n, v[2] /= n;
  };
  float L[3], att = 1.f;
  float dir[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
  norm(dir);
  if (l.Type == D3DLIGHT_DIRECTIONAL) {
    // A directional light shines along Direction, so the vector towards it is the negated
    // direction.
    L[0] = -dir[0], L[1] = -dir[1], L[2] = -dir[2];
  } else {
    L[0] = l.Position.x - P[0], L[1] = l.Position.y - P[1], L[2] = l.Position.z - P[2];
    const float d = std::sqrt(dot(L, L));
    norm(L);
    // Past Range the light contributes nothing. Otherwise the factor is 1 / (a0 + a1 d + a2 d^2).
    // For the point case, d from corner (1, 1, 0.5) to (0, 0, -1.5) is sqrt(6) = 2.449, giving 1 /
    // (0.5 + 0.612 + 0.75) = 0.537.
    att = d > l.Range ? 0.f : 1.f / (l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d);
    if (l.Type == D3DLIGHT_SPOT) {
      // rho is the cosine between the light's axis and the direction from the light to the vertex.
      // Theta and Phi are full cone angles, so their halves are compared.
      const float rho = -dot(L, dir), inner = std::cos(l.Theta / 2), outer = std::cos(l.Phi / 2);
      // The factor is 1 inside the inner cone, 0 outside the outer cone, and between them the
      // fraction of the way from outer to inner raised to Falloff.
      att *= rho > inner ? 1.f : rho <= outer ? 0.f : std::pow((rho - outer) / (inner - outer), l.Falloff);
    }
  }
  float V[3] = {0.f, 0.f, -1.f};
  // A local viewer looks from the camera at the origin, so the vector to it is -P, normalised.
  if (localViewer) V[0] = -P[0], V[1] = -P[1], V[2] = -P[2], norm(V);
  float H[3] = {L[0] + V[0], L[1] + V[1], L[2] + V[2]};
  norm(H);
  const float nl = std::max(dot(N, L), 0.f), nh = std::max(dot(N, H), 0.f);
  // Example with a local viewer at corner (1, 1, 0.5) and the light straight ahead: H has z =
  // -0.816, so spec = 0.816^4 = 0.444. Without a local viewer, H is (0, 0, -1) and spec is 1.
  return {att, nl, nl > 0 && nh > 0 ? std::pow(nh, power) : 0.f};
}

TEST_F(D3D9_SUITE(GlLit), LightTypesAttenuationAndSpotCone) {
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
  const D3DMATERIAL9 m = Material();
  device->SetMaterial(&m);
  // Global ambient 0x20 expressed as a fraction: 0.125.
  const float ga = 0x20 / 255.f;
  auto base = [](D3DLIGHTTYPE type) {
    D3DLIGHT9 l = {};
    l.Type = type;
    l.Diffuse = {1.f, 0.5f, 0.25f, 1.f};
    l.Ambient = {0.1f, 0.1f, 0.1f, 1.f};
    l.Range = 100.f;
    // A constant attenuation of 1 and no other terms give a factor of exactly 1, unless a case
    // changes them.
    l.Attenuation0 = 1.f;
    return l;
  };
  // Lighting is per vertex; the quad's four corners are lit alike in every case below (lights on
  // the z axis or directional), so the whole quad has the corner's colour.
  std::vector<std::pair<const char*, D3DLIGHT9>> cases;
  D3DLIGHT9 l = base(D3DLIGHT_DIRECTIONAL);
  l.Direction = {0.f, 0.f, 1.f};
  cases.push_back({"directional, head on", l});
  l = base(D3DLIGHT_POINT);
  l.Position = {0.f, 0.f, -1.5f};
  l.Attenuation0 = 0.5f, l.Attenuation1 = 0.25f, l.Attenuation2 = 0.125f;
  cases.push_back({"point, attenuated", l});
  // A range of 2 is below the corners' distance of sqrt(6) = 2.449, so this case expects no light
  // from the point source.
  l.Range = 2.f;  // the corners are sqrt(6) away
  cases.push_back({"point, out of range", l});
  l = base(D3DLIGHT_SPOT);
  l.Position = {0.f, 0.f, -20.f};
  l.Direction = {0.f, 0.f, 1.f};
  // Half of Theta is 0.1 rad, wider than the corners' 0.069 rad off the axis, so the corners lie
  // in the full cone.
  l.Theta = 0.2f, l.Phi = 0.6f, l.Falloff = 1.f;
  cases.push_back({"spot, inside the cone", l});
  // The corner direction (1, 1, 20.5) from the spot is atan(sqrt(2) / 20.5) = 0.069 rad off the
  // axis. That lies between the half angles 0.025 and 0.15, so the corners are in the falloff.
  l.Theta = 0.05f, l.Phi = 0.3f, l.Falloff = 2.f;  // the corners are 0.069 rad off the axis
  cases.push_back({"spot, in the falloff", l});
  // Half of Phi is 0.05 rad, less than 0.069, so the corners are outside the cone and get only
  // emissive and global ambient light.
  l.Theta = 0.02f, l.Phi = 0.1f;
  cases.push_back({"spot, outside", l});
  // One corner of the quad in camera space, since all matrices are the identity, with the normal
  // facing the viewer.
  const float P[3] = {1.f, 1.f, 0.5f}, N[3] = {0.f, 0.f, -1.f};
  for (const auto& c : cases) {
    device->SetLight(0, &c.second);
    device->LightEnable(0, TRUE);
    LitQuad(0xFFFFFFFF);
    const LightTerms t = LightVertex(c.second, P, N, true, m.Power);
    // Diffuse from the vertex colour (white), ambient and emissive from the material.
    auto ch = [&](float e, float a, float la, float ld) { return e + a * (ga + t.att * la) + t.att * t.nl * ld; };
    const D3DLIGHT9& li = c.second;
    const Rgba want{ch(m.Emissive.r, m.Ambient.r, li.Ambient.r, li.Diffuse.r),
                    ch(m.Emissive.g, m.Ambient.g, li.Ambient.g, li.Diffuse.g),
                    ch(m.Emissive.b, m.Ambient.b, li.Ambient.b, li.Diffuse.b), 1.f};
    EXPECT_TRUE(Near(want, At(kW / 2, kH / 2), 2)) << c.first;
  }
  // Passing power 1 does not affect att. These two lines confirm that the falloff case lands
  // strictly inside the penumbra instead of at either end.
  EXPECT_GT(LightVertex(cases[4].second, P, N, true, 1).att, 0.05f);  // the falloff case is inside the
  EXPECT_LT(LightVertex(cases[4].second, P, N, true, 1).att, 0.95f);  // penumbra indeed
}

TEST_F(D3D9_SUITE(GlLit), ColourSourcesAndEightLights) {
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  // With no global ambient, no emissive and light ambients of zero, only the diffuse term remains.
  device->SetRenderState(D3DRS_AMBIENT, 0);
  D3DMATERIAL9 m = Material();
  m.Emissive = {0.f, 0.f, 0.f, 0.f};
  device->SetMaterial(&m);
  D3DLIGHT9 l = {};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Direction = {0.f, 0.f, 1.f};
  l.Diffuse = {0.1f, 0.1f, 0.1f, 1.f};
  // Eight enabled lights of 0.1 each, head on, add up to 0.8.
  for (DWORD i = 0; i < 8; ++i) {
    device->SetLight(i, &l);
    device->LightEnable(i, TRUE);
  }
  const D3DCOLOR vertex = 0xFF808080;
  const float v = 0x80 / 255.f;
  // Diffuse from the vertex colour (default source), eight lights of 0.1 each.
  LitQuad(vertex);
  // 0x80 / 255 = 0.502 times 0.8 gives 0.40. Alpha is the vertex alpha 0xFF.
  EXPECT_TRUE(Near(Rgba{v * 0.8f, v * 0.8f, v * 0.8f, 1}, At(4, 4), 2));
  // From the material.
  device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  LitQuad(vertex);
  // Diffuse from the material: 0.8, 0.6 and 0.4, each times 0.8, with the material's diffuse alpha
  // 0.5.
  EXPECT_TRUE(Near(Rgba{0.8f * 0.8f, 0.6f * 0.8f, 0.4f * 0.8f, 0.5f}, At(4, 4), 2));
  // COLORVERTEX off: the material whatever the sources say.
  device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  // With COLORVERTEX off, the COLOR1 source set just above is ignored and the material is used.
  device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  LitQuad(vertex);
  EXPECT_TRUE(Near(Rgba{0.8f * 0.8f, 0.6f * 0.8f, 0.4f * 0.8f, 0.5f}, At(4, 4), 2));
  // Normalising under a scaled world: twice the world makes unnormalised normals half as long.
  for (DWORD i = 1; i < 8; ++i) device->LightEnable(i, FALSE);
  D3DMATRIX world = {};
  // Scaling the world by 2 shortens the transformed normals to half length, which halves N.L to
  // 0.05.
  world._11 = world._22 = world._33 = 2.f;
  world._44 = 1.f;
  device->SetTransform(D3DTS_WORLD, &world);
  // At z 0.25, the scaled quad lies at depth 0.5 and extends beyond the viewport, so the centre
  // pixel is sampled.
  LitQuad(vertex, 0.25f);
  EXPECT_TRUE(Near(Rgba{0.8f * 0.05f, 0.6f * 0.05f, 0.4f * 0.05f, 0.5f}, At(kW / 2, kH / 2), 2));
  // With normalising on, N.L is back to 1, and the result is the full 0.1 times the material.
  device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  LitQuad(vertex, 0.25f);
  EXPECT_TRUE(Near(Rgba{0.8f * 0.1f, 0.6f * 0.1f, 0.4f * 0.1f, 0.5f}, At(kW / 2, kH / 2), 2));
}

TEST_F(D3D9_SUITE(GlLit), SpecularWithAndWithoutLocalViewer) {
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  D3DMATERIAL9 m = {};
  // Material diffuse and ambient stay zero, so only the specular term can light the pixel.
  m.Specular = {1.f, 1.f, 1.f, 1.f};
  m.Power = 4.f;
  device->SetMaterial(&m);
  D3DLIGHT9 l = {};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Direction = {0.f, 0.f, 1.f};
  l.Specular = {1.f, 0.5f, 1.f, 1.f};
  device->SetLight(0, &l);
  device->LightEnable(0, TRUE);
  const float P[3] = {1.f, 1.f, 0.5f}, N[3] = {0.f, 0.f, -1.f};
  for (BOOL local : {FALSE, TRUE}) {
    device->SetRenderState(D3DRS_LOCALVIEWER, local);
    // The vertex colour is the diffuse source by default, so black removes the diffuse term.
    LitQuad(0xFF000000);  // black diffuse: the pixel is the specular term alone
    // The four corners are symmetric in x and y, so every corner has this value and the centre
    // equals it after interpolation.
    const float s = LightVertex(l, P, N, local, m.Power).spec;
    // The specular colour is the light's (1, 0.5, 1) times the material's white times the term.
    // Alpha comes from the vertex's 0xFF.
    EXPECT_TRUE(Near(Rgba{s, s * 0.5f, s, 1}, At(kW / 2, kH / 2), 2)) << "local viewer " << local;
  }
  // With a local viewer the corner value is 0.444, against 1 without one, so the two passes above
  // must produce different pixels.
  EXPECT_LT(LightVertex(l, P, N, true, m.Power).spec, 0.9f);  // the two differ
}

TEST_F(D3D9_SUITE(GlLit), VertexFogModes) {
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  // Under identity matrices, the fog distance of the quad is this z.
  const float z = 0.4f;
  struct Case {
    DWORD mode;
    float fog;
  };
  const float start = 0.2f, end = 0.8f, density = 1.5f;
  device->SetRenderState(D3DRS_FOGSTART, F2DW(start));
  device->SetRenderState(D3DRS_FOGEND, F2DW(end));
  device->SetRenderState(D3DRS_FOGDENSITY, F2DW(density));
  // Worked numbers: linear gives (0.8 - 0.4) / 0.6 = 0.667, EXP gives e^-0.6 = 0.549, and EXP2
  // gives e^-0.36 = 0.698.
  const Case cases[] = {{D3DFOG_LINEAR, (end - z) / (end - start)},
                        {D3DFOG_EXP, std::exp(-density * z)},
                        {D3DFOG_EXP2, std::exp(-(density * z) * (density * z))}};
  for (const Case& c : cases) {
    device->SetRenderState(D3DRS_FOGVERTEXMODE, c.mode);
    LitQuad(0xFFFFFFFF, z);
    // The pixel is fog * white + (1 - fog) * blue, so red and green equal the fog factor and blue
    // stays 1.
    EXPECT_TRUE(Near(Rgba{c.fog, c.fog, 1.f, 1.f}, At(kW / 2, kH / 2), 2)) << c.mode;
  }
  // Range fog uses the distance, larger away from the centre.
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  // Range fog uses the distance to the eye instead of z, so the factor falls towards the left and
  // right edges.
  device->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  LitQuad(0xFFFFFFFF, z);
  // At the left edge the distance is sqrt(0.16 + 1) = 1.077, which is beyond the fog end of 0.8.
  const float d = std::sqrt(z * z + 1.f);  // at the left edge, x = -1 in camera space
  const float f = (end - d) / (end - start);
  // A negative factor is clamped, so the left edge is fully blue. The tolerance of 3 allows for
  // pixel 0's centre lying slightly inside x = -1.
  EXPECT_TRUE(Near(Rgba{std::max(f, 0.f), std::max(f, 0.f), 1.f, 1.f}, At(0, kH / 2), 3));
  // Transformed vertices take the fog factor from the specular alpha.
  Quad(0, 0, kW, kH, 0xFFFFFFFF, 0x40000000);
  const float a = 0x40 / 255.f;
  // 0x40 / 255 = 0.251 in red and green, with blue 1.
  EXPECT_TRUE(Near(Rgba{a, a, 1.f, 1.f}, At(4, 4)));
}

TEST_F(D3D9_SUITE(GlLit), TableFogByZOrEyeDepth) {
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  // An EXP vertex mode is set so that the expected values, which follow the table mode, show that
  // the table mode takes precedence.
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);  // table fog wins
  device->SetRenderState(D3DRS_FOGDENSITY, F2DW(0.5f));
  // Under the identity projection (not W-friendly) the distance is the pixel's z.
  const float z = 0.4f;
  device->SetRenderState(D3DRS_FOGSTART, F2DW(0.2f));
  device->SetRenderState(D3DRS_FOGEND, F2DW(0.8f));
  // A ps_2_0 returning white below 3_0 is fogged too.
  ID3DXBuffer* code = nullptr;
  // A ps_2_0 shader that writes constant white. Fog is applied after it, so the result must match
  // the case without a shader.
  const char* white = "ps_2_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n";
  ASSERT_EQ(D3D_OK, D3DXAssembleShader(white, (UINT)std::strlen(white), nullptr, nullptr, 0, &code, nullptr));
  IDirect3DPixelShader9* ps = nullptr;
  // Creation goes through the device, so the shader is on the same back end as the draws.
  ASSERT_EQ(D3D_OK, device->CreatePixelShader((const DWORD*)code->GetBufferPointer(), &ps));
  code->Release();
  Own(ps);
  const struct {
    DWORD mode;
    float fog;
  } zCases[] = {{D3DFOG_LINEAR, (0.8f - z) / 0.6f}, {D3DFOG_EXP, std::exp(-0.5f * z)},
                {D3DFOG_EXP2, std::exp(-(0.5f * z) * (0.5f * z))}};
  // The first pass uses fixed function, the second the white shader. Both must give the same fog.
  for (IDirect3DPixelShader9* shader : {static_cast<IDirect3DPixelShader9*>(nullptr), ps}) {
    device->SetPixelShader(shader);
    for (const auto& c : zCases) {
      device->SetRenderState(D3DRS_FOGTABLEMODE, c.mode);
      LitQuad(0xFFFFFFFF, z);
      EXPECT_TRUE(Near(Rgba{c.fog, c.fog, 1.f, 1.f}, At(kW / 2, kH / 2), 2)) << c.mode << (shader ? " ps" : "");
    }
  }
  // The shader is removed so the projection check below runs on fixed function.
  device->SetPixelShader(nullptr);
  // A W-friendly projection (w = camera z): the distance is the eye depth, 2 at the centre.
  D3DMATRIX proj = {};
  proj._11 = proj._22 = 1.f;
  // z is halved, and _34 = 1 makes w equal the camera z, which is what makes this projection
  // W-friendly.
  proj._33 = 0.5f;
  proj._34 = 1.f;
  device->SetTransform(D3DTS_PROJECTION, &proj);
  device->SetRenderState(D3DRS_FOGSTART, F2DW(0.5f));
  device->SetRenderState(D3DRS_FOGEND, F2DW(3.f));
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  // At camera z = 2 the quad spans x, y = ±0.5 after the divide by w, so it covers the centre
  // pixel. The linear factor is (3 - 2) / (3 - 0.5) = 0.4.
  LitQuad(0xFFFFFFFF, 2.f);
  EXPECT_TRUE(Near(Rgba{0.4f, 0.4f, 1.f, 1.f}, At(kW / 2, kH / 2), 2));
}

TEST_F(D3D9_SUITE(GlLit), ClipPlaneInWorldSpace) {
  // A point is kept when 1 * x + 0 >= 0. With identity view and projection, world x is screen x,
  // so the left half is removed.
  const float plane[4] = {1.f, 0.f, 0.f, 0.f};  // keeps x >= 0
  device->SetClipPlane(0, plane);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  LitQuad(0xFFFFFFFF);
  EXPECT_EQ(0xFF000000u, At(4, 4));
  EXPECT_EQ(0xFFFFFFFFu, At(kW - 4, 4));
  // A world translation moves the geometry, not the plane.
  D3DMATRIX world = {};
  world._11 = world._22 = world._33 = world._44 = 1.f;
  // The translation moves the quad to world x from -0.5 to 1.5. The plane stays fixed in world
  // space, so the visible cut stays at the centre of the screen.
  world._41 = 0.5f;
  device->SetTransform(D3DTS_WORLD, &world);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  LitQuad(0xFFFFFFFF);
  // Pixel 36 lies at x = 36.5 / 32 - 1 = 0.14, which is kept. Pixel 28 lies at -0.11, which is
  // clipped.
  EXPECT_EQ(0xFFFFFFFFu, At(kW / 2 + 4, 4));  // world x about 0.1: kept (object x about -0.4)
  EXPECT_EQ(0xFF000000u, At(kW / 2 - 4, 4));
}

TEST_F(D3D9_SUITE(GlLit), TextureTransformTakesTheThirdRowAsTranslation) {
  // Four texels: the left two red and the right two green.
  IDirect3DTexture9* tex = Texture(4, 1, [](UINT x, UINT) { return x < 2 ? 0xFFFF0000u : 0xFF00FF00u; });
  device->SetTexture(0, tex);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  LitQuad(0xFFFFFFFF);
  // Pixel 4 samples u = 4.5 / 64 = 0.07, which is a red texel.
  EXPECT_EQ(0xFFFF0000u, At(4, 4));
  D3DMATRIX m = {};
  m._11 = m._22 = m._33 = m._44 = 1.f;
  // The third row multiplies the implicit 1, so it adds to u. Here u = 0.07 + 0.5 = 0.57 is green.
  m._31 = 0.5f;  // COUNT2: (u, v, 1, 0) * M moves u by half
  device->SetTransform(D3DTS_TEXTURE0, &m);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  LitQuad(0xFFFFFFFF);
  EXPECT_EQ(0xFF00FF00u, At(4, 4));
  // PROJECTED divides by the last counted component: COUNT3 with w = 2 halves u.
  m._31 = 0.f;
  m._33 = 2.f;
  device->SetTransform(D3DTS_TEXTURE0, &m);
  // With COUNT3 the third output is 2 * 1 = 2. PROJECTED divides u by it, so pixel 60's u = 0.95
  // becomes 0.47, texel 1, which is red.
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  LitQuad(0xFFFFFFFF);
  // Texel 1 lies in the left half of the texture, so the expected colour is red.
  EXPECT_EQ(0xFFFF0000u, At(kW - 4, 4));  // u = 1 becomes 0.5 -> still... left half of the texture
}

// ---- textures and targets ----

TEST_F(D3D9_SUITE(GlDraw), EveryTextureFormatSamplesAsTheCpuReadsIt) {
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                               D3DFMT_A4R4G4B4, D3DFMT_A8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A16B16G16R16F,
                               D3DFMT_A32B32G32R32F, D3DFMT_G16R16, D3DFMT_A2R10G10B10, D3DFMT_R32F, D3DFMT_L16};
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  for (D3DFORMAT f : formats) {
    IDirect3DTexture9* t = nullptr;
    // Formats the device refuses are skipped, so the list can name formats some adapters lack.
    if (FAILED(device->CreateTexture(4, 4, 1, 0, f, D3DPOOL_MANAGED, &t, nullptr))) continue;  // not on this adapter
    Own(t);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    // Every texel written by the CPU pixel module from one colour; what it reads back is the expected texel.
    const pixels::FormatInfo* info = pixels::Info(f);
    ASSERT_NE(nullptr, info);
    const float colour[4] = {0.8f, 0.3f, 0.55f, 0.7f};
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, t->LockRect(0, &lr, nullptr, 0));
    for (UINT y = 0; y < 4; ++y)
      for (UINT x = 0; x < 4; ++x) pixels::WritePixel(*info, (BYTE*)lr.pBits + y * lr.Pitch + x * info->bytes, colour);
    float read[4];
    // The first texel is decoded back, so the expected value carries the format's own
    // quantisation, such as 5-bit red or a missing alpha.
    pixels::ReadPixel(*info, (const BYTE*)lr.pBits, read);
    t->UnlockRect(0);
    s->Release();
    const Rgba want{read[0], read[1], read[2], read[3]};
    // The texture was unlocked above, so the draw samples the written data.
    device->SetTexture(0, t);
    FullQuad(0xFFFFFFFF);
    // Alpha is compared too, so a format without alpha must sample the alpha that ReadPixel
    // reported.
    EXPECT_TRUE(Near(want, At(1, 1))) << "format " << f;
  }
}

TEST_F(D3D9_SUITE(GlDraw), DxtLevelsDecodeAsTheBlocksSay) {
  // One DXT1 block: colour0 pure red (0xF800), colour1 pure blue (0x001F), indices 0,1,2,3 per row.
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr));
  Own(t);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, t->LockRect(0, &lr, nullptr, 0));
  // Little-endian: colour0 = 0xF800 and colour1 = 0x001F. colour0 > colour1 selects the
  // four-colour mode. Each index byte 0xE4 holds 2-bit indices 0, 1, 2, 3 from the lowest bits
  // upward, one per pixel along a row.
  const BYTE block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
  std::memcpy(lr.pBits, block, 8);
  t->UnlockRect(0);
  device->SetTexture(0, t);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // A 4 x 4 quad under point filtering maps one texel to one pixel.
  Quad(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_TRUE(Near(Rgba{1, 0, 0, 1}, At(0, 0), 1, false));
  EXPECT_TRUE(Near(Rgba{0, 0, 1, 1}, At(1, 0), 1, false));
  // Index 2 is two thirds colour0 plus one third colour1, and index 3 the reverse. Alpha is not
  // compared, and the tolerance of 2 covers decoder rounding.
  EXPECT_TRUE(Near(Rgba{2 / 3.f, 0, 1 / 3.f, 1}, At(2, 0), 2, false));
  EXPECT_TRUE(Near(Rgba{1 / 3.f, 0, 2 / 3.f, 1}, At(3, 0), 2, false));
}

TEST_F(D3D9_SUITE(GlDraw), CubeFacesAndAddressModes) {
  IDirect3DCubeTexture9* cube = nullptr;
  // Edge length 2, one level, managed, so each face can be locked and filled.
  ASSERT_EQ(D3D_OK, device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
  Own(cube);
  // One colour per face, indexed by D3DCUBEMAP_FACES: +X, -X, +Y, -Y, +Z, -Z.
  const D3DCOLOR colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT lr;
    cube->LockRect((D3DCUBEMAP_FACES)f, 0, &lr, nullptr, 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) ((D3DCOLOR*)((BYTE*)lr.pBits + y * lr.Pitch))[x] = colours[f];
    cube->UnlockRect((D3DCUBEMAP_FACES)f, 0);
  }
  device->SetTexture(0, cube);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Camera-space position as coordinates: a quad at z = 0.5 spanning x, y in [-1, 1] looks at +Z
  // in the middle and towards +X/-X, +Y/-Y at the edges.
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  device->SetFVF(kLFvf);
  const LVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0}, {1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                        {-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0}, {1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0}};
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LVertex));
  device->EndScene();
  const std::vector<D3DCOLOR> px = Read();
  EXPECT_EQ(colours[D3DCUBEMAP_FACE_POSITIVE_Z], px[(kH / 2) * kW + kW / 2]);
  // At the right edge x is about 0.98, larger than z = 0.5, so +X is chosen.
  EXPECT_EQ(colours[D3DCUBEMAP_FACE_POSITIVE_X], px[(kH / 2) * kW + kW - 1]);
  EXPECT_EQ(colours[D3DCUBEMAP_FACE_NEGATIVE_X], px[(kH / 2) * kW]);
  // Row 0 lies at y about +1, which is larger than z, so +Y is chosen.
  EXPECT_EQ(colours[D3DCUBEMAP_FACE_POSITIVE_Y], px[kW / 2]);  // top row: y = +1
  EXPECT_EQ(colours[D3DCUBEMAP_FACE_NEGATIVE_Y], px[(kH - 1) * kW + kW / 2]);
  // Restored so the following Quad draws use their own texture coordinates.
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  // Address modes on a 2 x 1 texture (red, green) sampled at u = 1.25 (point).
  IDirect3DTexture9* tex = Texture(2, 1, [](UINT x, UINT) { return x ? 0xFF00FF00u : 0xFFFF0000u; });
  device->SetTexture(0, tex);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // Blue shows only in the BORDER case, where the sample falls outside the texture.
  device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF0000FF);
  struct Case {
    DWORD mode;
    D3DCOLOR at125;
  };
  // At u = 1.3125 on two texels: WRAP gives 0.3125, the red texel; MIRROR gives 0.6875, green;
  // CLAMP gives 1, green; BORDER gives blue; and MIRRORONCE clamps |u| to 1, green.
  for (const Case& c : {Case{D3DTADDRESS_WRAP, 0xFFFF0000}, Case{D3DTADDRESS_MIRROR, 0xFF00FF00},
                        Case{D3DTADDRESS_CLAMP, 0xFF00FF00}, Case{D3DTADDRESS_BORDER, 0xFF0000FF},
                        Case{D3DTADDRESS_MIRRORONCE, 0xFF00FF00}}) {
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
    // The pixel 2 centre lies 2.5 / 4 of the way along the quad, so u = 1 + 0.5 * 0.625 = 1.3125.
    Quad(0, 0, 4, 1, 0xFFFFFFFF, 0, 0.5f, 1.f, 0.f, 1.5f, 1.f);  // u from 1.0 to 1.5: pixel 2 samples u = 1.3125
    EXPECT_EQ(c.at125, At(2, 0)) << "mode " << c.mode;
  }
}

TEST_F(D3D9_SUITE(GlDraw), MipLevelsBiasAndMaxMipLevel) {
  // Level l is filled with a colour of its own; a quad 1/4 the texture size picks level 2.
  IDirect3DTexture9* t = nullptr;
  // 5 levels: 16, 8, 4, 2 and 1 texels across.
  ASSERT_EQ(D3D_OK, device->CreateTexture(16, 16, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr));
  Own(t);
  const D3DCOLOR level[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
  for (UINT l = 0; l < 5; ++l) {
    D3DLOCKED_RECT lr;
    t->LockRect(l, &lr, nullptr, 0);
    const UINT n = 16 >> l;
    for (UINT y = 0; y < n; ++y)
      for (UINT x = 0; x < n; ++x) ((D3DCOLOR*)((BYTE*)lr.pBits + y * lr.Pitch))[x] = level[l];
    t->UnlockRect(l);
  }
  device->SetTexture(0, t);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  // Four texels per pixel give a level of detail of 2.
  Quad(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(level[2], At(1, 1));
  // A bias of +1 moves to level 3.
  device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, F2DW(1.f));
  Quad(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(level[3], At(1, 1));
  device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);
  // MAXMIPLEVEL is the most detailed level allowed. A 16 x 16 quad wants level 0 and is held at
  // level 1.
  device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 1);  // a 16 x 16 quad would read level 0
  Quad(0, 0, 16, 16, 0xFFFFFFFF);
  EXPECT_EQ(level[1], At(1, 1));
  // With mipmapping off, sampling uses one level, and the expected value is level 1, the level
  // MAXMIPLEVEL leaves as the most detailed.
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);  // no mips: the top level (MAXMIPLEVEL's)
  Quad(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(level[1], At(1, 1));
}

TEST_F(D3D9_SUITE(GlDraw), RenderTargetsDrawnSampledAndReadBack) {
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A16B16G16R16F,
                               D3DFMT_A32B32G32R32F, D3DFMT_A2R10G10B10};
  for (D3DFORMAT f : formats) {
    IDirect3DTexture9* rt = nullptr;
    // Formats the device refuses as render targets are skipped.
    if (FAILED(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, f, D3DPOOL_DEFAULT, &rt, nullptr))) continue;
    Own(rt);
    IDirect3DSurface9* s = nullptr;
    rt->GetSurfaceLevel(0, &s);
    device->SetRenderTarget(0, s);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The left half of the target gets the colour, and the right half keeps the clear's black.
    Quad(0, 0, 8, 16, 0xFF80C040);
    // Sample it into the back buffer.
    device->SetRenderTarget(0, back);
    device->SetTexture(0, rt);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Quad(0, 0, 16, 16, 0xFFFFFFFF);
    // R5G6B5 keeps 5 bits of red: 128 becomes 16 / 31, which reads back as 131.6, so the tolerance
    // of 4 covers it.
    const int tol = f == D3DFMT_R5G6B5 ? 4 : 1;
    // Alpha is skipped because formats such as X8R8G8B8 and R5G6B5 store none.
    EXPECT_TRUE(Near(FromColor(0xFF80C040), At(2, 2), tol, false)) << "format " << f;
    EXPECT_TRUE(Near(FromColor(0xFF000000), At(12, 2), tol, false)) << "format " << f;
    // Unbound before the next format, so a target from this pass is not left bound as a texture
    // while the next one is drawn into.
    device->SetTexture(0, nullptr);
    s->Release();
  }
}

TEST_F(D3D9_SUITE(GlDraw), OneAndTwoChannelTargetsSampleTheirMissingChannelsAsOne) {
  struct Case {
    D3DFORMAT format;
    int channels;
  };
  // channels is how many of red and green the format stores. The rest must sample as 1.
  const Case cases[] = {{D3DFMT_R32F, 1}, {D3DFMT_R16F, 1}, {D3DFMT_G16R16, 2}, {D3DFMT_G16R16F, 2}, {D3DFMT_G32R32F, 2}};
  // Cleared: red 0xC0, green 0x80. Drawn: red 0x40, green 0x60. The differing values show which
  // write reached each half.
  const D3DCOLOR cleared = 0x40C08020, drawn = 0x20406080;
  for (const Case& c : cases) {
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, c.format, D3DPOOL_DEFAULT, &rt, nullptr))
        << c.format;
    Own(rt);
    IDirect3DSurface9* s = nullptr;
    rt->GetSurfaceLevel(0, &s);
    // GPU writes of every channel: a clear, and a draw over the right half.
    device->SetRenderTarget(0, s);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, cleared, 1.f, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Covers x from 8 to 15, so pixel 12 holds the drawn colour and pixel 2 the cleared colour.
    Quad(8, 0, 16, 16, drawn);
    // Sampled, alpha included, into the back buffer.
    device->SetRenderTarget(0, back);
    device->SetTexture(0, rt);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Alpha is taken from the texture too, so the sampled alpha of 1 is compared.
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Quad(0, 0, 16, 16, 0xFFFFFFFF);
    auto want = [&](D3DCOLOR written) {
      const Rgba w = FromColor(written);
      // A one-channel format keeps red only, so green, blue and alpha read 1. Example: the cleared
      // R32F pixel wants (0.753, 1, 1, 1).
      return Rgba{w.r, c.channels > 1 ? w.g : 1.f, 1.f, 1.f};
    };
    EXPECT_TRUE(Near(want(cleared), At(2, 2))) << "format " << c.format;
    EXPECT_TRUE(Near(want(drawn), At(12, 2))) << "format " << c.format;
    // Restores the fixture's alpha argument before the next format draws into its target.
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTexture(0, nullptr);
    s->Release();
  }
}

TEST_F(D3D9_SUITE(GlDraw), FloatTargetsKeepValuesAboveOne) {
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &rt, nullptr));
  Own(rt);
  IDirect3DSurface9* s = nullptr;
  rt->GetSurfaceLevel(0, &s);
  device->SetRenderTarget(0, s);
  // The clear puts 0x40 / 255 = 0.251 in each channel.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.f, 0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // With ONE/ONE blending, four white quads add 1 each, giving red 4.251. A target that clamps
  // would give 1.
  for (int i = 0; i < 4; ++i) Quad(0, 0, 4, 4, 0xFFFFFFFF);
  IDirect3DSurface9* sys = nullptr;
  // A system-memory copy of the same format, which GetRenderTargetData fills and which can be
  // locked.
  device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM, &sys, nullptr);
  ASSERT_EQ(D3D_OK, device->GetRenderTargetData(s, sys));
  D3DLOCKED_RECT lr;
  sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  // The first 16 bits of the first texel are red, since this format stores red first.
  const uint16_t r = *(const uint16_t*)lr.pBits;
  sys->UnlockRect();
  // Half float of 4 + 0x40/255: exponent 2, above 1.
  EXPECT_NEAR(4.25f, pixels::HalfToFloat(r), 0.01f);
  sys->Release();
  s->Release();
}

TEST_F(D3D9_SUITE(GlDraw), PresentAndFrontBufferData) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.f, 0);
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  // Present shows the cleared image with the white 8 x 8 square.
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  // Drawing after the present does not change the front buffer.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  UINT w = 0;
  // w is the row length of the returned image, which may be wider than the back buffer.
  const std::vector<D3DCOLOR> front = FrontBuffer(&w);
  auto px = [&](UINT x, UINT y) { return front[y * w + x]; };
  EXPECT_EQ(0xFFFFFFFFu, px(2, 2));
  EXPECT_EQ(0xFF102030u, px(20, 20));
  // Requires w to exceed kW + 5, so the pixel lies outside the presented image.
  EXPECT_EQ(0xFF000000u, px(kW + 5, 5));  // black beyond the image
}

TEST_F(D3D9_SUITE(GlDraw), CopiesBetweenSwapChainsGiveTheCpuCopysBytes) {
  // 13 x 7 is much smaller than the 64 x 48 back buffer, so StretchRect has to scale down.
  D3DPRESENT_PARAMETERS p = Windowed(13, 7);
  p.BackBufferFormat = D3DFMT_A8R8G8B8;
  IDirect3DSwapChain9* chain = nullptr;
  IDirect3DSurface9* other = AdditionalBackBuffer(p, &chain);
  ASSERT_NE(nullptr, other);
  // Quadrants drawn on the GPU, then the same bytes written on the CPU: both copies must agree.
  auto paint = [&](bool gpu) {
    const D3DCOLOR colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080};
    for (int i = 0; i < 4; ++i) {
      // i % 2 picks the column and i / 2 the row of a 32 x 24 quadrant: 0 is top-left red, and 3
      // is bottom-right grey.
      const RECT r{(LONG)(i % 2 * kW / 2), (LONG)(i / 2 * kH / 2), (LONG)((i % 2 + 1) * kW / 2),
                   (LONG)((i / 2 + 1) * kH / 2)};
      if (gpu) {
        const D3DRECT d{r.left, r.top, r.right, r.bottom};
        device->Clear(1, &d, D3DCLEAR_TARGET, colours[i], 1.f, 0);
      } else {
        device->ColorFill(back, &r, colours[i]);
      }
    }
  };
  std::vector<D3DCOLOR> results[2];
  // A source rectangle that is not aligned to the quadrant edges, so point sampling picks
  // off-centre pixels.
  const RECT from{3, 2, (LONG)kW - 1, (LONG)kH - 5};
  // Pass 0 paints with ColorFill, pass 1 with Clear. The same StretchRect and Present follow each.
  for (int gpu = 0; gpu < 2; ++gpu) {
    paint(gpu != 0);
    ASSERT_EQ(D3D_OK, device->StretchRect(back, &from, other, nullptr, D3DTEXF_POINT));
    ASSERT_EQ(D3D_OK, chain->Present(nullptr, nullptr, nullptr, nullptr, 0));
    results[gpu] = Read(other);
  }
  // Both passes must give identical bytes, since the copy depends only on the source pixels.
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(0xFFFF0000u, results[1][0]);
  // 13 * 7 - 1 is the last pixel, the bottom-right corner, which comes from the grey quadrant.
  EXPECT_EQ(0xFF808080u, results[1][13 * 7 - 1]);
}

TEST_F(D3D9_SUITE(GlDraw), SteadyFramesCompileNothing) {
  IDirect3DTexture9* tex = Texture(2, 2, [](UINT x, UINT y) { return (x + y) & 1 ? 0xFFFFFFFFu : 0xFF000000u; });
  // Each frame uses two state combinations, untextured and textured with the alpha test, and ends
  // with Present.
  auto frame = [&] {
    device->SetTexture(0, nullptr);
    FullQuad(0xFF808080);
    device->SetTexture(0, tex);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    FullQuad(0xFF808080);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  frame();
  // The first frame has to build programs for both combinations, so the count is above zero.
  const unsigned built = t::GetBackendCounters(device).programsBuilt;
  EXPECT_GT(built, 0u);
  for (int i = 0; i < 3; ++i) frame();
  // Three more frames with the same states must reuse the programs, leaving the count unchanged.
  EXPECT_EQ(built, t::GetBackendCounters(device).programsBuilt);
}

}  // namespace

namespace {

TEST_F(D3D9_SUITE(GlDraw), ResetKeepsManagedTexturesAndTheProgramCache) {
  IDirect3DTexture9* tex = Texture(1, 1, [](UINT, UINT) { return 0xFF20C040u; });
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTexture(0, tex);
  FullQuad(0xFFFFFFFF);
  // Count after the first draw, compared at the end of the test.
  const unsigned programs = t::GetBackendCounters(device).programsBuilt;
  // Reset to another size: the back buffer and depth surface are made anew, the texture survives.
  back->Release();
  back = nullptr;
  D3DPRESENT_PARAMETERS p = params;
  p.BackBufferWidth = kW / 2;
  p.BackBufferHeight = kH / 2;
  // Reset at half the size, 32 x 24, makes the back buffer and depth surface anew.
  ASSERT_EQ(D3D_OK, device->Reset(&p));
  // Takes a new reference to the new back buffer, so the fixture's back stays valid for Read and
  // SetRenderTarget.
  ASSERT_EQ(D3D_OK, device->GetRenderTarget(0, &back));
  // Reset returns render and stage states to their defaults, so the fixture's settings are applied
  // again.
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetTexture(0, tex);
  Quad(0, 0, kW / 2, kH / 2, 0xFFFFFFFF);
  // The back buffer is now 32 wide, so 3 * 32 + 3 is pixel (3, 3).
  EXPECT_EQ(0xFF20C040u, Read()[3 * (kW / 2) + 3]);
  // A render target made after the reset works.
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr));
  Own(rt);
  IDirect3DSurface9* s = nullptr;
  rt->GetSurfaceLevel(0, &s);
  device->SetRenderTarget(0, s);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.f, 0);
  // The 4 x 8 quad covers the left half of the 8 x 8 target, still textured with the managed
  // texture.
  Quad(0, 0, 4, 8, 0xFFFFFFFF);
  const std::vector<D3DCOLOR> px = Read(s);
  EXPECT_EQ(0xFF20C040u, px[0]);
  // px[7] is pixel (7, 0), outside the quad, so it keeps the clear.
  EXPECT_EQ(0xFF102030u, px[7]);
  s->Release();
  // Restores the back buffer as target, so the fixture's later steps find it bound.
  device->SetRenderTarget(0, back);
  // The draws after Reset used the same state combination, so the count must be unchanged.
  EXPECT_EQ(programs, t::GetBackendCounters(device).programsBuilt);
}

}  // namespace
