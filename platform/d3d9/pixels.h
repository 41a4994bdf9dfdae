// CPU pixel operations of the Direct3D layer: one format table (sizes, channels, conversion to and
// from four floats, half floats too) and the fills, copies and stretches on CPU images. Used by the
// null back end for real pixels; reusable by any back end that keeps CPU copies.
#pragma once

#include <d3d9types.h>

#include <cstdint>

namespace d3d9::pixels {

enum class Kind {
  Packed,     // unsigned normalised channels packed in 8, 16, 24 or 32 bits (ARGB, L, A, ...)
  Unorm16,    // 16-bit unsigned normalised channels in R, G, B, A memory order
  Float16,    // half floats in R, G, B, A memory order
  Float32,    // floats in R, G, B, A memory order
  Block,      // 4 x 4 compressed blocks (DXT1 to DXT5)
  Depth,      // depth / stencil (kept as float depth and 8-bit stencil)
  Index,      // index buffer formats
  Raw,        // known size, no colour conversion (bump-map, palette, video formats)
};

struct FormatInfo {
  D3DFORMAT format;
  Kind kind;
  uint8_t bytes;      // per pixel, or per 4 x 4 block
  uint8_t channels;   // Unorm16 / Float16 / Float32: channels stored
  uint8_t shift[4];   // Packed: bit position of R, G, B, A
  uint8_t bits[4];    // Packed: bit count of R, G, B, A (0 = absent)
  bool luminance;     // Packed: R is luminance, read into R, G and B
  bool lockable;      // Depth: has a CPU byte layout (D16_LOCKABLE, D32F_LOCKABLE)
};

// Null for a format the layer does not know.
const FormatInfo* Info(D3DFORMAT format);
bool IsDepth(D3DFORMAT format);
bool IsBlock(D3DFORMAT format);
bool HasStencil(D3DFORMAT format);
// Colour conversion possible (Packed, Unorm16, Float16, Float32).
bool IsConvertible(D3DFORMAT format);

// Bytes of one row of pixels (of 4 x 4 blocks for block formats), and the number of rows.
UINT RowBytes(D3DFORMAT format, UINT width);
UINT RowCount(D3DFORMAT format, UINT height);
// Size of one level without padding: what the texture memory counters count.
ULONGLONG LevelBytes(D3DFORMAT format, UINT width, UINT height);

uint16_t FloatToHalf(float f);
float HalfToFloat(uint16_t h);

// One pixel to and from (r, g, b, a). Absent colour channels read 1 for float and 16-bit formats,
// 0 for A8; absent alpha reads 1.
void ReadPixel(const FormatInfo& info, const BYTE* p, float rgba[4]);
void WritePixel(const FormatInfo& info, BYTE* p, const float rgba[4]);
void ColorToFloats(D3DCOLOR color, float rgba[4]);

struct Image {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT width = 0, height = 0;
  UINT pitch = 0;
  BYTE* bits = nullptr;
};

// Rect helpers: whole image, clip, validity.
RECT WholeRect(UINT width, UINT height);
bool RectInside(const RECT& r, UINT width, UINT height);
bool RectEmpty(const RECT& r);
RECT IntersectRects(const RECT& a, const RECT& b);

// Fills a rectangle (clipped to the image) with a colour. False for formats without conversion.
bool Fill(const Image& image, const RECT& rect, const float rgba[4]);
// Copies a rectangle to a point. Same format: bytes as they are (block formats in whole blocks,
// rectangle and point multiples of 4 or reaching the edge). Other formats: through floats.
bool Copy(const Image& src, const RECT& srcRect, const Image& dst, POINT dstPoint);
// Scales srcRect onto dstRect. Point: nearest source pixel of each destination pixel centre.
// Linear: bilinear at the destination pixel centre mapped into the source rectangle, clamped to its
// edges. Same size and format: an exact copy.
bool Stretch(const Image& src, const RECT& srcRect, const Image& dst, const RECT& dstRect,
             D3DTEXTUREFILTERTYPE filter);

}  // namespace d3d9::pixels
