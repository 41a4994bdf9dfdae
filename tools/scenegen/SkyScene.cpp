// The sky: "Skybox.sss" (six inward faces of a box round every camera), the cube maps
// "Environment.dds" and "Specular.dds", all rendered from one sky function, and the pond's
// shared bump map "Water_bump.dds".
#include <cmath>

#include "tools/scenegen/Content.h"
#include "tools/scenegen/Procedural.h"
#include "tools/scenegen/World.h"

namespace scenebuild {

namespace {

// A face of the sky box: texel (s, t) lies at centre + (2s - 1) right + (2t - 1) down.
struct SkyFace {
  const char* name;
  D3DXVECTOR3 centre, right, down;
};
const SkyFace kSkyFaces[6] = {
    {"Skybox_Front", {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {"Skybox_Back", {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}},
    {"Skybox_Left", {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  {"Skybox_Right", {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
    {"Skybox_Top", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},     {"Skybox_Bottom", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
};

D3DXVECTOR3 Tonemap(const D3DXVECTOR3& c) { return D3DXVECTOR3(std::min(c.x, 1.0f), std::min(c.y, 1.0f), std::min(c.z, 1.0f)); }

Image RenderCubeFace(int face, int size, D3DXVECTOR3 (*shade)(const D3DXVECTOR3&)) {
  Image image(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const D3DXVECTOR3 c = Tonemap(shade(CubeFaceDirection(face, (x + 0.5f) / size, (y + 0.5f) / size)));
      image.Set(x, y, c.x, c.y, c.z);
    }
  }
  return image;
}

D3DXVECTOR3 Highlight(const D3DXVECTOR3& d) {
  // The sun's highlight on a dark ground: glass adds this map whole and other surfaces by their
  // reflection factor, so the sky reaches them through the environment map alone. A dim copy of
  // the sky and a little grain keep every face from being flat.
  const D3DXVECTOR3 sun = SunDirection();
  const float c = std::max(0.0f, D3DXVec3Dot(&d, &sun));
  // Kept below 1 so the highlight's peak is a single texel on the sun, not a clipped plateau.
  const float grain = 0.02f * Fbm(d.x * 4 + d.z * 2, d.y * 4 - d.z * 3, 71u, 3);
  return Tonemap(SkyColor(d)) * 0.04f + D3DXVECTOR3(grain, grain, grain) +
         D3DXVECTOR3(1.0f, 0.95f, 0.85f) * (0.6f * std::pow(c, 400.0f) + 0.08f * std::pow(c, 40.0f));
}

}  // namespace

Output BuildSkybox() {
  SceneBuilder s("Skybox.sss");
  const int size = 1024;
  for (const SkyFace& f : kSkyFaces) {
    Image image(size, size);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        D3DXVECTOR3 d = f.centre + f.right * (2 * (x + 0.5f) / size - 1) + f.down * (2 * (y + 0.5f) / size - 1);
        D3DXVec3Normalize(&d, &d);
        const D3DXVECTOR3 c = Tonemap(SkyColor(d));
        image.Set(x, y, c.x, c.y, c.z);
      }
    }
    const std::string texture = std::string(f.name) + ".dds";
    s.AddTextureImage(texture, WriteDds(image, DdsFormat::Dxt1));
    ScenePack::Material& m = s.AddMaterial(f.name, D3DXCOLOR(0, 0, 0, 1), {{"Diffuse", {texture}, 0, 0x28, true}});
    *m.mutable_emissive() = MakeColor(1, 1, 1, 1);
    m.set_twosided(true);
    // Corners (s, t) = (0, 0), (1, 0), (1, 1), (0, 1); the faces are seen from inside.
    MeshData quad;
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : st) {
      quad.position.push_back((f.centre + f.right * (2 * c[0] - 1) + f.down * (2 * c[1] - 1)) * kSkyHalf);
      quad.normal.push_back(-f.centre);
      quad.uv0.push_back(D3DXVECTOR2(c[0], c[1]));
    }
    quad.index = {0, 2, 1, 0, 3, 2};
    s.AddMesh(s.AddNode(f.name, "", Identity()), quad, kFvfStatic, f.name);
  }
  return Finish(s);
}

Output BuildEnvironmentCube() {
  std::vector<Image> faces;
  for (int face = 0; face < 6; ++face) faces.push_back(RenderCubeFace(face, 256, SkyColor));
  return Output{kEnvironmentTexture, WriteCubeDds(faces, DdsFormat::Dxt1), {}, ""};
}

Output BuildSpecularCube() {
  std::vector<Image> faces;
  for (int face = 0; face < 6; ++face) faces.push_back(RenderCubeFace(face, 64, Highlight));
  return Output{kSpecularTexture, WriteCubeDds(faces, DdsFormat::A8R8G8B8), {}, ""};
}

Output BuildWaterBump() {
  return Output{kWaterBumpTexture, WriteDds(MakeNormalMap(Pattern::WaterColour, 256, kWaterBumpTexture, 4.0f),
                                            DdsFormat::A8R8G8B8), {}, ""};
}

}  // namespace scenebuild
