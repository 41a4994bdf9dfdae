// Pixel work on the textures loaded for texture maps: alpha computed from colour, and colour copied
// from one texture into another that keeps its own alpha. Both lock the levels they touch and run
// once, while the scene loads.
//
//   PixelLayout, GetPixelLayout   bits per texel and channel masks, for computing alpha
//   ComputeAlphaFromColor         alpha := average of the colour channels (grey level or mask)
//   TexelColor, ReadTexel,        per-format texel reading and colour writing
//   WriteTexelColor
//   CopyTextureColor              colour of every level from a source texture
#pragma once

#include <d3d9.h>

// The source unit the texture maps' "Error in" lines name.
inline constexpr char kTexMapSourceUnit[] = "TexMap";

struct PixelLayout {
  DWORD bits = 0;  // 0: no layout for this format
  DWORD alphaMask = 0, alphaShift = 0;
  DWORD redMask = 0, redShift = 0;
  DWORD greenMask = 0, greenShift = 0;
  DWORD blueMask = 0, blueShift = 0;
};

// All zero for formats without a layout.
PixelLayout GetPixelLayout(D3DFORMAT format);

// For every level, first to last: alpha := (r + g + b) / 3 in the colour channels' scale; two-valued,
// the full alpha when that average is at least 5, else 0. A format without a layout is logged and
// ends the work; a level that cannot be locked is logged and skipped. Null does nothing.
void ComputeAlphaFromColor(IDirect3DTexture9* texture, bool twoValued);

// Channels in [0, 1]. A channel the format does not hold reads as 0.
struct TexelColor {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// Bytes per texel of the formats ReadTexel and WriteTexelColor know; 0 for the others.
UINT GetTexelBytes(D3DFORMAT format);
// Texel `x` of a row; nothing is read for an unknown format.
TexelColor ReadTexel(const void* row, D3DFORMAT format, UINT x);
// Writes red, green and blue into texel `x` of a row, keeping every other bit.
void WriteTexelColor(void* row, D3DFORMAT format, UINT x, const TexelColor& color);

// Copies the colour of every common level over the overlapping rectangle. True when every level was
// copied and the two textures have the same level count and sizes. A DXT-compressed source is
// refused (logged).
bool CopyTextureColor(IDirect3DTexture9* destination, IDirect3DTexture9* source);
