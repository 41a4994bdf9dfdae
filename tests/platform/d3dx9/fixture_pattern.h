// The pixels of the generated image fixtures, shared by the generator and the tests, and a small
// DDS writer for the files ImageMagick does not make (uncompressed masks, cube maps, broken files).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixture {

// R, G, B, A of pixel (x, y) of pattern `seed`: every channel varies, alpha included.
inline void Pattern(int seed, int x, int y, uint8_t rgba[4]) {
  rgba[0] = uint8_t(x * 37 + y * 11 + seed * 17);
  rgba[1] = uint8_t(x * 5 + y * 53 + seed * 91);
  rgba[2] = uint8_t(x * x + y * 3 + seed);
  rgba[3] = uint8_t(x * 13 + y * 29 + 7 + seed * 5);
}

inline std::vector<uint8_t> PatternRgba(int seed, int w, int h, bool opaque = false) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Pattern(seed, x, y, &out[(size_t(y) * w + x) * 4]);
      if (opaque) out[(size_t(y) * w + x) * 4 + 3] = 255;
    }
  return out;
}

// A DDS header (magic included, 128 bytes).
struct DdsHeader {
  uint32_t width = 0, height = 0, mipCount = 1, pitch = 0;
  uint32_t pfFlags = 0x40, fourCC = 0, bitCount = 32;
  uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  uint32_t caps2 = 0;
  uint32_t headerSize = 124;
};

inline void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> DdsHeaderBytes(const DdsHeader& h) {
  std::vector<uint8_t> out(128, 0);
  std::memcpy(out.data(), "DDS ", 4);
  Put32(&out, 4, h.headerSize);
  Put32(&out, 8, 0x1007 | (h.mipCount > 1 ? 0x20000 : 0));
  Put32(&out, 12, h.height);
  Put32(&out, 16, h.width);
  Put32(&out, 20, h.pitch);
  Put32(&out, 28, h.mipCount);
  Put32(&out, 76, 32);
  Put32(&out, 80, h.pfFlags);
  Put32(&out, 84, h.fourCC);
  Put32(&out, 88, h.bitCount);
  for (int i = 0; i < 4; ++i) Put32(&out, 92 + 4 * i, h.masks[i]);
  Put32(&out, 108, 0x1000 | (h.mipCount > 1 ? 0x400008 : 0) | (h.caps2 ? 0x8 : 0));
  Put32(&out, 112, h.caps2);
  return out;
}

}  // namespace fixture
