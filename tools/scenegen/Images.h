// Pictures in memory and the file formats the generators write: DDS (DXT1, DXT5 or A8R8G8B8, full
// mip chains, 2D or cube), PNG, TGA and baseline JPEG. Every writer is deterministic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scenebuild {

// Linear 8-bit RGBA, rows top to bottom.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 255) {}
  uint8_t* At(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  void Set(int x, int y, float r, float g, float b, float a = 1.0f);
  // Half size by 2x2 box filter (at least 1x1).
  Image Half() const;
};

enum class DdsFormat { Dxt1, Dxt5, A8R8G8B8 };

// A 2D texture with every mip level down to 1x1.
std::string WriteDds(const Image& level0, DdsFormat format);
// A cube texture: faces +X, -X, +Y, -Y, +Z, -Z, each with its whole mip chain.
std::string WriteCubeDds(const std::vector<Image>& faces, DdsFormat format);
std::string WritePng(const Image& image);
std::string WriteTga(const Image& image);
std::string WriteJpeg(const Image& image, int quality);  // baseline, three components

uint8_t ToByte(float v);

}  // namespace scenebuild
