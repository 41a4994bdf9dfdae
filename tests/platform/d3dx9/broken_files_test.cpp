// Broken image files are refused with D3DXERR_INVALIDDATA and never read past their end. Built
// with AddressSanitizer together with the image sources it runs, with an allocation limit far below
// what the lying files declare: refusing them must not allocate for the declared size.
#include "d3dx9_test_device.h"
#include "fixture_pattern.h"
#include "image_makers.h"


extern "C" const char* __asan_default_options() { return "malloc_limit_mb=64"; }

namespace {

using d3dxtest::DeviceTest;
using d3dxtest::Fixture;
using d3dxtest::ReadFile;

class BrokenFilesTest : public DeviceTest {
 protected:
  // Every load call on an exact-size copy of `file`, so that any read past the end is caught.
  void ExpectRefusedEverywhere(const std::vector<unsigned char>& file) {
    unsigned char* bytes = new unsigned char[file.size()];
    std::copy(file.begin(), file.end(), bytes);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3DXERR_INVALIDDATA,
              D3DXCreateTextureFromFileInMemoryEx(device, bytes, UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &texture));
    EXPECT_EQ(nullptr, texture);
    IDirect3DCubeTexture9* cube = nullptr;
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateCubeTextureFromFileInMemory(device, bytes, UINT(file.size()), &cube));
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr));
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, bytes, UINT(file.size()),
                                                                   nullptr, D3DX_DEFAULT, 0, nullptr));
    surface->Release();
    delete[] bytes;
  }
};

std::vector<unsigned char> Cut(std::vector<unsigned char> file, size_t keep) {
  file.resize(std::min(file.size(), keep));
  return file;
}

std::vector<unsigned char> Compression(std::vector<unsigned char> bmp, uint32_t kind) {
  for (int i = 0; i < 4; ++i) bmp[30 + i] = uint8_t(kind >> (8 * i));
  return bmp;
}

std::vector<unsigned char> Claiming(std::vector<unsigned char> file, uint32_t w, uint32_t h) {
  fixture::SetDeclaredSize(&file, w, h);
  return file;
}

TEST_F(BrokenFilesTest, EveryBrokenFileIsInvalidData) {
  Create();
  for (const char* name :
       {"broken_header.dds", "broken_magic_only.dds", "broken_levels_cut.dds", "broken_too_many_levels.dds",
        "broken_too_wide.dds", "broken_huge_claim.dds", "broken_zero_width.dds", "broken_header_size.dds",
        "broken_pixel_format.dds", "broken_cube_faces.dds", "broken_dx10.dds", "broken_dxt_short.dds",
        "broken_png_cut.png", "broken_png_wide.png", "broken_noise.bin", "broken_jpg_cut.jpg"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> file = ReadFile(Fixture(name));
    ASSERT_FALSE(file.empty());
    ExpectRefusedEverywhere(file);
  }
}

// Found by the image fuzzer: a 277-byte PNG whose data chunk declares 1 GiB, which the decoder
// reserved (and cleared) before finding the bytes missing.
TEST_F(BrokenFilesTest, ADataChunkLongerThanTheFileIsRefusedFirst) {
  Create();
  const std::vector<unsigned char> file = ReadFile(std::string(LUMIVALE_FUZZ_CASES) + "/d3dx9_image_idat_1gib.png");
  ASSERT_EQ(file.size(), 277u);
  testing::internal::CaptureStderr();
  ExpectRefusedEverywhere(file);
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("PNG file refused"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("broken file"), std::string::npos) << "the decoder was reached:\n" << lines;
}

// Files whose header declares more than their bytes hold: sizes up to 16384 a side with a few bytes
// of data, and good files cut short. Each is refused before any pixel is made up.
TEST_F(BrokenFilesTest, TruncatedAndLyingFilesAreInvalidData) {
  Create();
  const std::vector<uint8_t> rgba = fixture::PatternRgba(2, 64, 64);
  const std::vector<uint8_t> flat(64 * 64 * 4, 0x80);  // runs: RLE packets of 128 pixels
  const std::vector<uint8_t> png = fixture::Png(rgba, 64, 64), jpeg = fixture::Jpeg(rgba, 64, 64);
  const std::vector<uint8_t> bmp = fixture::Bmp(rgba, 64, 64), tga = fixture::Tga(rgba, 64, 64, false);
  const std::vector<uint8_t> rleTga = fixture::Tga(rgba, 64, 64, true, true, 3);
  const std::vector<uint8_t> flatRleTga = fixture::Tga(flat, 64, 64, true, true, 3);
  // The 66-byte uncompressed TGA claiming 4112 x 4112: 18 header bytes and 48 of pixels.
  std::vector<uint8_t> tgaBomb = Claiming(Cut(fixture::Tga(rgba, 64, 64, true, false, 3), 66), 4112, 4112);
  // Only RLE packets of one pixel each, far fewer than the 64 x 64 declared.
  std::vector<uint8_t> shortPackets = Cut(fixture::Tga(rgba, 64, 64, true, true, 3), 18);
  for (int i = 0; i < 200; ++i) shortPackets.insert(shortPackets.end(), {0x80, 1, 2, 3});
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"TGA 4112 x 4112 in 66 bytes", tgaBomb},
      {"TGA 16384 x 16384", Claiming(tga, 16384, 16384)},
      {"TGA cut by one byte", Cut(tga, tga.size() - 1)},
      {"TGA header only", Cut(tga, 18)},
      {"RLE TGA 16384 x 16384", Claiming(flatRleTga, 16384, 16384)},
      {"RLE TGA cut in half", Cut(rleTga, rleTga.size() / 2)},
      {"RLE TGA cut in its last packet", Cut(rleTga, rleTga.size() - 1)},
      {"RLE TGA packets cover too few pixels", shortPackets},
      {"BMP 16384 x 16384", Claiming(bmp, 16384, 16384)},
      {"BMP 16384 x 1", Claiming(bmp, 16384, 1)},
      {"BMP cut by a row", Cut(bmp, bmp.size() - 64 * 3)},
      {"BMP above 16384", Claiming(bmp, 16385, 4)},
      // Found by the image fuzzer: compression kind 0x80000000, which stb reads as uncompressed.
      {"BMP 80 x 4104 of an unknown compression", Compression(Claiming(bmp, 80, 4104), 0x80000000u)},
      {"BMP RLE8", Compression(bmp, 1)},
      {"PNG 16384 x 16384", Claiming(png, 16384, 16384)},
      {"PNG 16384 x 64", Claiming(png, 16384, 64)},
      {"PNG cut in its data", Cut(png, png.size() * 2 / 3)},
      {"JPEG 16384 x 16384", Claiming(jpeg, 16384, 16384)},
      {"JPEG 4096 x 4096", Claiming(jpeg, 4096, 4096)},
      {"JPEG cut in its scan", Cut(jpeg, jpeg.size() * 2 / 3)},
      {"JPEG without its end marker", Cut(jpeg, jpeg.size() - 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedEverywhere(c.file);
  }
}

// Every prefix of a good DDS file: the reader checks the length before each read.
TEST_F(BrokenFilesTest, EveryPrefixOfAGoodFileIsRefusedCleanly) {
  Create();
  const std::vector<unsigned char> file = ReadFile(Fixture("dxt5.dds"));
  ASSERT_GT(file.size(), 128u);
  for (size_t n = 1; n < file.size(); n += (n < 160 ? 1 : 97)) {
    unsigned char* bytes = new unsigned char[n];
    std::copy(file.begin(), file.begin() + long(n), bytes);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3DXERR_INVALIDDATA,
              D3DXCreateTextureFromFileInMemoryEx(device, bytes, UINT(n), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  nullptr, nullptr, &texture))
        << n << " bytes";
    delete[] bytes;
  }
}

}  // namespace
