// Writes the seed inputs of the image harness into one folder (argument 1), from the same
// in-memory makers the image tests use: small PNG, JPEG, BMP and TGA files of several kinds, and
// DDS files (uncompressed with levels, a cube map, DXT1 and DXT5 blocks).
#include "platform/d3dx9/fixture_pattern.h"
#include "platform/d3dx9/image_makers.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string gFolder;

void Save(const std::string& name, const std::vector<uint8_t>& bytes) { fixture::SaveOrExit(gFolder + "/" + name, bytes); }

// A DDS file of `levels` levels (and six faces for a cube) whose pixel bytes follow a pattern.
std::vector<uint8_t> Dds(fixture::DdsHeader h, uint32_t blockBytes, bool blocks, int faces) {
  std::vector<uint8_t> out = fixture::DdsHeaderBytes(h);
  for (int face = 0; face < faces; ++face)
    for (uint32_t level = 0; level < h.mipCount; ++level) {
      const uint32_t w = std::max(1u, h.width >> level), ht = std::max(1u, h.height >> level);
      const size_t bytes = blocks ? size_t((w + 3) / 4) * ((ht + 3) / 4) * blockBytes : size_t(w) * ht * blockBytes;
      for (size_t i = 0; i < bytes; ++i) out.push_back(uint8_t(i * 29 + level * 7 + face));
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
  const std::vector<uint8_t> rgba = fixture::PatternRgba(1, 16, 8);
  const std::vector<uint8_t> flat(16 * 8 * 4, 0x40);
  for (int channels = 1; channels <= 4; ++channels)
    Save("png" + std::to_string(channels) + ".png", fixture::Png(rgba, 16, 8, channels));
  Save("odd.png", fixture::Png(fixture::PatternRgba(2, 13, 7), 13, 7));
  Save("q90.jpg", fixture::Jpeg(rgba, 16, 8, 90));
  Save("odd.jpg", fixture::Jpeg(fixture::PatternRgba(3, 13, 7), 13, 7, 75));
  Save("rgb.bmp", fixture::Bmp(rgba, 16, 8, 3));
  Save("rgba.bmp", fixture::Bmp(rgba, 16, 8, 4));
  Save("top.tga", fixture::Tga(rgba, 16, 8, true));
  Save("bottom24.tga", fixture::Tga(rgba, 16, 8, false, false, 3));
  Save("rle.tga", fixture::Tga(rgba, 16, 8, true, true, 4));
  Save("rle_flat.tga", fixture::Tga(flat, 16, 8, false, true, 3));

  fixture::DdsHeader h;
  h.width = 8;
  h.height = 4;
  h.mipCount = 4;
  h.pfFlags = 0x41;
  Save("a8r8g8b8.dds", Dds(h, 4, false, 1));
  h.pfFlags = 0x40;
  h.bitCount = 16;
  h.masks[0] = 0xF800;
  h.masks[1] = 0x7E0;
  h.masks[2] = 0x1F;
  h.masks[3] = 0;
  Save("r5g6b5.dds", Dds(h, 2, false, 1));
  fixture::DdsHeader cube;
  cube.width = cube.height = 4;
  cube.mipCount = 3;
  cube.pfFlags = 0x41;
  cube.caps2 = 0x200 | 0xFC00;
  Save("cube.dds", Dds(cube, 4, false, 6));
  fixture::DdsHeader dxt;
  dxt.width = 16;
  dxt.height = 8;
  dxt.mipCount = 5;
  dxt.pfFlags = 0x4;
  dxt.fourCC = 0x31545844;  // "DXT1"
  Save("dxt1.dds", Dds(dxt, 8, true, 1));
  dxt.fourCC = 0x35545844;  // "DXT5"
  Save("dxt5.dds", Dds(dxt, 16, true, 1));
  return 0;
}
