// Our DDS reader: DXT1-DXT5, the uncompressed RGB, alpha and luminance masks, Direct3D format
// numbers in the FourCC field, mip chains and cube maps with all six faces.
//
// The header is not trusted: every field is read only after the length was checked, level sizes
// are computed in 64 bits from width, height and format (the pitch field is ignored, as a header
// rewritten by a caller that dropped levels may keep a stale one), sizes above kMaxImageSize and
// level counts beyond the chain are refused, and the file must hold every level it declares.
#include "platform/d3dx9/image.h"

#include "platform/d3dx9/d3dx_common.h"

#include <algorithm>
#include <cstring>

namespace d3dx {
namespace {

constexpr size_t kHeaderBytes = 128;  // "DDS " and the 124-byte header

// Header fields (byte offsets from the start of the file).
constexpr size_t kOffHeaderSize = 4, kOffFlags = 8, kOffHeight = 12, kOffWidth = 16, kOffDepth = 24,
                 kOffMipCount = 28, kOffPfFlags = 80, kOffFourCC = 84, kOffBitCount = 88, kOffMasks = 92,
                 kOffCaps2 = 112;

constexpr DWORD kFlagDepth = 0x800000;
constexpr DWORD kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
constexpr DWORD kCaps2Cubemap = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;

DWORD Read32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

struct MaskFormat {
  D3DFORMAT format;
  DWORD bits, r, g, b, a;
};

// RGB and luminance formats by bit count and channel masks.
constexpr MaskFormat kMaskFormats[] = {
    {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {D3DFMT_G16R16, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0},
    {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x3, 0},
};
constexpr MaskFormat kLuminanceFormats[] = {
    {D3DFMT_L8, 8, 0xFF, 0, 0, 0},
    {D3DFMT_A8L8, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_A4L4, 8, 0xF, 0, 0, 0xF0},
    {D3DFMT_L16, 16, 0xFFFF, 0, 0, 0},
};

D3DFORMAT FormatFromPixelFormat(const BYTE* file) {
  const DWORD flags = Read32(file + kOffPfFlags), fourCC = Read32(file + kOffFourCC);
  const DWORD bits = Read32(file + kOffBitCount);
  const DWORD r = Read32(file + kOffMasks), g = Read32(file + kOffMasks + 4), b = Read32(file + kOffMasks + 8),
              a = Read32(file + kOffMasks + 12);
  if (flags & kPfFourCC) {
    const D3DFORMAT format = D3DFORMAT(fourCC);
    return IsConvertibleFormat(format) ? format : D3DFMT_UNKNOWN;
  }
  const DWORD alpha = (flags & (kPfAlphaPixels | kPfAlpha)) ? a : 0;
  if (flags & kPfRgb) {
    for (const MaskFormat& m : kMaskFormats)
      if (m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == alpha) return m.format;
  } else if (flags & kPfLuminance) {
    for (const MaskFormat& m : kLuminanceFormats)
      if (m.bits == bits && m.r == r && m.a == alpha) return m.format;
  } else if ((flags & kPfAlpha) && bits == 8 && a == 0xFF) {
    return D3DFMT_A8;
  }
  return D3DFMT_UNKNOWN;
}

HRESULT Refuse(const char* why) {
  LogBadInput("DDS file refused: %s", why);
  return D3DXERR_INVALIDDATA;
}

}  // namespace

bool LooksLikeDds(const void* data, size_t size) { return size >= 4 && std::memcmp(data, "DDS ", 4) == 0; }

HRESULT ParseDds(const BYTE* file, size_t size, ImageFile* out) {
  if (size < kHeaderBytes || !LooksLikeDds(file, size)) return Refuse("shorter than its header");
  if (Read32(file + kOffHeaderSize) != 124) return Refuse("header size is not 124");
  const DWORD width = Read32(file + kOffWidth), height = Read32(file + kOffHeight);
  if (width == 0 || height == 0 || width > kMaxImageSize || height > kMaxImageSize)
    return Refuse("width or height is 0 or above 16384");
  const DWORD caps2 = Read32(file + kOffCaps2);
  if ((caps2 & kCaps2Volume) || ((Read32(file + kOffFlags) & kFlagDepth) && Read32(file + kOffDepth) > 1))
    return Refuse("volume textures are not supported");
  const DWORD fourCC = Read32(file + kOffFourCC);
  if ((Read32(file + kOffPfFlags) & kPfFourCC) && fourCC == D3DMAKEFOURCC('D', 'X', '1', '0'))
    return Refuse("the DX10 extension header is not supported");
  const D3DFORMAT format = FormatFromPixelFormat(file);
  if (format == D3DFMT_UNKNOWN || !IsConvertibleFormat(format)) return Refuse("unknown pixel format");

  const DWORD mipCount = Read32(file + kOffMipCount);
  const UINT levels = mipCount ? mipCount : 1;
  if (levels > FullChainLevels(width, height)) return Refuse("more mip levels than the chain has");

  UINT faces = 1;
  if (caps2 & kCaps2Cubemap) {
    if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces) return Refuse("cube map without all six faces");
    if (width != height) return Refuse("cube map faces are not square");
    faces = 6;
  }

  uint64_t needed = kHeaderBytes;
  for (UINT level = 0; level < levels; ++level)
    needed += FormatLevelBytes(format, std::max(1u, width >> level), std::max(1u, height >> level)) * faces;
  if (needed > size) return Refuse("file shorter than its mip levels");

  out->info = {width, height, 1, levels, format, faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE,
               D3DXIFF_DDS};
  out->storage = format;
  out->faces = faces;
  out->levels = levels;
  out->surfaces.clear();
  out->surfaces.resize(size_t(faces) * levels);
  size_t offset = kHeaderBytes;
  for (UINT face = 0; face < faces; ++face) {
    for (UINT level = 0; level < levels; ++level) {
      ImageSurface& s = out->surfaces[size_t(face) * levels + level];
      s.width = std::max(1u, width >> level);
      s.height = std::max(1u, height >> level);
      s.pitch = FormatRowBytes(format, s.width);
      const size_t bytes = size_t(FormatLevelBytes(format, s.width, s.height));
      s.bytes.assign(file + offset, file + offset + bytes);
      offset += bytes;
    }
  }
  return S_OK;
}

}  // namespace d3dx
