#include "tools/scenegen/Images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace scenebuild {

uint8_t ToByte(float v) {
  v = std::min(std::max(v, 0.0f), 1.0f);
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

void Image::Set(int x, int y, float r, float g, float b, float a) {
  uint8_t* p = At(x, y);
  p[0] = ToByte(r), p[1] = ToByte(g), p[2] = ToByte(b), p[3] = ToByte(a);
}

Image Image::Half() const {
  Image out(std::max(1, width / 2), std::max(1, height / 2));
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const int x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
        const int y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
        const int sum = At(x0, y0)[c] + At(x1, y0)[c] + At(x0, y1)[c] + At(x1, y1)[c];
        out.At(x, y)[c] = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
  }
  return out;
}

namespace {

void Put32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

int MipCount(int w, int h) {
  int n = 1;
  while (w > 1 || h > 1) w = std::max(1, w / 2), h = std::max(1, h / 2), ++n;
  return n;
}

std::string Header(int w, int h, int mips, DdsFormat format, bool cube) {
  std::string out = "DDS ";
  const uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000,
                 kMipCount = 0x20000, kLinearSize = 0x80000;
  const bool compressed = format != DdsFormat::A8R8G8B8;
  const uint32_t blockBytes = format == DdsFormat::Dxt1 ? 8 : 16;
  Put32(out, 124);
  Put32(out, kCaps | kHeight | kWidth | kPixelFormat | kMipCount | (compressed ? kLinearSize : kPitch));
  Put32(out, h);
  Put32(out, w);
  Put32(out, compressed ? std::max(1, (w + 3) / 4) * std::max(1, (h + 3) / 4) * blockBytes : w * 4);
  Put32(out, 0);      // depth
  Put32(out, mips);
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  // pixel format
  Put32(out, 32);
  if (compressed) {
    Put32(out, 0x4);  // FOURCC
    out += format == DdsFormat::Dxt1 ? "DXT1" : "DXT5";
    for (int i = 0; i < 5; ++i) Put32(out, 0);
  } else {
    Put32(out, 0x41);  // RGB | ALPHAPIXELS
    Put32(out, 0);
    Put32(out, 32);
    Put32(out, 0x00FF0000), Put32(out, 0x0000FF00), Put32(out, 0x000000FF), Put32(out, 0xFF000000);
  }
  const uint32_t kCapsTexture = 0x1000, kCapsComplex = 0x8, kCapsMip = 0x400000;
  Put32(out, kCapsTexture | kCapsComplex | kCapsMip);
  Put32(out, cube ? 0xFE00 : 0);  // CUBEMAP and all six faces
  Put32(out, 0), Put32(out, 0), Put32(out, 0);
  return out;
}

void AppendLevel(std::string& out, const Image& image, DdsFormat format) {
  if (format == DdsFormat::A8R8G8B8) {
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
      const uint8_t bgra[4] = {image.rgba[i + 2], image.rgba[i + 1], image.rgba[i], image.rgba[i + 3]};
      out.append(reinterpret_cast<const char*>(bgra), 4);
    }
    return;
  }
  const bool alpha = format == DdsFormat::Dxt5;
  for (int by = 0; by < image.height; by += 4) {
    for (int bx = 0; bx < image.width; bx += 4) {
      unsigned char block[64], packed[16];
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          const uint8_t* p = image.At(std::min(bx + x, image.width - 1), std::min(by + y, image.height - 1));
          std::memcpy(block + (y * 4 + x) * 4, p, 4);
        }
      }
      stb_compress_dxt_block(packed, block, alpha ? 1 : 0, STB_DXT_HIGHQUAL);
      out.append(reinterpret_cast<const char*>(packed), alpha ? 16 : 8);
    }
  }
}

void AppendChain(std::string& out, const Image& level0, DdsFormat format) {
  Image level = level0;
  for (;;) {
    AppendLevel(out, level, format);
    if (level.width == 1 && level.height == 1) break;
    level = level.Half();
  }
}

void Collect(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
}

}  // namespace

std::string WriteDds(const Image& level0, DdsFormat format) {
  std::string out = Header(level0.width, level0.height, MipCount(level0.width, level0.height), format, false);
  AppendChain(out, level0, format);
  return out;
}

std::string WriteCubeDds(const std::vector<Image>& faces, DdsFormat format) {
  std::string out = Header(faces[0].width, faces[0].height, MipCount(faces[0].width, faces[0].height), format, true);
  for (const Image& face : faces) AppendChain(out, face, format);
  return out;
}

std::string WritePng(const Image& image) {
  std::string out;
  stbi_write_png_to_func(Collect, &out, image.width, image.height, 4, image.rgba.data(), image.width * 4);
  return out;
}

std::string WriteTga(const Image& image) {
  std::string out;
  static const bool uncompressed = (stbi_write_tga_with_rle = 0, true);
  (void)uncompressed;
  stbi_write_tga_to_func(Collect, &out, image.width, image.height, 4, image.rgba.data());
  return out;
}

std::string WriteJpeg(const Image& image, int quality) {
  std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * image.height * 3);
  for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) std::memcpy(&rgb[i * 3], &image.rgba[i * 4], 3);
  std::string out;
  stbi_write_jpg_to_func(Collect, &out, image.width, image.height, 3, rgb.data(), quality);
  return out;
}

}  // namespace scenebuild
