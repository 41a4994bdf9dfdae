// D3DXAssembleShader and its file and resource forms: Direct3D 9 shader assembly through
// MojoShader's assembler ("vs.1.1", "ps.1.1", "ps_2_0", ...); the code is the token stream.
// Errors come back as "memory(line,1): error: message" lines.
#include "platform/d3dx9/d3dx_common.h"
#include "platform/d3dx9/shader_errors.h"

#include <d3dx9shader.h>

#include <mojoshader.h>

#include <cstring>
#include <string>
#include <vector>

namespace d3dx {
namespace {

HRESULT Assemble(const char* text, size_t length, const D3DXMACRO* defines, LPD3DXBUFFER* ppShader,
                 LPD3DXBUFFER* ppErrorMsgs) {
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  std::vector<MOJOSHADER_preprocessorDefine> macros;
  for (const D3DXMACRO* m = defines; m && m->Name; ++m) macros.push_back({m->Name, m->Definition ? m->Definition : "1"});
  const MOJOSHADER_parseData* data =
      MOJOSHADER_assemble("memory", text, unsigned(length), nullptr, 0, nullptr, 0, macros.data(),
                          unsigned(macros.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!data) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  if (data->error_count > 0 || !data->output || data->output_len < 4) {
    std::string messages;
    for (int i = 0; i < data->error_count; ++i) {
      const MOJOSHADER_error& e = data->errors[i];
      std::string line = "memory(" + std::to_string(e.error_position > 0 ? e.error_position : 1) + ",1): error: ";
      messages += line + (e.error ? e.error : "assembly failed") + "\n";
    }
    if (messages.empty()) messages = "memory(1,1): error: assembly failed\n";
    if (ppErrorMsgs) *ppErrorMsgs = MakeTextBuffer(messages);
    hr = E_FAIL;
  } else if (ppShader) {
    *ppShader = MakeBuffer(data->output, size_t(data->output_len));
    if (!*ppShader) hr = E_OUTOFMEMORY;
  }
  MOJOSHADER_freeParseData(data);
  return hr;
}

}  // namespace
}  // namespace d3dx

HRESULT WINAPI D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                  LPD3DXINCLUDE /*pInclude*/, DWORD /*Flags*/, LPD3DXBUFFER* ppShader,
                                  LPD3DXBUFFER* ppErrorMsgs) {
  if (!pSrcData) return D3DERR_INVALIDCALL;
  return d3dx::Assemble(pSrcData, strnlen(pSrcData, SrcDataLen), pDefines, ppShader, ppErrorMsgs);
}

HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE /*pInclude*/,
                                           DWORD /*Flags*/, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  std::vector<unsigned char> bytes;
  if (!d3dx::ReadWholeFile(pSrcFile, &bytes)) return D3DERR_NOTFOUND;
  return d3dx::Assemble(reinterpret_cast<const char*>(bytes.data()), bytes.size(), pDefines, ppShader, ppErrorMsgs);
}

HRESULT WINAPI D3DXAssembleShaderFromResourceA(HMODULE hSrcModule, LPCSTR pSrcResource,
                                               const D3DXMACRO* pDefines, LPD3DXINCLUDE /*pInclude*/,
                                               DWORD /*Flags*/, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  const void* data = nullptr;
  size_t size = 0;
  if (!d3dx::FindResourceBytes(hSrcModule, pSrcResource, &data, &size)) return D3DXERR_INVALIDDATA;
  return d3dx::Assemble(static_cast<const char*>(data), size, pDefines, ppShader, ppErrorMsgs);
}
