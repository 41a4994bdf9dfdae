// D3DXAssembleShader and its file and resource forms: Direct3D 9 shader assembly through
// MojoShader's assembler ("vs.1.1", "ps.1.1", "ps_2_0", ...), on text prepared for it
// (shader_asm_text.h); the code is the shader's token stream alone. Failures are
// D3DXERR_INVALIDDATA with "memory(line,1): error: message" lines.
#include "platform/d3dx9/d3dx_common.h"
#include "platform/d3dx9/shader_asm_text.h"

#include <d3dx9shader.h>

#include <mojoshader.h>

#include <cstring>
#include <string>
#include <vector>

namespace d3dx {
namespace {

HRESULT Refuse(const std::string& messages, LPD3DXBUFFER* ppErrorMsgs) {
  if (ppErrorMsgs) *ppErrorMsgs = MakeTextBuffer(messages);
  return D3DXERR_INVALIDDATA;
}

HRESULT Assemble(const char* text, size_t length, const D3DXMACRO* defines, DWORD flags, LPD3DXBUFFER* ppShader,
                 LPD3DXBUFFER* ppErrorMsgs) {
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  const bool mayUseMacros = (defines && defines->Name) || std::string(text, length).find("#define") != std::string::npos;
  const PreparedAssembly prepared =
      PrepareAssembly(text, length, (flags & D3DXSHADER_SKIPVALIDATION) != 0, mayUseMacros);
  if (!prepared.errors.empty()) return Refuse(prepared.errors, ppErrorMsgs);
  std::vector<MOJOSHADER_preprocessorDefine> macros;
  for (const D3DXMACRO* m = defines; m && m->Name; ++m) macros.push_back({m->Name, m->Definition ? m->Definition : "1"});
  const MOJOSHADER_parseData* data =
      MOJOSHADER_assemble("memory", prepared.text.c_str(), unsigned(prepared.text.size()), nullptr, 0, nullptr, 0,
                          macros.data(), unsigned(macros.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!data) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  std::vector<DWORD> tokens;
  if (data->error_count == 0 && data->output && data->output_len >= 8 && data->output_len % 4 == 0) {
    tokens.resize(size_t(data->output_len) / 4);
    std::memcpy(tokens.data(), data->output, tokens.size() * 4);
  }
  if (data->error_count > 0 || tokens.empty()) {
    std::string messages;
    for (int i = 0; i < data->error_count; ++i) {
      const MOJOSHADER_error& e = data->errors[i];
      const int line = OriginalLine(prepared, e.error_position > 0 ? e.error_position : 1);
      messages += "memory(" + std::to_string(line) + ",1): error: " + (e.error ? e.error : "assembly failed") + "\n";
    }
    if (messages.empty()) messages = "memory(1,1): error: assembly failed\n";
    hr = Refuse(messages, ppErrorMsgs);
  } else if (!FinishTokens(prepared, &tokens)) {
    hr = Refuse("memory(1,1): error: the assembler's output could not be read\n", ppErrorMsgs);
  } else if (ppShader) {
    *ppShader = MakeBuffer(tokens.data(), tokens.size() * 4);
    if (!*ppShader) hr = E_OUTOFMEMORY;
  }
  MOJOSHADER_freeParseData(data);
  return hr;
}

}  // namespace
}  // namespace d3dx

HRESULT WINAPI D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                  LPD3DXINCLUDE /*pInclude*/, DWORD Flags, LPD3DXBUFFER* ppShader,
                                  LPD3DXBUFFER* ppErrorMsgs) {
  if (!pSrcData) return D3DERR_INVALIDCALL;
  return d3dx::Assemble(pSrcData, strnlen(pSrcData, SrcDataLen), pDefines, Flags, ppShader, ppErrorMsgs);
}

HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE /*pInclude*/,
                                           DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  std::vector<unsigned char> bytes;
  if (!d3dx::ReadWholeFile(pSrcFile, &bytes)) return D3DERR_NOTFOUND;
  return d3dx::Assemble(reinterpret_cast<const char*>(bytes.data()), bytes.size(), pDefines, Flags, ppShader,
                        ppErrorMsgs);
}

HRESULT WINAPI D3DXAssembleShaderFromResourceA(HMODULE hSrcModule, LPCSTR pSrcResource,
                                               const D3DXMACRO* pDefines, LPD3DXINCLUDE /*pInclude*/,
                                               DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  const void* data = nullptr;
  size_t size = 0;
  if (!d3dx::FindResourceBytes(hSrcModule, pSrcResource, &data, &size)) return D3DXERR_INVALIDDATA;
  return d3dx::Assemble(static_cast<const char*>(data), size, pDefines, Flags, ppShader, ppErrorMsgs);
}
