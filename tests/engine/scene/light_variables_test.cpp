// The light variables a material writes into its technique, over a scene of a point, a spot and a
// directional light: the array forms over the active lights, the single forms of an ordinary technique
// (the first enabled slot) and of a per-light multipass technique (the slot of each light pass).
#include "scene_test_util.h"

#include "engine/effects/EffectManager.h"
#include "engine/effects/Material.h"
#include "engine/effects/Technique.h"
#include "engine/scene/Light.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <map>

using namespace scenetest;

namespace {

const char* const kLightNames[] = {"LightPosition",        "LightRangeValues", "LightMaterialAmbient",
                                   "LightMaterialDiffuse", "LightMaterialSpecular", "LightRange",
                                   "LightDirection",       "ShaderLightParameters", "LightAttenuations"};

std::string Constants(const char* type, const char* arraySize) {
  std::string text;
  for (const char* name : kLightNames)
    text += std::string("<VertexShaderConstant Type=\"") + type + "\"" +
            (*arraySize ? std::string(" ArraySize=\"") + arraySize + "\"" : std::string()) + " Value=\"Variable:" +
            name + "\"/>";
  return text;
}

std::string EffectText(const std::string& name, const std::string& condition, const std::string& body) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n<Name>" + name + "</Name>\n<Condition>";
  for (size_t start = 0; start < condition.size();) {
    size_t comma = condition.find(',', start);
    if (comma == std::string::npos) comma = condition.size();
    text += "<Texture>" + condition.substr(start, comma - start) + "</Texture>";
    start = comma + 1;
  }
  return text + "</Condition>\n" + body + "\n</Effect>\n";
}

// Equal within float rounding; an infinite expectation must be met exactly.
::testing::AssertionResult Near(const D3DXVECTOR4& actual, const D3DXVECTOR4& expected) {
  const float a[4] = {actual.x, actual.y, actual.z, actual.w}, e[4] = {expected.x, expected.y, expected.z, expected.w};
  for (int i = 0; i < 4; ++i) {
    const bool ok = std::isinf(e[i]) ? a[i] == e[i] : std::fabs(a[i] - e[i]) <= 1e-5f * std::max(1.0f, std::fabs(e[i]));
    if (!ok)
      return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ", " << a[3] << ") != ("
                                           << e[0] << ", " << e[1] << ", " << e[2] << ", " << e[3] << ")";
  }
  return ::testing::AssertionSuccess();
}

D3DXVECTOR4 Mul(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

class LightVariables : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    folder_.Mount("light_variables");
    const std::string singles = Constants("Float4", "");
    Write("single.xml", EffectText("BasicLight", "Light", "<Technique><Name>T</Name><Pass>" + singles + "</Pass></Technique>"));
    Write("arrays.xml", EffectText("BasicEnvironment", "Environment",
                                   "<Technique><Name>T</Name><Pass>" + Constants("Float4Array", "4") + "</Pass></Technique>"));
    Write("omni.xml", EffectText("BasicDiffuseBumpOmni", "Diffuse,Bump",
                                 "<Technique><Name>OmniPass</Name><Pass>" + singles + "</Pass></Technique>"));
    Write("ambient.xml", EffectText("BasicDiffuse", "Diffuse", "<Technique><Name>A</Name><Pass/></Technique>"));
    DestroyEffectManager();

    // A point lamp, a spot turned a quarter turn about x and a directional sun, each placed by its world
    // matrix, with colours and ranges of their own.
    struct LightRow {
      const char* name;
      ScenePack::Light::Type type;
      D3DXVECTOR3 place;
      float turn, range, smooth;
      D3DCOLORVALUE diffuse, specular, ambient;
      float a0, a1, a2;
    } rows[] = {
        {"Lamp", ScenePack::Light::POINT, {1, 2, 3}, 0.0f, 50.0f, 2.0f, {1, 0.5f, 0.25f, 1}, {0.5f, 1, 1, 1},
         {0.1f, 0.2f, 0.3f, 1}, 1.0f, 0.5f, 0.25f},
        {"Spot", ScenePack::Light::SPOT, {4, 5, 6}, 1.5707964f, 30.0f, 4.0f, {0.25f, 1, 0.5f, 1}, {1, 0.5f, 1, 1},
         {0.3f, 0.1f, 0.2f, 1}, 2.0f, 0.25f, 0.0f},
        {"Sun", ScenePack::Light::DIRECTIONAL, {7, 8, 9}, 0.0f, 0.0f, 8.0f, {1, 1, 0.5f, 1}, {1, 1, 0.25f, 1},
         {0.2f, 0.3f, 0.1f, 1}, 0.0f, 0.0f, 0.0f},
    };
    for (const LightRow& s : rows) {
      ScenePack::Scene scene;
      scenefixture::AddLight(scene, s.name, s.type, s.range);
      Light* light = new Light(scene.light(0));
      lights_.push_back(light);
      light->Enable();
      light->SetDiffuse(s.diffuse);
      light->SetSpecular(s.specular);
      light->GetLight().Ambient = s.ambient;
      light->SetAttenuation(s.a0, s.a1, s.a2);
      light->SetEffectRange(s.range);
      light->SetAuxDistance(s.smooth);
      D3DXMATRIX turn, move;
      D3DXMatrixRotationX(&turn, s.turn);
      D3DXMatrixTranslation(&move, s.place.x, s.place.y, s.place.z);
      light->SetLocalMatrix(turn * move);
      D3DXMATRIX identity;
      D3DXMatrixIdentity(&identity);
      light->UpdateWorldMatrix(identity);
      system_.AddLight(light, true);
    }
    system_.Update();
  }
  void TearDown() override {
    CDeviceStateManager::Instance()->SetLightSystem(nullptr);
    for (Light* light : lights_) delete light;
    DestroyEffectManager();
    folder_.Unmount();
    device_.Destroy();
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_.Path(name), std::ios::binary) << text;
  }
  static void Colour(Material& m) {
    D3DMATERIAL9& c = m.GetD3DMaterial();
    c.Diffuse = {0.5f, 1, 0.25f, 1};
    c.Ambient = {1, 0.5f, 1, 1};
    c.Specular = {0.25f, 0.5f, 1, 0.5f};
  }

  // The single value of each name for one light, as the material computes it from its own colours.
  std::map<std::string, D3DXVECTOR4> Singles(Material& m, size_t light, float specularScale) {
    const D3DLIGHT9& l = lights_[light]->GetLight();
    const D3DMATERIAL9& c = m.GetD3DMaterial();
    const float r = lights_[light]->GetEffectRange(), s = lights_[light]->GetAuxDistance();
    const D3DXVECTOR4 diffuse = Mul(c.Diffuse, l.Diffuse);
    return {
        {"LightPosition", {l.Position.x, l.Position.y, l.Position.z, 0}},
        {"LightRangeValues", {l.Attenuation0, l.Attenuation1, l.Attenuation2, float(0.04 / double(l.Attenuation1))}},
        {"LightMaterialDiffuse", {diffuse.x, diffuse.y, diffuse.z, 1}},
        {"LightMaterialSpecular", specularScale * Mul(c.Specular, l.Specular)},
        {"LightRange", {r, r, r, r}},
        {"LightDirection", {l.Direction.x, l.Direction.y, l.Direction.z, 0}},
        {"ShaderLightParameters", {-1.0f / r, -1.0f / s, r / s + 1.0f, 1.0f / (r / s + 1.0f)}},
    };
  }

  NullDevice device_;
  SceneFolder folder_;
  std::vector<Light*> lights_;
  LightSystem system_;
};

TEST_F(LightVariables, TheLightsStandWhereTheirWorldMatricesPutThem) {
  ASSERT_EQ(system_.GetActiveLightCount(), 3u);
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(lights_[size_t(slot)]->GetSlot(), slot);
  EXPECT_TRUE(Near(D3DXVECTOR4(lights_[1]->GetDirection(), 0), D3DXVECTOR4(0, 1, 0, 0)));  // -Z turned about x
  EXPECT_EQ(lights_[2]->GetLight().Type, D3DLIGHT_DIRECTIONAL);
}

// Which light each pass reads, and the values it reads from it: an ordinary technique takes the first
// enabled slot (specular scaled by 3.3) for the first five names and the pass's light (slot 0) for the
// last three; per-light multipass takes, after its ambient pass, one light per pass in slot order
// (passing over a slot that is off), with the attenuations besides.
TEST_F(LightVariables, SingleFormsByPass) {
  Material plain;
  Colour(plain);
  plain.GetMapEntry(SlotLight).enabled = true;
  Material omni;
  Colour(omni);
  omni.GetMapEntry(SlotDiffuse).enabled = true;
  omni.GetMapEntry(SlotBump).enabled = true;
  ASSERT_EQ(plain.GetPassCount(), 1);
  ASSERT_EQ(omni.GetPassCount(), 4);  // the ambient pass, then one pass for each of three lights
  ASSERT_TRUE(omni.IsOmniPass());

  struct Row {
    Material* material;
    int pass;
    size_t light;
    float specularScale;
    bool slot1Off;  // with slot 1 switched off the second light pass reads slot 2
  } rows[] = {{&plain, 0, 0, 3.3f, false}, {&omni, 1, 0, 1.0f, false}, {&omni, 2, 1, 1.0f, false},
              {&omni, 3, 2, 1.0f, false}, {&omni, 2, 2, 1.0f, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.material == &plain ? "plain" : "omni") + " pass " + std::to_string(row.pass) +
                 (row.slot1Off ? ", slot 1 off" : ""));
    CDeviceStateManager::Instance()->LightEnable(1, row.slot1Off ? FALSE : TRUE);
    ASSERT_EQ(row.material->GetPassCount(), row.material == &plain ? 1 : row.slot1Off ? 3 : 4);
    ASSERT_EQ(row.material->ApplyPass(device_.Device(), row.pass), S_OK);
    Technique* t = row.material->GetTechnique();
    for (const auto& expected : Singles(*row.material, row.light, row.specularScale))
      EXPECT_TRUE(Near(t->GetVariable(expected.first)->m_vValue, expected.second)) << expected.first;
    const D3DLIGHT9& l = lights_[row.light]->GetLight();
    const D3DMATERIAL9& c = row.material->GetD3DMaterial();
    if (row.material == &omni) {
      EXPECT_TRUE(Near(t->GetVariable("LightMaterialAmbient")->m_vValue, Mul(c.Ambient, l.Ambient)));
      EXPECT_TRUE(Near(t->GetVariable("LightAttenuations")->m_vValue,
                       D3DXVECTOR4(l.Attenuation0, l.Attenuation1, l.Attenuation2, 0)));
    } else {
      // The scene ambient is black here: (0 + light ambient) x material ambient, fourth 0.
      const D3DXVECTOR4 ambient = Mul(c.Ambient, l.Ambient);
      EXPECT_TRUE(Near(t->GetVariable("LightMaterialAmbient")->m_vValue, D3DXVECTOR4(ambient.x, ambient.y, ambient.z, 0)));
      EXPECT_EQ(t->GetVariable("LightAttenuations")->m_Type, TVUndefined) << "only light passes write it";
    }
  }
}

// Declared arrays of four over three active lights: each name fills its own count of rows, and the rows
// past the lights hold the far position or zero.
TEST_F(LightVariables, ArrayFormsOverTheActiveLights) {
  Material m;
  Colour(m);
  m.GetMapEntry(SlotEnvironment).enabled = true;
  ASSERT_EQ(m.ApplyPass(device_.Device(), 0), S_OK);
  Technique* t = m.GetTechnique();
  const D3DMATERIAL9& c = m.GetD3DMaterial();
  const std::map<std::string, uint64_t> counts = {
      {"LightPosition", 4},        {"LightMaterialDiffuse", 4},  {"LightRange", 4},
      {"LightDirection", 4},       {"ShaderLightParameters", 3}, {"LightMaterialSpecular", 3},
      {"LightMaterialAmbient", 3}, {"LightRangeValues", 3}};
  for (const auto& entry : counts) {
    SCOPED_TRACE(entry.first);
    const EffectVariable& v = *t->GetVariable(entry.first);
    ASSERT_EQ(v.m_Type, TVVectorArray);
    ASSERT_EQ(v.m_nVectorCount, entry.second);
    for (size_t i = 0; i < 3; ++i) {
      const D3DLIGHT9& l = lights_[i]->GetLight();
      const float* p = lights_[i]->GetWorldPosition();
      const float r = lights_[i]->GetEffectRange(), s = lights_[i]->GetAuxDistance();
      const D3DXVECTOR4 diffuse = Mul(c.Diffuse, l.Diffuse);
      const std::map<std::string, D3DXVECTOR4> expected = {
          {"LightPosition", {p[0], p[1], p[2], p[3]}},
          {"LightMaterialDiffuse", {diffuse.x, diffuse.y, diffuse.z, 1}},
          {"LightRange", {r, r, r, 0}},
          {"LightDirection", {l.Direction.x, l.Direction.y, l.Direction.z, 0}},
          {"ShaderLightParameters", {-1.0f / r, -1.0f / s, r / s + 1.0f, 1.0f / (r / s + 1.0f)}},
          {"LightMaterialSpecular", Mul(c.Specular, l.Specular)},
          {"LightMaterialAmbient", {l.Ambient.r * c.Ambient.r, l.Ambient.g * c.Ambient.g, l.Ambient.b * c.Ambient.b, 0}},
          {"LightRangeValues", {l.Attenuation0, l.Attenuation1, l.Attenuation2, float(0.04 / double(l.Attenuation1))}},
      };
      EXPECT_TRUE(Near(v.m_pVectorArray[i], expected.at(entry.first))) << "row " << i;
    }
    if (entry.second == 4) {
      const D3DXVECTOR4 far = entry.first == "LightPosition" ? D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0) : D3DXVECTOR4(0, 0, 0, 0);
      EXPECT_TRUE(Near(v.m_pVectorArray[3], far));
    }
  }
}

}  // namespace
