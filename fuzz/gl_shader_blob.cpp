// The gl back end's reader of our compiled shader blobs (header, payload, constant table, SPIR-V
// through SPIRV-Cross); needs no GL context. The first byte picks the stage.
#include "platform/d3d9/gl/gl_shaders.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct FuzzShader : d3d9::Shader {
  d3d9::ObjectBase& Object() override { std::abort(); }  // the reader never asks for it
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FuzzShader shader;
  shader.pixel = data[0] & 1;
  shader.blob = true;
  shader.code.resize((size - 1 + 3) / 4);
  if (size > 1) std::memcpy(shader.code.data(), data + 1, size - 1);
  d3d9::gl::TranslatedShader out;
  std::string error;
  bool refused = false;
  d3d9::gl::TranslateBlob(shader, &out, &error, &refused);
  return 0;
}
