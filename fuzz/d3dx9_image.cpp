// The D3DX image readers (DDS, PNG, JPEG, TGA, BMP) through texture, cube texture and surface
// loads on the null back end. The input is the file; its length picks the target format and
// filters, so that the integer and float paths both run.
#include <d3dx9.h>

#include <cstddef>
#include <cstdint>

namespace {

IDirect3DDevice9* Device() {
  static IDirect3DDevice9* device = [] {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    IDirect3DDevice9* d = nullptr;
    if (d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &d);
    return d;
  }();
  return device;
}

constexpr D3DFORMAT kFormats[] = {D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                  D3DFMT_A4R4G4B4, D3DFMT_L8,       D3DFMT_DXT1,     D3DFMT_A8L8};
constexpr DWORD kFilters[] = {D3DX_DEFAULT, D3DX_FILTER_POINT, D3DX_FILTER_LINEAR, D3DX_FILTER_BOX};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice9* device = Device();
  if (!device || size == 0) return 0;
  const D3DFORMAT format = kFormats[size % 8];
  const DWORD filter = kFilters[(size / 8) % 4];
  const UINT width = (size / 32) % 2 ? D3DX_DEFAULT_NONPOW2 : D3DX_DEFAULT;
  IDirect3DTexture9* texture = nullptr;
  if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(device, data, UINT(size), width, width, D3DX_DEFAULT, 0, format,
                                                    D3DPOOL_MANAGED, filter, D3DX_DEFAULT, (size % 3) ? 0 : 0xFF000000,
                                                    nullptr, nullptr, &texture)))
    texture->Release();
  IDirect3DCubeTexture9* cube = nullptr;
  if (SUCCEEDED(D3DXCreateCubeTextureFromFileInMemory(device, data, UINT(size), &cube))) cube->Release();
  IDirect3DSurface9* surface = nullptr;
  if (SUCCEEDED(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr))) {
    D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, data, UINT(size), nullptr, filter, 0, nullptr);
    surface->Release();
  }
  return 0;
}
