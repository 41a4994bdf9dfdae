// Image files into ImageFile: DDS through our reader, PNG, JPEG, TGA and BMP through stb_image.
// stb images are kept as A8R8G8B8 whatever their channels; the format they report follows D3DX:
// A8R8G8B8 with alpha, X8R8G8B8 (R8G8B8 for 24-bit BMP and TGA) without, L8 and A8L8 for grey.
#include "platform/d3dx9/image.h"

#include "platform/d3dx9/d3dx_common.h"

#include <stb_image.h>

#include <climits>
#include <cstring>

namespace d3dx {
namespace {

D3DXIMAGE_FILEFORMAT SniffFileFormat(const BYTE* p, size_t size) {
  if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return D3DXIFF_PNG;
  if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return D3DXIFF_JPG;
  if (size >= 2 && p[0] == 'B' && p[1] == 'M') return D3DXIFF_BMP;
  return D3DXIFF_TGA;  // TGA has no signature: stb tells by its header
}

}  // namespace

HRESULT DecodeImageFile(const void* data, size_t size, ImageFile* out) {
  if (!data || size == 0) {
    LogBadInput("image refused: no bytes");
    return D3DXERR_INVALIDDATA;
  }
  const BYTE* bytes = static_cast<const BYTE*>(data);
  if (LooksLikeDds(bytes, size)) return ParseDds(bytes, size, out);
  if (size > size_t(INT_MAX)) {
    LogBadInput("image refused: %zu bytes is too large", size);
    return D3DXERR_INVALIDDATA;
  }
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, int(size), &width, &height, &channels)) {
    LogBadInput("image refused: unknown or broken file (%s)", stbi_failure_reason());
    return D3DXERR_INVALIDDATA;
  }
  if (width <= 0 || height <= 0 || UINT(width) > kMaxImageSize || UINT(height) > kMaxImageSize) {
    LogBadInput("image refused: %d x %d is outside 1..16384", width, height);
    return D3DXERR_INVALIDDATA;
  }
  stbi_uc* rgba = stbi_load_from_memory(bytes, int(size), &width, &height, &channels, 4);
  if (!rgba) {
    LogBadInput("image refused: broken file (%s)", stbi_failure_reason());
    return D3DXERR_INVALIDDATA;
  }
  const D3DXIMAGE_FILEFORMAT fileFormat = SniffFileFormat(bytes, size);
  D3DFORMAT reported = D3DFMT_A8R8G8B8;
  if (channels == 1) reported = D3DFMT_L8;
  else if (channels == 2) reported = D3DFMT_A8L8;
  else if (channels == 3) reported = (fileFormat == D3DXIFF_BMP || fileFormat == D3DXIFF_TGA) ? D3DFMT_R8G8B8
                                                                                             : D3DFMT_X8R8G8B8;
  out->info = {UINT(width), UINT(height), 1, 1, reported, D3DRTYPE_TEXTURE, fileFormat};
  out->storage = D3DFMT_A8R8G8B8;
  out->faces = 1;
  out->levels = 1;
  out->surfaces.assign(1, ImageSurface());
  ImageSurface& s = out->surfaces[0];
  s.width = UINT(width);
  s.height = UINT(height);
  s.pitch = s.width * 4;
  s.bytes.resize(size_t(s.pitch) * s.height);
  // RGBA bytes to A8R8G8B8 (B, G, R, A in memory).
  const size_t count = size_t(s.width) * s.height;
  for (size_t i = 0; i < count; ++i) {
    s.bytes[4 * i + 0] = rgba[4 * i + 2];
    s.bytes[4 * i + 1] = rgba[4 * i + 1];
    s.bytes[4 * i + 2] = rgba[4 * i + 0];
    s.bytes[4 * i + 3] = rgba[4 * i + 3];
  }
  stbi_image_free(rgba);
  return S_OK;
}

}  // namespace d3dx
