// A "fnt0" font image built in memory, for the tests of fonts and of what draws with them.
#pragma once

#include <cstdint>
#include <vector>

namespace fonttest {

inline void PutI32(std::vector<uint8_t>& out, int32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
}

// An uncompressed 32-bit TGA, top row first.
inline std::vector<uint8_t> Tga(int width, int height) {
  std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8),
                              uint8_t(height), uint8_t(height >> 8), 32, 0x28};
  for (int i = 0; i < width * height; ++i) out.insert(out.end(), {255, 255, 255, uint8_t(i * 40)});
  return out;
}

struct FontImage {
  struct Glyph {
    uint32_t code;
    int32_t xOffset, yOffset, x, y, width, height, advance;
  };
  struct Pair {
    uint16_t first, second;
    int32_t amount;
  };
  char encoding = '0';
  int32_t lineHeight = 12;
  int32_t textureWidth = 16, textureHeight = 16;
  std::vector<Glyph> glyphs;
  std::vector<Pair> pairs;
  std::vector<uint8_t> image = Tga(2, 2);

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = {'f', 'n', 't', '0', uint8_t(encoding), 0xCC, 0xCC, 0xCC};
    PutI32(out, lineHeight);
    PutI32(out, textureWidth);
    PutI32(out, textureHeight);
    PutI32(out, int32_t(image.size()));
    PutI32(out, int32_t(glyphs.size()));
    PutI32(out, int32_t(pairs.size()));
    for (const Glyph& g : glyphs) {
      for (int32_t v : {int32_t(g.code), g.xOffset, g.yOffset, g.x, g.y, g.width, g.height, g.advance}) PutI32(out, v);
    }
    for (const Pair& p : pairs) {
      out.insert(out.end(), {uint8_t(p.first), uint8_t(p.first >> 8), uint8_t(p.second), uint8_t(p.second >> 8)});
      PutI32(out, p.amount);
    }
    out.insert(out.end(), image.begin(), image.end());
    return out;
  }
};

}  // namespace fonttest
