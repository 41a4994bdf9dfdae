#include "support/scene_fixture.h"

#include "tools/scenegen/Images.h"
#include "tools/scenegen/SceneBuilder.h"

#include <cmath>
#include <fstream>

// Mesh records, pictures and file bytes come from the scene builder library the generator uses, so
// fixtures and generated content are written by one writer.
namespace scenefixture {

Matrix16 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Matrix16 Translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

Matrix16 PerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
  const float h = 1.0f / std::tan(fovY / 2.0f);
  const float w = h / aspect;
  return {w, 0, 0, 0, 0, h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0};
}

void SetMatrix(ScenePack::Matrix* out, const Matrix16& m) {
  out->clear_values();
  for (float v : m) out->add_values(v);
}

void SetColor(ScenePack::Color* out, float r, float g, float b, float a) {
  *out = scenebuild::MakeColor(r, g, b, a);
}

void SetNode(ScenePack::ObjectProperties* node, const std::string& name, const std::string& parent,
             const std::vector<std::pair<int, Matrix16>>& frames, int animEnd) {
  node->set_name(name);
  if (!parent.empty()) node->set_parentname(parent);
  if (frames.empty()) {
    ScenePack::MatrixFrame* frame = node->add_matrixframe();
    frame->set_time(0);
    SetMatrix(frame->mutable_matrix(), Identity());
  }
  for (const auto& f : frames) {
    ScenePack::MatrixFrame* frame = node->add_matrixframe();
    frame->set_time(f.first);
    SetMatrix(frame->mutable_matrix(), f.second);
  }
  if (animEnd) node->set_animtimeend(animEnd);
}

ScenePack::Light* AddLight(ScenePack::Scene& scene, const std::string& name, ScenePack::Light::Type type, float range,
                           const std::string& parent) {
  ScenePack::Light* light = scene.add_light();
  SetNode(light->mutable_object(), name, parent);
  light->set_type(type);
  SetColor(light->mutable_diffuse(), 1, 1, 1, 1);
  SetColor(light->mutable_specular(), 1, 1, 1, 1);
  SetColor(light->mutable_ambient(), 0, 0, 0, 1);
  if (type != ScenePack::Light::DIRECTIONAL) {
    light->set_range(range);
    light->set_attenconst(1.0f);
  }
  if (type == ScenePack::Light::SPOT) {
    light->set_theta(0.5f);
    light->set_phi(1.0f);
    light->set_falloff(1.0f);
  }
  return light;
}

ScenePack::Camera* AddCamera(ScenePack::Scene& scene, const std::string& name, const Matrix16& projection,
                             const std::string& parent) {
  ScenePack::Camera* camera = scene.add_camera();
  SetNode(camera->mutable_object(), name, parent);
  SetMatrix(camera->mutable_projectionmatrix(), projection);
  return camera;
}

ScenePack::Material* AddMaterial(ScenePack::Scene& scene, const std::string& name,
                                 const std::vector<std::string>& textures, const std::string& typeName) {
  ScenePack::Material* material = scene.add_material();
  material->set_name(name);
  SetColor(material->mutable_diffuse(), 1, 1, 1, 1);
  SetColor(material->mutable_ambient(), 1, 1, 1, 1);
  SetColor(material->mutable_specular(), 0, 0, 0, 1);
  SetColor(material->mutable_emissive(), 0, 0, 0, 1);
  material->set_power(10.0f);
  material->set_twosided(false);
  if (!textures.empty()) {
    ScenePack::TextureMap* map = material->add_texturemap();
    map->set_typename_(typeName);
    map->set_texcoordchannel(0);
    for (const std::string& t : textures) map->add_texture(t);
  }
  return material;
}

std::string PngImage(uint32_t argb) {
  scenebuild::Image image(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = image.At(x, y);
      p[0] = static_cast<uint8_t>(argb >> 16);
      p[1] = static_cast<uint8_t>(argb >> 8);
      p[2] = static_cast<uint8_t>(argb);
      p[3] = static_cast<uint8_t>(argb >> 24);
    }
  }
  return scenebuild::WritePng(image);
}

void AddImage(ScenePack::Scene& scene, const std::string& name, uint32_t argb) {
  ScenePack::TextureImage* image = scene.add_textureimage();
  image->set_name(name);
  image->set_data(PngImage(argb));
}

void FillMesh(ScenePack::Mesh* mesh, const MeshSpec& spec) {
  // The scene builder's writer, with zero blend weights and bone bytes.
  scenebuild::MeshData data;
  const size_t count = spec.positions.size() / 3;
  for (size_t v = 0; v < count; ++v)
    data.position.emplace_back(spec.positions[v * 3], spec.positions[v * 3 + 1], spec.positions[v * 3 + 2]);
  data.weight.assign(count, {0, 0, 0, 0});
  data.bone.assign(count, {0, 0, 0, 0});
  data.index.assign(spec.indices.begin(), spec.indices.end());
  scenebuild::FillMesh(mesh, data, static_cast<int>(spec.fvf), spec.material, spec.bones);
}

MeshSpec Box(float s, const std::string& material) {
  MeshSpec spec;
  spec.material = material;
  for (int i = 0; i < 8; ++i) {
    spec.positions.push_back(i & 1 ? s : -s);
    spec.positions.push_back(i & 2 ? s : -s);
    spec.positions.push_back(i & 4 ? s : -s);
  }
  spec.indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  return spec;
}

MeshSpec Pane(float s, const std::string& material) {
  MeshSpec spec;
  spec.material = material;
  spec.positions = {-s, -s, 0, s, -s, 0, s, s, 0, -s, s, 0};
  spec.indices = {0, 1, 2, 0, 2, 3};
  return spec;
}

ScenePack::GeomObject* AddGeom(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                               const std::vector<MeshSpec>& meshes) {
  ScenePack::GeomObject* geom = scene.add_geomobject();
  SetNode(geom->mutable_object(), name, parent);
  if (!meshes.empty()) {
    ScenePack::MeshFrame* frame = geom->add_meshframe();
    frame->set_time(0);
    for (const MeshSpec& spec : meshes) FillMesh(frame->add_mesh(), spec);
  }
  return geom;
}

ScenePack::Scene BasicScene() {
  ScenePack::Scene scene;
  AddImage(scene, "stone.png", 0xFF808080);
  AddImage(scene, "leaf.png", 0x80FF0000);
  AddMaterial(scene, "Stone", {"stone.png"});
  AddMaterial(scene, "Leaf", {"leaf.png"}, "Alpha");
  AddLight(scene, "Sun", ScenePack::Light::DIRECTIONAL, 0.0f);
  AddLight(scene, "Lamp", ScenePack::Light::POINT, 50.0f);
  ScenePack::Light* spot = AddLight(scene, "Spot", ScenePack::Light::SPOT, 30.0f);
  spot->add_excludedobject("Box");
  AddGeom(scene, "Box", "", {Box(1.0f, "Stone")});
  AddGeom(scene, "Pane", "Box", {Pane(2.0f, "Leaf")});
  ScenePack::GeomObject* pendulum = AddGeom(scene, "Pendulum", "", {Box(0.5f, "Stone")});
  pendulum->mutable_object()->clear_matrixframe();
  SetNode(pendulum->mutable_object(), "Pendulum", "",
          {{0, Translation(0, 0, 0)}, {100, Translation(10, 0, 0)}, {200, Translation(0, 0, 0)}}, 200);
  AddGeom(scene, "bb_Tree", "", {Pane(1.0f, "Leaf")});
  AddGeom(scene, "bb2_Bush", "", {Pane(1.0f, "Leaf")});
  AddGeom(scene, "bb3Grass", "", {Pane(1.0f, "Leaf")});
  ScenePack::GeomObject* morph = AddGeom(scene, "Morph", "", {Box(1.0f, "Stone")});
  for (int f = 1; f < 3; ++f) {
    ScenePack::MeshFrame* frame = morph->add_meshframe();
    frame->set_time(f * 100);
    FillMesh(frame->add_mesh(), Box(1.0f + f, "Stone"));
  }
  AddCamera(scene, "Camera_01_01", PerspectiveFovLH(0.8f, 16.0f / 9.0f, 0.1f, 1000.0f));
  scene.mutable_camera(0)->mutable_object()->clear_matrixframe();
  SetNode(scene.mutable_camera(0)->mutable_object(), "Camera_01_01", "", {{0, Translation(0, -20, 5)}});
  AddGeom(scene, "Camera_01_01_target", "Camera_01_01", {});
  ScenePack::Environment* environment = scene.mutable_environment();
  SetColor(environment->mutable_ambient(), 1, 1, 1, 0);
  environment->add_ambientexcludedobject("Pane");
  return scene;
}

ScenePack::Scene SkinnedScene() {
  ScenePack::Scene scene;
  AddMaterial(scene, "Skin");
  MeshSpec spec = Box(1.0f, "Skin");
  spec.fvf = 0x111C;
  spec.bones = {{"Bone_A", 0}, {"Bone_B", 1}};
  ScenePack::GeomObject* body = scene.add_geomobject();
  SetNode(body->mutable_object(), "Body");
  ScenePack::MeshFrame* frame = body->add_meshframe();
  frame->set_time(0);
  FillMesh(frame->add_mesh(), spec);
  AddGeom(scene, "Bone_A", "", {});
  AddGeom(scene, "Bone_B", "Bone_A", {});
  return scene;
}

bool Write(const ScenePack::Scene& scene, const std::string& path) {
  return WriteBytes(scenebuild::SerializeScene(scene, true), path);
}

bool WriteBytes(const std::string& bytes, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace scenefixture
