// The gl back end's translation of Direct3D 9 token streams (MojoShader's GLSL profile and our
// rewriting of its text); needs no GL context. Input starting "vs" or "ps" is assembly text, made
// into tokens first (so mutations reach the translation with streams the front end accepts);
// otherwise the first byte picks the stage and the rest are tokens, ended for the front end's
// check as the caller's buffer would be.
#include "platform/d3d9/gl/gl_shaders.h"
#include "platform/d3d9/shader_blob.h"

#include <d3dx9shader.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FuzzShader : d3d9::Shader {
  d3d9::ObjectBase& Object() override { std::abort(); }  // the translation never asks for it
};

void Translate(std::vector<DWORD> words, bool pixel) {
  // Like the device's callers, this hands over a stream with no length: a blob is read as long as its
  // header says, so blobs belong to the gl_shader_blob harness, which builds whole ones.
  if (!words.empty() && words[0] == d3d9::kShaderBlobMagic) return;
  // The stream's walk trusts the lengths of comments (up to 0x7FFF words) and instructions, as the
  // device's does; a caller's stream ends where they say, so the end tokens reach past any jump.
  words.resize(words.size() + 0x8000, 0x0000FFFF);
  FuzzShader shader;
  shader.pixel = pixel;
  if (FAILED(d3d9::CheckShaderCode(words.data(), pixel, &shader.code, &shader.version, &shader.blob)) || shader.blob)
    return;
  d3d9::gl::TranslatedShader out;
  std::string error;
  d3d9::gl::TranslateTokens(shader, &out, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if ((data[0] == 'v' || data[0] == 'p') && data[1] == 's') {
    // Through the layer's assembler, which refuses the texts MojoShader's own would hang on.
    ID3DXBuffer* code = nullptr;
    if (SUCCEEDED(D3DXAssembleShader(reinterpret_cast<const char*>(data), (UINT)size, nullptr, nullptr, 0, &code,
                                     nullptr)) &&
        code) {
      std::vector<DWORD> words(code->GetBufferSize() / 4);
      std::memcpy(words.data(), code->GetBufferPointer(), words.size() * 4);
      Translate(words, data[0] == 'p');
    }
    if (code) code->Release();
    return 0;
  }
  std::vector<DWORD> words((size - 1 + 3) / 4);
  std::memcpy(words.data(), data + 1, size - 1);
  Translate(words, data[0] & 1);
  return 0;
}
