// "Outside.SSS": trees, grass, bushes, the far hills, the sun, the sun rays and the tea's steam.
#include <algorithm>
#include <cmath>

#include "tools/scenegen/Content.h"
#include "tools/scenegen/Procedural.h"
#include "tools/scenegen/World.h"

namespace scenebuild {

namespace {

// True where nothing should grow: the pond, the waterfall bank, the pavilion, the walking loops.
bool Keep(float x, float y) {
  const float dx = x - kPondX, dy = y - kPondY;
  if (dx * dx + dy * dy < (kPondRadius + 3) * (kPondRadius + 3)) return true;
  if (std::fabs(x - kFallX) < 10 && y < kFallY + 3) return true;
  if (std::fabs(x - kPavilionX) < kPavilionHalfX + 2 && std::fabs(y - kPavilionY) < kPavilionHalfY + 2) return true;
  for (const auto& path : {SonPath(), DaughterPath()}) {
    for (const D3DXVECTOR3& p : path) {
      if ((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) < 9.0f) return true;
    }
  }
  return false;
}

D3DXVECTOR2 Place(Random& random, float r0, float r1) {
  for (;;) {
    const float a = random.Range(0, 2 * D3DX_PI), r = random.Range(r0, r1);
    const float x = r * std::cos(a), y = r * std::sin(a) + 2.0f;
    if (!Keep(x, y)) return D3DXVECTOR2(x, y);
  }
}

// Crossed vertical cards: leaves, grass tufts.
MeshData Cards(int count, float width, float height, float lift) {
  MeshData m;
  for (int i = 0; i < count; ++i) {
    const D3DXMATRIX stand = Multiply(Multiply(RotationX(D3DX_PI / 2), RotationZ(D3DX_PI * i / count)),
                                      Translation(0, 0, lift + height / 2));
    m.Append(MakeQuad(width, height), stand);
  }
  return m;
}

void AddTrees(SceneBuilder& s) {
  s.AddMaterial("Bump_Bark tree", D3DXCOLOR(1, 1, 1, 1),
                {{"Diffuse", {Texture(s, "Bark.dds", Pattern::Bark, 256)}},
                 {"Bump", {NormalTexture(s, "Bark_normal.dds", Pattern::Bark, 256, 5.0f)}}});
  // The leaves' alpha is merged into their colour (address bit 1 on the diffuse map).
  // Crossed cards, seen from both sides.
  s.AddMaterial("Leaves", D3DXCOLOR(1, 1, 1, 1),
                {{"Diffuse", {Texture(s, "Leaves.png", Pattern::Leaves, 256)}, 0, 2, true},
                 {"Alpha", {MaskTexture(s, "Leaves_alpha.png", Pattern::Leaves, 256)}}})
      .set_twosided(true);
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "Tree_" + Two(i);
    Random random(name);
    const D3DXVECTOR2 at = Place(random, 18.0f, 50.0f);
    const float height = random.Range(5.0f, 8.0f);
    const float ground = GroundHeight(at.x, at.y);
    s.AddMesh(s.AddNode(name, "", Translation(at.x, at.y, ground - 0.1f)),
              MakeCylinder(0.28f, 0.12f, height, 10, 0.5f), kFvfStatic, "Bump_Bark tree");
    MeshData crown;
    for (int k = 0; k < 5; ++k) {
      const float a = random.Range(0, 2 * D3DX_PI), r = random.Range(0.3f, 1.4f);
      crown.Append(Cards(3, 3.2f, 2.6f, 0), Translation(r * std::cos(a), r * std::sin(a), height * 0.55f + k * 0.55f));
    }
    s.AddMesh(s.AddNode("Leaves_" + Two(i), name, Identity()), crown, kFvfStatic, "Leaves");
  }
}

void AddGround(SceneBuilder& s) {
  s.AddMaterial("Grass_blades", D3DXCOLOR(1, 1, 1, 1),
                {{"DiffuseAlpha", {Texture(s, "Grass_blades.tga", Pattern::GrassBlades, 128)}}})
      .set_twosided(true);  // crossed cards
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "Grass_" + Two(i);
    Random random(name);
    MeshData patch;
    for (int k = 0; k < 14; ++k) {
      const D3DXVECTOR2 at = Place(random, 8.0f, 35.0f);
      patch.Append(Cards(2, 0.8f, 0.45f, 0), Translation(at.x, at.y, GroundHeight(at.x, at.y) - 0.02f));
    }
    s.AddMesh(s.AddNode(name, "", Identity()), patch, kFvfStatic, "Grass_blades");
  }
  s.AddMaterial("Bush", D3DXCOLOR(1, 1, 1, 1),
                {{"Diffuse", {Texture(s, "Bush.dds", Pattern::Leaves, 256)}}, {"Diffuse2", {Texture(s, "Moss.dds", Pattern::Moss, 128)}}},
                MixMetadata("COLOR", 1));
  for (int i = 1; i <= 8; ++i) {
    const std::string name = "Bush_" + Two(i);
    Random random(name);
    const D3DXVECTOR2 at = Place(random, 12.0f, 40.0f);
    MeshData bush = MakeSphere(1.0f, 8, 12);
    const uint32_t seed = static_cast<uint32_t>(NameHash(name));
    for (D3DXVECTOR3& p : bush.position) {
      const float k = 0.8f + 0.4f * Fbm(p.x * 2 + 3, p.y * 2 + p.z, seed, 3);
      p = D3DXVECTOR3(p.x * 1.3f * k, p.y * 1.1f * k, std::max(p.z, -0.2f) * 0.9f * k);
    }
    bush.ComputeNormals();
    s.AddMesh(s.AddNode(name, "", Translation(at.x, at.y, GroundHeight(at.x, at.y))), bush, kFvfStatic, "Bush");
  }
  // Far hills around the terrain.
  s.AddMaterial("Hills", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {Texture(s, "Hills.dds", Pattern::Hills, 256)}}});
  MeshData hills;
  const int sides = 96;
  for (int i = 0; i <= sides; ++i) {
    const float a = 2 * D3DX_PI * i / sides;
    // Lower towards the sun (-Y), so that the glare cameras see it stand clear above the ridge.
    const float towardSun = std::max(0.0f, -std::sin(a));
    const float peak = (25.0f + 45.0f * Fbm(std::cos(a) * 3 + 5, std::sin(a) * 3 + 5, 41u, 4)) *
                       (1.0f - 0.6f * towardSun * towardSun);
    const float radii[3] = {110.0f, 200.0f, 300.0f}, heights[3] = {0.0f, peak, peak * 0.4f};
    for (int r = 0; r < 3; ++r) {
      hills.position.push_back(D3DXVECTOR3(radii[r] * std::cos(a), radii[r] * std::sin(a), heights[r] - 2.0f));
      hills.uv0.push_back(D3DXVECTOR2(i * 0.25f, r * 1.0f));
    }
    if (i < sides) {
      for (uint32_t r = 0; r < 2; ++r) {
        const uint32_t b = 3 * i + r;
        // Facing the middle, so that their normals point inwards and up, towards the light.
        hills.AddTriangle(b, b + 1, b + 4);
        hills.AddTriangle(b, b + 4, b + 3);
      }
    }
  }
  hills.ComputeNormals();
  s.AddMesh(s.AddNode("Hills_01", "", Identity()), hills, kFvfStatic, "Hills");
}

void AddSunAndRays(SceneBuilder& s) {
  const D3DXVECTOR3 sun = SunDirection();
  s.AddMaterial("Sun_01", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {Texture(s, "Sun.dds", Pattern::Sun, 128, true)}}});
  s.AddNode("bb2_Sun_holder", "", Translation(sun.x * 400, sun.y * 400, sun.z * 400));
  // The holder turns its local +Y to the eye: the disc stands in its XZ plane, facing +Y.
  MeshData disc;
  disc.Append(MakeQuad(2.0f, 2.0f), RotationX(-D3DX_PI / 2));
  s.AddMesh(s.AddNode("Sun_01", "bb2_Sun_holder", Scaling(8, 8, 8)), disc, kFvfStatic, "Sun_01");

  s.AddMaterial("Sun_ray", D3DXCOLOR(1, 1, 1, 1), {{"DiffuseAlpha", {Texture(s, "Ray.png", Pattern::Ray, 128)}}});
  const D3DXVECTOR3 light = -sun;
  for (int i = 1; i <= 64; ++i) {
    const std::string name = "bb_Ray" + Two(i);
    Random random(name);
    const float x = random.Range(-25.0f, 30.0f), y = random.Range(-25.0f, 25.0f);
    const float length = random.Range(14.0f, 28.0f);
    // A long quad along local Z; the ray ends near the ground.
    MeshData ray = MakeQuad(random.Range(0.8f, 2.0f), length);
    MeshData along;
    along.Append(ray, Multiply(RotationX(-D3DX_PI / 2), Translation(0, 0, length / 2)));
    const D3DXVECTOR3 end(x, y, GroundHeight(x, y) + 0.5f);
    const D3DXVECTOR3 start = end - light * length;
    s.AddMesh(s.AddNode(name, "", AxisFrame(start, light)), along, kFvfStatic, "Sun_ray");
  }
}

void AddSteam(SceneBuilder& s) {
  std::vector<std::string> frames;
  for (int f = 0; f < 16; ++f) {
    const std::string name = "Steam_" + Two(f) + ".dds";
    s.AddTextureImage(name, WriteDds(MakeSteamFrame(f, 16, 64), DdsFormat::Dxt5));
    frames.push_back(name);
  }
  s.AddMaterial("Steam_01", D3DXCOLOR(1, 1, 1, 0.5f), {{"Diffuse", frames}});
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "bb_Hot_air" + Two(i);
    Random random(name);
    MeshData puff;
    // Upright, facing local +Y, which the billboard turns to the eye.
    puff.Append(MakeQuad(0.16f, 0.3f),
                Multiply(Multiply(RotationX(D3DX_PI / 2), RotationZ(D3DX_PI)), Translation(0, 0, 0.15f)));
    const D3DXMATRIX at = Translation(0.17f + random.Range(-0.03f, 0.03f), random.Range(-0.03f, 0.03f),
                                      0.1f + 0.05f * i);
    s.AddMesh(s.AddNode(name, "Teapot_01", at), puff, kFvfStatic, "Steam_01");
  }
}

}  // namespace

Output BuildOutside() {
  SceneBuilder s("Outside.SSS");
  s.SetSharedTextures(SharedTextures());
  AddTrees(s);
  AddGround(s);
  AddSunAndRays(s);
  AddSteam(s);
  return Finish(s);
}

}  // namespace scenebuild
