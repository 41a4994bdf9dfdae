// The size an image file declares, checked against the bytes it holds before anything is decoded,
// so that a lying header costs no more work or memory than the bytes given. OLE pictures and D3DX
// images both ask it.
//   TGA   uncompressed: every pixel's bytes; RLE: the packets are walked and must cover the image
//   BMP   uncompressed rows from the pixel offset (the last row's padding may be missing)
//   PNG   the IDAT bytes times deflate's largest ratio (1032:1) must reach the filtered rows
//   JPEG  every 8 x 8 block of the largest component costs at least one bit of entropy-coded data
#include "platform/win32/system/image_bounds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;
constexpr uint64_t kDeflateMaxRatio = 1032;

uint32_t Le16(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const BYTE* p) { return Le16(p) | Le16(p + 2) << 16; }
uint32_t Be32(const BYTE* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool Refuse(std::string* why, const char* format, uint64_t width, uint64_t height, uint64_t needed, size_t present) {
  char line[200];
  std::snprintf(line, sizeof line, "%s file refused: %llu x %llu needs %llu bytes, %zu present", format,
                (unsigned long long)width, (unsigned long long)height, (unsigned long long)needed, present);
  if (why) *why = line;
  return false;
}

bool RefuseSize(std::string* why, const char* format, uint64_t width, uint64_t height) {
  char line[200];
  std::snprintf(line, sizeof line, "%s file refused: %llu x %llu is outside 1..16384 or above 2^28 pixels", format,
                (unsigned long long)width, (unsigned long long)height);
  if (why) *why = line;
  return false;
}

bool SizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

bool CheckTga(const BYTE* p, size_t size, std::string* why) {
  constexpr size_t kHeader = 18;
  if (size < kHeader) return Refuse(why, "TGA", 0, 0, kHeader, size);
  const uint32_t idLength = p[0], mapType = p[1], type = p[2];
  const uint32_t mapLength = Le16(p + 5), mapBits = p[7];
  const uint64_t width = Le16(p + 12), height = Le16(p + 14);
  const uint32_t pixelBits = p[16];
  if (!SizeAllowed(width, height)) return RefuseSize(why, "TGA", width, height);
  const uint64_t pixelBytes = (pixelBits + 7) / 8;
  if (pixelBytes == 0) return Refuse(why, "TGA", width, height, UINT64_MAX, size);
  const uint64_t start = kHeader + idLength + (mapType ? uint64_t(mapLength) * ((mapBits + 7) / 8) : 0);
  const uint64_t pixels = width * height;
  if (type < 9) {
    const uint64_t needed = start + pixels * pixelBytes;
    return needed <= size || Refuse(why, "TGA", width, height, needed, size);
  }
  // RLE: each packet is a count byte and one pixel (repeated) or `count` pixels (raw).
  if (start + (pixels + 127) / 128 * (1 + pixelBytes) > size)
    return Refuse(why, "TGA", width, height, start + (pixels + 127) / 128 * (1 + pixelBytes), size);
  uint64_t at = start, covered = 0;
  while (covered < pixels) {
    if (at >= size) return Refuse(why, "TGA", width, height, at + 1 + pixelBytes, size);
    const uint32_t head = p[at++];
    const uint64_t count = (head & 0x7F) + 1;
    at += (head & 0x80) ? pixelBytes : count * pixelBytes;
    if (at > size) return Refuse(why, "TGA", width, height, at, size);
    covered += count;
  }
  return true;
}

bool CheckBmp(const BYTE* p, size_t size, std::string* why) {
  if (size < 26) return Refuse(why, "BMP", 0, 0, 26, size);
  const uint32_t offset = Le32(p + 10), headerSize = Le32(p + 14);
  uint64_t width, height;
  uint32_t bits, compression = 0;
  if (headerSize == 12) {
    width = Le16(p + 18);
    height = Le16(p + 20);
    bits = Le16(p + 24);
  } else {
    if (size < 34) return Refuse(why, "BMP", 0, 0, 34, size);
    width = uint64_t(std::abs(int64_t(int32_t(Le32(p + 18)))));
    height = uint64_t(std::abs(int64_t(int32_t(Le32(p + 22)))));
    bits = Le16(p + 28);
    compression = Le32(p + 30);
  }
  if (!SizeAllowed(width, height)) return RefuseSize(why, "BMP", width, height);
  // Only BI_RGB and BI_BITFIELDS are read; stb takes a "negative" kind (bit 31 set) for BI_RGB,
  // so every other value is refused here.
  if (compression != 0 && compression != 3) {
    if (why) *why = "BMP file refused: compression kind " + std::to_string(compression) + " is not read";
    return false;
  }
  const uint64_t rowBits = width * bits;
  const uint64_t rowBytes = (rowBits + 31) / 32 * 4;
  const uint64_t needed = std::max<uint64_t>(offset, 14 + uint64_t(headerSize)) + rowBytes * (height - 1) +
                          (rowBits + 7) / 8;
  return needed <= size || Refuse(why, "BMP", width, height, needed, size);
}

bool CheckPng(const BYTE* p, size_t size, std::string* why) {
  constexpr size_t kIhdrEnd = 8 + 8 + 13;
  if (size < kIhdrEnd) return Refuse(why, "PNG", 0, 0, kIhdrEnd, size);
  const uint64_t width = Be32(p + 16), height = Be32(p + 20);
  if (!SizeAllowed(width, height)) return RefuseSize(why, "PNG", width, height);
  const uint32_t depth = p[24], colourType = p[25];
  const uint32_t channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  const uint64_t rawBytes = height * (1 + (width * channels * depth + 7) / 8);
  uint64_t compressed = 0;
  for (size_t at = 8; at + 8 <= size;) {
    const uint64_t length = Be32(p + at);
    if (std::memcmp(p + at + 4, "IDAT", 4) == 0) {
      // The decoder reserves a data chunk's declared length before reading it: a few bytes could
      // claim gigabytes. Such a file is refused by the decoder anyway once its bytes run out.
      if (length > size - at - 8) return Refuse(why, "PNG", width, height, at + 12 + length, size);
      compressed += length;
    }
    if (std::memcmp(p + at + 4, "IEND", 4) == 0) break;
    at += std::min<uint64_t>(12 + length, size - at);
  }
  const uint64_t needed = (rawBytes + kDeflateMaxRatio - 1) / kDeflateMaxRatio;
  return compressed >= needed || Refuse(why, "PNG", width, height, needed, size);
}

bool CheckJpeg(size_t size, uint64_t width, uint64_t height, std::string* why) {
  if (!SizeAllowed(width, height)) return RefuseSize(why, "JPEG", width, height);
  const uint64_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
  const uint64_t needed = (blocks + 7) / 8;
  return needed <= size || Refuse(why, "JPEG", width, height, needed, size);
}

}  // namespace

bool DeclaredImageSizeFits(const BYTE* data, size_t size, ImageFileKind kind, uint64_t width, uint64_t height,
                           std::string* why) {
  switch (kind) {
    case ImageFileKind::kTga: return CheckTga(data, size, why);
    case ImageFileKind::kBmp: return CheckBmp(data, size, why);
    case ImageFileKind::kPng: return CheckPng(data, size, why);
    case ImageFileKind::kJpeg: return CheckJpeg(size, width, height, why);
    default: return SizeAllowed(width, height) || RefuseSize(why, "image", width, height);
  }
}

}  // namespace platform
