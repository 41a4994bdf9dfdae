// The scene's material tuning: bump materials of one family ("Bump_<family>_...") answer to one
// "BumpMaterials." value; other materials keep their own keys.
#include "scene_test_util.h"

#include "engine/effects/EffectManager.h"
#include "engine/effects/Material.h"
#include "engine/effects/Technique.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

#include <fstream>

using namespace scenetest;
namespace sf = scenefixture;

namespace {

// A diffuse-and-bump effect whose pixel constant "Shine" is tuned under the material's key.
const char* kBumpEffect =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n<Name>BasicDiffuseBump</Name>\n"
    "<Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>\n"
    "<Technique><Name>T</Name><Pass><PixelShaderConstant Type=\"Float4\" Value=\"Variable:Shine\" "
    "ParamX=\"Shine\"/></Pass></Technique>\n</Effect>\n";

TEST(SceneMaterialTuningTest, BumpMaterialsOfOneFamilyShareOneValue) {
  SceneFolder folder;
  folder.Mount("material_tuning");
  NullDevice device;
  device.Create();
  DestroyEffectManager();
  std::ofstream(folder.Path("bump.xml"), std::ios::binary) << kBumpEffect;
  {
    ScenePack::Scene data;
    sf::AddImage(data, "grey.png", 0xFF808080);
    for (const char* name : {"Bump_Rock_1", "Bump_Rock_2", "Plain"}) {
      ScenePack::Material* material = sf::AddMaterial(data, name, {"grey.png"});
      ScenePack::TextureMap* bump = material->add_texturemap();
      bump->set_typename_("Bump");
      bump->set_texcoordchannel(0);
      bump->add_texture("grey.png");
    }
    ASSERT_TRUE(sf::Write(data, folder.Path("bumps.sss")));
    Scene scene(device.Device());
    scene.LoadSceneFile("bumps.sss", nullptr);
    TuningControl tuning;
    scene.RegisterMaterialTuning("Scene.", tuning);
    auto shine = [&](const char* name) {
      Technique* technique = scene.GetMaterial(name)->GetTechnique();
      return technique ? technique->GetVariable("Shine")->m_vValue.x : -1.0f;
    };
    ASSERT_TRUE(tuning.HasParameter("BumpMaterials.Rock.Shine"));
    *tuning.Get("BumpMaterials.Rock.Shine", 0.0f) = 0.75f;
    tuning.CallLinks("BumpMaterials.Rock.Shine");
    EXPECT_FLOAT_EQ(shine("Bump_Rock_1"), 0.75f);
    EXPECT_FLOAT_EQ(shine("Bump_Rock_2"), 0.75f);
    EXPECT_NE(shine("Plain"), 0.75f);
    *tuning.Get("Scene.Materials.Plain.Shine", 0.0f) = 0.25f;
    tuning.CallLinks("Scene.Materials.Plain.Shine");
    EXPECT_FLOAT_EQ(shine("Plain"), 0.25f);
    EXPECT_FLOAT_EQ(shine("Bump_Rock_1"), 0.75f);
  }
  DestroyEffectManager();
  Material::ReleaseNormalizationCubeMap();
  device.Destroy();
  folder.Unmount();
}

}  // namespace
