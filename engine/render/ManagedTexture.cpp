// Managed textures and the vector fill.
//
//   CManagedTexture          lazy creation, release before a reset
//   FillTextureFromVectors   per-format packing of colour vectors into texels
#include "engine/render/ManagedTexture.h"

#include "engine/render/TexMapPixels.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

// ---- CManagedTexture ----

CManagedTexture::CManagedTexture(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : m_nWidth(width), m_nHeight(height), m_Format(format), m_dwUsage(usage), m_Pool(pool),
      m_bManaged(pool == D3DPOOL_MANAGED) {}

CManagedTexture::~CManagedTexture() {
  if (m_pTexture) {
    m_pTexture->Release();
    m_pTexture = nullptr;
  }
}

IDirect3DTexture9* CManagedTexture::GetTexture() {
  if (!m_pTexture) {
    IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice();
    if (!device) {
      // No device bound yet: nothing to create on; the next call tries again.
      m_hrCreate = D3DERR_INVALIDCALL;
      return nullptr;
    }
    m_hrCreate = device->CreateTexture(m_nWidth, m_nHeight, m_nLevels, m_dwUsage, m_Format, m_Pool, &m_pTexture,
                                       nullptr);
    if (FAILED(m_hrCreate)) m_pTexture = nullptr;
  }
  return m_pTexture;
}

void CManagedTexture::OnLostDevice() {
  if (!m_bManaged && m_pTexture) {
    m_pTexture->Release();
    m_pTexture = nullptr;
  }
}

// ---- FillTextureFromVectors ----

namespace {

// Truncation toward zero; values beyond the int range saturate instead of being undefined.
int Trunc(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

// Writes `value` into bits [shift, shift + width) of the texel, leaving the other bits alone.
void PutBits(uint16_t* texel, unsigned shift, unsigned width, int value) {
  const uint32_t mask = ((1u << width) - 1u) << shift;
  *texel = static_cast<uint16_t>((*texel & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask));
}

void PackTexel(D3DFORMAT format, const D3DXVECTOR3& c, BYTE* texel) {
  const float avg = (c.x + c.y + c.z) * 0.33333334f;
  uint16_t t16;  // every format with a packing is at least two bytes wide
  std::memcpy(&t16, texel, 2);
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      texel[3] = static_cast<BYTE>(Trunc(255.0f * avg));
      [[fallthrough]];
    case D3DFMT_R8G8B8:
      texel[2] = static_cast<BYTE>(Trunc(255.0f * c.x));
      texel[1] = static_cast<BYTE>(Trunc(255.0f * c.y));
      texel[0] = static_cast<BYTE>(Trunc(255.0f * c.z));
      return;
    case D3DFMT_R5G6B5:
      PutBits(&t16, 11, 5, Trunc(31.0f * c.x));
      PutBits(&t16, 5, 6, Trunc(63.0f * c.y));
      PutBits(&t16, 0, 5, Trunc(31.0f * c.z));
      break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      PutBits(&t16, 10, 5, Trunc(31.0f * c.x));
      PutBits(&t16, 5, 5, Trunc(31.0f * c.y));
      PutBits(&t16, 0, 5, Trunc(31.0f * c.z));
      PutBits(&t16, 15, 1, Trunc(avg));
      break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      PutBits(&t16, 8, 4, Trunc(15.0f * c.x));
      PutBits(&t16, 4, 4, Trunc(15.0f * c.y));
      PutBits(&t16, 0, 4, Trunc(15.0f * c.z));
      PutBits(&t16, 12, 4, Trunc(15.0f * avg));
      break;
    case D3DFMT_A8R3G3B2:
      PutBits(&t16, 5, 3, Trunc(7.0f * c.x));
      PutBits(&t16, 2, 3, Trunc(7.0f * c.y));
      PutBits(&t16, 0, 2, Trunc(3.0f * c.z));
      PutBits(&t16, 8, 8, Trunc(255.0f * avg));
      break;
    case D3DFMT_V8U8:
      PutBits(&t16, 0, 8, Trunc(255.0f * c.x));
      PutBits(&t16, 8, 8, Trunc(255.0f * c.y));
      break;
    case D3DFMT_L6V5U5:
      PutBits(&t16, 0, 5, Trunc(31.0f * c.x));
      PutBits(&t16, 5, 5, Trunc(31.0f * c.y));
      PutBits(&t16, 10, 6, Trunc(63.0f * c.z));
      break;
    default:
      return;
  }
  std::memcpy(texel, &t16, 2);
}

}  // namespace

void FillTextureFromVectors(IDirect3DTexture9* texture, const std::vector<std::vector<D3DXVECTOR3>>& values) {
  if (!texture) return;
  D3DSURFACE_DESC desc0;
  if (FAILED(texture->GetLevelDesc(0, &desc0))) return;
  const D3DFORMAT format = desc0.Format;
  const unsigned texelBytes = GetTexelBytes(format);
  if (texelBytes == 0) return;  // no packing for this format: nothing is written

  const DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level) {
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(level, &desc))) continue;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) continue;
    BYTE* bits = static_cast<BYTE*>(locked.pBits);
    for (UINT u = 0; u < desc.Width && u < values.size(); ++u) {
      const std::vector<D3DXVECTOR3>& column = values[u];
      BYTE* texel = bits + static_cast<size_t>(u) * texelBytes;
      for (UINT v = 0; v < desc.Height && v < column.size(); ++v, texel += locked.Pitch)
        PackTexel(format, column[v], texel);
    }
    texture->UnlockRect(level);
  }
}
