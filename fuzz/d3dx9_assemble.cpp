// D3DXAssembleShader on any text: a token stream or D3DXERR_INVALIDDATA with an error buffer,
// never a crash.
#include <d3dx9.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const DWORD flags = (size % 2) ? D3DXSHADER_SKIPVALIDATION : 0;
  D3DXAssembleShader(reinterpret_cast<const char*>(data), UINT(size), nullptr, nullptr, flags, &code, &errors);
  if (code) code->Release();
  if (errors) errors->Release();
  return 0;
}
