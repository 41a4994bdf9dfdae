// Our HLSL blobs drawn on the OpenGL back end: register(cN) constants as Direct3D feeds them,
// samplers, VPOS, any shader half paired with a fixed-function one, refusals, the program cache.
#include "platform/d3d9/gl/gl_test_util.h"

#include <d3dx9shader.h>

#include <cmath>
#include <vector>

namespace {

using namespace d3d9test_util;

constexpr UINT kW = 32, kH = 32;

struct Vertex {  // XYZ | DIFFUSE | TEX1 (float2 coordinates)
  float x, y, z;
  D3DCOLOR diffuse;
  float u, v;
};

class D3D9_SUITE(GlShader) : public GlDeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    CreateGl(kW, kH);
  }

  std::vector<DWORD> Compile(const char* text, const char* profile) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCompileShader(text, (UINT)std::strlen(text), nullptr, nullptr, "main", profile, 0, &code,
                                         &errors, nullptr);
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
  IDirect3DVertexShader9* Vs(const char* text, const char* profile = "vs_2_0") {
    const std::vector<DWORD> code = Compile(text, profile);
    IDirect3DVertexShader9* s = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateVertexShader(code.data(), &s));
    if (s) owned.push_back(s);
    return s;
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
    EXPECT_EQ(0xFF000000u, At(kW - 2, 16)) << pair[0];
  }
}

TEST_F(D3D9_SUITE(GlShader), TexturesVposAndFixedFunctionHalves) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  owned.push_back(tex);
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  ((D3DCOLOR*)lr.pBits)[0] = 0xFFFF0000;
  ((D3DCOLOR*)lr.pBits)[1] = 0xFF0000FF;
  tex->UnlockRect(0);
  device->SetTexture(0, tex);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // A pixel shader under the fixed-function vertex side: tex2D of TEXCOORD0, a float2 read as float4.
  device->SetPixelShader(Ps("sampler s : register(s0);\n"
                            "float4 main(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy) * float4(1, 1, 1, t.w); }\n"));
  Quad(-1, -1, 1, 1);
  EXPECT_EQ(0xFFFF0000u, At(4, 4));  // w padded with 1
  EXPECT_EQ(0xFF0000FFu, At(kW - 4, 4));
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
