// DirectInput 8 for the system mouse: the object, the mouse device, data formats and the immediate
// device state. Our implementation is platform/dinput: the mouse reports the motion the window
// back end saw (the cursor's travel since the previous read) and the button state of the reading
// thread; lZ counts the wheel steps since the previous read, 120 a notch.
#pragma once

#include <windows.h>

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif

// ---- result codes ----

#define DI_OK S_OK
#define DI_NOEFFECT S_FALSE
#define DIERR_GENERIC E_FAIL
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_OUTOFMEMORY E_OUTOFMEMORY
#define DIERR_NOAGGREGATION CLASS_E_NOAGGREGATION
#define DIERR_DEVICENOTREG REGDB_E_CLASSNOTREG
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000CL)        // ERROR_INVALID_ACCESS
#define DIERR_ACQUIRED ((HRESULT)0x800700AAL)           // ERROR_BUSY
#define DIERR_INPUTLOST ((HRESULT)0x8007001EL)          // ERROR_READ_FAULT
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015L)     // ERROR_NOT_READY
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047EL)   // ERROR_OLD_WIN_VERSION
#define DIERR_BETADIRECTINPUTVERSION ((HRESULT)0x80070481L)  // ERROR_RMODE_APP

// ---- GUIDs ----

inline constexpr GUID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
inline constexpr GUID IID_IDirectInput8W = {0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
inline constexpr GUID IID_IDirectInputDevice8A = {0x54D41080, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};
inline constexpr GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_XAxis = {0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_YAxis = {0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_ZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_Button = {0xA36D02F0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// ---- data formats ----

#define DIDFT_RELAXIS 0x00000001
#define DIDFT_ABSAXIS 0x00000002
#define DIDFT_AXIS 0x00000003
#define DIDFT_PSHBUTTON 0x00000004
#define DIDFT_TGLBUTTON 0x00000008
#define DIDFT_BUTTON 0x0000000C
#define DIDFT_ANYINSTANCE 0x00FFFF00
#define DIDFT_OPTIONAL 0x80000000

#define DIDF_ABSAXIS 0x00000001
#define DIDF_RELAXIS 0x00000002

typedef struct _DIOBJECTDATAFORMAT {
  const GUID* pguid;  // GUID_XAxis, GUID_YAxis, GUID_ZAxis, GUID_Button, or null (any object of dwType)
  DWORD dwOfs;
  DWORD dwType;
  DWORD dwFlags;
} DIOBJECTDATAFORMAT, *LPDIOBJECTDATAFORMAT;
typedef const DIOBJECTDATAFORMAT* LPCDIOBJECTDATAFORMAT;

typedef struct _DIDATAFORMAT {
  DWORD dwSize;     // sizeof(DIDATAFORMAT)
  DWORD dwObjSize;  // sizeof(DIOBJECTDATAFORMAT)
  DWORD dwFlags;
  DWORD dwDataSize;  // a multiple of 4
  DWORD dwNumObjs;
  LPDIOBJECTDATAFORMAT rgodf;
} DIDATAFORMAT, *LPDIDATAFORMAT;
typedef const DIDATAFORMAT* LPCDIDATAFORMAT;

typedef struct _DIMOUSESTATE {
  LONG lX;
  LONG lY;
  LONG lZ;
  BYTE rgbButtons[4];  // 0x80 while pressed
} DIMOUSESTATE, *LPDIMOUSESTATE;

typedef struct _DIMOUSESTATE2 {
  LONG lX;
  LONG lY;
  LONG lZ;
  BYTE rgbButtons[8];
} DIMOUSESTATE2, *LPDIMOUSESTATE2;

// The standard mouse formats: DIMOUSESTATE (16 bytes, 7 objects) and DIMOUSESTATE2 (20 bytes,
// 11 objects), relative axes.
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIMouse2;

// ---- cooperative levels ----

#define DISCL_EXCLUSIVE 0x00000001
#define DISCL_NONEXCLUSIVE 0x00000002
#define DISCL_FOREGROUND 0x00000004
#define DISCL_BACKGROUND 0x00000008
#define DISCL_NOWINKEY 0x00000010

// ---- interfaces ----

// The methods the system calls.
struct IDirectInputDevice8A : public IUnknown {
  // DIERR_ACQUIRED while acquired; DIERR_INVALIDPARAM for a malformed format.
  virtual HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT lpdf) = 0;
  // One of EXCLUSIVE / NONEXCLUSIVE and one of FOREGROUND / BACKGROUND.
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND hwnd, DWORD dwFlags) = 0;
  // DIERR_INVALIDPARAM before a data format is set; S_FALSE when already acquired. Motion counts
  // from here on.
  virtual HRESULT STDMETHODCALLTYPE Acquire() = 0;
  // DI_NOEFFECT when not acquired.
  virtual HRESULT STDMETHODCALLTYPE Unacquire() = 0;
  // cbData must be the data format's size; DIERR_NOTACQUIRED when not acquired. Axes: the motion
  // since the previous read (or Acquire).
  virtual HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD cbData, LPVOID lpvData) = 0;

 protected:
  ~IDirectInputDevice8A() = default;
};

struct IDirectInput8A : public IUnknown {
  // GUID_SysMouse only; DIERR_DEVICENOTREG for any other device.
  virtual HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID rguid, IDirectInputDevice8A** lplpDirectInputDevice,
                                                 LPUNKNOWN pUnkOuter) = 0;

 protected:
  ~IDirectInput8A() = default;
};

typedef IDirectInput8A IDirectInput8;
typedef IDirectInputDevice8A IDirectInputDevice8;
typedef IDirectInput8A* LPDIRECTINPUT8A;
typedef IDirectInput8A* LPDIRECTINPUT8;
typedef IDirectInputDevice8A* LPDIRECTINPUTDEVICE8A;
typedef IDirectInputDevice8A* LPDIRECTINPUTDEVICE8;
#define IID_IDirectInput8 IID_IDirectInput8A

// dwVersion 0x0800 (older: DIERR_OLDDIRECTINPUTVERSION, newer: DIERR_BETADIRECTINPUTVERSION),
// riidltf IID_IDirectInput8A, hinst the program's module (null: DIERR_INVALIDPARAM).
HRESULT DirectInput8Create(HINSTANCE hinst, DWORD dwVersion, REFIID riidltf, LPVOID* ppvOut, LPUNKNOWN punkOuter);
