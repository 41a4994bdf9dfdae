// D3DX images on the null device: every fixture decodes to its texels, conversions are exact,
// sizes and chains follow the D3DX rules, cube maps, resources, files and saving.
#include "d3dx9_test_device.h"
#include "fixture_pattern.h"
#include "image_makers.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <lumivale/paths.h>
#include "support/test_env.h"

#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

using d3dxtest::DeviceTest;
using d3dxtest::Fixture;
using d3dxtest::ReadFile;
namespace t = platform::d3d9test;

// The documented values and layouts of the D3DX texture header.
static_assert(D3DX_DEFAULT == 0xFFFFFFFFu && D3DX_DEFAULT_NONPOW2 == 0xFFFFFFFEu && D3DX_FROM_FILE == 0xFFFFFFFDu);
static_assert(D3DX_FILTER_NONE == 1 && D3DX_FILTER_POINT == 2 && D3DX_FILTER_LINEAR == 3 &&
              D3DX_FILTER_TRIANGLE == 4 && D3DX_FILTER_BOX == 5 && D3DX_FILTER_MIRROR == 0x70000 &&
              D3DX_FILTER_DITHER == 0x80000 && D3DX_FILTER_SRGB == 0x600000);
static_assert(D3DXIFF_BMP == 0 && D3DXIFF_JPG == 1 && D3DXIFF_TGA == 2 && D3DXIFF_PNG == 3 && D3DXIFF_DDS == 4 &&
              D3DXIFF_DIB == 6);
static_assert(sizeof(D3DXIMAGE_INFO) == 28 && offsetof(D3DXIMAGE_INFO, Format) == 16 &&
              offsetof(D3DXIMAGE_INFO, ImageFileFormat) == 24);
static_assert(D3DXERR_INVALIDDATA == HRESULT(0x88760B59));

// ---- helpers ----

struct Pixels {
  UINT width = 0, height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  std::vector<uint32_t> values;  // one packed value per pixel (the format's 8, 16, 24 or 32 bits)
  uint32_t At(UINT x, UINT y) const { return values[size_t(y) * width + x]; }
};

UINT BytesPerPixel(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_L8:
    case D3DFMT_A8:
    case D3DFMT_R3G3B2: return 1;
    default: return 2;
  }
}

Pixels ReadSurface(IDirect3DSurface9* surface) {
  Pixels p;
  D3DSURFACE_DESC desc = {};
  EXPECT_EQ(D3D_OK, surface->GetDesc(&desc));
  D3DLOCKED_RECT lr = {};
  EXPECT_EQ(D3D_OK, surface->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  p.width = desc.Width;
  p.height = desc.Height;
  p.format = desc.Format;
  const UINT bpp = BytesPerPixel(desc.Format);
  for (UINT y = 0; y < desc.Height; ++y)
    for (UINT x = 0; x < desc.Width; ++x) {
      const BYTE* b = static_cast<const BYTE*>(lr.pBits) + size_t(y) * lr.Pitch + size_t(x) * bpp;
      uint32_t v = 0;
      for (UINT i = 0; i < bpp; ++i) v |= uint32_t(b[i]) << (8 * i);
      p.values.push_back(v);
    }
  surface->UnlockRect();
  return p;
}

Pixels ReadLevel(IDirect3DTexture9* texture, UINT level) {
  IDirect3DSurface9* s = nullptr;
  EXPECT_EQ(D3D_OK, texture->GetSurfaceLevel(level, &s));
  Pixels p = ReadSurface(s);
  s->Release();
  return p;
}

// The raw bytes of a level (whole rows of blocks for DXT), pitch removed.
std::vector<BYTE> LevelBytes(IDirect3DTexture9* texture, UINT level, UINT rowBytes, UINT rows) {
  D3DLOCKED_RECT lr = {};
  EXPECT_EQ(D3D_OK, texture->LockRect(level, &lr, nullptr, D3DLOCK_READONLY));
  std::vector<BYTE> out;
  for (UINT r = 0; r < rows; ++r) {
    const BYTE* row = static_cast<const BYTE*>(lr.pBits) + size_t(r) * lr.Pitch;
    out.insert(out.end(), row, row + rowBytes);
  }
  texture->UnlockRect(level);
  return out;
}

uint32_t Argb(const uint8_t rgba[4]) {
  return uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

// The value of an 8-bit channel in `bits` bits, rounded to nearest, and back.
uint32_t Reduce(uint32_t v, uint32_t bits) { return (v * ((1u << bits) - 1) + 127) / 255; }
uint32_t Expand(uint32_t q, uint32_t bits) {
  const uint32_t max = (1u << bits) - 1;
  return (q * 255 * 2 + max) / (2 * max);
}

IDirect3DTexture9* Load(IDirect3DDevice9* device, const std::vector<unsigned char>& bytes, UINT w, UINT h,
                        UINT levels, D3DFORMAT format, HRESULT expect = D3D_OK, D3DXIMAGE_INFO* info = nullptr,
                        DWORD filter = D3DX_DEFAULT, DWORD mipFilter = D3DX_DEFAULT) {
  IDirect3DTexture9* texture = nullptr;
  const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), w, h, levels, 0,
                                                         format, D3DPOOL_MANAGED, filter, mipFilter, 0, info, nullptr,
                                                         &texture);
  EXPECT_EQ(expect, hr) << DXGetErrorString(hr);
  return texture;
}

std::vector<unsigned char> PngOf(const std::vector<uint8_t>& rgba, int w, int h) {
  std::vector<unsigned char> out;
  stbi_write_png_to_func([](void* c, void* d, int n) {
    auto* v = static_cast<std::vector<unsigned char>*>(c);
    v->insert(v->end(), static_cast<unsigned char*>(d), static_cast<unsigned char*>(d) + n);
  }, &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

// ---- files of every kind decode to their texels ----

class ImagesTest : public DeviceTest {};

TEST_F(ImagesTest, UncompressedDdsLevelsDecodeExactly) {
  Create();
  struct Case {
    const char* file;
    D3DFORMAT format;
    int bits[4];  // R, G, B, A bits; -1 luminance from G; 0 absent
  };
  const Case cases[] = {
      {"a8r8g8b8.dds", D3DFMT_A8R8G8B8, {8, 8, 8, 8}}, {"x8r8g8b8.dds", D3DFMT_X8R8G8B8, {8, 8, 8, 0}},
      {"r8g8b8.dds", D3DFMT_R8G8B8, {8, 8, 8, 0}},     {"r5g6b5.dds", D3DFMT_R5G6B5, {5, 6, 5, 0}},
      {"a1r5g5b5.dds", D3DFMT_A1R5G5B5, {5, 5, 5, 1}}, {"a4r4g4b4.dds", D3DFMT_A4R4G4B4, {4, 4, 4, 4}},
      {"l8.dds", D3DFMT_L8, {-1, -1, -1, 0}},          {"a8l8.dds", D3DFMT_A8L8, {-1, -1, -1, 8}},
      {"a8.dds", D3DFMT_A8, {0, 0, 0, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = ReadFile(Fixture(c.file));
    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* texture = Load(device, bytes, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_A8R8G8B8,
                                      D3D_OK, &info);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(c.format, info.Format);
    EXPECT_EQ(D3DXIFF_DDS, info.ImageFileFormat);
    EXPECT_EQ(8u, info.Width);
    EXPECT_EQ(4u, info.Height);
    EXPECT_EQ(4u, info.MipLevels);
    ASSERT_EQ(4u, texture->GetLevelCount());
    for (UINT level = 0; level < 4; ++level) {
      const Pixels got = ReadLevel(texture, level);
      ASSERT_EQ(8u >> level, got.width);
      ASSERT_EQ(std::max(1u, 4u >> level), got.height);
      for (UINT y = 0; y < got.height; ++y)
        for (UINT x = 0; x < got.width; ++x) {
          uint8_t p[4];
          fixture::Pattern(int(level), int(x), int(y), p);
          uint32_t channel[4];
          for (int ch = 0; ch < 4; ++ch) {
            const int bits = c.bits[ch];
            if (bits == -1) channel[ch] = Expand(Reduce(p[1], 8), 8);
            else if (bits == 0) channel[ch] = ch == 3 ? 255 : 0;
            else channel[ch] = Expand(Reduce(p[ch], bits), bits);
          }
          const uint32_t want = channel[3] << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
          ASSERT_EQ(want, got.At(x, y)) << "level " << level << " at " << x << "," << y;
        }
    }
    texture->Release();
  }
}

TEST_F(ImagesTest, StbFilesDecodeToTheirPixelsAndReportTheirKind) {
  Create();
  struct Case {
    const char* file;
    int seed;
    bool opaque;
    int tolerance;
    D3DFORMAT reported;
    D3DXIMAGE_FILEFORMAT kind;
  };
  const Case cases[] = {
      {"rgba13x7.png", 0, false, 0, D3DFMT_A8R8G8B8, D3DXIFF_PNG},
      {"top.tga", 0, false, 0, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
      {"bottom.tga", 0, false, 0, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
      {"rgb16.bmp", 1, true, 0, D3DFMT_R8G8B8, D3DXIFF_BMP},
      {"rgb16.jpg", 1, true, 12, D3DFMT_X8R8G8B8, D3DXIFF_JPG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* texture = Load(device, ReadFile(Fixture(c.file)), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
                                      D3DFMT_A8R8G8B8, D3D_OK, &info);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(c.reported, info.Format);
    EXPECT_EQ(c.kind, info.ImageFileFormat);
    const Pixels got = ReadLevel(texture, 0);
    EXPECT_EQ(info.Width, got.width);
    int worst = 0;
    for (UINT y = 0; y < got.height; ++y)
      for (UINT x = 0; x < got.width; ++x) {
        uint8_t p[4];
        fixture::Pattern(c.seed, int(x), int(y), p);
        if (c.opaque) p[3] = 255;
        const uint32_t v = got.At(x, y);
        const int have[4] = {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), int(v >> 24)};
        for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, std::abs(have[ch] - int(p[ch])));
      }
    EXPECT_LE(worst, c.tolerance);
    texture->Release();
  }
}

// Format D3DFMT_UNKNOWN keeps DXT: the blocks are the file's, every level of them.
TEST_F(ImagesTest, DxtFilesKeepTheirBlocksAndDecodeLikeImageMagick) {
  Create();
  struct Case {
    const char* file;
    const char* reference;
    D3DFORMAT format;
    UINT levels;  // in the file; D3DX_DEFAULT asks for all 7, the missing ones are built
  };
  for (const Case& c : {Case{"dxt1.dds", "dxt1.rgba", D3DFMT_DXT1, 4}, Case{"dxt5.dds", "dxt5.rgba", D3DFMT_DXT5, 7}}) {
    SCOPED_TRACE(c.file);
    const auto bytes = ReadFile(Fixture(c.file));
    IDirect3DTexture9* kept = Load(device, bytes, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN);
    ASSERT_NE(nullptr, kept);
    D3DSURFACE_DESC desc = {};
    kept->GetLevelDesc(0, &desc);
    EXPECT_EQ(c.format, desc.Format);
    EXPECT_EQ(64u, desc.Width);
    EXPECT_EQ(32u, desc.Height);
    ASSERT_EQ(7u, kept->GetLevelCount());
    const UINT blockBytes = c.format == D3DFMT_DXT1 ? 8 : 16;
    size_t offset = 128;
    for (UINT level = 0; level < c.levels; ++level) {
      const UINT w = std::max(1u, 64u >> level), h = std::max(1u, 32u >> level);
      const UINT rowBytes = (w + 3) / 4 * blockBytes, rows = (h + 3) / 4;
      const std::vector<BYTE> got = LevelBytes(kept, level, rowBytes, rows);
      ASSERT_EQ(0, std::memcmp(got.data(), bytes.data() + offset, got.size())) << "level " << level;
      offset += got.size();
    }
    kept->Release();

    IDirect3DTexture9* decoded = Load(device, bytes, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_A8R8G8B8);
    ASSERT_NE(nullptr, decoded);
    const Pixels got = ReadLevel(decoded, 0);
    const auto reference = ReadFile(Fixture(c.reference));
    ASSERT_EQ(64u * 32u * 4u, reference.size());
    int worst = 0;
    for (UINT i = 0; i < 64 * 32; ++i) {
      const uint32_t v = got.values[i];
      const int have[4] = {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), int(v >> 24)};
      for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, std::abs(have[ch] - int(reference[i * 4 + ch])));
    }
    EXPECT_LE(worst, 3);
    decoded->Release();
  }
}

// A caller that wants half the size drops the first level of a DXT file and rewrites its header
// (height, width, mip count; the pitch field keeps its old value).
TEST_F(ImagesTest, DxtFileWithItsFirstLevelCutLoadsAtHalfSize) {
  Create();
  const auto file = ReadFile(Fixture("big_dxt5.dds"));
  ASSERT_EQ(1024u * 1024u, *reinterpret_cast<const uint32_t*>(&file[20]));  // linear size of level 0
  const size_t cut = 1024 * 1024;
  std::vector<unsigned char> rewritten(file.begin(), file.begin() + 128);
  fixture::Put32(&rewritten, 12, 512);
  fixture::Put32(&rewritten, 16, 512);
  fixture::Put32(&rewritten, 28, 10);
  rewritten.insert(rewritten.end(), file.begin() + 128 + long(cut), file.end());

  IDirect3DTexture9* texture = Load(device, rewritten, 512, 512, 0, D3DFMT_UNKNOWN);
  ASSERT_NE(nullptr, texture);
  D3DSURFACE_DESC desc = {};
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(512u, desc.Width);
  EXPECT_EQ(512u, desc.Height);
  EXPECT_EQ(D3DFMT_DXT5, desc.Format);
  EXPECT_EQ(10u, texture->GetLevelCount());
  const std::vector<BYTE> level0 = LevelBytes(texture, 0, 128 * 16, 128);
  EXPECT_EQ(0, std::memcmp(level0.data(), file.data() + 128 + cut, level0.size()));
  texture->Release();
}

TEST_F(ImagesTest, CubeMapGivesSixFacesWithTheirMips) {
  Create();
  const auto bytes = ReadFile(Fixture("cube.dds"));
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateCubeTextureFromFileInMemory(device, bytes.data(), UINT(bytes.size()), &cube));
  ASSERT_NE(nullptr, cube);
  ASSERT_EQ(4u, cube->GetLevelCount());
  for (UINT face = 0; face < 6; ++face)
    for (UINT level = 0; level < 4; ++level) {
      IDirect3DSurface9* s = nullptr;
      ASSERT_EQ(D3D_OK, cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, &s));
      const Pixels got = ReadSurface(s);
      s->Release();
      ASSERT_EQ(8u >> level, got.width);
      for (UINT y = 0; y < got.height; ++y)
        for (UINT x = 0; x < got.width; ++x) {
          uint8_t p[4];
          fixture::Pattern(int(10 * face + level), int(x), int(y), p);
          ASSERT_EQ(Argb(p), got.At(x, y)) << "face " << face << " level " << level;
        }
    }
  cube->Release();

  // A plain picture is not a cube map.
  const auto png = ReadFile(Fixture("rgba13x7.png"));
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateCubeTextureFromFileInMemory(device, png.data(), UINT(png.size()), &cube));
  EXPECT_EQ(nullptr, cube);
}

// ---- conversion ----

TEST_F(ImagesTest, ConversionsToPackedFormatsAreBitExact) {
  Create();
  const auto png = ReadFile(Fixture("rgba13x7.png"));
  struct Case {
    D3DFORMAT format;
    uint32_t (*pack)(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    uint32_t mask;
  };
  const Case cases[] = {
      {D3DFMT_R5G6B5, [](uint32_t r, uint32_t g, uint32_t b, uint32_t) { return Reduce(r, 5) << 11 | Reduce(g, 6) << 5 | Reduce(b, 5); }, 0xFFFF},
      {D3DFMT_A4R4G4B4, [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return Reduce(a, 4) << 12 | Reduce(r, 4) << 8 | Reduce(g, 4) << 4 | Reduce(b, 4); }, 0xFFFF},
      {D3DFMT_A8R3G3B2, [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 8 | Reduce(r, 3) << 5 | Reduce(g, 3) << 2 | Reduce(b, 2); }, 0xFFFF},
      {D3DFMT_X1R5G5B5, [](uint32_t r, uint32_t g, uint32_t b, uint32_t) { return Reduce(r, 5) << 10 | Reduce(g, 5) << 5 | Reduce(b, 5); }, 0x7FFF},
      {D3DFMT_A1R5G5B5, [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return Reduce(a, 1) << 15 | Reduce(r, 5) << 10 | Reduce(g, 5) << 5 | Reduce(b, 5); }, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    IDirect3DTexture9* texture = Load(device, png, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, c.format);
    ASSERT_NE(nullptr, texture);
    const Pixels got = ReadLevel(texture, 0);
    EXPECT_EQ(c.format, got.format);
    for (UINT y = 0; y < 7; ++y)
      for (UINT x = 0; x < 13; ++x) {
        uint8_t p[4];
        fixture::Pattern(0, int(x), int(y), p);
        ASSERT_EQ(c.pack(p[0], p[1], p[2], p[3]), got.At(x, y) & c.mask) << x << "," << y;
      }
    texture->Release();
  }
}

// ---- sizes, levels, formats fitted to the device ----

TEST_F(ImagesTest, SizesFollowDefaultNonPow2AndTheCaps) {
  Create();
  const auto png = ReadFile(Fixture("rgba13x7.png"));
  struct Case {
    UINT w, h, levels;
    UINT wantW, wantH, wantLevels;
  };
  const Case cases[] = {
      {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 16, 8, 5},
      {0, 0, 0, 16, 8, 5},
      {D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 13, 7, 1},
      {D3DX_FROM_FILE, D3DX_FROM_FILE, D3DX_FROM_FILE, 13, 7, 1},
      {32, 4, 3, 32, 4, 3},
      {32, 4, 20, 32, 4, 6},
  };
  for (const Case& c : cases) {
    IDirect3DTexture9* texture = Load(device, png, c.w, c.h, c.levels, D3DFMT_UNKNOWN);
    ASSERT_NE(nullptr, texture);
    D3DSURFACE_DESC desc = {};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(c.wantW, desc.Width) << c.w;
    EXPECT_EQ(c.wantH, desc.Height) << c.h;
    EXPECT_EQ(c.wantLevels, texture->GetLevelCount()) << c.levels;
    EXPECT_EQ(D3DFMT_A8R8G8B8, desc.Format);
    texture->Release();
  }
  // A 24-bit BMP reports R8G8B8, which this device refuses: the nearest accepted format is used.
  IDirect3DTexture9* bmp = Load(device, ReadFile(Fixture("rgb16.bmp")), D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN);
  ASSERT_NE(nullptr, bmp);
  D3DSURFACE_DESC desc = {};
  bmp->GetLevelDesc(0, &desc);
  EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format);
  bmp->Release();

  IDirect3DTexture9* created = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(device, 0, D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &created));
  created->GetLevelDesc(0, &desc);
  EXPECT_EQ(256u, desc.Width);
  EXPECT_EQ(256u, desc.Height);
  EXPECT_EQ(9u, created->GetLevelCount());
  EXPECT_EQ(D3DFMT_A8R8G8B8, desc.Format);
  created->Release();
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(device, 800, 600, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                      &created));
  created->GetLevelDesc(0, &desc);
  EXPECT_EQ(800u, desc.Width);
  EXPECT_EQ(600u, desc.Height);
  created->Release();
}

TEST_F(ImagesTest, PowerOfTwoCapsRoundNonPow2Requests) {
  Create("{\"caps\": \"ps13\"}");
  IDirect3DTexture9* texture = Load(device, ReadFile(Fixture("rgba13x7.png")), D3DX_DEFAULT_NONPOW2,
                                    D3DX_DEFAULT_NONPOW2, 1, D3DFMT_UNKNOWN);
  ASSERT_NE(nullptr, texture);
  D3DSURFACE_DESC desc = {};
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(16u, desc.Width);
  EXPECT_EQ(8u, desc.Height);
  texture->Release();
  IDirect3DTexture9* created = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(device, 800, 600, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &created));
  created->GetLevelDesc(0, &desc);
  EXPECT_EQ(1024u, desc.Width);
  EXPECT_EQ(1024u, desc.Height);
  created->Release();
  // Above the caps' 2048: the largest size the device takes.
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(device, 4096, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &created));
  created->GetLevelDesc(0, &desc);
  EXPECT_EQ(2048u, desc.Width);
  created->Release();
}

// Scripts answer the caller's device calls only: the calls D3DX makes itself run as usual, so a
// caller whose CreateTexture failed can still have D3DX make the texture.
TEST_F(ImagesTest, DeviceCallScriptsDoNotHitD3DX) {
  Create();
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                          nullptr));
  IDirect3DSurface9* targetSurface = nullptr;
  target->GetSurfaceLevel(0, &targetSurface);
  for (const char* call : {"CreateTexture", "CreateCubeTexture", "GetDeviceCaps", "GetCreationParameters",
                           "GetDirect3D", "CreateOffscreenPlainSurface", "UpdateSurface", "GetRenderTargetData",
                           "LockRect"})
    t::ScriptCall({call, t::ScriptAction::Fail, D3DERR_OUTOFVIDEOMEMORY, 0});

  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY,
            device->CreateTexture(800, 600, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr));
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(device, 800, 600, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture));
  D3DSURFACE_DESC desc = {};
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(800u, desc.Width);
  EXPECT_EQ(600u, desc.Height);
  texture->Release();
  // Loading into the default pool goes through a system-memory surface and UpdateSurface.
  const auto png = ReadFile(Fixture("rgba13x7.png"));
  texture = nullptr;
  EXPECT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(device, png.data(), UINT(png.size()), D3DX_DEFAULT,
                                                        D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                        D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture));
  ASSERT_NE(nullptr, texture);
  texture->Release();
  // Saving a render target reads it back first.
  const std::string path = testenv::Home() + "/scripted.png";
  EXPECT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, targetSurface, nullptr, nullptr));
  // The scripts are still there for the caller.
  D3DLOCKED_RECT lr = {};
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, targetSurface->LockRect(&lr, nullptr, 0));
  t::ClearScripts();
  targetSurface->Release();
  target->Release();
}

// Rows padded by the device: every writer honours the pitch.
TEST_F(ImagesTest, PaddedRowsAreHonoured) {
  Create("{\"rowAlignment\": 256}");
  IDirect3DTexture9* texture = Load(device, ReadFile(Fixture("rgba13x7.png")), D3DX_DEFAULT_NONPOW2,
                                    D3DX_DEFAULT_NONPOW2, 1, D3DFMT_A8R8G8B8);
  ASSERT_NE(nullptr, texture);
  D3DLOCKED_RECT lr = {};
  ASSERT_EQ(D3D_OK, texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY));
  EXPECT_EQ(256, lr.Pitch);
  texture->UnlockRect(0);
  const Pixels got = ReadLevel(texture, 0);
  for (UINT y = 0; y < 7; ++y)
    for (UINT x = 0; x < 13; ++x) {
      uint8_t p[4];
      fixture::Pattern(0, int(x), int(y), p);
      ASSERT_EQ(Argb(p), got.At(x, y));
    }
  texture->Release();
}

// ---- filters ----

TEST_F(ImagesTest, FiltersScaleAsDocumented) {
  Create();
  // 4 x 1 source: 0, 60, 120, 240 in every colour channel, opaque.
  std::vector<uint8_t> rgba;
  for (int v : {0, 60, 120, 240}) rgba.insert(rgba.end(), {uint8_t(v), uint8_t(v), uint8_t(v), 255});
  const auto png = PngOf(rgba, 4, 1);
  struct Case {
    DWORD filter;
    UINT width;
    std::vector<int> want;
  };
  const Case cases[] = {
      {D3DX_FILTER_POINT, 2, {60, 240}},         // the pixel under each centre (1, 3)
      {D3DX_FILTER_BOX, 2, {30, 180}},           // means of pairs
      {D3DX_FILTER_LINEAR, 2, {30, 180}},        // halfway between the two around each centre
      {D3DX_FILTER_LINEAR, 8, {0, 15, 45, 75, 105, 150, 210, 240}},
      {D3DX_FILTER_NONE, 6, {0, 60, 120, 240, -1, -1}},  // no scaling; transparent black beyond
      {D3DX_FILTER_TRIANGLE, 1, {107}},          // a tent 4 pixels wide, edges clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(c.width, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                                          nullptr));
    ASSERT_EQ(D3D_OK, D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, png.data(), UINT(png.size()),
                                                      nullptr, c.filter, 0, nullptr));
    const Pixels got = ReadSurface(surface);
    surface->Release();
    for (UINT x = 0; x < c.width; ++x) {
      const uint32_t v = got.At(x, 0);
      if (c.want[x] == -1) {
        EXPECT_EQ(0u, v) << x;
      } else {
        EXPECT_EQ(uint32_t(0xFF000000u | c.want[x] << 16 | c.want[x] << 8 | c.want[x]), v) << x;
      }
    }
  }
}

// Levels the file does not hold are built from the level above with the mip filter.
TEST_F(ImagesTest, MissingLevelsAreBuiltWithTheMipFilter) {
  Create();
  std::vector<uint8_t> rgba(4 * 4 * 4);
  for (int i = 0; i < 16; ++i) {
    const uint8_t v = uint8_t(i * 16);
    rgba[i * 4] = v;
    rgba[i * 4 + 1] = uint8_t(255 - v);
    rgba[i * 4 + 2] = uint8_t(i & 1 ? 200 : 100);
    rgba[i * 4 + 3] = 255;
  }
  IDirect3DTexture9* texture = Load(device, PngOf(rgba, 4, 4), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                    D3DFMT_A8R8G8B8, D3D_OK, nullptr, D3DX_DEFAULT, D3DX_FILTER_BOX);
  ASSERT_NE(nullptr, texture);
  ASSERT_EQ(3u, texture->GetLevelCount());
  const Pixels level1 = ReadLevel(texture, 1);
  ASSERT_EQ(2u, level1.width);
  for (UINT y = 0; y < 2; ++y)
    for (UINT x = 0; x < 2; ++x) {
      int sum[3] = {0, 0, 0};
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
          for (int c = 0; c < 3; ++c) sum[c] += rgba[((y * 2 + j) * 4 + x * 2 + i) * 4 + c];
      const uint32_t want = 0xFF000000u | uint32_t((sum[0] + 2) / 4) << 16 | uint32_t((sum[1] + 2) / 4) << 8 |
                            uint32_t((sum[2] + 2) / 4);
      EXPECT_EQ(want, level1.At(x, y)) << x << "," << y;
    }
  const Pixels level2 = ReadLevel(texture, 2);
  EXPECT_EQ(0xFF788796u, level2.At(0, 0));  // means of all 16: 120, 135, 150
  texture->Release();
}

// With a colour key and D3DFMT_UNKNOWN, a file without alpha loads into the format with alpha
// that keeps its channels, so that the keyed pixels become transparent black.
TEST_F(ImagesTest, ColorKeyGivesAFormatWithAlpha) {
  Create();
  std::vector<uint8_t> rgba(4 * 4 * 4, 0);
  for (int i = 0; i < 16; ++i) {
    rgba[i * 4] = uint8_t(i * 16);
    rgba[i * 4 + 1] = 0x80;
    rgba[i * 4 + 2] = uint8_t(255 - i * 16);
    rgba[i * 4 + 3] = 255;
  }
  rgba[0] = rgba[2] = 0x80;  // pixel 0: grey 0x808080, the key
  fixture::DdsHeader x1;
  x1.width = x1.height = 4;
  x1.pfFlags = 0x40;
  x1.bitCount = 16;
  x1.masks[0] = 0x7C00;
  x1.masks[1] = 0x3E0;
  x1.masks[2] = 0x1F;
  x1.masks[3] = 0;
  std::vector<uint8_t> x1Dds = fixture::DdsHeaderBytes(x1);
  for (int i = 0; i < 16; ++i) x1Dds.insert(x1Dds.end(), {uint8_t(i == 0 ? 0xFF : i), uint8_t(i == 0 ? 0x7F : 0)});
  fixture::DdsHeader l8 = x1;
  l8.pfFlags = 0x20000;
  l8.bitCount = 8;
  l8.masks[0] = 0xFF;
  l8.masks[1] = l8.masks[2] = 0;
  std::vector<uint8_t> l8Dds = fixture::DdsHeaderBytes(l8);
  for (int i = 0; i < 16; ++i) l8Dds.push_back(uint8_t(i == 0 ? 0x80 : i * 8 + 1));
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    D3DFORMAT fileFormat, plain, keyed;  // plain: without a key (R8G8B8 is X8R8G8B8 on this device)
    D3DCOLOR key;
  } cases[] = {
      {"opaque PNG", fixture::Png(rgba, 4, 4, 3), D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0xFF808080},
      {"24-bit BMP", fixture::Bmp(rgba, 4, 4, 3), D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0xFF808080},
      {"24-bit TGA", fixture::Tga(rgba, 4, 4, true, false, 3), D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
       0xFF808080},
      {"X1R5G5B5 DDS", x1Dds, D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, 0xFFFFFFFF},
      {"L8 DDS", l8Dds, D3DFMT_L8, D3DFMT_L8, D3DFMT_A8L8, 0xFF808080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool withKey : {false, true}) {
      IDirect3DTexture9* texture = nullptr;
      D3DXIMAGE_INFO info = {};
      ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(device, c.file.data(), UINT(c.file.size()), D3DX_DEFAULT,
                                                            D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                            D3DX_DEFAULT, D3DX_DEFAULT, withKey ? c.key : 0, &info,
                                                            nullptr, &texture));
      EXPECT_EQ(c.fileFormat, info.Format);
      const Pixels got = ReadLevel(texture, 0);
      EXPECT_EQ(withKey ? c.keyed : c.plain, got.format);
      if (withKey) {
        EXPECT_EQ(0u, got.At(0, 0)) << "the keyed pixel is transparent black";
        const uint32_t alpha = c.keyed == D3DFMT_A8R8G8B8 ? 0xFF000000u : c.keyed == D3DFMT_A8L8 ? 0xFF00u : 0x8000u;
        for (UINT i = 1; i < 16; ++i) EXPECT_EQ(alpha, got.At(i % 4, i / 4) & alpha) << "opaque pixel " << i;
      }
      texture->Release();
    }
  }
}

// D3DX_SKIP_DDS_MIP_LEVELS in the mip filter skips top levels of a DDS file; the information
// still describes the file. A skip of every level, or of a file that is not DDS, skips nothing.
TEST_F(ImagesTest, SkipDdsMipLevelsDropsTopLevels) {
  Create();
  fixture::DdsHeader h;
  h.width = h.height = 2;
  h.mipCount = 2;
  h.pfFlags = 0x41;
  std::vector<uint8_t> dds = fixture::DdsHeaderBytes(h);
  for (uint8_t v : {0x10, 0x20, 0x30, 0x40}) dds.insert(dds.end(), {v, v, v, 0xFF});
  dds.insert(dds.end(), {0x11, 0x22, 0x33, 0x44});  // level 1: 1 x 1
  const std::vector<uint8_t> png = PngOf(std::vector<uint8_t>(16, 9), 2, 2);
  const struct {
    UINT skip;
    const std::vector<uint8_t>& file;
    UINT width, levels;
  } cases[] = {{0, dds, 2, 2}, {1, dds, 1, 1}, {2, dds, 2, 2}, {1, png, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skip);
    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* texture = Load(device, c.file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN,
                                      D3D_OK, &info, D3DX_DEFAULT, D3DX_SKIP_DDS_MIP_LEVELS(c.skip, D3DX_DEFAULT));
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(2u, info.Width);
    ASSERT_EQ(c.levels, texture->GetLevelCount());
    const Pixels top = ReadLevel(texture, 0);
    EXPECT_EQ(c.width, top.width);
    if (c.width == 1) {
      EXPECT_EQ(0x44332211u, top.At(0, 0));
    }
    texture->Release();
  }
}

// ---- files and resources ----

TEST_F(ImagesTest, FileNamesAndResourcesAreFoundInAnyCase) {
  Create();
  const std::string folder = testenv::Home() + "/Pictures";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const auto png = ReadFile(Fixture("rgba13x7.png"));
  FILE* f = std::fopen((folder + "/Logo.png").c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);

  D3DXIMAGE_INFO info = {};
  IDirect3DTexture9* texture = nullptr;
  const std::string windowsName = platform::ToWindowsPath(testenv::Home()) + "\\PICTURES\\logo.PNG";
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileExA(device, windowsName.c_str(), D3DX_DEFAULT_NONPOW2,
                                                 D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                 D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &texture));
  EXPECT_EQ(13u, info.Width);
  texture->Release();
  EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileExA(device, (windowsName + ".missing").c_str(), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &texture)));
  EXPECT_EQ(nullptr, texture);

  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromResourceExA(device, nullptr, "logo.png", D3DX_DEFAULT_NONPOW2,
                                                     D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                     D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &texture));
  EXPECT_EQ(13u, info.Width);
  EXPECT_EQ(D3DXIFF_PNG, info.ImageFileFormat);
  texture->Release();
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromResourceExA(device, nullptr, MAKEINTRESOURCEA(104), D3DX_DEFAULT_NONPOW2,
                                                     D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                     D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &texture));
  EXPECT_EQ(D3DXIFF_BMP, info.ImageFileFormat);
  EXPECT_EQ(16u, info.Width);
  texture->Release();
  EXPECT_TRUE(FAILED(D3DXCreateTextureFromResourceExA(device, nullptr, "nothing.png", D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                                      0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                      0, nullptr, nullptr, &texture)));
}

// ---- saving ----

std::vector<uint8_t> ReadBackWithStb(const std::string& path, int* w, int* h) {
  int channels = 0;
  stbi_uc* p = stbi_load(path.c_str(), w, h, &channels, 4);
  std::vector<uint8_t> out;
  if (p) out.assign(p, p + size_t(*w) * *h * 4);
  stbi_image_free(p);
  return out;
}

TEST_F(ImagesTest, SavedFilesReadBackThroughStb) {
  Create();
  // A render target (read back first) filled with one colour, and a managed texture with the pattern.
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                          nullptr));
  IDirect3DSurface9* targetSurface = nullptr;
  target->GetSurfaceLevel(0, &targetSurface);
  ASSERT_EQ(D3D_OK, device->ColorFill(targetSurface, nullptr, D3DCOLOR_XRGB(200, 100, 50)));
  IDirect3DTexture9* pattern = Load(device, ReadFile(Fixture("rgba13x7.png")), D3DX_DEFAULT_NONPOW2,
                                    D3DX_DEFAULT_NONPOW2, 1, D3DFMT_A8R8G8B8);
  IDirect3DSurface9* patternSurface = nullptr;
  pattern->GetSurfaceLevel(0, &patternSurface);

  struct Case {
    D3DXIMAGE_FILEFORMAT format;
    const char* name;
    int tolerance;
  };
  for (const Case& c : {Case{D3DXIFF_PNG, "a.png", 0}, Case{D3DXIFF_BMP, "a.bmp", 0}, Case{D3DXIFF_JPG, "a.jpg", 3}}) {
    SCOPED_TRACE(c.name);
    const std::string path = testenv::Home() + "/" + c.name;
    ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(path.c_str(), c.format, targetSurface, nullptr, nullptr));
    int w = 0, h = 0;
    std::vector<uint8_t> back = ReadBackWithStb(path, &w, &h);
    ASSERT_EQ(8, w);
    ASSERT_EQ(8, h);
    for (size_t i = 0; i < back.size(); i += 4) {
      EXPECT_NEAR(200, back[i], c.tolerance);
      EXPECT_NEAR(100, back[i + 1], c.tolerance);
      EXPECT_NEAR(50, back[i + 2], c.tolerance);
    }
  }
  // A rectangle of the pattern, as PNG with alpha and as BMP without.
  const RECT rect = {3, 2, 10, 6};
  const std::string png = testenv::Home() + "/rect.png";
  ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(png.c_str(), D3DXIFF_PNG, patternSurface, nullptr, &rect));
  int w = 0, h = 0;
  std::vector<uint8_t> back = ReadBackWithStb(png, &w, &h);
  ASSERT_EQ(7, w);
  ASSERT_EQ(4, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t p[4];
      fixture::Pattern(0, x + 3, y + 2, p);
      ASSERT_EQ(0, std::memcmp(p, &back[(size_t(y) * w + x) * 4], 4)) << x << "," << y;
    }
  // Nowhere to write: the call fails.
  EXPECT_TRUE(FAILED(D3DXSaveSurfaceToFileA((testenv::Home() + "/no/such/folder/x.jpg").c_str(), D3DXIFF_JPG,
                                            patternSurface, nullptr, nullptr)));
  const RECT outside = {0, 0, 14, 7};
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXSaveSurfaceToFileA(png.c_str(), D3DXIFF_PNG, patternSurface, nullptr, &outside));
  patternSurface->Release();
  pattern->Release();
  targetSurface->Release();
  target->Release();
}

}  // namespace
