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
  UINT skipDdsLevels = 0;  // D3DX_SKIP_DDS_MIP_LEVELS in the mip filter
};

// With a colour key and no format asked for, a file without alpha loads into the format with
// alpha that keeps its channels, so that keyed pixels become transparent.
D3DFORMAT WithAlphaForColorKey(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8: return D3DFMT_A8R8G8B8;
    case D3DFMT_X1R5G5B5: return D3DFMT_A1R5G5B5;
    case D3DFMT_L8: return D3DFMT_A8L8;
    default: return format;
  }
}

// Drops the top `skip` levels of every face of a DDS file that has more levels than that.
void SkipTopLevels(ImageFile* file, UINT skip) {
  if (!skip || file->info.ImageFileFormat != D3DXIFF_DDS || file->levels <= skip) return;
  std::vector<ImageSurface> kept;
  for (UINT face = 0; face < file->faces; ++face)
    for (UINT level = skip; level < file->levels; ++level)
      kept.push_back(std::move(file->surfaces[size_t(face) * file->levels + level]));
  file->surfaces = std::move(kept);
  file->levels -= skip;
  file->info.Width = file->surfaces[0].width;
  file->info.Height = file->surfaces[0].height;
  file->info.MipLevels = file->levels;
}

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

HRESULT WriteFixed(IDirect3DSurface9* surface, const FixedImage& image) {
  SurfaceWriter writer;
  HRESULT hr = writer.Open(surface);
  if (FAILED(hr)) return hr;
  FixedToBytes(image, writer.bits, writer.pitch);
  return writer.Close(RECT{0, 0, LONG(image.width), LONG(image.height)});
}

// The level last written, kept for building the next one: as bytes of the level's format (a
// level of the file or one built here), as fixed-point bytes of a box level, or as floats.
struct PreviousLevel {
  // kNextFixed: the next level, already halved from this one's bytes.
  enum Kind { kNone, kBytes, kFixed, kNextFixed, kFloats } kind = kNone;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  ImageSurface own;
  const ImageSurface* view = nullptr;  // kBytes: `own` or a level of the file
  FixedImage fixed;
  FloatImage floats;

  // After a move `view` must follow `own`.
  void SetOwnView() { view = &own; }
  bool AsFloats(FloatImage* out) {
    if (kind == kFloats) {
      *out = std::move(floats);
      return true;
    }
    if (kind == kFixed) {
      own.width = fixed.width;
      own.height = fixed.height;
      own.pitch = fixed.width * fixed.bytesPerPixel;
      own.bytes.resize(size_t(own.pitch) * own.height);
      FixedToBytes(fixed, own.bytes.data(), own.pitch);
      view = &own;
    }
    return view && DecodeToFloats(format, view->bytes.data(), view->pitch, 0, 0, view->width, view->height, out);
  }
};

// Fills every level of one face. `surfaceOf` gives the level's surface with a reference. Levels
// of the file's size are taken from it (copied when the format is the same, converted in integers
// from 8-bit pixels when they can be, else through floats); box levels of byte-channel formats
// are halved in integers; every other level is resampled in floats.
template <typename SurfaceOf>
HRESULT FillFace(const ImageFile& file, UINT face, UINT levels, const LoadOptions& options, SurfaceOf surfaceOf) {
  PreviousLevel previous;
  const bool boxMips = (options.mipFilter & 0xFF) == D3DX_FILTER_BOX;
  for (UINT level = 0; level < levels; ++level) {
    IDirect3DSurface9* surface = surfaceOf(level);
    if (!surface) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    const int match = MatchingLevel(file, desc.Width, desc.Height);
    const bool nextFromFile = level + 1 >= levels ||
                              MatchingLevel(file, std::max(1u, desc.Width >> 1), std::max(1u, desc.Height >> 1)) >= 0;
    PreviousLevel current;
    current.format = desc.Format;
    HRESULT hr = S_OK;
    if (match >= 0 && file.storage == desc.Format && !options.colorKey) {
      current.kind = PreviousLevel::kBytes;
      current.view = &file.Surface(face, UINT(match));
      hr = WriteBytes(surface, *current.view);
    } else if (match >= 0 && file.storage == D3DFMT_A8R8G8B8 && IsIntegerTargetFormat(desc.Format)) {
      const ImageSurface& s = file.Surface(face, UINT(match));
      const ImageSurface* source = &s;
      ImageSurface keyed;
      if (options.colorKey) {
        keyed = s;
        ApplyColorKeyBytes(keyed.bytes.data(), keyed.pitch, keyed.width, keyed.height, options.colorKey);
        source = &keyed;
      }
      SurfaceWriter writer;
      hr = writer.Open(surface);
      if (SUCCEEDED(hr)) {
        ConvertFromA8R8G8B8(source->bytes.data(), source->pitch, s.width, s.height, desc.Format, writer.bits,
                            writer.pitch);
        // The next box level of whole-byte channels comes from these bytes while they are at hand;
        // any other next level starts from the 8-bit source, as the float path starts from
        // unrounded values.
        if (!nextFromFile && boxMips && IsByteChannelFormat(desc.Format) &&
            HalveBytesToFixed(writer.bits, writer.pitch, s.width, s.height, FormatPixelBytes(desc.Format),
                              std::max(1u, s.width >> 1), std::max(1u, s.height >> 1), &current.fixed)) {
          current.kind = PreviousLevel::kNextFixed;
        } else if (!nextFromFile) {
          current.kind = PreviousLevel::kBytes;
          current.format = D3DFMT_A8R8G8B8;
          if (source == &keyed) {
            current.own = std::move(keyed);
            current.SetOwnView();
          } else {
            current.view = &s;
          }
        }
        hr = writer.Close(RECT{0, 0, LONG(s.width), LONG(s.height)});
      }
    } else if (match >= 0) {
      if (!DecodeSurface(file, file.Surface(face, UINT(match)), options.colorKey, &current.floats)) {
        hr = D3DXERR_INVALIDDATA;
      } else {
        current.kind = PreviousLevel::kFloats;
        hr = WriteFloats(surface, current.floats);
      }
    } else {
      bool halved = false;
      if (level > 0 && boxMips && IsByteChannelFormat(desc.Format) && previous.format == desc.Format) {
        // The previous level's fixed image moves on only once it is used: a level that does not
        // halve exactly falls back to floats made from it.
        if (previous.kind == PreviousLevel::kNextFixed) {
          halved = previous.fixed.width == desc.Width && previous.fixed.height == desc.Height;
          if (halved) current.fixed = std::move(previous.fixed);
        } else if (previous.kind == PreviousLevel::kBytes) {
          const ImageSurface& b = *previous.view;
          halved = HalveBytesToFixed(b.bytes.data(), b.pitch, b.width, b.height, FormatPixelBytes(desc.Format),
                                     desc.Width, desc.Height, &current.fixed);
        } else if (previous.kind == PreviousLevel::kFixed) {
          halved = HalveFixedInPlace(&previous.fixed, desc.Width, desc.Height);
          if (halved) current.fixed = std::move(previous.fixed);
        }
      }
      if (halved) {
        current.kind = PreviousLevel::kFixed;
        hr = WriteFixed(surface, current.fixed);
      } else {
        FloatImage source;
        if (level > 0 && previous.kind != PreviousLevel::kNone) {
          if (!previous.AsFloats(&source)) hr = D3DXERR_INVALIDDATA;
        } else if (!DecodeSurface(file, file.Surface(face, 0), options.colorKey, &source)) {
          hr = D3DXERR_INVALIDDATA;
        }
        if (SUCCEEDED(hr)) {
          Resample(source, desc.Width, desc.Height, level == 0 ? options.filter : options.mipFilter, &current.floats);
          current.kind = PreviousLevel::kFloats;
          hr = WriteFloats(surface, current.floats);
        }
      }
    }
    surface->Release();
    if (FAILED(hr)) return hr;
    const bool ownView = current.kind == PreviousLevel::kBytes && current.view == &current.own;
    previous = nextFromFile ? PreviousLevel() : std::move(current);
    if (ownView && !nextFromFile) previous.SetOwnView();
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
  if (mipFilter != D3DX_DEFAULT) {
    o.skipDdsLevels = (mipFilter >> D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) & D3DX_SKIP_DDS_MIP_LEVELS_MASK;
    mipFilter &= ~(DWORD(D3DX_SKIP_DDS_MIP_LEVELS_MASK) << D3DX_SKIP_DDS_MIP_LEVELS_SHIFT);
  }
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
  if (info) *info = file.info;  // the file as it is, before any skipped levels
  SkipTopLevels(&file, load.options.skipDdsLevels);

  TextureRequest request;
  request.width = ResolveSize(load.width, file.info.Width);
  request.height = ResolveSize(load.height, file.info.Height);
  request.levels = load.levels == D3DX_FROM_FILE ? file.levels : load.levels;
  request.usage = load.usage;
  request.format = (load.format == D3DFMT_UNKNOWN || load.format == D3DFMT_FROM_FILE) ? file.info.Format : load.format;
  if (load.format == D3DFMT_UNKNOWN && load.options.colorKey) request.format = WithAlphaForColorKey(request.format);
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
