// Device objects, the device reset, byte sizes of resources, the counted creators and the
// texture registry.
//
//   CDeviceObject                   registration in the state cache's list
//   ResetDevice                     tell every object, reset, re-fill the caches
//   sizes                           bytes per pixel, surfaces, textures, cube textures
//   counted creators                textures, surfaces, cube textures, buffers; release trackers
//   CResourceManager                texture total by announcement
#include "engine/render/DeviceObject.h"

#include "engine/core/Log.h"

#include <d3dx9.h>
#include <dxerr.h>
#include <windows.h>

#include <algorithm>

extern bool g_bDeviceStateManagerDestroyed;

// ---- CDeviceObject ----

CDeviceObject::CDeviceObject() { CDeviceStateManager::Instance()->m_DeviceObjects.push_back(this); }

CDeviceObject::CDeviceObject(const CDeviceObject&) : CDeviceObject() {}

CDeviceObject::~CDeviceObject() {
  if (g_bDeviceStateManagerDestroyed) return;
  CDeviceStateManager::Instance()->m_DeviceObjects.remove(this);
}

// ---- device reset ----

namespace {

// Direct3D refuses a Reset while the device itself still holds a default-pool resource, and a
// drawing step may leave its buffers or textures bound after the owner has released them.
void UnbindEverything(IDirect3DDevice9* device) {
  for (UINT stream = 0; stream < 16; ++stream) device->SetStreamSource(stream, nullptr, 0, 0);
  device->SetIndices(nullptr);
  for (DWORD sampler = 0; sampler < 16; ++sampler) device->SetTexture(sampler, nullptr);
  device->SetTexture(D3DDMAPSAMPLER, nullptr);
  for (DWORD sampler = D3DVERTEXTEXTURESAMPLER0; sampler <= D3DVERTEXTEXTURESAMPLER3; ++sampler)
    device->SetTexture(sampler, nullptr);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetVertexDeclaration(nullptr);
}

}  // namespace

bool CDeviceStateManager::ResetDevice(D3DPRESENT_PARAMETERS* parameters) {
  for (CDeviceObject* object : m_DeviceObjects) object->OnLostDevice();
  UnbindEverything(m_pd3dDevice);

  const HRESULT hr = m_pd3dDevice->Reset(parameters);
  if (FAILED(hr)) {
    LogMessage("FAILED to reset device: %s\n", DXGetErrorString(hr));
    // A caller that retries every frame must not spin.
    Sleep(500);
    return false;
  }
  SetDevice(m_pd3dDevice);
  return true;
}

// ---- sizes ----

uint32_t GetBytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_G16R16F:
      return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F:
      return 2;
    default:
      // Also X1R5G5B5, D16, A8, L8 and A16B16G16R16F: the counters are diagnostic and never
      // learned those formats.
      return 0;
  }
}

uint32_t GetSurfaceMemorySize(D3DFORMAT format, uint32_t width, uint32_t height) {
  switch (format) {
    case D3DFMT_DXT1:
      return (width * height / 16) * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
      return width * height;
    default:
      return width * height * GetBytesPerPixel(format);
  }
}

namespace {

// Sum over the levels of one texture, or of one face of a cube texture.
template <class Texture>
uint32_t LevelBytes(Texture* texture) {
  uint32_t bytes = 0;
  const DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level) {
    D3DSURFACE_DESC desc = {};
    if (FAILED(texture->GetLevelDesc(level, &desc))) continue;
    bytes += GetSurfaceMemorySize(desc.Format, desc.Width, desc.Height);
  }
  return bytes;
}

}  // namespace

uint32_t GetTextureMemorySize(IDirect3DTexture9* texture) { return texture ? LevelBytes(texture) : 0; }

uint32_t GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture) { return texture ? LevelBytes(texture) * 6 : 0; }

// ---- counted creators ----

namespace {

enum class TextureKind { Created, Loaded };

void CountTexture(CDeviceStateManager* manager, TextureKind kind, uint32_t bytes) {
  manager->m_nTotalMemory += bytes;
  if (kind == TextureKind::Created)
    manager->m_nCreatedTextureMemory += bytes;
  else
    manager->m_nLoadedTextureMemory += bytes;
}

HRESULT Counted(CDeviceStateManager* manager, HRESULT hr, IDirect3DTexture9** texture, TextureKind kind) {
  if (SUCCEEDED(hr) && texture && *texture) CountTexture(manager, kind, GetTextureMemorySize(*texture));
  return hr;
}

HRESULT Counted(CDeviceStateManager* manager, HRESULT hr, IDirect3DCubeTexture9** texture, TextureKind kind) {
  if (SUCCEEDED(hr) && texture && *texture) CountTexture(manager, kind, GetCubeTextureMemorySize(*texture));
  return hr;
}

}  // namespace

HRESULT CDeviceStateManager::CreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture) {
  const HRESULT hr = m_pd3dDevice->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                                 texture, nullptr);
  return Counted(this, hr, texture, TextureKind::Created);
}

HRESULT CDeviceStateManager::CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format,
                                                       IDirect3DTexture9** texture) {
  const HRESULT hr =
      D3DXCreateTexture(m_pd3dDevice, width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, texture);
  return Counted(this, hr, texture, TextureKind::Created);
}

HRESULT CDeviceStateManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                       IDirect3DSurface9** surface) {
  const HRESULT hr = m_pd3dDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                             surface, nullptr);
  if (SUCCEEDED(hr) && surface && *surface) {
    D3DSURFACE_DESC desc = {};
    if (SUCCEEDED((*surface)->GetDesc(&desc)))
      CountTexture(this, TextureKind::Created, GetSurfaceMemorySize(desc.Format, desc.Width, desc.Height));
  }
  return hr;
}

HRESULT CDeviceStateManager::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DCubeTexture9** texture) {
  const HRESULT hr = m_pd3dDevice->CreateCubeTexture(edge, levels, usage, format, pool, texture, nullptr);
  return Counted(this, hr, texture, TextureKind::Created);
}

HRESULT CDeviceStateManager::CreateCubeTextureD3DX(UINT size, D3DFORMAT format, IDirect3DCubeTexture9** texture) {
  const HRESULT hr = D3DXCreateCubeTexture(m_pd3dDevice, size, 1, 0, format, D3DPOOL_MANAGED, texture);
  return Counted(this, hr, texture, TextureKind::Created);
}

HRESULT CDeviceStateManager::CreateTextureFromFileInMemory(const void* data, UINT size, IDirect3DTexture9** texture) {
  const HRESULT hr = D3DXCreateTextureFromFileInMemory(m_pd3dDevice, data, size, texture);
  return Counted(this, hr, texture, TextureKind::Loaded);
}

HRESULT CDeviceStateManager::CreateTextureFromFileInMemoryEx(const void* data, UINT size, UINT width, UINT height,
                                                             UINT levels, D3DFORMAT format, DWORD filter,
                                                             DWORD mipFilter, _D3DXIMAGE_INFO* imageInfo,
                                                             IDirect3DTexture9** texture) {
  const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(m_pd3dDevice, data, size, width, height, levels, 0, format,
                                                         D3DPOOL_MANAGED, filter, mipFilter, 0, imageInfo, nullptr,
                                                         texture);
  return Counted(this, hr, texture, TextureKind::Loaded);
}

HRESULT CDeviceStateManager::CreateTextureFromFileEx(const char* fileName, UINT width, UINT height,
                                                     _D3DXIMAGE_INFO* imageInfo, IDirect3DTexture9** texture) {
  const HRESULT hr = D3DXCreateTextureFromFileExA(m_pd3dDevice, fileName, width, height, 1, 0, D3DFMT_UNKNOWN,
                                                  D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, imageInfo, nullptr,
                                                  texture);
  return Counted(this, hr, texture, TextureKind::Loaded);
}

HRESULT CDeviceStateManager::CreateTextureFromResourceEx(const char* resourceName, UINT width, UINT height,
                                                         _D3DXIMAGE_INFO* imageInfo, IDirect3DTexture9** texture) {
  const HRESULT hr = D3DXCreateTextureFromResourceExA(m_pd3dDevice, GetModuleHandleA(nullptr), resourceName, width,
                                                      height, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, imageInfo, nullptr, texture);
  return Counted(this, hr, texture, TextureKind::Loaded);
}

HRESULT CDeviceStateManager::CreateCubeTextureFromFileInMemory(const void* data, UINT size,
                                                               IDirect3DCubeTexture9** texture) {
  const HRESULT hr = D3DXCreateCubeTextureFromFileInMemory(m_pd3dDevice, data, size, texture);
  return Counted(this, hr, texture, TextureKind::Loaded);
}

namespace DeviceResources {

HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer) {
  CDeviceStateManager* manager = CDeviceStateManager::Instance();
  const HRESULT hr = manager->m_pd3dDevice->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr);
  if (SUCCEEDED(hr) && buffer && *buffer) {
    manager->m_nTotalMemory += length;
    manager->m_nVertexBufferMemory += length;
  }
  return hr;
}

HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer) {
  CDeviceStateManager* manager = CDeviceStateManager::Instance();
  const HRESULT hr = manager->m_pd3dDevice->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr);
  if (SUCCEEDED(hr) && buffer && *buffer) {
    manager->m_nTotalMemory += length;
    manager->m_nIndexBufferMemory += length;
  }
  return hr;
}

void TrackVertexBufferRelease(uint32_t bytes) {
  CDeviceStateManager* manager = CDeviceStateManager::Instance();
  manager->m_nTotalMemory -= bytes;
  manager->m_nVertexBufferMemory -= bytes;
}

void TrackIndexBufferRelease(uint32_t bytes) {
  CDeviceStateManager* manager = CDeviceStateManager::Instance();
  manager->m_nTotalMemory -= bytes;
  manager->m_nIndexBufferMemory -= bytes;
}

}  // namespace DeviceResources

// ---- CResourceManager ----

CResourceManager* CResourceManager::Instance() {
  static CResourceManager manager;
  return &manager;
}

void CResourceManager::AddTexture(const std::string& /*name*/, IDirect3DBaseTexture9* resource) {
  const D3DRESOURCETYPE type = resource->GetType();
  uint32_t bytes = 0;
  switch (type) {
    case D3DRTYPE_TEXTURE:
      bytes = GetTextureMemorySize(static_cast<IDirect3DTexture9*>(resource));
      break;
    case D3DRTYPE_CUBETEXTURE:
      bytes = GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(resource));
      break;
    default:
      LogMessage("CResourceManager: unknown texture type: %u\n", unsigned(type));
      return;
  }
  // Wraps like the device counters rather than overflowing a signed sum.
  m_nTextureTotal = int32_t(uint32_t(m_nTextureTotal) + bytes);
}
