// The main scene file "lumivale.sss": terrain, pond, waterfall, rocks, the pavilion and its
// furniture, the walk surface, the lights and the environment.
//
//   terrain and light map      Terrain_01 ... Terrain_16, Walk_surface_01
//   pond and waterfall         Pond_bottom, Water01, Shore_sand_01, Rock_*, Waterfall_*, Underwater_*
//   pavilion                   Floor_01, Pavilion_*, Window_*, Lamp_*, Glass_lamp_01, Table_01, ...
//   lights and environment     Sun, Light_Lamp_01, Light_Sky_01
#include <cmath>

#include "tools/scenegen/Content.h"
#include "tools/scenegen/Procedural.h"
#include "tools/scenegen/World.h"

namespace scenebuild {

namespace {

Image TerrainLightMap(int size) {
  Image image(size, size);
  const D3DXVECTOR3 sun = SunDirection();
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float wx = -kTerrainHalf + 2 * kTerrainHalf * (x + 0.5f) / size;
      const float wy = kTerrainHalf - 2 * kTerrainHalf * (y + 0.5f) / size;
      const D3DXVECTOR3 n = GroundNormal(wx, wy);
      const float lambert = std::max(0.0f, D3DXVec3Dot(&n, &sun));
      const float occlusion = 0.8f + 0.2f * Fbm(wx * 0.1f, wy * 0.1f, 31u, 3);
      const float l = (0.45f + 0.8f * lambert) * occlusion;
      image.Set(x, y, l, l * 0.98f, l * 0.92f);
    }
  }
  return image;
}

// A lumpy rock: a sphere pushed in and out by noise, flattened at the bottom.
MeshData RockMesh(const std::string& name, const D3DXVECTOR3& size) {
  MeshData m = MakeSphere(1.0f, 10, 16);
  const uint32_t seed = static_cast<uint32_t>(NameHash(name));
  for (D3DXVECTOR3& p : m.position) {
    const float bump = 0.75f + 0.5f * Fbm(p.x * 1.7f + p.z, p.y * 1.7f - p.z, seed, 3);
    p = D3DXVECTOR3(p.x * size.x * bump, p.y * size.y * bump, std::max(p.z, -0.3f) * size.z * bump);
    m.uv0.push_back(D3DXVECTOR2(0, 0));
  }
  m.uv0.clear();
  for (const D3DXVECTOR3& p : m.position) m.uv0.push_back(D3DXVECTOR2((p.x + p.z) * 0.5f, (p.y - p.z) * 0.5f));
  m.ComputeNormals();
  return m;
}

// A ring of triangles between two radii around the pond, draped on the ground.
MeshData Ring(float r0, float r1, int sides, float uvScale) {
  MeshData m;
  for (int i = 0; i <= sides; ++i) {
    const float a = 2.0f * D3DX_PI * i / sides;
    for (float r : {r0, r1}) {
      const D3DXVECTOR3 p(kPondX + r * std::cos(a), kPondY + r * std::sin(a), 0);
      m.position.push_back(p);
      m.uv0.push_back(D3DXVECTOR2(p.x * uvScale, -p.y * uvScale));
    }
    if (i < sides) {
      const uint32_t b = 2 * i;
      m.AddTriangle(b, b + 1, b + 3);
      m.AddTriangle(b, b + 3, b + 2);
    }
  }
  return m;
}

void AddTerrain(SceneBuilder& s) {
  const std::string grass = Texture(s, "Grass.dds", Pattern::Grass, 512);
  const std::string dirt = Texture(s, "Dirt.dds", Pattern::Dirt, 256);
  s.AddTextureImage("Terrain_light.dds", WriteDds(TerrainLightMap(512), DdsFormat::Dxt1));
  s.AddMaterial("Terrain_01", D3DXCOLOR(1, 1, 1, 1),
                {{"Diffuse", {grass}}, {"Diffuse2", {dirt}}, {"Light", {"Terrain_light.dds"}, 1}},
                MixMetadata("OVERLAY", 1));  // the grass over the dirt keeps the lawn bright
  const int tiles = 4, cells = 40;
  const float step = 2 * kTerrainHalf / tiles;
  for (int ty = 0; ty < tiles; ++ty) {
    for (int tx = 0; tx < tiles; ++tx) {
      const float x0 = -kTerrainHalf + tx * step, y0 = -kTerrainHalf + ty * step;
      MeshData tile = MakeGrid(x0, y0, x0 + step, y0 + step, cells, cells, 0.25f);
      DrapeOnGround(tile, 0.0f);
      AddLightMapSet(tile);
      ScenePack::GeomObject& node = s.AddNode("Terrain_" + Two(ty * tiles + tx + 1), "", Identity());
      s.AddMesh(node, tile, kFvfLightMapped, "Terrain_01");
    }
  }
  // The units walk on a copy of the lawn's cells 1 cm below the ground, open over the pond. Its
  // cells and diagonals are the terrain's, so it stays 1 cm below everywhere, not only at vertices.
  MeshData walk;
  const float cell = step / cells, half = cell * 27;
  const int n = static_cast<int>(std::lround(2 * half / cell));
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const float x = -half + (i + 0.5f) * cell, y = -half + (j + 0.5f) * cell;
      const float dx = x - kPondX, dy = y - kPondY;
      if (dx * dx + dy * dy < (kPondRadius + 1.5f) * (kPondRadius + 1.5f)) continue;
      if (std::fabs(x - kFallX) < 9.0f && y < kFallY + 2.0f) continue;  // the waterfall bank
      MeshData quad = MakeGrid(x - cell / 2, y - cell / 2, x + cell / 2, y + cell / 2, 1, 1, 1.0f);
      walk.Append(quad, Identity());
    }
  }
  for (D3DXVECTOR3& p : walk.position) {
    const bool veranda = std::fabs(p.x - kPavilionX) <= kPavilionHalfX && std::fabs(p.y - kPavilionY) <= kPavilionHalfY;
    p.z = (veranda ? kFloorZ : GroundHeight(p.x, p.y)) - 0.01f;
  }
  walk.ComputeNormals();
  s.AddMaterial("Walk_surface_01", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {grass}}});
  s.AddMesh(s.AddNode("Walk_surface_01", "", Identity()), walk, kFvfStatic, "Walk_surface_01");
}

void AddPond(SceneBuilder& s) {
  const std::string pebbles = Texture(s, "Pebbles.tga", Pattern::Pebbles, 256);
  const std::string silt = Texture(s, "Silt.dds", Pattern::Silt, 256);
  s.AddMaterial("Pond_bottom", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {pebbles}}, {"Diffuse2", {silt}}},
                MixMetadata("ADD", 1));
  MeshData bottom = MakeDisc(kPondRadius + 1.0f, 48, 0.3f);
  for (D3DXVECTOR3& p : bottom.position) p.x += kPondX, p.y += kPondY;
  DrapeOnGround(bottom, 0.03f);
  s.AddMesh(s.AddNode("Pond_bottom", "", Identity()), bottom, kFvfStatic, "Pond_bottom");

  const std::string water = Texture(s, "Water_colour.dds", Pattern::WaterColour, 256);
  s.AddMaterial("Water01", D3DXCOLOR(1, 1, 1, 0.8f), {{"Diffuse", {water}}, {"Bump", {kWaterBumpTexture}}});
  MeshData surface = MakeDisc(kPondRadius + 1.2f, 64, 0.1f);
  s.AddMesh(s.AddNode("Water01", "", Translation(kPondX, kPondY, kWaterLevel)), surface, kFvfStatic, "Water01");

  const std::string sand = Texture(s, "Sand.dds", Pattern::Sand, 256);
  const std::string grass = Texture(s, "Grass.dds", Pattern::Grass, 512);
  s.AddMaterial("Shore_sand_01", D3DXCOLOR(1, 1, 1, 1),
                {{"Diffuse", {sand}}, {"Diffuse2", {pebbles}}, {"Diffuse3", {grass}}}, MixMetadata("SCREEN", 2));
  MeshData shore = Ring(kPondRadius - 0.5f, kPondRadius + 2.0f, 64, 0.5f);
  DrapeOnGround(shore, 0.02f);
  s.AddMesh(s.AddNode("Shore_sand_01", "", Identity()), shore, kFvfStatic, "Shore_sand_01");

  // Stones and weed under the water, pebbles on the bottom.
  const std::string moss = Texture(s, "Moss.dds", Pattern::Moss, 256);
  const std::string rock = Texture(s, "Rock.dds", Pattern::Rock, 512);
  s.AddMaterial("Stone_moss", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {rock}}, {"Diffuse2", {moss}}},
                MixMetadata("MULTIPLY", 1));
  for (int i = 1; i <= 8; ++i) {
    const std::string name = "Pond_stone_" + Two(i);
    Random random(name);
    const float a = random.Range(0, 2 * D3DX_PI), r = random.Range(2.0f, kPondRadius - 1.0f);
    const float x = kPondX + r * std::cos(a), y = kPondY + r * std::sin(a);
    const float size = random.Range(0.25f, 0.6f);
    s.AddMesh(s.AddNode(name, "", Translation(x, y, GroundHeight(x, y))),
              RockMesh(name, D3DXVECTOR3(size, size * 0.8f, size * 0.6f)), kFvfStatic, "Stone_moss");
  }
  const std::string weed = Texture(s, "Weed.png", Pattern::Weed, 128);
  // Crossed cards, seen from both sides.
  s.AddMaterial("Underwater_weed", D3DXCOLOR(1, 1, 1, 1), {{"DiffuseAlpha", {weed}}}).set_twosided(true);
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "Underwater_Weed_" + Two(i);
    Random random(name);
    const float a = random.Range(0, 2 * D3DX_PI), r = random.Range(1.0f, kPondRadius - 2.0f);
    const float x = kPondX + r * std::cos(a), y = kPondY + r * std::sin(a);
    MeshData cross = MakeQuad(1.2f, 0.9f);
    cross.Append(MakeQuad(1.2f, 0.9f), RotationZ(D3DX_PI / 2));
    const D3DXMATRIX stand = Multiply(Multiply(RotationX(D3DX_PI / 2), Translation(0, 0, 0.45f)),
                                      Translation(x, y, GroundHeight(x, y)));
    s.AddMesh(s.AddNode(name, "", stand), cross, kFvfStatic, "Underwater_weed");
  }
  s.AddMaterial("Underwater_pebbles", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {pebbles}}});
  MeshData bed = MakeDisc(3.0f, 24, 0.5f);
  for (D3DXVECTOR3& p : bed.position) p.x += kPondX + 2.0f, p.y += kPondY + 1.0f;
  DrapeOnGround(bed, 0.05f);
  s.AddMesh(s.AddNode("Underwater_Pebbles_01", "", Identity()), bed, kFvfStatic, "Underwater_pebbles");

  // Seen only in the water's mirror: a dark tree line beyond the pond.
  s.AddMaterial("Abovewater_treeline", D3DXCOLOR(1, 1, 1, 1),
                {{"Diffuse", {Texture(s, "Treeline.png", Pattern::Treeline, 256)}, 0, 2, true},
                 {"Alpha", {MaskTexture(s, "Treeline_alpha.png", Pattern::TreelineAlpha, 256)}}});
  MeshData line;
  for (int i = 0; i < 8; ++i) {
    const float a = -D3DX_PI * 0.9f + D3DX_PI * 0.8f * i / 7;
    // Facing the pond's middle.
    const D3DXMATRIX place = Multiply(Multiply(RotationX(D3DX_PI / 2), RotationZ(a - D3DX_PI / 2)),
                                      Translation(kPondX + 30 * std::cos(a), kPondY + 30 * std::sin(a), 5.0f));
    line.Append(MakeQuad(14.0f, 10.0f), place);
  }
  s.AddMesh(s.AddNode("Abovewater_Treeline_01", "", Identity()), line, kFvfStatic, "Abovewater_treeline");
}

void AddWaterfall(SceneBuilder& s) {
  const std::string rock = Texture(s, "Rock.dds", Pattern::Rock, 512);
  s.AddMaterial("Bump_Rock stone", D3DXCOLOR(1, 1, 1, 1),
                {{"Diffuse", {rock}}, {"Bump", {NormalTexture(s, "Rock_normal.dds", Pattern::Rock, 256, 6.0f)}}});
  const D3DXVECTOR3 rocks[] = {{kFallX, kFallY - 2.0f, 0}, {kFallX - 5.0f, kFallY - 0.5f, 0},
                               {kFallX + 5.5f, kFallY - 0.8f, 0}, {kPondX + 9.5f, kPondY + 3.0f, 0},
                               {kPondX - 9.0f, kPondY + 4.0f, 0}, {kPondX + 7.0f, kPondY - 7.5f, 0}};
  const D3DXVECTOR3 sizes[] = {{5.0f, 3.0f, 5.5f}, {3.0f, 2.5f, 3.5f}, {3.2f, 2.4f, 3.2f},
                               {1.4f, 1.1f, 0.9f}, {1.2f, 1.0f, 0.8f}, {1.6f, 1.2f, 1.1f}};
  for (int i = 0; i < 6; ++i) {
    const std::string name = "Rock_" + Two(i + 1);
    const D3DXVECTOR3& p = rocks[i];
    s.AddMesh(s.AddNode(name, "", Translation(p.x, p.y, GroundHeight(p.x, p.y) - 0.3f)), RockMesh(name, sizes[i]),
              kFvfStatic, "Bump_Rock stone");
  }
  // A flat stand-in inside the big rock hides what stands behind it.
  const D3DXMATRIX occluder = Multiply(RotationX(D3DX_PI / 2), Translation(0, 0.5f, 2.5f));
  s.AddMesh(s.AddNode("Occluder_rock_01", "Rock_01", occluder), MakeQuad(6.0f, 4.0f), kFvfStatic, "Bump_Rock stone");

  const std::string fall = Texture(s, "Waterfall.dds", Pattern::FallingWater, 256);
  const std::string fall2 = Texture(s, "Waterfall_foam.dds", Pattern::FallingWater, 128);
  const std::string fallAlpha = Texture(s, "Waterfall_alpha.png", Pattern::FallingWaterAlpha, 128);
  s.AddMaterial("Waterfall_water", D3DXCOLOR(1, 1, 1, 1),
                {{"Diffuse", {fall}}, {"Diffuse2", {fall2}}, {"Alpha", {fallAlpha}}});
  const float lipY = kPondY - kPondRadius + 0.5f;
  for (int i = 0; i < 3; ++i) {
    const float x = kFallX - 1.2f + 1.2f * i;
    MeshData sheet;
    const int rows = 8;
    for (int r = 0; r <= rows; ++r) {
      const float t = static_cast<float>(r) / rows;
      const float z = Lerp(kFallTop + 0.2f, kWaterLevel, t), y = lipY - 1.6f + 1.4f * t * t;
      for (int c = 0; c < 2; ++c) {
        sheet.position.push_back(D3DXVECTOR3(x - 0.6f + 1.2f * c, y, z));
        sheet.normal.push_back(D3DXVECTOR3(0, 1, 0));
        sheet.uv0.push_back(D3DXVECTOR2(static_cast<float>(c), t * 3));
      }
      if (r < rows) {
        const uint32_t b = 2 * r;
        sheet.AddTriangle(b, b + 3, b + 2);  // facing the pond (+Y), as its normals do
        sheet.AddTriangle(b, b + 1, b + 3);
      }
    }
    s.AddMesh(s.AddNode("Waterfall_sheet_" + Two(i + 1), "", Identity()), sheet, kFvfStatic, "Waterfall_water");
  }
  // Additive glows take a "DiffuseAlpha" map: that makes them transparent parts, drawn after the opaque
  // ones far to near, so that they never hide the sheets and the rock behind them.
  s.AddMaterial("Waterfall_mist", D3DXCOLOR(1, 1, 1, 0.6f),
                {{"DiffuseAlpha", {Texture(s, "Mist.dds", Pattern::Mist, 128, true)}}});
  MeshData mist = MakeQuad(5.0f, 2.5f);
  mist.Append(MakeQuad(4.0f, 2.0f), Multiply(RotationZ(0.6f), Translation(0, 0.4f, 0.2f)));
  s.AddMesh(s.AddNode("Waterfall_mist_01", "", Multiply(RotationX(D3DX_PI / 2), Translation(kFallX, lipY - 0.2f, 0.6f))),
            mist, kFvfStatic, "Waterfall_mist");
}

void AddPavilion(SceneBuilder& s) {
  const float px = kPavilionX, py = kPavilionY, top = kFloorZ + 2.6f;
  const std::string wood = Texture(s, "Wood.png", Pattern::Wood, 256);
  s.AddMaterial("Wood_dark", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {wood}}});
  s.AddMaterial("Floor_01", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {Texture(s, "Floor_planks.jpg", Pattern::Planks, 256)}}});
  s.AddMesh(s.AddNode("Floor_01", "", Translation(px, py, kFloorZ)),
            MakeGrid(-kPavilionHalfX, -kPavilionHalfY, kPavilionHalfX, kPavilionHalfY, 4, 4, 0.35f), kFvfStatic, "Floor_01");
  s.AddMesh(s.AddNode("Pavilion_base_01", "", Translation(px, py, kFloorZ / 2 - 0.2f)),
            MakeBox(D3DXVECTOR3(2 * kPavilionHalfX + 0.3f, 2 * kPavilionHalfY + 0.3f, kFloorZ + 0.38f), 0.5f),
            kFvfStatic, "Wood_dark");
  for (int i = 0; i < 4; ++i) {
    const float x = px + (i % 2 ? 1 : -1) * (kPavilionHalfX - 0.15f), y = py + (i / 2 ? 1 : -1) * (kPavilionHalfY - 0.15f);
    s.AddMesh(s.AddNode("Pavilion_pillar_" + Two(i + 1), "", Translation(x, y, kFloorZ)),
              MakeCylinder(0.12f, 0.11f, 2.6f, 10, 1.0f), kFvfStatic, "Wood_dark");
  }
  s.AddMaterial("Roof_tiles", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {Texture(s, "Roof.dds", Pattern::Roof, 256)}}});
  s.AddMesh(s.AddNode("Pavilion_roof_01", "", Multiply(Multiply(Scaling(1.0f, 0.86f, 1.0f), RotationZ(D3DX_PI / 4)),
                                                       Translation(px, py, top))),
            MakeCylinder(5.6f, 0.25f, 1.8f, 4, 0.5f), kFvfStatic, "Roof_tiles");
  s.AddMaterial("Ceiling", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {Texture(s, "Ceiling.dds", Pattern::Ceiling, 256)}}});
  MeshData ceiling = MakeGrid(-kPavilionHalfX, -kPavilionHalfY, kPavilionHalfX, kPavilionHalfY, 2, 2, 0.5f);
  s.AddMesh(s.AddNode("Pavilion_ceiling_01", "", Multiply(RotationX(D3DX_PI), Translation(px, py, top - 0.02f))), ceiling,
            kFvfStatic, "Ceiling");
  // Seen only in the floor's mirror: the ceiling and the lamp's glow below the floor.
  s.AddMesh(s.AddNode("Reflection_Ceiling_01", "", Translation(px, py, 2 * kFloorZ - top + 0.02f)), ceiling, kFvfStatic,
            "Ceiling");

  // Plaster walls on the north and west sides, light-mapped and bumped.
  const std::string plaster = Texture(s, "Plaster.dds", Pattern::Plaster, 256);
  s.AddMaterial("Bump_Plaster wall", D3DXCOLOR(1, 1, 1, 1),
                {{"Diffuse", {plaster}},
                 {"Bump", {NormalTexture(s, "Plaster_normal.png", Pattern::Plaster, 256, 3.0f)}},
                 {"Light", {"Terrain_light.dds"}, 1}});
  MeshData north = MakeBox(D3DXVECTOR3(2 * kPavilionHalfX, 0.2f, 2.6f), 0.5f);
  MeshData west = MakeBox(D3DXVECTOR3(0.2f, 2 * kPavilionHalfY, 2.6f), 0.5f);
  MeshData walls;
  walls.Append(north, Translation(px, py + kPavilionHalfY - 0.1f, kFloorZ + 1.3f));
  walls.Append(west, Translation(px - kPavilionHalfX + 0.1f, py, kFloorZ + 1.3f));
  AddLightMapSet(walls);
  s.AddMesh(s.AddNode("Pavilion_wall_01", "", Identity()), walls, kFvfLightMapped, "Bump_Plaster wall");

  // Glass: windows on the east side, the lamp, the cabinet front, the clock's door, the tea.
  const std::string tint = Texture(s, "Glass_tint.dds", Pattern::GlassTint, 64, true);
  for (const char* name : {"Window_glass_01", "Glass_lamp_01", "Furniture_glass_01", "Clock_glass_01"}) {
    s.AddMaterial(name, D3DXCOLOR(0.9f, 0.95f, 1.0f, 0.3f), {{"Diffuse", {tint}}});
  }
  s.AddMaterial("Tea_water_01", D3DXCOLOR(0.6f, 0.35f, 0.1f, 0.8f),
                {{"Diffuse", {Texture(s, "Tea.dds", Pattern::Tea, 64)}}});
  for (int i = 0; i < 2; ++i) {
    const float y = py - 1.4f + 2.8f * i;
    s.AddMesh(s.AddNode("Window_glass_" + Two(i + 1), "", Multiply(RotationY(D3DX_PI / 2),
                                                                   Translation(px + kPavilionHalfX - 0.15f, y, kFloorZ + 1.5f))),
              MakeQuad(1.4f, 1.2f), kFvfStatic, "Window_glass_01");
    s.AddMesh(s.AddNode("Window_frame_" + Two(i + 1), "", Translation(px + kPavilionHalfX - 0.15f, y, kFloorZ + 0.85f)),
              MakeBox(D3DXVECTOR3(0.12f, 1.5f, 0.1f), 1.0f), kFvfStatic, "Wood_dark");
  }

  // Brass: the lamp fittings and the clock's trim, with an environment reflection masked by EnvAlpha.
  s.AddMaterial("Brass", D3DXCOLOR(1, 1, 1, 1),
                {{"Diffuse", {Texture(s, "Brass.dds", Pattern::Brass, 128)}},
                 {"Environment", {kEnvironmentTexture}},
                 {"EnvAlpha", {MaskTexture(s, "Brass_mask.png", Pattern::BrassMask, 128)}}});
  const D3DXVECTOR3 lamp(px, py, top - 0.8f);
  s.AddMesh(s.AddNode("Lamp_chain_01", "", Translation(lamp.x, lamp.y, lamp.z + 0.15f)), MakeCylinder(0.02f, 0.02f, 0.65f, 6),
            kFvfStatic, "Brass");
  s.AddMesh(s.AddNode("Glass_lamp_01", "", Translation(lamp.x, lamp.y, lamp.z)), MakeSphere(0.2f, 8, 14), kFvfStatic,
            "Glass_lamp_01");
  // Transparent (a "DiffuseAlpha" map) like the waterfall's mist, so that it is drawn after the room.
  s.AddMaterial("Lamp_glow", D3DXCOLOR(1, 0.8f, 0.5f, 1),
                {{"DiffuseAlpha", {Texture(s, "Glow.dds", Pattern::Glow, 128, true)}}});
  MeshData glow = MakeQuad(1.4f, 1.4f);
  glow.Append(MakeQuad(1.4f, 1.4f), RotationX(D3DX_PI / 2));
  glow.Append(MakeQuad(1.4f, 1.4f), RotationY(D3DX_PI / 2));
  s.AddMesh(s.AddNode("Lamp_glow_01", "", Translation(lamp.x, lamp.y, lamp.z)), glow, kFvfStatic, "Lamp_glow");
  s.AddMesh(s.AddNode("Reflection_Lamp_glow_01", "", Translation(lamp.x, lamp.y, 2 * kFloorZ - lamp.z)), glow, kFvfStatic,
            "Lamp_glow");

  // The tea table, the teapot, two cups and the tea.
  const D3DXVECTOR3 table(px - 0.6f, py - 0.5f, kFloorZ);
  MeshData tableMesh = MakeBox(D3DXVECTOR3(1.2f, 0.8f, 0.06f), 1.0f);
  MeshData legs;
  for (int i = 0; i < 4; ++i) {
    legs.Append(MakeBox(D3DXVECTOR3(0.06f, 0.06f, 0.68f), 1.0f),
                Translation((i % 2 ? 0.52f : -0.52f), (i / 2 ? 0.32f : -0.32f), -0.37f));
  }
  tableMesh.Append(legs, Identity());
  s.AddMesh(s.AddNode("Table_01", "", Translation(table.x, table.y, table.z + 0.71f)), tableMesh, kFvfStatic, "Wood_dark");
  s.AddMaterial("Porcelain", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {Texture(s, "Porcelain.dds", Pattern::Porcelain, 128)}}});
  MeshData pot = MakeSphere(0.12f, 8, 14);
  for (D3DXVECTOR3& p : pot.position) p.z *= 0.8f;
  pot.Append(MakeCylinder(0.025f, 0.015f, 0.14f, 6, 1.0f), Multiply(RotationY(1.0f), Translation(0.1f, 0, 0.0f)));
  s.AddMesh(s.AddNode("Teapot_01", "", Translation(table.x + 0.2f, table.y, table.z + 0.84f)), pot, kFvfStatic, "Porcelain");
  for (int i = 0; i < 2; ++i) {
    const float x = table.x - 0.3f + 0.25f * i, y = table.y + 0.2f - 0.35f * i;
    s.AddMesh(s.AddNode("Cup_" + Two(i + 1), "", Translation(x, y, table.z + 0.74f)), MakeCylinder(0.035f, 0.045f, 0.06f, 10),
              kFvfStatic, "Porcelain");
  }
  s.AddMesh(s.AddNode("Tea_water_01", "Cup_01", Translation(0, 0, 0.045f)), MakeDisc(0.04f, 10, 10.0f), kFvfStatic,
            "Tea_water_01");

  // The cabinet by the west wall, the clock by the north wall with its pendulum.
  s.AddMesh(s.AddNode("Cabinet_01", "", Translation(px - kPavilionHalfX + 0.45f, py + 1.2f, kFloorZ + 0.7f)),
            MakeBox(D3DXVECTOR3(0.5f, 1.2f, 1.4f), 1.0f), kFvfStatic, "Wood_dark");
  s.AddMesh(s.AddNode("Furniture_glass_01", "Cabinet_01", Multiply(RotationY(D3DX_PI / 2), Translation(0.26f, 0, 0.1f))),
            MakeQuad(1.0f, 1.0f), kFvfStatic, "Furniture_glass_01");
  const D3DXVECTOR3 clock(px + 1.5f, py + kPavilionHalfY - 0.45f, kFloorZ);
  s.AddMesh(s.AddNode("Clock_01", "", Translation(clock.x, clock.y, clock.z + 1.0f)), MakeBox(D3DXVECTOR3(0.5f, 0.35f, 2.0f), 1.0f),
            kFvfStatic, "Wood_dark");
  s.AddMaterial("Clock_face", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {Texture(s, "Clock_face.png", Pattern::ClockFace, 128)}}});
  s.AddMesh(s.AddNode("Clock_face_01", "Clock_01", Multiply(RotationX(D3DX_PI / 2), Translation(0, -0.18f, 0.7f))),
            MakeDisc(0.2f, 24, 2.5f), kFvfStatic, "Clock_face");
  s.AddMesh(s.AddNode("Clock_brass_01", "Clock_01", Translation(0, -0.18f, 0.95f)), MakeBox(D3DXVECTOR3(0.52f, 0.04f, 0.06f), 1.0f),
            kFvfStatic, "Brass");
  s.AddMesh(s.AddNode("Clock_glass_01", "Clock_01", Multiply(RotationX(D3DX_PI / 2), Translation(0, -0.185f, 0.0f))),
            MakeQuad(0.4f, 1.6f), kFvfStatic, "Clock_glass_01");
  MeshData pendulum = MakeCylinder(0.008f, 0.008f, 0.7f, 6, 1.0f, false);
  pendulum.Append(MakeCylinder(0.08f, 0.08f, 0.015f, 16), RotationX(D3DX_PI / 2));
  for (D3DXVECTOR3& p : pendulum.position) p.z -= 0.7f;
  ScenePack::GeomObject& bob = s.AddNode("Pendulum_01", "Clock_01", Translation(0, -0.1f, 0.45f));
  std::vector<D3DXMATRIX> swing;
  for (int f = 0; f <= 60; ++f) {  // one swing a second, two seconds a loop
    swing.push_back(Multiply(RotationY(0.18f * std::sin(2 * D3DX_PI * f / 60.0f)), Translation(0, -0.1f, 0.45f)));
  }
  s.SetKeys(*bob.mutable_object(), swing);
  s.AddMesh(bob, pendulum, kFvfStatic, "Brass");
}

void AddLightsAndMarkers(SceneBuilder& s) {
  s.AddNode("Dummy_meter01", "", Translation(0, 0, 0));
  s.AddNode("Dummy_meter02", "", Translation(1, 0, 0));
  ScenePack::Light& sun = s.AddLight("Sun", ScenePack::Light::DIRECTIONAL, AxisFrame(SunDirection() * 300.0f, SunDirection()),
                                     D3DXCOLOR(1.0f, 0.94f, 0.8f, 1));
  sun.set_range(1000);
  ScenePack::Light& lamp = s.AddLight("Light_Lamp_01", ScenePack::Light::POINT,
                                      Translation(kPavilionX, kPavilionY, kFloorZ + 1.8f), D3DXCOLOR(1.0f, 0.75f, 0.45f, 1));
  lamp.set_range(6);
  lamp.set_attenconst(1);
  lamp.set_attenlinear(0.3f);
  lamp.set_attenquad(0.1f);
  lamp.add_excludedobject("Glass_lamp_01");
  ScenePack::Light& sky = s.AddLight("Light_Sky_01", ScenePack::Light::DIRECTIONAL,
                                     AxisFrame(D3DXVECTOR3(0, 0, 300), D3DXVECTOR3(0.2f, 0.3f, 0.93f)),
                                     D3DXCOLOR(0.25f, 0.3f, 0.4f, 1));
  sky.set_range(1000);
  ScenePack::Environment& env = s.Environment();
  *env.mutable_ambient() = MakeColor(0.25f, 0.27f, 0.30f, 1);
  env.add_ambientexcludedobject("Lamp_glow_01");
}

}  // namespace

Output BuildPackage() {
  SceneBuilder s("lumivale.sss");
  s.SetSharedTextures(SharedTextures());
  AddTerrain(s);
  AddPond(s);
  AddWaterfall(s);
  AddPavilion(s);
  AddLightsAndMarkers(s);
  return Finish(s);
}

}  // namespace scenebuild
