// The generated scene files through the engine on the null device: they load in the player's order
// without an error line, a truncated package fails alone, the dump tool prints each of them, and
// every effect selection the scene makes (first choice, run-time map sets, per-object copies) finds
// an effect and a technique whose bound tunables have their tuning lines; the figures bind every clip
// the units script plays, and skinning on the processor agrees with the shader palette's blend.
#include "content_util.h"
#include "engine/scene/scene_test_util.h"

#include "engine/core/Storage.h"
#include "engine/effects/EffectManager.h"
#include "engine/effects/Material.h"
#include "engine/effects/Technique.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/core/Timer.h"
#include "engine/scene/AnimationController.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SkeletalAnimation.h"
#include "engine/tuning/TuningControl.h"
#include "support/log_mark.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include <d3d9.h>
#include <lumivale/paths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;
using contenttest::ContentPath;
using contenttest::ReadFile;
using testlog::LogMark;

// The main scene's files in the order the player loads them; the sky file goes into its own scene.
const char* const kMainFiles[] = {"Lumivale.SSS", "Cameras.SSS", "Outside.SSS", "units.SSS"};
const char* const kSkyFile = "Skybox.sss";

const char* const kLoadErrors[] = {"FAILED to parse scene file", "FAILED to load scene file",
                                   "FAILED to find and load texture", "already exists in the scene",
                                   "unknown map id", "contain more than 65535 vertices"};

class SceneLoadTest : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    content_.SetRoot(platform::ToWindowsPath(LUMIVALE_CONTENT_DIR));
    Storage::GetMainStorage()->AddStorage(&content_, true);
    DestroyEffectManager();
    GetEffectManager(Storage::GetMainStorage())->SetMaterialSetName("LV");
  }
  void TearDown() override {
    main_.reset();
    sky_.reset();
    DestroyEffectManager();
    Material::ReleaseNormalizationCubeMap();
    Storage::GetMainStorage()->RemoveStorage(&content_);
    device_.Destroy();
  }

  void LoadAll() {
    main_ = std::make_unique<Scene>(device_.Device());
    sky_ = std::make_unique<Scene>(device_.Device());
    for (const char* file : kMainFiles) {
      EXPECT_GT(main_->ParseSceneFile(file), 0u) << file;
      main_->LoadSceneFile(file, nullptr);
    }
    EXPECT_GT(sky_->ParseSceneFile(kSkyFile), 0u);
    sky_->LoadSceneFile(kSkyFile, nullptr);
  }

  scenetest::NullDevice device_;
  Storage::CDiskStorage content_;
  std::unique_ptr<Scene> main_, sky_;
};

TEST_F(SceneLoadTest, FilesLoadInThePlayersOrderWithoutErrorLines) {
  LogMark mark;
  LoadAll();
  const std::string log = mark.Since();
  for (const char* error : kLoadErrors) EXPECT_EQ(log.find(error), std::string::npos) << error << "\n" << log;
  // One name from each file, so that a file that loaded nothing is caught too.
  for (const char* name : {"Water01", "Camera_01_01", "Sun_01", "Son", "Walk_surface_01"})
    EXPECT_NE(main_->GetObject(name, 3), nullptr) << name;
  EXPECT_NE(sky_->GetObject("Skybox_Front", 3), nullptr);
  EXPECT_EQ(main_->GetObject("Skybox_Front", 3), nullptr);
}

TEST_F(SceneLoadTest, TruncatedPackageFailsAloneAndTheOtherFilesLoad) {
  const fs::path folder = fs::path(testenv::Home()) / "truncated";
  fs::create_directories(folder);
  const std::string package = ReadFile(ContentPath("lumivale.sss"));
  ASSERT_GT(package.size(), 1000u);
  {
    std::ofstream out(folder / "lumivale.sss", std::ios::binary);
    out.write(package.data(), static_cast<std::streamsize>(package.size() / 2));
  }
  Storage::CDiskStorage front;
  front.SetRoot(platform::ToWindowsPath(folder.string()));
  Storage::GetMainStorage()->AddStorage(&front, true);
  LogMark mark;
  LoadAll();
  Storage::GetMainStorage()->RemoveStorage(&front);
  const std::string log = mark.Since();
  EXPECT_NE(log.find("FAILED to parse scene file"), std::string::npos) << log;
  EXPECT_EQ(main_->GetObject("Water01", 3), nullptr);
  for (const char* name : {"Camera_01_01", "Sun_01", "Son"}) EXPECT_NE(main_->GetObject(name, 3), nullptr) << name;
  EXPECT_NE(sky_->GetObject("Skybox_Front", 3), nullptr);
}

TEST(SceneDumpOfContent, PrintsEveryGeneratedFile) {
  const struct {
    const char* file;
    const char* line;  // a line of its tree
  } files[] = {{"lumivale.sss", "\tPendulum_01\n"},
               {"Cameras.SSS", "\tCamera_06_04\n\tCamera_06_04_target\n"},
               {"Outside.SSS", "\tbb2_Sun_holder\n\t\tSun_01\n"},
               {"units.SSS", "\t\tSon_armature#RL_BoneRoot\n"},
               {"Skybox.sss", "\tSkybox_Bottom\n"}};
  for (const auto& f : files) {
    const std::string command = std::string(SCENEDUMP) + " " + ContentPath(f.file) + " 2>&1";
    const testcmd::CommandRun run = testcmd::RunCommand(command);
    const std::string& out = run.output;
    EXPECT_EQ(run.status, 0) << f.file << "\n" << out.substr(0, 2000);
    EXPECT_EQ(out.rfind("items ", 0), 0u) << f.file;
    EXPECT_EQ(out.find("items 0\n"), std::string::npos) << f.file;
    EXPECT_NE(out.find("tree\nSceneRoot\n"), std::string::npos) << f.file;
    EXPECT_NE(out.find(f.line), std::string::npos) << f.file;
    for (const char* error : kLoadErrors) EXPECT_EQ(out.find(error), std::string::npos) << f.file << ": " << error;
  }
}

// What the scene does to a material after loading: the maps it fills, the effect name template it
// sets and the tuning prefix it binds the chosen technique under ("" = none).
struct RunTimeChange {
  bool environmentAndSpecular = false;
  bool projection = false;
  std::string pattern;
  std::string tuningPrefix;
};

// The glass, floor and bump rules of the scene's material set-up.
bool GlassFloorOrBump(const Material& m, RunTimeChange* change) {
  static const std::regex bump("(Bump_)?(.*?) (.*)");
  static const std::regex glass("(Glass_lamp|Window_glass|Tea_water|(Furniture|Clock)_glass).*");
  std::smatch match;
  const std::string& name = m.GetName();
  if (m.IsMapEnabled(SlotBump) && std::regex_match(name, match, bump)) {
    *change = {true, false, ".*", "Materials." + match[2].str() + "."};
  } else if (name == "Floor_01") {
    *change = {false, true, ".*", "Materials.Floor."};
  } else if (std::regex_match(name, match, glass)) {
    *change = {true, false, match[1] == "Glass_lamp" ? "Glass2\\.0" : "WindowGlass", "Materials." + match[1].str() + "."};
  } else {
    return false;
  }
  return true;
}

// Every tunable the technique binds under the prefix has a line in the shipped tuning text.
void ExpectTuningLines(Technique* technique, TuningControl& tuning, const std::string& prefix, const std::string& who) {
  ASSERT_NE(technique, nullptr) << who;
  for (const auto& entry : technique->GetVariableTable()) {
    for (const std::string& name : entry.second.tuningNames) {
      if (!name.empty()) {
        EXPECT_TRUE(tuning.HasParameter(prefix + name)) << who << ": no tuning line " << prefix + name;
      }
    }
  }
}

TEST_F(SceneLoadTest, EverySelectionTheSceneMakesFindsAnEffect) {
  TuningControl tuning;
  const std::string text = ReadFile(std::string(LUMIVALE_SOURCE_DIR) + "/player/resources/tuning.txt");
  ASSERT_TRUE(tuning.LoadDefaultsFromBytes(text.data(), text.size()));
  LoadAll();
  LogMark mark;

  // First choice: every material as loaded, with the default template (a mixed material goes on
  // to its mix effect in the same update).
  std::map<std::string, Material*> materials;
  for (Scene* scene : {main_.get(), sky_.get()})
    for (const auto& entry : scene->GetMaterials()) materials[entry.first] = entry.second;
  ASSERT_GT(materials.size(), 30u);
  for (const auto& entry : materials)
    EXPECT_NE(entry.second->GetTechnique(), nullptr) << entry.first << " (" << entry.second->GetEffectName() << ")";

  // Run-time sets: glass, floor and bump materials, the sun, the figures' skins and the steam copies.
  std::set<std::string> changed;
  for (const auto& entry : materials) {
    Material& m = *entry.second;
    RunTimeChange change;
    if (!GlassFloorOrBump(m, &change)) continue;
    if (change.environmentAndSpecular) {
      m.GetMapEntry(SlotEnvironment).enabled = true;
      m.GetMapEntry(SlotSpecular).enabled = true;
    }
    if (change.projection) m.GetMapEntry(SlotProjection).enabled = true;
    m.SetEffectNameTemplate(change.pattern);
    ExpectTuningLines(m.GetTechnique(), tuning, change.tuningPrefix, entry.first);
    changed.insert(entry.first);
  }
  for (const char* skin : {"Son", "Daughter"}) {
    GeomObject* figure = main_->GetGeomObject(skin);
    ASSERT_NE(figure, nullptr) << skin;
    ASSERT_GT(figure->GetNumMeshes(), 0u) << skin;
    for (unsigned i = 0; i < figure->GetNumMeshes(); ++i) {
      Material* m = figure->GetMesh(i)->GetMaterial();
      ASSERT_NE(m, nullptr) << skin;
      m->SetEffectNameTemplate("DiffuseSkin.*");
      EXPECT_NE(m->GetTechnique(), nullptr) << m->GetName();
      changed.insert(m->GetName());
    }
  }
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "bb_Hot_air0" + std::to_string(i);
    GeomObject* puff = main_->GetGeomObject(name);
    ASSERT_NE(puff, nullptr) << name;
    const Material* steam = puff->GetMesh(0)->GetMaterial();
    ASSERT_NE(steam, nullptr) << name;
    Material copy(*steam, steam->GetName() + "_" + name);
    copy.SetEffectNameTemplate("Steam");
    ExpectTuningLines(copy.GetTechnique(), tuning, "Steam.", copy.GetName());
  }
  for (const char* name : {"bb_Ray01", "bb_Ray64"}) {
    GeomObject* ray = main_->GetGeomObject(name);
    ASSERT_NE(ray, nullptr) << name;
    const Material* material = ray->GetMesh(0)->GetMaterial();
    ASSERT_NE(material, nullptr) << name;
    Material copy(*material, material->GetName() + "_" + name);
    EXPECT_NE(copy.GetTechnique(), nullptr) << copy.GetName();
  }

  const std::string log = mark.Since();
  EXPECT_EQ(log.find("FAILED to find suitable"), std::string::npos) << log;
  EXPECT_EQ(log.find("no valid technique"), std::string::npos) << log;

  // The choices that the scene's own effects and the run-time sets exist for.
  const struct {
    const char* material;
    const char* effect;
  } chosen[] = {
      {"Terrain_01", "LV.MatDiffMix_Terrain"},
      {"Shore_sand_01", "LV.MatDiffMix_Diffuse2Diffuse3"},
      {"Brass", "LV.BasicDiffuseEnvironmentEnvAlpha"},
      {"Waterfall_water", "LV.BasicFallingWater"},
      {"Pond_bottom", "MatDiffMix_Diffuse2"},
      {"Bump_Plaster wall", "BasicDiffuseBumpLightEnvironment2.0"},
      {"Bump_Rock stone", "BasicDiffuseBumpEnvironment"},
      {"Floor_01", "LV.BasicDiffuseProjection"},
      {"Glass_lamp_01", "Glass2.0"},
      {"Window_glass_01", "WindowGlass"},
      {"Tea_water_01", "WindowGlass"},
      {"Sun_01", "BasicDiffuse"},
  };
  for (const auto& c : chosen) {
    ASSERT_TRUE(materials.count(c.material)) << c.material;
    EXPECT_EQ(materials[c.material]->GetEffectName(), c.effect) << c.material;
  }
  EXPECT_EQ(changed.count("Bump_Plaster wall"), 1u);
}

// ---- the figures: their clips bound as the units script binds them, and both skinning paths ----

// Every object under `node` (itself included), parents before children.
void Subtree(Object* node, std::vector<Object*>& out) {
  out.push_back(node);
  for (Object* child : node->GetChildren()) Subtree(child, out);
}

// Poses the armature below `root` at key `frame` (each node's last key past its end), over its
// parents' bind poses.
void PoseArmature(Object* root, unsigned frame) {
  std::vector<Object*> nodes;
  Subtree(root, nodes);
  for (Object* node : nodes) {
    const unsigned keys = static_cast<unsigned>(node->GetKeyCount());
    D3DXMATRIX world = node->GetKeyMatrix(keys ? std::min(frame, keys - 1) : 0)->matrix;
    const D3DXMATRIX parent = node == root ? GetBindPoseWorldMatrix(root->GetParent()) : node->GetParent()->GetWorldMatrix();
    D3DXMatrixMultiply(&world, &world, &parent);
    node->SetWorldMatrix(world);
  }
}

// The vertex shader's blend: the three streamed weights and the fourth that completes them, over the
// palette's bone matrices (bind-pose offset x the bone's world matrix), of the file's positions.
std::vector<D3DXVECTOR3> PaletteSkinned(Mesh* mesh, const std::vector<D3DXVECTOR3>& local) {
  mesh->BuildBoneTable();
  const size_t table = mesh->m_boneObjects.size();
  std::vector<D3DXMATRIX> palette(table);
  for (size_t b = 0; b < table; ++b) {
    D3DXMatrixIdentity(&palette[b]);
    if (mesh->m_boneObjects[b])
      D3DXMatrixMultiply(&palette[b], &mesh->m_boneOffsets[b], &mesh->m_boneObjects[b]->GetWorldMatrix());
  }
  std::vector<D3DXVECTOR3> out(local.size());
  for (size_t j = 0; j < local.size(); ++j) {
    const BoneWeights& source = mesh->m_boneWeights[j];
    float weights[4], rest = 1.0f;
    uint8_t bones[4];
    for (int k = 0; k < 4; ++k) {
      const bool valid = source.indices[k] != 255 && source.indices[k] < table;
      bones[k] = valid ? source.indices[k] : 0;
      if (k < 3) rest -= weights[k] = valid ? source.weights[k] : 0.0f;
    }
    weights[3] = rest;
    D3DXVECTOR3 sum(0, 0, 0), moved;
    for (int k = 0; k < 4; ++k) {
      D3DXVec3TransformCoord(&moved, &local[j], &palette[bones[k]]);
      sum += weights[k] * moved;
    }
    out[j] = sum;
  }
  return out;
}

TEST_F(SceneLoadTest, FigureClipsBindAndBothSkinningPathsAgree) {
  struct Clip {
    const char* name;
    int first, last;
  };
  const struct {
    const char* name;
    std::vector<Clip> clips;
  } people[] = {
      {"Daughter",
       {{"Stand", 724, 1643}, {"Walk", 0, 198}, {"Run", 199, 245}, {"SkipWalk", 246, 397}, {"Jump", 398, 723}}},
      {"Son",
       {{"Stand", 706, 1766}, {"Walk", 0, 198}, {"Run", 199, 245}, {"SkipWalk", 246, 397}, {"KickStones", 398, 705}}}};
  main_ = std::make_unique<Scene>(device_.Device());
  ASSERT_GT(main_->ParseSceneFile("units.SSS"), 0u);
  main_->LoadSceneFile("units.SSS", nullptr);
  for (const auto& person : people) {
    const std::string n = person.name;
    GeomObject* figure = main_->GetGeomObject(n);
    Object* root = main_->GetObject(n + "_armature#RL_BoneRoot", OBJECT_PLAIN);
    ASSERT_TRUE(figure && root) << n;
    // The bind pose everywhere, and the file's positions before the processor path overwrites its slices.
    figure->SetWorldMatrix(GetBindPoseWorldMatrix(figure));
    PoseArmature(root, 0);
    std::vector<std::vector<D3DXVECTOR3>> local;
    for (unsigned m = 0; Mesh* mesh = figure->GetMesh(m); ++m) {
      const FvfLayout layout(mesh->m_dwFVF);
      local.emplace_back(mesh->m_nVertices);
      for (uint32_t j = 0; j < mesh->m_nVertices; ++j)
        std::memcpy(&local.back()[j], layout.Vertex(mesh->m_pVertexData->data(), j), 12);
    }
    ASSERT_FALSE(local.empty()) << n;

    AnimationController controller;
    LogMark mark;
    for (const Clip& clip : person.clips)
      controller.AddSkeletalAnimation(clip.name, clip.first, clip.last, main_.get(), n + "_armature#RL_BoneRoot", n);
    EXPECT_EQ(mark.Since(), "") << n;
    ASSERT_EQ(controller.GetSkeletalBindings().size(), 1u) << n;
    SkeletalAnimationModifierSSE& modifier = *controller.GetSkeletalBindings()[0]->modifier;
    ASSERT_TRUE(modifier.IsSetUp()) << n;
    for (const Clip& clip : person.clips) {
      EXPECT_NE(controller.FindAnimation(clip.name), nullptr) << n << " " << clip.name;
      for (int frame : {clip.first, (clip.first + clip.last) / 2, clip.last}) {
        PoseArmature(root, static_cast<unsigned>(frame));
        GetGlobalTimer()->Update();
        modifier.Apply(figure);
        float worst = 0.0f;
        for (unsigned m = 0; m < local.size(); ++m) {
          Mesh* mesh = figure->GetMesh(m);
          const std::vector<D3DXVECTOR3> expected = PaletteSkinned(mesh, local[m]);
          const uint8_t* cpu = static_cast<const uint8_t*>(mesh->m_pVertexBuffer->GetData(false));
          for (uint32_t j = 0; j < mesh->m_nVertices; ++j) {
            D3DXVECTOR3 p;
            std::memcpy(&p, cpu + static_cast<size_t>(j) * mesh->m_nStride, 12);
            const D3DXVECTOR3 d = p - expected[j];
            worst = std::max(worst, D3DXVec3Length(&d));
          }
        }
        EXPECT_LT(worst, 1e-3f) << n << " " << clip.name << " frame " << frame;
      }
    }
  }
}

}  // namespace
