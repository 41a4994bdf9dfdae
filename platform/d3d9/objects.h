// The objects of the Direct3D layer: reference counting, resources (surfaces, textures, cube
// textures, vertex and index buffers), vertex declarations, shaders and swap chains. Platform-
// internal; the device (device.h) creates them.
//
// Counting: AddRef/Release move the public count; a binding on the device (texture, stream, target,
// shader...) is an internal hold, invisible in the counts. An object goes when both are 0. The
// surfaces of a texture share their texture's counts. As on Windows, an object holds one public
// reference on its parent (a device on its IDirect3D9, every other object on its device) while its
// own public count is above 0, so a parent's count tells how many children still use it; each
// child also holds its parent internally for its whole life, so the parent's memory outlives it.
#pragma once

#include "platform/d3d9/device_state.h"
#include "platform/d3d9/pixels.h"
#include "platform/d3d9/test_control.h"

#include <memory>
#include <vector>

namespace d3d9 {

class Device;
class Backend;

// ---- reference counting ----

class ObjectBase {
 public:
  explicit ObjectBase(ObjectType type, ULONG initialPublic = 1);
  virtual ~ObjectBase();
  ObjectBase(const ObjectBase&) = delete;
  ObjectBase& operator=(const ObjectBase&) = delete;

  virtual ULONG AddPublic();
  virtual ULONG ReleasePublic();
  virtual void Hold();
  virtual void Unhold();
  ULONG PublicCount() const { return public_; }

 protected:
  // Called once by the constructor: `parent` gets one public reference while this object has any.
  void CountOnParent(ObjectBase& parent);
  // The last public reference went (holds may keep the object).
  virtual void OnLastPublicRelease() {}
  void DestroyIfUnused();

 private:
  ObjectType type_;
  ULONG public_;
  ULONG holds_ = 0;
  ObjectBase* parent_ = nullptr;
};

template <class I>
class ComObject : public I, public ObjectBase {
 public:
  explicit ComObject(ObjectType type, ULONG initialPublic = 1) : ObjectBase(type, initialPublic) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    void* p = riid == IID_IUnknown ? static_cast<IUnknown*>(static_cast<I*>(this)) : Cast(riid);
    *out = p;
    if (!p) return E_NOINTERFACE;
    AddPublic();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddPublic(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleasePublic(); }

 protected:
  virtual void* Cast(REFIID riid) = 0;
};

// Holds an object for as long as the holder lives (bindings).
template <class T>
void SetHeld(T*& slot, T* value) {
  if (slot == value) return;
  if (value) value->Object().Hold();
  T* old = slot;
  slot = value;
  if (old) old->Object().Unhold();
}

// ---- resources ----

// A clear a back end has not written into the bytes yet (the null back end clears lazily): what
// it clears (D3DCLEAR_* flags that apply to the surface), with what, and where (rectangles clipped
// to the surface, none empty).
struct PendingClear {
  DWORD flags = 0;
  D3DCOLOR color = 0;
  float z = 0;
  BYTE stencil = 0;
  std::vector<RECT> rects;
};

struct SurfaceData {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT width = 0, height = 0;
  UINT pitch = 0;
  std::vector<BYTE> bytes;    // colour, blocks, raw; a lockable depth format's lock buffer
  std::vector<float> depth;   // depth formats: one float per pixel
  std::vector<BYTE> stencil;  // depth formats: one byte per pixel
  std::vector<PendingClear> pendingClears;  // in call order, applied over the bytes before they are used
  void Allocate(D3DFORMAT format, UINT width, UINT height, UINT rowAlignment);
};

class Resource {
 public:
  Resource(Device* device, D3DRESOURCETYPE type, D3DPOOL pool, DWORD usage, D3DFORMAT format);
  virtual ~Resource() = default;
  virtual ObjectBase& Object() = 0;
  virtual IDirect3DResource9* Interface() = 0;

  Device* device;
  D3DRESOURCETYPE type;
  D3DPOOL pool;
  DWORD usage;
  D3DFORMAT format;
  ULONGLONG videoBytes = 0;  // default-pool bytes counted against video memory
  DWORD priority = 0;
  void* backendData = nullptr;
  bool registered = false;   // counted by the device (set once creation succeeded)
  bool implicit = false;     // a swap chain's back buffer or the automatic depth surface
};

template <class I>
class ResourceObject : public ComObject<I>, public Resource {
 public:
  ResourceObject(ObjectType objectType, Device* device, D3DRESOURCETYPE type, D3DPOOL pool, DWORD usage,
                 D3DFORMAT format, ULONG initialPublic = 1)
      : ComObject<I>(objectType, initialPublic), Resource(device, type, pool, usage, format) {}
  ObjectBase& Object() override { return *this; }
  IDirect3DResource9* Interface() override { return this; }
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override;
  DWORD STDMETHODCALLTYPE SetPriority(DWORD p) override {
    const DWORD old = priority;
    if (pool == D3DPOOL_MANAGED) priority = p;
    return old;
  }
  DWORD STDMETHODCALLTYPE GetPriority() override { return priority; }
  void STDMETHODCALLTYPE PreLoad() override {}
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return type; }
};

class BaseTexture;

class Surface final : public ResourceObject<IDirect3DSurface9> {
 public:
  // A plain surface (offscreen, depth, back buffer) or one level of one face of a texture.
  Surface(Device* device, const D3DSURFACE_DESC& desc, UINT rowAlignment, BaseTexture* container, UINT level,
          UINT face, ULONG initialPublic);
  ~Surface() override;

  ULONG AddPublic() override;
  ULONG ReleasePublic() override;
  void Hold() override;
  void Unhold() override;

  HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** ppContainer) override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect() override;

  pixels::Image Image();

  D3DSURFACE_DESC desc;
  SurfaceData data;
  BaseTexture* container;
  UINT level, face;
  bool lockable = true;  // render targets and back buffers set this from their creation
  bool locked = false;
  RECT lockRect = {};
  DWORD lockFlags = 0;

 protected:
  void* Cast(REFIID riid) override;
};

class BaseTexture {
 public:
  virtual ~BaseTexture() = default;
  virtual ObjectBase& Object() = 0;
  virtual Resource& AsResource() = 0;
  virtual IDirect3DBaseTexture9* BaseInterface() = 0;
  UINT levelCount = 0;
  UINT faces = 1;
  DWORD lod = 0;
  std::vector<std::unique_ptr<Surface>> surfaces;  // face * levelCount + level
  Surface* At(UINT face, UINT level) { return surfaces[face * levelCount + level].get(); }
};

class Texture final : public ResourceObject<IDirect3DTexture9>, public BaseTexture {
 public:
  Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
          UINT rowAlignment);
  ~Texture() override;
  ObjectBase& Object() override { return *this; }
  Resource& AsResource() override { return *this; }
  IDirect3DBaseTexture9* BaseInterface() override { return this; }

  DWORD STDMETHODCALLTYPE SetLOD(DWORD LODNew) override;
  DWORD STDMETHODCALLTYPE GetLOD() override { return lod; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return levelCount; }
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
  HRESULT STDMETHODCALLTYPE LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                                     DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect(UINT Level) override;
  HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT* pDirtyRect) override;

 protected:
  void* Cast(REFIID riid) override;
};

class CubeTexture final : public ResourceObject<IDirect3DCubeTexture9>, public BaseTexture {
 public:
  CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT rowAlignment);
  ~CubeTexture() override;
  ObjectBase& Object() override { return *this; }
  Resource& AsResource() override { return *this; }
  IDirect3DBaseTexture9* BaseInterface() override { return this; }

  DWORD STDMETHODCALLTYPE SetLOD(DWORD LODNew) override;
  DWORD STDMETHODCALLTYPE GetLOD() override { return lod; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return levelCount; }
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level,
                                              IDirect3DSurface9** ppCubeMapSurface) override;
  HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect,
                                     const RECT* pRect, DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;
  HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES FaceType, const RECT* pDirtyRect) override;

 protected:
  void* Cast(REFIID riid) override;
};

// Shared by both buffer kinds.
struct BufferData {
  std::vector<BYTE> bytes;
  UINT lockCount = 0;
  UINT lockOffset = 0, lockSize = 0;
  DWORD lockFlags = 0;
};

class VertexBuffer final : public ResourceObject<IDirect3DVertexBuffer9> {
 public:
  VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  ~VertexBuffer() override;
  HRESULT STDMETHODCALLTYPE Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE Unlock() override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;
  DWORD fvf;
  BufferData buffer;

 protected:
  void* Cast(REFIID riid) override;
};

class IndexBuffer final : public ResourceObject<IDirect3DIndexBuffer9> {
 public:
  IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~IndexBuffer() override;
  HRESULT STDMETHODCALLTYPE Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE Unlock() override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;
  BufferData buffer;

 protected:
  void* Cast(REFIID riid) override;
};

// ---- declarations, shaders ----

class VertexDeclaration final : public ComObject<IDirect3DVertexDeclaration9> {
 public:
  VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
  ~VertexDeclaration() override;
  ObjectBase& Object() { return *this; }
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;
  Device* device;
  std::vector<D3DVERTEXELEMENT9> elements;  // D3DDECL_END included
  void* backendData = nullptr;

 protected:
  void* Cast(REFIID riid) override;
};

class Shader {
 public:
  virtual ~Shader() = default;
  virtual ObjectBase& Object() = 0;
  bool pixel = false;
  bool blob = false;         // our compiled-HLSL blob, else a Direct3D 9 token stream
  DWORD version = 0;         // version token (blob: its profile)
  std::vector<DWORD> code;   // as given, end token or padding included
  void* backendData = nullptr;
};

class VertexShader final : public ComObject<IDirect3DVertexShader9>, public Shader {
 public:
  VertexShader(Device* device, std::vector<DWORD> code, bool blob, DWORD version);
  ~VertexShader() override;
  ObjectBase& Object() override { return *this; }
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT STDMETHODCALLTYPE GetFunction(void* pData, UINT* pSizeOfData) override;
  Device* device;

 protected:
  void* Cast(REFIID riid) override;
};

class PixelShader final : public ComObject<IDirect3DPixelShader9>, public Shader {
 public:
  PixelShader(Device* device, std::vector<DWORD> code, bool blob, DWORD version);
  ~PixelShader() override;
  ObjectBase& Object() override { return *this; }
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT STDMETHODCALLTYPE GetFunction(void* pData, UINT* pSizeOfData) override;
  Device* device;

 protected:
  void* Cast(REFIID riid) override;
};

// Checks shader code of a stage: a Direct3D 9 token stream (version token, instructions, end token;
// parsed by MojoShader) or our blob. On success *code holds the code's DWORDs and *version its version.
HRESULT CheckShaderCode(const DWORD* function, bool pixel, std::vector<DWORD>* code, DWORD* version, bool* blob);

// ---- swap chains ----

class SwapChain final : public ComObject<IDirect3DSwapChain9> {
 public:
  SwapChain(Device* device, UINT index, UINT adapter, const D3DPRESENT_PARAMETERS& params, bool implicit);
  ~SwapChain() override;
  ObjectBase& Object() { return *this; }

  HRESULT STDMETHODCALLTYPE Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                    const RGNDATA* pDirtyRegion, DWORD dwFlags) override;
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DSurface9* pDestSurface) override;
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                          IDirect3DSurface9** ppBackBuffer) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT STDMETHODCALLTYPE GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) override;

  Device* device;
  UINT index;
  UINT adapter;
  D3DPRESENT_PARAMETERS params;
  bool implicit;
  std::vector<Surface*> backBuffers;  // held
  SurfaceData front;                  // the last presented image
  bool presented = false;
  D3DGAMMARAMP gamma;
  void* backendData = nullptr;

 protected:
  void* Cast(REFIID riid) override;
  void OnLastPublicRelease() override;
};

}  // namespace d3d9
