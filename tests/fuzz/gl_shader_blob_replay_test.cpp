// The gl shader blob harness's findings: blobs whose payload header claims more than the blob
// holds are refused as damaged, without reading past the blob or reserving memory for counts, and
// a blob whose SPIR-V is damaged is refused before the cross-compiler walks it.
#include "platform/d3d9/gl/gl_shaders.h"
#include "platform/d3d9/shader_blob.h"
#include "platform/d3d9/shader_payload.h"
#include "tests/fuzz/fuzz_case.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct BlobShader : d3d9::Shader {
  d3d9::ObjectBase& Object() override { std::abort(); }
};

// A blob of header, payload header and `tail` zero words, as the harness builds it.
BlobShader MakeBlob(const d3dx::PayloadHeader& payload, size_t tail) {
  d3d9::ShaderBlobHeader header = {};
  header.magic = d3d9::kShaderBlobMagic;
  header.headerSize = sizeof header;
  header.payloadSize = uint32_t(sizeof payload + tail * 4);
  BlobShader shader;
  shader.blob = true;
  shader.code.resize((sizeof header + sizeof payload) / 4 + tail);
  std::memcpy(shader.code.data(), &header, sizeof header);
  std::memcpy(shader.code.data() + sizeof header / 4, &payload, sizeof payload);
  return shader;
}

TEST(GlShaderBlobReplayTest, CountsPastTheBlobAreRefused) {
  struct Case {
    const char* what;
    uint32_t spirvWords, inputCount, outputCount, entryWords;
    const char* error;
  } cases[] = {
      // The entry point's name was skipped before the SPIR-V was checked to fit after it.
      {"entry name past the end", 4, 0, 0, 0x40000000u, "a shader blob with an unknown payload"},
      {"entry name and SPIR-V together past the end", 4, 0, 0, 1, "a shader blob with an unknown payload"},
      // Billions of semantic records were reserved before any was read.
      {"semantic counts past the end", 0, 0x7FFFFFFFu, 0x7FFFFFFFu, 0, "a shader blob with a damaged semantic table"},
  };
  for (const Case& c : cases) {
    d3dx::PayloadHeader payload = {};
    payload.version = d3dx::kPayloadVersion;
    payload.spirvWords = c.spirvWords;
    payload.inputCount = c.inputCount;
    payload.outputCount = c.outputCount;
    payload.globalBinding = ~0u;
    payload.entryWords = c.entryWords;
    BlobShader shader = MakeBlob(payload, 4);
    d3d9::gl::TranslatedShader out;
    std::string error;
    bool refused = true;
    EXPECT_FALSE(d3d9::gl::TranslateBlob(shader, &out, &error, &refused)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_FALSE(refused) << c.what;
  }
}

// The harness's inputs as it wrote them: the first byte picks the stage, the rest is the blob.
TEST(GlShaderBlobReplayTest, DamagedSpirvIsRefusedBeforeTheCrossCompiler) {
  const char* const files[] = {
      "gl_shader_blob_damaged_spirv.bin",  // crashed the cross-compiler
      "gl_shader_blob_member_index.bin",   // a member index of millions: seconds of table growth
      "gl_shader_blob_id_bound.bin",       // an id bound of millions: a second of table growth
  };
  for (const char* file : files) {
    const std::string bytes = fuzzcase::Read(file);
    ASSERT_GT(bytes.size(), 1u) << file;
    BlobShader shader;
    shader.pixel = bytes[0] & 1;
    shader.blob = true;
    shader.code.resize((bytes.size() - 1 + 3) / 4);
    std::memcpy(shader.code.data(), bytes.data() + 1, bytes.size() - 1);
    d3d9::gl::TranslatedShader out;
    std::string error;
    bool refused = true;
    EXPECT_FALSE(d3d9::gl::TranslateBlob(shader, &out, &error, &refused)) << file;
    EXPECT_EQ(error, "a shader blob with invalid SPIR-V") << file;
    EXPECT_FALSE(refused) << file;
  }
}

}  // namespace
