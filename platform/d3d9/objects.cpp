// Reference counting, surfaces, textures, cube textures, buffers, declarations and shaders.
//
//   ObjectBase            public counts and internal holds
//   SurfaceData, Surface  CPU pixels, lock rules
//   Texture, CubeTexture  levels and faces of surfaces
//   buffers               Lock / Unlock, logged by the back end
//   declarations, shaders
#include "platform/d3d9/device.h"

#include <cstring>

namespace d3d9 {

// ---- ObjectBase ----

ObjectBase::ObjectBase(ObjectType type, ULONG initialPublic) : type_(type), public_(initialPublic) {
  // A type of ObjectType::Count keeps the object out of the per-type live tally; a surface that is
  // a texture level passes it, so only its texture is tallied.
  if (type_ != ObjectType::Count) CountLive(type_, +1);
}

ObjectBase::~ObjectBase() {
  if (type_ != ObjectType::Count) CountLive(type_, -1);
}

// The parent gains one public count only if this object already has public references; a texture
// level is built with zero and never calls this, as its counts go to the texture.
void ObjectBase::CountOnParent(ObjectBase& parent) {
  parent_ = &parent;
  if (public_ > 0) parent_->AddPublic();
}

ULONG ObjectBase::AddPublic() {
  // Only the step from 0 to 1 touches the parent, so the parent holds one count per child that has
  // references, not one per reference: three AddPublic calls on a fresh child raise the parent
  // once.
  if (public_++ == 0 && parent_) parent_->AddPublic();
  return public_;
}

ULONG ObjectBase::ReleasePublic() {
  if (public_ == 0) return 0;  // released once too often: ignore rather than free twice
  const ULONG n = --public_;
  if (n == 0) {
    ++holds_;  // alive through the callback and the parent's release
    OnLastPublicRelease();
    // Mirrors AddPublic: the parent loses its count only when this object's public count reaches
    // zero.
    if (parent_) parent_->ReleasePublic();
    --holds_;
    // This may delete the object; the return below reads the local n, not a member.
    DestroyIfUnused();
  }
  return n;
}

void ObjectBase::Hold() { ++holds_; }

// Extra releases of a hold are ignored, as in ReleasePublic.
void ObjectBase::Unhold() {
  if (holds_ == 0) return;
  --holds_;
  DestroyIfUnused();
}

// The object lives while either count is non-zero: public counts come from callers' references,
// holds from internal owners.
void ObjectBase::DestroyIfUnused() {
  if (public_ == 0 && holds_ == 0) delete this;
}

// ---- SurfaceData, Resource ----

void SurfaceData::Allocate(D3DFORMAT f, UINT w, UINT h, UINT rowAlignment) {
  format = f;
  width = w;
  height = h;
  // The bytes are reset below, so clears recorded against the old contents must go too.
  pendingClears.clear();
  const pixels::FormatInfo* info = pixels::Info(f);
  // Depth formats keep their values as floats plus stencil bytes; only lockable depth formats get
  // bytes and a pitch, which LockRect fills from the floats. A non-lockable one has pitch 0 and no
  // bytes.
  if (info && info->kind == pixels::Kind::Depth) {
    depth.assign((size_t)w * h, 0.f);
    stencil.assign((size_t)w * h, 0);
    pitch = info->lockable ? PitchFor(f, w, rowAlignment) : 0;
    bytes.assign(info->lockable ? (size_t)pitch * h : 0, 0);
    return;
  }
  pitch = PitchFor(f, w, rowAlignment);
  // The byte size is the pitch times the row count pixels::RowCount gives for the format.
  bytes.assign((size_t)pitch * pixels::RowCount(f, h), 0);
}

Resource::Resource(Device* d, D3DRESOURCETYPE t, D3DPOOL p, DWORD u, D3DFORMAT f)
    : device(d), type(t), pool(p), usage(u), format(f) {}

template <class I>
HRESULT STDMETHODCALLTYPE ResourceObject<I>::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  // The caller receives its own reference to the device and must release it.
  device->AddRef();
  *ppDevice = device;
  return D3D_OK;
}

// Explicit instantiations emit GetDevice, defined in this file, for each of the five interfaces.
template class ResourceObject<IDirect3DSurface9>;
template class ResourceObject<IDirect3DTexture9>;
template class ResourceObject<IDirect3DCubeTexture9>;
template class ResourceObject<IDirect3DVertexBuffer9>;
template class ResourceObject<IDirect3DIndexBuffer9>;

Surface* ToSurface(IDirect3DSurface9* s) { return static_cast<Surface*>(s); }

// GetType picks the concrete class, so the cast from the interface lands on the right object; null
// stays null.
BaseTexture* ToBaseTexture(IDirect3DBaseTexture9* t) {
  if (!t) return nullptr;
  if (t->GetType() == D3DRTYPE_CUBETEXTURE) return static_cast<CubeTexture*>(t);
  return static_cast<Texture*>(t);
}

// ---- Surface ----

Surface::Surface(Device* d, const D3DSURFACE_DESC& sd, UINT rowAlignment, BaseTexture* c, UINT lv, UINT fc,
                 ULONG initialPublic)
    : ResourceObject<IDirect3DSurface9>(c ? ObjectType::Count : ObjectType::Surface, d, D3DRTYPE_SURFACE, sd.Pool,
                                        sd.Usage, sd.Format, c ? 0 : initialPublic),
      desc(sd), container(c), level(lv), face(fc) {
  // Every surface holds the device until its destructor drops the hold.
  device->Object().Hold();
  if (!container) CountOnParent(device->Object());  // a level counts on its texture instead
  data.Allocate(sd.Format, sd.Width, sd.Height, rowAlignment);
  // Windows' lock rules: render targets and non-lockable depth formats refuse; a texture level of
  // the default pool locks only when the texture is dynamic.
  if (sd.Usage & D3DUSAGE_RENDERTARGET) lockable = false;
  // For depth formats the format table alone decides, even over the render-target refusal just
  // above; the default-pool rule below still applies after it.
  if (pixels::IsDepth(sd.Format)) lockable = pixels::Info(sd.Format)->lockable;
  if (container && sd.Pool == D3DPOOL_DEFAULT && !(sd.Usage & D3DUSAGE_DYNAMIC)) lockable = false;
}

Surface::~Surface() {
  // Only a surface that was registered is unregistered; the device hold taken in the constructor
  // is dropped last.
  if (registered) device->UnregisterResource(*this);
  device->Object().Unhold();
}

// A level was built with no counts of its own, so every reference and hold on it goes to its
// texture, and a reference to one level keeps the whole texture alive.
ULONG Surface::AddPublic() { return container ? container->Object().AddPublic() : ObjectBase::AddPublic(); }
ULONG Surface::ReleasePublic() { return container ? container->Object().ReleasePublic() : ObjectBase::ReleasePublic(); }
void Surface::Hold() {
  if (container) container->Object().Hold();
  else ObjectBase::Hold();
}
void Surface::Unhold() {
  if (container) container->Object().Unhold();
  else ObjectBase::Unhold();
}

// Any other IID gives null.
void* Surface::Cast(REFIID riid) {
  if (riid == IID_IDirect3DSurface9 || riid == IID_IDirect3DResource9) return static_cast<IDirect3DSurface9*>(this);
  return nullptr;
}

// *ppContainer is set to null first, so it stays null if the query fails; a level answers with its
// texture, a standalone surface with the device.
HRESULT Surface::GetContainer(REFIID riid, void** ppContainer) {
  if (!ppContainer) return D3DERR_INVALIDCALL;
  *ppContainer = nullptr;
  if (container) return container->BaseInterface()->QueryInterface(riid, ppContainer);
  return device->QueryInterface(riid, ppContainer);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  *pDesc = desc;
  return D3D_OK;
}

// The image borrows data.bytes; it is stale once Allocate reassigns them.
pixels::Image Surface::Image() {
  return pixels::Image{data.format, data.width, data.height, data.pitch, data.bytes.data()};
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
  ScriptHit hit;
  // When TakeScript reports a hit, its result is returned before any argument check.
  if (TakeScript("LockRect", desc.Width, desc.Height, &hit)) return hit.result;
  // Only one lock at a time per surface.
  if (!out || locked || !lockable) return D3DERR_INVALIDCALL;
  if ((flags & D3DLOCK_DISCARD) && !(desc.Usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : pixels::WholeRect(desc.Width, desc.Height);
  if (!pixels::RectInside(r, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
  const bool block = pixels::IsBlock(desc.Format);
  // Block formats lock on 4-pixel block boundaries: a left of 6 is refused, a left of 8 accepted.
  if (block && (r.left % 4 || r.top % 4)) return D3DERR_INVALIDCALL;
  // ReadBack brings data up to date first; a discard lock skips it, since its contents may be
  // thrown away.
  if (!(flags & D3DLOCK_DISCARD)) {
    const HRESULT hr = device->backend().ReadBack(*this);
    if (FAILED(hr)) return hr;
  }
  const pixels::FormatInfo* info = pixels::Info(desc.Format);
  // The whole surface is converted, whatever the locked rectangle.
  if (info && info->kind == pixels::Kind::Depth) {  // lockable depth: bytes from the kept floats
    for (UINT y = 0; y < data.height; ++y)
      for (UINT x = 0; x < data.width; ++x) {
        BYTE* p = data.bytes.data() + (size_t)y * data.pitch + (size_t)x * info->bytes;
        const float z = data.depth[(size_t)y * data.width + x];
        if (desc.Format == D3DFMT_D32F_LOCKABLE) {
          std::memcpy(p, &z, 4);
        } else {
          // Other lockable depth formats become 16-bit values, clamped and rounded: z 0.5 gives
          // 0.5 × 65535 + 0.5 = 32768.
          const uint16_t v = (uint16_t)(z <= 0.f ? 0 : z >= 1.f ? 65535 : (int)(z * 65535.f + 0.5f));
          std::memcpy(p, &v, 2);
        }
      }
  }
  // For block formats x counts whole blocks, so left 8 with 8-byte blocks gives 2 × 8 = 16 bytes,
  // and y counts block rows, so top 8 gives row 2.
  const UINT x = block ? (UINT)r.left / 4 * info->bytes : (UINT)r.left * (info ? info->bytes : 0);
  const UINT y = block ? (UINT)r.top / 4 : (UINT)r.top;
  out->Pitch = (INT)data.pitch;
  // pBits points at the rectangle's first byte, while Pitch stays the full surface pitch.
  out->pBits = data.bytes.data() + (size_t)y * data.pitch + x;
  locked = true;
  // UnlockRect reads these two back.
  lockRect = r;
  lockFlags = flags;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (!locked) return D3DERR_INVALIDCALL;
  locked = false;
  const pixels::FormatInfo* info = pixels::Info(desc.Format);
  // A read-only lock skips the conversion back, so the kept floats stay exact; a 16-bit value of
  // 32768 returns as 32768 / 65535, about 0.500008.
  if (info && info->kind == pixels::Kind::Depth && !(lockFlags & D3DLOCK_READONLY)) {
    for (UINT y = 0; y < data.height; ++y)
      for (UINT x = 0; x < data.width; ++x) {
        const BYTE* p = data.bytes.data() + (size_t)y * data.pitch + (size_t)x * info->bytes;
        float z;
        if (desc.Format == D3DFMT_D32F_LOCKABLE) {
          std::memcpy(&z, p, 4);
        } else {
          uint16_t v;
          std::memcpy(&v, p, 2);
          z = v / 65535.f;
        }
        data.depth[(size_t)y * data.width + x] = z;
      }
  }
  if (!(lockFlags & D3DLOCK_READONLY)) {
    // A level reports its texture with level and face, so the back end learns which part was
    // written; read-only locks report nothing.
    Resource& owner = container ? container->AsResource() : *this;
    device->backend().ResourceWritten(owner, level, face, &lockRect);
  }
  return D3D_OK;
}

// ---- Texture, CubeTexture ----

namespace {

// Surfaces are stored face by face, each face holding all its levels in order; each level halves
// width and height with a floor of 1, so width 256 at level 9 gives 256 >> 9 = 0, hence 1.
void MakeLevels(Device* device, BaseTexture* texture, UINT width, UINT height, UINT levels, UINT faces, DWORD usage,
                D3DFORMAT format, D3DPOOL pool, UINT rowAlignment) {
  texture->levelCount = levels;
  texture->faces = faces;
  for (UINT f = 0; f < faces; ++f)
    for (UINT l = 0; l < levels; ++l) {
      D3DSURFACE_DESC d = {};
      d.Format = format;
      d.Type = D3DRTYPE_SURFACE;
      d.Usage = usage;
      d.Pool = pool;
      d.Width = width >> l ? width >> l : 1;
      d.Height = height >> l ? height >> l : 1;
      // Levels start with no public count; their references are counted on the texture.
      texture->surfaces.emplace_back(new Surface(device, d, rowAlignment, texture, l, f, 0));
    }
}

HRESULT LevelDesc(BaseTexture* t, UINT level, D3DSURFACE_DESC* out) {
  if (!out || level >= t->levelCount) return D3DERR_INVALIDCALL;
  *out = t->At(0, level)->desc;
  return D3D_OK;
}

// Only managed textures keep a LOD; it never passes the last level. Gives the previous one.
DWORD ExchangeLOD(BaseTexture* t, D3DPOOL pool, DWORD lodNew) {
  const DWORD old = t->lod;
  // With 5 levels, a request of 9 is held to 4. Other pools keep the old value and return it
  // unchanged.
  if (pool == D3DPOOL_MANAGED) t->lod = lodNew < t->levelCount ? lodNew : t->levelCount - 1;
  return old;
}

}  // namespace

Texture::Texture(Device* d, UINT width, UINT height, UINT levels, DWORD u, D3DFORMAT f, D3DPOOL p, UINT rowAlignment)
    : ResourceObject<IDirect3DTexture9>(ObjectType::Texture, d, D3DRTYPE_TEXTURE, p, u, f) {
  device->Object().Hold();
  CountOnParent(device->Object());
  MakeLevels(d, this, width, height, levels, 1, u, f, p, rowAlignment);
}

Texture::~Texture() {
  if (registered) device->UnregisterResource(*this);
  // The level surfaces are cleared before the texture drops its own device hold.
  surfaces.clear();
  device->Object().Unhold();
}

void* Texture::Cast(REFIID riid) {
  if (riid == IID_IDirect3DTexture9 || riid == IID_IDirect3DBaseTexture9 || riid == IID_IDirect3DResource9)
    return static_cast<IDirect3DTexture9*>(this);
  return nullptr;
}

DWORD Texture::SetLOD(DWORD lodNew) { return ExchangeLOD(this, pool, lodNew); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) { return LevelDesc(this, level, pDesc); }

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** out) {
  if (!out || level >= levelCount) return D3DERR_INVALIDCALL;
  Surface* s = At(0, level);
  // The caller owns the reference handed out and must release it.
  s->AddRef();
  *out = s;
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
  if (level >= levelCount) return D3DERR_INVALIDCALL;
  return At(0, level)->LockRect(out, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level >= levelCount) return D3DERR_INVALIDCALL;
  return At(0, level)->UnlockRect();
}

// Accepted and ignored: nothing is recorded.
HRESULT Texture::AddDirtyRect(const RECT*) { return D3D_OK; }

CubeTexture::CubeTexture(Device* d, UINT edge, UINT levels, DWORD u, D3DFORMAT f, D3DPOOL p, UINT rowAlignment)
    : ResourceObject<IDirect3DCubeTexture9>(ObjectType::CubeTexture, d, D3DRTYPE_CUBETEXTURE, p, u, f) {
  device->Object().Hold();
  CountOnParent(device->Object());
  MakeLevels(d, this, edge, edge, levels, 6, u, f, p, rowAlignment);
}

CubeTexture::~CubeTexture() {
  if (registered) device->UnregisterResource(*this);
  surfaces.clear();
  device->Object().Unhold();
}

void* CubeTexture::Cast(REFIID riid) {
  if (riid == IID_IDirect3DCubeTexture9 || riid == IID_IDirect3DBaseTexture9 || riid == IID_IDirect3DResource9)
    return static_cast<IDirect3DCubeTexture9*>(this);
  return nullptr;
}

DWORD CubeTexture::SetLOD(DWORD lodNew) { return ExchangeLOD(this, pool, lodNew); }

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) { return LevelDesc(this, level, pDesc); }

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out) {
  // Face values 0 to 5 name the six cube faces; anything else is refused.
  if (!out || level >= levelCount || (UINT)face >= 6) return D3DERR_INVALIDCALL;
  Surface* s = At((UINT)face, level);
  s->AddRef();
  *out = s;
  return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* out, const RECT* rect,
                              DWORD flags) {
  if (level >= levelCount || (UINT)face >= 6) return D3DERR_INVALIDCALL;
  return At((UINT)face, level)->LockRect(out, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
  if (level >= levelCount || (UINT)face >= 6) return D3DERR_INVALIDCALL;
  return At((UINT)face, level)->UnlockRect();
}

HRESULT CubeTexture::AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) { return D3D_OK; }

// ---- buffers ----

namespace {

HRESULT LockBuffer(Resource& resource, BufferData& b, UINT offset, UINT size, void** out, DWORD flags) {
  ScriptHit hit;
  // When TakeScript reports a hit, its result comes back before any check.
  if (TakeScript("Lock", (UINT)b.bytes.size(), 0, &hit)) return hit.result;
  if (!out) return D3DERR_INVALIDCALL;
  const UINT length = (UINT)b.bytes.size();
  // Size 0 means to the end: length 100 at offset 40 gives 60; an offset past the end gives 0 here
  // and is refused next.
  if (size == 0) size = offset <= length ? length - offset : 0;
  // Comparing against length - offset avoids computing offset + size, which could wrap for a huge
  // size.
  if (offset > length || size > length - offset) return D3DERR_INVALIDCALL;
  if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !(resource.usage & D3DUSAGE_DYNAMIC))
    return D3DERR_INVALIDCALL;
  // Every lock, nested or not, is reported to the back end before the bookkeeping below.
  resource.device->backend().BufferLocked(resource, offset, size, flags);
  *out = b.bytes.data() + offset;
  if (b.lockCount++ == 0) {
    b.lockOffset = offset;
    b.lockSize = size;
    b.lockFlags = flags;
  } else {  // nested locks: the written range covers both
    // Ranges 0 to 16 and then 32 to 48 merge to offset 0, size 48.
    const UINT end = std::max(b.lockOffset + b.lockSize, offset + size);
    b.lockOffset = std::min(b.lockOffset, offset);
    b.lockSize = end - b.lockOffset;
    // ANDing the flags keeps READONLY only when every nested lock asked for it.
    b.lockFlags &= flags;
  }
  return D3D_OK;
}

HRESULT UnlockBuffer(Resource& resource, BufferData& b) {
  if (b.lockCount == 0) return D3DERR_INVALIDCALL;
  // Only the last unlock reports, and only when some lock could write.
  if (--b.lockCount == 0 && !(b.lockFlags & D3DLOCK_READONLY)) {
    // The byte range is passed as a one-row rectangle: left is the start offset, right the end.
    const RECT r{(LONG)b.lockOffset, 0, (LONG)(b.lockOffset + b.lockSize), 1};
    resource.device->backend().ResourceWritten(resource, 0, 0, &r);
  }
  return D3D_OK;
}

}  // namespace

VertexBuffer::VertexBuffer(Device* d, UINT length, DWORD u, DWORD f, D3DPOOL p)
    : ResourceObject<IDirect3DVertexBuffer9>(ObjectType::VertexBuffer, d, D3DRTYPE_VERTEXBUFFER, p, u,
                                             D3DFMT_VERTEXDATA),
      fvf(f) {
  device->Object().Hold();
  CountOnParent(device->Object());
  // A new buffer starts zero-filled.
  buffer.bytes.assign(length, 0);
}

VertexBuffer::~VertexBuffer() {
  if (registered) device->UnregisterResource(*this);
  device->Object().Unhold();
}

void* VertexBuffer::Cast(REFIID riid) {
  if (riid == IID_IDirect3DVertexBuffer9 || riid == IID_IDirect3DResource9)
    return static_cast<IDirect3DVertexBuffer9*>(this);
  return nullptr;
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** out, DWORD flags) {
  return LockBuffer(*this, buffer, offset, size, out, flags);
}
HRESULT VertexBuffer::Unlock() { return UnlockBuffer(*this, buffer); }

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, (UINT)buffer.bytes.size(), fvf};
  return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* d, UINT length, DWORD u, D3DFORMAT f, D3DPOOL p)
    : ResourceObject<IDirect3DIndexBuffer9>(ObjectType::IndexBuffer, d, D3DRTYPE_INDEXBUFFER, p, u, f) {
  device->Object().Hold();
  CountOnParent(device->Object());
  buffer.bytes.assign(length, 0);
}

IndexBuffer::~IndexBuffer() {
  if (registered) device->UnregisterResource(*this);
  device->Object().Unhold();
}

void* IndexBuffer::Cast(REFIID riid) {
  if (riid == IID_IDirect3DIndexBuffer9 || riid == IID_IDirect3DResource9)
    return static_cast<IDirect3DIndexBuffer9*>(this);
  return nullptr;
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** out, DWORD flags) {
  return LockBuffer(*this, buffer, offset, size, out, flags);
}
HRESULT IndexBuffer::Unlock() { return UnlockBuffer(*this, buffer); }

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = D3DINDEXBUFFER_DESC{format, D3DRTYPE_INDEXBUFFER, usage, pool, (UINT)buffer.bytes.size()};
  return D3D_OK;
}

// ---- declarations, shaders ----

VertexDeclaration::VertexDeclaration(Device* d, std::vector<D3DVERTEXELEMENT9> e)
    : ComObject<IDirect3DVertexDeclaration9>(ObjectType::VertexDeclaration), device(d), elements(std::move(e)) {
  device->Object().Hold();
  CountOnParent(device->Object());
}

VertexDeclaration::~VertexDeclaration() {
  // The back end is told before the device hold is dropped.
  device->backend().DeclarationDestroyed(*this);
  device->Object().Unhold();
}

void* VertexDeclaration::Cast(REFIID riid) {
  return riid == IID_IDirect3DVertexDeclaration9 ? static_cast<IDirect3DVertexDeclaration9*>(this) : nullptr;
}

HRESULT VertexDeclaration::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  device->AddRef();
  *out = device;
  return D3D_OK;
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  // With out null only the count is returned; otherwise out must have room for every element.
  if (out) std::memcpy(out, elements.data(), elements.size() * sizeof(D3DVERTEXELEMENT9));
  *count = (UINT)elements.size();
  return D3D_OK;
}

namespace {

HRESULT GetShaderFunction(const Shader& s, void* data, UINT* size) {
  if (!size) return D3DERR_INVALIDCALL;
  // Sizes are in bytes: 40 DWORDs of code report 160.
  const UINT bytes = (UINT)(s.code.size() * sizeof(DWORD));
  if (data) {
    // A buffer smaller than the code is refused and left untouched.
    if (*size < bytes) return D3DERR_INVALIDCALL;
    std::memcpy(data, s.code.data(), bytes);
  }
  *size = bytes;
  return D3D_OK;
}

}  // namespace

VertexShader::VertexShader(Device* d, std::vector<DWORD> c, bool b, DWORD v)
    : ComObject<IDirect3DVertexShader9>(ObjectType::VertexShader), device(d) {
  device->Object().Hold();
  CountOnParent(device->Object());
  code = std::move(c);
  blob = b;
  version = v;
}

VertexShader::~VertexShader() {
  device->backend().ShaderDestroyed(*this);
  device->Object().Unhold();
}

void* VertexShader::Cast(REFIID riid) {
  return riid == IID_IDirect3DVertexShader9 ? static_cast<IDirect3DVertexShader9*>(this) : nullptr;
}

HRESULT VertexShader::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  device->AddRef();
  *out = device;
  return D3D_OK;
}

HRESULT VertexShader::GetFunction(void* data, UINT* size) { return GetShaderFunction(*this, data, size); }

PixelShader::PixelShader(Device* d, std::vector<DWORD> c, bool b, DWORD v)
    : ComObject<IDirect3DPixelShader9>(ObjectType::PixelShader), device(d) {
  device->Object().Hold();
  CountOnParent(device->Object());
  // Only pixel shaders set this flag on the shared shader base.
  pixel = true;
  code = std::move(c);
  blob = b;
  version = v;
}

PixelShader::~PixelShader() {
  // As for declarations, the back end hears of the destruction before the device hold goes.
  device->backend().ShaderDestroyed(*this);
  device->Object().Unhold();
}

void* PixelShader::Cast(REFIID riid) {
  return riid == IID_IDirect3DPixelShader9 ? static_cast<IDirect3DPixelShader9*>(this) : nullptr;
}

HRESULT PixelShader::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  device->AddRef();
  *out = device;
  return D3D_OK;
}

HRESULT PixelShader::GetFunction(void* data, UINT* size) { return GetShaderFunction(*this, data, size); }

}  // namespace d3d9
