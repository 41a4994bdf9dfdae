// Textures described by size, format, usage and pool whose Direct3D object is made on first use.
//
//   CManagedTexture          created lazily; a non-managed one lets go of its texture before a device
//                            reset and is made again on the next GetTexture
//   CManagedTexturePtr       the reference-counting holder everything shares it through
//   FillTextureFromVectors   writes a 2-D array of colour vectors into every level of a texture
#pragma once

#include "engine/core/RefCounter.h"
#include "engine/render/DeviceObject.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <boost/intrusive_ptr.hpp>

#include <vector>

class CManagedTexture : public CDeviceObject, public RefCounter {
 public:
  CManagedTexture(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool);
  ~CManagedTexture() override;
  CManagedTexture(const CManagedTexture&) = delete;
  CManagedTexture& operator=(const CManagedTexture&) = delete;

  // Creates the texture on the state cache's device when there is none; null while creation fails
  // (each call tries again).
  IDirect3DTexture9* GetTexture();
  // Result of the last creation attempt (0 before the first).
  HRESULT GetCreateResult() const { return m_hrCreate; }

  // Default-pool textures are released; a managed one survives the reset.
  void OnLostDevice() override;

  IDirect3DTexture9* m_pTexture = nullptr;  // one reference, ours
  UINT m_nWidth;
  UINT m_nHeight;
  UINT m_nLevels = 1;
  D3DFORMAT m_Format;
  DWORD m_dwUsage;
  D3DPOOL m_Pool;
  bool m_bManaged;
  HRESULT m_hrCreate = 0;
};

typedef boost::intrusive_ptr<CManagedTexture> CManagedTexturePtr;

// values[u][v] is the colour (x, y, z in [0, 1]) of texel (u, v). Every level is filled, first to
// last; the packing follows the format of level 0, and formats without a packing are left alone.
// A level that cannot be locked is skipped; texels the array does not reach are left untouched.
void FillTextureFromVectors(IDirect3DTexture9* texture, const std::vector<std::vector<D3DXVECTOR3>>& values);
