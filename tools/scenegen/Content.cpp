#include "tools/scenegen/Content.h"

#include "tools/scenegen/World.h"

namespace scenebuild {

const char* const kEnvironmentTexture = "Environment.dds";
const char* const kSpecularTexture = "Specular.dds";
const char* const kWaterBumpTexture = "Water_bump.dds";

std::set<std::string> SharedTextures() { return {kEnvironmentTexture, kSpecularTexture, kWaterBumpTexture}; }

namespace {
std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string Encode(const std::string& name, const Image& image, bool withAlpha) {
  const std::string ext = Extension(name);
  if (ext == "png") return WritePng(image);
  if (ext == "tga") return WriteTga(image);
  if (ext == "jpg") return WriteJpeg(image, 90);
  return WriteDds(image, withAlpha ? DdsFormat::Dxt5 : DdsFormat::Dxt1);
}
}  // namespace

std::string Texture(SceneBuilder& scene, const std::string& name, Pattern pattern, int size, bool withAlpha) {
  if (!scene.HasTextureImage(name)) scene.AddTextureImage(name, Encode(name, MakePattern(pattern, size, name), withAlpha));
  return name;
}

std::string NormalTexture(SceneBuilder& scene, const std::string& name, Pattern pattern, int size, float strength) {
  // Normal maps stay uncompressed: block compression bends their unit vectors.
  if (!scene.HasTextureImage(name)) {
    const Image image = MakeNormalMap(pattern, size, name, strength);
    scene.AddTextureImage(name, Extension(name) == "png" ? WritePng(image) : WriteDds(image, DdsFormat::A8R8G8B8));
  }
  return name;
}

std::string MaskTexture(SceneBuilder& scene, const std::string& name, Pattern pattern, int size) {
  if (!scene.HasTextureImage(name)) scene.AddTextureImage(name, Encode(name, MakeAlphaMask(pattern, size, name), true));
  return name;
}

void DrapeOnGround(MeshData& mesh, float offset) {
  for (size_t i = 0; i < mesh.position.size(); ++i) {
    D3DXVECTOR3& p = mesh.position[i];
    p.z = GroundHeight(p.x, p.y) + offset;
  }
  mesh.normal.resize(mesh.position.size());
  for (size_t i = 0; i < mesh.position.size(); ++i) mesh.normal[i] = GroundNormal(mesh.position[i].x, mesh.position[i].y);
}

void AddLightMapSet(MeshData& mesh) {
  mesh.uv1.clear();
  for (const D3DXVECTOR3& p : mesh.position) {
    mesh.uv1.push_back(D3DXVECTOR2((p.x + kTerrainHalf) / (2 * kTerrainHalf), (kTerrainHalf - p.y) / (2 * kTerrainHalf)));
  }
}

std::string MixMetadata(const std::string& mode, int index) {
  return "{\"diffuseMixMode\": \"" + mode + "\", \"diffuseMixIndex\": " + std::to_string(index) + "}";
}

Output Finish(SceneBuilder& scene) {
  Output out;
  out.name = scene.FileName();
  out.error = scene.Check();
  if (out.error.empty()) {
    out.bytes = scene.Serialize();
    out.objects = scene.ObjectNames();
  }
  return out;
}

}  // namespace scenebuild
