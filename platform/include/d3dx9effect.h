// D3DX 9 effects: an effect text (parameters, samplers with their states, techniques of passes)
// compiled at run time through the HLSL path of D3DXCompileShader.
//
// The subset the system uses: D3DXCreateEffect and ID3DXEffect's parameters by semantic, the
// setters of float, vector, matrix and texture parameters, and Begin / BeginPass / EndPass / End
// on the first technique. Begin records the device's values of everything the passes set; End
// puts them back. Errors come back as text lines "memory(line,column): error: message".
#pragma once

#include <d3d9.h>
#include <d3dx9core.h>
#include <d3dx9math.h>
#include <d3dx9shader.h>

// A parameter of an effect; null is no parameter.
typedef LPCSTR D3DXHANDLE;

inline constexpr GUID IID_ID3DXEffect = {0xF6CEB4B3, 0x4E4C, 0x40DD, {0xB8, 0x83, 0x8D, 0x8D, 0xE5, 0xEA, 0x0C, 0xD5}};

// Shared parameters between effects: not supported (D3DXCreateEffect refuses a pool).
struct ID3DXEffectPool;
typedef ID3DXEffectPool* LPD3DXEFFECTPOOL;

struct ID3DXEffect : public IUnknown {
  // The first parameter declared with that semantic (any letter case); null for an unknown
  // semantic or a non-null parent.
  virtual D3DXHANDLE STDMETHODCALLTYPE GetParameterBySemantic(D3DXHANDLE hParameter, LPCSTR pSemantic) = 0;
  // A copy is stored and reaches the device at the next BeginPass. A null handle or a parameter
  // of another kind: D3DERR_INVALIDCALL, nothing stored.
  virtual HRESULT STDMETHODCALLTYPE SetFloat(D3DXHANDLE hParameter, FLOAT f) = 0;                        // float
  virtual HRESULT STDMETHODCALLTYPE SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) = 0;   // float2-4
  virtual HRESULT STDMETHODCALLTYPE SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;    // float4x4
  // Holds a reference to the texture (null allowed) until replaced or the effect is freed.
  virtual HRESULT STDMETHODCALLTYPE SetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9 pTexture) = 0;
  // *pPasses = the pass count of the current technique; Flags must be 0.
  virtual HRESULT STDMETHODCALLTYPE Begin(UINT* pPasses, DWORD Flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginPass(UINT Pass) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndPass() = 0;
  virtual HRESULT STDMETHODCALLTYPE End() = 0;
};
typedef ID3DXEffect* LPD3DXEFFECT;

// Compiles the effect text (SrcDataLen bytes, at most 1 MiB) with the macros. pInclude and pPool
// must be null and Flags 0. On failure E_FAIL (or the device's answer to a shader it refuses) and
// the messages in *ppCompilationErrors when given.
HRESULT WINAPI D3DXCreateEffect(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataLen,
                                const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD Flags,
                                LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors);
