// Texture loading of maps: from scene data through the scene's texture cache, the scene file's
// images or the main storage into Direct3D textures, with per-kind formats and mip levels.
//
//   load settings         mip-level counts, image filter, size modifier
//   cube registry         finished cube textures shared by name, one reference per entry
//   format choice         IsTextureFormatSupported and the four choosers
//   LoadTextureFromMemory dropping the largest levels of compressed DDS images, the half-size retry
//   Map::LoadTextures, Map::Load
//   LoadTexture per kind  diffuse, diffuse with alpha, alpha, light, environment
#include "engine/render/TexMap.h"

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/render/DeviceObject.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/TexMapPixels.h"
#include "engine/scene/Scene.pb.h"

#include <d3dx9tex.h>
#include <dxerr.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// ---- load settings ----

int g_nDiffuseMipLevels = 1;  // also projection maps
// Mip-level count handed to LoadTextureFromMemory for light maps; it is read at load time, so a
// change through SetLightTextureMipLevels affects only textures loaded afterwards.
int g_nLightMipLevels = 1;
// Mip-level count for DiffuseAlphaMap loads.
int g_nDiffuseAlphaMipLevels = 1;
// Mip-level count for AlphaMap loads.
int g_nAlphaMipLevels = 1;
// Filter for every CreateTextureFromFileInMemoryEx call here, including the half-size retry and
// the environment picture; the cube face loads pass D3DX_DEFAULT instead.
const DWORD g_dwImageFilter = D3DX_FILTER_TRIANGLE;
// Not owned here; null leaves the scene's width and height as given. When set, Map::LoadTextures
// asks it for each name, and the size it returns also decides how many DDS levels are dropped.
Map::CTextureSizeModifier* g_pSizeModifier = nullptr;

// ---- cube registry ----

// Each entry holds a reference, so a listed cube stays valid after the maps that made it are gone;
// the references are given back at exit.
class CubeRegistry {
public:
  // The registry is a function-local static, so this runs at static destruction and gives back one
  // reference per non-null entry.
  ~CubeRegistry() {
    for (auto& entry : m_entries) {
      if (entry.second) entry.second->Release();
    }
  }
  // Returns the stored pointer without AddRef, or null for an unknown name; a caller that keeps it
  // past a later Set for the same name must take its own reference.
  IDirect3DCubeTexture9* Find(const std::string& name) const {
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : it->second;
  }
  // AddRef comes before Release so that setting the pointer already stored never drops its count
  // to zero on the way. A null cube releases the old entry but leaves the name listed with a null
  // pointer.
  void Set(const std::string& name, IDirect3DCubeTexture9* cube) {
    // operator[] inserts a null slot for a new name, which the null checks below allow for.
    IDirect3DCubeTexture9*& slot = m_entries[name];
    if (cube) cube->AddRef();
    if (slot) slot->Release();
    slot = cube;
  }

private:
  // Keyed by the map's m_name, which carries any colour-source prefix.
  std::unordered_map<std::string, IDirect3DCubeTexture9*> m_entries;
};

// Built on first use, so Find and Set work from any caller regardless of static initialisation
// order.
CubeRegistry& GetCubeRegistry() {
  static CubeRegistry registry;
  return registry;
}

// ---- names ----

// From the last '.' to the end, dot included; empty without a dot.
std::string Extension(const std::string& name) {
  // rfind picks the last dot, so "a.b.dds" gives ".dds". Case is kept, and callers that compare
  // with "==" treat ".DDS" and ".dds" as different.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The last four characters are ".dds", case ignored.
bool EndsInDds(const std::string& name) {
  // Names shorter than four characters cannot hold the suffix; the check also keeps the pointer
  // arithmetic below inside the string.
  if (name.size() < 4) return false;
  const char* tail = name.c_str() + name.size() - 4;
  return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'd' &&
         std::tolower(static_cast<unsigned char>(tail[2])) == 'd' &&
         std::tolower(static_cast<unsigned char>(tail[3])) == 's';
}

// Case-sensitive; these are the extensions whose own alpha is used instead of alpha computed from
// colour.
bool IsAlphaImageExtension(const std::string& extension) { return extension == ".png" || extension == ".tga"; }

// ---- DDS level dropping ----

const size_t kDdsHeaderBytes = 128;  // "DDS " and the 124-byte header

// DDS header fields are little-endian; reading byte by byte gives the same value on any host order
// and needs no alignment.
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Inverse of ReadLe32, used to patch the copied header.
void WriteLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// A copy of a DXT-compressed DDS image without its `skipped` largest levels, when the bytes hold
// a whole header and more than the dropped levels. False leaves the image to be used unchanged.
bool DropLargestDdsLevels(const uint8_t* bytes, UINT count, int skipped, std::vector<uint8_t>* image) {
  // Offset 84 is the pixel-format FourCC in the DDS header. Only FourCCs beginning "DXT" have the
  // fixed sizes computed below, so uncompressed or other compressed images are refused.
  if (count < kDdsHeaderBytes || std::memcmp(bytes, "DDS ", 4) != 0 || std::memcmp(bytes + 84, "DXT", 3) != 0) {
    return false;
  }
  // Standard DDS header offsets, counted from the start of the file including the magic: height at
  // 12, width at 16, mip count at 28.
  uint32_t height = ReadLe32(bytes + 12);
  uint32_t width = ReadLe32(bytes + 16);
  uint32_t levels = ReadLe32(bytes + 28);
  // The fourth FourCC character: DXT1 uses 8 bytes per 4x4 block, the others 16.
  const bool dxt1 = bytes[87] == '1';
  uint64_t dropped = 0;
  // The loop stops while one level is left, so the mip count never reaches zero. A header count of
  // 0 or 1 drops nothing, and the function then returns an unchanged copy.
  for (int i = 0; i < skipped && levels > 1; ++i) {
    // Bytes per level are half a byte per pixel for DXT1 and one byte otherwise. Example: a
    // 1024x1024 DXT5 image with two levels skipped drops 1048576 + 262144 = 1310720 bytes, and the
    // new header reads 256x256 with two fewer levels.
    const uint64_t size = static_cast<uint64_t>(width) * height;
    dropped += dxt1 ? size / 2 : size;
    width >>= 1;
    height >>= 1;
    --levels;
  }
  // The remaining data must be longer than the header alone; otherwise the caller falls back to
  // the original bytes.
  if (!(dropped < count && count - dropped > kDdsHeaderBytes)) return false;
  const size_t kept = static_cast<size_t>(count - dropped);
  image->resize(kept);
  // The header is copied whole, then only height, width and mip count are rewritten, so flags and
  // pixel format stay as they were.
  std::memcpy(image->data(), bytes, kDdsHeaderBytes);
  WriteLe32(image->data() + 12, height);
  WriteLe32(image->data() + 16, width);
  WriteLe32(image->data() + 28, levels);
  // The mip chain follows the header largest first, so skipping the first `dropped` data bytes
  // removes exactly the largest levels.
  std::memcpy(image->data() + kDdsHeaderBytes, bytes + kDdsHeaderBytes + dropped, kept - kDdsHeaderBytes);
  return true;
}

// ---- format choice ----

struct FormatCandidate {
  // Format to try with IsTextureFormatSupported.
  D3DFORMAT format;
  // Set only for the first entry of the 16-bit lists of the opaque and light choosers.
  bool reread;  // fetch the adapter's display format again first
};

// Any failure of GetDisplayMode counts as not 16-bit, so the longer-display lists are used.
bool IsDisplay16Bit(IDirect3DDevice9* device) {
  D3DDISPLAYMODE mode = {};
  if (FAILED(device->GetDisplayMode(0, &mode))) return false;
  return mode.Format == D3DFMT_R5G6B5;
}

// Chooses the list by whether display 0 is in R5G6B5 mode and returns its first supported format,
// in list order. D3DFMT_UNKNOWN comes back for a null device or when no entry is supported; D3DX
// then keeps the file's own format.
template <size_t N16, size_t N32>
D3DFORMAT PickFormat(IDirect3DDevice9* device, const FormatCandidate (&on16)[N16],
                     const FormatCandidate (&onOther)[N32]) {
  if (!device) return D3DFMT_UNKNOWN;
  const bool display16 = IsDisplay16Bit(device);
  const FormatCandidate* candidates = display16 ? on16 : onOther;
  const size_t count = display16 ? N16 : N32;
  for (size_t i = 0; i < count; ++i) {
    // An entry with reread makes IsTextureFormatSupported fetch the adapter's display format again
    // before checking.
    if (IsTextureFormatSupported(device, candidates[i].format, candidates[i].reread)) return candidates[i].format;
  }
  return D3DFMT_UNKNOWN;
}

}  // namespace

// ---- load settings ----

void SetTextureMipLevels(int levels) { g_nDiffuseMipLevels = levels; }
// These counts are passed unchanged as MipLevels to D3DX, where 0 or D3DX_DEFAULT asks for the
// full chain.
int GetTextureMipLevels() { return g_nDiffuseMipLevels; }
void SetLightTextureMipLevels(int levels) { g_nLightMipLevels = levels; }
int GetLightTextureMipLevels() { return g_nLightMipLevels; }
void SetDiffuseAlphaTextureMipLevels(int levels) { g_nDiffuseAlphaMipLevels = levels; }
int GetDiffuseAlphaTextureMipLevels() { return g_nDiffuseAlphaMipLevels; }
void SetAlphaTextureMipLevels(int levels) { g_nAlphaMipLevels = levels; }
int GetAlphaTextureMipLevels() { return g_nAlphaMipLevels; }

// The pointer is stored as given; the caller keeps ownership and must keep it alive while loads
// can run.
void Map::SetTextureSizeModifier(CTextureSizeModifier* modifier) { g_pSizeModifier = modifier; }
Map::CTextureSizeModifier* Map::GetTextureSizeModifier() { return g_pSizeModifier; }

// Borrowed pointer from the registry, or null; see CubeRegistry::Find.
IDirect3DCubeTexture9* FindRegisteredCubeTexture(const std::string& name) { return GetCubeRegistry().Find(name); }

// ---- format choice ----

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool reread) {
  // The Direct3D object is kept with the reference GetDirect3D gives, for the whole process.
  static IDirect3D9* s_pD3D = nullptr;
  // Display format of the default adapter, used as the adapter format in CheckDeviceFormat; it
  // keeps its last value when a refresh of the mode fails.
  static D3DFORMAT s_adapterFormat = D3DFMT_UNKNOWN;
  static std::once_flag s_once;
  // Takes a new Direct3D reference from the device and releases the one held before. A null device
  // or a failed GetDirect3D leaves the held object and format as they were.
  auto fetch = [device] {
    IDirect3D9* d3d = nullptr;
    if (!device || FAILED(device->GetDirect3D(&d3d)) || !d3d) return;
    if (s_pD3D) s_pD3D->Release();
    s_pD3D = d3d;
    D3DDISPLAYMODE mode = {};
    if (SUCCEEDED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) s_adapterFormat = mode.Format;
  };
  // The first call fetches once whatever reread says; with reread set, that first call fetches
  // twice, and the second reference replaces the first.
  std::call_once(s_once, fetch);
  if (reread) fetch();
  // If the first call had no usable device, nothing is supported until a later call with reread
  // and a device succeeds.
  if (!s_pD3D) return false;
  // Support is checked for a plain texture with no usage flags on the default HAL adapter.
  return SUCCEEDED(
      s_pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, s_adapterFormat, 0, D3DRTYPE_TEXTURE, format));
}

// Alpha textures: with a 16-bit display, the 16-bit alpha formats come before A8R8G8B8; otherwise
// A8R8G8B8 comes first.
D3DFORMAT PickAlphaTextureFormat(IDirect3DDevice9* device) {
  static const FormatCandidate on16[] = {
      {D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A8R8G8B8, false}};
  static const FormatCandidate onOther[] = {
      {D3DFMT_A8R8G8B8, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A4R4G4B4, false}};
  return PickFormat(device, on16, onOther);
}

// Unlike the alpha list, the 16-bit list has no A8R8G8B8 entry, so it yields D3DFMT_UNKNOWN when
// neither 16-bit alpha format is supported.
D3DFORMAT PickDiffuseAlphaTextureFormat(IDirect3DDevice9* device) {
  static const FormatCandidate on16[] = {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}};
  static const FormatCandidate onOther[] = {
      {D3DFMT_A8R8G8B8, false}, {D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}};
  return PickFormat(device, on16, onOther);
}

// Opaque textures: even on a 16-bit display X8R8G8B8 is tried first, after rereading the adapter
// format, before the 16- and 8-bit fallbacks.
D3DFORMAT PickOpaqueTextureFormat(IDirect3DDevice9* device) {
  static const FormatCandidate on16[] = {
      {D3DFMT_X8R8G8B8, true}, {D3DFMT_R5G6B5, false}, {D3DFMT_X1R5G5B5, false}, {D3DFMT_R3G3B2, false}};
  static const FormatCandidate onOther[] = {{D3DFMT_X8R8G8B8, false},
                                            {D3DFMT_R8G8B8, false},
                                            {D3DFMT_R5G6B5, false},
                                            {D3DFMT_X1R5G5B5, false},
                                            {D3DFMT_R3G3B2, false}};
  return PickFormat(device, on16, onOther);
}

// Light maps prefer A8R8G8B8 on both display depths; only the 16-bit list falls back to
// lower-precision formats.
D3DFORMAT PickLightTextureFormat(IDirect3DDevice9* device) {
  static const FormatCandidate on16[] = {{D3DFMT_A8R8G8B8, true},
                                         {D3DFMT_A4R4G4B4, false},
                                         {D3DFMT_R5G6B5, false},
                                         {D3DFMT_X1R5G5B5, false},
                                         {D3DFMT_R3G3B2, false}};
  static const FormatCandidate onOther[] = {{D3DFMT_A8R8G8B8, false}, {D3DFMT_X8R8G8B8, false}};
  return PickFormat(device, on16, onOther);
}

// ---- LoadTextureFromMemory ----

IDirect3DTexture9* LoadTextureFromMemory(const TextureData& data, const TextureLoadParams& params, int mipLevels,
                                         D3DFORMAT format) {
  // bytes and count may be redirected to the trimmed copy, which must stay alive through both
  // create calls and so lives at function scope.
  const uint8_t* bytes = static_cast<const uint8_t*>(data.data);
  UINT count = data.size;
  std::vector<uint8_t> trimmed;
  // Levels are dropped only when Map::LoadTextures asked for it and the data is a DXT DDS; any
  // other data is loaded unchanged, and D3DX scales it to params.width and params.height.
  if (params.skippedLevels > 0 && bytes && DropLargestDdsLevels(bytes, count, params.skippedLevels, &trimmed)) {
    bytes = trimmed.data();
    count = static_cast<UINT>(trimmed.size());
  }

  CDeviceStateManager* manager = CDeviceStateManager::Instance();
  D3DXIMAGE_INFO info = {};
  IDirect3DTexture9* texture = nullptr;
  // With format D3DFMT_UNKNOWN, D3DX keeps the image's own format, so DDS data stays compressed.
  HRESULT hr = manager->CreateTextureFromFileInMemoryEx(bytes, count, params.width, params.height,
                                                        static_cast<UINT>(mipLevels), format, g_dwImageFilter,
                                                        D3DX_DEFAULT, &info, &texture);
  if (SUCCEEDED(hr)) {
    // A texture that loads is registered with the resource manager under its unprefixed name.
    if (texture) CResourceManager::Instance()->AddTexture(params.name, texture);
    return texture;
  }
  texture = nullptr;
  LogMessage("Error loading texture %s: %s\n", params.name.c_str(), DXGetErrorString(hr));
  // The retry runs only when either requested dimension is at least 2048, with both halved:
  // 4096x2048 becomes 2048x1024. It reuses the same, possibly trimmed, bytes.
  if (params.width >= 2048 || params.height >= 2048) {
    hr = manager->CreateTextureFromFileInMemoryEx(bytes, count, params.width >> 1, params.height >> 1,
                                                  static_cast<UINT>(mipLevels), format, g_dwImageFilter, D3DX_DEFAULT,
                                                  &info, &texture);
    if (SUCCEEDED(hr)) {
      if (texture) {
        LogMessage("Trying to load half sized texture: %s\n", "SUCCEEDED");
        CResourceManager::Instance()->AddTexture(params.name, texture);
      }
    } else {
      texture = nullptr;
      LogMessage("Trying to load half sized texture: %s\n", "FAILED");
      LogMessage("Error: %s\n", DXGetErrorString(hr));
    }
  }
  // Null when the first attempt failed and the retry was not made or also failed.
  return texture;
}

// ---- Map::LoadTextures, Map::Load ----

void Map::LoadTextures(const ScenePack::TextureMap& textureMap, const TextureImageTable& images, TextureCache* scene,
                       const std::string& prefix) {
  m_bChanged = true;
  const int count = textureMap.texture_size();
  // The map's name is the prefix plus the first texture name, or "Unloaded" for an empty list;
  // environment maps use it as their key in the cube registry.
  m_name = count < 1 ? std::string("Unloaded") : prefix + textureMap.texture(0);
  const int kind = GetKind();
  m_wAddressModes = static_cast<WORD>(textureMap.addressmodes());
  // Bits 2-3 and 4-5 are D3DTEXTUREADDRESS values minus one, so a field of 0 becomes WRAP.
  // Example: addressmodes 0x24 gives U = 1 + 1 = 2 (mirror) and V = 2 + 1 = 3 (clamp). Bit 0 is
  // read separately by DiffuseAlphaMap.
  m_dwAddressU = ((m_wAddressModes >> 2) & 3) + 1;
  m_dwAddressV = ((m_wAddressModes >> 4) & 3) + 1;
  m_wTexCoordIndex = static_cast<WORD>(textureMap.texcoordchannel());

  Storage::CMainStorage* storage = Storage::GetMainStorage();
  // Uses the scene cache's device when a cache is given, otherwise the device manager's.
  IDirect3DDevice9* device = scene ? scene->GetDevice() : CDeviceStateManager::Instance()->GetDevice();
  // The unmodified scene width is kept to measure how far the size modifier shrank each texture.
  const UINT sceneWidth = static_cast<UINT>(textureMap.width());
  for (int i = 0; i < count; ++i) {
    const std::string& name = textureMap.texture(i);
    const std::string fullName = prefix + name;
    UINT width = sceneWidth;
    UINT height = static_cast<UINT>(textureMap.height());
    // The modifier sees the unprefixed name and may change width and height in place.
    if (g_pSizeModifier) g_pSizeModifier->ModifyTextureSize(name, width, height);

    // The cache is keyed by the prefixed name and the kind, so one alpha image combined with two
    // different colour maps gives two entries.
    IDirect3DBaseTexture9* result = scene ? scene->FindTexture(fullName, kind) : nullptr;
    if (result) {
      // A cache hit clears the flag; the cached texture is the same object earlier combined in
      // place by CombineAlpha, so Load must not combine it again. The flag reflects only the last
      // name in the list.
      m_bLastTextureLoaded = false;
    } else {
      TextureLoadParams params;
      params.width = width;
      params.height = height;
      params.name = name;
      params.frameCount = count;
      params.frameIndex = i;
      // log2 of the shrink factor; no width (or a grown one) drops nothing.
      const UINT factor = width ? sceneWidth / width : 0;
      params.skippedLevels = factor ? static_cast<int>(log10f(static_cast<float>(factor)) * 3.321928f) : 0;

      TextureData data;
      Storage::IStorageFile* file = nullptr;
      // Images packed in the scene file take precedence over the main storage.
      auto image = images.find(name);
      if (image != images.end() && image->second) {
        data.data = image->second->data().data();
        data.size = static_cast<UINT>(image->second->data().size());
      } else if ((file = storage->Open(name)) != nullptr) {
        data.size = file->Size();
        // The file stays open until LoadTexture has used its data, then is released and closed
        // below.
        data.data = file->DataPtr(data.size);
      } else {
        LogMessage("FAILED to find and load texture: %s\n", name.c_str());
      }
      // Missing or empty data leaves result null, so nothing is cached or pushed, though the flag
      // below is still set.
      if (data.size != 0 && data.data) {
        result = LoadTexture(device, data, params);
        // Only non-null results are cached; environment cube faces return null and so never enter
        // the cache.
        if (result && scene) scene->SetTexture(fullName, kind, result);
      }
      m_bLastTextureLoaded = true;
      if (file) {
        file->ReleaseData();
        storage->Close(file);
      }
    }
    // m_textures holds only textures that exist, so its indices can differ from the name list when
    // a name fails; CombineAlpha compares the counts.
    if (result) m_textures.push_back(result);

    // Checked after the first name has already been loaded or found. When an earlier environment
    // map of the same full name finished its cube, this map shares that cube and skips the
    // remaining face names.
    if (i == 0 && kind == MAPKIND_ENVIRONMENT) {
      IDirect3DCubeTexture9* cube = GetCubeRegistry().Find(fullName);
      // Null for a map of environment kind that is not an EnvironmentMap, in which case the names
      // load as usual.
      EnvironmentMap* environment = dynamic_cast<EnvironmentMap*>(this);
      if (cube && environment) {
        environment->SetCubeTexture(cube);
        break;  // the registered cube already holds every face
      }
    }
  }
}

void Map::Load(const ScenePack::TextureMap& textureMap, const TextureImageTable& images, TextureCache* scene,
               Map* colorSource) {
  // Without a colour source the names are unprefixed and no combining happens.
  if (!colorSource) {
    LoadTextures(textureMap, images, scene, std::string());
    return;
  }
  // The cache keeps one texture per pair of alpha image and colour map.
  LoadTextures(textureMap, images, scene, colorSource->GetName());
  // Combines only when the last name was newly loaded; a cached result already holds combined
  // colour.
  if (m_bLastTextureLoaded) CombineAlpha(colorSource);
}

// ---- LoadTexture per kind ----

IDirect3DBaseTexture9* DiffuseMap::LoadTexture(IDirect3DDevice9* device, const TextureData& data,
                                               const TextureLoadParams& params) {
  const std::string extension = Extension(params.name);
  D3DFORMAT format;
  // DDS data keeps its own format, compressed or not. This comparison is case-sensitive, so ".DDS"
  // takes one of the choosers below.
  if (extension == ".dds") {
    format = D3DFMT_UNKNOWN;
  } else if (IsAlphaImageExtension(extension)) {
    // PNG and TGA may carry alpha, so an alpha format is chosen for them.
    format = PickAlphaTextureFormat(device);
  } else {
    format = PickOpaqueTextureFormat(device);
  }
  return LoadTextureFromMemory(data, params, g_nDiffuseMipLevels, format);
}

IDirect3DBaseTexture9* DiffuseAlphaMap::LoadTexture(IDirect3DDevice9* device, const TextureData& data,
                                                    const TextureLoadParams& params) {
  // EndsInDds ignores case, while the check below compares ".dds" exactly.
  const D3DFORMAT format = EndsInDds(params.name) ? D3DFMT_UNKNOWN : PickDiffuseAlphaTextureFormat(device);
  IDirect3DTexture9* texture = LoadTextureFromMemory(data, params, g_nDiffuseAlphaMipLevels, format);
  const std::string extension = Extension(params.name);
  if (!IsAlphaImageExtension(extension) && extension != ".dds") {
    // Alpha is computed from colour only for names whose extension is none of ".png", ".tga" or
    // ".dds"; bit 0 of the address modes asks for all-or-nothing alpha.
    ComputeAlphaFromColor(texture, (m_wAddressModes & 1) != 0);
  }
  return texture;
}

IDirect3DBaseTexture9* AlphaMap::LoadTexture(IDirect3DDevice9* device, const TextureData& data,
                                             const TextureLoadParams& params) {
  const D3DFORMAT format = EndsInDds(params.name) ? D3DFMT_UNKNOWN : PickAlphaTextureFormat(device);
  IDirect3DTexture9* texture = LoadTextureFromMemory(data, params, g_nAlphaMipLevels, format);
  const std::string extension = Extension(params.name);
  // Alpha maps always get the graded average, never the two-valued form.
  if (!IsAlphaImageExtension(extension) && extension != ".dds") ComputeAlphaFromColor(texture, false);
  return texture;
}

IDirect3DBaseTexture9* LightMap::LoadTexture(IDirect3DDevice9* device, const TextureData& data,
                                             const TextureLoadParams& params) {
  // Light maps never get computed alpha; only the format choice depends on the name.
  const D3DFORMAT format = Extension(params.name) == ".dds" ? D3DFMT_UNKNOWN : PickLightTextureFormat(device);
  return LoadTextureFromMemory(data, params, g_nLightMipLevels, format);
}

IDirect3DBaseTexture9* EnvironmentMap::LoadTexture(IDirect3DDevice9* device, const TextureData& data,
                                                   const TextureLoadParams& params) {
  CDeviceStateManager* manager = CDeviceStateManager::Instance();
  std::string extension = Extension(params.name);
  // Uppercased, so any spelling of ".dds" takes the cube-file path.
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  if (extension == ".DDS") {
    // A whole cube in one file; the map takes over the reference of its creation.
    IDirect3DCubeTexture9* cube = nullptr;
    const HRESULT hr = manager->CreateCubeTextureFromFileInMemory(data.data, data.size, &cube);
    if (FAILED(hr)) {
      cube = nullptr;
      LogMessage("Error loading texture %s: %s\n", params.name.c_str(), DXGetErrorString(hr));
    } else if (cube) {
      CResourceManager::Instance()->AddTexture(params.name, cube);
    }
    // Replaces any cube the map held before, giving back the map's reference to it.
    if (m_pCubeTexture) m_pCubeTexture->Release();
    m_pCubeTexture = cube;
    // The registry takes its own reference; after a failure a null cube clears the entry.
    // Returning null keeps the cube out of m_textures and the scene cache.
    GetCubeRegistry().Set(m_name, cube);
    return nullptr;
  }

  // One picture per name: with more than six names the first is only the map's own texture.
  if (m_bCubeComplete) return nullptr;
  // With more than six names, name 0 is only the map's own picture and names 1-6 are faces;
  // otherwise name 0 is both the picture and face +X. Example: with seven names, name 3 maps to
  // face 2, +Y.
  const int shift = params.frameCount > 6 ? 1 : 0;
  const D3DFORMAT format = PickOpaqueTextureFormat(device);
  IDirect3DTexture9* picture = nullptr;
  // The first name is always loaded as a single-level 2D picture with the opaque format and the
  // requested size.
  if (params.frameIndex == 0) {
    D3DXIMAGE_INFO info = {};
    const HRESULT hr = manager->CreateTextureFromFileInMemoryEx(data.data, data.size, params.width, params.height, 1,
                                                                format, g_dwImageFilter, D3DX_DEFAULT, &info, &picture);
    if (FAILED(hr)) {
      picture = nullptr;
      LogMessage("Error in %s, line %u\n", kTexMapSourceUnit, static_cast<unsigned>(__LINE__));
      LogMessage("Error creating EnvironmentMap %s: %s\n", params.name.c_str(), DXGetErrorString(hr));
    }
    // With a separate picture, name 0 is not also a face.
    if (shift == 1) return picture;
  }

  // Face order follows D3DCUBEMAP_FACES: +X, -X, +Y, -Y, +Z, -Z for 0 to 5.
  const int face = params.frameIndex - shift;
  if (face > D3DCUBEMAP_FACE_NEGATIVE_Z) {
    // Only reached when an earlier face name was missing: nothing beyond the sixth face exists.
    LogMessage("Warning: environment map %s has more pictures than cube faces; skipping %s and the rest\n",
               m_name.c_str(), params.name.c_str());
    m_bCubeComplete = true;
    return picture;
  }

  // The cube is created at the first face, using that face's width as the edge length and the same
  // opaque format, and registered with the resource manager under that face's name.
  if (!m_pCubeTexture) {
    IDirect3DCubeTexture9* cube = nullptr;
    const HRESULT hr = manager->CreateCubeTextureD3DX(params.width, format, &cube);
    if (FAILED(hr) || !cube) {
      LogMessage("Warning: Can't create cube environment map!\n");
      m_bCubeComplete = true;
      // The picture stays the map's own texture (a sphere map) rather than being lost.
      return picture;
    }
    m_pCubeTexture = cube;
    CResourceManager::Instance()->AddTexture(params.name, cube);
  }

  IDirect3DSurface9* surface = nullptr;
  // Only level 0 of the face is filled here.
  HRESULT hr = m_pCubeTexture->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
  if (SUCCEEDED(hr) && surface) {
    // D3DX decodes the file and scales and converts it to the face surface with its default
    // filter.
    hr = D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, data.data, data.size, nullptr, D3DX_DEFAULT, 0,
                                         nullptr);
  }
  // Released on both paths; the cube itself keeps the face.
  if (surface) surface->Release();
  if (FAILED(hr)) {
    LogMessage("Error in %s, line %u\n", kTexMapSourceUnit, static_cast<unsigned>(__LINE__));
    LogMessage("Error: %s\n", DXGetErrorString(hr));
  }
  // Only the -Z face completes the cube and publishes it in the registry; if that name never
  // arrives the cube stays unregistered.
  if (face == D3DCUBEMAP_FACE_NEGATIVE_Z) {
    m_bCubeComplete = true;
    GetCubeRegistry().Set(m_name, m_pCubeTexture);
  }
  // Only name 0 returns the picture; face-only names return null, so m_textures keeps at most the
  // picture.
  return params.frameIndex == 0 ? picture : nullptr;
}
