// fontbake: bakes a "fnt0" bitmap font from a TrueType face, and prints what a font file holds.
//
//   fontbake --face FILE.ttf --codepage 1252 --pixels 35 --line 43 --texture 512x512 --gap 3 --out FILE
//   fontbake --info FILE [CHAR]          CHAR: one character, or a code such as 0x23
//
// The baked file: "fnt0", encoding '0' (one-byte codes of the code page), three 0xCC bytes, the
// header fields; one 32-byte record per glyph; kerning pairs as UTF-16 code units; an uncompressed
// 32-bit TGA (white, alpha = anti-aliased coverage). Glyphs 0x20-0x7E and 0xC0-0xFF of the code page
// in code order, each in a cell as wide as its hinted advance and as high as the line, placed left
// to right from (0, 0) with a fixed gap and a new row when a cell would cross the right edge.
// Nothing depends on time or addresses, so two runs write the same bytes.
//
// Sections: little-endian helpers, options, code page, glyph cells, kerning, writing, --info.
#include <windows.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- little-endian helpers ----

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutI32(std::vector<uint8_t>& out, int32_t value) {
  uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

int32_t GetI32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// ---- options ----

struct BakeOptions {
  std::string face;
  std::string out;
  unsigned codePage = 1252;
  int pixels = 0;
  int line = 0;
  int textureWidth = 0;
  int textureHeight = 0;
  int gap = 0;
};

constexpr int kKerningMin = -5;  // the range the shipped fonts keep
constexpr int kKerningMax = 3;

int Usage() {
  std::fprintf(stderr,
               "usage: fontbake --face FILE.ttf --codepage 1251|1252 --pixels N --line N --texture WxH "
               "--gap N --out FILE\n"
               "       fontbake --info FILE [CHAR]\n");
  return 2;
}

bool ParseInt(const char* text, int* value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 0);
  if (!*text || *end || v < 0 || v > 1 << 20) return false;
  *value = int(v);
  return true;
}

// ---- code page ----

// The Unicode character of a code-page byte, by the platform's own tables.
bool CodePageToUnicode(unsigned codePage, uint8_t code, uint16_t* unit) {
  char byte = char(code);
  WCHAR wide = 0;
  if (MultiByteToWideChar(codePage, 0, &byte, 1, &wide, 1) != 1) return false;
  *unit = uint16_t(wide);
  return true;
}

std::vector<uint8_t> GlyphCodes() {
  std::vector<uint8_t> codes;
  for (int c = 0x20; c <= 0x7E; ++c) codes.push_back(uint8_t(c));
  for (int c = 0xC0; c <= 0xFF; ++c) codes.push_back(uint8_t(c));
  return codes;
}

// ---- glyph cells ----

struct Glyph {
  uint8_t code = 0;
  uint16_t unicode = 0;
  FT_UInt index = 0;
  int x = 0, y = 0, width = 0;
};

struct Baked {
  std::vector<Glyph> glyphs;
  std::vector<uint8_t> alpha;  // textureWidth x textureHeight coverage, top row first
  int rows = 0;
};

const char* FreeTypeError(FT_Error error) {
  const char* text = FT_Error_String(error);
  return text ? text : "unknown FreeType error";
}

// Renders every glyph into its cell. False with a message on stderr.
bool BakeGlyphs(FT_Face face, const BakeOptions& o, Baked* baked) {
  const int ascender = int((face->size->metrics.ascender + 32) >> 6);
  const int baseline = ascender + 1;  // rows from the cell top
  baked->alpha.assign(size_t(o.textureWidth) * size_t(o.textureHeight), 0);
  int penX = 0, penY = 0;
  baked->rows = 1;
  for (uint8_t code : GlyphCodes()) {
    Glyph g;
    g.code = code;
    if (!CodePageToUnicode(o.codePage, code, &g.unicode)) {
      std::fprintf(stderr, "fontbake: code page %u has no character for 0x%02X\n", o.codePage, code);
      return false;
    }
    g.index = FT_Get_Char_Index(face, g.unicode);
    if (g.index == 0) {
      std::fprintf(stderr, "fontbake: warning: the face has no glyph for U+%04X (code 0x%02X)\n", g.unicode, code);
    }
    FT_Error error = FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT);
    if (!error) error = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    if (error) {
      std::fprintf(stderr, "fontbake: cannot render U+%04X: %s\n", g.unicode, FreeTypeError(error));
      return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    g.width = int((slot->advance.x + 32) >> 6);
    if (g.width > o.textureWidth) {
      std::fprintf(stderr, "fontbake: U+%04X is wider than the texture\n", g.unicode);
      return false;
    }
    if (penX + g.width > o.textureWidth) {
      penX = 0;
      penY += o.line + o.gap;
      ++baked->rows;
    }
    if (penY + o.line > o.textureHeight) {
      std::fprintf(stderr, "fontbake: the glyphs do not fit into %d x %d\n", o.textureWidth, o.textureHeight);
      return false;
    }
    g.x = penX;
    g.y = penY;

    // Ink outside the cell is cut off, so neighbouring cells never bleed into each other.
    const FT_Bitmap& bm = slot->bitmap;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const int cy = baseline - slot->bitmap_top + int(row);
      if (cy < 0 || cy >= o.line) continue;
      const uint8_t* src = bm.buffer + (bm.pitch >= 0 ? ptrdiff_t(row) * bm.pitch
                                                      : ptrdiff_t(bm.rows - 1 - row) * -bm.pitch);
      for (unsigned col = 0; col < bm.width; ++col) {
        const int cx = slot->bitmap_left + int(col);
        if (cx < 0 || cx >= g.width) continue;
        uint8_t& dst = baked->alpha[size_t(g.y + cy) * size_t(o.textureWidth) + size_t(g.x + cx)];
        dst = std::max(dst, src[col]);
      }
    }
    baked->glyphs.push_back(g);
    penX += g.width + o.gap;
  }
  return true;
}

// ---- kerning ----

struct KerningPair {
  uint16_t first, second;
  int32_t amount;
};

struct KerningStats {
  int nonZero = 0, min = 0, max = 0;
};

std::vector<KerningPair> Kerning(FT_Face face, const std::vector<Glyph>& glyphs, KerningStats* stats) {
  std::vector<KerningPair> pairs;
  if (!FT_HAS_KERNING(face)) return pairs;
  for (const Glyph& a : glyphs) {
    for (const Glyph& b : glyphs) {
      FT_Vector delta = {0, 0};
      if (FT_Get_Kerning(face, a.index, b.index, FT_KERNING_DEFAULT, &delta) != 0) continue;
      const int amount = int(std::lround(double(delta.x) / 64.0));
      if (amount == 0) continue;
      if (stats->nonZero++ == 0) stats->min = stats->max = amount;
      stats->min = std::min(stats->min, amount);
      stats->max = std::max(stats->max, amount);
      pairs.push_back({a.unicode, b.unicode, std::clamp(amount, kKerningMin, kKerningMax)});
    }
  }
  return pairs;
}

// ---- writing ----

std::vector<uint8_t> Tga(const std::vector<uint8_t>& alpha, int width, int height) {
  std::vector<uint8_t> out;
  out.reserve(18 + alpha.size() * 4);
  out.push_back(0);  // no image ID
  out.push_back(0);  // no colour map
  out.push_back(2);  // uncompressed true colour
  for (int i = 0; i < 5; ++i) out.push_back(0);  // colour map: none
  PutU16(out, 0);    // x origin
  PutU16(out, 0);    // y origin
  PutU16(out, uint32_t(width));
  PutU16(out, uint32_t(height));
  out.push_back(32);    // bits per pixel
  out.push_back(0x28);  // 8 alpha bits, top row first
  for (uint8_t a : alpha) {
    out.push_back(255);  // B
    out.push_back(255);  // G
    out.push_back(255);  // R
    out.push_back(a);
  }
  return out;
}

std::vector<uint8_t> FontFile(const BakeOptions& o, const Baked& baked, const std::vector<KerningPair>& pairs) {
  const std::vector<uint8_t> image = Tga(baked.alpha, o.textureWidth, o.textureHeight);
  std::vector<uint8_t> out;
  out.insert(out.end(), {'f', 'n', 't', '0', '0', 0xCC, 0xCC, 0xCC});
  PutI32(out, o.line);
  PutI32(out, o.textureWidth);
  PutI32(out, o.textureHeight);
  PutI32(out, int32_t(image.size()));
  PutI32(out, int32_t(baked.glyphs.size()));
  PutI32(out, int32_t(pairs.size()));
  for (const Glyph& g : baked.glyphs) {
    PutI32(out, g.code);  // code in byte 0, the rest zero
    PutI32(out, 0);       // x offset
    PutI32(out, 0);       // y offset
    PutI32(out, g.x);
    PutI32(out, g.y);
    PutI32(out, g.width);
    PutI32(out, o.line);
    PutI32(out, g.width);  // advance
  }
  for (const KerningPair& p : pairs) {
    PutU16(out, p.first);
    PutU16(out, p.second);
    PutI32(out, p.amount);
  }
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "fontbake: cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "fontbake: cannot write %s\n", path.c_str());
    std::remove(path.c_str());
    return false;
  }
  return true;
}

int Bake(const BakeOptions& o) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Error error = FT_Init_FreeType(&library);
  if (error) {
    std::fprintf(stderr, "fontbake: FreeType: %s\n", FreeTypeError(error));
    return 1;
  }
  int rc = 1;
  error = FT_New_Face(library, o.face.c_str(), 0, &face);
  if (error) {
    std::fprintf(stderr, "fontbake: cannot open the face %s: %s\n", o.face.c_str(), FreeTypeError(error));
  } else if ((error = FT_Set_Pixel_Sizes(face, 0, FT_UInt(o.pixels))) != 0) {
    std::fprintf(stderr, "fontbake: cannot size the face to %d px: %s\n", o.pixels, FreeTypeError(error));
  } else {
    Baked baked;
    if (BakeGlyphs(face, o, &baked)) {
      KerningStats stats;
      const std::vector<KerningPair> pairs = Kerning(face, baked.glyphs, &stats);
      if (WriteFile(o.out, FontFile(o, baked, pairs))) {
        std::printf("fontbake: %s: %zu glyphs in %d rows, %zu kerning pairs (found %d..%d, kept %d..%d)\n",
                    o.out.c_str(), baked.glyphs.size(), baked.rows, pairs.size(), stats.min, stats.max,
                    kKerningMin, kKerningMax);
        rc = 0;
      }
    }
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return rc;
}

// ---- --info ----

int Info(const char* path, const char* character) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "fontbake: cannot open %s\n", path);
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);

  if (bytes.size() < 32 || std::memcmp(bytes.data(), "fnt0", 4) != 0) {
    std::fprintf(stderr, "fontbake: %s is no \"fnt0\" font\n", path);
    return 1;
  }
  const uint8_t* p = bytes.data();
  const int32_t line = GetI32(p + 8), width = GetI32(p + 12), height = GetI32(p + 16);
  const int32_t imageSize = GetI32(p + 20), glyphCount = GetI32(p + 24), pairCount = GetI32(p + 28);
  std::printf("file           %s (%zu bytes)\n", path, bytes.size());
  std::printf("encoding       '%c'\n", p[4] >= 0x20 && p[4] < 0x7F ? char(p[4]) : '?');
  std::printf("line height    %d\n", line);
  std::printf("texture        %d x %d\n", width, height);
  std::printf("glyphs         %d\n", glyphCount);
  std::printf("kerning pairs  %d\n", pairCount);
  std::printf("image size     %d\n", imageSize);
  const int64_t need = 32 + 32 * int64_t(glyphCount) + 8 * int64_t(pairCount) + int64_t(imageSize);
  if (glyphCount < 0 || pairCount < 0 || imageSize < 0 || need > int64_t(bytes.size())) {
    std::fprintf(stderr, "fontbake: %s is truncated or its counts are broken (needs %lld bytes)\n", path,
                 (long long)need);
    return 1;
  }
  if (!character) return 0;

  int code = 0;
  if (std::strlen(character) == 1) {
    code = uint8_t(character[0]);
  } else if (!ParseInt(character, &code) || code > 0xFFFF) {
    std::fprintf(stderr, "fontbake: CHAR is one character or a code such as 0x23\n");
    return 2;
  }
  const bool utf16 = p[4] == '1';
  for (int32_t i = 0; i < glyphCount; ++i) {
    const uint8_t* r = p + 32 + 32 * size_t(i);
    const int recordCode = utf16 ? GetU16(r) : r[0];
    if (recordCode != code) continue;
    std::printf("glyph 0x%02X     x offset %d, y offset %d, x %d, y %d, w %d, h %d, advance %d\n", code,
                GetI32(r + 4), GetI32(r + 8), GetI32(r + 12), GetI32(r + 16), GetI32(r + 20), GetI32(r + 24),
                GetI32(r + 28));
    return 0;
  }
  std::fprintf(stderr, "fontbake: %s has no glyph 0x%02X\n", path, code);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--info") == 0 && argc <= 4) {
    return Info(argv[2], argc == 4 ? argv[3] : nullptr);
  }
  BakeOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    int number = 0;
    if (key == "--face") {
      o.face = value;
    } else if (key == "--out") {
      o.out = value;
    } else if (key == "--codepage" && ParseInt(value, &number) && (number == 1251 || number == 1252)) {
      o.codePage = unsigned(number);
    } else if (key == "--pixels" && ParseInt(value, &number) && number > 0) {
      o.pixels = number;
    } else if (key == "--line" && ParseInt(value, &number) && number > 0) {
      o.line = number;
    } else if (key == "--gap" && ParseInt(value, &number)) {
      o.gap = number;
    } else if (key == "--texture" && std::sscanf(value, "%dx%d", &o.textureWidth, &o.textureHeight) == 2 &&
               o.textureWidth > 0 && o.textureHeight > 0 && o.textureWidth <= 8192 && o.textureHeight <= 8192) {
    } else {
      std::fprintf(stderr, "fontbake: bad option %s %s\n", key.c_str(), value);
      return Usage();
    }
  }
  if (o.face.empty() || o.out.empty() || !o.pixels || !o.line || !o.textureWidth) return Usage();
  return Bake(o);
}
