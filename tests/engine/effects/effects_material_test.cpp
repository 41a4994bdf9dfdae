// Materials: selection by maps and template, the diffuse mix, per-light multipass, pass
// application, the scene values, copies and tuning after the source died, and broken effects.
#include "effects_test_util.h"

#include "engine/render/counting_new.h"
#include "engine/scene/Scene.pb.h"
#include "engine/tuning/TuningControl.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace {
using effectstest::CountOf;
using effectstest::EffectsTest;
using effectstest::EffectText;

// A float render state's value: the float's bits.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

const char* kStandard =
    "<Technique><Name>T</Name><Pass><RenderState State=\"TextureFactor\" Value=\"Variable:TextureFactor\"/>"
    "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldViewProjectionMatrix\"/>"
    "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:FogLinearParameters\"/>"
    "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:AmbientColor\"/>"
    "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:EyePosition\"/></Pass></Technique>";

std::string OmniBody(int lightPasses) {
  std::string passes;
  for (int i = 0; i < lightPasses; ++i) passes += "<Pass><RenderState State=\"Lighting\" Value=\"False\"/></Pass>";
  return "<Technique><Name>OmniPass</Name>" + passes + "</Technique>";
}

class MaterialTest : public EffectsTest {
protected:
  void SetUp() override {
    EffectsTest::SetUp();
    Write("color.xml", EffectText("BasicColor", "", kStandard));
    Write("diffuse.xml", EffectText("BasicDiffuse", "Diffuse", "<Technique><Name>A</Name><Pass/></Technique>"));
  }
  void EnableLights(std::initializer_list<int> slots) {
    CDeviceStateManager* cache = CDeviceStateManager::Instance();
    for (int s = 0; s < 8; ++s) cache->LightEnable(DWORD(s), FALSE);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    light.Attenuation1 = 0.5f;
    for (int s : slots) {
      cache->SetLight(DWORD(s), &light);
      cache->LightEnable(DWORD(s), TRUE);
    }
  }
};

TEST_F(MaterialTest, DefaultMaterialDraws) {
  Material m;
  m.m_nAlphaRef = 128;
  EXPECT_EQ(m.GetPassCount(), 1);
  ASSERT_NE(m.GetTechnique(), nullptr);
  EXPECT_EQ(m.GetEffectName(), "BasicColor");
  EXPECT_EQ(m.ApplyPass(nullptr, 0), S_OK);
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  EXPECT_EQ(cache->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
  EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHAREF), 128u);
  m.m_bTwoSided = false;
  m.ApplyPass(nullptr, 0);
  EXPECT_EQ(cache->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));

  // Applying a pass allocates nothing.
  Recorder().recording = false;
  const long before = AllocationCount();
  for (int i = 0; i < 10; ++i) m.ApplyPass(nullptr, 0);
  EXPECT_EQ(AllocationCount(), before);
  Recorder().recording = true;
}

TEST_F(MaterialTest, StandardValues) {
  Material m;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  D3DXMATRIX identity, view;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixTranslation(&view, 0, 0, 5);
  cache->SetTransform(D3DTS_WORLD, &identity);
  cache->SetTransform(D3DTS_VIEW, &view);
  cache->SetTransform(D3DTS_PROJECTION, &identity);
  const float start = 10.0f, end = 110.0f;
  cache->SetRenderState(D3DRS_FOGSTART, FloatBits(start));
  cache->SetRenderState(D3DRS_FOGEND, FloatBits(end));
  cache->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_ARGB(255, 128, 64, 32));
  m.GetEffectState().DiffuseAlpha.SetAlpha(128);
  ASSERT_EQ(m.ApplyPass(nullptr, 0), S_OK);
  Technique* t = m.GetTechnique();
  D3DXMATRIX expected;
  D3DXMatrixTranspose(&expected, &view);
  EXPECT_TRUE(t->GetVariable("WorldViewProjectionMatrix")->m_mValue == expected);
  const D3DXVECTOR4 fog = t->GetVariable("FogLinearParameters")->m_vValue;
  EXPECT_FLOAT_EQ(fog.x, 0.01f);
  EXPECT_FLOAT_EQ(fog.y, 110.0f);
  const D3DXVECTOR4 ambient = t->GetVariable("AmbientColor")->m_vValue;
  EXPECT_NEAR(ambient.x, 0.50196f, 1e-5);
  EXPECT_NEAR(ambient.z, 0.12549f, 1e-5);
  EXPECT_FLOAT_EQ(ambient.w, 1.0f);
  EXPECT_EQ(t->GetVariable("TextureFactor")->m_dwValue, 128u << 24);
  EXPECT_EQ(t->GetVariable("EyePosition")->m_vValue, D3DXVECTOR4(0, 0, 0, 0));  // no camera
}

TEST_F(MaterialTest, NormalizationCubeMap) {
  Write("cube.xml", EffectText("BasicCube", "Diffuse2",
                               "<Technique><Pass><Stage><Texture Value=\"Variable:NormalizationCubeMap\"/></Stage></Pass>"
                               "</Technique>"));
  Material m;
  m.GetMapEntry(SlotDiffuse2).enabled = true;
  ASSERT_EQ(m.ApplyPass(nullptr, 0), S_OK);
  IDirect3DBaseTexture9* texture = m.GetTechnique()->GetVariable("NormalizationCubeMap")->m_pTexture;
  ASSERT_NE(texture, nullptr);
  auto* cube = static_cast<IDirect3DCubeTexture9*>(texture);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const DWORD texel = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + 128 * locked.Pitch)[128];
  cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
  EXPECT_EQ(texel & 0xFFFFFF, 0xFF8080u);
}

// No fitting effect, or an effect that is broken: one line about the material, no draw, no crash.
TEST_F(MaterialTest, WithoutValidTechniqueDrawsNothing) {
  Write("notech.xml", EffectText("BasicDiffuseLight", "Diffuse,Light", ""));
  Write("trunc.xml", "<Effect><Name>BasicDiffuseBump</Name><Condition><Texture>Diffuse</Texture><Texture>Bump"
                     "</Texture></Condition><Techni");
  Write("lua.xml", "<Effect><Name>BasicDiffuseAlpha</Name><Condition><Texture>Diffuse</Texture><Texture>Alpha"
                   "</Texture></Condition><lua>error('broken')</lua></Effect>");
  struct Case {
    std::vector<int> slots;
    const char* line;
  } cases[] = {
      {{SlotEnvironment}, "FAILED to find suitable effect \"Basic.*\" with maps: Environment\n"},
      {{SlotDiffuse, SlotLight}, "Can't find valid technique in selected effect BasicDiffuseLight\n"},
      {{SlotDiffuse, SlotBump}, "Effect trunc.xml: not a valid effect file: "},
      {{SlotDiffuse, SlotAlpha}, "Error message: "},
  };
  for (const Case& c : cases) {
    MarkLog();
    Material m;
    m.SetName("Surface");
    for (int slot : c.slots) m.GetMapEntry(slot).enabled = true;
    for (int frame = 0; frame < 3; ++frame) {
      EXPECT_EQ(m.GetPassCount(), 0);
      EXPECT_EQ(m.ApplyPass(nullptr, 0), E_FAIL);
    }
    const std::string log = Log();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(CountOf(log, "Material Surface: no valid technique (effect name \"Basic.*\")"), 1) << log;
  }
}

TEST_F(MaterialTest, OmniPassLayout) {
  Write("omni.xml", EffectText("BasicDiffuseBumpOmni", "Diffuse,Bump", OmniBody(2)));
  Write("omni0.xml", EffectText("BasicDiffuseLightOmni", "Light,Bump", OmniBody(0)));
  EnableLights({0, 2, 5});
  Material m;
  m.GetMapEntry(SlotDiffuse).enabled = true;
  m.GetMapEntry(SlotBump).enabled = true;
  EXPECT_EQ(m.GetPassCount(), 7);  // 1 ambient (BasicDiffuse) + 2 passes x 3 lights
  EXPECT_TRUE(m.IsOmniPass());
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  for (int pass = 0; pass < 7; ++pass) {
    EXPECT_EQ(m.ApplyPass(nullptr, pass), S_OK);
    EXPECT_EQ(cache->GetRenderState(D3DRS_ZWRITEENABLE), pass == 0 ? 1u : 0u);
  }
  EnableLights({});
  EXPECT_EQ(m.GetPassCount(), 1);

  // An OmniPass technique without passes: only the ambient passes, no division by zero.
  EnableLights({1});
  Material empty;
  empty.GetMapEntry(SlotLight).enabled = true;
  empty.GetMapEntry(SlotBump).enabled = true;
  Write("lightonly.xml", EffectText("BasicLight", "Light", "<Technique><Pass/></Technique>"));
  EXPECT_GE(empty.GetPassCount(), 0);
  for (int pass = 0; pass < 3; ++pass) empty.ApplyPass(nullptr, pass);
}

// The mix mode numbers reach a meta effect: its Lua block names the technique after the two values it
// reads. A plain effect empties the int variables, so the values reach only meta effects.
TEST_F(MaterialTest, MetadataAndDiffuseMix) {
  Write("mix.xml", EffectText("MatDiffMix_Diffuse", "Diffuse",
                              "<lua>print('<Technique><Name>T' .. Variable.MatDiffMixType .. '_' .. "
                              "Variable.MatDiffMixIndex .. '</Name><Pass/></Technique>')</lua>"));
  Write("plainmix.xml", EffectText("MatDiffMix_Plain", "Diffuse,Light", "<Technique><Pass/></Technique>"));
  struct Case {
    const char* metadata;
    const char* log;
    int32_t type;
    int32_t index;
  } cases[] = {
      {"{\"diffuseMixMode\": \"SCREEN\"}", "", 5, 0},
      {"{\"diffuseMixMode\": \"MULTIPLY\", \"diffuseMixIndex\": -1.9}", "", 1, -1},
      {"{\"diffuseMixMode\": \"screen\", \"diffuseMixIndex\": 2.7}",
       "Error: Unknown color mix mode: screen in material M.\n", 1, 2},
      {"{\"diffuseMixMode\": 3, \"diffuseMixIndex\": \"x\"}", "Error: Unknown color mix mode: 3", 1, 0},
      {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": true}", "", 3, 1},
      {"{\"diffuseMixMode\": \"COLOR\", \"diffuseMixIndex\": 4}", "", 4, 4},
      {"{not json", "ERROR: material M, invalid metadata\n", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metadata);
    for (const bool plain : {false, true}) {
      MarkLog();
      ScenePack::Material message;
      message.set_name("M");
      message.set_metadata(c.metadata);
      Material m(message, TextureImageTable(), nullptr);
      m.GetMapEntry(SlotDiffuse).enabled = true;
      m.GetMapEntry(SlotLight).enabled = plain;
      m.Update();
      if (*c.log) {
        EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
      }
      if (c.type < 0) {
        EXPECT_TRUE(m.GetMetadata().is_null());
        continue;
      }
      if (plain) {
        EXPECT_EQ(m.GetEffectName(), "MatDiffMix_Plain");
        EXPECT_EQ(m.GetIntVariables().count("MatDiffMixType"), 0u);  // a plain effect empties them
        continue;
      }
      EXPECT_EQ(m.GetEffectName(), "MatDiffMix_Diffuse");
      ASSERT_NE(m.GetTechnique(), nullptr) << Log();
      EXPECT_EQ(m.GetTechnique()->GetName(), "T" + std::to_string(c.type) + "_" + std::to_string(c.index));
      ASSERT_EQ(m.GetIntVariables().count("MatDiffMixType"), 1u);
      EXPECT_EQ(m.GetIntVariables().at("MatDiffMixType").value, c.type);
      EXPECT_EQ(m.GetIntVariables().at("MatDiffMixIndex").value, c.index);
    }
  }
}

TEST_F(MaterialTest, CopyOutlivesItsSourceAndTuningOutlivesTheMaterial) {
  Write("tuned.xml", EffectText("BasicDiffuse2", "Diffuse2",
                                "<Technique><Pass><PixelShaderConstant Type=\"Float4\" Value=\"Variable:Color\" "
                                "ParamX=\"Color.r\"/></Pass></Technique>"));
  TuningControl tuning;
  auto* source = new Material();
  source->GetMapEntry(SlotDiffuse2).enabled = true;
  ASSERT_NE(source->GetTechnique(), nullptr);
  source->GetTechnique()->BindMaterialTuning(*source, tuning, "Steam.");
  Material copy(*source, "Copy");
  delete source;
  EXPECT_EQ(copy.GetName(), "Copy");
  EXPECT_TRUE(copy.IsMapEnabled(SlotDiffuse2));
  EXPECT_FALSE(copy.NeedsTangentFrame());
  EXPECT_EQ(copy.ApplyPass(nullptr, 0), S_OK);
  *tuning.Get("Steam.Color.r", 0.0f) = 0.5f;
  tuning.CallLinks("Steam.Color.r");  // the bound material is gone: nothing happens
  copy.GetTechnique()->BindMaterialTuning(copy, tuning, "Steam.");
  tuning.CallLinks("Steam.Color.r");
  EXPECT_FLOAT_EQ(copy.GetTechnique()->GetVariable("Color")->m_vValue.x, 0.5f);
}
}  // namespace
