// Format table and level conversion of the gl back end.
#include "platform/d3d9/gl/gl_formats.h"

#include <cmath>
#include <cstring>

namespace d3d9::gl {

namespace {

// Packed formats carry alpha exactly when their alpha field has bits (bits[3] nonzero); every
// other kind counts as having alpha only with four channels.
bool HasAlpha(const pixels::FormatInfo& info) {
  if (info.kind == pixels::Kind::Packed) return info.bits[3] != 0;
  return info.channels == 4;
}

// One- and two-channel formats keep only their channels, so GPU writes leave no others behind.
GlFormat ByChannels(Path path, int channels, GLenum one, GLenum two, GLenum four) {
  // Any channel count other than 1 or 2 (three or four) takes the four-channel format and the
  // default `channels` of 4.
  if (channels == 1) return {path, one, 1};
  if (channels == 2) return {path, two, 2};
  return {path, four};
}

// Clamps to [0, 1] before scaling and rounds to nearest, so 0.5 at 255 gives lround(127.5) = 128,
// and -0.2 gives 0.
uint32_t Unorm(float v, float max) { return (uint32_t)std::lround(std::min(std::max(v, 0.f), 1.f) * max); }

}  // namespace

GlFormat FormatFor(D3DFORMAT format) {
  const pixels::FormatInfo* info = pixels::Info(format);
  // A format the pixels table does not describe becomes White and samples as opaque white.
  if (!info) return {Path::White, GL_RGBA8};
  // These cases are matched before the table's kind, so the formats they name never go through
  // ReadPixel.
  switch (format) {
    case D3DFMT_A8R8G8B8: return {Path::Bgra8, GL_RGBA8};
    case D3DFMT_X8R8G8B8: return {Path::Bgra8, GL_RGB8};  // destination alpha reads 1, as on Direct3D
    case D3DFMT_DXT1: return {Path::Compressed, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: return {Path::Compressed, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT};
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return {Path::Compressed, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
    case D3DFMT_V8U8:
    case D3DFMT_Q8W8V8U8: return {Path::Signed, GL_RGBA8_SNORM};
    default: break;
  }
  switch (info->kind) {
    case pixels::Kind::Packed: {
      // A packed format with any colour field wider than 8 bits goes to 16-bit storage: 10-bit
      // colour fields give RGBA16 (or RGB16 without alpha), while 5/6/5 fields give RGB8.
      const bool wide = info->bits[0] > 8 || info->bits[1] > 8 || info->bits[2] > 8;
      if (wide) return {Path::Unorm16, HasAlpha(*info) ? GLenum(GL_RGBA16) : GLenum(GL_RGB16)};
      return {Path::Unorm8, HasAlpha(*info) ? GLenum(GL_RGBA8) : GLenum(GL_RGB8)};
    }
    case pixels::Kind::Unorm16: return ByChannels(Path::Unorm16, info->channels, GL_R16, GL_RG16, GL_RGBA16);
    case pixels::Kind::Float16: return ByChannels(Path::Float, info->channels, GL_R16F, GL_RG16F, GL_RGBA16F);
    case pixels::Kind::Float32: return ByChannels(Path::Float, info->channels, GL_R32F, GL_RG32F, GL_RGBA32F);
    // Always depth plus stencil, matching the two-word texel that UploadLevel and ReadLevel build.
    case pixels::Kind::Depth: return {Path::Depth, GL_DEPTH32F_STENCIL8};
    default: return {Path::White, GL_RGBA8};
  }
}

void UploadLevel(GLuint texture, GLenum target, const GlFormat& format, const SurfaceData& data, UINT level,
                 UINT layer) {
  const UINT w = data.width, h = data.height;
  const bool cube = target == GL_TEXTURE_CUBE_MAP;
  // Rows are read byte-aligned and tightly packed unless a path sets a row length, and each path
  // that sets one puts it back to 0 afterwards.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  auto put = [&](GLenum fmt, GLenum type, const void* bytes) {
    if (cube) glTextureSubImage3D(texture, (GLint)level, 0, 0, (GLint)layer, (GLsizei)w, (GLsizei)h, 1, fmt, type, bytes);
    else glTextureSubImage2D(texture, (GLint)level, 0, 0, (GLsizei)w, (GLsizei)h, fmt, type, bytes);
  };
  const pixels::FormatInfo* info = pixels::Info(data.format);
  switch (format.path) {
    case Path::Bgra8: {
      const UINT bpp = 4;
      // A pitch of exactly four bytes per texel needs no row length. Otherwise the row length is
      // given in texels: width 100 with pitch 416 gives 104, and GL skips the padding.
      if (data.pitch == w * bpp) {
        put(GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, data.bytes.data());
      } else {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(data.pitch / bpp));
        put(GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, data.bytes.data());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      }
      return;
    }
    case Path::Compressed: {
      // RowBytes and RowCount count block rows here. Each row is copied out of the pitched source,
      // so the image size passed is exactly rowBytes * rows.
      const UINT rowBytes = pixels::RowBytes(data.format, w);
      const UINT rows = pixels::RowCount(data.format, h);
      std::vector<BYTE> packed((size_t)rowBytes * rows);
      for (UINT y = 0; y < rows; ++y)
        std::memcpy(packed.data() + (size_t)y * rowBytes, data.bytes.data() + (size_t)y * data.pitch, rowBytes);
      if (cube)
        glCompressedTextureSubImage3D(texture, (GLint)level, 0, 0, (GLint)layer, (GLsizei)w, (GLsizei)h, 1,
                                      format.internal, (GLsizei)packed.size(), packed.data());
      else
        glCompressedTextureSubImage2D(texture, (GLint)level, 0, 0, (GLsizei)w, (GLsizei)h, format.internal,
                                      (GLsizei)packed.size(), packed.data());
      return;
    }
    case Path::Signed: {
      std::vector<int8_t> out((size_t)w * h * 4);
      for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
          int8_t* o = &out[((size_t)y * w + x) * 4];
          // V8U8 has two signed bytes per texel, which become R and G. B and A are set to 127, the
          // SNORM value 1.0. Q8W8V8U8's four bytes are copied unchanged.
          if (data.format == D3DFMT_V8U8) {
            const BYTE* p = data.bytes.data() + (size_t)y * data.pitch + x * 2;
            o[0] = (int8_t)p[0], o[1] = (int8_t)p[1], o[2] = 127, o[3] = 127;
          } else {
            std::memcpy(o, data.bytes.data() + (size_t)y * data.pitch + x * 4, 4);
          }
        }
      put(GL_RGBA, GL_BYTE, out.data());
      return;
    }
    case Path::Depth: {
      // GL_FLOAT_32_UNSIGNED_INT_24_8_REV: the float depth, then a word with the stencil in its low byte.
      std::vector<uint32_t> out((size_t)w * h * 2);
      // The depth float's bits go into the first word as they are. The stencil byte widens into
      // the second word with its upper bits zero.
      for (size_t i = 0; i < (size_t)w * h; ++i) {
        std::memcpy(&out[i * 2], &data.depth[i], 4);
        out[i * 2 + 1] = data.stencil[i];
      }
      put(GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, out.data());
      return;
    }
    case Path::White: {
      // The source bytes are ignored: w*h texels of 0xFF are uploaded.
      std::vector<BYTE> out((size_t)w * h * 4, 0xFF);
      put(GL_RGBA, GL_UNSIGNED_BYTE, out.data());
      return;
    }
    default: break;
  }
  // Through ReadPixel.
  std::vector<float> rgba((size_t)w * h * 4);
  // The remaining paths (Unorm8, Unorm16, Float) decode each texel to float RGBA. Each texel
  // advances by info->bytes and each row by data.pitch.
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x)
      pixels::ReadPixel(*info, data.bytes.data() + (size_t)y * data.pitch + (size_t)x * info->bytes,
                        &rgba[((size_t)y * w + x) * 4]);
  // Float data goes up unchanged. The 16- and 8-bit paths clamp and round each component through
  // Unorm.
  if (format.path == Path::Float) {
    put(GL_RGBA, GL_FLOAT, rgba.data());
  } else if (format.path == Path::Unorm16) {
    std::vector<uint16_t> out(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) out[i] = (uint16_t)Unorm(rgba[i], 65535.f);
    put(GL_RGBA, GL_UNSIGNED_SHORT, out.data());
  } else {
    std::vector<BYTE> out(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) out[i] = (BYTE)Unorm(rgba[i], 255.f);
    put(GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  }
}

void ReadLevel(GLuint texture, const GlFormat& format, SurfaceData* data, UINT level, UINT layer) {
  const UINT w = data->width, h = data->height;
  // The pack state mirrors the upload: tight rows unless a path sets a row length, which it resets
  // to 0.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  auto get = [&](GLenum fmt, GLenum type, size_t bytes, void* out) {
    glGetTextureSubImage(texture, (GLint)level, 0, 0, (GLint)layer, (GLsizei)w, (GLsizei)h, 1, fmt, type,
                         (GLsizei)bytes, out);
  };
  // The reverse of the depth upload: the float is copied back and only the low byte of the second
  // word is kept as stencil.
  if (format.path == Path::Depth) {
    std::vector<uint32_t> in((size_t)w * h * 2);
    get(GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, in.size() * 4, in.data());
    for (size_t i = 0; i < (size_t)w * h; ++i) {
      std::memcpy(&data->depth[i], &in[i * 2], 4);
      data->stencil[i] = (BYTE)(in[i * 2 + 1] & 0xFF);
    }
    return;
  }
  if (format.path == Path::Bgra8) {
    // Reads straight into the pitched bytes with a row length of pitch / 4 texels, so the padding
    // between rows stays as it was.
    glPixelStorei(GL_PACK_ROW_LENGTH, (GLint)(data->pitch / 4));
    get(GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, (size_t)data->pitch * h, data->bytes.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return;  // an RGB8 texture reads alpha 1: X8R8G8B8's unused byte comes out 0xFF
  }
  // Compressed, Signed and White levels are not read back, and `data` keeps its previous contents.
  if (format.path != Path::Unorm8 && format.path != Path::Unorm16 && format.path != Path::Float) return;
  const pixels::FormatInfo* info = pixels::Info(data->format);
  std::vector<float> rgba((size_t)w * h * 4);
  get(GL_RGBA, GL_FLOAT, rgba.size() * 4, rgba.data());
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x)
      pixels::WritePixel(*info, data->bytes.data() + (size_t)y * data->pitch + (size_t)x * info->bytes,
                         &rgba[((size_t)y * w + x) * 4]);
}

}  // namespace d3d9::gl
