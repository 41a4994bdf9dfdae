// The shipped effect library: every file reads silently, every meta effect compiles (shaders for
// real) for the tex-coord sets and mix modes it can meet, the map sets find their effects, and the
// names fixed elsewhere hold.
#include "effects_test_util.h"

#include "engine/effects/PostEffects.h"
#include "engine/tuning/TuningControl.h"

#include <lumivale/d3d9_test.h>

namespace {
using effectstest::EffectsTest;

class LibraryTest : public EffectsTest {};

// Evaluates and reads a meta effect with the given variables; returns the log it wrote.
std::string CompileMeta(Effect& effect, const std::map<std::string, int32_t>& values) {
  const size_t mark = effectstest::LogText().size();
  std::map<std::string, int32_t> storage = values;
  MetaVariableMap variables;
  for (auto& v : storage) variables[v.first] = &v.second;
  effect.m_MetaText.Split();
  const std::set<std::string> unknown = effect.m_MetaText.Update(&variables);
  EXPECT_TRUE(unknown.empty()) << effect.m_Path << ": reads " << *unknown.begin();
  effect.LoadCompiledMetaEffect();
  return effectstest::LogText().substr(mark);
}

TEST_F(LibraryTest, EveryFileReadsSilently) {
  Manager()->ScanEffectFiles();
  const auto& files = Manager()->GetFileList();
  ASSERT_GE(files.size(), 17u);
  for (const EffectFileEntry& entry : files) {
    MarkLog();
    Effect* effect = Manager()->GetEffect(entry.name);
    ASSERT_NE(effect, nullptr) << entry.path;
    EXPECT_EQ(Log(), "") << entry.path;
    if (!effect->m_bMeta) {
      EXPECT_FALSE(effect->m_Techniques.empty()) << entry.path;
      continue;
    }
    std::vector<std::map<std::string, int32_t>> inputs;
    const bool mix = entry.name.rfind("MatDiffMix", 0) == 0;
    for (int set = 0; set <= 1; ++set) {
      if (!mix) {
        inputs.push_back({{"DiffuseTexCoordIndex", set}, {"BumpTexCoordIndex", 1 - set}, {"LightTexCoordIndex", set}});
        continue;
      }
      for (int type = 1; type <= 5; ++type)
        for (int index = 0; index <= 2; ++index)
          inputs.push_back({{"DiffuseTexCoordIndex", set}, {"Diffuse2TexCoordIndex", 1 - set},
                            {"LightTexCoordIndex", set}, {"MatDiffMixType", type}, {"MatDiffMixIndex", index}});
    }
    for (const auto& values : inputs) {
      Effect copy;
      copy = *effect;
      const std::string log = CompileMeta(copy, values);
      EXPECT_EQ(log, "") << entry.path;
      ASSERT_EQ(copy.m_Techniques.size(), 1u) << entry.path;
      const Technique& t = copy.m_Techniques[0];
      for (const EffectPass& pass : t.GetPasses()) {
        EXPECT_EQ(pass.GetVertexShaders().size(), 1u) << entry.path;
        EXPECT_GE(pass.GetPixelShaders().size(), 1u) << entry.path;
      }
      if (!log.empty() || copy.m_Techniques.empty()) break;
    }
  }
}

TEST_F(LibraryTest, LuaLibrariesRunAloneSilently) {
  for (const char* name : {"Utils", "Lighting", "BumpVS", "BumpPS", "EnvironmentBumpVS", "EnvironmentBumpPS", "PhotoshopMathFP"}) {
    MarkLog();
    CLuaMetaText meta;
    meta.m_pLuaState = &Manager()->GetLuaState();
    meta.m_SourceText = std::string("<lua>require(\"") + name + "\")</lua>";
    meta.Split();
    MetaVariableMap none;
    meta.Update(&none);
    EXPECT_EQ(Log(), "") << name;
    EXPECT_EQ(meta.m_OutputText, "") << name;
  }
}

TEST_F(LibraryTest, MapSetsFindTheirEffects) {
  struct Case {
    std::vector<std::string> maps;
    const char* pattern;
    const char* effect;
  } cases[] = {
      {{}, "Basic.*", "BasicColor"},
      {{"Diffuse"}, "Basic.*", "BasicDiffuse"},
      {{"Diffuse", "Light"}, "Basic.*", "BasicDiffuseLight"},
      {{"Diffuse", "Alpha"}, "Basic.*", "BasicDiffuseAlpha"},
      {{"Diffuse", "Alpha", "Light"}, "Basic.*", "BasicDiffuseAlphaLight"},
      {{"Diffuse", "Diffuse2"}, "Basic.*", "BasicDiffuseDiffuse2"},
      {{"Diffuse", "Diffuse2", "Light"}, "Basic.*", "BasicDiffuseDiffuse2Light"},
      {{"Diffuse", "Projection"}, "Basic.*", "BasicDiffuseProjection"},
      {{"Diffuse", "Light", "Projection"}, "Basic.*", "BasicDiffuseLightProjection"},
      {{"Diffuse", "Bump"}, "Basic.*", "BasicDiffuseBumpOmni"},
      {{"Diffuse", "Bump", "Environment", "Specular"}, ".*", "BasicDiffuseBumpEnvironment"},
      {{"Diffuse", "Bump", "Environment", "Specular", "Light"}, ".*", "BasicDiffuseBumpLightEnvironment2.0"},
      {{"Diffuse"}, "MatDiffMix.*", "MatDiffMix_Diffuse"},
      {{"Diffuse", "Diffuse2"}, "MatDiffMix.*", "MatDiffMix_Diffuse2"},
      {{"Diffuse", "Diffuse2", "Light"}, "MatDiffMix.*", "MatDiffMix_Diffuse2Light"},
      {{"Diffuse"}, "Steam", "Steam"},
      {{"Depth"}, "WaterDepth", "WaterDepth"},
      {{"Environment", "Specular"}, "Glass2\\.0", "Glass2.0"},
      {{"Diffuse", "Environment", "Specular"}, "Glass2\\.0", "Glass2.0"},
      {{"Environment", "Specular"}, "WindowGlass", "WindowGlass"},
      {{"Diffuse", "Environment", "Specular"}, "WindowGlass", "WindowGlass"},
      {{"Diffuse"}, "DiffuseSkin.*", "DiffuseSkin"},
      {{}, "WaterCubemap", nullptr},
  };
  for (const char* set : {"", "LV"}) {
    DestroyEffectManager();
    if (*set) Manager()->SetMaterialSetName(set);
    for (const Case& c : cases) {
      Effect* e = Manager()->FindEffect(c.maps, c.pattern);
      if (!c.effect) {
        EXPECT_EQ(e, nullptr);
        continue;
      }
      ASSERT_NE(e, nullptr) << c.effect;
      EXPECT_EQ(e->GetName(), c.effect);
    }
  }
}

TEST_F(LibraryTest, FixedNamesAndBindings) {
  TuningControl tuning;
  Effect post;
  post = *Manager()->GetEffect("Posteffect");
  ASSERT_EQ(post.m_Techniques.size(), 1u);
  EXPECT_EQ(post.m_Techniques[0].GetName(), "Posteffect");
  post.m_Techniques[0].BindTuning(tuning, "OffscreenRendering.Technique.");
  EXPECT_TRUE(tuning.HasParameter("OffscreenRendering.Technique.Exposure"));

  Effect steam;
  steam = *Manager()->GetEffect("Steam");
  steam.m_Techniques[0].BindTuning(tuning, "Steam.");
  for (const char* c : {"Steam.Color.r", "Steam.Color.g", "Steam.Color.b", "Steam.Color.a"})
    EXPECT_TRUE(tuning.HasParameter(c)) << c;

  const Effect* depth = Manager()->GetEffect("WaterDepth");
  ASSERT_EQ(depth->m_Conditions.size(), 1u);
  EXPECT_EQ(depth->m_Conditions[0].texture, "Depth");
  EXPECT_EQ(depth->m_Techniques[0].GetName(), "Depth");

  // The glass variables bind under the material's tuning prefix.
  Effect glass;
  glass = *Manager()->GetEffect("Glass2.0");
  glass.m_Techniques[0].BindTuning(tuning, "Materials.Glass_lamp.");
  for (const char* c : {"Materials.Glass_lamp.FresnelPow", "Materials.Glass_lamp.MinReflect",
                        "Materials.Glass_lamp.ReflectFactor"})
    EXPECT_TRUE(tuning.HasParameter(c)) << c;
  const Effect* skin = Manager()->GetEffect("DiffuseSkin");
  EXPECT_EQ(const_cast<Effect*>(skin)->m_Techniques[0].GetVariable("BoneMatrices")->m_nCapacity, 183u);

  const Effect* bloom = Manager()->GetEffect("Bloom");
  const VariableEntry& params = bloom->m_Techniques[0].GetVariableTable().at("Params");
  EXPECT_EQ(params.tuningNames[0], "Threshold");
  EXPECT_EQ(params.tuningNames[1], "Range");
  EXPECT_EQ(params.tuningNames[2], "Strength");
}

// Shaders and declarations made for the library, its meta effects and materials of every kind
// are all released once the materials, effects and the manager are gone.
TEST_F(LibraryTest, ShadersAndDeclarationsAreReleased) {
  namespace t = platform::d3d9test;
  const t::ObjectType types[] = {t::ObjectType::VertexShader, t::ObjectType::PixelShader,
                                 t::ObjectType::VertexDeclaration};
  unsigned start[3];
  for (int i = 0; i < 3; ++i) start[i] = t::LiveObjects(types[i]);
  {
    Manager()->ScanEffectFiles();
    for (const EffectFileEntry& entry : Manager()->GetFileList()) ASSERT_NE(Manager()->GetEffect(entry.name), nullptr);
    std::vector<std::unique_ptr<Material>> materials;
    for (const auto& kind : effectstest::MaterialKinds()) {
      materials.push_back(effectstest::MakeMaterial(kind));
      ASSERT_NE(materials.back()->GetTechnique(), nullptr) << kind.pattern << " " << kind.slots.size();
      EXPECT_EQ(materials.back()->ApplyPass(nullptr, 0), S_OK) << kind.pattern;
      materials.push_back(std::make_unique<Material>(*materials.back(), "Copy"));
    }
    unsigned made = 0;
    for (int i = 0; i < 3; ++i) made += t::LiveObjects(types[i]) - start[i];
    EXPECT_GT(made, 0u);
    materials.clear();
    DestroyEffectManager();
    // The device keeps what was bound last, as Direct3D 9 does; unbound, nothing is left.
    IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t::LiveObjects(types[i]), start[i]) << "type " << int(types[i]);
}
}  // namespace
