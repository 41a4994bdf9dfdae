// The shader code our HLSL compiler produces (platform/d3dx9) and CreateVertexShader /
// CreatePixelShader accept besides Direct3D 9 token streams. Platform-internal.
//
// Layout, every field a little-endian uint32, the whole blob a whole number of DWORDs:
//   ShaderBlobHeader, then payloadSize bytes of payload (its layout belongs to the compiler and the
//   gl back end: SPIR-V and reflection), then zero padding up to a multiple of 4 bytes.
// The magic's high word 0x4248 can never be a version token's (0xFFFE vertex, 0xFFFF pixel), so the
// first DWORD tells the two kinds of code apart.
#pragma once

#include <cstdint>

namespace d3d9 {

constexpr uint32_t kShaderBlobMagic = 0x4248534Cu;  // "LSHB" in memory order

enum ShaderBlobStage : uint32_t {
  kShaderBlobVertex = 1,
  kShaderBlobPixel = 2,
};

struct ShaderBlobHeader {
  uint32_t magic;        // kShaderBlobMagic
  uint32_t headerSize;   // sizeof(ShaderBlobHeader): lets the header grow
  uint32_t stage;        // ShaderBlobStage
  uint32_t profile;      // version token of the profile: D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), ...
  uint32_t payloadSize;  // bytes of payload after the header
  uint32_t reserved;     // 0
};
static_assert(sizeof(ShaderBlobHeader) == 24, "blob header is six DWORDs");

// Total size in bytes of a blob (header, payload, padding).
inline uint32_t ShaderBlobSize(const ShaderBlobHeader& h) { return h.headerSize + ((h.payloadSize + 3u) & ~3u); }

}  // namespace d3d9
