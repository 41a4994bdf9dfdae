// D3DXCompileShader on any HLSL text (a scene folder's shaders come from outside): a compiled
// shader or a failure with located messages, never a crash (one of the compiler's own stays in the
// helper process it runs in). The profile and a define follow the input's size, so a seed keeps its
// text.
#include <d3dx9.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kProfiles[] = {"vs_2_0", "ps_2_0", "vs_3_0", "ps_3_0"};
  const D3DXMACRO macros[] = {{size & 4 ? "USE_LIGHT" : nullptr, "1"}, {nullptr, nullptr}};
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  D3DXCompileShader(reinterpret_cast<const char*>(data), UINT(size), macros, nullptr, "main", kProfiles[size & 3], 0,
                    &code, &errors, nullptr);
  if (code) code->Release();
  if (errors) errors->Release();
  return 0;
}
