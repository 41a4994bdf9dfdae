// DirectDraw 7: the device enumeration and the video memory query. Reached at run time through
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

// ---- capabilities ----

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

// ---- IDirectDraw7 ----

inline constexpr GUID IID_IDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

// The methods the system calls.
struct IDirectDraw7 : public IUnknown {
  // Total and free bytes of the memory `lpDDSCaps2` names (either out pointer may be null): the
  // machine's figure, at most 0xFFFFFFFF; nothing is ever allocated, so free = total.
  virtual HRESULT STDMETHODCALLTYPE GetAvailableVidMem(LPDDSCAPS2 lpDDSCaps2, LPDWORD lpdwTotal, LPDWORD lpdwFree) = 0;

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
