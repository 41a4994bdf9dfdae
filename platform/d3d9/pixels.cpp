// CPU pixel operations.
//
//   format table       Info, RowBytes, RowCount, LevelBytes
//   half floats        FloatToHalf, HalfToFloat
//   pixel conversion   ReadPixel, WritePixel
//   image operations   Fill, Copy, Stretch
#include "platform/d3d9/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace d3d9::pixels {

// ---- format table ----

namespace {

constexpr FormatInfo Packed(D3DFORMAT f, uint8_t bytes, uint8_t rs, uint8_t rb, uint8_t gs, uint8_t gb, uint8_t bs,
                            uint8_t bb, uint8_t as, uint8_t ab, bool lum = false) {
  return FormatInfo{f, Kind::Packed, bytes, 0, {rs, gs, bs, as}, {rb, gb, bb, ab}, lum, false};
}
constexpr FormatInfo Channels(D3DFORMAT f, Kind kind, uint8_t bytes, uint8_t channels) {
  return FormatInfo{f, kind, bytes, channels, {}, {}, false, false};
}
constexpr FormatInfo Simple(D3DFORMAT f, Kind kind, uint8_t bytes, bool lockable = false) {
  return FormatInfo{f, kind, bytes, 0, {}, {}, false, lockable};
}

const FormatInfo kFormats[] = {
    Packed(D3DFMT_R8G8B8, 3, 16, 8, 8, 8, 0, 8, 0, 0),
    Packed(D3DFMT_A8R8G8B8, 4, 16, 8, 8, 8, 0, 8, 24, 8),
    Packed(D3DFMT_X8R8G8B8, 4, 16, 8, 8, 8, 0, 8, 0, 0),
    Packed(D3DFMT_R5G6B5, 2, 11, 5, 5, 6, 0, 5, 0, 0),
    Packed(D3DFMT_X1R5G5B5, 2, 10, 5, 5, 5, 0, 5, 0, 0),
    Packed(D3DFMT_A1R5G5B5, 2, 10, 5, 5, 5, 0, 5, 15, 1),
    Packed(D3DFMT_A4R4G4B4, 2, 8, 4, 4, 4, 0, 4, 12, 4),
    Packed(D3DFMT_R3G3B2, 1, 5, 3, 2, 3, 0, 2, 0, 0),
    Packed(D3DFMT_A8, 1, 0, 0, 0, 0, 0, 0, 0, 8),
    Packed(D3DFMT_A8R3G3B2, 2, 5, 3, 2, 3, 0, 2, 8, 8),
    Packed(D3DFMT_X4R4G4B4, 2, 8, 4, 4, 4, 0, 4, 0, 0),
    Packed(D3DFMT_A2B10G10R10, 4, 0, 10, 10, 10, 20, 10, 30, 2),
    Packed(D3DFMT_A8B8G8R8, 4, 0, 8, 8, 8, 16, 8, 24, 8),
    Packed(D3DFMT_X8B8G8R8, 4, 0, 8, 8, 8, 16, 8, 0, 0),
    Packed(D3DFMT_A2R10G10B10, 4, 20, 10, 10, 10, 0, 10, 30, 2),
    Packed(D3DFMT_L8, 1, 0, 8, 0, 0, 0, 0, 0, 0, true),
    Packed(D3DFMT_A8L8, 2, 0, 8, 0, 0, 0, 0, 8, 8, true),
    Packed(D3DFMT_A4L4, 1, 0, 4, 0, 0, 0, 0, 4, 4, true),
    Packed(D3DFMT_L16, 2, 0, 16, 0, 0, 0, 0, 0, 0, true),
    Channels(D3DFMT_G16R16, Kind::Unorm16, 4, 2),
    Channels(D3DFMT_A16B16G16R16, Kind::Unorm16, 8, 4),
    Channels(D3DFMT_R16F, Kind::Float16, 2, 1),
    Channels(D3DFMT_G16R16F, Kind::Float16, 4, 2),
    Channels(D3DFMT_A16B16G16R16F, Kind::Float16, 8, 4),
    Channels(D3DFMT_R32F, Kind::Float32, 4, 1),
    Channels(D3DFMT_G32R32F, Kind::Float32, 8, 2),
    Channels(D3DFMT_A32B32G32R32F, Kind::Float32, 16, 4),
    Simple(D3DFMT_DXT1, Kind::Block, 8),
    Simple(D3DFMT_DXT2, Kind::Block, 16),
    Simple(D3DFMT_DXT3, Kind::Block, 16),
    Simple(D3DFMT_DXT4, Kind::Block, 16),
    Simple(D3DFMT_DXT5, Kind::Block, 16),
    Simple(D3DFMT_D16_LOCKABLE, Kind::Depth, 2, true),
    Simple(D3DFMT_D32, Kind::Depth, 4),
    Simple(D3DFMT_D15S1, Kind::Depth, 2),
    Simple(D3DFMT_D24S8, Kind::Depth, 4),
    Simple(D3DFMT_D24X8, Kind::Depth, 4),
    Simple(D3DFMT_D24X4S4, Kind::Depth, 4),
    Simple(D3DFMT_D16, Kind::Depth, 2),
    Simple(D3DFMT_D32F_LOCKABLE, Kind::Depth, 4, true),
    Simple(D3DFMT_D24FS8, Kind::Depth, 4),
    Simple(D3DFMT_INDEX16, Kind::Index, 2),
    Simple(D3DFMT_INDEX32, Kind::Index, 4),
    Simple(D3DFMT_A8P8, Kind::Raw, 2),
    Simple(D3DFMT_P8, Kind::Raw, 1),
    Simple(D3DFMT_V8U8, Kind::Raw, 2),
    Simple(D3DFMT_L6V5U5, Kind::Raw, 2),
    Simple(D3DFMT_X8L8V8U8, Kind::Raw, 4),
    Simple(D3DFMT_Q8W8V8U8, Kind::Raw, 4),
    Simple(D3DFMT_V16U16, Kind::Raw, 4),
    Simple(D3DFMT_A2W10V10U10, Kind::Raw, 4),
    Simple(D3DFMT_Q16W16V16U16, Kind::Raw, 8),
    Simple(D3DFMT_CxV8U8, Kind::Raw, 2),
    Simple(D3DFMT_UYVY, Kind::Raw, 2),
    Simple(D3DFMT_YUY2, Kind::Raw, 2),
    Simple(D3DFMT_R8G8_B8G8, Kind::Raw, 2),
    Simple(D3DFMT_G8R8_G8B8, Kind::Raw, 2),
};

}  // namespace

const FormatInfo* Info(D3DFORMAT format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

bool IsDepth(D3DFORMAT format) {
  const FormatInfo* f = Info(format);
  return f && f->kind == Kind::Depth;
}

bool IsBlock(D3DFORMAT format) {
  const FormatInfo* f = Info(format);
  return f && f->kind == Kind::Block;
}

bool HasStencil(D3DFORMAT format) {
  return format == D3DFMT_D24S8 || format == D3DFMT_D15S1 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

bool IsConvertible(D3DFORMAT format) {
  const FormatInfo* f = Info(format);
  return f && (f->kind == Kind::Packed || f->kind == Kind::Unorm16 || f->kind == Kind::Float16 ||
               f->kind == Kind::Float32);
}

UINT RowBytes(D3DFORMAT format, UINT width) {
  const FormatInfo* f = Info(format);
  if (!f) return 0;
  if (f->kind == Kind::Block) return ((width + 3) / 4) * f->bytes;
  return width * f->bytes;
}

UINT RowCount(D3DFORMAT format, UINT height) { return IsBlock(format) ? (height + 3) / 4 : height; }

ULONGLONG LevelBytes(D3DFORMAT format, UINT width, UINT height) {
  return (ULONGLONG)RowBytes(format, width) * RowCount(format, height);
}

// ---- half floats ----

uint16_t FloatToHalf(float value) {
  uint32_t x;
  std::memcpy(&x, &value, 4);
  const uint32_t sign = (x >> 16) & 0x8000;
  const uint32_t exp = (x >> 23) & 0xff;
  uint32_t mant = x & 0x7fffff;
  if (exp == 0xff) return (uint16_t)(sign | 0x7c00 | (mant ? 0x200 : 0));  // inf, nan
  int e = (int)exp - 127 + 15;
  if (e >= 31) return (uint16_t)(sign | 0x7c00);
  if (e <= 0) {  // subnormal half or zero: round to nearest even
    if (e < -10) return (uint16_t)sign;
    mant |= 0x800000;
    const int shift = 14 - e;
    uint32_t half = mant >> shift;
    const uint32_t rest = mant & ((1u << shift) - 1);
    const uint32_t mid = 1u << (shift - 1);
    if (rest > mid || (rest == mid && (half & 1))) ++half;
    return (uint16_t)(sign | half);
  }
  uint32_t half = ((uint32_t)e << 10) | (mant >> 13);
  const uint32_t rest = mant & 0x1fff;
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;  // may carry into the exponent: right
  return (uint16_t)(sign | half);
}

float HalfToFloat(uint16_t h) {
  const uint32_t sign = (uint32_t)(h & 0x8000) << 16;
  uint32_t exp = (h >> 10) & 0x1f;
  uint32_t mant = h & 0x3ff;
  uint32_t x;
  if (exp == 0) {
    if (mant == 0) {
      x = sign;
    } else {  // subnormal: normalise
      int e = -1;
      do {
        ++e;
        mant <<= 1;
      } while (!(mant & 0x400));
      x = sign | ((uint32_t)(127 - 15 - e) << 23) | ((mant & 0x3ff) << 13);
    }
  } else if (exp == 31) {
    x = sign | 0x7f800000 | (mant << 13);
  } else {
    x = sign | ((exp - 15 + 127) << 23) | (mant << 13);
  }
  float f;
  std::memcpy(&f, &x, 4);
  return f;
}

// ---- pixel conversion ----

namespace {

uint32_t LoadBits(const BYTE* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= (uint32_t)p[i] << (8 * i);
  return v;
}

void StoreBits(BYTE* p, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = (BYTE)(v >> (8 * i));
}

uint32_t ToUnorm(float x, uint32_t max) {
  if (!(x > 0.f)) return 0;  // NaN too
  if (x >= 1.f) return max;
  return (uint32_t)(x * (float)max + 0.5f);
}

}  // namespace

void ReadPixel(const FormatInfo& info, const BYTE* p, float rgba[4]) {
  switch (info.kind) {
    case Kind::Packed: {
      const uint32_t v = LoadBits(p, info.bytes);
      for (int c = 0; c < 4; ++c) {
        const uint32_t max = (1u << info.bits[c]) - 1;
        rgba[c] = info.bits[c] ? (float)((v >> info.shift[c]) & max) / (float)max : (c == 3 ? 1.f : 0.f);
      }
      if (info.luminance) rgba[1] = rgba[2] = rgba[0];
      break;
    }
    case Kind::Unorm16:
      for (int c = 0; c < 4; ++c)
        rgba[c] = c < info.channels ? (float)LoadBits(p + 2 * c, 2) / 65535.f : 1.f;
      break;
    case Kind::Float16:
      for (int c = 0; c < 4; ++c) rgba[c] = c < info.channels ? HalfToFloat((uint16_t)LoadBits(p + 2 * c, 2)) : 1.f;
      break;
    case Kind::Float32:
      for (int c = 0; c < 4; ++c) {
        if (c < info.channels) std::memcpy(&rgba[c], p + 4 * c, 4);
        else rgba[c] = 1.f;
      }
      break;
    default:
      rgba[0] = rgba[1] = rgba[2] = 0.f;
      rgba[3] = 1.f;
      break;
  }
}

void WritePixel(const FormatInfo& info, BYTE* p, const float rgba[4]) {
  switch (info.kind) {
    case Kind::Packed: {
      uint32_t v = 0;
      float lum[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
      if (info.luminance) lum[0] = 0.2125f * rgba[0] + 0.7154f * rgba[1] + 0.0721f * rgba[2];
      for (int c = 0; c < 4; ++c) {
        if (!info.bits[c]) continue;
        v |= ToUnorm(lum[c], (1u << info.bits[c]) - 1) << info.shift[c];
      }
      // Unused X bits are written as ones, as Windows drivers do for X8R8G8B8.
      if (info.format == D3DFMT_X8R8G8B8 || info.format == D3DFMT_X8B8G8R8) v |= 0xff000000u;
      StoreBits(p, info.bytes, v);
      break;
    }
    case Kind::Unorm16:
      for (int c = 0; c < info.channels; ++c) StoreBits(p + 2 * c, 2, ToUnorm(rgba[c], 65535));
      break;
    case Kind::Float16:
      for (int c = 0; c < info.channels; ++c) StoreBits(p + 2 * c, 2, FloatToHalf(rgba[c]));
      break;
    case Kind::Float32:
      for (int c = 0; c < info.channels; ++c) std::memcpy(p + 4 * c, &rgba[c], 4);
      break;
    default:
      break;
  }
}

void ColorToFloats(D3DCOLOR color, float rgba[4]) {
  rgba[0] = (float)((color >> 16) & 0xff) / 255.f;
  rgba[1] = (float)((color >> 8) & 0xff) / 255.f;
  rgba[2] = (float)(color & 0xff) / 255.f;
  rgba[3] = (float)(color >> 24) / 255.f;
}

// ---- image operations ----

RECT WholeRect(UINT width, UINT height) { return RECT{0, 0, (LONG)width, (LONG)height}; }

bool RectInside(const RECT& r, UINT width, UINT height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= (LONG)width &&
         r.bottom <= (LONG)height;
}

bool RectEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

RECT IntersectRects(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (RectEmpty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

namespace {

BYTE* PixelAt(const Image& image, const FormatInfo& info, LONG x, LONG y) {
  return image.bits + (size_t)y * image.pitch + (size_t)x * info.bytes;
}

void ReadAt(const Image& image, const FormatInfo& info, LONG x, LONG y, float rgba[4]) {
  ReadPixel(info, PixelAt(image, info, x, y), rgba);
}

}  // namespace

bool Fill(const Image& image, const RECT& rect, const float rgba[4]) {
  const FormatInfo* info = Info(image.format);
  if (!info || !IsConvertible(image.format)) return false;
  const RECT r = IntersectRects(rect, WholeRect(image.width, image.height));
  if (RectEmpty(r)) return true;
  BYTE pixel[16];
  WritePixel(*info, pixel, rgba);
  for (LONG y = r.top; y < r.bottom; ++y) {
    BYTE* row = PixelAt(image, *info, r.left, y);
    for (LONG x = r.left; x < r.right; ++x, row += info->bytes) std::memcpy(row, pixel, info->bytes);
  }
  return true;
}

bool Copy(const Image& src, const RECT& srcRect, const Image& dst, POINT dstPoint) {
  const FormatInfo* si = Info(src.format);
  const FormatInfo* di = Info(dst.format);
  if (!si || !di) return false;
  const LONG w = srcRect.right - srcRect.left, h = srcRect.bottom - srcRect.top;
  if (!RectInside(srcRect, src.width, src.height)) return false;
  const RECT dstRect{dstPoint.x, dstPoint.y, dstPoint.x + w, dstPoint.y + h};
  if (!RectInside(dstRect, dst.width, dst.height)) return false;
  if (src.format == dst.format) {
    if (si->kind == Kind::Block) {
      auto aligned = [](LONG v, LONG edge) { return v % 4 == 0 || v == edge; };
      if (srcRect.left % 4 || srcRect.top % 4 || dstPoint.x % 4 || dstPoint.y % 4 ||
          !aligned(srcRect.right, (LONG)src.width) || !aligned(srcRect.bottom, (LONG)src.height) ||
          !aligned(dstRect.right, (LONG)dst.width) || !aligned(dstRect.bottom, (LONG)dst.height))
        return false;
      const UINT rowBytes = ((UINT)(w + 3) / 4) * si->bytes;
      for (LONG by = 0; by < (h + 3) / 4; ++by)
        std::memcpy(dst.bits + (size_t)(dstPoint.y / 4 + by) * dst.pitch + (size_t)(dstPoint.x / 4) * si->bytes,
                    src.bits + (size_t)(srcRect.top / 4 + by) * src.pitch + (size_t)(srcRect.left / 4) * si->bytes,
                    rowBytes);
      return true;
    }
    for (LONG y = 0; y < h; ++y)
      std::memcpy(PixelAt(dst, *di, dstPoint.x, dstPoint.y + y), PixelAt(src, *si, srcRect.left, srcRect.top + y),
                  (size_t)w * si->bytes);
    return true;
  }
  if (!IsConvertible(src.format) || !IsConvertible(dst.format)) return false;
  float rgba[4];
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      ReadAt(src, *si, srcRect.left + x, srcRect.top + y, rgba);
      WritePixel(*di, PixelAt(dst, *di, dstPoint.x + x, dstPoint.y + y), rgba);
    }
  return true;
}

bool Stretch(const Image& src, const RECT& srcRect, const Image& dst, const RECT& dstRect,
             D3DTEXTUREFILTERTYPE filter) {
  const LONG sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
  const LONG dw = dstRect.right - dstRect.left, dh = dstRect.bottom - dstRect.top;
  if (!RectInside(srcRect, src.width, src.height) || !RectInside(dstRect, dst.width, dst.height)) return false;
  if (sw == dw && sh == dh) return Copy(src, srcRect, dst, POINT{dstRect.left, dstRect.top});
  const FormatInfo* si = Info(src.format);
  const FormatInfo* di = Info(dst.format);
  if (!si || !di || !IsConvertible(src.format) || !IsConvertible(dst.format)) return false;
  const double sx = (double)sw / dw, sy = (double)sh / dh;
  float rgba[4];
  for (LONG y = 0; y < dh; ++y) {
    for (LONG x = 0; x < dw; ++x) {
      const double u = (x + 0.5) * sx, v = (y + 0.5) * sy;  // in source pixels from the rect's corner
      if (filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC || filter == D3DTEXF_PYRAMIDALQUAD ||
          filter == D3DTEXF_GAUSSIANQUAD) {
        const double fu = std::min(std::max(u - 0.5, 0.0), (double)(sw - 1));
        const double fv = std::min(std::max(v - 0.5, 0.0), (double)(sh - 1));
        const LONG x0 = (LONG)fu, y0 = (LONG)fv;
        const LONG x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
        const float ax = (float)(fu - x0), ay = (float)(fv - y0);
        float c00[4], c10[4], c01[4], c11[4];
        ReadAt(src, *si, srcRect.left + x0, srcRect.top + y0, c00);
        ReadAt(src, *si, srcRect.left + x1, srcRect.top + y0, c10);
        ReadAt(src, *si, srcRect.left + x0, srcRect.top + y1, c01);
        ReadAt(src, *si, srcRect.left + x1, srcRect.top + y1, c11);
        for (int c = 0; c < 4; ++c) {
          const float top = c00[c] + (c10[c] - c00[c]) * ax;
          const float bottom = c01[c] + (c11[c] - c01[c]) * ax;
          rgba[c] = top + (bottom - top) * ay;
        }
      } else {
        const LONG px = std::min((LONG)u, sw - 1), py = std::min((LONG)v, sh - 1);
        ReadAt(src, *si, srcRect.left + px, srcRect.top + py, rgba);
      }
      WritePixel(*di, PixelAt(dst, *di, dstRect.left + x, dstRect.top + y), rgba);
    }
  }
  return true;
}

}  // namespace d3d9::pixels
