// COM basics for the stand-in modules.
//
//   1. apartment         CoInitialize / CoUninitialize, counted per thread
//   2. creation          CoCreateInstance (the WMI locator and registered classes), CoSetProxyBlanket
//   3. BSTR              SysAllocString, SysAllocStringLen, SysFreeString, SysStringLen
//   4. VARIANT           VariantInit, VariantClear
//   5. module table      "DDRAW.DLL", "dwmapi.dll", "ole32.dll"
#include <windows.h>
#include <ddraw.h>
#include <dwmapi.h>
#include <wbemidl.h>

#include "platform/win32/system/com_classes.h"
#include "platform/win32/system/com_stand_ins.h"
#include "platform/win32/kernel/module_table.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

// ---- 1. apartment ----

namespace {
thread_local int t_comInitCount = 0;
}  // namespace

HRESULT CoInitialize(LPVOID pvReserved) {
  if (pvReserved) return E_INVALIDARG;
  return t_comInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_comInitCount > 0) --t_comInitCount;
}

// ---- 2. creation ----

namespace {
struct RegisteredClass {
  GUID clsid;
  platform::ComClassFactory factory;
};
std::mutex g_classLock;
RegisteredClass g_classes[8];
int g_classCount = 0;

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
  const size_t bytes = size_t(ui) * sizeof(OLECHAR);
  if (bytes > 0x7FFFFFF0u) return nullptr;
  char* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const uint32_t prefix = uint32_t(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  BSTR text = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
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
  if (bstrString) std::free(reinterpret_cast<char*>(bstrString) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR pbstr) {
  if (!pbstr) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<char*>(pbstr) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

// ---- 4. VARIANT ----

void VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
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
  pvarg->llVal = 0;
  return S_OK;
}

// ---- 5. module table ----

namespace platform {

// Ordinal 102 of dwmapi: composition off (FALSE) or on (TRUE). There is no compositor to switch.
static HRESULT WINAPI DwmSwitchComposition(BOOL) { return S_OK; }

void RegisterStandInModules() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterModuleProc("DDRAW.DLL", "DirectDrawCreateEx", ToFarProc(&DirectDrawCreateEx));
    RegisterModuleProc("DDRAW.DLL", "DirectDrawEnumerateExA", ToFarProc(&DirectDrawEnumerateExA));
    RegisterModuleProc("dwmapi.dll", "DwmIsCompositionEnabled", ToFarProc(&DwmIsCompositionEnabled));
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
  RegisterAtStart() { RegisterStandInModules(); }
} g_registerAtStart;
}  // namespace

}  // namespace platform
