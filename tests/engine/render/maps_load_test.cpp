// Texture loading of maps from scene data: the scene's cache, embedded images and the main storage,
// formats by name and display, mip counts, dropped DDS levels, the half-size retry, environment
// cubes from pictures or DDS files and their registry, and alpha maps combined with colour.
#include "maps_test_util.h"
#include "recording_device.h"

#include "engine/core/Storage.h"
#include "engine/render/DeviceObject.h"
#include "support/test_env.h"

#include <lumivale/paths.h>

#include <filesystem>
#include <functional>
#include <fstream>

using namespace mapstest;
using platform::d3d9test::LiveObjects;
using platform::d3d9test::ObjectType;

namespace {

class MapLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }

  void Start(const std::string& machine = std::string()) {
    device_.Create(machine);
    scene_ = std::make_unique<TextureCache>(device_.Device());
  }
  void Stop() {
    scene_.reset();
    Map::SetTextureSizeModifier(nullptr);
    SetTextureMipLevels(1);
    SetLightTextureMipLevels(1);
    SetDiffuseAlphaTextureMipLevels(1);
    SetAlphaTextureMipLevels(1);
    device_.Destroy();
  }
  static IDirect3DTexture9* Texture(Map& map, size_t i = 0) {
    if (i >= map.GetTextures().size()) return nullptr;
    return static_cast<IDirect3DTexture9*>(map.GetTextures()[i]);
  }
  static uint32_t CubeTexel(IDirect3DCubeTexture9* cube, int face) {
    D3DLOCKED_RECT r = {};
    if (FAILED(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &r, nullptr, D3DLOCK_READONLY))) return 0;
    uint32_t v;
    std::memcpy(&v, r.pBits, 4);
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    return v & 0x00FFFFFF;
  }

  TestDevice device_;
  std::unique_ptr<TextureCache> scene_;
  ImageSet images_;
};

TEST_F(MapLoadTest, AddressModesAndChannelAreSetAlsoWithoutTextures) {
  struct Case {
    int addressModes;
    DWORD u, v;
  } const cases[] = {{0x24, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP},
                     {0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
                     {0x3F, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER},
                     {0x10007, D3DTADDRESS_MIRROR, D3DTADDRESS_WRAP}};  // low 16 bits only
  for (const Case& c : cases) {
    DiffuseMap map;
    map.LoadTextures(MakeTextureMap({}, -1, -1, c.addressModes, 0x20003), images_.Table(), scene_.get(), "x");
    EXPECT_EQ(map.GetName(), "Unloaded");
    EXPECT_TRUE(map.GetTextures().empty());
    EXPECT_EQ(map.GetAddressU(), c.u);
    EXPECT_EQ(map.GetAddressV(), c.v);
    EXPECT_EQ(map.GetAddressModes(), static_cast<WORD>(c.addressModes));
    EXPECT_EQ(map.GetTexCoordIndex(), 3u);
    EXPECT_TRUE(map.NeedsUpdate());
  }
}

TEST_F(MapLoadTest, OneTexturePerNameAndKindCountedOnce) {
  images_.Add("stone.png", Png(8, 8, SolidRgba(8, 8, 10, 20, 30)));
  CDeviceStateManager* manager = CDeviceStateManager::Instance();
  const uint32_t loaded = manager->m_nLoadedTextureMemory, total = manager->m_nTotalMemory;
  const int32_t announced = CResourceManager::Instance()->m_nTextureTotal;

  DiffuseMap first, second;
  LightMap light;
  const ScenePack::TextureMap data = MakeTextureMap({"stone.png"});
  first.LoadTextures(data, images_.Table(), scene_.get(), "");
  EXPECT_EQ(first.GetName(), "stone.png");
  EXPECT_TRUE(first.WasLastTextureLoaded());
  second.LoadTextures(data, images_.Table(), scene_.get(), "");
  EXPECT_FALSE(second.WasLastTextureLoaded());
  light.LoadTextures(data, images_.Table(), scene_.get(), "");
  EXPECT_TRUE(light.WasLastTextureLoaded());

  ASSERT_NE(Texture(first), nullptr);
  EXPECT_EQ(Texture(second), Texture(first));
  EXPECT_NE(Texture(light), Texture(first));
  EXPECT_EQ(scene_->FindTexture("stone.png", 0), Texture(first));
  EXPECT_EQ(scene_->FindTexture("stone.png", 6), Texture(light));
  EXPECT_EQ(scene_->GetTextureCache().size(), 2u);
  EXPECT_EQ(RefCount(Texture(first)), 1u);  // the cache's only

  const uint32_t bytes = GetTextureMemorySize(Texture(first)) + GetTextureMemorySize(Texture(light));
  EXPECT_EQ(manager->m_nLoadedTextureMemory - loaded, bytes);
  EXPECT_EQ(manager->m_nTotalMemory - total, bytes);
  EXPECT_EQ(CResourceManager::Instance()->m_nTextureTotal - announced, static_cast<int32_t>(bytes));

  const unsigned textures = LiveObjects(ObjectType::Texture);
  scene_.reset();
  EXPECT_EQ(LiveObjects(ObjectType::Texture), textures - 2);
}

TEST_F(MapLoadTest, NamesFoundThroughTheStorageOrLogged) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(testenv::Home()) / "textures";
  fs::create_directories(folder);
  std::ofstream(folder / "Bark.tga", std::ios::binary) << Tga(2, 2, SolidRgba(2, 2, 1, 2, 3, 4));
  Storage::CDiskStorage disk;
  disk.SetRoot(platform::ToWindowsPath(folder.string()));
  Storage::GetMainStorage()->AddStorage(&disk, true);

  DiffuseMap map;
  const size_t mark = LogMark();
  map.LoadTextures(MakeTextureMap({"bark.tga", "missing.png"}), images_.Table(), scene_.get(), "");
  Storage::GetMainStorage()->RemoveStorage(&disk);

  ASSERT_EQ(map.GetTextures().size(), 1u);  // frames refer to the shorter list
  EXPECT_EQ(LevelDesc(Texture(map)).Width, 2u);
  EXPECT_EQ(FirstTexel32(Texture(map)), 0x04010203u);
  EXPECT_TRUE(map.WasLastTextureLoaded());  // also after the missing name
  EXPECT_EQ(CountOf(LogSince(mark), "FAILED to find and load texture: missing.png\n"), 1u);
}

TEST_F(MapLoadTest, FormatsByNameAndKind) {
  const std::string png = Png(4, 4, SolidRgba(4, 4, 30, 60, 90, 200));
  struct Case {
    const char* name;
    std::function<Map*()> make;
    D3DFORMAT format;
    uint32_t texel;  // 0: not checked
  } const cases[] = {
      {"rock.png", [] { return new DiffuseMap; }, D3DFMT_A8R8G8B8, 0xC81E3C5A},
      {"rock.PNG", [] { return new DiffuseMap; }, D3DFMT_X8R8G8B8, 0},  // extensions compare case-sensitively
      {"rock.JPG", [] { return new ProjectionMap; }, D3DFMT_X8R8G8B8, 0},
      {"rock", [] { return new DiffuseMap; }, D3DFMT_X8R8G8B8, 0},      // no dot, no extension
      {"rock.tga", [] { return new LightMap; }, D3DFMT_A8R8G8B8, 0xC81E3C5A},
      {"leaf.png", [] { return new DiffuseAlphaMap; }, D3DFMT_A8R8G8B8, 0xC81E3C5A},  // alpha of the file
      {"leaf.bmp", [] { return new DiffuseAlphaMap; }, D3DFMT_A8R8G8B8, 0x3C1E3C5A},  // grey level of the colour
      {"mask.jpg", [] { return new AlphaMap; }, D3DFMT_A8R8G8B8, 0x3C1E3C5A},
      {"a.b", [] { return new AlphaMap; }, D3DFMT_A8R8G8B8, 0x3C1E3C5A},              // under four characters
  };
  for (const Case& c : cases) {
    images_.Add(c.name, png);
    std::unique_ptr<Map> map(c.make());
    map->LoadTextures(MakeTextureMap({c.name}), images_.Table(), scene_.get(), "");
    ASSERT_NE(Texture(*map), nullptr) << c.name;
    EXPECT_EQ(LevelDesc(Texture(*map)).Format, c.format) << c.name;
    if (c.texel) {
      EXPECT_EQ(FirstTexel32(Texture(*map)), c.texel) << c.name;
    }
  }

  // Two-valued alpha (address-modes bit 0): colour (4, 5, 6) averages 5, full alpha.
  images_.Add("dark.bmp", Png(4, 4, SolidRgba(4, 4, 4, 5, 6)));
  DiffuseAlphaMap mask;
  mask.LoadTextures(MakeTextureMap({"dark.bmp"}, -1, -1, 1), images_.Table(), scene_.get(), "");
  EXPECT_EQ(FirstTexel32(Texture(mask)), 0xFF040506u);
}

// A diffuse-with-alpha "leaf.DDS" keeps the file's format, then fails to compute alpha from colour.
TEST_F(MapLoadTest, DdsEndingIgnoresCaseButTheExtensionDoesNot) {
  images_.Add("leaf.DDS", DxtDds("DXT5", 8, 8, 1));
  images_.Add("leaf.dds", DxtDds("DXT5", 8, 8, 1));
  for (const char* name : {"leaf.DDS", "leaf.dds"}) {
    DiffuseAlphaMap map;
    const size_t mark = LogMark();
    map.LoadTextures(MakeTextureMap({name}), images_.Table(), scene_.get(), "");
    ASSERT_NE(Texture(map), nullptr) << name;
    EXPECT_EQ(LevelDesc(Texture(map)).Format, D3DFMT_DXT5) << name;
    EXPECT_EQ(FirstByte(Texture(map)), 1) << name;  // left as loaded
    EXPECT_EQ(CountOf(LogSince(mark), "Error in TexMap, line "), std::string(name) == "leaf.DDS" ? 1u : 0u) << name;
  }
}

TEST_F(MapLoadTest, MipLevelCountPerKind) {
  images_.Add("m.png", Png(16, 16, SolidRgba(16, 16, 1, 1, 1)));
  SetTextureMipLevels(3);
  SetLightTextureMipLevels(2);
  SetDiffuseAlphaTextureMipLevels(4);
  SetAlphaTextureMipLevels(0);  // full chain
  struct Case {
    std::function<Map*()> make;
    DWORD levels;
  } const cases[] = {{[] { return new DiffuseMap; }, 3},   {[] { return new ProjectionMap; }, 3},
                     {[] { return new LightMap; }, 2},     {[] { return new DiffuseAlphaMap; }, 4},
                     {[] { return new AlphaMap; }, 5}};
  for (const Case& c : cases) {
    std::unique_ptr<Map> map(c.make());
    map->LoadTextures(MakeTextureMap({"m.png"}), images_.Table(), scene_.get(), "");
    ASSERT_NE(Texture(*map), nullptr);
    EXPECT_EQ(Texture(*map)->GetLevelCount(), c.levels) << "kind " << map->GetKind();
  }
}

// Halved by the size modifier, a 1024 x 1024 compressed image loses its largest level before D3DX
// sees it: D3DX gets a 512 x 512 image whose first level is the file's second.
TEST_F(MapLoadTest, CompressedDdsLosesTheLevelsItWillNotUse) {
  HalvingSizeModifier halving;
  Map::SetTextureSizeModifier(&halving);
  SetTextureMipLevels(0);
  for (const char* fourCC : {"DXT5", "DXT1"}) {
    const std::string name = std::string("big") + fourCC + ".dds";
    images_.Add(name, DxtDds(fourCC, 1024, 1024, 11));
    DiffuseMap map;
    const uint32_t loaded = CDeviceStateManager::Instance()->m_nLoadedTextureMemory;
    map.LoadTextures(MakeTextureMap({name}, 1024, 1024), images_.Table(), scene_.get(), "");
    IDirect3DTexture9* texture = Texture(map);
    ASSERT_NE(texture, nullptr) << fourCC;
    EXPECT_EQ(LevelDesc(texture).Width, 512u);
    EXPECT_EQ(texture->GetLevelCount(), 10u);
    for (UINT level = 0; level < 3; ++level) EXPECT_EQ(FirstByte(texture, level), level + 2) << fourCC;
    EXPECT_EQ(CDeviceStateManager::Instance()->m_nLoadedTextureMemory - loaded, GetTextureMemorySize(texture));
  }
}

// A file smaller than the scene data says shows what D3DX got: it scales the first level it is
// given to the requested size, so the result equals loading the file without its dropped levels.
TEST_F(MapLoadTest, DroppedLevelsAreWhatD3dxScales) {
  struct Quartering : Map::CTextureSizeModifier {
    void ModifyTextureSize(const std::string&, UINT& width, UINT& height) override {
      width >>= 2;
      height >>= 2;
    }
  } quartering;
  HalvingSizeModifier halving;
  auto level0 = [this](const std::string& name, int width) {
    DiffuseMap map;
    map.LoadTextures(MakeTextureMap({name}, width, width), images_.Table(), scene_.get(), "");
    std::string bytes;
    IDirect3DTexture9* t = Texture(map);
    D3DLOCKED_RECT r = {};
    if (!t || FAILED(t->LockRect(0, &r, nullptr, D3DLOCK_READONLY))) return bytes;
    const D3DSURFACE_DESC d = LevelDesc(t);
    bytes.assign(static_cast<const char*>(r.pBits), static_cast<size_t>(r.Pitch) * (d.Height / 4));
    t->UnlockRect(0);
    return bytes;
  };
  struct Case {
    const char* fourCC;
    Map::CTextureSizeModifier* modifier;
    int dropped;
  } const cases[] = {{"DXT1", &halving, 1}, {"DXT5", &halving, 1}, {"DXT3", &quartering, 2}};
  for (const Case& c : cases) {
    const std::string name = std::string("small") + c.fourCC + ".dds";
    const std::string reference = std::string("trimmed") + c.fourCC + ".dds";
    const std::string whole = std::string("whole") + c.fourCC + ".dds";
    images_.Add(name, DxtDds(c.fourCC, 256, 256, 9));
    images_.Add(whole, DxtDds(c.fourCC, 256, 256, 9));
    images_.Add(reference, DxtDds(c.fourCC, 256 >> c.dropped, 256 >> c.dropped, 9 - c.dropped, false, 1 + c.dropped));
    Map::SetTextureSizeModifier(c.modifier);
    const std::string trimmed = level0(name, 2048);  // requested 1024 or 512: scaled up
    Map::SetTextureSizeModifier(nullptr);
    const int requested = c.dropped == 1 ? 1024 : 512;
    ASSERT_FALSE(trimmed.empty()) << c.fourCC;
    // Compared as booleans: the levels are megabytes.
    EXPECT_TRUE(trimmed == level0(reference, requested)) << c.fourCC;
    EXPECT_FALSE(trimmed == level0(whole, requested)) << c.fourCC;  // the test can tell them apart
  }
}

TEST_F(MapLoadTest, OtherImagesAreLoadedWholeAtTheRequestedSize) {
  HalvingSizeModifier halving;
  Map::SetTextureSizeModifier(&halving);
  images_.Add("plain.dds", ArgbDds(64, 64, 7, 0xFF336699));
  images_.Add("pic.png", Png(64, 64, SolidRgba(64, 64, 0x33, 0x66, 0x99)));
  images_.Add("nowidth.dds", DxtDds("DXT5", 64, 64, 7));
  struct Case {
    const char* name;
    int width;
    UINT expectedWidth;
  } const cases[] = {{"plain.dds", 64, 32}, {"pic.png", 64, 32}, {"nowidth.dds", -1, 64}};
  for (const Case& c : cases) {
    DiffuseMap map;
    map.LoadTextures(MakeTextureMap({c.name}, c.width, c.width), images_.Table(), scene_.get(), "");
    ASSERT_NE(Texture(map), nullptr) << c.name;
    EXPECT_EQ(LevelDesc(Texture(map)).Width, c.expectedWidth) << c.name;
    if (LevelDesc(Texture(map)).Format == D3DFMT_DXT5) {
      EXPECT_EQ(FirstByte(Texture(map)), 1) << c.name;  // width 0: no level dropped
    } else {
      EXPECT_EQ(FirstTexel32(Texture(map)) & 0xFFFFFF, 0x336699u) << c.name;
    }
  }
}

TEST_F(MapLoadTest, ShortOrTruncatedDdsIsHandedOnUnchanged) {
  HalvingSizeModifier halving;
  Map::SetTextureSizeModifier(&halving);
  std::string header = DxtDds("DXT5", 1024, 1024, 11).substr(0, 128);
  images_.Add("short.dds", header.substr(0, 90));        // "DXT" inside, but no whole header
  images_.Add("cut.dds", header + std::string(4000, 'x'));  // fewer bytes than the dropped level
  for (const char* name : {"short.dds", "cut.dds"}) {
    DiffuseMap map;
    const size_t mark = LogMark();
    map.LoadTextures(MakeTextureMap({name}, 1024, 1024), images_.Table(), scene_.get(), "");
    EXPECT_TRUE(map.GetTextures().empty()) << name;
    EXPECT_EQ(CountOf(LogSince(mark), std::string("Error loading texture ") + name + ": "), 1u) << name;
  }
}

TEST_F(MapLoadTest, LargeTexturesAreRetriedOnceAtHalfSize) {
  // D3DX creates through the device it is given: the state cache's, here a recorder that refuses
  // creations of one size.
  RecordingDevice recorder(device_.Device());
  CDeviceStateManager::Instance()->SetDevice(&recorder);
  images_.Add("huge.png", Png(4, 4, SolidRgba(4, 4, 9, 9, 9)));
  auto failAt = [&recorder](UINT size, unsigned count) {
    recorder.Fail("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, count, size, size);
  };
  // 4096 refused: retried at 2048.
  failAt(4096, 1);
  DiffuseMap retried;
  size_t mark = LogMark();
  retried.LoadTextures(MakeTextureMap({"huge.png"}, 4096, 4096), images_.Table(), scene_.get(), "");
  std::string log = LogSince(mark);
  EXPECT_NE(log.find("Error loading texture huge.png: D3DERR_OUTOFVIDEOMEMORY\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Trying to load half sized texture: SUCCEEDED\n"), std::string::npos) << log;
  ASSERT_NE(Texture(retried), nullptr);
  EXPECT_EQ(LevelDesc(Texture(retried)).Width, 2048u);
  recorder.ClearFailures();

  // Both sizes refused.
  images_.Add("huge2.png", Png(4, 4, SolidRgba(4, 4, 9, 9, 9)));
  failAt(4096, 0);
  failAt(2048, 0);
  DiffuseMap refused;
  mark = LogMark();
  refused.LoadTextures(MakeTextureMap({"huge2.png"}, 4096, 4096), images_.Table(), scene_.get(), "");
  log = LogSince(mark);
  EXPECT_NE(log.find("Trying to load half sized texture: FAILED\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Error: D3DERR_OUTOFVIDEOMEMORY\n"), std::string::npos) << log;
  EXPECT_TRUE(refused.GetTextures().empty());
  recorder.ClearFailures();

  // 1024 is not retried.
  images_.Add("mid.png", Png(4, 4, SolidRgba(4, 4, 9, 9, 9)));
  failAt(1024, 0);
  failAt(512, 0);
  DiffuseMap notRetried;
  mark = LogMark();
  notRetried.LoadTextures(MakeTextureMap({"mid.png"}, 1024, 1024), images_.Table(), scene_.get(), "");
  log = LogSince(mark);
  EXPECT_EQ(CountOf(log, "Error loading texture mid.png: "), 1u);
  EXPECT_EQ(log.find("Trying to load half sized texture"), std::string::npos);
  EXPECT_TRUE(notRetried.GetTextures().empty());
  CDeviceStateManager::Instance()->SetDevice(device_.Device());
}

// The choosers on a 32-bit and a 16-bit display, with the usual accepted formats and with a
// restricted set. Each case fetches the adapter's display format again first.
TEST_F(MapLoadTest, FormatChoosersFollowTheDisplayAndTheAcceptedFormats) {
  Stop();
  struct Case {
    const char* machine;
    D3DFORMAT alpha, diffuseAlpha, opaque, light;
  } const cases[] = {
      {R"({"adapters": [{}]})", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
      {R"({"adapters": [{"textureFormats": ["A4R4G4B4", "R5G6B5", "A8R3G3B2"]}]})", D3DFMT_A8R3G3B2,
       D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_UNKNOWN},
      {R"({"adapters": [{"textureFormats": ["R8G8B8", "X1R5G5B5"]}]})", D3DFMT_UNKNOWN, D3DFMT_UNKNOWN,
       D3DFMT_R8G8B8, D3DFMT_UNKNOWN},
      {R"({"adapters": [{"desktop": {"width": 1024, "height": 768, "format": "R5G6B5"}}]})", D3DFMT_A4R4G4B4,
       D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
      {R"({"adapters": [{"desktop": {"width": 1024, "height": 768, "format": "R5G6B5"},
           "textureFormats": ["A8R8G8B8", "R8G8B8", "X1R5G5B5", "A8R3G3B2"]}]})",
       D3DFMT_A8R3G3B2, D3DFMT_A8R3G3B2, D3DFMT_X1R5G5B5, D3DFMT_A8R8G8B8},
  };
  for (const Case& c : cases) {
    Start(c.machine);
    IDirect3DDevice9* device = device_.Device();
    IsTextureFormatSupported(device, D3DFMT_A8R8G8B8, true);
    EXPECT_EQ(PickAlphaTextureFormat(device), c.alpha) << c.machine;
    EXPECT_EQ(PickDiffuseAlphaTextureFormat(device), c.diffuseAlpha) << c.machine;
    EXPECT_EQ(PickOpaqueTextureFormat(device), c.opaque) << c.machine;
    EXPECT_EQ(PickLightTextureFormat(device), c.light) << c.machine;
    Stop();
  }
  Start();
}

// Six pictures make the map's own texture (the first) and the six faces of a cube, which is
// registered under the map's name; a second map of that name reads no file.
TEST_F(MapLoadTest, SixPicturesFillARegisteredCubeThatASecondMapReuses) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("env" + std::to_string(i) + ".png");
    images_.Add(names.back(), Png(8, 8, SolidRgba(8, 8, static_cast<uint8_t>(40 * i), 0x11, 0x22)));
  }
  const uint32_t created = CDeviceStateManager::Instance()->m_nCreatedTextureMemory;
  EnvironmentMap first;
  first.LoadTextures(MakeTextureMap(names, 8, 8), images_.Table(), scene_.get(), "");
  ASSERT_EQ(first.GetTextures().size(), 1u);
  IDirect3DCubeTexture9* cube = first.GetCubeTexture();
  ASSERT_NE(cube, nullptr);
  EXPECT_TRUE(first.IsCubeComplete());
  EXPECT_EQ(first.GetTexture(), cube);
  for (int face = 0; face < 6; ++face) EXPECT_EQ(CubeTexel(cube, face), static_cast<uint32_t>(40 * face) << 16 | 0x1122u);
  EXPECT_EQ(FindRegisteredCubeTexture("env0.png"), cube);
  EXPECT_EQ(CDeviceStateManager::Instance()->m_nCreatedTextureMemory - created, GetCubeTextureMemorySize(cube));

  const unsigned textures = LiveObjects(ObjectType::Texture), cubes = LiveObjects(ObjectType::CubeTexture);
  const uint32_t loaded = CDeviceStateManager::Instance()->m_nLoadedTextureMemory;
  EnvironmentMap second;
  second.LoadTextures(MakeTextureMap(names, 8, 8), images_.Table(), scene_.get(), "");
  EXPECT_FALSE(second.WasLastTextureLoaded());
  EXPECT_EQ(second.GetCubeTexture(), cube);
  EXPECT_EQ(second.GetTextures(), first.GetTextures());
  EXPECT_EQ(LiveObjects(ObjectType::Texture), textures);
  EXPECT_EQ(LiveObjects(ObjectType::CubeTexture), cubes);
  EXPECT_EQ(CDeviceStateManager::Instance()->m_nLoadedTextureMemory, loaded);
  EXPECT_EQ(RefCount(cube), 3u);  // the first map, the registry, the second map
}

// Seven or more names: the first picture is only the map's own texture, the next six the faces.
// With a face missing, a later name would address a seventh face: it is skipped with one line.
TEST_F(MapLoadTest, MorePicturesThanFacesAreSkipped) {
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) {
    names.push_back("side" + std::to_string(i) + ".png");
    images_.Add(names.back(), Png(4, 4, SolidRgba(4, 4, static_cast<uint8_t>(20 * i), 0, 0)));
  }
  EnvironmentMap eight;
  size_t mark = LogMark();
  eight.LoadTextures(MakeTextureMap(std::vector<std::string>(names.begin(), names.begin() + 8), 4, 4),
                     images_.Table(), scene_.get(), "");
  ASSERT_NE(eight.GetCubeTexture(), nullptr);
  EXPECT_EQ(eight.GetTextures().size(), 1u);
  EXPECT_EQ(FirstTexel32(Texture(eight)) & 0xFFFFFF, 0u);  // picture 0
  for (int face = 0; face < 6; ++face)
    EXPECT_EQ(CubeTexel(eight.GetCubeTexture(), face), static_cast<uint32_t>(20 * (face + 1)) << 16);
  EXPECT_EQ(LogSince(mark).find("Warning"), std::string::npos);
  EXPECT_EQ(FindRegisteredCubeTexture("side0.png"), eight.GetCubeTexture());

  // Nine names, the sixth face's picture missing: names 7 and 8 would be faces 6 and 7.
  std::vector<std::string> gap;
  for (int i = 0; i < 9; ++i) gap.push_back(i == 6 ? std::string("gone.png") : "x" + names[i]);
  for (int i = 0; i < 9; ++i)
    if (i != 6) images_.Add(gap[i], Png(4, 4, SolidRgba(4, 4, 1, 2, 3)));
  EnvironmentMap nine;
  mark = LogMark();
  nine.LoadTextures(MakeTextureMap(gap, 4, 4), images_.Table(), scene_.get(), "");
  const std::string log = LogSince(mark);
  EXPECT_EQ(CountOf(log, "more pictures than cube faces"), 1u) << log;
  EXPECT_TRUE(nine.IsCubeComplete());
  EXPECT_EQ(FindRegisteredCubeTexture(gap[0]), nullptr);  // never finished
}

// A name ending in ".dds" in any case is a whole cube: no texture of its own, the registry lists it.
TEST_F(MapLoadTest, DdsEnvironmentIsAWholeCube) {
  images_.Add("sky.DdS", DxtDds("DXT1", 8, 8, 1, true));
  const uint32_t loaded = CDeviceStateManager::Instance()->m_nLoadedTextureMemory;
  EnvironmentMap map;
  map.LoadTextures(MakeTextureMap({"sky.DdS"}), images_.Table(), scene_.get(), "");
  IDirect3DCubeTexture9* cube = map.GetCubeTexture();
  ASSERT_NE(cube, nullptr);
  EXPECT_TRUE(map.GetTextures().empty());
  EXPECT_EQ(map.GetTexture(), cube);
  EXPECT_EQ(FindRegisteredCubeTexture("sky.DdS"), cube);
  EXPECT_EQ(RefCount(cube), 2u);  // the map and the registry
  EXPECT_EQ(CDeviceStateManager::Instance()->m_nLoadedTextureMemory - loaded, GetCubeTextureMemorySize(cube));

  // A picture that is no cube map: logged, no cube.
  images_.Add("flat.dds", DxtDds("DXT1", 8, 8, 1));
  EnvironmentMap flat;
  const size_t mark = LogMark();
  flat.LoadTextures(MakeTextureMap({"flat.dds"}), images_.Table(), scene_.get(), "");
  EXPECT_EQ(flat.GetCubeTexture(), nullptr);
  EXPECT_EQ(CountOf(LogSince(mark), "Error loading texture flat.dds: "), 1u);
}

// An alpha map loaded into a diffuse-with-alpha map takes the diffuse map's colour once: the cache
// keeps the combined texture under the colour map's name, and a second load takes it as it is.
TEST_F(MapLoadTest, LoadCombinesFreshAlphaTexturesWithTheColourSource) {
  images_.Add("bark.png", Png(4, 4, SolidRgba(4, 4, 200, 100, 50)));
  images_.Add("cut.png", Png(4, 4, SolidRgba(4, 4, 0, 0, 0, 77)));
  DiffuseMap colour;
  colour.Load(MakeTextureMap({"bark.png"}), images_.Table(), scene_.get(), nullptr);
  DiffuseAlphaMap combined;
  combined.Load(MakeTextureMap({"cut.png"}), images_.Table(), scene_.get(), &colour);
  EXPECT_EQ(combined.GetName(), "bark.pngcut.png");
  ASSERT_NE(Texture(combined), nullptr);
  EXPECT_EQ(FirstTexel32(Texture(combined)), 0x4DC86432u);
  EXPECT_EQ(scene_->FindTexture("bark.pngcut.png", 7), Texture(combined));

  // Mark the cached texture: a second combination would overwrite the mark.
  D3DLOCKED_RECT r = {};
  ASSERT_EQ(Texture(combined)->LockRect(0, &r, nullptr, 0), D3D_OK);
  *static_cast<uint32_t*>(r.pBits) = 0x4D000000;
  Texture(combined)->UnlockRect(0);
  DiffuseAlphaMap again;
  again.Load(MakeTextureMap({"cut.png"}), images_.Table(), scene_.get(), &colour);
  EXPECT_FALSE(again.WasLastTextureLoaded());
  EXPECT_EQ(FirstTexel32(Texture(again)), 0x4D000000u);
}

}  // namespace
