// The payload of a compiled HLSL shader blob (after d3d9::ShaderBlobHeader, beside it in
// shader_blob.h): the SPIR-V and the reflection a back end needs to feed it Direct3D 9 registers.
// Written by D3DXCompileShader, read by back ends that run the SPIR-V and by the effect framework
// (ReadPayload). Platform-internal.
//
// Layout, every field a little-endian uint32:
//   PayloadHeader
//   SPIR-V words                                        (spirvWords)
//   ConstantRecord x constantCount, each followed by its name
//   SamplerRecord  x samplerCount,  each followed by its name
//   IoRecord       x inputCount + outputCount (inputs first), each followed by its semantic text
// A name is a zero-terminated string padded with zeros to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3dx {

constexpr uint32_t kPayloadVersion = 1;

struct PayloadHeader {
  uint32_t version;  // kPayloadVersion
  uint32_t spirvWords;
  uint32_t constantCount;
  uint32_t samplerCount;
  uint32_t inputCount;
  uint32_t outputCount;
  uint32_t globalBinding;  // descriptor binding of the "$Global" uniform block (~0u: none)
  uint32_t entryWords;     // 0: the SPIR-V entry point is "main"; else words of its name after the header
};

enum RegisterSet : uint32_t { kRegisterFloat4 = 0, kRegisterInt4 = 1, kRegisterBool = 2 };

// One global constant: where Direct3D 9 puts it and where the SPIR-V block reads it.
struct ConstantRecord {
  uint32_t registerSet;    // RegisterSet
  uint32_t registerIndex;  // first register (cN): blockOffset / 16
  uint32_t registerCount;  // registers it spans, as Direct3D 9 packs it
  uint32_t rows, columns;  // as declared in HLSL (1 x 4 for float4, 4 x 3 for float4x3)
  uint32_t elements;       // array elements (1 for a single value)
  uint32_t blockOffset;    // byte offset in "$Global"
  uint32_t nameBytes;      // padded size of the name that follows
};

enum SamplerType : uint32_t { kSampler2D = 0, kSamplerCube = 1, kSampler3D = 2, kSamplerGeneric = 3 };

struct SamplerRecord {
  uint32_t samplerIndex;  // sN: the descriptor binding
  uint32_t type;          // SamplerType: the dimension the sampler is declared or used with
  uint32_t nameBytes;
};

struct IoRecord {
  uint32_t location;    // SPIR-V Location
  uint32_t usage;       // D3DDECLUSAGE (POSITION, PSIZE, COLOR, TEXCOORD, ...); VPOS and VFACE: kUsageVpos, kUsageVface
  uint32_t usageIndex;  // the semantic's number (TEXCOORD3: 3)
  uint32_t nameBytes;   // the semantic text as written follows
};
constexpr uint32_t kUsageVpos = 0x100;
constexpr uint32_t kUsageVface = 0x101;
constexpr uint32_t kUsageUnknown = 0xFFFF;

struct PayloadConstant {
  ConstantRecord record;
  std::string name;
};
struct PayloadSampler {
  SamplerRecord record;
  std::string name;
};
struct PayloadIo {
  IoRecord record;
  std::string semantic;
};

// A blob's payload as read: every count checked against the words that remain, so a damaged
// blob is refused without reading past it or reserving memory for its counts.
struct Payload {
  uint32_t profile = 0;  // the blob header's version token
  PayloadHeader header = {};
  std::vector<uint32_t> spirv;
  std::vector<PayloadConstant> constants;
  std::vector<PayloadSampler> samplers;
  std::vector<PayloadIo> io;  // inputs first
};

// Reads a whole blob (d3d9::ShaderBlobHeader and payload) of `words` DWORDs; false with *error
// saying which part is damaged.
bool ReadPayload(const uint32_t* blob, size_t words, Payload* out, std::string* error);

}  // namespace d3dx
