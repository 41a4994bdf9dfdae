// The scene's own effects (set "LV"): each file reads without a message, the meta effects compile
// for every tex-coord set, mix mode and mix index they can meet (with the same text each time), the
// set prefix wins over the general library for the map sets it covers and only with the set name,
// and each draws through the OpenGL back end without a GL or GLSL error where a context can be made.
#include "content_gl.h"
#include "engine/core/Storage.h"
#include "engine/scene/scene_test_util.h"
#include "engine/effects/EffectManager.h"
#include "engine/effects/Material.h"
#include "engine/render/DeviceStateManager.h"
#include "platform/d3d9/backend.h"
#include "support/log_mark.h"

#include <d3d9.h>
#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using testlog::LogMark;

class LvEffectsTest : public ::testing::Test {
protected:
  void SetUp() override { CreateDevice(); }
  void TearDown() override {
    DestroyEffectManager();
    Material::ReleaseNormalizationCubeMap();
    device_.Destroy();
  }
  void CreateDevice() {
    device_.Create();
    DestroyEffectManager();
  }
  EffectManager* Manager() { return GetEffectManager(Storage::GetMainStorage()); }

  scenetest::NullDevice device_;
};

// The scene's effects: name, condition, and whether it is a meta effect.
struct LvEffect {
  const char* name;
  std::vector<std::string> maps;
  const char* pattern;  // the template the scene selects it with
  bool meta;
};
const std::vector<LvEffect>& LvEffects() {
  static const std::vector<LvEffect> effects = {
      {"LV.MatDiffMix_Terrain", {"Diffuse", "Diffuse2", "Light"}, "MatDiffMix.*", true},
      {"LV.BasicDiffuseDiffuse2Diffuse3", {"Diffuse", "Diffuse2", "Diffuse3"}, "Basic.*", false},
      {"LV.MatDiffMix_Diffuse2Diffuse3", {"Diffuse", "Diffuse2", "Diffuse3"}, "MatDiffMix.*", true},
      {"LV.BasicDiffuseEnvironmentEnvAlpha", {"Diffuse", "Environment", "EnvironmentAlpha"}, "Basic.*", false},
      {"LV.BasicFallingWater", {"Diffuse", "Diffuse2", "Alpha"}, "Basic.*", false},
      {"LV.BasicDiffuseBumpLight", {"Diffuse", "Bump", "Light"}, "Basic.*", false},
      {"LV.BasicDiffuseProjection", {"Diffuse", "Projection"}, ".*", false},
  };
  return effects;
}

TEST_F(LvEffectsTest, FilesReadSilentlyAndMetaEffectsCompileForEveryInput) {
  Manager()->ScanEffectFiles();
  std::set<std::string> names;
  for (const EffectFileEntry& entry : Manager()->GetFileList())
    if (entry.name.rfind("LV.", 0) == 0) names.insert(entry.name);
  std::set<std::string> expected;
  for (const LvEffect& e : LvEffects()) expected.insert(e.name);
  EXPECT_EQ(names, expected);

  for (const LvEffect& e : LvEffects()) {
    LogMark mark;
    Effect* effect = Manager()->GetEffect(e.name);
    ASSERT_NE(effect, nullptr) << e.name;
    EXPECT_EQ(mark.Since(), "") << e.name;
    ASSERT_EQ(effect->m_bMeta, e.meta) << e.name;
    if (!e.meta) {
      ASSERT_EQ(effect->m_Techniques.size(), 1u) << e.name;
      continue;
    }
    for (int set = 0; set <= 1; ++set) {
      for (int type = 1; type <= 5; ++type) {
        for (int index = 0; index <= 2; ++index) {
          std::map<std::string, int32_t> values = {
              {"DiffuseTexCoordIndex", set},     {"Diffuse2TexCoordIndex", 1 - set}, {"Diffuse3TexCoordIndex", set},
              {"LightTexCoordIndex", 1},         {"MatDiffMixType", type},           {"MatDiffMixIndex", index}};
          MetaVariableMap variables;
          for (auto& v : values) variables[v.first] = &v.second;
          std::string firstText;
          for (int run = 0; run < 2; ++run) {
            Effect copy;
            copy = *effect;
            LogMark compileMark;
            copy.m_MetaText.Split();
            const std::set<std::string> unknown = copy.m_MetaText.Update(&variables);
            EXPECT_TRUE(unknown.empty()) << e.name << " reads " << *unknown.begin();
            if (run == 0) firstText = copy.m_MetaText.m_OutputText;
            EXPECT_EQ(copy.m_MetaText.m_OutputText, firstText) << e.name;
            copy.LoadCompiledMetaEffect();
            ASSERT_EQ(compileMark.Since(), "") << e.name << " set " << set << " type " << type << " index " << index;
            ASSERT_EQ(copy.m_Techniques.size(), 1u) << e.name;
            for (const EffectPass& pass : copy.m_Techniques[0].GetPasses()) {
              EXPECT_EQ(pass.GetVertexShaders().size(), 1u) << e.name;
              EXPECT_EQ(pass.GetPixelShaders().size(), 1u) << e.name;
            }
          }
        }
      }
    }
  }
}

TEST_F(LvEffectsTest, TheSetPrefixWinsOnlyWithTheSetName) {
  const struct {
    std::vector<std::string> maps;
    const char* pattern;
    const char* withSet;     // set name "LV"
    const char* withoutSet;  // no set name (nullptr: nothing fits)
  } cases[] = {
      {{"Diffuse", "Diffuse2", "Light"}, "MatDiffMix.*", "LV.MatDiffMix_Terrain", "MatDiffMix_Diffuse2Light"},
      {{"Diffuse", "Diffuse2", "Light"}, "Basic.*", "BasicDiffuseDiffuse2Light", "BasicDiffuseDiffuse2Light"},
      {{"Diffuse", "Diffuse2", "Diffuse3"}, "Basic.*", "LV.BasicDiffuseDiffuse2Diffuse3", nullptr},
      {{"Diffuse3", "Diffuse2", "Diffuse"}, "MatDiffMix.*", "LV.MatDiffMix_Diffuse2Diffuse3", nullptr},
      {{"Diffuse", "Environment", "EnvironmentAlpha"}, "Basic.*", "LV.BasicDiffuseEnvironmentEnvAlpha", nullptr},
      {{"Diffuse", "Diffuse2", "Alpha"}, "Basic.*", "LV.BasicFallingWater", nullptr},
      {{"Diffuse", "Bump", "Light"}, "Basic.*", "LV.BasicDiffuseBumpLight", nullptr},
      {{"Diffuse", "Projection"}, ".*", "LV.BasicDiffuseProjection", "BasicDiffuseProjection"},
      {{"Diffuse", "Diffuse2"}, "MatDiffMix.*", "MatDiffMix_Diffuse2", "MatDiffMix_Diffuse2"},
      {{"Diffuse", "Environment", "Specular"}, "WindowGlass", "WindowGlass", "WindowGlass"},
  };
  for (bool set : {true, false}) {
    DestroyEffectManager();
    if (set) Manager()->SetMaterialSetName("LV");
    for (const auto& c : cases) {
      const char* expected = set ? c.withSet : c.withoutSet;
      Effect* e = Manager()->FindEffect(c.maps, c.pattern);
      if (!expected) {
        EXPECT_EQ(e, nullptr) << c.pattern << " " << c.maps[0];
        continue;
      }
      ASSERT_NE(e, nullptr) << expected;
      EXPECT_EQ(e->GetName(), expected);
    }
  }
}

// A material with the maps' slots filled and the effect's template, through the material's own
// selection, compilation and set-up.
std::unique_ptr<Material> MakeLvMaterial(const LvEffect& e) {
  static const std::map<std::string, MaterialSlot> slots = {
      {"Diffuse", SlotDiffuse},         {"Diffuse2", SlotDiffuse2}, {"Diffuse3", SlotDiffuse3},
      {"Bump", SlotBump},               {"Environment", SlotEnvironment}, {"Alpha", SlotAlpha},
      {"Light", SlotLight},             {"EnvironmentAlpha", SlotEnvironmentAlpha}, {"Projection", SlotProjection}};
  auto m = std::make_unique<Material>();
  for (const std::string& map : e.maps) m->GetMapEntry(slots.at(map)).enabled = true;
  m->SetEffectNameTemplate(e.pattern);
  if (e.meta) {
    m->SetIntVariable("MatDiffMixType", 2);
    m->SetIntVariable("MatDiffMixIndex", 1);
  }
  m->Update();
  return m;
}

TEST_F(LvEffectsTest, MaterialsOfEveryLvEffectSetUpOnTheNullDevice) {
  Manager()->SetMaterialSetName("LV");
  LogMark mark;
  for (const LvEffect& e : LvEffects()) {
    std::unique_ptr<Material> m = MakeLvMaterial(e);
    ASSERT_NE(m->GetTechnique(), nullptr) << e.name;
    EXPECT_EQ(m->GetEffectName(), e.name);
    for (int pass = 0; pass < m->GetPassCount(); ++pass)
      EXPECT_EQ(m->ApplyPass(device_.Device(), pass), S_OK) << e.name;
  }
  EXPECT_EQ(mark.Since(), "");
}

class LvEffectsGlTest : public LvEffectsTest {
protected:
  void SetUp() override {
    if (!contenttest::UseGlBackend()) GTEST_SKIP() << "no gl context here";
    CreateDevice();
  }
  void TearDown() override {
    contenttest::ExpectNoGlErrors(device_.Device(), true);
    LvEffectsTest::TearDown();
    contenttest::ResetBackend();
  }
};

TEST_F(LvEffectsGlTest, EveryLvEffectDraws) {
  Manager()->SetMaterialSetName("LV");
  // Room for any declaration the effects use; zeros are a degenerate but valid triangle.
  float vertices[3][64] = {};
  D3DLIGHT9 light = {};
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {1, 1, 1, 1};
  light.Range = 100;
  light.Attenuation1 = 0.5f;
  CDeviceStateManager::Instance()->SetLight(0, &light);
  CDeviceStateManager::Instance()->LightEnable(0, TRUE);
  IDirect3DDevice9* device = device_.Device();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  for (const LvEffect& e : LvEffects()) {
    std::unique_ptr<Material> m = MakeLvMaterial(e);
    ASSERT_NE(m->GetTechnique(), nullptr) << e.name;
    for (int pass = 0; pass < m->GetPassCount(); ++pass) {
      // Fixed-function passes draw with the scene's vertex format; shader passes set their own.
      device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
      EXPECT_EQ(m->ApplyPass(device_.Device(), pass), S_OK) << e.name;
      EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(vertices[0])), D3D_OK) << e.name;
    }
  }
  device->EndScene();
}

}  // namespace
