// Shader code accepted by CreateVertexShader / CreatePixelShader: a Direct3D 9 token stream of the
// stage (version token, instructions, end token), checked by MojoShader's parser, or the blob of
// our HLSL compiler (shader_blob.h), checked by its header.
#include "platform/d3d9/objects.h"
#include "platform/d3d9/shader_blob.h"

#include <mojoshader.h>

#include <cstring>

namespace d3d9 {

namespace {

constexpr size_t kMaxTokens = 1u << 20;  // 4 MiB: far beyond any shader model 3 program

// Tokens up to and including the end token; 0 when none is found.
size_t TokenStreamLength(const DWORD* f, UINT major) {
  size_t i = 1;
  while (i < kMaxTokens) {
    const DWORD t = f[i];
    if (t == 0x0000FFFF) return i + 1;
    if ((t & 0xFFFF) == D3DSIO_COMMENT) {
      i += 1 + ((t & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT);
    } else if (major >= 2 && !(t & 0x80000000u)) {
      i += 1 + ((t >> 24) & 0xF);  // shader model 2 and later store the instruction length
    } else {
      ++i;
    }
  }
  return 0;
}

}  // namespace

HRESULT CheckShaderCode(const DWORD* f, bool pixel, std::vector<DWORD>* code, DWORD* version, bool* blob) {
  if (!f) return D3DERR_INVALIDCALL;
  if (f[0] == kShaderBlobMagic) {
    ShaderBlobHeader h;
    std::memcpy(&h, f, sizeof(h));
    if (h.headerSize < sizeof(h) || h.headerSize > 4096 || (h.headerSize & 3) || h.payloadSize > (64u << 20))
      return D3DERR_INVALIDCALL;
    if (h.stage != (pixel ? kShaderBlobPixel : kShaderBlobVertex)) return D3DERR_INVALIDCALL;
    if ((h.profile >> 16) != (pixel ? 0xFFFFu : 0xFFFEu)) return D3DERR_INVALIDCALL;
    const size_t words = ShaderBlobSize(h) / 4;
    code->assign(f, f + words);
    *version = h.profile;
    *blob = true;
    return D3D_OK;
  }
  if ((f[0] >> 16) != (pixel ? 0xFFFFu : 0xFFFEu)) return D3DERR_INVALIDCALL;
  const UINT major = D3DSHADER_VERSION_MAJOR(f[0]);
  if (major < 1 || major > 3) return D3DERR_INVALIDCALL;
  const size_t words = TokenStreamLength(f, major);
  if (!words) return D3DERR_INVALIDCALL;
  const MOJOSHADER_parseData* parsed =
      MOJOSHADER_parse(MOJOSHADER_PROFILE_BYTECODE, nullptr, reinterpret_cast<const unsigned char*>(f),
                       (unsigned)(words * 4), nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
  const bool ok = parsed && parsed->error_count == 0 &&
                  parsed->shader_type == (pixel ? MOJOSHADER_TYPE_PIXEL : MOJOSHADER_TYPE_VERTEX);
  MOJOSHADER_freeParseData(parsed);
  if (!ok) return D3DERR_INVALIDCALL;
  code->assign(f, f + words);
  *version = f[0];
  *blob = false;
  return D3D_OK;
}

}  // namespace d3d9
