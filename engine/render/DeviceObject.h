// Device-dependent objects and resource accounting.
//
//   CDeviceObject            base of every object holding D3DPOOL_DEFAULT resources; registered with
//                            the state cache for its whole life, told before each device reset
//   GetBytesPerPixel,        byte sizes by format; texture sizes summed over the mip levels
//   GetTextureMemorySize,
//   GetCubeTextureMemorySize
//   DeviceResources          counted vertex and index buffer creation and the release trackers
//   CResourceManager         process-wide registry that loaded and created textures are announced to
//
// The counted texture and surface creators are members of CDeviceStateManager (declared there).
#pragma once

#include "engine/render/DeviceStateManager.h"

#include <cstdint>
#include <string>

class CDeviceObject {
 public:
  CDeviceObject();
  // A copy is a new object with its own registration.
  CDeviceObject(const CDeviceObject&);
  CDeviceObject& operator=(const CDeviceObject&) { return *this; }
  virtual ~CDeviceObject();

  // Releases every D3DPOOL_DEFAULT resource the object holds; it re-creates them on next use.
  virtual void OnLostDevice() = 0;
};

// 4 or 2 for the formats the program renders into; 0 for every other format.
uint32_t GetBytesPerPixel(D3DFORMAT format);
// Bytes of one surface (DXT1: 8 per 4 x 4 block; DXT2..5: w x h; others w x h x bytes per pixel).
uint32_t GetSurfaceMemorySize(D3DFORMAT format, uint32_t width, uint32_t height);
// Sum over the levels; 0 for null.
uint32_t GetTextureMemorySize(IDirect3DTexture9* texture);
// Six faces.
uint32_t GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture);

namespace DeviceResources {
// On the device bound to the state cache, no shared handle. Counted: total and the buffer kind.
HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer);
HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer);
// Called by the owner when it releases a buffer, with the length it was created with.
void TrackVertexBufferRelease(uint32_t bytes);
void TrackIndexBufferRelease(uint32_t bytes);
}  // namespace DeviceResources

class CResourceManager {
 public:
  static CResourceManager* Instance();

  // Adds the texture's bytes (a texture or a cube texture; never null) to the total. The name is
  // not kept.
  void AddTexture(const std::string& name, IDirect3DBaseTexture9* resource);

  int32_t m_nTextureTotal = 0;
};
