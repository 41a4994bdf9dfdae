// Direct3D formats as OpenGL textures: which internal format holds each, and the conversion of
// a level between the front end's CPU bytes and what GL takes and gives. Colour texels go up as
// pixels::ReadPixel reads them, so both back ends sample the same values.
#pragma once

#include "platform/d3d9/gl/gl_api.h"
#include "platform/d3d9/objects.h"

#include <vector>

namespace d3d9::gl {

enum class Path {
  Bgra8,       // A8R8G8B8 / X8R8G8B8: the bytes as they are
  Unorm8,      // through ReadPixel into 8-bit RGBA
  Unorm16,     // through ReadPixel into 16-bit RGBA
  Float,       // through ReadPixel into float RGBA (half or single float textures)
  Compressed,  // DXT blocks as they are
  Signed,      // V8U8, Q8W8V8U8: signed bytes
  Depth,       // float depth and 8-bit stencil
  White,       // a format GL cannot hold: reads opaque white
};

struct GlFormat {
  Path path;
  GLenum internal;
  int channels = 4;  // stored; the others sample as one
};

GlFormat FormatFor(D3DFORMAT format);

// Uploads one level (one face of a cube: `layer` is the face) of the GL texture from `data`.
void UploadLevel(GLuint texture, GLenum target, const GlFormat& format, const SurfaceData& data, UINT level,
                 UINT layer);
// Reads one level back into `data` (colour as WritePixel writes it, depth as floats + stencil).
void ReadLevel(GLuint texture, const GlFormat& format, SurfaceData* data, UINT level, UINT layer);

}  // namespace d3d9::gl
