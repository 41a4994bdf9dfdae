// "fnt0" fonts: rejection of broken images, the glyph and kerning tables, code-page conversion of
// UTF-16 codes, reloading, the baked fonts from resources and files, and the font baker.
#include "engine/render/DeviceStateManager.h"
#include "engine/render/PackedFont.h"
#include "render_test_device.h"

#include <lumivale/d3d9_test.h>
#include <lumivale/testhooks.h>

#include "support/run_command.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include "font_image.h"

#include <string>
#include <vector>

namespace {

namespace d3d9test = platform::d3d9test;

void SetI32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(uint32_t(value) >> (8 * i));
}

using fonttest::FontImage;
using fonttest::PutI32;
using fonttest::Tga;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunCommand(const std::string& command) { return testcmd::RunCommand(command).output; }

bool InFontRange(int code) { return (code >= 0x20 && code <= 0x7E) || code >= 0xC0; }

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override { device_.Create(); }
  void TearDown() override {
    platform::SetAnsiCodePage(1252);
    device_.Destroy();
  }
  RenderTestDevice device_;
};

TEST_F(FontTest, BrokenImagesAreRejectedAndChangeNothing) {
  FontImage good;
  good.glyphs.push_back({'A', 0, 0, 0, 0, 2, 2, 2});
  const std::vector<uint8_t> valid = good.Bytes();

  PackedFont font;
  EXPECT_FALSE(font.LoadFromMemory(nullptr, 64));
  EXPECT_FALSE(font.LoadFromMemory(valid.data(), 31));
  std::vector<uint8_t> magic(valid.begin(), valid.begin() + 32);
  magic[3] = '1';
  EXPECT_FALSE(font.LoadFromMemory(magic.data(), uint32_t(magic.size())));
  EXPECT_EQ(font.GetLineHeight(), 0);
  EXPECT_FALSE(font.GetGlyph('A').m_bPresent);
  EXPECT_EQ(font.GetTexture(), nullptr);

  ASSERT_TRUE(font.LoadFromMemory(valid.data(), uint32_t(valid.size())));
  IDirect3DTexture9* texture = font.GetTexture();
  const struct {
    const char* what;
    size_t offset;  // header field to overwrite (0: none)
    int32_t value;
    size_t size;    // bytes handed over
  } cases[] = {
      {"negative image size", 20, -1, valid.size()},
      {"negative glyph count", 24, -1, valid.size()},
      {"negative pair count", 28, -1, valid.size()},
      {"one byte short", 0, 0, valid.size() - 1},
      {"32 x N wraps 32 bits", 24, 0x08000000, valid.size()},
      {"8 x K wraps 32 bits", 28, 0x20000000, valid.size()},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = valid;
    if (c.offset) SetI32(bytes, c.offset, c.value);
    EXPECT_FALSE(font.LoadFromMemory(bytes.data(), uint32_t(c.size))) << c.what;
    EXPECT_EQ(font.GetLineHeight(), 12) << c.what;
    EXPECT_TRUE(font.GetGlyph('A').m_bPresent) << c.what;
    EXPECT_EQ(font.GetGlyph('A').m_Corners.size(), 4u) << c.what;
    EXPECT_EQ(font.GetTexture(), texture) << c.what;
  }
}

TEST_F(FontTest, GlyphsAndKerningFromTheRecords) {
  FontImage image;
  image.glyphs.push_back({'A', 1, 2, 4, 8, 2, 4, 3});
  image.glyphs.push_back({'B', 0, 0, 0, 0, 1, 1, 1});
  image.glyphs.push_back({'B', 0, 0, 8, 12, 4, 4, 5});  // a second record for one code
  image.pairs.push_back({'A', 'V', 0});                 // zero amounts are kept
  image.pairs.push_back({'A', 'W', -3});
  image.pairs.push_back({'A', 'W', 2});                 // the later pair wins
  image.pairs.push_back({'Q', 'u', -1});                // a first character without a glyph
  const std::vector<uint8_t> bytes = image.Bytes();

  PackedFont font;
  ASSERT_TRUE(font.LoadFromMemory(bytes.data(), uint32_t(bytes.size())));
  EXPECT_EQ(font.GetLineHeight(), 12);
  const PackedGlyph& a = font.GetGlyph('A');
  ASSERT_TRUE(a.m_bPresent);
  // Divided by the header's 16 x 16, not by the 2 x 2 image.
  ASSERT_EQ(a.m_Corners.size(), 4u);
  EXPECT_EQ(a.m_Corners[0], D3DXVECTOR2(0.25f, 0.5f));
  EXPECT_EQ(a.m_Corners[1], D3DXVECTOR2(0.375f, 0.5f));
  EXPECT_EQ(a.m_Corners[2], D3DXVECTOR2(0.375f, 0.75f));
  EXPECT_EQ(a.m_Corners[3], D3DXVECTOR2(0.25f, 0.75f));
  EXPECT_EQ(a.m_fWidth, 2.0f);
  EXPECT_EQ(a.m_fHeight, 4.0f);
  EXPECT_EQ(a.m_fTexWidth, 0.125f);
  EXPECT_EQ(a.m_fTexHeight, 0.25f);
  EXPECT_EQ(a.m_fXOffset, 1.0f);
  EXPECT_EQ(a.m_fYOffset, 2.0f);
  EXPECT_EQ(a.m_fAdvance, 3.0f);
  EXPECT_EQ(a.m_Kerning, (std::map<uint8_t, int32_t>{{'V', 0}, {'W', 2}}));

  const PackedGlyph& b = font.GetGlyph('B');
  EXPECT_EQ(b.m_Corners.size(), 8u);
  EXPECT_EQ(b.m_fAdvance, 5.0f);
  EXPECT_EQ(b.m_Corners[4], D3DXVECTOR2(0.5f, 0.75f));

  EXPECT_FALSE(font.GetGlyph('Q').m_bPresent);
  EXPECT_EQ(font.GetGlyph('Q').m_Kerning.at('u'), -1);
  EXPECT_EQ(font.GetKerningPairs().size(), 4u);
  EXPECT_FALSE(font.GetGlyph(char(0xC0)).m_bPresent);
}

TEST_F(FontTest, Utf16CodesGoThroughTheAnsiCodePage) {
  FontImage image;
  image.encoding = '1';
  image.glyphs.push_back({0x0416, 0, 0, 0, 0, 2, 2, 2});  // CYRILLIC CAPITAL LETTER ZHE
  image.glyphs.push_back({0x00C9, 0, 0, 2, 0, 2, 2, 2});  // LATIN CAPITAL LETTER E WITH ACUTE
  image.pairs.push_back({0x0416, 'A', -2});
  const std::vector<uint8_t> bytes = image.Bytes();

  platform::SetAnsiCodePage(1251);
  PackedFont cyrillic;
  ASSERT_TRUE(cyrillic.LoadFromMemory(bytes.data(), uint32_t(bytes.size())));
  EXPECT_TRUE(cyrillic.GetGlyph(char(0xC6)).m_bPresent);
  EXPECT_EQ(cyrillic.GetGlyph(char(0xC6)).m_Kerning.at('A'), -2);
  EXPECT_TRUE(cyrillic.GetGlyph('?').m_bPresent);  // U+00C9 is not in 1251

  platform::SetAnsiCodePage(1252);
  PackedFont latin;
  ASSERT_TRUE(latin.LoadFromMemory(bytes.data(), uint32_t(bytes.size())));
  EXPECT_TRUE(latin.GetGlyph(char(0xC9)).m_bPresent);
  EXPECT_TRUE(latin.GetGlyph('?').m_bPresent);  // U+0416 is not in 1252
  EXPECT_FALSE(latin.GetGlyph(char(0xC6)).m_bPresent);
  EXPECT_EQ(latin.GetGlyph('?').m_Kerning.at('A'), -2);
}

TEST_F(FontTest, AFailedTextureKeepsTheTablesAndALaterLoadReplacesEverything) {
  FontImage broken;
  broken.glyphs.push_back({0x01, 0, 0, 0, 0, 2, 2, 2});
  broken.glyphs.push_back({'#', 0, 0, 0, 0, 2, 2, 2});
  broken.image = {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'};
  const std::vector<uint8_t> bytes = broken.Bytes();

  PackedFont font;
  EXPECT_FALSE(font.LoadFromMemory(bytes.data(), uint32_t(bytes.size())));
  EXPECT_EQ(font.GetTexture(), nullptr);
  EXPECT_TRUE(font.GetGlyph(0x01).m_bPresent);

  ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
  EXPECT_FALSE(font.GetGlyph(0x01).m_bPresent);
  EXPECT_EQ(font.GetGlyph('#').m_Corners.size(), 4u);
  const unsigned textures = d3d9test::LiveObjects(d3d9test::ObjectType::Texture);
  ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
  EXPECT_EQ(d3d9test::LiveObjects(d3d9test::ObjectType::Texture), textures);  // the first texture is gone
}

TEST_F(FontTest, TheBakedFontFromTheResources) {
  CDeviceStateManager* manager = CDeviceStateManager::Instance();
  const uint32_t total = manager->m_nTotalMemory;
  const uint32_t loaded = manager->m_nLoadedTextureMemory;

  PackedFont font;
  ASSERT_TRUE(font.LoadFromResource("newfont.fnt"));
  EXPECT_EQ(font.GetLineHeight(), 43);
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(font.GetGlyph(char(code)).m_bPresent, InFontRange(code)) << std::hex << code;
  }
  const PackedGlyph& hash = font.GetGlyph('#');
  ASSERT_EQ(hash.m_Corners.size(), 4u);
  EXPECT_EQ(hash.m_Corners[0], D3DXVECTOR2(0.08984375f, 0.0f));
  EXPECT_EQ(hash.m_Corners[1], D3DXVECTOR2(0.140625f, 0.0f));
  EXPECT_EQ(hash.m_Corners[2], D3DXVECTOR2(0.140625f, 0.083984375f));
  EXPECT_EQ(hash.m_Corners[3], D3DXVECTOR2(0.08984375f, 0.083984375f));
  EXPECT_EQ(hash.m_fWidth, 26.0f);
  EXPECT_EQ(hash.m_fHeight, 43.0f);
  EXPECT_EQ(hash.m_fAdvance, 26.0f);
  EXPECT_EQ(hash.m_fXOffset, 0.0f);
  EXPECT_EQ(hash.m_fYOffset, 0.0f);

  IDirect3DTexture9* texture = font.GetTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetLevelCount(), 1u);
  D3DSURFACE_DESC desc = {};
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Height, 512u);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(manager->m_nTotalMemory - total, 1048576u);
  EXPECT_EQ(manager->m_nLoadedTextureMemory - loaded, 1048576u);

  // With 1252 every pair lands on its own entry, the accented letters included.
  size_t entries = 0, accented = 0;
  for (int code = 0; code < 256; ++code) {
    for (const auto& kerning : font.GetGlyph(char(code)).m_Kerning) {
      ++entries;
      accented += code >= 0xC0;
      EXPECT_GE(kerning.second, -5);
      EXPECT_LE(kerning.second, 3);
    }
  }
  EXPECT_EQ(entries, font.GetKerningPairs().size());
  EXPECT_GT(accented, 0u);
}

TEST_F(FontTest, TheRussianFontKernsAsciiOnly) {
  platform::SetAnsiCodePage(1251);
  PackedFont font;
  ASSERT_TRUE(font.LoadFromResource("rusfont.fnt"));
  EXPECT_EQ(font.GetLineHeight(), 43);
  EXPECT_FALSE(font.GetKerningPairs().empty());
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(font.GetGlyph(char(code)).m_bPresent, InFontRange(code)) << std::hex << code;
    if (code >= 0x80) {
      EXPECT_TRUE(font.GetGlyph(char(code)).m_Kerning.empty()) << std::hex << code;
    }
  }
}

TEST_F(FontTest, ResourcesThatAreMissingOrNoFontGiveFalse) {
  PackedFont font;
  EXPECT_FALSE(font.LoadFromResource("NOSUCHFONT.FNT"));
  EXPECT_FALSE(font.LoadFromResource("NOTAFONT"));
  EXPECT_EQ(font.GetLineHeight(), 0);
}

TEST_F(FontTest, LoadFromFileIgnoresLetterCase) {
  const std::string folder = testenv::Home() + "/fonts";
  ASSERT_EQ(system(("mkdir -p '" + folder + "' && cp '" LUMIVALE_FONT_DIR "/NewFont.fnt' '" + folder + "/'").c_str()),
            0);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  PackedFont font, missing;
  const bool found = font.LoadFromFile("newfont.fnt");
  const bool notFound = missing.LoadFromFile("smallfont.fnt");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(font.GetLineHeight(), 43);
  EXPECT_FALSE(notFound);
}

TEST(FontBaker, InfoPrintsTheHeaderAndARecord) {
  const std::string out = RunCommand(std::string("'" LUMIVALE_FONTBAKE "' --info '" LUMIVALE_FONT_DIR "/NEWFONT.FNT' '#'"));
  for (const char* line : {"line height    43\n", "texture        512 x 512\n", "glyphs         159\n",
                           "image size     1048594\n", "x 46, y 0, w 26, h 43, advance 26\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
  }
}

TEST(FontBaker, BakingIsRepeatable) {
  const std::vector<uint8_t> built = ReadFile(LUMIVALE_FONT_DIR "/NEWFONT.FNT");
  ASSERT_EQ(built.size(), 32 + 32 * 159 + 8 * (built.size() > 0 ? (built[28] | built[29] << 8) : 0) + 1048594u);
  EXPECT_EQ(ReadFile(LUMIVALE_FONT_DIR "/NewFont.fnt"), built);
  // Each baked file again, with the arguments the build gives it: the same bytes.
  const struct {
    const char* file;
    const char* arguments;
  } fonts[] = {
      {"NEWFONT.FNT", "--codepage 1252 --pixels 35 --line 43 --texture 512x512 --gap 3"},
      {"RUSFONT.FNT", "--codepage 1251 --pixels 35 --line 43 --texture 512x512 --gap 3"},
      {"SmallFont.fnt", "--codepage 1252 --pixels 16 --line 20 --texture 256x256 --gap 2"},
  };
  for (const auto& font : fonts) {
    const std::string path = testenv::Home() + "/again-" + font.file;
    RunCommand(std::string("'" LUMIVALE_FONTBAKE "' --face '" LUMIVALE_FONT_FACE "' ") + font.arguments + " --out '" +
               path + "'");
    const std::vector<uint8_t> again = ReadFile(path);
    EXPECT_FALSE(again.empty()) << font.file;
    EXPECT_EQ(again, ReadFile(std::string(LUMIVALE_FONT_DIR "/") + font.file)) << font.file;
  }
}

}  // namespace
