// Textures and surfaces from image files: in memory, on disk (Windows path) or in a resource.
//
//   filling a chain   FillFace: each level from the file level of its size (DXT blocks and equal
//                     formats copied), else level 0 scaled with the filter, else the level above
//                     reduced with the mip filter
//   textures          LoadTexture (2D and cube) and the D3DXCreate*TextureFrom* calls
//   surfaces          D3DXLoadSurfaceFromFileInMemory
#include "platform/d3dx9/texture.h"

#include "platform/d3d9/test_control.h"
#include "platform/d3dx9/d3dx_common.h"

#include <algorithm>
#include <cstring>

namespace d3dx {
namespace {

constexpr DWORD kDefaultFilter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
constexpr DWORD kDefaultMipFilter = D3DX_FILTER_BOX;

struct LoadOptions {
  DWORD filter = kDefaultFilter;
  DWORD mipFilter = kDefaultMipFilter;
  D3DCOLOR colorKey = 0;
};

// Pixels equal to the colour key (compared as A8R8G8B8) become transparent black.
void ApplyColorKey(FloatImage* image, D3DCOLOR key) {
  if (!key) return;
  auto byte = [](float v) { return DWORD(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
  for (size_t i = 0; i < image->px.size(); i += 4) {
    float* p = &image->px[i];
    const D3DCOLOR c = byte(p[3]) << 24 | byte(p[0]) << 16 | byte(p[1]) << 8 | byte(p[2]);
    if (c == key) p[0] = p[1] = p[2] = p[3] = 0.f;
  }
}

bool DecodeSurface(const ImageFile& file, const ImageSurface& s, D3DCOLOR key, FloatImage* out) {
  if (!DecodeToFloats(file.storage, s.bytes.data(), s.pitch, 0, 0, s.width, s.height, out)) return false;
  ApplyColorKey(out, key);
  return true;
}

// The file level of exactly this size on this face, or -1.
int MatchingLevel(const ImageFile& file, UINT width, UINT height) {
  for (UINT level = 0; level < file.levels; ++level) {
    const ImageSurface& s = file.Surface(0, level);
    if (s.width == width && s.height == height) return int(level);
  }
  return -1;
}

HRESULT WriteFloats(IDirect3DSurface9* surface, const FloatImage& image) {
  SurfaceWriter writer;
  HRESULT hr = writer.Open(surface);
  if (FAILED(hr)) return hr;
  if (!EncodeFromFloats(image, writer.desc.Format, writer.bits, writer.pitch, 0, 0)) return D3DERR_INVALIDCALL;
  return writer.Close(RECT{0, 0, LONG(writer.desc.Width), LONG(writer.desc.Height)});
}

HRESULT WriteBytes(IDirect3DSurface9* surface, const ImageSurface& s) {
  SurfaceWriter writer;
  HRESULT hr = writer.Open(surface);
  if (FAILED(hr)) return hr;
  const UINT rowBytes = FormatRowBytes(writer.desc.Format, s.width);
  const UINT rows = FormatRowCount(writer.desc.Format, s.height);
  for (UINT row = 0; row < rows; ++row)
    std::memcpy(writer.bits + size_t(row) * writer.pitch, s.bytes.data() + size_t(row) * s.pitch, rowBytes);
  return writer.Close(RECT{0, 0, LONG(s.width), LONG(s.height)});
}

bool IsByteQuadFormat(D3DFORMAT f) {
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8B8G8R8 || f == D3DFMT_X8B8G8R8;
}

// A box-filtered half-size level of a 32-bit format with four 8-bit channels, in integers: the
// mean of each 2 x 2 (or 2 x 1 at an edge of size 1), rounded half up, as the float path gives.
bool HalveBytes(const ImageSurface& src, UINT w, UINT h, ImageSurface* dst) {
  const UINT sx = src.width > 1 ? 2 : 1, sy = src.height > 1 ? 2 : 1;
  if (w * sx != src.width || h * sy != src.height) return false;
  dst->width = w;
  dst->height = h;
  dst->pitch = w * 4;
  dst->bytes.resize(size_t(dst->pitch) * h);
  for (UINT y = 0; y < h; ++y) {
    const BYTE* row0 = src.bytes.data() + size_t(y * sy) * src.pitch;
    const BYTE* row1 = row0 + (sy == 2 ? src.pitch : 0);
    BYTE* out = dst->bytes.data() + size_t(y) * dst->pitch;
    for (UINT x = 0; x < w; ++x) {
      const BYTE* a = row0 + size_t(x) * sx * 4;
      const BYTE* b = row1 + size_t(x) * sx * 4;
      const UINT dx = sx == 2 ? 4 : 0;
      for (int c = 0; c < 4; ++c) {
        // With an edge of size 1 the same pixels count twice, which keeps the mean of two.
        const UINT sum = UINT(a[c] + a[c + dx] + b[c] + b[c + dx]);
        out[x * 4 + c] = BYTE((sum + 2) / 4);
      }
    }
  }
  return true;
}

// The level last written, kept for building the next one: as bytes of the level's format when
// they are at hand, else as floats.
struct PreviousLevel {
  bool hasBytes = false, hasFloats = false;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  ImageSurface bytes;                  // a level built here
  const ImageSurface* view = nullptr;  // the level's bytes: `bytes` or a level of the file
  FloatImage floats;
};

// Fills every level of one face. `surfaceOf` gives the level's surface with a reference.
template <typename SurfaceOf>
HRESULT FillFace(const ImageFile& file, UINT face, UINT levels, const LoadOptions& options, SurfaceOf surfaceOf) {
  PreviousLevel previous;
  for (UINT level = 0; level < levels; ++level) {
    IDirect3DSurface9* surface = surfaceOf(level);
    if (!surface) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    const int match = MatchingLevel(file, desc.Width, desc.Height);
    const bool nextFromFile = level + 1 >= levels ||
                              MatchingLevel(file, std::max(1u, desc.Width >> 1), std::max(1u, desc.Height >> 1)) >= 0;
    PreviousLevel current;
    HRESULT hr = S_OK;
    if (match >= 0 && file.storage == desc.Format && !options.colorKey) {
      const ImageSurface& s = file.Surface(face, UINT(match));
      hr = WriteBytes(surface, s);
      if (!nextFromFile) {
        current.hasBytes = true;
        current.format = desc.Format;
        current.view = &s;
      }
    } else if (match >= 0) {
      if (!DecodeSurface(file, file.Surface(face, UINT(match)), options.colorKey, &current.floats)) {
        hr = D3DXERR_INVALIDDATA;
      } else {
        current.hasFloats = true;
        hr = WriteFloats(surface, current.floats);
      }
    } else if (level > 0 && previous.hasBytes && previous.format == desc.Format && IsByteQuadFormat(desc.Format) &&
               (options.mipFilter & 0xFF) == D3DX_FILTER_BOX &&
               HalveBytes(*previous.view, desc.Width, desc.Height, &current.bytes)) {
      current.hasBytes = true;
      current.format = desc.Format;
      hr = WriteBytes(surface, current.bytes);
    } else {
      FloatImage source;
      if (level > 0 && previous.hasFloats) {
        source = std::move(previous.floats);
      } else if (level > 0 && previous.hasBytes) {
        const ImageSurface& b = *previous.view;
        if (!DecodeToFloats(previous.format, b.bytes.data(), b.pitch, 0, 0, b.width, b.height, &source))
          hr = D3DXERR_INVALIDDATA;
      } else if (!DecodeSurface(file, file.Surface(face, 0), options.colorKey, &source)) {
        hr = D3DXERR_INVALIDDATA;
      }
      if (SUCCEEDED(hr)) {
        Resample(source, desc.Width, desc.Height, level == 0 ? options.filter : options.mipFilter, &current.floats);
        current.hasFloats = true;
        hr = WriteFloats(surface, current.floats);
      }
    }
    surface->Release();
    if (FAILED(hr)) return hr;
    previous = nextFromFile ? PreviousLevel() : std::move(current);
    if (previous.hasBytes && !previous.view) previous.view = &previous.bytes;
  }
  return S_OK;
}

UINT ResolveSize(UINT requested, UINT imageSize) {
  if (requested == 0 || requested == D3DX_DEFAULT) return RoundUpToPowerOfTwo(imageSize);
  if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE) return imageSize;
  return requested;
}

LoadOptions MakeOptions(DWORD filter, DWORD mipFilter, D3DCOLOR colorKey) {
  LoadOptions o;
  o.filter = (filter == D3DX_DEFAULT || filter == 0) ? kDefaultFilter : filter;
  o.mipFilter = (mipFilter == D3DX_DEFAULT || mipFilter == 0) ? kDefaultMipFilter : mipFilter;
  o.colorKey = colorKey;
  return o;
}

struct TextureLoad {
  UINT width, height, levels;
  DWORD usage;
  D3DFORMAT format;
  D3DPOOL pool;
  LoadOptions options;
  bool cube;
};

HRESULT LoadTexture(IDirect3DDevice9* device, const void* data, size_t size, const TextureLoad& load,
                    D3DXIMAGE_INFO* info, IDirect3DBaseTexture9** out) {
  *out = nullptr;
  ImageFile file;
  HRESULT hr = DecodeImageFile(data, size, &file);
  if (FAILED(hr)) return hr;
  if (load.cube && file.faces != 6) {
    LogBadInput("cube texture refused: the image is not a DDS cube map");
    return D3DXERR_INVALIDDATA;
  }
  if (info) *info = file.info;

  TextureRequest request;
  request.width = ResolveSize(load.width, file.info.Width);
  request.height = ResolveSize(load.height, file.info.Height);
  request.levels = load.levels == D3DX_FROM_FILE ? file.levels : load.levels;
  request.usage = load.usage;
  request.format = (load.format == D3DFMT_UNKNOWN || load.format == D3DFMT_FROM_FILE) ? file.info.Format : load.format;
  request.pool = load.pool;
  request.cube = load.cube;
  IDirect3DBaseTexture9* texture = nullptr;
  hr = CreateFittedTexture(device, request, &texture);
  if (FAILED(hr)) return hr;

  const UINT levels = texture->GetLevelCount();
  if (load.cube) {
    auto* cube = static_cast<IDirect3DCubeTexture9*>(texture);
    for (UINT face = 0; face < 6 && SUCCEEDED(hr); ++face) {
      hr = FillFace(file, face, levels, load.options, [&](UINT level) {
        IDirect3DSurface9* s = nullptr;
        cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, &s);
        return s;
      });
    }
  } else {
    auto* plain = static_cast<IDirect3DTexture9*>(texture);
    hr = FillFace(file, 0, levels, load.options, [&](UINT level) {
      IDirect3DSurface9* s = nullptr;
      plain->GetSurfaceLevel(level, &s);
      return s;
    });
  }
  if (FAILED(hr)) {
    texture->Release();
    return hr;
  }
  *out = texture;
  return S_OK;
}

HRESULT LoadPlainTexture(IDirect3DDevice9* device, const void* data, size_t size, UINT width, UINT height,
                         UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                         D3DCOLOR colorKey, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  TextureLoad load{width, height, levels, usage, format, pool, MakeOptions(filter, mipFilter, colorKey), false};
  IDirect3DBaseTexture9* base = nullptr;
  HRESULT hr = LoadTexture(device, data, size, load, info, &base);
  *texture = static_cast<IDirect3DTexture9*>(base);
  return hr;
}

}  // namespace
}  // namespace d3dx

// ---- the calls ----

HRESULT WINAPI D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                 LPDIRECT3DTEXTURE9* ppTexture) {
  return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                             0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             nullptr, nullptr, ppTexture);
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                   UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                                   D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                                   D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                                   PALETTEENTRY* /*pPalette*/, LPDIRECT3DTEXTURE9* ppTexture) {
  d3d9::ScopedUnscripted unscripted;  // the device calls below are ours, not the caller's
  if (!pSrcData || !SrcDataSize) return D3DERR_INVALIDCALL;
  return d3dx::LoadPlainTexture(pDevice, pSrcData, SrcDataSize, Width, Height, MipLevels, Usage, Format, Pool, Filter,
                                MipFilter, ColorKey, pSrcInfo, ppTexture);
}

HRESULT WINAPI D3DXCreateTextureFromFileExA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, UINT Width, UINT Height,
                                            UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                            D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* /*pPalette*/,
                                            LPDIRECT3DTEXTURE9* ppTexture) {
  d3d9::ScopedUnscripted unscripted;  // the device calls below are ours, not the caller's
  if (ppTexture) *ppTexture = nullptr;
  if (!pDevice || !pSrcFile || !ppTexture) return D3DERR_INVALIDCALL;
  std::vector<unsigned char> bytes;
  if (!d3dx::ReadWholeFile(pSrcFile, &bytes)) return D3DERR_NOTFOUND;
  return d3dx::LoadPlainTexture(pDevice, bytes.data(), bytes.size(), Width, Height, MipLevels, Usage, Format, Pool,
                                Filter, MipFilter, ColorKey, pSrcInfo, ppTexture);
}

HRESULT WINAPI D3DXCreateTextureFromResourceExA(LPDIRECT3DDEVICE9 pDevice, HMODULE hSrcModule, LPCSTR pSrcResource,
                                                UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                                D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                                D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                                PALETTEENTRY* /*pPalette*/, LPDIRECT3DTEXTURE9* ppTexture) {
  d3d9::ScopedUnscripted unscripted;  // the device calls below are ours, not the caller's
  if (ppTexture) *ppTexture = nullptr;
  if (!pDevice || !pSrcResource || !ppTexture) return D3DERR_INVALIDCALL;
  const void* data = nullptr;
  size_t size = 0;
  if (!d3dx::FindResourceBytes(hSrcModule, pSrcResource, &data, &size)) return D3DXERR_INVALIDDATA;
  return d3dx::LoadPlainTexture(pDevice, data, size, Width, Height, MipLevels, Usage, Format, Pool, Filter, MipFilter,
                                ColorKey, pSrcInfo, ppTexture);
}

HRESULT WINAPI D3DXCreateCubeTextureFromFileInMemory(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData,
                                                     UINT SrcDataSize, LPDIRECT3DCUBETEXTURE9* ppCubeTexture) {
  d3d9::ScopedUnscripted unscripted;  // the device calls below are ours, not the caller's
  if (ppCubeTexture) *ppCubeTexture = nullptr;
  if (!pDevice || !pSrcData || !SrcDataSize || !ppCubeTexture) return D3DERR_INVALIDCALL;
  d3dx::TextureLoad load{D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                         d3dx::MakeOptions(D3DX_DEFAULT, D3DX_DEFAULT, 0), true};
  IDirect3DBaseTexture9* base = nullptr;
  HRESULT hr = d3dx::LoadTexture(pDevice, pSrcData, SrcDataSize, load, nullptr, &base);
  *ppCubeTexture = static_cast<IDirect3DCubeTexture9*>(base);
  return hr;
}

HRESULT WINAPI D3DXLoadSurfaceFromFileInMemory(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* /*pDestPalette*/,
                                               const RECT* pDestRect, LPCVOID pSrcData, UINT SrcDataSize,
                                               const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey,
                                               D3DXIMAGE_INFO* pSrcInfo) {
  d3d9::ScopedUnscripted unscripted;  // the device calls below are ours, not the caller's
  using namespace d3dx;
  if (!pDestSurface || !pSrcData || !SrcDataSize) return D3DERR_INVALIDCALL;
  ImageFile file;
  HRESULT hr = DecodeImageFile(pSrcData, SrcDataSize, &file);
  if (FAILED(hr)) return hr;
  if (pSrcInfo) *pSrcInfo = file.info;
  const ImageSurface& image = file.Surface(0, 0);

  D3DSURFACE_DESC desc = {};
  hr = pDestSurface->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  const RECT whole = {0, 0, LONG(desc.Width), LONG(desc.Height)};
  const RECT dst = pDestRect ? *pDestRect : whole;
  const RECT src = pSrcRect ? *pSrcRect : RECT{0, 0, LONG(image.width), LONG(image.height)};
  if (dst.left < 0 || dst.top < 0 || dst.right > whole.right || dst.bottom > whole.bottom || dst.left >= dst.right ||
      dst.top >= dst.bottom || src.left < 0 || src.top < 0 || src.right > LONG(image.width) ||
      src.bottom > LONG(image.height) || src.left >= src.right || src.top >= src.bottom)
    return D3DERR_INVALIDCALL;
  const UINT dw = UINT(dst.right - dst.left), dh = UINT(dst.bottom - dst.top);
  if (IsBlockFormat(desc.Format) && ((dst.left | dst.top) % 4 || (dw % 4 && dst.right != whole.right) ||
                                     (dh % 4 && dst.bottom != whole.bottom)))
    return D3DERR_INVALIDCALL;

  const LoadOptions options = MakeOptions(Filter, D3DX_DEFAULT, ColorKey);
  const bool wholeCopy = !pSrcRect && !pDestRect && image.width == desc.Width && image.height == desc.Height;
  if (wholeCopy && file.storage == desc.Format && !ColorKey) return WriteBytes(pDestSurface, image);

  FloatImage source, scaled;
  if (!DecodeToFloats(file.storage, image.bytes.data(), image.pitch, UINT(src.left), UINT(src.top),
                      UINT(src.right - src.left), UINT(src.bottom - src.top), &source))
    return D3DXERR_INVALIDDATA;
  ApplyColorKey(&source, ColorKey);
  Resample(source, dw, dh, options.filter, &scaled);

  SurfaceWriter writer;
  hr = writer.Open(pDestSurface);
  if (FAILED(hr)) return hr;
  if (!EncodeFromFloats(scaled, desc.Format, writer.bits, writer.pitch, UINT(dst.left), UINT(dst.top)))
    return D3DERR_INVALIDCALL;
  return writer.Close(dst);
}
