// Alpha computed from colour, texel reading and colour writing per format, colour copies between
// textures and Map::CombineAlpha, on locked textures of the null back end.
#include "maps_test_util.h"

#include "engine/render/TexMapPixels.h"

using namespace mapstest;

namespace {

const char kMachine[] = R"({"adapters": [{"textureFormats": ["A8R8G8B8", "X8R8G8B8", "R8G8B8", "R5G6B5", "X1R5G5B5",
  "A1R5G5B5", "A4R4G4B4", "X4R4G4B4", "A8R3G3B2", "A8", "V8U8", "L6V5U5", "DXT1", "DXT5"]}]})";

class MapPixelsTest : public ::testing::Test {
 protected:
  void SetUp() override { device_.Create(kMachine); }
  void TearDown() override {
    for (IDirect3DTexture9* t : textures_) t->Release();
    device_.Destroy();
  }

  IDirect3DTexture9* NewTexture(D3DFORMAT format, UINT width, UINT height, UINT levels = 1) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device_.Device()->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (t) textures_.push_back(t);
    return t;
  }
  // Texels of a level as 32-bit values (4, 3 or 2 bytes each), row by row.
  static std::vector<uint32_t> Read(IDirect3DTexture9* t, UINT bytes, UINT level = 0) {
    D3DSURFACE_DESC d = LevelDesc(t, level);
    D3DLOCKED_RECT r = {};
    std::vector<uint32_t> out;
    if (FAILED(t->LockRect(level, &r, nullptr, D3DLOCK_READONLY))) return out;
    for (UINT y = 0; y < d.Height; ++y)
      for (UINT x = 0; x < d.Width; ++x) {
        uint32_t v = 0;
        std::memcpy(&v, static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * bytes, bytes);
        out.push_back(v);
      }
    t->UnlockRect(level);
    return out;
  }
  static void Write(IDirect3DTexture9* t, UINT bytes, const std::vector<uint32_t>& texels, UINT level = 0) {
    D3DSURFACE_DESC d = LevelDesc(t, level);
    D3DLOCKED_RECT r = {};
    ASSERT_EQ(t->LockRect(level, &r, nullptr, 0), D3D_OK);
    size_t i = 0;
    for (UINT y = 0; y < d.Height; ++y)
      for (UINT x = 0; x < d.Width; ++x, ++i)
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * bytes, &texels[i % texels.size()], bytes);
    t->UnlockRect(level);
  }

  TestDevice device_;
  std::vector<IDirect3DTexture9*> textures_;
};

TEST_F(MapPixelsTest, AlphaFromColourAsGreyLevelOrMask) {
  struct Case {
    D3DFORMAT format;
    UINT bytes;
    bool twoValued;
    uint32_t before, after;
  } const cases[] = {
      {D3DFMT_A8R8G8B8, 4, true, 0x00040506, 0xFF040506},   // average 5: full alpha
      {D3DFMT_A8R8G8B8, 4, true, 0x77040406, 0x00040406},   // average 4: none
      {D3DFMT_A8R8G8B8, 4, false, 0x001E3C5A, 0x3C1E3C5A},  // (30, 60, 90): grey level 60
      {D3DFMT_X8R8G8B8, 4, false, 0x001E3C5A, 0x3C1E3C5A},
      {D3DFMT_A4R4G4B4, 2, false, 0x0F84, 0x9F84},          // (15, 8, 4): 9
      {D3DFMT_A4R4G4B4, 2, true, 0x0F84, 0xFF84},
      {D3DFMT_A8R3G3B2, 2, true, 0x00FF, 0xFFFF},           // average (7 + 7 + 3) / 3 = 5: full
      {D3DFMT_R5G6B5, 2, false, 0xF81F, 0xF81F},            // no alpha bits: kept
      {D3DFMT_X1R5G5B5, 2, true, 0x7FFF, 0x7FFF},
  };
  for (const Case& c : cases) {
    IDirect3DTexture9* t = NewTexture(c.format, 4, 2, 2);
    Write(t, c.bytes, {c.before});
    Write(t, c.bytes, {c.before}, 1);
    ComputeAlphaFromColor(t, c.twoValued);
    for (UINT level = 0; level < 2; ++level)
      for (uint32_t v : Read(t, c.bytes, level)) EXPECT_EQ(v, c.after) << "format " << c.format << " level " << level;
  }
  ComputeAlphaFromColor(nullptr, true);  // nothing
}

TEST_F(MapPixelsTest, AlphaFromColourStopsAtAFormatWithoutLayout) {
  IDirect3DTexture9* dxt = NewTexture(D3DFMT_DXT1, 8, 8);  // 2 x 2 blocks of 8 bytes
  D3DLOCKED_RECT r = {};
  ASSERT_EQ(dxt->LockRect(0, &r, nullptr, 0), D3D_OK);
  for (int row = 0; row < 2; ++row) std::memset(static_cast<uint8_t*>(r.pBits) + row * r.Pitch, 0x5A, 16);
  dxt->UnlockRect(0);
  const size_t mark = LogMark();
  ComputeAlphaFromColor(dxt, false);
  EXPECT_EQ(CountOf(LogSince(mark), "Error in TexMap, line "), 1u);
  ASSERT_EQ(dxt->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<uint8_t*>(r.pBits)[row * r.Pitch + i], 0x5A);
  dxt->UnlockRect(0);
}

TEST_F(MapPixelsTest, TexelReadingAndColourWritingByFormat) {
  // Writing (1, 0, 0.5) into `before`; reading `sample` gives (r, g, b, a).
  struct Case {
    D3DFORMAT format;
    uint32_t before, written;
    uint32_t sample;
    float r, g, b, a;
  } const cases[] = {
      {D3DFMT_A8R8G8B8, 0x44000000, 0x44FF007F, 0x80FF3300, 1.0f, 0.2f, 0.0f, 128 / 255.0f},
      {D3DFMT_X8R8G8B8, 0x00000000, 0x00FF007F, 0x00336699, 0.2f, 0.4f, 0.6f, 0.0f},
      {D3DFMT_R5G6B5, 0x07E0, 0xF80F, 0xF81F, 1.0f, 0.0f, 1.0f, 0.0f},
      {D3DFMT_X1R5G5B5, 0x8000, 0xFC0F, 0x83E0, 0.0f, 1.0f, 0.0f, 1.0f},
      {D3DFMT_A1R5G5B5, 0x0000, 0x7C0F, 0x7C00, 1.0f, 0.0f, 0.0f, 0.0f},
      {D3DFMT_A4R4G4B4, 0xA000, 0xAF07, 0x50F0, 0.0f, 1.0f, 0.0f, 5 / 15.0f},
      {D3DFMT_X4R4G4B4, 0x0000, 0x0F07, 0x0F00, 1.0f, 0.0f, 0.0f, 0.0f},
      {D3DFMT_A8R3G3B2, 0x5500, 0x55E1, 0xFF03, 0.0f, 0.0f, 1.0f, 1.0f},
      {D3DFMT_V8U8, 0x1234, 0x00FF, 0xFF00, 0.0f, 1.0f, 0.0f, 0.0f},
      {D3DFMT_L6V5U5, 0x0000, 0x7C1F, 0xFC00, 0.0f, 0.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const UINT bytes = GetTexelBytes(c.format);
    uint8_t row[8] = {};
    std::memcpy(row + bytes, &c.before, bytes);  // texel 1
    TexelColor colour;
    colour.r = 1.0f;
    colour.b = 0.5f;
    colour.a = 0.25f;  // never written
    WriteTexelColor(row, c.format, 1, colour);
    uint32_t written = 0;
    std::memcpy(&written, row + bytes, bytes);
    EXPECT_EQ(written, c.written) << "format " << c.format;
    EXPECT_EQ(row[0], 0) << "format " << c.format;  // texel 0 untouched

    std::memcpy(row, &c.sample, bytes);
    const TexelColor read = ReadTexel(row, c.format, 0);
    EXPECT_NEAR(read.r, c.r, 1e-6f) << "format " << c.format;
    EXPECT_NEAR(read.g, c.g, 1e-6f) << "format " << c.format;
    EXPECT_NEAR(read.b, c.b, 1e-6f) << "format " << c.format;
    EXPECT_NEAR(read.a, c.a, 1e-6f) << "format " << c.format;
  }
  uint8_t untouched[4] = {1, 2, 3, 4};
  WriteTexelColor(untouched, D3DFMT_A8, 0, TexelColor{1, 1, 1, 1});
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(GetTexelBytes(D3DFMT_DXT1), 0u);
}

TEST_F(MapPixelsTest, CopyKeepsTheDestinationAlpha) {
  IDirect3DTexture9* source = NewTexture(D3DFMT_X8R8G8B8, 4, 4, 2);
  IDirect3DTexture9* destination = NewTexture(D3DFMT_A4R4G4B4, 4, 4, 2);
  for (UINT level = 0; level < 2; ++level) {
    Write(source, 4, {0x00FF8000}, level);  // (255, 128, 0)
    Write(destination, 2, {0xA000}, level);
  }
  EXPECT_TRUE(CopyTextureColor(destination, source));
  for (UINT level = 0; level < 2; ++level)
    for (uint32_t v : Read(destination, 2, level)) EXPECT_EQ(v, 0xAF70u);
}

// Three-byte texels stay inside their rows: the row padding of the pitch keeps its bytes.
TEST_F(MapPixelsTest, ThreeByteTexelsAreCopiedWithinTheirRows) {
  IDirect3DTexture9* source = NewTexture(D3DFMT_A8R8G8B8, 3, 2);
  IDirect3DTexture9* packed = NewTexture(D3DFMT_R8G8B8, 3, 2);
  Write(source, 4, {0x11223344, 0x55667788, 0x99AABBCC});
  D3DLOCKED_RECT r = {};
  ASSERT_EQ(packed->LockRect(0, &r, nullptr, 0), D3D_OK);
  ASSERT_GT(static_cast<UINT>(r.Pitch), 9u);
  std::memset(r.pBits, 0xEE, static_cast<size_t>(r.Pitch) * 2);
  packed->UnlockRect(0);

  EXPECT_TRUE(CopyTextureColor(packed, source));
  ASSERT_EQ(packed->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
  const uint8_t* bytes = static_cast<const uint8_t*>(r.pBits);
  const uint8_t expectedRow[9] = {0x44, 0x33, 0x22, 0x88, 0x77, 0x66, 0xCC, 0xBB, 0xAA};
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(std::memcmp(bytes + y * r.Pitch, expectedRow, 9), 0) << "row " << y;
    for (int pad = 9; pad < r.Pitch; ++pad) EXPECT_EQ(bytes[y * r.Pitch + pad], 0xEE) << "row " << y;
  }
  packed->UnlockRect(0);

  // And back: read as three-byte texels into a four-byte texture whose alpha stays.
  IDirect3DTexture9* back = NewTexture(D3DFMT_A8R8G8B8, 3, 2);
  Write(back, 4, {0x7F000000});
  EXPECT_TRUE(CopyTextureColor(back, packed));
  EXPECT_EQ(Read(back, 4), (std::vector<uint32_t>{0x7F223344, 0x7F667788, 0x7FAABBCC, 0x7F223344, 0x7F667788,
                                                  0x7FAABBCC}));
}

TEST_F(MapPixelsTest, CombineAlphaReportsWhatItCannotCopy) {
  // A DXT colour source cannot give its colour.
  {
    DiffuseAlphaMap alpha;
    DiffuseMap colour;
    alpha.AddTexture(NewTexture(D3DFMT_A8R8G8B8, 4, 4));
    colour.AddTexture(NewTexture(D3DFMT_DXT1, 4, 4));
    const size_t mark = LogMark();
    alpha.CombineAlpha(&colour);
    const std::string log = LogSince(mark);
    EXPECT_NE(log.find("FAILED to read info from DXT texture!\n"), std::string::npos);
    EXPECT_NE(log.find("Can't combine two textures: '' and ''. \n"), std::string::npos) << log;
  }
  // Different sizes and level counts: the overlap is copied, both differences are reported.
  {
    DiffuseAlphaMap alpha;
    DiffuseMap colour;
    IDirect3DTexture9* small = NewTexture(D3DFMT_A8R8G8B8, 2, 2, 2);
    IDirect3DTexture9* large = NewTexture(D3DFMT_X8R8G8B8, 4, 4, 1);
    Write(small, 4, {0x80000000});
    Write(large, 4, {0x00102030});
    alpha.AddTexture(small);
    colour.AddTexture(large);
    const size_t mark = LogMark();
    EXPECT_FALSE(CopyTextureColor(small, large));
    for (uint32_t v : Read(small, 4)) EXPECT_EQ(v, 0x80102030u);
    alpha.CombineAlpha(&colour);
    const std::string log = LogSince(mark);
    EXPECT_NE(log.find("Can't combine two textures: '' and ''. There are have different mipmap levels: 2 and 1. "
                       "There are have different sizes: (2, 2) and (4, 4).\n"),
              std::string::npos)
        << log;
  }
  // Different numbers of textures, or none, or no source: nothing copied, nothing logged.
  {
    DiffuseAlphaMap alpha;
    DiffuseMap colour;
    IDirect3DTexture9* target = NewTexture(D3DFMT_A8R8G8B8, 2, 2);
    Write(target, 4, {0x80000000});
    alpha.AddTexture(target);
    colour.AddTexture(NewTexture(D3DFMT_X8R8G8B8, 2, 2));
    colour.AddTexture(NewTexture(D3DFMT_X8R8G8B8, 2, 2));
    DiffuseAlphaMap empty;
    DiffuseMap emptyColour;
    const size_t mark = LogMark();
    alpha.CombineAlpha(&colour);
    alpha.CombineAlpha(nullptr);
    empty.CombineAlpha(&emptyColour);
    EXPECT_EQ(LogSince(mark), "");
    for (uint32_t v : Read(target, 4)) EXPECT_EQ(v, 0x80000000u);
  }
}

}  // namespace
