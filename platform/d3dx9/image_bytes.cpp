// The integer paths of the D3DX images, for loads that need no resize: 8-bit A8R8G8B8 pixels
// packed straight into a target format, and box mip levels of formats whose channels are whole
// bytes, kept in 16-bit fixed point so that a chain rounds once per level, as the float path does.
//   conversion   ConvertFromA8R8G8B8 (rounding as the float path: nearest, luminance weights alike)
//   colour key   ApplyColorKeyBytes
//   box levels   HalveBytesToFixed, HalveFixedInPlace, FixedToBytes
#include "platform/d3dx9/image.h"

#include "platform/d3d9/pixels.h"

#include <cstring>

namespace d3dx {

namespace px = d3d9::pixels;

bool IsIntegerTargetFormat(D3DFORMAT format) {
  const px::FormatInfo* info = px::Info(format);
  return info && info->kind == px::Kind::Packed && info->bytes <= 4;
}

bool IsByteChannelFormat(D3DFORMAT format) {
  if (!IsIntegerTargetFormat(format)) return false;
  const px::FormatInfo* info = px::Info(format);
  for (int c = 0; c < 4; ++c)
    if (info->bits[c] && (info->bits[c] != 8 || info->shift[c] % 8)) return false;
  return true;
}

UINT FormatPixelBytes(D3DFORMAT format) {
  const px::FormatInfo* info = px::Info(format);
  return info ? info->bytes : 0;
}

namespace {

// round(n / d * max) for the fraction n / d of a channel.
inline uint32_t Unorm(uint64_t n, uint64_t d, uint32_t max) { return uint32_t((2 * n * max + d) / (2 * d)); }

void ConvertRowGeneric(const BYTE* src, UINT w, const px::FormatInfo& info, BYTE* dst) {
  const bool setX = info.format == D3DFMT_X8R8G8B8 || info.format == D3DFMT_X8B8G8R8;
  for (UINT x = 0; x < w; ++x, src += 4, dst += info.bytes) {
    const uint32_t rgba[4] = {src[2], src[1], src[0], src[3]};
    uint32_t v = 0;
    for (int c = 0; c < 4; ++c) {
      if (!info.bits[c]) continue;
      const uint32_t max = (1u << info.bits[c]) - 1;
      // Luminance with the float path's weights, in ten-thousandths.
      const uint32_t value = (c == 0 && info.luminance)
                                 ? Unorm(2125ull * rgba[0] + 7154ull * rgba[1] + 721ull * rgba[2], 255 * 10000, max)
                                 : Unorm(rgba[c], 255, max);
      v |= value << info.shift[c];
    }
    if (setX) v |= 0xFF000000u;
    for (UINT b = 0; b < info.bytes; ++b) dst[b] = BYTE(v >> (8 * b));
  }
}

}  // namespace

bool ConvertFromA8R8G8B8(const BYTE* src, UINT srcPitch, UINT w, UINT h, D3DFORMAT format, BYTE* dst,
                         UINT dstPitch) {
  if (!IsIntegerTargetFormat(format)) return false;
  const px::FormatInfo& info = *px::Info(format);
  for (UINT y = 0; y < h; ++y) {
    const BYTE* s = src + size_t(y) * srcPitch;
    BYTE* d = dst + size_t(y) * dstPitch;
    if (format == D3DFMT_A8R8G8B8) {
      std::memcpy(d, s, size_t(w) * 4);
    } else if (format == D3DFMT_X8R8G8B8) {
      for (UINT x = 0; x < w; ++x) {  // whole pixels, so that the loop vectorises
        uint32_t v;
        std::memcpy(&v, s + 4 * size_t(x), 4);
        v |= 0xFF000000u;  // as Windows drivers write the unused byte
        std::memcpy(d + 4 * size_t(x), &v, 4);
      }
    } else {
      ConvertRowGeneric(s, w, info, d);
    }
  }
  return true;
}

void ApplyColorKeyBytes(BYTE* bgra, UINT pitch, UINT w, UINT h, D3DCOLOR key) {
  if (!key) return;
  for (UINT y = 0; y < h; ++y) {
    BYTE* p = bgra + size_t(y) * pitch;
    for (UINT x = 0; x < w; ++x, p += 4) {
      const D3DCOLOR c = D3DCOLOR(p[3]) << 24 | D3DCOLOR(p[2]) << 16 | D3DCOLOR(p[1]) << 8 | p[0];
      if (c == key) std::memset(p, 0, 4);
    }
  }
}

namespace {

// The 2 x 2 (or 2 x 1, 1 x 2 at an edge of size 1) box of each byte of a `bpp`-byte pixel. With
// an edge of size 1 the same samples count twice, which keeps the mean. `Out` is uint16_t.
template <typename In, typename Combine>
bool Halve(const In* src, size_t srcStride, UINT sw, UINT sh, UINT bpp, UINT dw, UINT dh, uint16_t* out,
           Combine combine) {
  const UINT sx = sw > 1 ? 2 : 1, sy = sh > 1 ? 2 : 1;
  if (dw * sx != sw || dh * sy != sh) return false;
  const size_t dx = sx == 2 ? bpp : 0;
  for (UINT y = 0; y < dh; ++y) {
    const In* row0 = src + size_t(y) * sy * srcStride;
    const In* row1 = row0 + (sy == 2 ? srcStride : 0);
    uint16_t* o = out + size_t(y) * dw * bpp;
    if (bpp == 4 && dx == 4) {
      for (UINT x = 0; x < dw; ++x) {  // the common case, in a shape the compiler vectorises
        const In* a = row0 + 8 * size_t(x);
        const In* b = row1 + 8 * size_t(x);
        for (int c = 0; c < 4; ++c) o[4 * x + c] = combine(uint32_t(a[c]) + a[c + 4] + b[c] + b[c + 4]);
      }
      continue;
    }
    for (UINT x = 0; x < dw; ++x) {
      const In* a = row0 + size_t(x) * sx * bpp;
      const In* b = row1 + size_t(x) * sx * bpp;
      for (UINT c = 0; c < bpp; ++c) o[size_t(x) * bpp + c] = combine(uint32_t(a[c]) + a[c + dx] + b[c] + b[c + dx]);
    }
  }
  return true;
}

}  // namespace

bool HalveBytesToFixed(const BYTE* src, UINT pitch, UINT sw, UINT sh, UINT bpp, UINT dw, UINT dh, FixedImage* out) {
  out->width = dw;
  out->height = dh;
  out->bytesPerPixel = bpp;
  out->v.reset(new uint16_t[size_t(dw) * dh * bpp]);
  // The sum of four bytes times 64 is their mean times 256: exact.
  return Halve(src, pitch, sw, sh, bpp, dw, dh, out->v.get(), [](uint32_t sum) { return uint16_t(sum << 6); });
}

bool HalveFixedInPlace(FixedImage* image, UINT dw, UINT dh) {
  // Row y of the result lies before rows 2y and 2y + 1 of the source: halving in place never
  // overwrites a value still to be read.
  uint16_t* v = image->v.get();
  if (!Halve(v, size_t(image->width) * image->bytesPerPixel, image->width, image->height, image->bytesPerPixel, dw,
             dh, v, [](uint32_t sum) { return uint16_t((sum + 2) >> 2); }))
    return false;
  image->width = dw;
  image->height = dh;
  return true;
}

void FixedToBytes(const FixedImage& src, BYTE* dst, UINT pitch) {
  const size_t rowValues = size_t(src.width) * src.bytesPerPixel;
  for (UINT y = 0; y < src.height; ++y) {
    const uint16_t* s = src.v.get() + y * rowValues;
    BYTE* d = dst + size_t(y) * pitch;
    for (size_t i = 0; i < rowValues; ++i) d[i] = BYTE((s[i] + 128u) >> 8);  // nearest, half up
  }
}

}  // namespace d3dx
