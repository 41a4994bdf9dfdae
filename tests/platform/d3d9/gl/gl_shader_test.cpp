// Our HLSL blobs drawn on the OpenGL back end: register(cN) constants as Direct3D feeds them,
// samplers, VPOS, any shader half paired with a fixed-function one, refusals, the program cache.
#include "platform/d3d9/gl/gl_test_util.h"

#include <d3dx9shader.h>

#include <cmath>
#include <vector>

namespace {

using namespace d3d9test_util;

constexpr UINT kShaderW = 32, kShaderH = 32;

struct Vertex {  // XYZ | DIFFUSE | TEX1 (float2 coordinates)
  float x, y, z;
  D3DCOLOR diffuse;
  float u, v;
};

class D3D9_SUITE(GlShader) : public GlDeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    CreateGl(kShaderW, kShaderH);
    if (IsSkipped()) return;
  }

  // The tokens a compile or an assembly made (its errors reported as a failure).
  static std::vector<DWORD> Words(HRESULT hr, ID3DXBuffer* code, ID3DXBuffer* errors) {
    EXPECT_EQ(D3D_OK, hr) << (errors ? (const char*)errors->GetBufferPointer() : "");
    if (errors) errors->Release();
    std::vector<DWORD> out;
    if (code) {
      out.assign((const DWORD*)code->GetBufferPointer(),
                 (const DWORD*)code->GetBufferPointer() + code->GetBufferSize() / 4);
      code->Release();
    }
    return out;
  }
  std::vector<DWORD> Compile(const char* text, const char* profile) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCompileShader(text, (UINT)std::strlen(text), nullptr, nullptr, "main", profile, 0, &code,
                                         &errors, nullptr);
    return Words(hr, code, errors);
  }
  IDirect3DVertexShader9* Vs(const char* text, const char* profile = "vs_2_0") {
    const std::vector<DWORD> code = Compile(text, profile);
    IDirect3DVertexShader9* s = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateVertexShader(code.data(), &s));
    if (s) owned.push_back(s);
    return s;
  }
  std::vector<DWORD> Assemble(const char* text) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(text, (UINT)std::strlen(text), nullptr, nullptr, 0, &code, &errors);
    return Words(hr, code, errors);
  }
  IDirect3DVertexShader9* AsmVs(const char* text) {
    IDirect3DVertexShader9* s = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateVertexShader(Assemble(text).data(), &s));
    return Own(s);
  }
  IDirect3DPixelShader9* AsmPs(const char* text) {
    IDirect3DPixelShader9* s = nullptr;
    EXPECT_EQ(D3D_OK, device->CreatePixelShader(Assemble(text).data(), &s));
    return Own(s);
  }
  // A point-sampled 2 x 1 texture on stage 0: red, blue.
  void RedBlueTexture() {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
    Own(tex);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    ((D3DCOLOR*)lr.pBits)[0] = 0xFFFF0000;
    ((D3DCOLOR*)lr.pBits)[1] = 0xFF0000FF;
    tex->UnlockRect(0);
    device->SetTexture(0, tex);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  }
  IDirect3DPixelShader9* Ps(const char* text, const char* profile = "ps_2_0") {
    const std::vector<DWORD> code = Compile(text, profile);
    IDirect3DPixelShader9* s = nullptr;
    EXPECT_EQ(D3D_OK, device->CreatePixelShader(code.data(), &s));
    if (s) owned.push_back(s);
    return s;
  }

  // A quad over [x0, x1) x [y0, y1) of clip space (y up), diffuse and (0..1) coordinates.
  void Quad(float x0, float y0, float x1, float y1, D3DCOLOR diffuse = 0xFFFFFFFF) {
    const Vertex v[4] = {{x0, y1, 0.5f, diffuse, 0, 0}, {x1, y1, 0.5f, diffuse, 1, 0},
                         {x0, y0, 0.5f, diffuse, 0, 1}, {x1, y0, 0.5f, diffuse, 1, 1}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->BeginScene();
    EXPECT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)));
    device->EndScene();
  }

};

const char* const kTransformVs =
    "float4x4 Transform : register(c0);\n"
    "float4 Tint : register(c4);\n"
    "struct O { float4 p : POSITION; float4 c : COLOR0; float2 t : TEXCOORD0; };\n"
    "O main(float4 p : POSITION, float4 c : COLOR0, float2 t : TEXCOORD0) {\n"
    "  O o; o.p = mul(p, Transform); o.c = c * Tint; o.t = t; return o; }\n";

const char* const kColourPs =
    "float4 Scale : register(c2);\n"
    "float4 main(float4 c : COLOR0) : COLOR { return c * Scale; }\n";

TEST_F(D3D9_SUITE(GlShader), RegisterConstantsMoveTheQuadAsOnDirect3D) {
  const char* const pairs[][2] = {{"vs_2_0", "ps_2_0"}, {"vs_3_0", "ps_3_0"}};
  for (const auto& pair : pairs) {
    device->SetVertexShader(Vs(kTransformVs, pair[0]));
    device->SetPixelShader(Ps(kColourPs, pair[1]));
    // The translation of a row-vector matrix, transposed as effects upload it: c0.w moves x.
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    m._41 = 0.5f;
    D3DMATRIX transposed;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) transposed.m[r][c] = m.m[c][r];
    device->SetVertexShaderConstantF(0, &transposed.m[0][0], 4);
    const float tint[4] = {1.f, 0.5f, 1.f, 1.f}, scale[4] = {0.5f, 1.f, 1.f, 1.f};
    device->SetVertexShaderConstantF(4, tint, 1);
    device->SetPixelShaderConstantF(2, scale, 1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    Quad(-1.f, -1.f, 0.f, 1.f, 0xFFFFFFFF);  // the left half, moved right by a quarter of the target
    EXPECT_EQ(0xFF000000u, At(2, 16)) << pair[0];
    const D3DCOLOR c = At(16, 16);
    EXPECT_NEAR(0x80, (int)((c >> 16) & 0xFF), 1) << pair[0];
    EXPECT_NEAR(0x80, (int)((c >> 8) & 0xFF), 1) << pair[0];
    EXPECT_EQ(0xFFu, c & 0xFF) << pair[0];
    EXPECT_EQ(0xFF000000u, At(kShaderW - 2, 16)) << pair[0];
  }
}

TEST_F(D3D9_SUITE(GlShader), TexturesVposAndFixedFunctionHalves) {
  RedBlueTexture();
  // A pixel shader under the fixed-function vertex side: tex2D of TEXCOORD0, a float2 read as float4.
  device->SetPixelShader(Ps("sampler s : register(s0);\n"
                            "float4 main(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy) * float4(1, 1, 1, t.w); }\n"));
  Quad(-1, -1, 1, 1);
  EXPECT_EQ(0xFFFF0000u, At(4, 4));  // w padded with 1
  EXPECT_EQ(0xFF0000FFu, At(kShaderW - 4, 4));
  // A vertex shader under fixed-function stages: stage 0 modulates the texture by the diffuse.
  device->SetPixelShader(nullptr);
  device->SetVertexShader(Vs(kTransformVs));
  D3DMATRIX id = {};
  id._11 = id._22 = id._33 = id._44 = 1.f;
  device->SetVertexShaderConstantF(0, &id.m[0][0], 4);
  const float tint[4] = {1.f, 1.f, 1.f, 1.f};
  device->SetVertexShaderConstantF(4, tint, 1);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  Quad(-1, -1, 1, 1, 0xFF808080);
  EXPECT_NEAR(0x80, (int)((At(4, 4) >> 16) & 0xFF), 1);
  EXPECT_EQ(0u, At(4, 4) & 0xFF);
  // VPOS: the pixel's integer position.
  device->SetPixelShader(Ps("float4 main(float2 p : VPOS) : COLOR { return float4(p.x / 255.0, p.y / 255.0, 0, 1); }",
                            "ps_3_0"));
  device->SetVertexShader(Vs(kTransformVs, "vs_3_0"));
  Quad(-1, -1, 1, 1);
  EXPECT_EQ(0xFF050700u, At(5, 7));
}

TEST_F(D3D9_SUITE(GlShader), SamplersWithoutATextureReadOpaqueBlackNotThePreviousOne) {
  RedBlueTexture();
  IDirect3DTexture9* red = nullptr;
  device->GetTexture(0, (IDirect3DBaseTexture9**)&red);
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
  Own(cube);
  for (UINT f = 0; f < 6; ++f) {
    D3DLOCKED_RECT lr;
    cube->LockRect((D3DCUBEMAP_FACES)f, 0, &lr, nullptr, 0);
    *(D3DCOLOR*)lr.pBits = 0xFFFF0000;
    cube->UnlockRect((D3DCUBEMAP_FACES)f, 0);
  }
  struct Case {
    const char* name;
    IDirect3DPixelShader9* shader;
    IDirect3DBaseTexture9* texture;
  };
  const Case cases[] = {
      {"tex2D", Ps("sampler s : register(s0);\n"
                   "float4 main(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy); }\n"),
       red},
      {"texCUBE", Ps("samplerCUBE s : register(s0);\n"
                     "float4 main(float4 t : TEXCOORD0) : COLOR { return texCUBE(s, float3(1, t.y, t.x)); }\n"),
       cube},
      // A plain sampler read by texCUBE samples the cube, not the unit's 2D binding.
      {"texCUBE through a plain sampler",
       Ps("sampler s : register(s0);\n"
          "float4 main(float4 t : TEXCOORD0) : COLOR { return texCUBE(s, float3(1, t.y, t.x)); }\n"),
       cube},
      {"texld", AsmPs("ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n"), red},
  };
  for (const Case& c : cases) {
    device->SetPixelShader(c.shader);
    device->SetTexture(0, c.texture);
    Quad(-1, -1, 1, 1);
    EXPECT_EQ(0xFFFF0000u, At(4, 4)) << c.name;
    device->SetTexture(0, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.f, 0);
    Quad(-1, -1, 1, 1);
    EXPECT_EQ(0xFF000000u, At(4, 4)) << c.name;
  }
  red->Release();
}

// vs.1.1: the transposed transform in c0..c3, the diffuse tinted by c4.
const char* const kAsmVs =
    "vs.1.1\n"
    "dcl_position v0\n"
    "dcl_color v5\n"
    "dcl_texcoord v7\n"
    "m4x4 oPos, v0, c0\n"
    "mul oD0, v5, c4\n"
    "mov oT0, v7\n";

TEST_F(D3D9_SUITE(GlShader), AssemblyDrawsWithHlslAndFixedFunctionHalves) {
  D3DMATRIX m = {};
  m._11 = m._22 = m._33 = m._44 = 1.f;
  m._14 = 0.5f;  // transposed translation: x moves by a quarter of the target
  device->SetVertexShaderConstantF(0, &m.m[0][0], 4);
  const float tint[4] = {1.f, 0.5f, 1.f, 1.f}, scale[4] = {0.5f, 1.f, 1.f, 1.f};
  device->SetVertexShaderConstantF(4, tint, 1);
  device->SetPixelShaderConstantF(2, scale, 1);
  // vs.1.1 with the fixed-function pixel side (an unbound texture reads white), then with HLSL.
  IDirect3DVertexShader9* vs = AsmVs(kAsmVs);
  device->SetVertexShader(vs);
  for (IDirect3DPixelShader9* ps : {static_cast<IDirect3DPixelShader9*>(nullptr), Ps(kColourPs)}) {
    device->SetPixelShader(ps);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    Quad(-1.f, -1.f, 0.f, 1.f);
    EXPECT_EQ(0xFF000000u, At(2, 16));
    const D3DCOLOR c = At(16, 16);
    EXPECT_NEAR(ps ? 0x80 : 0xFF, (int)((c >> 16) & 0xFF), 1);
    EXPECT_NEAR(0x80, (int)((c >> 8) & 0xFF), 1);
  }
  // ps_2_0 assembly under an HLSL vertex side and under the fixed-function one.
  RedBlueTexture();
  const float half[4] = {1.f, 0.5f, 0.25f, 1.f};
  device->SetPixelShaderConstantF(3, half, 1);
  device->SetPixelShader(AsmPs("ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c3\nmov oC0, r0\n"));
  m._14 = 0.f;
  device->SetVertexShaderConstantF(0, &m.m[0][0], 4);
  device->SetVertexShaderConstantF(4, tint, 1);
  for (IDirect3DVertexShader9* v : {Vs(kTransformVs), static_cast<IDirect3DVertexShader9*>(nullptr)}) {
    device->SetVertexShader(v);
    Quad(-1, -1, 1, 1);
    EXPECT_EQ(0xFFFF0000u, At(4, 4));
    const D3DCOLOR c = At(kShaderW - 4, 4);
    EXPECT_EQ(0xFF000000u, c & 0xFFFFFF00);
    EXPECT_NEAR(64, (int)(c & 0xFF), 1);  // 255 * 0.25
  }
}

TEST_F(D3D9_SUITE(GlShader), AssemblyFogAndPointSizeOutputs) {
  // oFog feeds the fixed-function pixel side's vertex fog; oPts is accepted (points are 1 pixel).
  device->SetVertexShader(AsmVs("vs.1.1\n"
                                "dcl_position v0\n"
                                "mov oPos, v0\n"
                                "mov oD0, c4\n"
                                "mov oFog, c5.x\n"
                                "mov oPts, c5.y\n"));
  const float white[4] = {1.f, 1.f, 1.f, 1.f}, fog[4] = {0.25f, 1.f, 0.f, 0.f};
  device->SetVertexShaderConstantF(4, white, 1);
  device->SetVertexShaderConstantF(5, fog, 1);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  Quad(-1, -1, 1, 1);
  const D3DCOLOR c = At(8, 8);
  EXPECT_NEAR(0x40, (int)((c >> 16) & 0xFF), 1);  // a quarter white, three quarters fog
  EXPECT_NEAR(0x40, (int)((c >> 8) & 0xFF), 1);
  EXPECT_EQ(0xFFu, c & 0xFF);
}

TEST_F(D3D9_SUITE(GlShader), AssemblyRgbToYuvOverlayWithDef) {
  // The wallpaper overlay's ps.1.1: each dp3 masked into its channel by a selector constant.
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(1, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  Own(tex);
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  *(D3DCOLOR*)lr.pBits = D3DCOLOR_XRGB(200, 100, 50);
  tex->UnlockRect(0);
  device->SetTexture(0, tex);
  device->SetPixelShader(AsmPs("ps.1.1\n"
                               "def c0, 0.257, 0.504, 0.098, 0.0\n"
                               "def c1, 0.439, -0.368, -0.071, 0.0\n"
                               "def c2, -0.148, -0.291, 0.439, 0.0\n"
                               "def c3, 0.062, 0.5, 0.5, 1.0\n"
                               "def c4, 1.0, 0.0, 0.0, 0.0\n"
                               "def c5, 0.0, 1.0, 0.0, 0.0\n"
                               "def c6, 0.0, 0.0, 1.0, 0.0\n"
                               "tex t0\n"
                               "dp3 r0, t0, c0\n"
                               "mul r0, r0, c4\n"
                               "dp3 r1, t0, c1\n"
                               "mad r0, r1, c5, r0\n"
                               "dp3 r1, t0, c2\n"
                               "mad r0, r1, c6, r0\n"
                               "add r0, r0, c3\n"));
  Quad(-1, -1, 1, 1);
  const double r = 200 / 255.0, g = 100 / 255.0, b = 50 / 255.0;
  const double y = 0.257 * r + 0.504 * g + 0.098 * b + 0.062, v = 0.439 * r - 0.368 * g - 0.071 * b + 0.5,
               u = -0.148 * r - 0.291 * g + 0.439 * b + 0.5;
  const D3DCOLOR c = At(8, 8);
  EXPECT_NEAR(y * 255, (double)((c >> 16) & 0xFF), 1.0);
  EXPECT_NEAR(v * 255, (double)((c >> 8) & 0xFF), 1.0);
  EXPECT_NEAR(u * 255, (double)(c & 0xFF), 1.0);
}

TEST_F(D3D9_SUITE(GlShader), ConstantDepthBiasHoldsUnderVertexShaders) {
  D3DMATRIX id = {};
  id._11 = id._22 = id._33 = id._44 = 1.f;
  const float one[4] = {1.f, 1.f, 1.f, 1.f};
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  device->SetPixelShader(Ps(kColourPs));
  device->SetPixelShaderConstantF(2, one, 1);
  for (IDirect3DVertexShader9* vs : {Vs(kTransformVs), AsmVs(kAsmVs)}) {
    device->SetVertexShader(vs);
    device->SetVertexShaderConstantF(0, &id.m[0][0], 4);
    device->SetVertexShaderConstantF(4, one, 1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    device->SetRenderState(D3DRS_DEPTHBIAS, F2DW(0.f));
    Quad(-1, -1, 1, 1, 0xFFFF0000);
    device->SetRenderState(D3DRS_DEPTHBIAS, F2DW(-0.01f));  // nearer: passes LESS
    Quad(-1, -1, 1, 1, 0xFF00FF00);
    device->SetRenderState(D3DRS_DEPTHBIAS, F2DW(0.f));  // the same depth as the first: fails
    Quad(-1, -1, 1, 1, 0xFF0000FF);
    EXPECT_EQ(0xFF00FF00u, At(16, 16));
  }
}

TEST_F(D3D9_SUITE(GlShader), Ps14TexldIsRefused) {
  testing::internal::CaptureStderr();
  IDirect3DPixelShader9* s = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreatePixelShader(Assemble("ps.1.4\ntexld r0, t0\n").data(), &s));
  EXPECT_EQ(nullptr, s);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("TEXLD == Shader Model 1.4 unimplemented.")) << err;
}

TEST_F(D3D9_SUITE(GlShader), IntOrBoolGlobalsAreRefused) {
  const std::vector<DWORD> code = Compile("bool Flag;\nfloat4 main() : COLOR { return Flag ? 1 : 0; }\n", "ps_2_0");
  ASSERT_FALSE(code.empty());
  testing::internal::CaptureStderr();
  IDirect3DPixelShader9* s = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreatePixelShader(code.data(), &s));
  EXPECT_EQ(nullptr, s);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("\"Flag\"")) << err;
}

TEST_F(D3D9_SUITE(GlShader), APackedConstantIsNamedAtCreation) {
  // Two float2 globals without register(cN) share c0: a register write would overwrite both.
  const std::vector<DWORD> code = Compile("float2 A;\nfloat2 B;\nfloat4 main() : COLOR { return float4(A, B); }\n",
                                          "ps_2_0");
  testing::internal::CaptureStderr();
  IDirect3DPixelShader9* s = nullptr;
  EXPECT_EQ(D3D_OK, device->CreatePixelShader(code.data(), &s));
  Own(s);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("\"B\" shares register c0")) << err;
}

TEST_F(D3D9_SUITE(GlShader), AShaderReleasedAndAnotherMadeNeverGetsItsProgram) {
  device->SetVertexShader(Vs(kTransformVs));
  D3DMATRIX id = {};
  id._11 = id._22 = id._33 = id._44 = 1.f;
  device->SetVertexShaderConstantF(0, &id.m[0][0], 4);
  const float one[4] = {1.f, 1.f, 1.f, 1.f};
  device->SetVertexShaderConstantF(4, one, 1);
  device->SetPixelShaderConstantF(2, one, 1);
  for (int i = 0; i < 2; ++i) {
    // Each round makes its pixel shader anew (likely at the address of the last one).
    const char* text = i ? "float4 main() : COLOR { return float4(0, 1, 0, 1); }"
                         : "float4 main() : COLOR { return float4(1, 0, 0, 1); }";
    const std::vector<DWORD> code = Compile(text, "ps_2_0");
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(D3D_OK, device->CreatePixelShader(code.data(), &ps));
    device->SetPixelShader(ps);
    Quad(-1, -1, 1, 1);
    EXPECT_EQ(i ? 0xFF00FF00u : 0xFFFF0000u, At(3, 3));
    device->SetPixelShader(nullptr);
    ps->Release();
  }
}

}  // namespace
