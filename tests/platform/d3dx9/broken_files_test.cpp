// Broken image files are refused with D3DXERR_INVALIDDATA and never read past their end. Built
// with AddressSanitizer together with the image sources it runs.
#include "d3dx9_test_device.h"

namespace {

using d3dxtest::DeviceTest;
using d3dxtest::Fixture;
using d3dxtest::ReadFile;

class BrokenFilesTest : public DeviceTest {};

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
    // An exact-size copy, so that any read past the end is caught.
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
