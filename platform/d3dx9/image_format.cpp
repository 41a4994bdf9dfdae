// Pixel formats of the D3DX images: sizes, conversion to and from floats, the DXT codec.
//
//   format queries     IsBlockFormat, IsConvertibleFormat, FormatHasAlpha, row and level sizes
//   DXT decoding       DecodeDxtBlock
//   DXT encoding       EncodeBlock (stb_dxt for colour, explicit or interpolated alpha)
//   conversion         DecodeToFloats, EncodeFromFloats
// Non-block formats go through the Direct3D layer's one format table (platform/d3d9/pixels.h), so
// D3DX and the device convert alike.
#include "platform/d3dx9/image.h"

#include "platform/d3d9/pixels.h"

#include <stb_dxt.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3dx {

namespace px = d3d9::pixels;

// ---- format queries ----

bool IsBlockFormat(D3DFORMAT format) {
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
         format == D3DFMT_DXT5;
}

bool IsConvertibleFormat(D3DFORMAT format) { return IsBlockFormat(format) || px::IsConvertible(format); }

bool FormatHasAlpha(D3DFORMAT format) {
  if (IsBlockFormat(format)) return true;
  const px::FormatInfo* info = px::Info(format);
  if (!info) return false;
  switch (info->kind) {
    case px::Kind::Packed: return info->bits[3] != 0;
    case px::Kind::Unorm16:
    case px::Kind::Float16:
    case px::Kind::Float32: return info->channels == 4;
    default: return false;
  }
}

UINT FormatRowBytes(D3DFORMAT format, UINT width) {
  if (IsBlockFormat(format)) return ((width + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
  return px::RowBytes(format, width);
}

UINT FormatRowCount(D3DFORMAT format, UINT height) { return IsBlockFormat(format) ? (height + 3) / 4 : height; }

uint64_t FormatLevelBytes(D3DFORMAT format, UINT width, UINT height) {
  return uint64_t(FormatRowBytes(format, width)) * FormatRowCount(format, height);
}

UINT FullChainLevels(UINT width, UINT height) {
  UINT size = std::max(width, height), levels = 1;
  while (size > 1) {
    size >>= 1;
    ++levels;
  }
  return levels;
}

// ---- DXT decoding ----

namespace {

void Expand565(uint16_t c, int rgb[3]) {
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  rgb[0] = (r << 3) | (r >> 2);
  rgb[1] = (g << 2) | (g >> 4);
  rgb[2] = (b << 3) | (b >> 2);
}

// The colour half of a block; fourColour forces the four-colour mode of DXT2-5.
void DecodeColourBlock(const BYTE* b, bool fourColour, BYTE rgba[64]) {
  const uint16_t c0 = uint16_t(b[0] | (b[1] << 8)), c1 = uint16_t(b[2] | (b[3] << 8));
  int palette[4][4];
  Expand565(c0, palette[0]);
  Expand565(c1, palette[1]);
  palette[0][3] = palette[1][3] = 255;
  if (fourColour || c0 > c1) {
    for (int c = 0; c < 3; ++c) {
      palette[2][c] = (2 * palette[0][c] + palette[1][c] + 1) / 3;
      palette[3][c] = (palette[0][c] + 2 * palette[1][c] + 1) / 3;
    }
    palette[2][3] = palette[3][3] = 255;
  } else {
    for (int c = 0; c < 3; ++c) {
      palette[2][c] = (palette[0][c] + palette[1][c]) / 2;
      palette[3][c] = 0;
    }
    palette[2][3] = 255;
    palette[3][3] = 0;
  }
  const uint32_t indices = uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
  for (int i = 0; i < 16; ++i) {
    const int* p = palette[(indices >> (2 * i)) & 3];
    for (int c = 0; c < 4; ++c) rgba[i * 4 + c] = BYTE(p[c]);
  }
}

void DecodeInterpolatedAlpha(const BYTE* b, BYTE rgba[64]) {
  int a[8];
  a[0] = b[0];
  a[1] = b[1];
  if (a[0] > a[1]) {
    for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1] + 3) / 7;
  } else {
    for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1] + 2) / 5;
    a[6] = 0;
    a[7] = 255;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) rgba[i * 4 + 3] = BYTE(a[(bits >> (3 * i)) & 7]);
}

}  // namespace

void DecodeDxtBlock(D3DFORMAT format, const BYTE* block, BYTE rgba[64]) {
  if (format == D3DFMT_DXT1) {
    DecodeColourBlock(block, false, rgba);
    return;
  }
  DecodeColourBlock(block + 8, true, rgba);
  if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
    for (int i = 0; i < 16; ++i) {
      const int nibble = (block[i / 2] >> ((i & 1) * 4)) & 15;
      rgba[i * 4 + 3] = BYTE(nibble * 17);
    }
  } else {
    DecodeInterpolatedAlpha(block, rgba);
  }
}

// ---- DXT encoding ----

namespace {

void EncodeBlock(D3DFORMAT format, const BYTE rgba[64], BYTE* out) {
  if (format == D3DFMT_DXT1) {
    stb_compress_dxt_block(out, rgba, 0, STB_DXT_HIGHQUAL);
  } else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
    std::memset(out, 0, 8);
    for (int i = 0; i < 16; ++i) out[i / 2] |= BYTE(((rgba[i * 4 + 3] * 15 + 127) / 255) << ((i & 1) * 4));
    stb_compress_dxt_block(out + 8, rgba, 0, STB_DXT_HIGHQUAL);
  } else {
    stb_compress_dxt_block(out, rgba, 1, STB_DXT_HIGHQUAL);
  }
}

BYTE ToByte(float v) {
  if (!(v > 0.f)) return 0;
  if (v >= 1.f) return 255;
  return BYTE(v * 255.f + 0.5f);
}

}  // namespace

// ---- conversion ----

bool DecodeToFloats(D3DFORMAT format, const BYTE* bits, UINT pitch, UINT x, UINT y, UINT w, UINT h,
                    FloatImage* out) {
  out->Resize(w, h);
  if (IsBlockFormat(format)) {
    const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    BYTE rgba[64];
    for (UINT by = y / 4; by <= (y + h - 1) / 4 && h; ++by) {
      for (UINT bx = x / 4; bx <= (x + w - 1) / 4 && w; ++bx) {
        DecodeDxtBlock(format, bits + size_t(by) * pitch + size_t(bx) * blockBytes, rgba);
        for (UINT j = 0; j < 4; ++j) {
          const UINT py = by * 4 + j;
          if (py < y || py >= y + h) continue;
          for (UINT i = 0; i < 4; ++i) {
            const UINT pxl = bx * 4 + i;
            if (pxl < x || pxl >= x + w) continue;
            float* dst = out->Pixel(pxl - x, py - y);
            for (int c = 0; c < 4; ++c) dst[c] = rgba[(j * 4 + i) * 4 + c] / 255.f;
          }
        }
      }
    }
    return true;
  }
  const px::FormatInfo* info = px::Info(format);
  if (!info || !px::IsConvertible(format)) return false;
  for (UINT j = 0; j < h; ++j) {
    const BYTE* row = bits + size_t(y + j) * pitch + size_t(x) * info->bytes;
    float* dst = out->Pixel(0, j);
    for (UINT i = 0; i < w; ++i) px::ReadPixel(*info, row + size_t(i) * info->bytes, dst + 4 * i);
  }
  return true;
}

bool EncodeFromFloats(const FloatImage& image, D3DFORMAT format, BYTE* bits, UINT pitch, UINT x, UINT y) {
  const UINT w = image.width, h = image.height;
  if (!w || !h) return true;
  if (IsBlockFormat(format)) {
    if (x % 4 || y % 4) return false;
    const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    BYTE rgba[64];
    for (UINT by = 0; by < (h + 3) / 4; ++by) {
      for (UINT bx = 0; bx < (w + 3) / 4; ++bx) {
        for (UINT j = 0; j < 4; ++j) {
          for (UINT i = 0; i < 4; ++i) {
            const float* p = image.Pixel(std::min(bx * 4 + i, w - 1), std::min(by * 4 + j, h - 1));
            for (int c = 0; c < 4; ++c) rgba[(j * 4 + i) * 4 + c] = ToByte(p[c]);
          }
        }
        EncodeBlock(format, rgba, bits + size_t(y / 4 + by) * pitch + size_t(x / 4 + bx) * blockBytes);
      }
    }
    return true;
  }
  const px::FormatInfo* info = px::Info(format);
  if (!info || !px::IsConvertible(format)) return false;
  for (UINT j = 0; j < h; ++j) {
    BYTE* row = bits + size_t(y + j) * pitch + size_t(x) * info->bytes;
    const float* src = image.Pixel(0, j);
    for (UINT i = 0; i < w; ++i) px::WritePixel(*info, row + size_t(i) * info->bytes, src + 4 * i);
  }
  return true;
}

}  // namespace d3dx
