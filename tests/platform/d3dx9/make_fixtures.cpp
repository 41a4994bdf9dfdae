// Writes the image fixtures of the D3DX image tests into one folder (argument 1). PNG, JPEG, BMP
// by stb_image_write; TGA of both origins, uncompressed and cube DDS files, and broken files by
// hand. The DXT files come from ImageMagick, an independent writer (see images.cmake).
#include "fixture_pattern.h"
#include "image_makers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string gFolder;

void Save(const char* name, const std::vector<uint8_t>& bytes) { fixture::SaveOrExit(gFolder + "/" + name, bytes); }

std::vector<uint8_t> ReadBack(const char* name) {
  const std::string path = gFolder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<uint8_t> bytes;
  if (!f) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
  std::fclose(f);
  return bytes;
}

struct MaskCase {
  const char* name;
  uint32_t pfFlags, bitCount, masks[4];
};

// Pixel of `rgba` in the mask layout (each channel reduced to its bits with rounding).
uint32_t Pack(const uint8_t* rgba, const MaskCase& m) {
  uint32_t v = 0;
  const bool luminance = m.pfFlags & 0x20000;
  for (int c = 0; c < 4; ++c) {
    uint32_t mask = m.masks[c];
    if (!mask) continue;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint32_t max = mask >> shift;
    const uint8_t value = luminance && c == 0 ? rgba[1] : rgba[c];  // grey fixtures use G as luminance
    v |= ((value * max + 127) / 255) << shift;
  }
  return v;
}

std::vector<uint8_t> MaskDds(const MaskCase& m, int w, int h, int levels) {
  fixture::DdsHeader header;
  header.width = uint32_t(w);
  header.height = uint32_t(h);
  header.mipCount = uint32_t(levels);
  header.pfFlags = m.pfFlags;
  header.bitCount = m.bitCount;
  for (int i = 0; i < 4; ++i) header.masks[i] = m.masks[i];
  std::vector<uint8_t> out = fixture::DdsHeaderBytes(header);
  for (int level = 0; level < levels; ++level) {
    const int lw = std::max(1, w >> level), lh = std::max(1, h >> level);
    const std::vector<uint8_t> rgba = fixture::PatternRgba(level, lw, lh);
    for (int i = 0; i < lw * lh; ++i) {
      const uint32_t v = Pack(&rgba[size_t(i) * 4], m);
      for (uint32_t b = 0; b < m.bitCount / 8; ++b) out.push_back(uint8_t(v >> (8 * b)));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  gFolder = argv[1];
  auto writeTo = fixture::AppendBytes;
  std::vector<uint8_t> bytes;

  // PNG with alpha, odd size (13 x 7); opaque PNG; source of the ImageMagick DXT files (64 x 32).
  const std::vector<uint8_t> rgba13 = fixture::PatternRgba(0, 13, 7);
  stbi_write_png_to_func(writeTo, &bytes, 13, 7, 4, rgba13.data(), 13 * 4);
  Save("rgba13x7.png", bytes);
  bytes.clear();
  const std::vector<uint8_t> dxtSource = fixture::PatternRgba(3, 64, 32);
  stbi_write_png_to_func(writeTo, &bytes, 64, 32, 4, dxtSource.data(), 64 * 4);
  Save("dxt_source.png", bytes);
  bytes.clear();
  const std::vector<uint8_t> rgb16 = fixture::PatternRgba(1, 16, 16, true);
  std::vector<uint8_t> rgb3(16 * 16 * 3);
  for (int i = 0; i < 256; ++i) std::memcpy(&rgb3[size_t(i) * 3], &rgb16[size_t(i) * 4], 3);
  stbi_write_jpg_to_func(writeTo, &bytes, 16, 16, 3, rgb3.data(), 100);
  Save("rgb16.jpg", bytes);
  bytes.clear();
  stbi_write_bmp_to_func(writeTo, &bytes, 16, 16, 3, rgb3.data());
  Save("rgb16.bmp", bytes);
  bytes.clear();
  Save("top.tga", fixture::Tga(rgba13, 13, 7, true));
  Save("bottom.tga", fixture::Tga(rgba13, 13, 7, false));

  // Uncompressed DDS, 8 x 4 with 4 levels, each level its own pattern.
  const MaskCase masks[] = {
      {"a8r8g8b8", 0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {"x8r8g8b8", 0x40, 32, {0xFF0000, 0xFF00, 0xFF, 0}},
      {"r8g8b8", 0x40, 24, {0xFF0000, 0xFF00, 0xFF, 0}},
      {"r5g6b5", 0x40, 16, {0xF800, 0x7E0, 0x1F, 0}},
      {"a1r5g5b5", 0x41, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}},
      {"a4r4g4b4", 0x41, 16, {0xF00, 0xF0, 0xF, 0xF000}},
      {"l8", 0x20000, 8, {0xFF, 0, 0, 0}},
      {"a8l8", 0x20001, 16, {0xFF, 0, 0, 0xFF00}},
      {"a8", 0x2, 8, {0, 0, 0, 0xFF}},
  };
  for (const MaskCase& m : masks) Save((std::string(m.name) + ".dds").c_str(), MaskDds(m, 8, 4, 4));

  // Cube map: 8 x 8, 4 levels, A8R8G8B8; face f, level l holds pattern 10 * f + l.
  {
    fixture::DdsHeader header;
    header.width = header.height = 8;
    header.mipCount = 4;
    header.pfFlags = 0x41;
    header.caps2 = 0x200 | 0xFC00;
    std::vector<uint8_t> out = fixture::DdsHeaderBytes(header);
    for (int face = 0; face < 6; ++face)
      for (int level = 0; level < 4; ++level) {
        const int s = 8 >> level;
        const std::vector<uint8_t> rgba = fixture::PatternRgba(10 * face + level, s, s);
        for (int i = 0; i < s * s; ++i) out.insert(out.end(), {rgba[i * 4 + 2], rgba[i * 4 + 1], rgba[i * 4], rgba[i * 4 + 3]});
      }
    Save("cube.dds", out);
  }

  // Broken files: each must be refused with D3DXERR_INVALIDDATA, never read past its end.
  const std::vector<uint8_t> good = MaskDds(masks[0], 8, 4, 4);
  Save("broken_header.dds", std::vector<uint8_t>(good.begin(), good.begin() + 100));
  Save("broken_magic_only.dds", std::vector<uint8_t>(good.begin(), good.begin() + 4));
  Save("broken_levels_cut.dds", std::vector<uint8_t>(good.begin(), good.end() - 1));
  {
    std::vector<uint8_t> b = good;
    fixture::Put32(&b, 28, 5);  // 8 x 4 has 4 levels
    Save("broken_too_many_levels.dds", b);
    b = good;
    fixture::Put32(&b, 16, 20000);
    Save("broken_too_wide.dds", b);
    b = good;
    fixture::Put32(&b, 12, 16384);
    fixture::Put32(&b, 16, 16384);
    fixture::Put32(&b, 28, 1);
    Save("broken_huge_claim.dds", b);  // within the limits, but the file holds a few bytes
    b = good;
    fixture::Put32(&b, 16, 0);
    Save("broken_zero_width.dds", b);
    b = good;
    fixture::Put32(&b, 4, 1000);
    Save("broken_header_size.dds", b);
    b = good;
    fixture::Put32(&b, 80, 0x40);
    fixture::Put32(&b, 88, 12);
    Save("broken_pixel_format.dds", b);
    b = good;
    fixture::Put32(&b, 112, 0x200 | 0x400);
    fixture::Put32(&b, 12, 8);
    Save("broken_cube_faces.dds", b);
    b = good;
    fixture::Put32(&b, 80, 0x4);
    fixture::Put32(&b, 84, 0x30315844);  // "DX10"
    Save("broken_dx10.dds", b);
    b = good;
    fixture::Put32(&b, 80, 0x4);
    fixture::Put32(&b, 84, 0x35545844);  // "DXT5" of 256 x 256 with 9 levels: far more than is there
    fixture::Put32(&b, 12, 256);
    fixture::Put32(&b, 16, 256);
    fixture::Put32(&b, 28, 9);
    Save("broken_dxt_short.dds", b);
  }
  {
    std::vector<uint8_t> png = ReadBack("rgba13x7.png");
    Save("broken_png_cut.png", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)));
    std::vector<uint8_t> wide = png;
    // IHDR width (bytes 16..19, big-endian) far above the limit; stb reads the size before the CRC.
    wide[16] = 0;
    wide[17] = 1;
    wide[18] = 0x86;
    wide[19] = 0xA0;  // 100000
    Save("broken_png_wide.png", wide);
    std::vector<uint8_t> noise(300);
    uint32_t x = 12345;
    for (uint8_t& n : noise) {
      x = x * 1103515245u + 12345u;
      n = uint8_t(x >> 16);
    }
    Save("broken_noise.bin", noise);
    std::vector<uint8_t> jpg = ReadBack("rgb16.jpg");
    Save("broken_jpg_cut.jpg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + 40));
  }
  return 0;
}
