// The one reader of the compiled blob's payload (shader_payload.h).
#include "platform/d3d9/shader_payload.h"

#include "platform/d3d9/shader_blob.h"

#include <cstring>

namespace d3dx {
namespace {

template <class T>
bool Read(const uint32_t*& at, const uint32_t* end, T* out) {
  const size_t words = sizeof(T) / 4;
  if ((size_t)(end - at) < words) return false;
  std::memcpy(out, at, sizeof(T));
  at += words;
  return true;
}

bool ReadName(const uint32_t*& at, const uint32_t* end, uint32_t bytes, std::string* name) {
  if (bytes % 4 || (size_t)(end - at) < bytes / 4) return false;
  const char* text = reinterpret_cast<const char*>(at);
  *name = std::string(text, strnlen(text, bytes));
  at += bytes / 4;
  return true;
}

// Each record takes at least its own words: a count larger than what remains is damage.
template <class Record>
bool CountFits(uint64_t count, const uint32_t* at, const uint32_t* end) {
  return count <= (uint64_t)(end - at) / (sizeof(Record) / 4);
}

}  // namespace

bool ReadPayload(const uint32_t* blob, size_t words, Payload* out, std::string* error) {
  *out = Payload();
  d3d9::ShaderBlobHeader header;
  if (words * 4 < sizeof header) {
    *error = "a shader blob too short for its header";
    return false;
  }
  std::memcpy(&header, blob, sizeof header);
  if (header.headerSize % 4 || header.headerSize / 4 > words || header.payloadSize / 4 > words - header.headerSize / 4) {
    *error = "a shader blob whose payload runs past its end";
    return false;
  }
  const uint32_t* at = blob + header.headerSize / 4;
  const uint32_t* end = at + header.payloadSize / 4;
  out->profile = header.profile;
  PayloadHeader& ph = out->header;
  // The entry point's name is skipped, so it and the SPIR-V must both fit.
  if (!Read(at, end, &ph) || ph.version != kPayloadVersion ||
      (uint64_t)(end - at) < (uint64_t)ph.entryWords + ph.spirvWords) {
    *error = "a shader blob with an unknown payload";
    return false;
  }
  at += ph.entryWords;
  out->spirv.assign(at, at + ph.spirvWords);
  at += ph.spirvWords;
  if (!CountFits<ConstantRecord>(ph.constantCount, at, end)) {
    *error = "a shader blob with a damaged constant table";
    return false;
  }
  out->constants.resize(ph.constantCount);
  for (PayloadConstant& c : out->constants)
    if (!Read(at, end, &c.record) || !ReadName(at, end, c.record.nameBytes, &c.name)) {
      *error = "a shader blob with a damaged constant table";
      return false;
    }
  if (!CountFits<SamplerRecord>(ph.samplerCount, at, end)) {
    *error = "a shader blob with a damaged sampler table";
    return false;
  }
  out->samplers.resize(ph.samplerCount);
  for (PayloadSampler& s : out->samplers)
    if (!Read(at, end, &s.record) || !ReadName(at, end, s.record.nameBytes, &s.name)) {
      *error = "a shader blob with a damaged sampler table";
      return false;
    }
  const uint64_t ioCount = (uint64_t)ph.inputCount + ph.outputCount;
  if (!CountFits<IoRecord>(ioCount, at, end)) {
    *error = "a shader blob with a damaged semantic table";
    return false;
  }
  out->io.resize(ioCount);
  for (PayloadIo& io : out->io)
    if (!Read(at, end, &io.record) || !ReadName(at, end, io.record.nameBytes, &io.semantic)) {
      *error = "a shader blob with a damaged semantic table";
      return false;
    }
  return true;
}

}  // namespace d3dx
