// DirectDraw 7: the device enumeration, the video memory query, and the primary surface with one
// flipping overlay chain in CPU memory (nothing is shown on screen). Reached at run time through
// LoadLibraryA("DDRAW.DLL") and GetProcAddress ("DirectDrawCreateEx", "DirectDrawEnumerateExA"),
// so the declarations of the functions are here for our own code and tests.
//
// Devices: the primary display driver (no GUID, no monitor) and one device per attached monitor
// (platform/win32/user/monitors.h), named by its display device ("\\.\DISPLAYn"). Every device has the
// machine's one video memory figure (docs/architecture.md, "video.memory_mib").
#pragma once

#include <windows.h>

// ---- result codes ----

#ifndef _FACDD
#define _FACDD 0x876
#endif
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, _FACDD, code)

#define DD_OK S_OK
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_INVALIDCAPS MAKE_DDHRESULT(100)
#define DDERR_NODIRECTDRAWSUPPORT MAKE_DDHRESULT(222)
#define DDERR_INVALIDDIRECTDRAWGUID MAKE_DDHRESULT(561)
#define DDERR_NODIRECTDRAWHW MAKE_DDHRESULT(563)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_NOOVERLAYHW MAKE_DDHRESULT(180)
#define DDERR_NOTFOUND MAKE_DDHRESULT(255)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
#define DDERR_SURFACELOST MAKE_DDHRESULT(450)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)
#define DDERR_NOCOOPERATIVELEVELSET MAKE_DDHRESULT(60)
#define DDERR_NOTFLIPPABLE MAKE_DDHRESULT(582)

// ---- capabilities ----

#define DDSCAPS_BACKBUFFER 0x00000004L
#define DDSCAPS_COMPLEX 0x00000008L
#define DDSCAPS_FLIP 0x00000010L
#define DDSCAPS_FRONTBUFFER 0x00000020L
#define DDSCAPS_OFFSCREENPLAIN 0x00000040L
#define DDSCAPS_OVERLAY 0x00000080L
#define DDSCAPS_PRIMARYSURFACE 0x00000200L
#define DDSCAPS_SYSTEMMEMORY 0x00000800L
#define DDSCAPS_TEXTURE 0x00001000L
#define DDSCAPS_VIDEOMEMORY 0x00004000L
#define DDSCAPS_LOCALVIDMEM 0x10000000L
#define DDSCAPS_NONLOCALVIDMEM 0x20000000L

typedef struct _DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  union {
    DWORD dwCaps4;
    DWORD dwVolumeDepth;
  };
} DDSCAPS2, *LPDDSCAPS2;

// Driver capabilities (GetCaps).
#define DDCAPS_OVERLAY 0x00000800L
#define DDCAPS_OVERLAYFOURCC 0x00002000L
#define DDCAPS_OVERLAYSTRETCH 0x00004000L
#define DDCKEYCAPS_DESTOVERLAY 0x00000010L

// The DirectX 7 layout of the driver capabilities; dwSize must be sizeof(DDCAPS) (380).
typedef struct _DDCAPS_DX7 {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  DWORD dwFXAlphaCaps;
  DWORD dwPalCaps;
  DWORD dwSVCaps;
  DWORD dwAlphaBltConstBitDepths;
  DWORD dwAlphaBltPixelBitDepths;
  DWORD dwAlphaBltSurfaceBitDepths;
  DWORD dwAlphaOverlayConstBitDepths;
  DWORD dwAlphaOverlayPixelBitDepths;
  DWORD dwAlphaOverlaySurfaceBitDepths;
  DWORD dwZBufferBitDepths;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwMaxVisibleOverlays;
  DWORD dwCurrVisibleOverlays;
  DWORD dwNumFourCCCodes;
  DWORD dwAlignBoundarySrc;
  DWORD dwAlignSizeSrc;
  DWORD dwAlignBoundaryDest;
  DWORD dwAlignSizeDest;
  DWORD dwAlignStrideAlign;
  DWORD dwRops[8];
  DWORD ddsOldCaps;
  DWORD dwMinOverlayStretch;
  DWORD dwMaxOverlayStretch;
  DWORD dwMinLiveVideoStretch;
  DWORD dwMaxLiveVideoStretch;
  DWORD dwMinHwCodecStretch;
  DWORD dwMaxHwCodecStretch;
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwReserved3;
  DWORD dwSVBCaps;
  DWORD dwSVBCKeyCaps;
  DWORD dwSVBFXCaps;
  DWORD dwSVBRops[8];
  DWORD dwVSBCaps;
  DWORD dwVSBCKeyCaps;
  DWORD dwVSBFXCaps;
  DWORD dwVSBRops[8];
  DWORD dwSSBCaps;
  DWORD dwSSBCKeyCaps;
  DWORD dwSSBFXCaps;
  DWORD dwSSBRops[8];
  DWORD dwMaxVideoPorts;
  DWORD dwCurrVideoPorts;
  DWORD dwSVBCaps2;
  DWORD dwNLVBCaps;
  DWORD dwNLVBCaps2;
  DWORD dwNLVBCKeyCaps;
  DWORD dwNLVBFXCaps;
  DWORD dwNLVBRops[8];
  DDSCAPS2 ddsCaps;
} DDCAPS_DX7, DDCAPS, *LPDDCAPS;
static_assert(sizeof(DDCAPS) == 380, "DDCAPS of DirectX 7");

// ---- surfaces ----

#define DDSCL_NORMAL 0x00000008L

#define DDSD_CAPS 0x00000001L
#define DDSD_HEIGHT 0x00000002L
#define DDSD_WIDTH 0x00000004L
#define DDSD_PITCH 0x00000008L
#define DDSD_BACKBUFFERCOUNT 0x00000020L
#define DDSD_LPSURFACE 0x00000800L
#define DDSD_PIXELFORMAT 0x00001000L

#define DDPF_FOURCC 0x00000004L
#define DDPF_RGB 0x00000040L

#ifndef MAKEFOURCC
#define MAKEFOURCC(a, b, c, d) \
  ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))
#endif

#define DDBLT_COLORFILL 0x00000400L
#define DDBLT_WAIT 0x01000000L
#define DDLOCK_WAIT 0x00000001L
#define DDLOCK_READONLY 0x00000010L
#define DDLOCK_WRITEONLY 0x00000020L
#define DDFLIP_WAIT 0x00000001L
#define DDOVER_HIDE 0x00000200L
#define DDOVER_KEYDESTOVERRIDE 0x00000800L
#define DDOVER_SHOW 0x00004000L

typedef struct _DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
} DDCOLORKEY, *LPDDCOLORKEY;

typedef struct _DDPIXELFORMAT {
  DWORD dwSize;  // 32
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
} DDPIXELFORMAT, *LPDDPIXELFORMAT;

typedef struct _DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  union {
    LONG lPitch;
    DWORD dwLinearSize;
  };
  DWORD dwBackBufferCount;
  DWORD dwMipMapCount;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  LPVOID lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
} DDSURFACEDESC2, *LPDDSURFACEDESC2;

typedef struct _DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwDDROP;
  DWORD dwRotationAngle;
  DWORD dwZBufferOpCode;
  DWORD dwZBufferLow;
  DWORD dwZBufferHigh;
  DWORD dwZBufferBaseDest;
  DWORD dwZDestConstBitDepth;
  union {
    DWORD dwZDestConst;
    void* lpDDSZBufferDest;
  };
  DWORD dwZSrcConstBitDepth;
  union {
    DWORD dwZSrcConst;
    void* lpDDSZBufferSrc;
  };
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  union {
    DWORD dwAlphaDestConst;
    void* lpDDSAlphaDest;
  };
  DWORD dwAlphaSrcConstBitDepth;
  union {
    DWORD dwAlphaSrcConst;
    void* lpDDSAlphaSrc;
  };
  union {
    DWORD dwFillColor;
    DWORD dwFillDepth;
    DWORD dwFillPixel;
    void* lpDDSPattern;
  };
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
} DDBLTFX, *LPDDBLTFX;

typedef struct _DDOVERLAYFX {
  DWORD dwSize;  // 72
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  union {
    DWORD dwAlphaDestConst;
    void* lpDDSAlphaDest;
  };
  DWORD dwAlphaSrcConstBitDepth;
  union {
    DWORD dwAlphaSrcConst;
    void* lpDDSAlphaSrc;
  };
  DDCOLORKEY dckDestColorkey;
  DDCOLORKEY dckSrcColorkey;
  DWORD dwDDFX;
  DWORD dwFlags;
} DDOVERLAYFX, *LPDDOVERLAYFX;
static_assert(sizeof(DDOVERLAYFX) == 72, "DDOVERLAYFX");

// The surface methods the system calls. Memory is the CPU's; a surface is lost only when a test
// says so (<lumivale/ddraw_test.h>) and then answers DDERR_SURFACELOST until Restore.
struct IDirectDrawSurface7 : public IUnknown {
  // DDBLT_COLORFILL only (dwFillColor repeated over the destination rectangle, or the whole surface).
  virtual HRESULT STDMETHODCALLTYPE Blt(LPRECT lpDestRect, IDirectDrawSurface7* lpSrc, LPRECT lpSrcRect, DWORD dwFlags,
                                        LPDDBLTFX lpDDBltFx) = 0;
  // Front surface of a flipping chain: exchanges its memory with the back buffer's.
  virtual HRESULT STDMETHODCALLTYPE Flip(IDirectDrawSurface7* lpOverride, DWORD dwFlags) = 0;
  // DDSCAPS_BACKBUFFER of a flipping chain's front surface (counted reference, owned by the chain).
  virtual HRESULT STDMETHODCALLTYPE GetAttachedSurface(LPDDSCAPS2 lpCaps, IDirectDrawSurface7** lplpSurface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPixelFormat(LPDDPIXELFORMAT lpFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsLost() = 0;
  // Whole surface only (lpDestRect null); lpSurface and lPitch of the description are filled.
  virtual HRESULT STDMETHODCALLTYPE Lock(LPRECT lpDestRect, LPDDSURFACEDESC2 lpDesc, DWORD dwFlags, HANDLE hEvent) = 0;
  virtual HRESULT STDMETHODCALLTYPE Restore() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock(LPRECT lpRect) = 0;
  // Overlay front surface only; recorded, shown to tests only.
  virtual HRESULT STDMETHODCALLTYPE UpdateOverlay(LPRECT lpSrcRect, IDirectDrawSurface7* lpDest, LPRECT lpDestRect,
                                                  DWORD dwFlags, LPDDOVERLAYFX lpFx) = 0;

 protected:
  ~IDirectDrawSurface7() = default;
};
typedef IDirectDrawSurface7* LPDIRECTDRAWSURFACE7;

// ---- IDirectDraw7 ----

inline constexpr GUID IID_IDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

// The methods the system calls.
struct IDirectDraw7 : public IUnknown {
  // Total and free bytes of the memory `lpDDSCaps2` names (either out pointer may be null): the
  // machine's figure, at most 0xFFFFFFFF; nothing is ever allocated, so free = total.
  virtual HRESULT STDMETHODCALLTYPE GetAvailableVidMem(LPDDSCAPS2 lpDDSCaps2, LPDWORD lpdwTotal, LPDWORD lpdwFree) = 0;
  // DDSCL_NORMAL only; needed before CreateSurface.
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND hWnd, DWORD dwFlags) = 0;
  // The primary surface (DDSCAPS_PRIMARYSURFACE: the primary monitor's size, 32-bit RGB), or a
  // two-surface flipping overlay chain (DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, one back
  // buffer, a FOURCC format the driver's answers allow).
  virtual HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC2 lpDesc, IDirectDrawSurface7** lplpSurface,
                                                  IUnknown* pUnkOuter) = 0;
  // Driver capabilities into lpDriverCaps (dwSize 380); lpHelCaps may be null.
  virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS lpDriverCaps, LPDDCAPS lpHelCaps) = 0;

 protected:
  ~IDirectDraw7() = default;
};
typedef IDirectDraw7* LPDIRECTDRAW7;

// ---- creation and enumeration ----

#define DDCREATE_EMULATIONONLY ((GUID*)(ULONG_PTR)1)
#define DDCREATE_HARDWAREONLY ((GUID*)(ULONG_PTR)2)

#define DDENUM_ATTACHEDSECONDARYDEVICES 0x00000001L
#define DDENUM_DETACHEDSECONDARYDEVICES 0x00000002L
#define DDENUM_NONDISPLAYDEVICES 0x00000004L

#define DDENUMRET_CANCEL 0
#define DDENUMRET_OK 1

// lpGUID: null for the primary display driver; hm: null for it and for detached devices.
typedef BOOL(WINAPI* LPDDENUMCALLBACKEXA)(GUID* lpGUID, LPSTR lpDriverDescription, LPSTR lpDriverName,
                                          LPVOID lpContext, HMONITOR hm);

// lpGuid: null (or a DDCREATE_ flag) for the primary display driver, else a device's GUID from
// the enumeration. iid must be IID_IDirectDraw7; pUnkOuter must be null.
HRESULT DirectDrawCreateEx(GUID* lpGuid, LPVOID* lplpDD, REFIID iid, IUnknown* pUnkOuter);
typedef HRESULT(WINAPI* DirectDrawCreateExProc)(GUID*, LPVOID*, REFIID, IUnknown*);

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA lpCallback, LPVOID lpContext, DWORD dwFlags);
typedef HRESULT(WINAPI* DirectDrawEnumerateExAProc)(LPDDENUMCALLBACKEXA, LPVOID, DWORD);
