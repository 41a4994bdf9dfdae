// D3DXSaveSurfaceToFileA: a surface (or a rectangle of it) as JPEG (libjpeg, baseline, quality
// 90), BMP (24-bit, bottom-up) or PNG (stb, with alpha when the format has it).
#include "platform/d3dx9/texture.h"

#include "platform/d3d9/test_control.h"
#include "platform/d3dx9/d3dx_common.h"

#include <lumivale/paths.h>

#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <csetjmp>
#include <cstdlib>

#include <jpeglib.h>

namespace d3dx {
namespace {

constexpr int kJpegQuality = 90;

// Pixels as 8-bit R, G, B, A rows, top row first.
struct Rgba8 {
  UINT width = 0, height = 0;
  std::vector<BYTE> bytes;
};

void ToRgba8(const FloatImage& image, Rgba8* out) {
  out->width = image.width;
  out->height = image.height;
  out->bytes.resize(image.px.size());
  for (size_t i = 0; i < image.px.size(); ++i) {
    const float v = image.px[i];
    out->bytes[i] = v > 0.f ? (v >= 1.f ? 255 : BYTE(v * 255.f + 0.5f)) : 0;
  }
}

void AppendLe(std::vector<BYTE>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(BYTE(value >> (8 * i)));
}

std::vector<BYTE> EncodeBmp(const Rgba8& image) {
  const uint32_t rowBytes = (image.width * 3 + 3) & ~3u;
  const uint32_t dataBytes = rowBytes * image.height;
  std::vector<BYTE> out;
  out.reserve(54 + dataBytes);
  out.push_back('B');
  out.push_back('M');
  AppendLe(&out, 54 + dataBytes, 4);
  AppendLe(&out, 0, 4);
  AppendLe(&out, 54, 4);
  AppendLe(&out, 40, 4);  // BITMAPINFOHEADER
  AppendLe(&out, image.width, 4);
  AppendLe(&out, image.height, 4);  // positive: bottom-up
  AppendLe(&out, 1, 2);
  AppendLe(&out, 24, 2);
  AppendLe(&out, 0, 4);  // BI_RGB
  AppendLe(&out, dataBytes, 4);
  AppendLe(&out, 2835, 4);  // 72 dpi
  AppendLe(&out, 2835, 4);
  AppendLe(&out, 0, 4);
  AppendLe(&out, 0, 4);
  for (UINT y = image.height; y-- > 0;) {
    const BYTE* row = &image.bytes[size_t(y) * image.width * 4];
    for (UINT x = 0; x < image.width; ++x) {
      out.push_back(row[4 * x + 2]);
      out.push_back(row[4 * x + 1]);
      out.push_back(row[4 * x + 0]);
    }
    for (uint32_t pad = image.width * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<BYTE>*>(context);
  const BYTE* p = static_cast<const BYTE*>(data);
  out->insert(out->end(), p, p + size);
}

std::vector<BYTE> EncodePng(const Rgba8& image, bool alpha) {
  std::vector<BYTE> rgb;
  const BYTE* pixels = image.bytes.data();
  int channels = 4;
  if (!alpha) {
    rgb.resize(size_t(image.width) * image.height * 3);
    for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i)
      std::memcpy(&rgb[3 * i], &image.bytes[4 * i], 3);
    pixels = rgb.data();
    channels = 3;
  }
  std::vector<BYTE> out;
  if (!stbi_write_png_to_func(AppendBytes, &out, int(image.width), int(image.height), channels, pixels,
                              int(image.width) * channels))
    out.clear();
  return out;
}

struct JpegErrors {
  jpeg_error_mgr manager;
  jmp_buf escape;
};

void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1); }

std::vector<BYTE> EncodeJpeg(const Rgba8& image) {
  std::vector<BYTE> rgb(size_t(image.width) * image.height * 3);
  for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i) std::memcpy(&rgb[3 * i], &image.bytes[4 * i], 3);

  jpeg_compress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegFail;
  unsigned char* buffer = nullptr;
  unsigned long bufferSize = 0;
  std::vector<BYTE> out;
  if (setjmp(errors.escape)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &bufferSize);
  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = &rgb[size_t(info.next_scanline) * image.width * 3];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out.assign(buffer, buffer + bufferSize);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

bool WriteFileBytes(const char* windowsPath, const std::vector<BYTE>& bytes) {
  const std::string path = platform::MapPath(windowsPath);
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace
}  // namespace d3dx

HRESULT WINAPI D3DXSaveSurfaceToFileA(LPCSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat,
                                      LPDIRECT3DSURFACE9 pSrcSurface, const PALETTEENTRY* /*pSrcPalette*/,
                                      const RECT* pSrcRect) {
  d3d9::ScopedUnscripted unscripted;  // the device calls below are ours, not the caller's
  using namespace d3dx;
  if (!pDestFile || !*pDestFile || !pSrcSurface) return D3DERR_INVALIDCALL;
  if (DestFormat != D3DXIFF_JPG && DestFormat != D3DXIFF_BMP && DestFormat != D3DXIFF_PNG) {
    LogBadInput("save refused: image file format %d is not written", int(DestFormat));
    return D3DERR_INVALIDCALL;
  }
  SurfaceReader reader;
  HRESULT hr = reader.Open(pSrcSurface);
  if (FAILED(hr)) return hr;
  const D3DSURFACE_DESC& desc = reader.desc;
  const RECT rect = pSrcRect ? *pSrcRect : RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
  if (rect.left < 0 || rect.top < 0 || rect.right > LONG(desc.Width) || rect.bottom > LONG(desc.Height) ||
      rect.left >= rect.right || rect.top >= rect.bottom)
    return D3DERR_INVALIDCALL;

  FloatImage pixels;
  if (!DecodeToFloats(desc.Format, reader.bits, reader.pitch, UINT(rect.left), UINT(rect.top),
                      UINT(rect.right - rect.left), UINT(rect.bottom - rect.top), &pixels))
    return D3DERR_INVALIDCALL;
  Rgba8 image;
  ToRgba8(pixels, &image);
  std::vector<BYTE> bytes;
  switch (DestFormat) {
    case D3DXIFF_JPG: bytes = EncodeJpeg(image); break;
    case D3DXIFF_BMP: bytes = EncodeBmp(image); break;
    default: bytes = EncodePng(image, FormatHasAlpha(desc.Format)); break;
  }
  if (bytes.empty()) return E_FAIL;
  if (!WriteFileBytes(pDestFile, bytes)) {
    LogBadInput("save failed: cannot write \"%s\"", pDestFile);
    return D3DERR_INVALIDCALL;
  }
  return S_OK;
}
