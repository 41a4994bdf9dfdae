// D3DX 9 core: the byte buffer every D3DX call hands back (shader code, error texts).
#pragma once

#include <d3d9.h>
#include <d3dx9fvf.h>  // the D3DXERR_ codes

inline constexpr GUID IID_ID3DXBuffer = {0x8BA5FB08, 0x5195, 0x40E2, {0xAC, 0x58, 0x0D, 0x98, 0x9C, 0x3A, 0x01, 0x02}};

// A reference-counted block of bytes. Text buffers (error messages) end with a zero byte that
// GetBufferSize counts.
struct ID3DXBuffer : public IUnknown {
  virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
  virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

// A new buffer of NumBytes zero bytes with one reference.
HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);
