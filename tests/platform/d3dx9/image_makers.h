// Image files made in memory from RGBA pixels: PNG, JPEG and BMP through stb_image_write, TGA
// (uncompressed or RLE, either origin) by hand, and the places of the size fields a lying file
// changes. Shared by the tests, the fixture writer and the fuzz seed writer; the including program
// links stb.
#pragma once

#include <stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fixture {

// Writes a whole file, or ends the (generator) program with a message.
inline void SaveOrExit(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

inline void AppendBytes(void* ctx, void* data, int size) {
  auto* v = static_cast<std::vector<uint8_t>*>(ctx);
  v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Keeps `channels` of each RGBA pixel (1: the G channel as grey, 2: grey and alpha, 3, 4).
inline std::vector<uint8_t> Channels(const std::vector<uint8_t>& rgba, int channels) {
  std::vector<uint8_t> out;
  out.reserve(rgba.size() / 4 * size_t(channels));
  for (size_t i = 0; i < rgba.size(); i += 4) {
    if (channels <= 2) {
      out.push_back(rgba[i + 1]);
      if (channels == 2) out.push_back(rgba[i + 3]);
    } else {
      out.insert(out.end(), &rgba[i], &rgba[i] + channels);
    }
  }
  return out;
}

inline std::vector<uint8_t> Png(const std::vector<uint8_t>& rgba, int w, int h, int channels = 4) {
  std::vector<uint8_t> out;
  const std::vector<uint8_t> px = Channels(rgba, channels);
  stbi_write_png_to_func(AppendBytes, &out, w, h, channels, px.data(), w * channels);
  return out;
}

inline std::vector<uint8_t> Jpeg(const std::vector<uint8_t>& rgba, int w, int h, int quality = 100) {
  std::vector<uint8_t> out;
  const std::vector<uint8_t> px = Channels(rgba, 3);
  stbi_write_jpg_to_func(AppendBytes, &out, w, h, 3, px.data(), quality);
  return out;
}

// 24-bit BMP, or 32-bit with alpha (stb writes a V4 header for that).
inline std::vector<uint8_t> Bmp(const std::vector<uint8_t>& rgba, int w, int h, int channels = 3) {
  std::vector<uint8_t> out;
  const std::vector<uint8_t> px = Channels(rgba, channels);
  stbi_write_bmp_to_func(AppendBytes, &out, w, h, channels, px.data());
  return out;
}

// 32-bit (B, G, R, A) or 24-bit TGA; topOrigin sets descriptor bit 5, else rows are stored
// bottom-up. rle: each row as runs of equal pixels and raw packets (the common writers' layout).
inline std::vector<uint8_t> Tga(const std::vector<uint8_t>& rgba, int w, int h, bool topOrigin, bool rle = false,
                                int channels = 4) {
  std::vector<uint8_t> out(18, 0);
  out[2] = rle ? 10 : 2;
  out[12] = uint8_t(w);
  out[13] = uint8_t(w >> 8);
  out[14] = uint8_t(h);
  out[15] = uint8_t(h >> 8);
  out[16] = uint8_t(channels * 8);
  out[17] = uint8_t((channels == 4 ? 8 : 0) | (topOrigin ? 0x20 : 0));
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
    std::vector<uint8_t> v = {p[2], p[1], p[0], p[3]};
    v.resize(size_t(channels));
    return v;
  };
  for (int row = 0; row < h; ++row) {
    const int y = topOrigin ? row : h - 1 - row;
    for (int x = 0; x < w;) {
      if (!rle) {
        const std::vector<uint8_t> v = pixel(x++, y);
        out.insert(out.end(), v.begin(), v.end());
        continue;
      }
      int run = 1;
      while (x + run < w && run < 128 && pixel(x + run, y) == pixel(x, y)) ++run;
      if (run > 1) {
        out.push_back(uint8_t(0x80 | (run - 1)));
        const std::vector<uint8_t> v = pixel(x, y);
        out.insert(out.end(), v.begin(), v.end());
      } else {
        while (x + run < w && run < 128 && !(x + run + 1 < w && pixel(x + run, y) == pixel(x + run + 1, y))) ++run;
        out.push_back(uint8_t(run - 1));
        for (int i = 0; i < run; ++i) {
          const std::vector<uint8_t> v = pixel(x + i, y);
          out.insert(out.end(), v.begin(), v.end());
        }
      }
      x += run;
    }
  }
  return out;
}

// Where each kind keeps its width and height, to make a file that claims another size.
inline void SetDeclaredSize(std::vector<uint8_t>* file, uint32_t w, uint32_t h) {
  std::vector<uint8_t>& f = *file;
  if (f.size() > 24 && f[0] == 0x89 && f[1] == 'P') {  // PNG IHDR, big-endian
    for (int i = 0; i < 4; ++i) {
      f[16 + i] = uint8_t(w >> (24 - 8 * i));
      f[20 + i] = uint8_t(h >> (24 - 8 * i));
    }
  } else if (f.size() > 4 && f[0] == 0xFF && f[1] == 0xD8) {  // JPEG SOF0: length, precision, height, width
    for (size_t i = 2; i + 8 < f.size(); ++i)
      if (f[i] == 0xFF && f[i + 1] == 0xC0) {
        f[i + 5] = uint8_t(h >> 8);
        f[i + 6] = uint8_t(h);
        f[i + 7] = uint8_t(w >> 8);
        f[i + 8] = uint8_t(w);
        break;
      }
  } else if (f.size() > 26 && f[0] == 'B' && f[1] == 'M') {  // BMP info header, little-endian
    for (int i = 0; i < 4; ++i) {
      f[18 + i] = uint8_t(w >> (8 * i));
      f[22 + i] = uint8_t(h >> (8 * i));
    }
  } else if (f.size() >= 18) {  // TGA
    f[12] = uint8_t(w);
    f[13] = uint8_t(w >> 8);
    f[14] = uint8_t(h);
    f[15] = uint8_t(h >> 8);
  }
}

}  // namespace fixture
