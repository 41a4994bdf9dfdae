// Image files into ImageFile: DDS through our reader, PNG, JPEG, TGA and BMP through stb_image.
// stb images are kept as A8R8G8B8 whatever their channels; the format they report follows D3DX:
// A8R8G8B8 with alpha, X8R8G8B8 (R8G8B8 for 24-bit BMP and TGA) without, L8 and A8L8 for grey.
#include "platform/d3dx9/image.h"

#include "platform/d3dx9/d3dx_common.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace d3dx {
namespace {

// The file's kind by its signature; TGA has none, so it is what is left when its header's image
// type is one TGA has. Other kinds stb_image knows (GIF, PSD, PIC, PNM, HDR) are not image files
// of this layer: D3DXIFF_FORCE_DWORD.
D3DXIMAGE_FILEFORMAT SniffFileFormat(const BYTE* p, size_t size) {
  auto starts = [&](const char* magic, size_t n) { return size >= n && std::memcmp(p, magic, n) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return D3DXIFF_PNG;
  if (starts("\xFF\xD8\xFF", 3)) return D3DXIFF_JPG;
  if (starts("BM", 2)) return D3DXIFF_BMP;
  if (starts("GIF8", 4) || starts("8BPS", 4) || starts("\x53\x80\xF6\x34", 4) || starts("P5", 2) ||
      starts("P6", 2) || starts("#?", 2))
    return D3DXIFF_FORCE_DWORD;
  if (size >= 3 && p[1] <= 1 && (p[2] == 1 || p[2] == 2 || p[2] == 3 || p[2] == 9 || p[2] == 10 || p[2] == 11))
    return D3DXIFF_TGA;
  return D3DXIFF_FORCE_DWORD;
}

// The declared size against the bytes present (platform::DeclaredImageSizeFits): D3DXERR_INVALIDDATA
// and one log line when the file cannot hold the image it declares.
HRESULT CheckDeclaredSize(const BYTE* data, size_t size, D3DXIMAGE_FILEFORMAT format, UINT width, UINT height) {
  using platform::ImageFileKind;
  const ImageFileKind kind = format == D3DXIFF_TGA   ? ImageFileKind::kTga
                             : format == D3DXIFF_BMP ? ImageFileKind::kBmp
                             : format == D3DXIFF_PNG ? ImageFileKind::kPng
                             : format == D3DXIFF_JPG ? ImageFileKind::kJpeg
                                                     : ImageFileKind::kOther;
  std::string why;
  if (platform::DeclaredImageSizeFits(data, size, kind, width, height, &why)) return S_OK;
  LogBadInput("%s", why.c_str());
  return D3DXERR_INVALIDDATA;
}

}  // namespace

void SurfaceBytes::Free(void* p) { std::free(p); }

void SurfaceBytes::resize(size_t n) {
  if (n == size_) return;
  BYTE* block = static_cast<BYTE*>(std::calloc(n ? n : 1, 1));
  if (!block) throw std::bad_alloc();
  if (size_) std::memcpy(block, data(), std::min(n, size_));
  p_ = std::unique_ptr<BYTE, void (*)(void*)>(block, &SurfaceBytes::Free);
  size_ = n;
}

void SurfaceBytes::assign(const BYTE* begin, const BYTE* end) {
  const size_t n = size_t(end - begin);
  BYTE* block = static_cast<BYTE*>(std::malloc(n ? n : 1));
  if (!block) throw std::bad_alloc();
  if (n) std::memcpy(block, begin, n);
  p_ = std::unique_ptr<BYTE, void (*)(void*)>(block, &SurfaceBytes::Free);
  size_ = n;
}

void SurfaceBytes::Adopt(BYTE* block, size_t n, void (*release)(void*)) {
  p_ = std::unique_ptr<BYTE, void (*)(void*)>(block, release);
  size_ = n;
}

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
  const D3DXIMAGE_FILEFORMAT fileFormat = SniffFileFormat(bytes, size);
  int width = 0, height = 0, channels = 0;
  if (fileFormat == D3DXIFF_FORCE_DWORD || !stbi_info_from_memory(bytes, int(size), &width, &height, &channels)) {
    LogBadInput("image refused: unknown or broken file (%s)",
                fileFormat == D3DXIFF_FORCE_DWORD ? "not DDS, PNG, JPEG, TGA or BMP" : stbi_failure_reason());
    return D3DXERR_INVALIDDATA;
  }
  // Nothing is decoded (or allocated) for a size the bytes cannot hold.
  HRESULT hr = CheckDeclaredSize(bytes, size, fileFormat, UINT(std::max(width, 0)), UINT(std::max(height, 0)));
  if (FAILED(hr)) return hr;
  stbi_uc* rgba = stbi_load_from_memory(bytes, int(size), &width, &height, &channels, 4);
  if (!rgba) {
    LogBadInput("image refused: broken file (%s)", stbi_failure_reason());
    return D3DXERR_INVALIDDATA;
  }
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
  // RGBA bytes to A8R8G8B8 (B, G, R, A in memory), in place; the decoder's block is kept.
  const size_t count = size_t(s.width) * s.height;
  for (size_t i = 0; i < count; ++i) std::swap(rgba[4 * i + 0], rgba[4 * i + 2]);
  s.bytes.Adopt(rgba, count * 4, &stbi_image_free);
  return S_OK;
}

}  // namespace d3dx
