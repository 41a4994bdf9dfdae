// Effect variables, passes, techniques and effects: what a pass sends to the device, how copies
// share or own their variables, and the tuning bindings.
#include "effects_test_util.h"

#include "engine/effects/Effect.h"
#include "engine/render/counting_new.h"
#include "engine/tuning/TuningControl.h"

#include <d3dx9shader.h>

namespace {
using effectstest::EffectsTest;

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

TEST(EffectVariableTest, KindLockAndArrays) {
  EffectVariable fresh("Diffuse", "Basic");
  EXPECT_EQ(fresh.m_dwValue, 0u);
  EXPECT_TRUE(fresh.m_mValue == Identity());
  EXPECT_EQ(fresh.m_Type, TVUndefined);

  EffectVariable v("Diffuse", "Basic");
  v.SetDWORD(7);
  v.SetVector(D3DXVECTOR4(1, 2, 3, 4));  // ignored: already a DWORD
  EXPECT_EQ(v.m_Type, TVDWORD);
  EXPECT_EQ(v.m_vValue, D3DXVECTOR4(0, 0, 0, 0));

  // An array set overrides any type; later scalar sets are ignored.
  EffectVariable a("Bones", "Skin");
  a.SetVector(D3DXVECTOR4(1, 1, 1, 1));
  a.m_nCapacity = 20;
  D3DXMATRIX bones[25];
  const size_t mark = effectstest::LogText().size();
  a.SetMatrixArray(bones, 20);
  EXPECT_EQ(effectstest::LogText().size(), mark);
  a.SetMatrixArray(bones, 25);
  EXPECT_NE(effectstest::LogText().find("Error: constant float4x4 matrix array too big (25 > 20) [Skin: Bones]\n", mark),
            std::string::npos);
  EXPECT_EQ(a.m_Type, TVMatrixArray);
  EXPECT_EQ(a.m_nMatrixCount, 20u);
  a.SetVector(D3DXVECTOR4(2, 2, 2, 2));
  EXPECT_EQ(a.m_Type, TVMatrixArray);

  EffectVariable empty("Lights", "Omni");
  empty.SetVectorArray(nullptr, 0);
  EXPECT_EQ(empty.m_Type, TVVectorArray);
  EXPECT_EQ(empty.m_nVectorCount, 0u);

  EffectVariable copy("x", "y");
  copy = a;
  EXPECT_EQ(copy.m_Name, "Bones");
  EXPECT_EQ(copy.m_Owner, "Skin");
}

TEST(EffectPassTest, StreamUsageNamesAreExact) {
  struct Case {
    const char* name;
    int flag;
  } cases[] = {{"Position", 0}, {"Normal", 1}, {"TexCoord", 2}, {"Tangent", 3}, {"Binormal", 4}, {"Texcoord", 0}};
  for (const Case& c : cases) {
    EffectPass pass;
    pass.AddStreamUsage({c.name});
    for (int f = 0; f < EffectPass::SU_Count; ++f) EXPECT_EQ(pass.GetStreamUsage(f), f == c.flag) << c.name;
  }
  EffectPass tangent;
  tangent.AddStreamUsage({"Tangent"});
  EXPECT_EQ(tangent.GetFlags(), 8u);
}

// Stage numbers the state cache has no room for are not taken in.
TEST(EffectPassTest, RefusesStagesPastTheCache) {
  EffectPass pass;
  pass.AddTextureStageState(8, D3DTSS_COLOROP, D3DTOP_MODULATE);
  pass.AddSamplerState(9, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  pass.AddTexture(8);
  pass.AddRenderState(D3DRENDERSTATETYPE(210), 1);
  EXPECT_TRUE(pass.GetTextureStageStates().empty());
  EXPECT_TRUE(pass.GetSamplerStates().empty());
  EXPECT_TRUE(pass.GetTextures().empty());
  EXPECT_TRUE(pass.GetRenderStates().empty());
}

class EffectPassApplyTest : public EffectsTest {};

// The stage after the highest used one is switched off; at stage 7 nothing is.
TEST_F(EffectPassApplyTest, SwitchesOffTheNextStage) {
  struct Case {
    int topStage;  // -1: no stage entries
    int disabled;  // the stage switched off, -1: none
  } cases[] = {{-1, 0}, {0, 1}, {3, 4}, {7, -1}};
  for (const Case& c : cases) {
    EffectPass pass;
    if (c.topStage >= 0) pass.AddSamplerState(DWORD(c.topStage), D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Recorder().calls.clear();
    pass.Apply();
    int disabledStage = -1;
    for (const auto& call : Recorder().Calls("SetTextureStageState"))
      if (call.args[1] == D3DTSS_COLOROP && call.args[2] == D3DTOP_DISABLE) disabledStage = int(call.args[0]);
    // The cache drops a repeated DISABLE, so look at SetTexture(null) too.
    for (const auto& call : Recorder().Calls("SetTexture")) disabledStage = int(call.args[0]);
    EXPECT_EQ(disabledStage, c.disabled) << c.topStage;
  }
}

// Constants upload with the register counts of their type; empty arrays upload nothing.
TEST_F(EffectPassApplyTest, ConstantUploadsAndVariants) {
  const char* vs = "vs_2_0\ndcl_position v0\nmov oPos, v0\n";
  const char* ps = "ps_2_0\nmov oC0, c0\n";
  ID3DXBuffer *vcode = nullptr, *pcode = nullptr;
  ASSERT_EQ(D3DXAssembleShader(vs, UINT(strlen(vs)), nullptr, nullptr, 0, &vcode, nullptr), D3D_OK);
  ASSERT_EQ(D3DXAssembleShader(ps, UINT(strlen(ps)), nullptr, nullptr, 0, &pcode, nullptr), D3D_OK);
  IDirect3DDevice9* device = device_.Device();
  IDirect3DVertexShader9* vshader = nullptr;
  IDirect3DPixelShader9 *pshader0 = nullptr, *pshader1 = nullptr;
  ASSERT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(vcode->GetBufferPointer()), &vshader), D3D_OK);
  ASSERT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(pcode->GetBufferPointer()), &pshader0), D3D_OK);
  ASSERT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(pcode->GetBufferPointer()), &pshader1), D3D_OK);
  vcode->Release();
  pcode->Release();
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);

  auto selector = std::make_shared<EffectVariable>("SpecularPow", "");
  auto bones = std::make_shared<EffectVariable>("Bones", "");
  bones->m_nCapacity = 10;
  auto matrices = std::make_shared<EffectVariable>("Matrices", "");
  matrices->m_nCapacity = 4;
  EffectPass pass;
  pass.AddPixelShader(pshader0, selector, 0);
  pass.AddPixelShader(pshader1, selector, 1);
  pass.AddVertexShader(vshader, declaration, EffectVariablePtr(), 0);
  pass.AddTextureStageState(0, D3DTSS_TEXCOORDINDEX, 3);
  pass.AddPixelShaderConstant(0, Float4, EffectVariable("c", ""));
  pass.AddVertexShaderConstant(0, Matrix, std::make_shared<EffectVariable>("World", ""));
  pass.AddVertexShaderConstant(4, MatrixArray, matrices);
  pass.AddVertexShaderConstant(20, MatrixArray4x3, bones);
  vshader->Release();
  declaration->Release();

  D3DXMATRIX three[3];
  matrices->SetMatrixArray(three, 3);
  bones->SetVectorArray(nullptr, 0);
  struct Case {
    DWORD selector;
    IDirect3DPixelShader9* shader;
    int pixelUploads;
  } cases[] = {{1, pshader1, 1}, {0, pshader0, 1}, {5, nullptr, 0}};
  for (const Case& c : cases) {
    selector->m_dwValue = c.selector;
    Recorder().calls.clear();
    pass.Apply();
    IDirect3DPixelShader9* bound = nullptr;
    device->GetPixelShader(&bound);
    EXPECT_EQ(bound, c.shader);
    if (bound) bound->Release();
    EXPECT_EQ(int(Recorder().Count("SetPixelShaderConstantF")), c.pixelUploads);
    const auto uploads = Recorder().Calls("SetVertexShaderConstantF");
    ASSERT_EQ(uploads.size(), 2u);  // the empty bone array uploads nothing
    EXPECT_EQ(uploads[0].args, (std::vector<DWORD>{0, 4}));
    EXPECT_EQ(uploads[1].args, (std::vector<DWORD>{4, 12}));
  }
  // A chosen vertex variant resets every stage's coordinate index to its own number.
  DWORD index = 99;
  device->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX, &index);
  EXPECT_EQ(index, 0u);

  // Copies share hidden literal variables and hold their own shader references.
  EffectPass copy(pass);
  EXPECT_EQ(copy.GetPixelShaderConstants()[0].variable, pass.GetPixelShaderConstants()[0].variable);
  EXPECT_EQ(copy.GetPixelShaderConstants()[0].variable->m_Name, "c");

  // Applying allocates nothing.
  Recorder().recording = false;
  pass.Apply();
  const long before = AllocationCount();
  for (int i = 0; i < 10; ++i) pass.Apply();
  EXPECT_EQ(AllocationCount(), before);
  Recorder().recording = true;
  pshader0->Release();
  pshader1->Release();
}

TEST_F(EffectPassApplyTest, NoVertexVariantKeepsTheVertexState) {
  auto selector = std::make_shared<EffectVariable>("Mode", "");
  selector->SetDWORD(9);
  EffectPass pass;
  pass.AddRenderState(D3DRS_ALPHAREF, 0, std::make_shared<EffectVariable>("OnlyVector", ""));
  pass.GetRenderStates()[0].variable->SetVector(D3DXVECTOR4(5, 5, 5, 5));
  Recorder().calls.clear();
  pass.Apply();
  EXPECT_EQ(Recorder().Count("SetVertexShader"), 0u);
  EXPECT_EQ(Recorder().Count("SetVertexDeclaration"), 0u);
  EXPECT_EQ(Recorder().Count("SetPixelShader"), 1u);
  EXPECT_EQ(CDeviceStateManager::Instance()->GetRenderState(D3DRS_ALPHAREF), 0u);
}

TEST(TechniqueTest, RowsCopiesAndTuning) {
  Technique t;
  t.SetEffectName("Post");
  t.GetVariable("Added");
  EXPECT_FALSE(t.UsesVariable("Added"));
  t.RegisterVariable("exposure", "Exposure");
  t.RegisterVariable("exposure", "Other");
  EXPECT_TRUE(t.UsesVariable("exposure"));
  EXPECT_EQ(t.GetVariableTable().at("exposure").tuningNames[0], "Exposure");
  t.RegisterVariable("Params", "", "Range", "", "Strength");

  EffectPass pass;
  pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, t.GetVariable("exposure"));
  t.AddPass(pass);
  Technique copy(t);
  copy.GetVariable("exposure")->SetDWORD(5);
  EXPECT_EQ(t.GetVariable("exposure")->m_Type, TVUndefined);
  EXPECT_EQ(copy.GetPass(0).GetRenderStates()[0].variable, copy.GetVariable("exposure"));

  const size_t mark = effectstest::LogText().size();
  t.SetVector("Missing", D3DXVECTOR4(1, 1, 1, 1));
  EXPECT_NE(effectstest::LogText().find("Error: Can't find variable \"Missing\" in effect \"Post\"\n", mark),
            std::string::npos);
  EXPECT_EQ(t.FindVariable("Missing"), nullptr);

  TuningControl tuning;
  auto* bound = new Technique(t);
  bound->BindTuning(tuning, "OffscreenRendering.Technique.");
  *tuning.Get("OffscreenRendering.Technique.Exposure", 0.0f) = 2.5f;
  tuning.CallLinks("OffscreenRendering.Technique.Exposure");
  EXPECT_FLOAT_EQ(bound->GetVariable("exposure")->m_vValue.x, 2.5f);
  EXPECT_TRUE(tuning.HasParameter("OffscreenRendering.Technique.Range"));
  EXPECT_TRUE(tuning.HasParameter("OffscreenRendering.Technique.Strength"));
  // A change after the technique died does nothing.
  delete bound;
  *tuning.Get("OffscreenRendering.Technique.Exposure", 0.0f) = 3.0f;
  tuning.CallLinks("OffscreenRendering.Technique.Exposure");
}

TEST(EffectTest, CopiesOwnTheirVariables) {
  Effect e;
  e.m_Name = "Basic";
  Technique t;
  t.RegisterVariable("Diffuse");
  e.AddTechnique(t);
  t.GetVariable("Diffuse")->SetDWORD(1);
  EXPECT_EQ(e.m_Techniques[0].GetVariable("Diffuse")->m_Type, TVUndefined);
  EXPECT_EQ(e.m_Techniques[0].GetEffectName(), "Basic");
  Effect copy;
  copy = e;
  copy.m_Techniques[0].GetVariable("Diffuse")->SetDWORD(2);
  EXPECT_EQ(e.m_Techniques[0].GetVariable("Diffuse")->m_Type, TVUndefined);
  e.AddCondition("Diffuse");
  EXPECT_EQ(e.m_Conditions[0].type, "");
}
}  // namespace
