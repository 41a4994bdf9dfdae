// COM on one thread's terms: the IUnknown base, apartment start and end, object creation, the proxy
// blanket, BSTR texts and VARIANT values. CoCreateInstance knows the WMI locator (<wbemidl.h>)
// and the classes other platform modules register (the DirectShow filter graph of <dshow.h>); every
// other class answers REGDB_E_CLASSNOTREG, as on a machine without it.
#pragma once

#include <windef.h>
#include <winerror.h>
#include <unknwn.h>  // the COM base, IUnknown

// ---- apartment and creation ----

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)

// Counted per thread: S_OK the first time, S_FALSE when the thread is already initialised.
// `pvReserved` must be null.
HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
// CoInitialize with an apartment model; RPC_E_CHANGED_MODE when the thread already has the other one.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);

// Process-wide security: accepted once (our objects live in the caller's process, so nothing checks
// it), RPC_E_TOO_LATE afterwards.
typedef void* PSECURITY_DESCRIPTOR;
typedef struct tagSOLE_AUTHENTICATION_SERVICE SOLE_AUTHENTICATION_SERVICE;
#define RPC_E_TOO_LATE ((HRESULT)0x80010119L)
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc, SOLE_AUTHENTICATION_SERVICE* asAuthSvc,
                             void* pReserved1, DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                             DWORD dwCapabilities, void* pReserved3);
// CO_E_NOTINITIALIZED on a thread that has not called CoInitialize.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// ---- the proxy blanket (accepted and ignored: our objects live in the caller's process) ----

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef void* RPC_AUTH_IDENTITY_HANDLE;

#define RPC_C_AUTHN_NONE 0
#define RPC_C_AUTHN_WINNT 10
#define RPC_C_AUTHN_DEFAULT 0xFFFFFFFFL
#define RPC_C_AUTHZ_NONE 0
#define RPC_C_AUTHZ_DEFAULT 0xFFFFFFFFL
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_NONE 1
#define RPC_C_AUTHN_LEVEL_CONNECT 2
#define RPC_C_AUTHN_LEVEL_CALL 3
#define RPC_C_AUTHN_LEVEL_PKT 4
#define RPC_C_IMP_LEVEL_DEFAULT 0
#define RPC_C_IMP_LEVEL_ANONYMOUS 1
#define RPC_C_IMP_LEVEL_IDENTIFY 2
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define RPC_C_IMP_LEVEL_DELEGATE 4
#define EOAC_NONE 0

// Also reached through GetProcAddress(LoadLibraryA("ole32.dll"), "CoSetProxyBlanket").
HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc, OLECHAR* pServerPrincName,
                          DWORD dwAuthnLevel, DWORD dwImpLevel, RPC_AUTH_IDENTITY_HANDLE pAuthInfo, DWORD dwCapabilities);
typedef HRESULT(WINAPI* CoSetProxyBlanketProc)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD,
                                               RPC_AUTH_IDENTITY_HANDLE, DWORD);

// ---- BSTR: UTF-16 text after a 32-bit byte count, zero-terminated ----

typedef OLECHAR* BSTR;
// Null for a null text.
BSTR SysAllocString(const OLECHAR* psz);
// `psz` may be null: the text is then `ui` zero characters.
BSTR SysAllocStringLen(const OLECHAR* psz, UINT ui);
void SysFreeString(BSTR bstrString);
// Characters, without the terminator; 0 for null.
UINT SysStringLen(BSTR pbstr);

// ---- VARIANT ----

typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

// ---- SAFEARRAY: one-dimensional vectors of fixed-size elements (VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4,
// VT_UI4, VT_R4, VT_R8, VT_I8, VT_UI8, VT_INT, VT_UINT) ----

typedef struct tagSAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND;

typedef struct tagSAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000DL)

// Null for another element type or when memory runs out; the elements start zeroed.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// DISP_E_ARRAYISLOCKED while its data is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// Copies element *rgIndices into pv; DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

// 24 bytes on 64-bit targets, as the automation layout has it: the type, three reserved words, and
// a union as large as two pointers.
typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    SAFEARRAY* parray;  // with VT_ARRAY | the element type
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    struct {
      PVOID pvRecord;
      PVOID pRecInfo;
    } brecVal;
  };
} VARIANT, VARIANTARG, *LPVARIANT;

void VariantInit(VARIANTARG* pvarg);
// Frees a BSTR or an array, releases an interface, and leaves VT_EMPTY.
HRESULT VariantClear(VARIANTARG* pvarg);
