// D3DX 9 mesh helpers: vertex-cache ordering of an indexed triangle list.
//
//   D3DXOptimizeFaces     pFaceRemap[new face] = old face, ordered for the post-transform cache
//   D3DXOptimizeVertices  pVertexRemap[old vertex] = new position: first use in the face order, then
//                         the unused vertices in their old order
// Null pointers, zero counts or an index not below NumVertices answer D3DERR_INVALIDCALL.
#pragma once

#include <d3d9.h>

HRESULT WINAPI D3DXOptimizeFaces(LPCVOID pIndices, UINT NumFaces, UINT NumVertices, BOOL Indices32Bit,
                                 DWORD* pFaceRemap);
HRESULT WINAPI D3DXOptimizeVertices(LPCVOID pIndices, UINT NumFaces, UINT NumVertices, BOOL Indices32Bit,
                                    DWORD* pVertexRemap);
