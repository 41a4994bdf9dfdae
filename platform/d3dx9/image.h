// Images of the D3DX texture calls: a decoded file (every face and mip level in one pixel format),
// pixels as four floats, the DXT codec, resampling filters and the format fitting. Platform-internal.
//
//   ImageFile        what a file holds, DecodeImageFile (image_decode.cpp), ParseDds (image_dds.cpp)
//   FloatImage       DecodeToFloats, EncodeFromFloats, DXT blocks (image_format.cpp)
//   Resample         point, linear, triangle and box filters (image_filter.cpp)
//   integer paths    8-bit conversion without resizing, fixed-point box levels (image_bytes.cpp)
#pragma once

#include <d3dx9tex.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32/system/image_bounds.h"

namespace d3dx {

// Largest width or height a file may declare.
constexpr UINT kMaxImageSize = platform::kMaxImageSide;

// The bytes of a surface. A decoder's own allocation can be adopted, so that a decoded file is
// not copied once more (at 2048 x 2048 a copy is 16 MB of fresh pages); new space is zeroed.
class SurfaceBytes {
 public:
  SurfaceBytes() = default;
  SurfaceBytes(const SurfaceBytes& other) { assign(other.data(), other.data() + other.size()); }
  SurfaceBytes& operator=(const SurfaceBytes& other) {
    if (this != &other) assign(other.data(), other.data() + other.size());
    return *this;
  }
  SurfaceBytes(SurfaceBytes&&) noexcept = default;
  SurfaceBytes& operator=(SurfaceBytes&&) noexcept = default;

  BYTE* data() { return p_.get(); }
  const BYTE* data() const { return p_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void resize(size_t n);  // keeps the first bytes; the rest zero
  void assign(const BYTE* begin, const BYTE* end);
  // Takes `block` of `n` bytes, to be freed with `release`.
  void Adopt(BYTE* block, size_t n, void (*release)(void*));

 private:
  static void Free(void* p);
  std::unique_ptr<BYTE, void (*)(void*)> p_{nullptr, &SurfaceBytes::Free};
  size_t size_ = 0;
};

struct ImageSurface {
  UINT width = 0, height = 0;
  UINT pitch = 0;  // bytes per row (per row of 4 x 4 blocks for DXT)
  SurfaceBytes bytes;
};

struct ImageFile {
  D3DXIMAGE_INFO info = {};            // info.Format is the format the file reports
  D3DFORMAT storage = D3DFMT_UNKNOWN;  // the format of the bytes below
  UINT faces = 1;                      // 6 for a cube map (faces in D3DCUBEMAP_FACES order)
  UINT levels = 1;
  std::vector<ImageSurface> surfaces;  // face * levels + level

  const ImageSurface& Surface(UINT face, UINT level) const { return surfaces[face * levels + level]; }
};

// Reads a DDS, PNG, JPEG, TGA or BMP file. D3DXERR_INVALIDDATA for anything broken, unknown or
// larger than kMaxImageSize; the reason is logged.
HRESULT DecodeImageFile(const void* data, size_t size, ImageFile* out);
bool LooksLikeDds(const void* data, size_t size);
HRESULT ParseDds(const BYTE* data, size_t size, ImageFile* out);

// Mip levels of a full chain down to 1 x 1.
UINT FullChainLevels(UINT width, UINT height);

// Pixels as (r, g, b, a) floats, row after row.
struct FloatImage {
  UINT width = 0, height = 0;
  std::vector<float> px;

  void Resize(UINT w, UINT h) {
    width = w;
    height = h;
    px.assign(size_t(w) * h * 4, 0.f);
  }
  float* Pixel(UINT x, UINT y) { return &px[(size_t(y) * width + x) * 4]; }
  const float* Pixel(UINT x, UINT y) const { return &px[(size_t(y) * width + x) * 4]; }
};

bool IsBlockFormat(D3DFORMAT format);
// The formats whose pixels this layer converts (DXT1 to DXT5 included).
bool IsConvertibleFormat(D3DFORMAT format);
bool FormatHasAlpha(D3DFORMAT format);
// Bytes of one row (of 4 x 4 blocks) and row count; 0 for an unknown format. 64-bit level size.
UINT FormatRowBytes(D3DFORMAT format, UINT width);
UINT FormatRowCount(D3DFORMAT format, UINT height);
uint64_t FormatLevelBytes(D3DFORMAT format, UINT width, UINT height);

// The rectangle (x, y, w, h) of an image in `format` at `bits` with `pitch` into floats; for DXT the
// rectangle is read from whole blocks. False for formats without conversion.
bool DecodeToFloats(D3DFORMAT format, const BYTE* bits, UINT pitch, UINT x, UINT y, UINT w, UINT h,
                    FloatImage* out);
// Writes `image` at (x, y) of an image in `format` whose full size is fullWidth x fullHeight. DXT:
// x and y are multiples of 4; blocks cut by the image's edge repeat its last row and column.
bool EncodeFromFloats(const FloatImage& image, D3DFORMAT format, BYTE* bits, UINT pitch, UINT x, UINT y);

// One 4 x 4 block to 16 RGBA pixels (8 bits each, row after row).
void DecodeDxtBlock(D3DFORMAT format, const BYTE* block, BYTE rgba[64]);

// Scales `src` to w x h. filter: D3DX_FILTER_NONE (no scaling: the top-left part, transparent
// black beyond the source), POINT, LINEAR, TRIANGLE or BOX in the low byte; MIRROR bits choose
// mirrored edges, else edges are clamped.
void Resample(const FloatImage& src, UINT w, UINT h, DWORD filter, FloatImage* dst);

// ---- integer paths: no float image where nothing is resized ----

// Packed formats of at most 32 bits, which ConvertFromA8R8G8B8 writes.
bool IsIntegerTargetFormat(D3DFORMAT format);
// Packed formats whose channels are all whole bytes (A8R8G8B8, X8R8G8B8, R8G8B8, L8, A8L8, A8, ...).
bool IsByteChannelFormat(D3DFORMAT format);
UINT FormatPixelBytes(D3DFORMAT format);

// w x h A8R8G8B8 pixels into `format`, rounding as EncodeFromFloats does; false for other targets.
bool ConvertFromA8R8G8B8(const BYTE* src, UINT srcPitch, UINT w, UINT h, D3DFORMAT format, BYTE* dst,
                         UINT dstPitch);
// A8R8G8B8 pixels equal to the key become transparent black (0: no key).
void ApplyColorKeyBytes(BYTE* bgra, UINT pitch, UINT w, UINT h, D3DCOLOR key);

// The bytes of a byte-channel format as 16-bit fixed point (value * 256), row after row.
// The buffer is left unset until halving writes it (no zeroing pass over fresh pages).
struct FixedImage {
  UINT width = 0, height = 0, bytesPerPixel = 0;
  std::unique_ptr<uint16_t[]> v;
};
// The box-filtered half-size level (dw x dh must halve each side above 1); false otherwise.
bool HalveBytesToFixed(const BYTE* src, UINT pitch, UINT sw, UINT sh, UINT bpp, UINT dw, UINT dh, FixedImage* out);
bool HalveFixedInPlace(FixedImage* image, UINT dw, UINT dh);
// Rounded to the nearest byte, half up.
void FixedToBytes(const FixedImage& src, BYTE* dst, UINT pitch);

}  // namespace d3dx
