// Alpha from colour, texel reading and colour writing, colour copies between textures, and the
// map operation that combines an alpha map with its diffuse map's colour.
//
//   pixel layouts and ComputeAlphaFromColor
//   texels: GetTexelBytes, ReadTexel, WriteTexelColor
//   CopyTextureColor
//   Map::CombineAlpha
#include "engine/render/TexMapPixels.h"

#include "engine/core/Log.h"
#include "engine/render/DXUtil.h"
#include "engine/render/TexMap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// memcpy allows unaligned texel addresses; values are in host byte order, as locked Direct3D
// surfaces are read.
uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Replaces the bits of `mask` in a 16-bit texel with `value` shifted into place.
uint16_t Put16(uint16_t texel, uint16_t mask, unsigned shift, int value) {
  // Bits of value outside the field are masked off: Put16(t, 0x001F, 0, 40) stores 40 & 31 = 8.
  return static_cast<uint16_t>((texel & ~mask) | ((static_cast<unsigned>(value) << shift) & mask));
}

// Used only to refuse compressed sources before any texel walk.
bool IsDxtFormat(D3DFORMAT format) {
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
         format == D3DFMT_DXT5;
}

}  // namespace

// ---- pixel layouts and ComputeAlphaFromColor ----

PixelLayout GetPixelLayout(D3DFORMAT format) {
  // Unlisted formats return p as default-constructed; ComputeAlphaFromColor treats a bits value of
  // 0 as unsupported.
  PixelLayout p;
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      // X8R8G8B8 gets the same alpha mask as A8R8G8B8, so computed alpha is written into its
      // unused byte.
      p = {32, 0xFF000000u, 24, 0xFF0000u, 16, 0xFF00u, 8, 0xFFu, 0};
      break;
    case D3DFMT_R5G6B5:
      // No alpha mask: the computed alpha is masked away and the texel is written back unchanged.
      p = {16, 0, 0, 0xF800u, 11, 0x7E0u, 5, 0x1Fu, 0};
      break;
    case D3DFMT_X1R5G5B5:
      p = {16, 0, 0, 0x7C00u, 10, 0x3E0u, 5, 0x1Fu, 0};
      break;
    case D3DFMT_A4R4G4B4:
      p = {16, 0xF000u, 12, 0xF00u, 8, 0xF0u, 4, 0xFu, 0};
      break;
    case D3DFMT_A8:
      // An 8-bit layout is locked and unlocked but never written, because ComputeAlphaFromColor
      // only handles 16- and 32-bit layouts.
      p = {8, 0xFFu, 0, 0, 0, 0, 0, 0, 0};
      break;
    case D3DFMT_A8R3G3B2:
      // Channels are 3, 3 and 2 bits wide, so their average is taken over those small ranges.
      p = {16, 0xFF00u, 8, 0xE0u, 5, 0x1Cu, 2, 0x3u, 0};
      break;
    default:
      break;
  }
  return p;
}

// Each texel's alpha becomes the plain average of its stored channel values, not rescaled to a
// common range. Example: A4R4G4B4 with r=15, g=6, b=0 gives a sum of 21 and alpha 7. With
// twoValued, an average of 5 or more becomes full alpha (15 or 255) and anything lower becomes 0.
void ComputeAlphaFromColor(IDirect3DTexture9* texture, bool twoValued) {
  if (!texture) return;
  const DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level) {
    D3DSURFACE_DESC desc = {};
    // A failed description is treated as an unknown format, which ends the whole function below.
    if (FAILED(texture->GetLevelDesc(level, &desc))) desc.Format = D3DFMT_UNKNOWN;
    const PixelLayout layout = GetPixelLayout(desc.Format);
    // Returns at the first unsupported level; earlier levels keep their new alpha.
    if (layout.bits == 0) {
      LogMessage("Error in %s, line %u\n", kTexMapSourceUnit, static_cast<unsigned>(__LINE__));
      return;
    }
    D3DLOCKED_RECT locked = {};
    // A level that cannot be locked is skipped and the remaining levels are still processed.
    if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) {
      LogMessage("Error in %s, line %u\n", kTexMapSourceUnit, static_cast<unsigned>(__LINE__));
      continue;
    }
    if (layout.bits == 32 || layout.bits == 16) {
      // The largest value the alpha field holds: 0xF000 >> 12 = 15 for A4R4G4B4.
      const DWORD fullAlpha = layout.alphaMask >> layout.alphaShift;
      for (UINT y = 0; y < desc.Height; ++y) {
        // Rows advance by Pitch, which may exceed width times texel size.
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
        for (UINT x = 0; x < desc.Width; ++x) {
          uint8_t* at = row + static_cast<size_t>(x) * (layout.bits / 8);
          const uint32_t t = layout.bits == 32 ? Load32(at) : Load16(at);
          const uint32_t sum = ((t & layout.blueMask) >> layout.blueShift) +
                               ((t & layout.greenMask) >> layout.greenShift) +
                               ((t & layout.redMask) >> layout.redShift);
          uint32_t a = sum / 3;
          if (twoValued) a = static_cast<float>(a) >= 5.0f ? fullAlpha : 0;
          const uint32_t result = (t & ~layout.alphaMask) | ((a << layout.alphaShift) & layout.alphaMask);
          if (layout.bits == 32) {
            Store32(at, result);
          } else {
            Store16(at, static_cast<uint16_t>(result));
          }
        }
      }
    }
    // Every locked level is unlocked, including 8-bit levels left untouched.
    texture->UnlockRect(level);
  }
}

// ---- texels ----

UINT GetTexelBytes(D3DFORMAT format) {
  // A result of 0 marks formats without per-texel access (compressed, A8 and others); ReadTexel,
  // WriteTexelColor and CopyTextureColor then do nothing.
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 4;
    case D3DFMT_R8G8B8:
      return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
      return 2;
    default:
      return 0;
  }
}

// Channels come back scaled to 0..1 by their field's maximum. Channels a format lacks keep the
// values of a default-constructed TexelColor, and unsupported formats return it untouched.
TexelColor ReadTexel(const void* row, D3DFORMAT format, UINT x) {
  TexelColor c;
  const UINT size = GetTexelBytes(format);
  if (size == 0) return c;
  const uint8_t* p = static_cast<const uint8_t*>(row) + static_cast<size_t>(x) * size;
  if (size == 4 || size == 3) {
    // In memory B, G, R (, A); three-byte R8G8B8 texels have no alpha.
    c.r = p[2] / 255.0f;
    c.g = p[1] / 255.0f;
    c.b = p[0] / 255.0f;
    if (size == 4) c.a = p[3] / 255.0f;
    return c;
  }
  // All remaining supported formats are two bytes wide.
  const unsigned t = Load16(p);
  switch (format) {
    case D3DFMT_R5G6B5:
      c.r = (t >> 11) / 31.0f;
      c.g = ((t >> 5) & 63) / 63.0f;
      c.b = (t & 31) / 31.0f;
      break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      c.r = ((t >> 10) & 31) / 31.0f;
      c.g = ((t >> 5) & 31) / 31.0f;
      c.b = (t & 31) / 31.0f;
      // The top bit is read as alpha 0 or 1 for both the A1 and X1 layouts.
      c.a = static_cast<float>(t >> 15);
      break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      c.r = ((t >> 8) & 15) / 15.0f;
      c.g = ((t >> 4) & 15) / 15.0f;
      c.b = (t & 15) / 15.0f;
      c.a = (t >> 12) / 15.0f;
      break;
    case D3DFMT_A8R3G3B2:
      c.r = ((t >> 5) & 7) / 7.0f;
      c.g = ((t >> 2) & 7) / 7.0f;
      // Blue has only 2 bits, so its maximum is 3, and alpha fills the high byte.
      c.b = (t & 3) / 3.0f;
      c.a = (t >> 8) / 255.0f;
      break;
    case D3DFMT_V8U8:
      c.r = (t & 255) / 255.0f;
      c.g = (t >> 8) / 255.0f;
      break;
    case D3DFMT_L6V5U5:
      // U in the low 5 bits goes to r, V in the next 5 to g, and the 6-bit L on top to b.
      c.r = (t & 31) / 31.0f;
      c.g = ((t >> 5) & 31) / 31.0f;
      c.b = (t >> 10) / 63.0f;
      break;
    default:
      break;
  }
  return c;
}

// Writes colour only: alpha and unused bits are kept, which lets CombineAlpha keep the alpha map's
// alpha. Scaling truncates: 0.5 becomes 127 in an 8-bit channel.
void WriteTexelColor(void* row, D3DFORMAT format, UINT x, const TexelColor& color) {
  const UINT size = GetTexelBytes(format);
  if (size == 0) return;
  uint8_t* p = static_cast<uint8_t*>(row) + static_cast<size_t>(x) * size;
  if (size == 4 || size == 3) {
    p[2] = static_cast<uint8_t>(static_cast<int>(255.0f * color.r));
    p[1] = static_cast<uint8_t>(static_cast<int>(255.0f * color.g));
    p[0] = static_cast<uint8_t>(static_cast<int>(255.0f * color.b));
    return;
  }
  // The old texel is read first so the bits outside the colour fields survive Put16.
  uint16_t t = Load16(p);
  switch (format) {
    case D3DFMT_R5G6B5:
      t = Put16(t, 0xF800, 11, static_cast<int>(31.0f * color.r));
      t = Put16(t, 0x07E0, 5, static_cast<int>(63.0f * color.g));
      t = Put16(t, 0x001F, 0, static_cast<int>(31.0f * color.b));
      break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      t = Put16(t, 0x7C00, 10, static_cast<int>(31.0f * color.r));
      t = Put16(t, 0x03E0, 5, static_cast<int>(31.0f * color.g));
      t = Put16(t, 0x001F, 0, static_cast<int>(31.0f * color.b));
      break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      t = Put16(t, 0x0F00, 8, static_cast<int>(15.0f * color.r));
      t = Put16(t, 0x00F0, 4, static_cast<int>(15.0f * color.g));
      t = Put16(t, 0x000F, 0, static_cast<int>(15.0f * color.b));
      break;
    case D3DFMT_A8R3G3B2:
      t = Put16(t, 0x00E0, 5, static_cast<int>(7.0f * color.r));
      t = Put16(t, 0x001C, 2, static_cast<int>(7.0f * color.g));
      t = Put16(t, 0x0003, 0, static_cast<int>(3.0f * color.b));
      break;
    case D3DFMT_V8U8:
      t = Put16(t, 0x00FF, 0, static_cast<int>(255.0f * color.r));
      t = Put16(t, 0xFF00, 8, static_cast<int>(255.0f * color.g));
      break;
    case D3DFMT_L6V5U5:
      t = Put16(t, 0x001F, 0, static_cast<int>(31.0f * color.r));
      t = Put16(t, 0x03E0, 5, static_cast<int>(31.0f * color.g));
      t = Put16(t, 0xFC00, 10, static_cast<int>(63.0f * color.b));
      break;
    default:
      break;
  }
  Store16(p, t);
}

// ---- CopyTextureColor ----

bool CopyTextureColor(IDirect3DTexture9* destination, IDirect3DTexture9* source) {
  // Returns false for a null texture, an unreadable top level or a DXT source, before anything is
  // copied.
  if (!destination || !source) return false;
  D3DSURFACE_DESC sourceTop = {};
  if (FAILED(source->GetLevelDesc(0, &sourceTop))) return false;
  if (IsDxtFormat(sourceTop.Format)) {
    LogMessage("FAILED to read info from DXT texture!\n");
    return false;
  }

  const DWORD destinationLevels = destination->GetLevelCount();
  const DWORD sourceLevels = source->GetLevelCount();
  // Differing level counts still copy the levels both have, but the result is false.
  bool ok = destinationLevels == sourceLevels;
  const DWORD levels = std::min(destinationLevels, sourceLevels);
  for (DWORD level = 0; level < levels; ++level) {
    IDirect3DSurface9* to = nullptr;
    IDirect3DSurface9* from = nullptr;
    bool levelOk = false;
    // Both surfaces are released below whichever step fails.
    if (SUCCEEDED(destination->GetSurfaceLevel(level, &to)) && to && SUCCEEDED(source->GetSurfaceLevel(level, &from)) &&
        from) {
      D3DSURFACE_DESC toDesc = {}, fromDesc = {};
      to->GetDesc(&toDesc);
      from->GetDesc(&fromDesc);
      D3DLOCKED_RECT toLock = {}, fromLock = {};
      // The destination is locked first, so a failed source lock must unlock it again.
      if (FAILED(to->LockRect(&toLock, nullptr, 0))) {
        LogMessage("FAILED to lock destination texture!\n");
      } else if (FAILED(from->LockRect(&fromLock, nullptr, 0))) {
        LogMessage("FAILED to lock source texture!\n");
        to->UnlockRect();
      } else {
        // Formats without a texel entry have nothing to copy (no row walk over compressed blocks).
        if (GetTexelBytes(toDesc.Format) && GetTexelBytes(fromDesc.Format)) {
          // Only the overlapping area is copied. Formats may differ, since each texel passes
          // through TexelColor: an X8R8G8B8 red of 255 becomes 1.0 and then 15 in A4R4G4B4.
          const UINT height = std::min(toDesc.Height, fromDesc.Height);
          const UINT width = std::min(toDesc.Width, fromDesc.Width);
          for (UINT y = 0; y < height; ++y) {
            uint8_t* toRow = static_cast<uint8_t*>(toLock.pBits) + static_cast<size_t>(y) * toLock.Pitch;
            const uint8_t* fromRow =
                static_cast<const uint8_t*>(fromLock.pBits) + static_cast<size_t>(y) * fromLock.Pitch;
            for (UINT x = 0; x < width; ++x) {
              WriteTexelColor(toRow, toDesc.Format, x, ReadTexel(fromRow, fromDesc.Format, x));
            }
          }
        }
        from->UnlockRect();
        to->UnlockRect();
        // A level counts as done when both locks succeeded and the sizes match.
        levelOk = toDesc.Width == fromDesc.Width && toDesc.Height == fromDesc.Height;
      }
    }
    if (to) to->Release();
    if (from) from->Release();
    ok = ok && levelOk;
  }
  return ok;
}

// ---- Map::CombineAlpha ----

void Map::CombineAlpha(Map* colorSource) {
  // Needs a colour source with as many textures as this map and at least one; otherwise nothing
  // happens and nothing is logged.
  if (!colorSource || colorSource->m_textures.size() != m_textures.size() || m_textures.empty()) return;
  for (size_t i = 0; i < m_textures.size(); ++i) {
    // Each texture receives the colour of the colour source's texture at the same index, keeping
    // its own alpha.
    IDirect3DTexture9* destination = DXUtil::AsTexture2D(m_textures[i]);
    IDirect3DTexture9* source = DXUtil::AsTexture2D(colorSource->m_textures[i]);
    if (CopyTextureColor(destination, source)) continue;
    LogMessage("Can't combine two textures: '%s' and '%s'. ", m_name.c_str(), colorSource->m_name.c_str());
    // The checks are repeated here only to log why a pair failed.
    if (destination && source) {
      const DWORD destinationLevels = destination->GetLevelCount();
      const DWORD sourceLevels = source->GetLevelCount();
      if (destinationLevels != sourceLevels) {
        LogMessage("There are have different mipmap levels: %u and %u. ", static_cast<unsigned>(destinationLevels),
                   static_cast<unsigned>(sourceLevels));
      }
      D3DSURFACE_DESC a = {}, b = {};
      destination->GetLevelDesc(0, &a);
      source->GetLevelDesc(0, &b);
      if (a.Width != b.Width || a.Height != b.Height) {
        LogMessage("There are have different sizes: (%u, %u) and (%u, %u).", a.Width, a.Height, b.Width, b.Height);
      }
    }
    // Ends the log line started above, whichever of the reasons were printed.
    LogMessage("\n");
  }
}
