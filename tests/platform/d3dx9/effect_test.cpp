// D3DX effects on the null back end: the calls' refusals, passes under defines, parameters by
// semantic, the setters and what reaches the device at BeginPass, the state End puts back, the
// references an effect holds, a device refusing a shader model, and the shipped water effects.
#include "d3dx9_test_device.h"
#include "effect_fixture.h"

#include <lumivale/d3dx9_test.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

using d3dxtest::DeviceTest;
namespace t = platform::d3d9test;
namespace fx = platform::d3dx9test;

class EffectTest : public DeviceTest {
 protected:
  void TearDown() override {
    if (effect) {
      EXPECT_EQ(0u, effect->Release());
    }
    fx::RecordSetterCalls(false);
    DeviceTest::TearDown();
  }
  HRESULT Make(const std::string& text, const D3DXMACRO* macros = nullptr) {
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr =
        D3DXCreateEffect(device, text.data(), UINT(text.size()), macros, nullptr, 0, nullptr, &effect, &errors);
    messages = fxtest::Text(errors);
    if (errors) errors->Release();
    return hr;
  }
  UINT PassCount() {
    UINT passes = 0;
    EXPECT_EQ(D3D_OK, effect->Begin(&passes, 0));
    EXPECT_EQ(D3D_OK, effect->End());
    return passes;
  }
  IDirect3DTexture9* Texture(D3DCOLOR color, DWORD usage = 0, D3DPOOL pool = D3DPOOL_MANAGED) {
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateTexture(1, 1, 1, usage, D3DFMT_A8R8G8B8, pool, &tex, nullptr));
    if (tex && pool == D3DPOOL_MANAGED) {
      D3DLOCKED_RECT lr;
      tex->LockRect(0, &lr, nullptr, 0);
      *static_cast<D3DCOLOR*>(lr.pBits) = color;
      tex->UnlockRect(0);
    }
    return tex;
  }

  ID3DXEffect* effect = nullptr;
  std::string messages;
};

TEST_F(EffectTest, CallsWithMissingOrUnsupportedArgumentsAreRefused) {
  Create();
  const std::string text = fxtest::EffectText();
  const D3DXMACRO none[] = {{nullptr, nullptr}};
  struct Dummy : ID3DXInclude {
    HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE, LPCSTR, LPCVOID, LPCVOID*, UINT*) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Close(LPCVOID) override { return E_FAIL; }
  } include;
  ID3DXEffectPool* pool = reinterpret_cast<ID3DXEffectPool*>(&include);  // never touched
  struct Case {
    const char* what;
    IDirect3DDevice9* device;
    const void* data;
    UINT size;
    ID3DXInclude* include;
    DWORD flags;
    ID3DXEffectPool* pool;
    bool out;
  } cases[] = {
      {"null device", nullptr, text.data(), UINT(text.size()), nullptr, 0, nullptr, true},
      {"null text", device, nullptr, UINT(text.size()), nullptr, 0, nullptr, true},
      {"size 0", device, text.data(), 0, nullptr, 0, nullptr, true},
      {"an include handler", device, text.data(), UINT(text.size()), &include, 0, nullptr, true},
      {"flags", device, text.data(), UINT(text.size()), nullptr, D3DXSHADER_DEBUG, nullptr, true},
      {"a pool", device, text.data(), UINT(text.size()), nullptr, 0, pool, true},
      {"no out pointer", device, text.data(), UINT(text.size()), nullptr, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    ID3DXEffect* made = reinterpret_cast<ID3DXEffect*>(1);
    ID3DXBuffer* errors = reinterpret_cast<ID3DXBuffer*>(1);
    EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateEffect(c.device, c.data, c.size, none, c.include, c.flags, c.pool,
                                                   c.out ? &made : nullptr, &errors))
        << c.what;
    if (c.out) {
      EXPECT_EQ(nullptr, made) << c.what;
    }
    EXPECT_EQ(nullptr, errors) << c.what;
  }
  EXPECT_EQ(0u, t::LiveObjects(t::ObjectType::PixelShader));
}

TEST_F(EffectTest, APassUnderADefineCountsOnlyWithIt) {
  Create();
  ASSERT_EQ(D3D_OK, Make(fxtest::EffectText())) << messages;
  EXPECT_EQ(1u, PassCount());
  effect->Release();
  const D3DXMACRO second[] = {{"SECOND_PASS", ""}, {nullptr, nullptr}};
  ASSERT_EQ(D3D_OK, Make(fxtest::EffectText(), second)) << messages;
  EXPECT_EQ(2u, PassCount());
  fx::EffectInfo info;
  ASSERT_TRUE(fx::DescribeEffect(effect, &info));
  ASSERT_EQ(1u, info.techniques.size());
  EXPECT_EQ("main", info.techniques[0].name);
  ASSERT_EQ(2u, info.techniques[0].passes.size());
  const fx::EffectPassInfo& p1 = info.techniques[0].passes[1];
  EXPECT_EQ("P1", p1.name);
  EXPECT_EQ("ps_2_0", p1.pixelProfile);
  EXPECT_EQ("Flat", p1.pixelEntry);
  const std::vector<fx::StateValue> states = {
      {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}};
  EXPECT_EQ(states, p1.states);
  // What each pass's code reads (the register map the passes send).
  EXPECT_EQ(std::vector<std::string>{"World"}, info.techniques[0].passes[0].vertexParameters);
  EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta", "Tint"}), info.techniques[0].passes[0].pixelParameters);
  EXPECT_EQ(std::vector<std::string>{"DiffuseSampler"}, info.techniques[0].passes[0].pixelSamplers);
  EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta"}), p1.pixelParameters);
  EXPECT_TRUE(p1.pixelSamplers.empty());
  // One vertex shader serves both passes: each entry and profile is compiled and made once.
  EXPECT_EQ(1u, t::LiveObjects(t::ObjectType::VertexShader));
  EXPECT_EQ(2u, t::LiveObjects(t::ObjectType::PixelShader));
}

TEST_F(EffectTest, ParametersBySemanticInAnyLetterCase) {
  Create();
  ASSERT_EQ(D3D_OK, Make(fxtest::EffectText())) << messages;
  D3DXHANDLE alpha = effect->GetParameterBySemantic(nullptr, "FirstFloat");
  ASSERT_NE(nullptr, alpha);
  EXPECT_EQ(alpha, effect->GetParameterBySemantic(nullptr, "FIRSTFLOAT"));
  EXPECT_EQ(alpha, effect->GetParameterBySemantic(nullptr, "firstfloat"));
  EXPECT_NE(alpha, effect->GetParameterBySemantic(nullptr, "SecondFloat"));
  EXPECT_EQ(nullptr, effect->GetParameterBySemantic(nullptr, "Undeclared"));
  EXPECT_EQ(nullptr, effect->GetParameterBySemantic(nullptr, "FirstFloa"));
  EXPECT_EQ(nullptr, effect->GetParameterBySemantic(alpha, "SecondFloat"));
  EXPECT_EQ(nullptr, effect->GetParameterBySemantic(nullptr, nullptr));
}

TEST_F(EffectTest, SettersTakeTheirOwnKindAndAreRecorded) {
  Create();
  ASSERT_EQ(D3D_OK, Make(fxtest::EffectText())) << messages;
  fx::RecordSetterCalls(true);
  D3DXHANDLE world = effect->GetParameterBySemantic(nullptr, "MatrixWorld");
  D3DXHANDLE alpha = effect->GetParameterBySemantic(nullptr, "FirstFloat");
  D3DXHANDLE tint = effect->GetParameterBySemantic(nullptr, "TintColor");
  D3DXHANDLE diffuse = effect->GetParameterBySemantic(nullptr, "TextureDiffuse");
  const D3DXVECTOR4 v(1, 2, 3, 4);
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  IDirect3DTexture9* tex = Texture(0xFF00FF00);
  // Wrong kinds, null and foreign handles: refused.
  const char foreign[] = "FirstFloat";
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetFloat(nullptr, 1));
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetFloat(foreign, 1));
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetFloat(tint, 1));
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetVector(alpha, &v));
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetVector(world, &v));
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetVector(tint, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetMatrix(tint, &m));
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetMatrix(world, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetTexture(alpha, tex));
  // Their own kinds: stored.
  EXPECT_EQ(D3D_OK, effect->SetFloat(alpha, 0.5f));
  EXPECT_EQ(D3D_OK, effect->SetVector(tint, &v));
  EXPECT_EQ(D3D_OK, effect->SetMatrix(world, &m));
  EXPECT_EQ(D3D_OK, effect->SetTexture(diffuse, tex));
  EXPECT_EQ(D3D_OK, effect->SetTexture(diffuse, nullptr));
  const std::vector<fx::SetterCall> calls = fx::TakeSetterCalls();
  ASSERT_EQ(14u, calls.size());
  EXPECT_EQ(D3DERR_INVALIDCALL, calls[0].result);
  EXPECT_EQ("", calls[0].semantic);
  EXPECT_EQ("TintColor", calls[2].semantic);
  EXPECT_EQ(fx::SetterKind::Float, calls[2].kind);
  const fx::SetterCall& vector = calls[10];
  EXPECT_EQ("TintColor", vector.semantic);
  EXPECT_EQ(fx::SetterKind::Vector, vector.kind);
  EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), vector.values);
  EXPECT_EQ(D3D_OK, vector.result);
  EXPECT_EQ(fx::SetterKind::Matrix, calls[11].kind);
  EXPECT_EQ(16u, calls[11].values.size());
  EXPECT_EQ(tex, calls[12].texture);
  EXPECT_EQ(nullptr, calls[13].texture);
  EXPECT_TRUE(fx::TakeSetterCalls().empty());
  // The effect let go of the texture when null replaced it.
  EXPECT_EQ(0u, tex->Release());
}

float AsFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

struct Vertex {
  float x, y, z, u, v;
};
constexpr DWORD kVertexFvf = D3DFVF_XYZ | D3DFVF_TEX1;

TEST_F(EffectTest, BeginPassSendsTheValuesOnTheAssignedRegistersAndSamplers) {
  Create();
  ASSERT_EQ(D3D_OK, Make(fxtest::EffectText())) << messages;
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, 5, 6, 7);
  IDirect3DTexture9* tex = Texture(0xFFFFFFFF);
  const D3DXVECTOR4 tint(0.25f, 0.5f, 0.75f, 9);  // a float3: the fourth component is not sent
  effect->SetMatrix(effect->GetParameterBySemantic(nullptr, "MatrixWorld"), &m);
  effect->SetFloat(effect->GetParameterBySemantic(nullptr, "FirstFloat"), 0.125f);
  effect->SetFloat(effect->GetParameterBySemantic(nullptr, "SecondFloat"), 0.375f);
  effect->SetVector(effect->GetParameterBySemantic(nullptr, "TintColor"), &tint);
  effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureDiffuse"), tex);
  tex->Release();  // the effect keeps it alive
  t::TakeDrawLog(device);
  const Vertex quad[3] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
  UINT passes = 0;
  ASSERT_EQ(D3D_OK, effect->Begin(&passes, 0));
  ASSERT_EQ(D3D_OK, effect->BeginPass(0));
  device->SetFVF(kVertexFvf);
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, sizeof(Vertex));
  device->EndScene();
  EXPECT_EQ(D3D_OK, effect->EndPass());
  EXPECT_EQ(D3D_OK, effect->End());
  const std::vector<t::LogEntry> log = t::TakeDrawLog(device);
  const auto draw = std::find_if(log.begin(), log.end(), [](const t::LogEntry& e) { return e.kind == t::LogKind::Draw; });
  ASSERT_NE(log.end(), draw);
  ASSERT_EQ(D3D_OK, draw->result);
  std::map<std::pair<t::ConstantKind, UINT>, std::vector<float>> constants;
  for (const t::ConstantChange& c : draw->constants)
    constants[{c.kind, c.reg}] = {AsFloat(c.value[0]), AsFloat(c.value[1]), AsFloat(c.value[2]), AsFloat(c.value[3])};
  // The matrix by columns: row vector times M reads column i from register i.
  const std::vector<std::vector<float>> columns = {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}};
  for (UINT i = 0; i < 4; ++i) EXPECT_EQ(columns[i], (constants[{t::ConstantKind::VertexF, i}])) << "c" << i;
  EXPECT_EQ((std::vector<float>{0.125f, 0, 0, 0}), (constants[{t::ConstantKind::PixelF, 4}]));
  EXPECT_EQ((std::vector<float>{0.375f, 0, 0, 0}), (constants[{t::ConstantKind::PixelF, 5}]));
  EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.75f, 0}), (constants[{t::ConstantKind::PixelF, 6}]));
  EXPECT_EQ(0u, constants.count({t::ConstantKind::VertexF, 4})) << "a stage gets only what its code reads";
  ASSERT_FALSE(draw->textures.empty());
  EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(tex), draw->textures[0]);
  std::set<std::pair<DWORD, DWORD>> sampler0;
  for (const t::UnitStateChange& s : draw->samplerStates)
    if (s.unit == 0) sampler0.insert({s.type, s.value});
  EXPECT_TRUE(sampler0.count({D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}));
  EXPECT_TRUE(sampler0.count({D3DSAMP_MINFILTER, D3DTEXF_LINEAR}));
  EXPECT_NE(nullptr, draw->vertexShader);
  EXPECT_NE(nullptr, draw->pixelShader);
}

TEST_F(EffectTest, EndPutsBackWhatBeginFound) {
  Create();
  const D3DXMACRO second[] = {{"SECOND_PASS", ""}, {nullptr, nullptr}};
  ASSERT_EQ(D3D_OK, Make(fxtest::EffectText(), second)) << messages;
  effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureDiffuse"), nullptr);
  // The device as the caller left it: every value differs from what the passes set.
  IDirect3DTexture9* before = Texture(0xFF123456);
  device->SetTexture(0, before);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
  float registers[7 * 4];
  for (int i = 0; i < 28; ++i) registers[i] = float(i) + 0.5f;
  device->SetVertexShaderConstantF(0, registers, 7);
  device->SetPixelShaderConstantF(0, registers, 7);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  auto snapshot = [&] {
    std::vector<DWORD> s;
    for (D3DRENDERSTATETYPE rs : {D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND}) {
      DWORD v = 0;
      device->GetRenderState(rs, &v);
      s.push_back(v);
    }
    for (D3DSAMPLERSTATETYPE ss : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER}) {
      DWORD v = 0;
      device->GetSamplerState(0, ss, &v);
      s.push_back(v);
    }
    IDirect3DBaseTexture9* tex = nullptr;
    device->GetTexture(0, &tex);
    s.push_back(DWORD(reinterpret_cast<uintptr_t>(tex)));
    if (tex) tex->Release();
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    device->GetVertexShader(&vs);
    device->GetPixelShader(&ps);
    s.push_back(DWORD(reinterpret_cast<uintptr_t>(vs)));
    s.push_back(DWORD(reinterpret_cast<uintptr_t>(ps)));
    if (vs) vs->Release();
    if (ps) ps->Release();
    float f[28];
    device->GetVertexShaderConstantF(0, f, 7);
    for (float x : f) s.push_back(DWORD(x * 1000));
    device->GetPixelShaderConstantF(0, f, 7);
    for (float x : f) s.push_back(DWORD(x * 1000));
    return s;
  };
  const std::vector<DWORD> start = snapshot();
  UINT passes = 0;
  t::RecordSetCalls(device, true);
  ASSERT_EQ(D3D_OK, effect->Begin(&passes, 0));
  for (const t::LogEntry& e : t::TakeDrawLog(device)) EXPECT_NE(t::LogKind::SetCall, e.kind) << "Begin only reads: " << e.name;
  t::RecordSetCalls(device, false);
  ASSERT_EQ(2u, passes);
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->Begin(&passes, 0)) << "a second Begin before End";
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->BeginPass(2));
  for (UINT i = 0; i < passes; ++i) {
    ASSERT_EQ(D3D_OK, effect->BeginPass(i));
    EXPECT_NE(start, snapshot());
    EXPECT_EQ(D3D_OK, effect->EndPass());
  }
  EXPECT_EQ(D3D_OK, effect->End());
  EXPECT_EQ(start, snapshot());
  // Outside Begin and End: refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->BeginPass(0));
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->EndPass());
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->End());
  device->SetTexture(0, nullptr);
  before->Release();
}

TEST_F(EffectTest, ARenderTargetHeldByALiveEffectKeepsResetFailingUntilReleased) {
  Create();
  ASSERT_EQ(D3D_OK, Make(fxtest::EffectText())) << messages;
  IDirect3DTexture9* target = Texture(0, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  ASSERT_NE(nullptr, target);
  ASSERT_EQ(D3D_OK, effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureDiffuse"), target));
  target->Release();
  t::LoseDevice(device);
  t::AllowDeviceReset(device);
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = 64;
  p.BackBufferHeight = 64;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  // A lost device still takes the passes (the water draws through a loss until the reset).
  UINT passes = 0;
  EXPECT_EQ(D3D_OK, effect->Begin(&passes, 0));
  EXPECT_EQ(D3D_OK, effect->BeginPass(0));
  EXPECT_EQ(D3D_OK, effect->EndPass());
  EXPECT_EQ(D3D_OK, effect->End());
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&p));
  EXPECT_EQ(1u, t::LiveObjects(t::ObjectType::Texture));
  EXPECT_EQ(0u, effect->Release());
  effect = nullptr;
  EXPECT_EQ(0u, t::LiveObjects(t::ObjectType::Texture));
  EXPECT_EQ(D3D_OK, device->Reset(&p));
}

TEST_F(EffectTest, AMachineWithoutTheShaderModelFailsCreationWithThePassLine) {
  std::string error;
  ASSERT_TRUE(t::SetTestMachineJson(fxtest::ReadText(std::string(LUMIVALE_MACHINES_DIR) + "/ps13_ati.json"), &error))
      << error;
  Create();
  const HRESULT hr = Make(fxtest::EffectText(25, "    PixelShader = compile ps_3_0 Ps();"));
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(E_FAIL, hr) << "the device's own answer";
  EXPECT_EQ(nullptr, effect);
  EXPECT_EQ(0u, messages.rfind("memory(25,5): error: pass 'P0'", 0)) << messages;
  EXPECT_NE(std::string::npos, messages.find("ps_3_0")) << messages;
  EXPECT_EQ(0u, t::LiveObjects(t::ObjectType::VertexShader)) << "the shaders made before are let go";
}

TEST_F(EffectTest, ScriptedDeviceResultsMeetTheCallerNotTheEffect) {
  Create();
  for (const char* call : {"CreateVertexShader", "CreatePixelShader", "SetRenderState", "SetPixelShaderConstantF",
                           "GetRenderState", "SetTexture"})
    t::ScriptCall({call, t::ScriptAction::Fail, D3DERR_OUTOFVIDEOMEMORY, 0});
  ASSERT_EQ(D3D_OK, Make(fxtest::EffectText())) << messages;
  UINT passes = 0;
  EXPECT_EQ(D3D_OK, effect->Begin(&passes, 0));
  EXPECT_EQ(D3D_OK, effect->BeginPass(0));
  EXPECT_EQ(D3D_OK, effect->EndPass());
  EXPECT_EQ(D3D_OK, effect->End());
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, device->SetRenderState(D3DRS_FOGENABLE, FALSE)) << "the script still stands";
}

// ---- the shipped water effects ----

struct WaterSemantics {
  const char* file;
  std::vector<std::string> always;
  std::vector<std::string> perDefine[4];  // in the order of fxtest::kWaterDefines
};

const std::vector<std::string> kWaterBase = {
    "TextureDiffuse", "TextureBump", "TextureEnvironment", "TextureReflection", "MatrixWorldViewProjection",
    "MatrixWorld", "EyePosition", "BumpTexCoordDispl1", "BumpTexCoordDispl2", "BumpTexCoordDispl3",
    "BumpTexCoordTile", "ReflectIntensityPixel", "ReflectShadeColor", "FresnelPow", "ProjectionScale",
    "ProjectionShift", "FogColor", "FogDensity2", "RefractShadeColor"};

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const WaterSemantics kWaterEffects[] = {
    {"water.fx",
     kWaterBase,
     {{"TextureSpecular"},
      {"LightPosition", "LightColor", "SpecularPower", "SpecularLevel"},
      {"TextureRefraction", "TextureDepth", "RefractIntensityPixel", "RefractFogColor", "RefractAttenuation"},
      {}}},
    {"JapaneseWater.fx",
     Plus(kWaterBase, {"MatrixWorldView", "BumpCorrection", "ReflectionContrast", "ReflectionBrightness",
                       "PlanarVsCubemapFactor"}),
     {{"TextureSpecular"},
      {"LightPosition", "LightColor", "SpecularPower", "SpecularLevel"},
      {"TextureRefraction", "TextureDepth", "RefractIntensityPixel", "RefractFogColor", "RefractAttenuation"},
      {"TextureReflectionDepth"}}},
};

// Every semantic the pond looks up.
const char* const kPondSemantics[] = {
    "TextureDiffuse", "TextureBump", "TextureBump1", "TextureBump2", "TextureSpecular", "TextureEnvironment",
    "TextureReflection", "TextureRefraction", "TextureDepth", "TextureReflectionDepth", "MatrixWorld",
    "MatrixWorldView", "MatrixWorldViewProjection", "BumpTexCoordDispl1", "BumpTexCoordDispl2", "BumpTexCoordDispl3",
    "BumpTexCoordTile", "BumpCorrection", "RefractExpansionVertex", "RefractDisplVertex", "RefractIntensityPixel",
    "RefractDepth", "RefractFogColor", "RefractShadeColor", "RefractAttenuation", "ReflectIntensityVertex",
    "ReflectIntensityPixel", "ReflectShadeColor", "ProjectionScale", "ProjectionShift", "FresnelPow",
    "BumpAttenuationMin", "BumpAttenuationMax", "EyePosition", "FogDensity", "FogDensity2", "FogColor",
    "LightPosition", "LightColor", "SpecularPower", "SpecularLevel", "SpecularIntensityPixel", "ReflectionContrast",
    "ReflectionBrightness", "PlanarVsCubemapFactor"};

TEST_F(EffectTest, BothWaterEffectsCompileForEveryDefineSetWithTheirSemantics) {
  Create();
  for (const WaterSemantics& w : kWaterEffects) {
    const std::string text = fxtest::ShippedEffect(w.file);
    ASSERT_FALSE(text.empty()) << w.file;
    for (unsigned mask = 0; mask < 16; ++mask) {
      SCOPED_TRACE(std::string(w.file) + " defines " + std::to_string(mask));
      const std::vector<D3DXMACRO> macros = fxtest::WaterMacros(mask);
      ASSERT_EQ(D3D_OK, Make(text, macros.data())) << messages;
      std::set<std::string> expected(w.always.begin(), w.always.end());
      for (unsigned d = 0; d < 4; ++d)
        if (mask & (1u << d)) expected.insert(w.perDefine[d].begin(), w.perDefine[d].end());
      std::set<std::string> declared;
      for (const char* s : kPondSemantics)
        if (effect->GetParameterBySemantic(nullptr, s)) declared.insert(s);
      EXPECT_EQ(expected, declared);
      fx::EffectInfo info;
      ASSERT_TRUE(fx::DescribeEffect(effect, &info));
      ASSERT_EQ(1u, info.techniques.size());
      EXPECT_EQ("main", info.techniques[0].name);
      const bool light = mask & 2u;
      ASSERT_EQ(light ? 2u : 1u, info.techniques[0].passes.size());
      const bool japanese = std::strcmp(w.file, "JapaneseWater.fx") == 0;
      EXPECT_EQ(japanese ? "ps_3_0" : "ps_2_0", info.techniques[0].passes[0].pixelProfile);
      EXPECT_EQ(japanese ? "vs_3_0" : "vs_1_1", info.techniques[0].passes[0].vertexProfile);
      if (light) {
        const fx::EffectPassInfo& p1 = info.techniques[0].passes[1];
        EXPECT_EQ("vs_1_1", p1.vertexProfile);
        EXPECT_EQ("ps_2_0", p1.pixelProfile);
        std::map<DWORD, DWORD> states(p1.states.begin(), p1.states.end());
        EXPECT_EQ(TRUE, states[D3DRS_ALPHABLENDENABLE]);
        EXPECT_EQ(DWORD(D3DBLEND_ONE), states[D3DRS_SRCBLEND]);
        EXPECT_EQ(DWORD(D3DBLEND_ONE), states[D3DRS_DESTBLEND]);
      }
      for (const fx::EffectPassInfo& p : info.techniques[0].passes) {
        EXPECT_NE("main", p.vertexEntry);
        EXPECT_NE("main", p.pixelEntry);
      }
      // Samplers that clamp: the screen-space ones of the set-up's choice only.
      for (const fx::EffectSamplerInfo& s : info.samplers) {
        std::map<DWORD, DWORD> states(s.states.begin(), s.states.end());
        const bool clamp = japanese && (s.texture == "TextureReflection" || s.texture == "TextureDepth" ||
                                        s.texture == "TextureRefraction");
        EXPECT_EQ(DWORD(clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP), states[D3DSAMP_ADDRESSU]) << s.name;
        EXPECT_EQ(DWORD(clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP), states[D3DSAMP_ADDRESSV]) << s.name;
        EXPECT_EQ(DWORD(D3DTEXF_LINEAR), states[D3DSAMP_MINFILTER]) << s.name;
      }
      EXPECT_EQ(0u, effect->Release());
      effect = nullptr;
    }
  }
}

}  // namespace
