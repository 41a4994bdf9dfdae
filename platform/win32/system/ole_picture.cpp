// OLE pictures: CreateStreamOnHGlobal and OleLoadPicture over stb's JPEG and BMP decoders, and the
// picture's bilinear Render into a paint surface.
#include <windows.h>
#include <olectl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/system/com_stand_ins.h"
#include "platform/win32/system/image_bounds.h"
#include "platform/win32/user/paint_surface.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384  // a picture beyond it is refused, not allocated
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

using platform::ComObject;

// At 96 pixels an inch, rounded to nearest: 100 pixels give (254000 + 48) / 96 = 2646 HIMETRIC
// units.
LONG ToHimetric(LONG pixels) { return LONG((int64_t(pixels) * 2540 + 48) / 96); }

// Read-only IStream over a global memory block with its own position; GlobalSize is asked on every
// Read and on seeks from the end, so the block's current size always counts.
class GlobalStream final : public ComObject<IStream> {
 public:
  GlobalStream(HGLOBAL block, bool deleteOnRelease)
      : ComObject(IID_IStream), block_(block), deleteOnRelease_(deleteOnRelease) {}

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv) return STG_E_INVALIDPOINTER;
    const SIZE_T size = GlobalSize(block_);
    // A Seek may leave the position past the end; then nothing is left, and Read copies no bytes
    // and returns S_FALSE.
    const SIZE_T left = position_ < size ? size - position_ : 0;
    const ULONG count = ULONG(std::min<SIZE_T>(cb, left));
    if (count) {
      const BYTE* data = static_cast<const BYTE*>(GlobalLock(block_));
      std::memcpy(pv, data + position_, count);
      GlobalUnlock(block_);
    }
    position_ += count;
    if (pcbRead) *pcbRead = count;
    // A short read is S_FALSE rather than an error; OleLoadPicture stops reading on a count of 0.
    return count == cb ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_INVALIDFUNCTION;  // the pictures only read
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    const int64_t base = origin == STREAM_SEEK_SET   ? 0
                         : origin == STREAM_SEEK_CUR ? int64_t(position_)
                         : origin == STREAM_SEEK_END ? int64_t(GlobalSize(block_))
                                                     : -1;
    // An unknown origin gives base -1 and is refused, as is any target before the start; a target
    // past the end is accepted.
    if (base < 0 || base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
    position_ = SIZE_T(base + move.QuadPart);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
  }

 private:
  // The destructor is private, so the object ends only through Release; the block is freed only
  // when the stream was created to delete it on release.
  ~GlobalStream() override {
    if (deleteOnRelease_) GlobalFree(block_);
  }
  HGLOBAL block_;
  bool deleteOnRelease_;
  SIZE_T position_ = 0;
};

// Decoded picture kept as packed RGB in pixels; callers see its size in HIMETRIC, and Render maps
// HIMETRIC source rectangles back to pixels.
class Picture final : public ComObject<IPicture> {
 public:
  Picture(std::vector<BYTE> rgb, LONG width, LONG height)
      : ComObject(IID_IPicture), rgb_(std::move(rgb)), width_(width), height_(height) {}

  HRESULT STDMETHODCALLTYPE get_Width(OLE_XSIZE_HIMETRIC* pWidth) override {
    if (!pWidth) return E_POINTER;
    *pWidth = ToHimetric(width_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Height(OLE_YSIZE_HIMETRIC* pHeight) override {
    if (!pHeight) return E_POINTER;
    *pHeight = ToHimetric(height_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Render(HDC hDC, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                                   OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                                   LPCRECT) override {
    // These extents are divisors below; a zero would make every sample position infinite or
    // undefined.
    if (cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0) return E_INVALIDARG;
    const double himetricWidth = ToHimetric(width_), himetricHeight = ToHimetric(height_);
    // The lambda gets the surface's 32-bit pixel array and size; when no surface can be drawn on
    // for the DC, drawn is false and Render returns E_INVALIDARG.
    const bool drawn = platform::DrawOnPaintSurface(hDC, [&](DWORD* pixels, LONG surfaceWidth, LONG surfaceHeight) {
      // Only the steps that land on the surface: a huge or far-off target costs nothing.
      const int64_t dyBegin = std::max<int64_t>(0, cy > 0 ? -int64_t(y) : int64_t(y) - surfaceHeight);
      // For cy > 0 the rows are y, y+1, and so on; for cy < 0 they run y-1, y-2, mirrored. Only dy
      // whose row lies on the surface is kept: y = -10, cy = 30 and a surface 15 high give dy
      // 10..24, rows 0..14.
      const int64_t dyEnd = std::min<int64_t>(std::abs(int64_t(cy)), cy > 0 ? int64_t(surfaceHeight) - y : int64_t(y));
      const int64_t dxBegin = std::max<int64_t>(0, cx > 0 ? -int64_t(x) : int64_t(x) - surfaceWidth);
      const int64_t dxEnd = std::min<int64_t>(std::abs(int64_t(cx)), cx > 0 ? int64_t(surfaceWidth) - x : int64_t(x));
      for (int64_t dy = dyBegin; dy < dyEnd; ++dy) {
        const int64_t ty = cy > 0 ? y + dy : y - dy - 1;
        // Source y in HIMETRIC counts from the bottom edge; picture rows count from the top.
        const double sourceY = ySrc + (double(dy) + 0.5) / std::abs(double(cy)) * cySrc;
        // himetricHeight minus sourceY turns the bottom-up position into a top-down one;
        // subtracting 0.5 puts whole numbers on pixel centres, as Sample expects.
        const double row = (himetricHeight - sourceY) / himetricHeight * height_ - 0.5;
        for (int64_t dx = dxBegin; dx < dxEnd; ++dx) {
          const int64_t tx = cx > 0 ? x + dx : x - dx - 1;
          const double sourceX = xSrc + (double(dx) + 0.5) / std::abs(double(cx)) * cxSrc;
          const double column = sourceX / himetricWidth * width_ - 0.5;
          // tx and ty are within the surface by the bounds computed above, so the index stays
          // inside the array.
          pixels[size_t(ty) * size_t(surfaceWidth) + size_t(tx)] = Sample(column, row);
        }
      }
    });
    return drawn ? S_OK : E_INVALIDARG;
  }

 private:
  // Bilinear between the four nearest pixels, edges clamped; 0x00RRGGBB.
  DWORD Sample(double column, double row) const {
    // Far outside the picture the edge pixels stand; the clamp also keeps the casts below defined.
    column = std::clamp(column, -1.0, double(width_));
    row = std::clamp(row, -1.0, double(height_));
    const double fx = std::floor(column), fy = std::floor(row);
    const double ax = column - fx, ay = row - fy;
    // At an edge both neighbours clamp to the same pixel, so the blend returns that pixel
    // unchanged.
    const LONG x0 = std::clamp(LONG(fx), LONG(0), width_ - 1), x1 = std::clamp(LONG(fx) + 1, LONG(0), width_ - 1);
    const LONG y0 = std::clamp(LONG(fy), LONG(0), height_ - 1), y1 = std::clamp(LONG(fy) + 1, LONG(0), height_ - 1);
    DWORD result = 0;
    for (int channel = 0; channel < 3; ++channel) {
      const double top = At(x0, y0, channel) * (1 - ax) + At(x1, y0, channel) * ax;
      const double bottom = At(x0, y1, channel) * (1 - ax) + At(x1, y1, channel) * ax;
      const DWORD value = DWORD(std::lround(std::clamp(top * (1 - ay) + bottom * ay, 0.0, 255.0)));
      // Channel 0, red, lands in bits 16..23 and channel 2, blue, in bits 0..7.
      result |= value << (16 - 8 * channel);
    }
    return result;
  }
  // rgb_ is row-major, three bytes a pixel: pixel (2, 1) of a 10-wide picture starts at byte (10 +
  // 2) * 3 = 36.
  double At(LONG x, LONG y, int channel) const { return rgb_[(size_t(y) * size_t(width_) + size_t(x)) * 3 + size_t(channel)]; }

  std::vector<BYTE> rgb_;  // three bytes a pixel, top row first
  LONG width_;
  LONG height_;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  // A null block is replaced by a new empty moveable one, which is freed with the stream only if
  // fDeleteOnRelease was given.
  if (!hGlobal) {
    hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!hGlobal) return E_OUTOFMEMORY;
  }
  *ppstm = new GlobalStream(hGlobal, fDeleteOnRelease != FALSE);
  return S_OK;
}

// Reads the stream into memory, checks the declared size against the bytes, then decodes to RGB
// and hands out the requested interface.
HRESULT OleLoadPicture(LPSTREAM lpstream, LONG lSize, BOOL /*fRunmode*/, REFIID riid, LPVOID* lplpvObj) {
  if (!lplpvObj) return E_POINTER;
  *lplpvObj = nullptr;
  if (!lpstream || lSize < 0) return E_INVALIDARG;
  std::vector<BYTE> bytes;
  BYTE chunk[4096];
  for (;;) {
    ULONG want = sizeof chunk;
    // A positive lSize caps the total read at lSize bytes; 0 reads until the stream returns no
    // bytes or fails.
    if (lSize > 0) want = ULONG(std::min<size_t>(sizeof chunk, size_t(lSize) - bytes.size()));
    if (want == 0) break;
    ULONG got = 0;
    if (FAILED(lpstream->Read(chunk, want, &got)) || got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // stb takes the length as an int, so a larger buffer is refused before the casts below.
  if (bytes.empty() || bytes.size() > size_t(INT32_MAX)) return CTL_E_INVALIDPICTURE;
  int width = 0, height = 0, components = 0;
  // Nothing is decoded (or allocated) for a size the bytes cannot hold.
  if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &width, &height, &components)) return CTL_E_INVALIDPICTURE;
  // Only JPEG and BMP decoders are built in here and stbi_info has accepted the data, so a leading
  // 'B' marks BMP and anything else is treated as JPEG.
  const platform::ImageFileKind kind = bytes[0] == 'B' ? platform::ImageFileKind::kBmp : platform::ImageFileKind::kJpeg;
  std::string why;
  // For BMP the bounds check reads the size from the header itself; the width and height from
  // stbi_info serve JPEG.
  if (!platform::DeclaredImageSizeFits(bytes.data(), bytes.size(), kind, uint64_t(std::max(width, 0)),
                                       uint64_t(std::max(height, 0)), &why)) {
    std::fprintf(stderr, "OleLoadPicture: %s\n", why.c_str());
    return CTL_E_INVALIDPICTURE;
  }
  // Three channels are asked for, so the buffer holds width * height * 3 bytes whatever the file's
  // own component count.
  stbi_uc* rgb = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &components, 3);
  if (!rgb) return CTL_E_INVALIDPICTURE;
  std::vector<BYTE> pixels(rgb, rgb + size_t(width) * size_t(height) * 3);
  stbi_image_free(rgb);
  Picture* picture = new Picture(std::move(pixels), width, height);
  // The caller keeps only the reference QueryInterface gives; the one held here is released, so an
  // unsupported riid leaves nothing alive.
  const HRESULT hr = picture->QueryInterface(riid, lplpvObj);
  picture->Release();
  return hr;
}
