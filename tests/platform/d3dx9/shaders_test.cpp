// D3DX shaders: assembly to Direct3D 9 token streams, HLSL compilation to our blob with its
// reflection, error texts in the form the effect reader parses, and the device's acceptance.
#include "d3dx9_test_device.h"

#include "platform/d3d9/shader_blob.h"
#include "platform/d3d9/shader_payload.h"

#include <lumivale/paths.h>
#include "support/test_env.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace {

using d3dxtest::DeviceTest;

std::string Text(ID3DXBuffer* buffer) {
  if (!buffer) return {};
  const char* p = static_cast<const char*>(buffer->GetBufferPointer());
  EXPECT_EQ('\0', p[buffer->GetBufferSize() - 1]) << "texts end with a zero";
  return std::string(p);
}

DWORD FirstToken(ID3DXBuffer* code) { return *static_cast<const DWORD*>(code->GetBufferPointer()); }

// The error lines must match the expression the effect reader applies to each of them.
void ExpectErrorLines(const std::string& text) {
  const std::regex located(".*\\((\\d+),(\\d+)\\):.*");
  size_t count = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    EXPECT_TRUE(std::regex_match(line, located)) << line;
    EXPECT_EQ(0u, line.rfind("memory(", 0)) << line;
    ++count;
    start = end + 1;
  }
  EXPECT_GT(count, 0u);
}

// ---- assembly ----

TEST(ShaderAssembly, VersionsAssembleToTheirTokens) {
  struct Case {
    const char* text;
    DWORD token;
  };
  for (const Case& c : {Case{"ps.1.1\ntex t0\nmov r0, t0\n", 0xFFFF0101},
                        Case{"vs.1.1\ndcl_position v0\nmov oPos, v0\n", 0xFFFE0101},
                        Case{"ps_2_0\ndcl_2d s0\ndcl t0.xy\ntexld r0, t0, s0\nmov oC0, r0\n", 0xFFFF0200}}) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3D_OK, D3DXAssembleShader(c.text, UINT(std::strlen(c.text)), nullptr, nullptr, 0, &code, &errors))
        << Text(errors);
    ASSERT_NE(nullptr, code);
    EXPECT_EQ(c.token, FirstToken(code));
    EXPECT_EQ(0x0000FFFFu, static_cast<const DWORD*>(code->GetBufferPointer())[code->GetBufferSize() / 4 - 1]);
    code->Release();
    if (errors) errors->Release();
  }
}

TEST(ShaderAssembly, ErrorsNameTheirLine) {
  const char* text = "ps.1.1\ntex t0\nbogus r0, t0\n";
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  EXPECT_TRUE(FAILED(D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, &errors)));
  EXPECT_EQ(nullptr, code);
  ASSERT_NE(nullptr, errors);
  const std::string messages = Text(errors);
  EXPECT_EQ(0u, messages.rfind("memory(3,1): error: ", 0)) << messages;
  ExpectErrorLines(messages.substr(0, messages.size() - 1));
  errors->Release();
}

// Found by the assembler's fuzzer: under these versions MojoShader's error report read memory it
// never wrote, so they are refused before it, on the version line.
TEST(ShaderAssembly, UnknownVersionsAreRefusedOnTheirLine) {
  for (const char* text : {"ps.1.19999999999\ntex t0\nmul r0, t0, v0\n", "vs_0_1\ndcl_position v0\nmov a0, c[a0.x]\n",
                           "; first\nvs_4_0\nmov oPos, v0\n", "ps_3_1\nmov oC0, v0\n"}) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, &errors))
        << text;
    EXPECT_EQ(nullptr, code);
    const std::string messages = Text(errors);
    const std::string line = std::string(text).rfind(";", 0) == 0 ? "memory(2,1)" : "memory(1,1)";
    EXPECT_EQ(0u, messages.rfind(line + ": error: unknown shader version", 0)) << messages;
    if (errors) errors->Release();
  }
}

TEST(ShaderAssembly, FromFileInAnyCaseAndFromResource) {
  const std::string folder = testenv::Home() + "/Shaders";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  FILE* f = std::fopen((folder + "/Overlay.psh").c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("vs.1.1\ndcl_position v0\nmov oPos, v0\n", f);
  std::fclose(f);
  ID3DXBuffer* code = nullptr;
  const std::string name = platform::ToWindowsPath(testenv::Home()) + "\\SHADERS\\overlay.PSH";
  ASSERT_EQ(D3D_OK, D3DXAssembleShaderFromFileA(name.c_str(), nullptr, nullptr, 0, &code, nullptr));
  EXPECT_EQ(0xFFFE0101u, FirstToken(code));
  code->Release();
  EXPECT_TRUE(FAILED(D3DXAssembleShaderFromFileA((name + "x").c_str(), nullptr, nullptr, 0, &code, nullptr)));

  ASSERT_EQ(D3D_OK, D3DXAssembleShaderFromResourceA(nullptr, "overlay.psh", nullptr, nullptr, 0, &code, nullptr));
  EXPECT_EQ(0xFFFF0101u, FirstToken(code));
  code->Release();
  EXPECT_TRUE(FAILED(D3DXAssembleShaderFromResourceA(nullptr, "missing.psh", nullptr, nullptr, 0, &code, nullptr)));
}

// The whole token stream of an assembly, or the failure and its messages.
struct Assembled {
  HRESULT hr;
  std::vector<DWORD> tokens;
  std::string errors;
};

Assembled AssembleText(const std::string& text, DWORD flags = 0) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  Assembled a;
  a.hr = D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, flags, &code, &errors);
  if (code) {
    const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
    a.tokens.assign(p, p + code->GetBufferSize() / 4);
    code->Release();
  }
  a.errors = Text(errors);
  if (errors) errors->Release();
  return a;
}

// Relative addressing and constant indices assemble to the tokens Direct3D 9 defines: vs_1_x has no
// relative token (a0.x is implied), vs_2_0 has one; pixel shaders below 3.0 have none at all.
TEST(ShaderAssembly, RegisterIndicesAssembleToTheirTokens) {
  const DWORD kMovA0 = 0xB0010000, kC0x = 0xA0000000;  // mov a0.x, c0.x
  struct Case {
    const char* text;
    std::vector<DWORD> tokens;  // empty: refused
  };
  const Case cases[] = {
      {"vs.1.1\nmov a0.x, c0.x\nmov r0, c[a0.x]\nmov oPos, r0\n",
       {0xFFFE0101, 1, kMovA0, kC0x, 1, 0x800F0000, 0xA0E42000, 1, 0xC00F0000, 0x80E40000, 0xFFFF}},
      {"vs_1_1\nmov a0.x, c0.x\nmov r0, c[a0.x + 4]\nmov oPos, r0\n",
       {0xFFFE0101, 1, kMovA0, kC0x, 1, 0x800F0000, 0xA0E42004, 1, 0xC00F0000, 0x80E40000, 0xFFFF}},
      {"vs.1.1\nmov a0.x, c0.x\nmov r0, c1[a0.x + 2].yzwx ; comment [x]\nmov oPos, r0\n",
       {0xFFFE0101, 1, kMovA0, kC0x, 1, 0x800F0000, 0xA0392003, 1, 0xC00F0000, 0x80E40000, 0xFFFF}},
      {"vs.1.0\ndcl_position v0\nmov a0.x, c0.x\nadd oPos, -c[ 2 + a0.x + 1 ], v0\n",
       {0xFFFE0100, 0x1F, 0x80000000, 0x900F0000, 1, kMovA0, kC0x, 2, 0xC00F0000, 0xA1E42003, 0x90E40000, 0xFFFF}},
      {"vs_2_0\nmova a0.x, c0.x\nmov oPos, c1[a0.x + 2]\n",
       {0xFFFE0200, 0x0200002E, kMovA0, kC0x, 0x03000001, 0xC00F0000, 0xA0E42003, 0xB0000000, 0xFFFF}},
      {"vs_1_1\nmov oPos, c0[1+2+3+4]\n", {0xFFFE0101, 1, 0xC00F0000, 0xA0E4000A, 0xFFFF}},
      {"ps.1.1\nmov r0, c[3 + 4]\n", {0xFFFF0101, 1, 0x800F0000, 0xA0E40007, 0xFFFF}},
      {"ps.1.1\nmov r0, c[a0.x]\n", {}},
      {"ps_2_0\nmov oC0, c[a0.x + 4]\n", {}},
      {"vs.1.1\nmov a0.x, c0.x\nmov oPos, c[a0.y]\n", {}},
      {"vs.1.1\nmov a0.x, c0.x\nmov oPos, c[a0.x * 2]\n", {}},
      {"vs.1.1\nmov a0.x, c0.x\nmov oPos, c[a0.x - 9]\n", {}},
      {"vs.1.1\nmov a0.x, c0.x\nmov oPos, c[a0.x]\nsincos r0.xy, c0.x, c1, c2\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Assembled a = AssembleText(c.text);
    if (c.tokens.empty()) {
      EXPECT_EQ(D3DXERR_INVALIDDATA, a.hr);
      EXPECT_TRUE(a.tokens.empty());
      EXPECT_EQ(0u, a.errors.rfind("memory(", 0)) << a.errors;
    } else {
      EXPECT_EQ(D3D_OK, a.hr) << a.errors;
      EXPECT_EQ(c.tokens, a.tokens);
    }
  }
}

// Every operand form of the language still assembles; operands of other shapes (on which the
// assembler reads memory it never wrote) are refused before it.
TEST(ShaderAssembly, OperandShapes) {
  const char* const valid[] = {
      "vs_1_1\ndcl_position v0\ndcl_normal v1\nm4x4 oPos, v0, c0\ndp3 oFog, v1, -c4.xyzw\nmov oT0.xy, v0.yxzw\n"
      "mov oD0, c5.x\n",
      "ps.1.1\ntex t0\ntex t1\nmad r0, t0_bx2, 1-t1, -c0_bias\n+mov r0.a, t0.b\n",
      "ps.1.4\ntexld r0, t0_dz\ntexcrd r1.rgb, t1\nphase\ntexld r2, r0\nmul_x2 r0, r2, r1_x2\n",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld_pp r0, t0, s0\nmov_sat oC0, r0_abs\n",
      "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_fog o1.x\ndefi i0, 4, 0, 1, 0\ndefb b0, true\n"
      "def c1, 0.5, -1.0, 2, 0\nmov r0, v0\nloop aL, i0\nadd r0, r0, c2[aL]\nendloop\nif !b0\nmov r0, c1\nendif\n"
      "mov o0, r0\nmov o1.x, r0.w\n",
  };
  for (const char* text : valid) {
    SCOPED_TRACE(text);
    const Assembled a = AssembleText(text);
    EXPECT_EQ(D3D_OK, a.hr) << a.errors;
  }
  const char* const refused[] = {
      "vs_2_0\nmax oT0.xy, .1.xyzw, c0\n", "vs_2_0\nadd r0, c0, c1_bixs\n", "vs_2_0\nmov !1, c1\n",
      "vs_2_0\nmov r-, c0\n",              "vs_3_0\nadd oC0, c0, 3[a0.x + 4]\n", "vs_2_0\nmov oPos, ][a0.x + 10].x\n",
      "vs_2_0\nmad r0, c[a0)x + 10].x, c1, c1\n", "vs_1_1\nmov oPos, c0,\n"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    const Assembled a = AssembleText(text);
    EXPECT_EQ(D3DXERR_INVALIDDATA, a.hr);
    EXPECT_EQ(0u, a.errors.rfind("memory(2,1): error: ", 0)) << a.errors;
  }
}

// Failures are D3DXERR_INVALIDDATA; SKIPVALIDATION passes over the register-use check and leaves
// nothing of its own in the code.
TEST(ShaderAssembly, ResultCodesAndSkippedValidation) {
  const std::string unread = "vs_1_1\n\nadd r0, r0, r1\nmov oPos, r0\nbogus\n";
  Assembled a = AssembleText("vs_1_1\nadd r0, r0, r1\nmov oPos, r0\n");
  EXPECT_EQ(D3DXERR_INVALIDDATA, a.hr);
  EXPECT_NE(std::string::npos, a.errors.find("r1")) << a.errors;
  a = AssembleText("vs_1_1\nadd r0, r0, r1\nmov oPos, r0\n", D3DXSHADER_SKIPVALIDATION);
  EXPECT_EQ(D3D_OK, a.hr) << a.errors;
  EXPECT_EQ((std::vector<DWORD>{0xFFFE0101, 2, 0x800F0000, 0x80E40000, 0x80E40001, 1, 0xC00F0000, 0x80E40000,
                                0xFFFF}),
            a.tokens);
  a = AssembleText("ps_2_0\ndcl t0\nadd r0, r0, t0\nmov oC0, r0\n", D3DXSHADER_SKIPVALIDATION);
  EXPECT_EQ(D3D_OK, a.hr) << a.errors;
  EXPECT_EQ((std::vector<DWORD>{0xFFFF0200, 0x0200001F, 0x80000000, 0xB00F0000, 0x03000002, 0x800F0000, 0x80E40000,
                                0xB0E40000, 0x02000001, 0x800F0800, 0x80E40000, 0xFFFF}),
            a.tokens);
  // The lines of errors after the place of the initialisations stay the caller's.
  a = AssembleText(unread, D3DXSHADER_SKIPVALIDATION);
  EXPECT_EQ(D3DXERR_INVALIDDATA, a.hr);
  EXPECT_EQ(0u, a.errors.rfind("memory(5,1): error: ", 0)) << a.errors;
  a = AssembleText("ps.1.1\ntex t0\nbogus r0, t0\n");
  EXPECT_EQ(D3DXERR_INVALIDDATA, a.hr);
  EXPECT_EQ(0u, a.errors.rfind("memory(3,1): error: ", 0)) << a.errors;
  // Macros still reach the assembler, the caller's and the text's own.
  const D3DXMACRO macros[] = {{"WHERE", "c[a0.x + 1]"}, {nullptr, nullptr}};
  const std::string withMacro = "vs_2_0\nmova a0.x, c0.x\nmov oPos, WHERE\n";
  ID3DXBuffer* code = nullptr;
  ASSERT_EQ(D3D_OK, D3DXAssembleShader(withMacro.c_str(), UINT(withMacro.size()), macros, nullptr, 0, &code, nullptr));
  EXPECT_EQ(0xA0E42001u, static_cast<const DWORD*>(code->GetBufferPointer())[6]);
  code->Release();
  a = AssembleText("#define ONE_CONST c1\nvs_1_1\nmov oPos, ONE_CONST\n");
  EXPECT_EQ(D3D_OK, a.hr) << a.errors;
  EXPECT_EQ(D3DXERR_INVALIDDATA, AssembleText("").hr);
  EXPECT_EQ(D3DXERR_INVALIDDATA, AssembleText("xs_9_9\n").hr);
}

// ---- HLSL ----

// The payload of a compiled blob, read back.
struct Reflection {
  d3d9::ShaderBlobHeader header = {};
  d3dx::PayloadHeader payload = {};
  uint32_t spirvMagic = 0;
  std::map<std::string, d3dx::ConstantRecord> constants;
  std::map<std::string, d3dx::SamplerRecord> samplers;
  std::vector<std::pair<std::string, d3dx::IoRecord>> inputs, outputs;
};

Reflection Reflect(ID3DXBuffer* code) {
  Reflection r;
  const BYTE* p = static_cast<const BYTE*>(code->GetBufferPointer());
  const BYTE* end = p + code->GetBufferSize();
  std::memcpy(&r.header, p, sizeof r.header);
  EXPECT_EQ(code->GetBufferSize(), d3d9::ShaderBlobSize(r.header));
  p += r.header.headerSize;
  std::memcpy(&r.payload, p, sizeof r.payload);
  p += sizeof r.payload;
  std::memcpy(&r.spirvMagic, p, 4);
  p += r.payload.spirvWords * 4;
  auto name = [&](uint32_t bytes) {
    std::string s(reinterpret_cast<const char*>(p));
    p += bytes;
    return s;
  };
  for (uint32_t i = 0; i < r.payload.constantCount && p < end; ++i) {
    d3dx::ConstantRecord c;
    std::memcpy(&c, p, sizeof c);
    p += sizeof c;
    r.constants[name(c.nameBytes)] = c;
  }
  for (uint32_t i = 0; i < r.payload.samplerCount && p < end; ++i) {
    d3dx::SamplerRecord s;
    std::memcpy(&s, p, sizeof s);
    p += sizeof s;
    r.samplers[name(s.nameBytes)] = s;
  }
  for (uint32_t i = 0; i < r.payload.inputCount + r.payload.outputCount && p < end; ++i) {
    d3dx::IoRecord io;
    std::memcpy(&io, p, sizeof io);
    p += sizeof io;
    (i < r.payload.inputCount ? r.inputs : r.outputs).emplace_back(name(io.nameBytes), io);
  }
  EXPECT_EQ(end, p);
  return r;
}

HRESULT Compile(const std::string& text, const char* profile, ID3DXBuffer** code, std::string* messages,
                const D3DXMACRO* macros = nullptr, const char* entry = "main") {
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXCompileShader(text.c_str(), UINT(text.size()), macros, nullptr, entry, profile, 0, code,
                                       &errors, nullptr);
  *messages = Text(errors);
  if (errors) errors->Release();
  return hr;
}

// A vertex shader the way effect files declare their constants in front of the code.
const char* const kSkinnedVertexShader =
    "float4x4 WorldViewProjectionMatrix : register(c0);\n"
    "float4x3 BoneMatrices[183] : register(c14);\n"
    "struct VS_INPUT { float4 Position : POSITION; float3 Normal : NORMAL; float2 Tex : TEXCOORD0;\n"
    "                  float4 Indices : BLENDINDICES; };\n"
    "struct VS_OUTPUT { float4 Position : POSITION; float2 Tex : TEXCOORD0; float3 Reflect : TEXCOORD1;\n"
    "                   float Size : PSIZE; };\n"
    "VS_OUTPUT main(VS_INPUT input) {\n"
    "  VS_OUTPUT o;\n"
    "  float3 p = mul(input.Position, BoneMatrices[(int)input.Indices.x]);\n"
    "  o.Position = mul(float4(p, 1), WorldViewProjectionMatrix);\n"
    "  o.Tex = input.Tex;\n"
    "  o.Reflect = reflect(p, input.Normal);\n"
    "  o.Size = 1;\n"
    "  return o;\n"
    "}\n";

const char* const kPixelShader =
    "sampler Diffuse : register(s0);\n"
    "sampler Environment : register(s1);\n"
    "\n"
    "float4 Params : register(c0);\n"
    "\n"
    "float4 main(float2 tex : TEXCOORD0, float3 reflected : TEXCOORD1) : COLOR {\n"
    "  return tex2D(Diffuse, tex) * texCUBE(Environment, reflected) * Params;\n"
    "}\n";

TEST(ShaderCompile, VertexShadersCompileWithTheirReflection) {
  for (const char* profile : {"vs_1_1", "vs_2_0", "vs_3_0"}) {
    SCOPED_TRACE(profile);
    ID3DXBuffer* code = nullptr;
    std::string messages;
    ASSERT_EQ(D3D_OK, Compile(kSkinnedVertexShader, profile, &code, &messages)) << messages;
    const Reflection r = Reflect(code);
    EXPECT_EQ(d3d9::kShaderBlobMagic, r.header.magic);
    EXPECT_EQ(uint32_t(d3d9::kShaderBlobVertex), r.header.stage);
    EXPECT_EQ(0xFFFE0000u | uint32_t(profile[3] - '0') << 8 | uint32_t(profile[5] - '0'), r.header.profile);
    EXPECT_EQ(0x07230203u, r.spirvMagic);
    ASSERT_EQ(1u, r.constants.count("WorldViewProjectionMatrix"));
    const d3dx::ConstantRecord& wvp = r.constants.at("WorldViewProjectionMatrix");
    EXPECT_EQ(0u, wvp.registerIndex);
    EXPECT_EQ(4u, wvp.registerCount);
    ASSERT_EQ(1u, r.constants.count("BoneMatrices"));
    const d3dx::ConstantRecord& bones = r.constants.at("BoneMatrices");
    EXPECT_EQ(14u, bones.registerIndex);
    EXPECT_EQ(183u * 3u, bones.registerCount);  // three registers per float4x3
    EXPECT_EQ(4u, bones.rows);
    EXPECT_EQ(3u, bones.columns);
    EXPECT_EQ(183u, bones.elements);
    std::map<std::string, uint32_t> inputs, outputs;
    for (const auto& [semantic, io] : r.inputs) inputs[semantic] = io.usage;
    for (const auto& [semantic, io] : r.outputs) outputs[semantic] = io.usage;
    EXPECT_EQ(uint32_t(D3DDECLUSAGE_POSITION), inputs["POSITION"]);
    EXPECT_EQ(uint32_t(D3DDECLUSAGE_BLENDINDICES), inputs["BLENDINDICES"]);
    EXPECT_EQ(uint32_t(D3DDECLUSAGE_POSITION), outputs["POSITION"]);
    EXPECT_EQ(uint32_t(D3DDECLUSAGE_PSIZE), outputs["PSIZE"]);
    EXPECT_EQ(uint32_t(D3DDECLUSAGE_TEXCOORD), outputs["TEXCOORD1"]);
    code->Release();
  }
}

TEST(ShaderCompile, PixelShadersCompileWithSamplersAndVpos) {
  for (const char* profile : {"ps_2_0", "ps_3_0"}) {
    SCOPED_TRACE(profile);
    ID3DXBuffer* code = nullptr;
    std::string messages;
    ASSERT_EQ(D3D_OK, Compile(kPixelShader, profile, &code, &messages)) << messages;
    const Reflection r = Reflect(code);
    EXPECT_EQ(uint32_t(d3d9::kShaderBlobPixel), r.header.stage);
    ASSERT_EQ(2u, r.samplers.size());
    EXPECT_EQ(0u, r.samplers.at("Diffuse").samplerIndex);
    EXPECT_EQ(1u, r.samplers.at("Environment").samplerIndex);
    EXPECT_EQ(0u, r.constants.at("Params").registerIndex);
    code->Release();
  }
  const char* vpos = "float4 main(float2 vpos : VPOS, float face : VFACE) : COLOR { return float4(vpos, face, 1); }\n";
  ID3DXBuffer* code = nullptr;
  std::string messages;
  ASSERT_EQ(D3D_OK, Compile(vpos, "ps_3_0", &code, &messages)) << messages;
  std::map<std::string, uint32_t> inputs;
  for (const auto& [semantic, io] : Reflect(code).inputs) inputs[semantic] = io.usage;
  EXPECT_EQ(d3dx::kUsageVpos, inputs["VPOS"]);
  EXPECT_EQ(d3dx::kUsageVface, inputs["VFACE"]);
  code->Release();
}

// A plain `sampler` takes the dimension of the lookups that read it, as Direct3D 9's compiler
// gives it: a texCUBE through a 2D sampler would read the stage's 2D texture instead of its cube.
TEST(ShaderCompile, PlainSamplersTakeTheDimensionOfTheirLookups) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t type;
  };
  const std::string lookup = "float4 main(float3 r : TEXCOORD0) : COLOR { return ";
  const Case cases[] = {
      {"tex2D", "sampler S : register(s2);\n" + lookup + "tex2D(S, r.xy); }\n", d3dx::kSampler2D},
      {"texCUBE", "sampler S : register(s2);\n" + lookup + "texCUBE(S, r); }\n", d3dx::kSamplerCube},
      {"texCUBElod", "sampler S;\n" + lookup + "texCUBElod(S, float4(r, 0)); }\n", d3dx::kSamplerCube},
      {"tex3D", "sampler /* plain */ S;\n" + lookup + "tex3D(S, r); }\n", d3dx::kSampler3D},
      {"through a macro", "#define ENV S\nsampler S;\n" + lookup + "texCUBE(ENV, r); }\n", d3dx::kSamplerCube},
      {"from a function", "sampler S;\nfloat4 Look(float3 r) { return texCUBE(S, r); }\n" + lookup + "Look(r); }\n",
       d3dx::kSamplerCube},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ID3DXBuffer* code = nullptr;
    std::string messages;
    ASSERT_EQ(D3D_OK, Compile(c.text, "ps_3_0", &code, &messages)) << messages;
    const Reflection r = Reflect(code);
    ASSERT_EQ(1u, r.samplers.count("S"));
    EXPECT_EQ(c.type, r.samplers.at("S").type);
    code->Release();
  }
}

TEST(ShaderCompile, ErrorsNameLineAndColumnOfTheToken) {
  const std::string text =
      "float4 main(float2 uv : TEXCOORD0) : COLOR\n"
      "{\n"
      "  float4 a = 1;\n"
      "\n"
      "  return a * undeclared_name;\n"
      "}\n";
  ID3DXBuffer* code = nullptr;
  std::string messages;
  EXPECT_TRUE(FAILED(Compile(text, "ps_2_0", &code, &messages)));
  EXPECT_EQ(nullptr, code);
  EXPECT_EQ(0u, messages.rfind("memory(5,14): error: 'undeclared_name'", 0)) << messages;
  ExpectErrorLines(messages.substr(0, messages.size() - 1));

  // Macros come as a preamble: the line numbers stay those of the text.
  const D3DXMACRO macros[] = {{"FIRST", "1"}, {"SECOND", nullptr}, {nullptr, nullptr}};
  EXPECT_TRUE(FAILED(Compile(text, "ps_2_0", &code, &messages, macros)));
  EXPECT_EQ(0u, messages.rfind("memory(5,14): error: ", 0)) << messages;

  EXPECT_TRUE(FAILED(Compile("float4 main() : COLOR { return 1; }\n", "ps_2_0", &code, &messages, nullptr, "Entry")));
  ExpectErrorLines(messages.substr(0, messages.size() - 1));
}

// Shapes the compiler's parser crashes on are refused on their line, after preprocessing: a
// postfix step of a value that is no variable, a global declared again with another type, a
// parameter without a name, an assignment in an array size, a function's parameters followed by
// neither a body nor ';'.
TEST(ShaderCompile, TextsThatCrashTheParserFailOnTheirLine) {
  const std::string head = "float4 Tint;\n#define STEP(v) v++\nfloat4 main(float2 uv : TEXCOORD0) : COLOR\n{\n";
  const D3DXMACRO twice[] = {{"TWICE", ""}, {nullptr, nullptr}};
  struct Case {
    const char* body;  // lines 5 and on
    const D3DXMACRO* macros;
    const char* start;  // of the messages; "" when the text compiles
  } cases[] = {
      {"  return 1 + sin(Tint)++;\n}\n", nullptr, "memory(5,23): error: '++' needs a variable before it"},
      {"  float4 a = Tint;\n  return a-- --;\n}\n", nullptr, "memory(6,11): error: '--' needs a variable before it"},
      {"  return 1 + STEP(Tint.x + 1);\n}\n", nullptr, "memory(5,"},  // the macro makes the step
      {"  float4 a = Tint;\n  a.x++; a[1]--;\n  for (int i = 0; i < 2; i++) a++;\n  return a;\n}\n", nullptr, ""},
      {"  return Tint;\n}\nfloat2 Tint : register(c1);\n", nullptr,
       "memory(7,8): error: 'Tint' is declared again (first on line 1)"},
      {"  return Tint;\n}\nfloat2 Shade Tint;\n", nullptr, "memory(7,14): error: 'Tint' is declared again (first on line 1)"},
      {"  return Tint;\n}\nfloat2 Shade : COLOR Tint;\n", nullptr, "memory(7,22): error: 'Tint' is declared again (first on line 1)"},
      {"  return Tint;\n}\nfloat2 Shade = {1, 2}, Tint;\n", nullptr,
       "memory(7,24): error: 'Tint' is declared again (first on line 1)"},
      {"  return Tint;\n}\nstatic const int Taps[n = 4];\n", nullptr, "memory(7,25): error: '=' in an array size"},
      {"  return Tint;\n}\nfloat4 Shade(float2 : TEXCOORD0) { return 1; }\n", nullptr,
       "memory(7,8): error: a parameter of 'Shade' has no name"},
      {"  return Tint;\n}\nfloat4 Shade(void) { return 1; }\nfloat4 Lit(in float3 n, uniform float4 c[2]) { return c[0]; }\n",
       nullptr, ""},
      {"  return Tint;\n}\nfloat4 Shade(float a) : COLOR0 static int Tint;\n", nullptr,
       "memory(7,32): error: 'static' after the parameters of 'Shade' (a body or ';' expected)"},
      {"  return Tint;\n}\nfloat4 Shade(float a) : COLOR0;\nfloat4 Lit(float a) : register(c2) : COLOR0 { return a; }\n",
       nullptr, ""},
      {"  return Tint;\n}\n#ifdef TWICE\nstatic int Tint;\n#endif\n", twice,
       "memory(8,12): error: 'Tint' is declared again (first on line 1)"},
      {"  return Tint;\n}\n#ifdef TWICE\nstatic int Tint;\n#endif\n", nullptr, ""},
  };
  for (const Case& c : cases) {
    ID3DXBuffer* code = nullptr;
    std::string messages;
    const HRESULT hr = Compile(head + c.body, "ps_2_0", &code, &messages, c.macros);
    if (!*c.start) {
      EXPECT_EQ(D3D_OK, hr) << c.body << messages;
      if (code) code->Release();
      continue;
    }
    EXPECT_EQ(E_FAIL, hr) << c.body;
    EXPECT_EQ(nullptr, code);
    EXPECT_EQ(0u, messages.rfind(c.start, 0)) << c.body << messages;
    ExpectErrorLines(messages.substr(0, messages.size() - 1));
  }
}

TEST(ShaderCompile, DefinesChangeTheResult) {
  const std::string text =
      "float4 main() : COLOR\n"
      "{\n"
      "#ifdef RED\n"
      "  return float4(1, 0, 0, 1);\n"
      "#else\n"
      "  return float4(0, 0, 1, 1);\n"
      "#endif\n"
      "}\n";
  ID3DXBuffer* plain = nullptr;
  ID3DXBuffer* red = nullptr;
  std::string messages;
  const D3DXMACRO macros[] = {{"RED", "1"}, {nullptr, nullptr}};
  ASSERT_EQ(D3D_OK, Compile(text, "ps_2_0", &plain, &messages)) << messages;
  ASSERT_EQ(D3D_OK, Compile(text, "ps_2_0", &red, &messages, macros)) << messages;
  EXPECT_FALSE(plain->GetBufferSize() == red->GetBufferSize() &&
               std::memcmp(plain->GetBufferPointer(), red->GetBufferPointer(), red->GetBufferSize()) == 0);
  plain->Release();
  red->Release();
  // A define that makes the text valid.
  const std::string guarded = "#ifndef OK\nbroken here\n#endif\nfloat4 main() : COLOR { return 1; }\n";
  EXPECT_TRUE(FAILED(Compile(guarded, "ps_2_0", &plain, &messages)));
  const D3DXMACRO ok[] = {{"OK", ""}, {nullptr, nullptr}};
  ASSERT_EQ(D3D_OK, Compile(guarded, "ps_2_0", &plain, &messages, ok)) << messages;
  plain->Release();
}

// Macros that multiply the text past 1 MiB fail the compile with a located message and one log line.
TEST(ShaderCompile, MacrosThatMultiplyTheTextAreRefused) {
  std::string text = "#define A0";  // ten long names: few tokens, the bound is passed long before the time
  for (char c = 'a'; c < 'a' + 10; ++c) text += " " + std::string(1000, c);
  text += "\n";
  for (int i = 1; i <= 7; ++i)
    text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
  text += "float4 main() : COLOR { return A7; }\n";  // line 9
  ID3DXBuffer* code = nullptr;
  std::string messages;
  testing::internal::CaptureStderr();
  EXPECT_EQ(E_FAIL, Compile(text, "ps_2_0", &code, &messages));
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(nullptr, code);
  const std::string message = "memory(9,1): error: the text grows past 1 MiB when its macros are applied";
  EXPECT_EQ(message + "\n", messages);
  EXPECT_EQ("d3dx: D3DXCompileShader refused: " + message + "\n", logged);
  ASSERT_EQ(D3D_OK, Compile(kPixelShader, "ps_2_0", &code, &messages)) << messages;
  code->Release();
}

// The compiler's helper processes of this process (started as "lumivale-worker").
std::vector<pid_t> CompilerHelpers() {
  std::vector<pid_t> helpers;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) {
      std::ifstream command("/proc/" + std::to_string(child) + "/cmdline");
      std::string name;
      std::getline(command, name, '\0');
      if (name == "lumivale-worker") helpers.push_back(child);
    }
  }
  return helpers;
}

// A helper that died while idle (an out-of-memory killer, a user) is reaped and replaced: the next
// valid compile succeeds, with no log line, and leaves no zombie behind.
TEST(ShaderCompile, AHelperKilledWhileIdleIsReplaced) {
  ID3DXBuffer* code = nullptr;
  std::string messages;
  ASSERT_EQ(D3D_OK, Compile(kPixelShader, "ps_2_0", &code, &messages)) << messages;
  code->Release();
  const std::vector<pid_t> before = CompilerHelpers();
  ASSERT_EQ(1u, before.size());
  ASSERT_EQ(0, kill(before[0], SIGKILL));
  siginfo_t info{};
  ASSERT_EQ(0, waitid(P_PID, id_t(before[0]), &info, WEXITED | WNOWAIT));  // dead, not yet reaped
  testing::internal::CaptureStderr();
  const HRESULT hr = Compile(kPixelShader, "ps_2_0", &code, &messages);
  const std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_EQ(D3D_OK, hr) << messages;
  code->Release();
  EXPECT_EQ("", logged);
  EXPECT_EQ(-1, waitpid(before[0], nullptr, WNOHANG)) << "reaped";
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(before[0]))) << "no zombie";
  const std::vector<pid_t> after = CompilerHelpers();
  ASSERT_EQ(1u, after.size());
  EXPECT_NE(before[0], after[0]);
}

TEST(ShaderCompile, OtherProfilesAreRefused) {
  for (const char* profile : {"ps_1_1", "ps_1_4", "vs_4_0", "ps_4_0", "fx_2_0", "PS_2_0", ""}) {
    ID3DXBuffer* code = nullptr;
    std::string messages;
    EXPECT_TRUE(FAILED(Compile(kPixelShader, profile, &code, &messages))) << profile;
    EXPECT_EQ(nullptr, code);
    ExpectErrorLines(messages.substr(0, messages.size() - 1));
  }
  ID3DXBuffer* code = nullptr;
  EXPECT_TRUE(FAILED(D3DXCompileShader(kPixelShader, UINT(std::strlen(kPixelShader)), nullptr, nullptr, "main",
                                       nullptr, 0, &code, nullptr, nullptr)));
}

TEST(ShaderBuffer, CreateBufferIsZeroedAndCounted) {
  ID3DXBuffer* buffer = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateBuffer(24, &buffer));
  EXPECT_EQ(24u, buffer->GetBufferSize());
  const BYTE* p = static_cast<const BYTE*>(buffer->GetBufferPointer());
  for (int i = 0; i < 24; ++i) EXPECT_EQ(0, p[i]);
  ID3DXBuffer* same = nullptr;
  EXPECT_EQ(S_OK, buffer->QueryInterface(IID_ID3DXBuffer, reinterpret_cast<void**>(&same)));
  EXPECT_EQ(buffer, same);
  EXPECT_EQ(1u, same->Release());
  EXPECT_EQ(0u, buffer->Release());
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateBuffer(4, nullptr));
}

// ---- the device takes each kind of code for its own stage only ----

class ShaderDeviceTest : public DeviceTest {};

TEST_F(ShaderDeviceTest, DeviceAcceptsCodeOfItsStageOnly) {
  Create();
  ID3DXBuffer* vs = nullptr;
  ID3DXBuffer* ps = nullptr;
  ID3DXBuffer* asmPs = nullptr;
  std::string messages;
  ASSERT_EQ(D3D_OK, Compile(kSkinnedVertexShader, "vs_2_0", &vs, &messages)) << messages;
  ASSERT_EQ(D3D_OK, Compile(kPixelShader, "ps_2_0", &ps, &messages)) << messages;
  const char* text = "ps.1.1\ntex t0\nmov r0, t0\n";
  ASSERT_EQ(D3D_OK, D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &asmPs, nullptr));

  IDirect3DVertexShader9* vertex = nullptr;
  IDirect3DPixelShader9* pixel = nullptr;
  EXPECT_EQ(D3D_OK, device->CreateVertexShader(static_cast<const DWORD*>(vs->GetBufferPointer()), &vertex));
  EXPECT_EQ(D3D_OK, device->CreatePixelShader(static_cast<const DWORD*>(ps->GetBufferPointer()), &pixel));
  if (vertex) vertex->Release();
  if (pixel) pixel->Release();
  EXPECT_EQ(D3D_OK, device->CreatePixelShader(static_cast<const DWORD*>(asmPs->GetBufferPointer()), &pixel));
  if (pixel) pixel->Release();

  vertex = nullptr;
  EXPECT_TRUE(FAILED(device->CreateVertexShader(static_cast<const DWORD*>(ps->GetBufferPointer()), &vertex)));
  EXPECT_EQ(nullptr, vertex);
  EXPECT_TRUE(FAILED(device->CreateVertexShader(static_cast<const DWORD*>(asmPs->GetBufferPointer()), &vertex)));
  std::vector<DWORD> noise(64);
  uint32_t x = 99;
  for (DWORD& n : noise) n = x = x * 1664525u + 1013904223u;
  EXPECT_TRUE(FAILED(device->CreateVertexShader(noise.data(), &vertex)));
  pixel = nullptr;
  EXPECT_TRUE(FAILED(device->CreatePixelShader(noise.data(), &pixel)));
  EXPECT_EQ(nullptr, pixel);
  vs->Release();
  ps->Release();
  asmPs->Release();
}

// The code holds the shader's tokens only: a five-token shader is 20 bytes on the device too, and
// the vs_1_x form of relative addressing is what the device takes.
TEST_F(ShaderDeviceTest, AssembledCodeIsTheShadersTokensOnly) {
  Create();
  for (const char* text : {"vs_1_1\nmov oPos, c0\n", "vs.1.1\nmov a0.x, c0.x\nmov oPos, c1[a0.x + 2]\n"}) {
    SCOPED_TRACE(text);
    const Assembled a = AssembleText(text);
    ASSERT_EQ(D3D_OK, a.hr) << a.errors;
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateVertexShader(a.tokens.data(), &shader));
    UINT size = 0;
    ASSERT_EQ(D3D_OK, shader->GetFunction(nullptr, &size));
    EXPECT_EQ(a.tokens.size() * 4, size);
    shader->Release();
  }
  EXPECT_EQ(5u, AssembleText("vs_1_1\nmov oPos, c0\n").tokens.size());
}

}  // namespace
