// COM basics for the stand-in modules.
//
//   1. apartment         CoInitialize(Ex) / CoUninitialize, counted per thread; CoInitializeSecurity
//   2. creation          CoCreateInstance (the WMI locator and registered classes), CoSetProxyBlanket
//   3. BSTR              SysAllocString, SysAllocStringLen, SysFreeString, SysStringLen
//   4. VARIANT           VariantInit, VariantClear; one-dimensional SAFEARRAY vectors
//   5. module table      "DDRAW.DLL", "dwmapi.dll", "ole32.dll"
#include <windows.h>

#include <atomic>
#include <ddraw.h>
#include <dwmapi.h>
#include <wbemidl.h>

#include "platform/win32/system/com_classes.h"
#include "platform/win32/system/com_stand_ins.h"
#include "platform/win32/kernel/module_table.h"
#include "platform/win32/user/desktop_model.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

// ---- 1. apartment ----

namespace {
// Calls to CoInitialize and CoInitializeEx that have not yet been undone on this thread. Two
// CoInitialize calls return S_OK, then S_FALSE, and need two CoUninitialize calls before the count
// is back at zero.
thread_local int t_comInitCount = 0;
thread_local int t_comModel = -1;  // the COINIT model of CoInitializeEx, -1 for plain CoInitialize
}  // namespace

HRESULT CoInitialize(LPVOID pvReserved) {
  if (pvReserved) return E_INVALIDARG;
  return t_comInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // Calls beyond the count are ignored. The model is forgotten only when the last one is undone.
  if (t_comInitCount > 0 && --t_comInitCount == 0) t_comModel = -1;
}

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved) return E_INVALIDARG;
  // Any flag set that includes the apartment bit counts as apartment-threaded; every other set
  // counts as multithreaded.
  const int model = (dwCoInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  // A mismatch returns without touching the count. After CoInitializeEx(multithreaded), a call to
  // CoInitializeEx(apartment) gets RPC_E_CHANGED_MODE. After a plain CoInitialize, the model stays
  // -1 and either model is accepted.
  if (t_comInitCount > 0 && t_comModel >= 0 && t_comModel != model) return RPC_E_CHANGED_MODE;
  if (t_comInitCount == 0) t_comModel = model;
  return CoInitialize(nullptr);
}

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void* pReserved1, DWORD, DWORD,
                             void*, DWORD, void* pReserved3) {
  static std::atomic<bool> s_set{false};
  if (pReserved1 || pReserved3) return E_INVALIDARG;
  if (t_comInitCount == 0) return CO_E_NOTINITIALIZED;
  // Process-wide: only the first call that passes the checks, from any thread, gets S_OK; later
  // ones get RPC_E_TOO_LATE. Failed checks do not use up that first call.
  return s_set.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

// ---- 2. creation ----

namespace {
struct RegisteredClass {
  GUID clsid;
  platform::ComClassFactory factory;
};
std::mutex g_classLock;
// A fixed eight slots. Re-registering a class id replaces its factory; a ninth distinct id is not
// recorded.
RegisteredClass g_classes[8];
int g_classCount = 0;

// Returns a copy of the factory, so CoCreateInstance calls it after the lock is released and a
// factory may itself register classes.
platform::ComClassFactory FindClass(REFCLSID clsid) {
  std::lock_guard<std::mutex> guard(g_classLock);
  for (int i = 0; i < g_classCount; ++i)
    if (g_classes[i].clsid == clsid) return g_classes[i].factory;
  return nullptr;
}
}  // namespace

void platform::RegisterComClass(const GUID& clsid, ComClassFactory factory) {
  std::lock_guard<std::mutex> guard(g_classLock);
  for (int i = 0; i < g_classCount; ++i)
    if (g_classes[i].clsid == clsid) {
      g_classes[i].factory = factory;
      return;
    }
  if (g_classCount < int(sizeof g_classes / sizeof g_classes[0])) g_classes[g_classCount++] = {clsid, factory};
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (t_comInitCount == 0) return CO_E_NOTINITIALIZED;
  // The WMI locator is matched before the registered classes, so a factory registered under
  // CLSID_WbemLocator is never called.
  if (rclsid == CLSID_WbemLocator) {
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    return platform::CreateWbemLocator(riid, ppv);
  }
  if (platform::ComClassFactory factory = FindClass(rclsid)) {
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    return factory(riid, ppv);
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, RPC_AUTH_IDENTITY_HANDLE, DWORD) {
  // Our objects are in-process: there is no proxy whose security could be set.
  return pProxy ? S_OK : E_INVALIDARG;
}

// ---- 3. BSTR ----

BSTR SysAllocStringLen(const OLECHAR* psz, UINT ui) {
  // Layout: a 32-bit byte count, then the characters, then one terminator. With a two-byte
  // OLECHAR, ui = 3 gives a prefix of 6 and a 4 + 6 + 2 = 12-byte block. Byte counts above the
  // limit return null.
  const size_t bytes = size_t(ui) * sizeof(OLECHAR);
  if (bytes > 0x7FFFFFF0u) return nullptr;
  char* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const uint32_t prefix = uint32_t(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  BSTR text = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
  // A null source gives ui zeroed characters. The terminator at text[ui] is written in both cases.
  if (psz)
    std::memcpy(text, psz, bytes);
  else
    std::memset(text, 0, bytes);
  text[ui] = 0;
  return text;
}

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  UINT length = 0;
  while (psz[length]) ++length;
  return SysAllocStringLen(psz, length);
}

void SysFreeString(BSTR bstrString) {
  // Steps back over the length prefix to the start of the malloc'd block, so it is only for
  // strings made by SysAllocStringLen.
  if (bstrString) std::free(reinterpret_cast<char*>(bstrString) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR pbstr) {
  if (!pbstr) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<char*>(pbstr) - sizeof(uint32_t), sizeof bytes);
  // Derived from the stored byte count, not by scanning, so embedded zeros count as characters.
  return bytes / sizeof(OLECHAR);
}

// ---- 4. VARIANT ----

void VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  // Sets only the type and the reserved words; the value bytes are left as they were.
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  // Any array flag destroys parray whatever the element type. A locked array fails with the
  // variant left untouched, still holding the array.
  if (pvarg->vt & VT_ARRAY) {
    HRESULT hr = SafeArrayDestroy(pvarg->parray);
    if (FAILED(hr)) return hr;
    pvarg->vt = VT_EMPTY;
    pvarg->llVal = 0;
    return S_OK;
  }
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    default:
      break;
  }
  pvarg->vt = VT_EMPTY;
  // Zeroes the whole eight-byte value, so no stale pointer remains for the next clear.
  pvarg->llVal = 0;
  return S_OK;
}

// ---- SAFEARRAY ----

namespace {

// Only fixed-size numeric types have a size. For any other type, such as VT_BSTR or VT_VARIANT,
// SafeArrayCreateVector returns null.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_INT: case VT_UINT: return 4;
    case VT_R8: case VT_I8: case VT_UI8: return 8;
    default: return 0;
  }
}

// The byte offset of an element, or false outside the bounds.
bool ElementOffset(const SAFEARRAY* psa, const LONG* index, size_t* offset) {
  if (!psa || !index || psa->cDims != 1) return false;
  // Computed in 64 bits so a LONG index minus the lower bound cannot overflow. With lower bound 1
  // and 3 elements, index 3 gives offset 2 × cbElements, and index 4 is out of bounds.
  const int64_t at = int64_t(*index) - psa->rgsabound[0].lLbound;
  if (at < 0 || at >= int64_t(psa->rgsabound[0].cElements)) return false;
  *offset = size_t(at) * psa->cbElements;
  return true;
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  const ULONG size = ElementSize(vt);
  if (!size) return nullptr;
  SAFEARRAY* psa = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!psa) return nullptr;
  // At least one element is allocated, so an empty vector still has non-null, zeroed data.
  psa->pvData = std::calloc(cElements ? cElements : 1, size);
  if (!psa->pvData) {
    std::free(psa);
    return nullptr;
  }
  psa->cDims = 1;
  psa->cbElements = size;
  psa->rgsabound[0].cElements = cElements;
  psa->rgsabound[0].lLbound = lLbound;
  return psa;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // Each SafeArrayAccessData must be matched by SafeArrayUnaccessData before the array can be
  // freed.
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  std::free(psa->pvData);
  std::free(psa);
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim != 1) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim != 1) return DISP_E_BADINDEX;
  *plUbound = LONG(int64_t(psa->rgsabound[0].lLbound) + int64_t(psa->rgsabound[0].cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  size_t offset = 0;
  if (!psa || !pv) return E_INVALIDARG;
  if (!ElementOffset(psa, rgIndices, &offset)) return DISP_E_BADINDEX;
  // Copies exactly cbElements bytes. The lock count is not consulted, so this works during
  // SafeArrayAccessData too.
  std::memcpy(pv, static_cast<const BYTE*>(psa->pvData) + offset, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  size_t offset = 0;
  if (!psa || !pv) return E_INVALIDARG;
  if (!ElementOffset(psa, rgIndices, &offset)) return DISP_E_BADINDEX;
  std::memcpy(static_cast<BYTE*>(psa->pvData) + offset, pv, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  // Counts accesses; the pointer stays valid as long as the count keeps SafeArrayDestroy from
  // freeing the data.
  ++psa->cLocks;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (!psa->cLocks) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// ---- 5. module table ----

namespace platform {

void RegisterStandInModules() {
  static std::once_flag once;
  // call_once makes every later call a no-op, so the several files that call this at start-up
  // register each entry once.
  std::call_once(once, [] {
    RegisterModuleProc("DDRAW.DLL", "DirectDrawCreateEx", ToFarProc(&DirectDrawCreateEx));
    RegisterModuleProc("DDRAW.DLL", "DirectDrawEnumerateExA", ToFarProc(&DirectDrawEnumerateExA));
    RegisterModuleProc("dwmapi.dll", "DwmIsCompositionEnabled", ToFarProc(&DwmIsCompositionEnabled));
    // The dwmapi entry for DwmSwitchComposition is listed under the name "#102", so it is found
    // only by that text.
    RegisterModuleProc("dwmapi.dll", "#102", ToFarProc(&DwmSwitchComposition));
    RegisterModuleProc("ole32.dll", "CoInitialize", ToFarProc(&CoInitialize));
    RegisterModuleProc("ole32.dll", "CoUninitialize", ToFarProc(&CoUninitialize));
    RegisterModuleProc("ole32.dll", "CoCreateInstance", ToFarProc(&CoCreateInstance));
    RegisterModuleProc("ole32.dll", "CoSetProxyBlanket", ToFarProc(&CoSetProxyBlanket));
  });
}

namespace {
// Every program that uses COM links this file; power.cpp registers too (the player's power set-up).
struct RegisterAtStart {
  // A static object whose constructor registers the modules before main, in any program that links
  // this file.
  RegisterAtStart() { RegisterStandInModules(); }
} g_registerAtStart;
}  // namespace

}  // namespace platform
