// The generated scene files against the inventory of names, kinds, parents and properties the
// player relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <set>

#include "content_util.h"

using namespace contenttest;

namespace {

const char* const kMainFiles[] = {"lumivale.sss", "Outside.SSS", "units.SSS", "Cameras.SSS"};

std::map<std::string, float> TuningValues() {
  std::map<std::string, float> values;
  std::istringstream in(ReadFile(std::string(LUMIVALE_SOURCE_DIR) + "/player/resources/tuning.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    float value;
    if (words >> name >> value) values[name] = value;
  }
  return values;
}

float AngleDeg(D3DXVECTOR3 a, D3DXVECTOR3 b) {
  D3DXVec3Normalize(&a, &a);
  D3DXVec3Normalize(&b, &b);
  return D3DXToDegree(std::acos(std::min(1.0f, std::max(-1.0f, D3DXVec3Dot(&a, &b)))));
}

D3DXVECTOR3 Row(const D3DXMATRIX& m, int r) { return D3DXVECTOR3(m.m[r][0], m.m[r][1], m.m[r][2]); }

float Length(const D3DXVECTOR3& v) { return D3DXVec3Length(&v); }

int FrameTime(int frame) { return static_cast<int>(std::lround(frame * 1000.0 / 30.0)); }

}  // namespace

TEST(SceneContent, FixedNamesHaveTheirFileKindAndParent) {
  struct Case {
    const char* file;
    const char* name;
    const char* parent;
    bool mesh;
  } cases[] = {
      {"lumivale.sss", "Floor_01", "", true},          {"lumivale.sss", "Water01", "", true},
      {"lumivale.sss", "Pond_bottom", "", true},       {"lumivale.sss", "Pendulum_01", "Clock_01", true},
      {"lumivale.sss", "Walk_surface_01", "", true},   {"lumivale.sss", "Dummy_meter01", "", false},
      {"lumivale.sss", "Dummy_meter02", "", false},    {"lumivale.sss", "Occluder_rock_01", "Rock_01", true},
      {"lumivale.sss", "Glass_lamp_01", "", true},     {"lumivale.sss", "Teapot_01", "", true},
      {"lumivale.sss", "Tea_water_01", "Cup_01", true}, {"lumivale.sss", "Furniture_glass_01", "Cabinet_01", true},
      {"lumivale.sss", "Clock_glass_01", "Clock_01", true}, {"lumivale.sss", "Reflection_Ceiling_01", "", true},
      {"lumivale.sss", "Underwater_Weed_01", "", true}, {"lumivale.sss", "Abovewater_Treeline_01", "", true},
      {"Outside.SSS", "bb2_Sun_holder", "", false},    {"Outside.SSS", "Sun_01", "bb2_Sun_holder", true},
      {"Outside.SSS", "bb_Hot_air01", "Teapot_01", true}, {"Outside.SSS", "bb_Hot_air06", "Teapot_01", true},
      {"units.SSS", "Son", "Son_dummy", true},         {"units.SSS", "Daughter", "Daughter_dummy", true},
      {"units.SSS", "Son_armature#RL_BoneRoot", "Son_dummy", false},
      {"units.SSS", "Daughter_armature#CC_Base_Hip", "Daughter_armature#RL_BoneRoot", false},
      {"Skybox.sss", "Skybox_Front", "", true},        {"Skybox.sss", "Skybox_Bottom", "", true},
  };
  for (const Case& c : cases) {
    const ScenePack::GeomObject* node = FindNode(LoadScene(c.file), c.name);
    ASSERT_NE(node, nullptr) << c.file << " " << c.name;
    EXPECT_EQ(node->object().parentname(), c.parent) << c.name;
    EXPECT_EQ(node->meshframe_size() > 0, c.mesh) << c.name;
    EXPECT_GE(node->object().matrixframe_size(), 1) << c.name;
  }
  // Materials the scene picks by name: the mirror floor, glass, and bump materials ("<x>_<y> <z>").
  struct MaterialCase {
    const char* file;
    const char* name;
    const char* map;  // a map it must hold
  } materials[] = {
      {"lumivale.sss", "Floor_01", "Diffuse"},         {"lumivale.sss", "Water01", "Bump"},
      {"lumivale.sss", "Glass_lamp_01", "Diffuse"},    {"lumivale.sss", "Window_glass_01", "Diffuse"},
      {"lumivale.sss", "Tea_water_01", "Diffuse"},     {"lumivale.sss", "Furniture_glass_01", "Diffuse"},
      {"lumivale.sss", "Clock_glass_01", "Diffuse"},   {"lumivale.sss", "Bump_Rock stone", "Bump"},
      {"lumivale.sss", "Bump_Plaster wall", "Light"},  {"Outside.SSS", "Bump_Bark tree", "Bump"},
  };
  for (const MaterialCase& c : materials) {
    const ScenePack::Material* m = FindMaterial(LoadScene(c.file), c.name);
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_TRUE(std::any_of(m->texturemap().begin(), m->texturemap().end(),
                            [&](const ScenePack::TextureMap& map) { return map.typename_() == c.map; }))
        << c.name << " lacks " << c.map;
  }
  // The lights, the environment and the meter: one unit apart.
  const ScenePack::Scene& package = LoadScene("lumivale.sss");
  std::map<std::string, const ScenePack::Light*> lights;
  for (const auto& l : package.light()) lights[l.object().name()] = &l;
  ASSERT_TRUE(lights.count("Sun") && lights.count("Light_Lamp_01") && lights.count("Light_Sky_01"));
  EXPECT_EQ(lights["Sun"]->type(), ScenePack::Light::DIRECTIONAL);
  EXPECT_GT(lights["Light_Lamp_01"]->excludedobject_size(), 0);
  EXPECT_GT(package.environment().ambientexcludedobject_size(), 0);
  const auto objects = Objects(package);
  const D3DXVECTOR3 a = Row(WorldAt(objects, "Dummy_meter01"), 3), b = Row(WorldAt(objects, "Dummy_meter02"), 3);
  EXPECT_NEAR(Length(a - b), 1.0f, 1e-5f);
}

TEST(SceneContent, NamesAreUniqueMeshesSmallAndTexturesResolve) {
  std::set<std::string> names;
  const std::set<std::string> shared = {"Environment.dds", "Specular.dds", "Water_bump.dds"};
  std::set<std::string> slots, mixModes;
  for (const char* file : {"lumivale.sss", "Outside.SSS", "units.SSS", "Cameras.SSS", "Skybox.sss"}) {
    const ScenePack::Scene& scene = LoadScene(file);
    ASSERT_TRUE(scene.IsInitialized()) << file;
    for (const auto& o : Objects(scene)) {
      if (std::string(file) != "Skybox.sss") {
        EXPECT_TRUE(names.insert(o.first).second) << file << " " << o.first;
      }
    }
    std::set<std::string> embedded;
    for (const auto& t : scene.textureimage()) embedded.insert(t.name());
    for (const auto& m : scene.material()) {
      if (m.has_metadata()) {
        std::smatch match;
        if (std::regex_search(m.metadata(), match, std::regex("\"diffuseMixMode\": \"([A-Z]+)\""))) mixModes.insert(match[1]);
      }
      for (const auto& map : m.texturemap()) {
        slots.insert(map.typename_());
        for (const auto& t : map.texture()) EXPECT_TRUE(embedded.count(t) || shared.count(t)) << file << " " << t;
      }
    }
    for (const auto& g : scene.geomobject())
      for (const auto& f : g.meshframe())
        for (const auto& mesh : f.mesh()) {
          EXPECT_LE(mesh.numvertices(), 65535) << g.object().name();
          EXPECT_EQ(mesh.vertices().size() % std::max(1, mesh.numvertices()), 0u) << g.object().name();
        }
  }
  EXPECT_EQ(slots, (std::set<std::string>{"Diffuse", "Diffuse2", "Diffuse3", "Bump", "Environment", "Alpha", "Light",
                                          "DiffuseAlpha", "EnvAlpha"}));
  EXPECT_EQ(mixModes, (std::set<std::string>{"MULTIPLY", "OVERLAY", "ADD", "COLOR", "SCREEN"}));
}

TEST(SceneContent, ListPatternsEachMatchAnObjectOfTheMainScene) {
  std::vector<std::string> names;
  for (const char* file : {"lumivale.sss", "Outside.SSS", "units.SSS"})
    for (const auto& o : Objects(LoadScene(file))) names.push_back(o.first);
  for (const char* list : {"alphablend_enable.txt", "fog_disable.txt", "blendadd_enable.txt", "FloorReflectionObjects.txt",
                           "UnderwaterObjects.txt", "AbovewaterObjects.txt"}) {
    const std::string text = ReadFile(std::string(LUMIVALE_PLAYER_FOLDER) + "/" + list);
    ASSERT_FALSE(text.empty()) << list;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      const std::regex pattern(line);
      EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) { return std::regex_match(n, pattern); }))
          << list << ": " << line;
    }
  }
  // The occluder is hidden by its name alone: no list may draw it.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find("Occluder") != n.npos; }), 1);
}

TEST(SceneContent, CamerasFollowTheSelectorsRules) {
  const ScenePack::Scene& scene = LoadScene("Cameras.SSS");
  const auto objects = Objects(scene);
  const std::map<std::string, float> tuning = TuningValues();
  std::map<int, int> groups;
  std::set<std::string> cameras;
  const std::regex selectable("Camera_(\\d+)_(\\d+)");
  for (const auto& camera : scene.camera()) {
    const std::string& name = camera.object().name();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, selectable)) << name;
    ++groups[std::stoi(m[1])];
    cameras.insert(name);
    const auto& keys = camera.object().matrixframe();
    EXPECT_EQ(keys.Get(0).time(), 0);
    EXPECT_EQ(keys.Get(keys.size() - 1).time(), 33333) << name;
    const D3DXMATRIX p = ToMatrix(camera.projectionmatrix());
    const float zn = -p._43 / p._33, zf = p._33 * zn / (p._33 - 1);
    EXPECT_NEAR(p._22 / p._11, 16.0f / 9.0f, 1e-4f) << name;
    EXPECT_NEAR(zn, 0.1f, 1e-4f) << name;
    EXPECT_NEAR(zf, 1000.0f, 1.0f) << name;
    ASSERT_NE(FindNode(scene, name + "_target"), nullptr) << name;
    EXPECT_EQ(FindNode(scene, name + "_target")->meshframe_size(), 0) << name;
    // Path length over the tuned speed is the cycle the selector plays.
    float length = 0;
    for (int k = 1; k < keys.size(); ++k) {
      const D3DXVECTOR3 d = Row(ToMatrix(keys.Get(k).matrix()), 3) - Row(ToMatrix(keys.Get(k - 1).matrix()), 3);
      length += D3DXVec3Length(&d);
    }
    ASSERT_TRUE(tuning.count("CameraSelector.Speeds." + name)) << name;
    const float speed = tuning.at("CameraSelector.Speeds." + name);
    EXPECT_GE(speed, 0.015f);
    EXPECT_LE(speed, 0.05f);
    EXPECT_GE(length / speed, 25.0f) << name;
    EXPECT_LE(length / speed, 45.0f) << name;
    for (const auto& key : keys) {
      const D3DXVECTOR3 at = Row(ToMatrix(key.matrix()), 3);
      EXPECT_LT(std::max({std::fabs(at.x), std::fabs(at.y), std::fabs(at.z)}), 400.0f) << name << ": outside the sky box";
    }
    // The camera looks along local -Z: towards its target at the start.
    const D3DXMATRIX first = ToMatrix(keys.Get(0).matrix());
    const D3DXVECTOR3 target = Row(ToMatrix(FindNode(scene, name + "_target")->object().matrixframe(0).matrix()), 3);
    EXPECT_LT(AngleDeg(-Row(first, 2), target - Row(first, 3)), 0.5f) << name;
  }
  EXPECT_EQ(groups, (std::map<int, int>{{1, 5}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}));
  // Tuning lines for exactly these cameras.
  std::set<std::string> tunedSpeeds, tunedSettings, cycled;
  for (const auto& t : tuning) {
    const std::string& key = t.first;
    if (key.rfind("CameraSelector.Speeds.", 0) == 0) tunedSpeeds.insert(key.substr(22));
    if (key.rfind("CameraSettings.", 0) == 0) tunedSettings.insert(key.substr(15, 12));
    if (key.rfind("CameraSelector.CycleTimes.", 0) == 0) cycled.insert(key.substr(26));
  }
  EXPECT_EQ(tunedSpeeds, cameras);
  EXPECT_EQ(tunedSettings, cameras);
  for (const std::string& c : cycled) EXPECT_EQ(c.substr(0, 10), "Camera_06_") << c;
  for (const std::string& c : cameras)
    for (const char* suffix : {"Start.FOV", "End.FOV", "Start.Exposure", "End.Exposure", "Start.Bloom.Threshold",
                               "End.Bloom.Threshold", "Start.Bloom.Range", "End.Bloom.Range", "Start.Bloom.Strength",
                               "End.Bloom.Strength", "Start.Bloom.Blur", "End.Bloom.Blur", "Start.Position", "End.Position"})
      EXPECT_TRUE(tuning.count("CameraSettings." + c + "." + suffix)) << c << " " << suffix;
}

TEST(SceneContent, FiguresAreSkinnedWithTheirArmaturesAndClips) {
  const ScenePack::Scene& scene = LoadScene("units.SSS");
  const auto objects = Objects(scene);
  struct Person {
    const char* name;
    int lastFrame;
    std::vector<std::pair<int, int>> loops;  // Walk, Run, SkipWalk, Stand
  } people[] = {{"Daughter", 1643, {{0, 198}, {199, 245}, {246, 397}, {724, 1643}}},
                {"Son", 1766, {{0, 198}, {199, 245}, {246, 397}, {706, 1766}}}};
  for (const Person& p : people) {
    const std::string n = p.name;
    const ScenePack::GeomObject* skin = FindNode(scene, n);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(ToMatrix(skin->object().matrixframe(0).matrix()), IdentityMatrix());
    for (const auto& mesh : skin->meshframe(0).mesh()) {
      EXPECT_EQ(mesh.vertexformat(), 0x111C);
      ASSERT_EQ(mesh.vertices().size(), static_cast<size_t>(mesh.numvertices()) * 48);
      EXPECT_LE(mesh.bone_size(), 61);
      for (const auto& bone : mesh.bone()) EXPECT_TRUE(objects.count(bone.name())) << bone.name();
      for (int v = 0; v < mesh.numvertices(); ++v) {
        float betas[3];
        unsigned char index[4];
        std::memcpy(betas, mesh.vertices().data() + v * 48 + 12, 12);
        std::memcpy(index, mesh.vertices().data() + v * 48 + 24, 4);
        const float weights[4] = {betas[0], betas[1], betas[2], 1 - betas[0] - betas[1] - betas[2]};
        for (int k = 0; k < 4; ++k) {
          EXPECT_GE(weights[k], -1e-5f);
          if (weights[k] > 1e-5f) {
            EXPECT_LT(index[k], mesh.bone_size());
          }
        }
      }
    }
    // The view-direction dummy under the neck: forward = the figure's -Y, up = Z, in the bind pose.
    const std::string view = n + "_viewdirection_dummy";
    ASSERT_TRUE(objects.count(view));
    EXPECT_EQ(objects.at(view)->parentname(), n + "_armature#CC_Base_NeckTwist02");
    const D3DXMATRIX world = WorldAt(objects, view), dummy = WorldAt(objects, n + "_dummy");
    EXPECT_LT(AngleDeg(Row(world, 0), -Row(dummy, 1)), 5.0f);
    EXPECT_LT(AngleDeg(Row(world, 2), D3DXVECTOR3(0, 0, 1)), 5.0f);
    // Every bone keys the last frame; the root stays put; the looping clips end on their first pose.
    int bones = 0;
    for (const auto& o : objects) {
      if (o.first.rfind(n + "_armature#", 0) != 0) continue;
      ++bones;
      const auto& keys = o.second->matrixframe();
      ASSERT_EQ(keys.size(), p.lastFrame + 1) << o.first;
      EXPECT_EQ(keys.Get(p.lastFrame).time(), FrameTime(p.lastFrame));
      for (const auto& loop : p.loops) {
        const D3DXMATRIX a = ToMatrix(keys.Get(loop.first).matrix()), b = ToMatrix(keys.Get(loop.second).matrix());
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-4f) << o.first << " frames " << loop.first << "-" << loop.second;
      }
      if (o.first == n + "_armature#RL_BoneRoot") {
        for (const auto& key : keys) EXPECT_EQ(ToMatrix(key.matrix()), IdentityMatrix());
      }
    }
    EXPECT_GE(bones, 20);
    EXPECT_LE(bones, 61);
    // Feet on the ground and the figure's height in the bind pose.
    float low = 1e9f, high = -1e9f;
    for (const auto& mesh : skin->meshframe(0).mesh())
      for (int v = 0; v < mesh.numvertices(); ++v) {
        float z;
        std::memcpy(&z, mesh.vertices().data() + v * 48 + 8, 4);
        low = std::min(low, z), high = std::max(high, z);
      }
    EXPECT_NEAR(low, 0.0f, 0.03f) << n;
    EXPECT_NEAR(high, n == "Son" ? 1.75f : 1.5f, 0.05f) << n;
  }
}

TEST(SceneContent, WalkingPathsAreClosedAndOnTheWalkSurface) {
  const ScenePack::Scene& units = LoadScene("units.SSS");
  const ScenePack::GeomObject* surface = FindNode(LoadScene("lumivale.sss"), "Walk_surface_01");
  ASSERT_NE(surface, nullptr);
  const ScenePack::Mesh& mesh = surface->meshframe(0).mesh(0);
  const int stride = static_cast<int>(mesh.vertices().size()) / mesh.numvertices();
  auto vertex = [&](int i) {
    D3DXVECTOR3 p;
    std::memcpy(&p, mesh.vertices().data() + i * stride, 12);
    return p;
  };
  auto heightAt = [&](float x, float y, float* z) {
    for (int t = 0; t + 2 < mesh.numindices(); t += 3) {
      uint16_t idx[3];
      std::memcpy(idx, mesh.indices().data() + t * 2, 6);
      const D3DXVECTOR3 a = vertex(idx[0]), b = vertex(idx[1]), c = vertex(idx[2]);
      const float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
      const float l1 = ((b.y - c.y) * (x - c.x) + (c.x - b.x) * (y - c.y)) / d;
      const float l2 = ((c.y - a.y) * (x - c.x) + (a.x - c.x) * (y - c.y)) / d;
      if (l1 >= -1e-4f && l2 >= -1e-4f && l1 + l2 <= 1 + 1e-4f) {
        *z = l1 * a.z + l2 * b.z + (1 - l1 - l2) * c.z;
        return true;
      }
    }
    return false;
  };
  for (const char* person : {"Son", "Daughter"}) {
    const std::regex pattern(std::string("Instance[0-9]+#Dummy_") + person + "_path");
    std::vector<std::string> names;
    for (const auto& o : Objects(units))
      if (std::regex_match(o.first, pattern)) names.push_back(o.first);
    std::sort(names.begin(), names.end());  // byte order, as the script takes them
    ASSERT_GE(names.size(), 4u) << person;
    const auto objects = Objects(units);
    const D3DXVECTOR3 first = Row(WorldAt(objects, names.front()), 3), last = Row(WorldAt(objects, names.back()), 3);
    EXPECT_LT(Length(first - last), 1e-4f) << person;
    for (const std::string& n : names) {
      const D3DXVECTOR3 p = Row(WorldAt(objects, n), 3);
      float z = 0;
      ASSERT_TRUE(heightAt(p.x, p.y, &z)) << n;
      EXPECT_NEAR(p.z, z, 0.1f) << n;
    }
  }
}

TEST(SceneContent, WaterRaysSunAndSteamHaveTheirMaps) {
  const ScenePack::Scene& package = LoadScene("lumivale.sss");
  const ScenePack::GeomObject* water = FindNode(package, "Water01");
  ASSERT_NE(water, nullptr);
  EXPECT_EQ(water->meshframe(0).mesh(0).vertexformat(), 0x112);
  const ScenePack::Material* waterMaterial = FindMaterial(package, water->meshframe(0).mesh(0).materialname());
  ASSERT_NE(waterMaterial, nullptr);
  EXPECT_EQ(waterMaterial->name().find(' '), std::string::npos);
  EXPECT_TRUE(std::any_of(waterMaterial->texturemap().begin(), waterMaterial->texturemap().end(),
                          [](const ScenePack::TextureMap& m) { return m.typename_() == "Bump"; }));

  const ScenePack::Scene& outside = LoadScene("Outside.SSS");
  for (int i = 1; i <= 64; ++i) {
    const std::string name = std::string("bb_Ray") + (i < 10 ? "0" : "") + std::to_string(i);
    const ScenePack::GeomObject* ray = FindNode(outside, name);
    ASSERT_NE(ray, nullptr) << name;
    const ScenePack::Material* m = FindMaterial(outside, ray->meshframe(0).mesh(0).materialname());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->texturemap_size(), 1);
    EXPECT_EQ(m->texturemap(0).typename_(), "DiffuseAlpha");
  }
  // One sun direction: the light shines along its local -Z, the holder stands towards the sun, the
  // rays run along the light.
  const auto packageObjects = Objects(package), outsideObjects = Objects(outside);
  const D3DXVECTOR3 towardsSun = Row(WorldAt(packageObjects, "Sun"), 2);
  EXPECT_LT(AngleDeg(Row(WorldAt(outsideObjects, "bb2_Sun_holder"), 3), towardsSun), 0.5f);
  EXPECT_LT(AngleDeg(towardsSun, D3DXVECTOR3(0, -std::cos(D3DXToRadian(15.0f)), std::sin(D3DXToRadian(15.0f)))), 0.5f);
  EXPECT_LT(AngleDeg(Row(WorldAt(outsideObjects, "bb_Ray17"), 2), -towardsSun), 0.5f);
  const ScenePack::Material* sun = FindMaterial(outside, FindNode(outside, "Sun_01")->meshframe(0).mesh(0).materialname());
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(sun->texturemap(0).typename_(), "Diffuse");
  for (int i = 1; i <= 6; ++i) {
    const ScenePack::GeomObject* steam = FindNode(outside, "bb_Hot_air0" + std::to_string(i));
    ASSERT_NE(steam, nullptr);
    const ScenePack::Material* m = FindMaterial(outside, steam->meshframe(0).mesh(0).materialname());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->texturemap(0).typename_(), "Diffuse");
    EXPECT_EQ(m->texturemap(0).texture_size(), 16);
  }
  // The pendulum swings in a loop: its last key is its first.
  const auto& swing = FindNode(package, "Pendulum_01")->object().matrixframe();
  ASSERT_GE(swing.size(), 2);
  const D3DXMATRIX a = ToMatrix(swing.Get(0).matrix()), b = ToMatrix(swing.Get(swing.size() - 1).matrix());
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-5f);
}
