// The integer paths of the image loads against the float path they replace: every level of PNG,
// JPEG, TGA and BMP sources loaded into each format the texture maps choose equals, within 1/255
// per channel, the float pipeline (decode to floats, box levels, encode) run on the same file.
#include "d3dx9_test_device.h"
#include "fixture_pattern.h"
#include "image_makers.h"
#include "platform/d3dx9/image.h"

#include <cmath>

namespace {

using d3dxtest::DeviceTest;

class ImagePathsTest : public DeviceTest {};

// The float path: level 0 scaled to the texture's size with the filter, each further level
// resampled from the one above with the mip filter, every level encoded into `format`.
std::vector<std::vector<BYTE>> FloatChain(const std::vector<uint8_t>& file, D3DFORMAT format, UINT width, UINT height,
                                          UINT levels, DWORD filter, D3DCOLOR key) {
  d3dx::ImageFile image;
  EXPECT_EQ(S_OK, d3dx::DecodeImageFile(file.data(), file.size(), &image));
  const d3dx::ImageSurface& s = image.Surface(0, 0);
  d3dx::FloatImage level;
  d3dx::DecodeToFloats(image.storage, s.bytes.data(), s.pitch, 0, 0, s.width, s.height, &level);
  if (key)
    for (size_t i = 0; i < level.px.size(); i += 4) {
      float* p = &level.px[i];
      auto byte = [](float v) { return D3DCOLOR(std::lround(v * 255.f)); };
      if ((byte(p[3]) << 24 | byte(p[0]) << 16 | byte(p[1]) << 8 | byte(p[2])) == key) p[0] = p[1] = p[2] = p[3] = 0;
    }
  std::vector<std::vector<BYTE>> out;
  for (UINT l = 0; l < levels; ++l) {
    const UINT w = std::max(1u, width >> l), h = std::max(1u, height >> l);
    d3dx::FloatImage next;
    d3dx::Resample(level, w, h, l == 0 ? filter : D3DX_FILTER_BOX, &next);
    level = std::move(next);
    const UINT pitch = d3dx::FormatRowBytes(format, w);
    out.emplace_back(size_t(pitch) * h);
    EXPECT_TRUE(d3dx::EncodeFromFloats(level, format, out.back().data(), pitch, 0, 0));
  }
  return out;
}

TEST_F(ImagePathsTest, EveryLevelMatchesTheFloatPathWithinOneStep) {
  Create();
  const std::vector<uint8_t> rgba = fixture::PatternRgba(4, 64, 32);
  std::vector<uint8_t> keyed = rgba;  // a few pixels of the key colour, opaque grey 0x808080
  for (size_t i = 0; i < keyed.size(); i += 4 * 7) keyed[i] = keyed[i + 1] = keyed[i + 2] = 0x80, keyed[i + 3] = 255;
  const std::vector<uint8_t> odd = fixture::PatternRgba(5, 13, 7);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    D3DCOLOR key;
    UINT size = D3DX_DEFAULT;
  } sources[] = {
      {"PNG", fixture::Png(rgba, 64, 32), 0},
      {"grey PNG", fixture::Png(rgba, 64, 32, 1), 0},
      {"JPEG", fixture::Jpeg(rgba, 64, 32, 90), 0},
      {"TGA", fixture::Tga(rgba, 64, 32, false), 0},
      {"RLE TGA", fixture::Tga(rgba, 64, 32, true, true, 3), 0},
      {"BMP", fixture::Bmp(rgba, 64, 32), 0},
      {"keyed PNG", fixture::Png(keyed, 64, 32), 0xFF808080},
      {"PNG resized to 16 x 8", fixture::Png(odd, 13, 7), 0},
      // Found by the image fuzzer: 80 x 8 halves exactly down to 5 x 1, then 2 x 1 is resampled
      // in floats from the level above.
      {"BMP 80 x 8 kept non-power-of-two", fixture::Bmp(fixture::PatternRgba(6, 80, 8), 80, 8), 0,
       D3DX_DEFAULT_NONPOW2},
      {"PNG 12 x 6 kept non-power-of-two", fixture::Png(fixture::PatternRgba(7, 12, 6), 12, 6), 0,
       D3DX_DEFAULT_NONPOW2},
  };
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8,   D3DFMT_A4R4G4B4,
                               D3DFMT_A8R3G3B2, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_R3G3B2,
                               D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A8};
  for (const auto& source : sources) {
    for (D3DFORMAT asked : formats) {
      SCOPED_TRACE(std::string(source.name) + " into format " + std::to_string(asked));
      D3DFORMAT format = asked;
      IDirect3DTexture9* texture = nullptr;
      ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(device, source.file.data(), UINT(source.file.size()),
                                                            source.size, source.size, D3DX_DEFAULT, 0, format,
                                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, source.key,
                                                            nullptr, nullptr, &texture));
      D3DSURFACE_DESC top = {};
      texture->GetLevelDesc(0, &top);
      format = top.Format;  // the device's substitute where it lacks the format (R8G8B8)
      const UINT levels = texture->GetLevelCount();
      const auto want = FloatChain(source.file, format, top.Width, top.Height, levels,
                                   D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, source.key);
      for (UINT l = 0; l < levels; ++l) {
        const UINT w = std::max(1u, top.Width >> l), h = std::max(1u, top.Height >> l);
        D3DLOCKED_RECT lr = {};
        ASSERT_EQ(D3D_OK, texture->LockRect(l, &lr, nullptr, D3DLOCK_READONLY));
        d3dx::FloatImage got, expected;
        d3dx::DecodeToFloats(format, static_cast<const BYTE*>(lr.pBits), UINT(lr.Pitch), 0, 0, w, h, &got);
        d3dx::DecodeToFloats(format, want[l].data(), d3dx::FormatRowBytes(format, w), 0, 0, w, h, &expected);
        texture->UnlockRect(l);
        float worst = 0;
        for (size_t i = 0; i < got.px.size(); ++i) worst = std::max(worst, std::fabs(got.px[i] - expected.px[i]));
        EXPECT_LE(worst, 1.f / 255 + 1e-5f) << "level " << l;
      }
      texture->Release();
    }
  }
}

}  // namespace
