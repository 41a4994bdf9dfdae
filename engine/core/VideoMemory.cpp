// Video memory through WMI, matched to a monitor through DirectDraw and the display devices.
//
//   1. FindDisplayDeviceId     DirectDraw enumeration, then the display device of that name
//   2. GetVideoMemoryFromWmi   the "Win32_VideoController" query
#include "engine/core/VideoMemory.h"

#include <ddraw.h>
#include <wbemidl.h>

#include <cstring>
#include <string_view>

#include <strings.h>

namespace {
typedef void (*AnyProc)();  // the neutral function type between FARPROC and the real ones
}  // namespace

// ---- 1. FindDisplayDeviceId ----

namespace {

struct DirectDrawMatch {
  HMONITOR monitor = nullptr;
  GUID guid = {};
  char driverName[512] = {};
  bool found = false;
};

BOOL WINAPI MatchMonitorDevice(GUID* guid, LPSTR /*description*/, LPSTR driverName, LPVOID context, HMONITOR monitor) {
  auto* match = static_cast<DirectDrawMatch*>(context);
  // The primary display driver has no monitor: a null monitor asked for never matches it.
  if (match->monitor && monitor == match->monitor) {
    match->found = true;
    std::strncpy(match->driverName, driverName ? driverName : "", sizeof(match->driverName) - 1);
    if (guid) match->guid = *guid;
  }
  return DDENUMRET_OK;
}

}  // namespace

HRESULT FindDisplayDeviceId(HMONITOR monitor, WCHAR* id) {
  HMODULE ddraw = LoadLibraryA("ddraw.dll");
  if (!ddraw) return E_FAIL;
  auto enumerate = reinterpret_cast<DirectDrawEnumerateExAProc>(
      reinterpret_cast<AnyProc>(GetProcAddress(ddraw, "DirectDrawEnumerateExA")));
  DirectDrawMatch match;
  match.monitor = monitor;
  if (enumerate) enumerate(MatchMonitorDevice, &match, DDENUM_ATTACHEDSECONDARYDEVICES);

  if (match.found) {
    DISPLAY_DEVICEA display = {};
    display.cb = sizeof(display);
    for (DWORD number = 0; EnumDisplayDevicesA(nullptr, number, &display, 0); ++number) {
      if (display.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;
      if (!(display.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
      if (strcasecmp(display.DeviceName, match.driverName) != 0) continue;
      display.DeviceID[sizeof(display.DeviceID) - 1] = '\0';
      if (!MultiByteToWideChar(CP_ACP, 0, display.DeviceID, -1, id, kDisplayDeviceIdChars)) id[0] = 0;
      return S_OK;  // the library stays loaded
    }
  }
  FreeLibrary(ddraw);
  return E_FAIL;
}

// ---- 2. GetVideoMemoryFromWmi ----

namespace {

// Case-sensitive, as the PnP ids are compared.
bool ContainsText(const WCHAR* text, const WCHAR* part) {
  return text && std::u16string_view(text).find(std::u16string_view(part)) != std::u16string_view::npos;
}

}  // namespace

HRESULT GetVideoMemoryFromWmi(HMONITOR monitor, int* ramBytes) {
  WCHAR deviceId[kDisplayDeviceIdChars] = {};
  const bool haveId = SUCCEEDED(FindDisplayDeviceId(monitor, deviceId));
  *ramBytes = 0;
  if (!haveId) return E_FAIL;

  const HRESULT coInit = CoInitialize(nullptr);
  bool found = false;
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* controllers = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                 reinterpret_cast<LPVOID*>(&locator))) && locator) {
    BSTR space = SysAllocString(u"\\\\.\\root\\cimv2");
    locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    SysFreeString(space);
  }
  if (services) {
    if (HMODULE ole32 = LoadLibraryA("ole32.dll")) {
      if (auto blanket = reinterpret_cast<CoSetProxyBlanketProc>(
              reinterpret_cast<AnyProc>(GetProcAddress(ole32, "CoSetProxyBlanket")))) {
        blanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
      }
      FreeLibrary(ole32);
    }
    BSTR className = SysAllocString(u"Win32_VideoController");
    services->CreateInstanceEnum(className, 0, nullptr, &controllers);
    SysFreeString(className);
  }
  if (controllers) {
    controllers->Reset();
    IWbemClassObject* batch[10] = {};
    ULONG returned = 0;
    if (SUCCEEDED(controllers->Next(5000, 10, batch, &returned))) {
      for (ULONG i = 0; i < returned && i < 10; ++i) {
        if (!batch[i]) continue;
        if (!found) {
          VARIANT pnpId;
          VariantInit(&pnpId);
          if (SUCCEEDED(batch[i]->Get(u"PNPDeviceID", 0, &pnpId, nullptr, nullptr)) && pnpId.vt == VT_BSTR &&
              ContainsText(pnpId.bstrVal, deviceId)) {
            VARIANT ram;
            VariantInit(&ram);
            if (SUCCEEDED(batch[i]->Get(u"AdapterRAM", 0, &ram, nullptr, nullptr)) &&
                (ram.vt == VT_I4 || ram.vt == VT_UI4 || ram.vt == VT_INT || ram.vt == VT_UINT)) {
              *ramBytes = ram.lVal;
            }
            VariantClear(&ram);
            found = true;
          }
          VariantClear(&pnpId);
        }
        batch[i]->Release();
      }
    }
    controllers->Release();
  }
  if (services) services->Release();
  if (locator) locator->Release();
  if (SUCCEEDED(coInit)) CoUninitialize();
  return found ? S_OK : E_FAIL;
}
