// The D3DX pieces that live with the Direct3D layer (library platform_d3d9): vertex sizes of FVF
// codes and the D3DX result codes. <d3dx9.h> includes this header.
#pragma once

#include <d3d9.h>

// Same facility as Direct3D's codes.
#define D3DXERR_CANNOTMODIFYINDEXBUFFER MAKE_D3DHRESULT(2900)
#define D3DXERR_INVALIDMESH MAKE_D3DHRESULT(2901)
#define D3DXERR_CANNOTATTRSORT MAKE_D3DHRESULT(2902)
#define D3DXERR_SKINNINGNOTSUPPORTED MAKE_D3DHRESULT(2903)
#define D3DXERR_TOOMANYINFLUENCES MAKE_D3DHRESULT(2904)
#define D3DXERR_INVALIDDATA MAKE_D3DHRESULT(2905)
#define D3DXERR_LOADEDMESHASNODATA MAKE_D3DHRESULT(2906)
#define D3DXERR_DUPLICATENAMEDFRAGMENT MAKE_D3DHRESULT(2907)
#define D3DXERR_CANNOTREMOVELASTITEM MAKE_D3DHRESULT(2908)

// Bytes per vertex of an FVF code: position (with blend weights), normal, point size, the two
// colours and each texture coordinate set at its declared size. 0 for an invalid position type.
UINT WINAPI D3DXGetFVFVertexSize(DWORD FVF);
