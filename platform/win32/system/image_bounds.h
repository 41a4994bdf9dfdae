// Whether an image file's bytes can hold the image its header declares, asked before decoding
// (OLE pictures here, D3DX images above). Platform-internal.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace platform {

// The largest width or height an image may declare.
constexpr uint32_t kMaxImageSide = 16384;

enum class ImageFileKind { kOther, kTga, kBmp, kPng, kJpeg };

// False, with the one-line reason in `why`, when the file cannot hold the width x height image it
// declares or that size is outside 1..kMaxImageSide or above 2^28 pixels. TGA, BMP and PNG sizes are
// read from the header; `width` and `height` (the decoder's reading) serve JPEG and other kinds.
bool DeclaredImageSizeFits(const BYTE* data, size_t size, ImageFileKind kind, uint64_t width, uint64_t height,
                           std::string* why);

}  // namespace platform
