// The settings dialog's display records: adapters, their HAL device with its modes, the monitors and
// their names, the per-monitor settings entries, and the usage data sent after an enumeration.
//
//   1. modes       CompareDisplayModes, FindModeIndex, FindDepthStencilFormat, ConfirmDevice
//   2. names       GetMonitorFriendlyNames (WMI "ROOT\WMI" WmiMonitorID)
//   3. enumerate   EnumerateDisplays
//   4. entries     ReadMonitorInt, WriteMonitorInt, GetTargetMode
//   5. usage       SendUsageData
#include "settings/SettingsDlg.h"

#include <wbemidl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/Analytics.h"
#include "engine/core/Log.h"
#include "settings/SettingsProgram.h"

namespace {

// Copies at most 127 characters and the zero.
void CopyEntryText(char (&to)[kEntryTextChars], const char* from) {
  // The length is capped one below the array size, so the terminating zero written at to[length]
  // always lands inside the array, even when the source has no zero within that span.
  const size_t length = strnlen(from, kEntryTextChars - 1);
  std::memcpy(to, from, length);
  to[length] = '\0';
}

}  // namespace

// ---- 1. modes ----

int CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  // Gives the order of a descending list: wider first, then taller, then the lower format value.
  // For example, 1920x1080 comes before 1600x1200, and 1280x1024 comes before 1280x720. A negative
  // result means a comes first.
  if (a.Width != b.Width) return a.Width > b.Width ? -1 : 1;
  if (a.Height != b.Height) return a.Height > b.Height ? -1 : 1;
  if (a.Format != b.Format) return INT(a.Format) < INT(b.Format) ? -1 : 1;
  return 0;
}

// Checks every device of the adapter for a mode with the same width, height and format, ignoring
// refresh rate, and returns its position in that device's mode array. It returns 0 both for a
// match at the first entry and for no match or an out-of-range adapter, so callers fall back to
// the first, largest mode.
UINT CSettingsDlg::FindModeIndex(UINT adapterIndex, const D3DDISPLAYMODE& mode) const {
  if (adapterIndex >= kMaxAdapterEntries) return 0;
  const AdapterEntry& adapter = m_Adapters[adapterIndex];
  for (DWORD d = 0; d < adapter.dwNumDevices && d < kMaxDevices; ++d) {
    const DeviceEntry& device = adapter.devices[d];
    for (DWORD i = 0; i < device.dwNumModes; ++i) {
      const ModeEntry& entry = device.modes[i];
      if (entry.Width == mode.Width && entry.Height == mode.Height && entry.Format == mode.Format) return i;
    }
  }
  return 0;
}

bool CSettingsDlg::FindDepthStencilFormat(IDirect3D9* d3d, UINT adapterOrdinal, D3DDEVTYPE deviceType,
                                          D3DFORMAT adapterFormat, D3DFORMAT* depthStencilFormat) {
  // Candidates run from deepest to shallowest. The first one that the adapter accepts as a
  // depth-stencil surface, and that also matches the adapter format used as render target, wins,
  // so D32 is preferred over D16.
  for (D3DFORMAT candidate : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16}) {
    if (SUCCEEDED(d3d->CheckDeviceFormat(adapterOrdinal, deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                         D3DRTYPE_SURFACE, candidate)) &&
        SUCCEEDED(d3d->CheckDepthStencilMatch(adapterOrdinal, deviceType, adapterFormat, adapterFormat, candidate))) {
      *depthStencilFormat = candidate;
      return true;
    }
  }
  // On false, *depthStencilFormat is left as it was.
  return false;
}

// Accepts every device, so in EnumerateDisplays the vertex-processing choice depends only on the
// hardware transform-and-lighting cap.
HRESULT CSettingsDlg::ConfirmDevice(D3DCAPS9* /*caps*/, DWORD /*behavior*/, D3DFORMAT /*format*/) { return S_OK; }

// ---- 2. names ----

namespace {

// The second "\"-separated component: "MONITOR\LMV0001\..." and "DISPLAY\LMV0001\..." give "LMV0001".
std::string MonitorKey(const std::string& id) {
  const size_t first = id.find('\\');
  if (first == std::string::npos) return std::string();
  const size_t second = id.find('\\', first + 1);
  // With no second backslash, the whole rest after the first one is taken. With no backslash at
  // all, the key is empty, which GetMonitorFriendlyNames treats as no match.
  return id.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::string Narrow(const WCHAR* text) {
  std::string out;
  // Keeps only the low byte of each wide character; a null pointer gives an empty string.
  for (; text && *text; ++text) out += char(*text & 0xFF);
  return out;
}

// Releases a COM pointer if set and nulls it, so cleanup can run after any step of a partly failed
// setup.
template <class T>
void ReleaseCom(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

// Returns the UserFriendlyName of the WmiMonitorID instance whose InstanceName has the same second
// component as the device's DeviceID. It returns an empty string when any COM step fails or
// nothing matches. COM must already be initialised on the calling thread.
std::string GetMonitorFriendlyNames(const DISPLAY_DEVICEA& device) {
  const std::string key = MonitorKey(device.DeviceID);
  std::string result;
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* objects = nullptr;
  BSTR space = SysAllocString(u"ROOT\\WMI");
  BSTR language = SysAllocString(u"WQL");
  BSTR query = SysAllocString(u"SELECT * FROM WmiMonitorID");
  // The steps are chained with &&, so the first failure skips the rest and leaves the later
  // pointers null for the release calls below.
  if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                 reinterpret_cast<LPVOID*>(&locator))) &&
      SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
      SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
      SUCCEEDED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                    &objects))) {
    for (;;) {
      IWbemClassObject* object = nullptr;
      ULONG returned = 0;
      // Instances come one at a time; the loop ends on a failed call, on an empty return, or after
      // the last instance.
      if (FAILED(objects->Next(LONG(WBEM_INFINITE), 1, &object, &returned)) || returned == 0 || !object) break;
      VARIANT instance, length, name;
      VariantInit(&instance);
      VariantInit(&length);
      VariantInit(&name);
      if (SUCCEEDED(object->Get(u"InstanceName", 0, &instance, nullptr, nullptr)) && instance.vt == VT_BSTR) {
        const std::string instanceKey = MonitorKey(Narrow(instance.bstrVal));
        // Every matching instance overwrites result, so with several matches the last one
        // enumerated wins.
        if (!instanceKey.empty() && instanceKey == key) {
          SHORT count = 0;
          // iVal reads the length as a 16-bit value. A missing length leaves count at 0, which
          // skips the name below.
          if (SUCCEEDED(object->Get(u"UserFriendlyNameLength", 0, &length, nullptr, nullptr)) && length.vt != VT_NULL)
            count = length.iVal;
          if (SUCCEEDED(object->Get(u"UserFriendlyName", 0, &name, nullptr, nullptr)) && name.vt != VT_NULL &&
              count != 0 && (name.vt & VT_ARRAY) && name.parray) {
            std::string text;
            LONG lower = 0, upper = -1;
            SafeArrayGetLBound(name.parray, 1, &lower);
            SafeArrayGetUBound(name.parray, 1, &upper);
            // Reads at most count elements, never more than 64 and never past the array's upper
            // bound. It keeps the low byte of each element and stops at the first zero.
            for (LONG i = 0; i < count && i < 64 && lower + i <= upper; ++i) {
              LONG index = lower + i;
              LONG element = 0;
              if (FAILED(SafeArrayGetElement(name.parray, &index, &element))) break;
              const char c = char(element & 0xFF);
              if (!c) break;
              text += c;
            }
            result = text;
          }
        }
      }
      // Cleared for every instance, matched or not, so no variant outlives its object.
      VariantClear(&instance);
      VariantClear(&length);
      VariantClear(&name);
      object->Release();
    }
  }
  // Released in reverse order of creation; pointers left null by a failed step are skipped by
  // ReleaseCom.
  ReleaseCom(objects);
  ReleaseCom(services);
  ReleaseCom(locator);
  SysFreeString(space);
  SysFreeString(language);
  SysFreeString(query);
  return result;
}

// ---- 3. enumerate ----

namespace {

// One pixel format seen while collecting modes. It records whether the HAL device can use it
// (confirmed), its vertex-processing flag and its depth-stencil format.
struct FormatRecord {
  D3DFORMAT format;
  bool confirmed;
  DWORD behavior;
  D3DFORMAT depthStencil;
};

}  // namespace

// Fills m_Adapters and m_Monitors in step: each adapter that yields at least one usable mode takes
// the next slot in both arrays, so index i in one matches index i in the other. Returns E_FAIL
// when Direct3D cannot be created or no adapter has a usable mode.
HRESULT CSettingsDlg::EnumerateDisplays() {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return E_FAIL;
  // The caps of the first adapter's HAL device are kept for the whole dialog; the monitor list
  // reads NumberOfAdaptersInGroup from them.
  d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_d3dCaps);
  m_dwNumAdapters = 0;
  m_dwNumMonitors = 0;

  for (UINT a = 0; a < d3d->GetAdapterCount() && m_dwNumAdapters < kMaxMonitorEntries; ++a) {
    AdapterEntry& adapter = m_Adapters[m_dwNumAdapters];
    std::memset(&adapter, 0, sizeof adapter);
    d3d->GetAdapterIdentifier(a, 0, &adapter.d3dAdapterIdentifier);
    d3d->GetAdapterDisplayMode(a, &adapter.d3ddmDesktop);

    // Collect modes of at least 640 x 480, one per size and format.
    std::vector<FormatRecord> formats = {{adapter.d3ddmDesktop.Format, false, 0, D3DFMT_UNKNOWN}};
    std::vector<D3DDISPLAYMODE> collected;
    for (D3DFORMAT candidate : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
      // 16-bit modes are only enumerated when the adapter reports no 32-bit modes of at least 640
      // x 480.
      if (candidate == D3DFMT_R5G6B5 && !collected.empty()) break;
      const UINT count = d3d->GetAdapterModeCount(a, candidate);
      // Collection stops at kMaxCollectedModes distinct modes across both formats.
      for (UINT i = 0; i < count && collected.size() < kMaxCollectedModes; ++i) {
        D3DDISPLAYMODE mode = {};
        if (FAILED(d3d->EnumAdapterModes(a, candidate, i, &mode))) continue;
        if (mode.Width < 640 || mode.Height < 480) continue;
        // Refresh rate is zeroed before the duplicate check, so 1920x1080 at 60 Hz and at 144 Hz
        // collapse into one entry.
        mode.RefreshRate = 0;
        if (std::any_of(collected.begin(), collected.end(), [&](const D3DDISPLAYMODE& m) {
              return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
            }))
          continue;
        collected.push_back(mode);
        if (formats.size() < kMaxFormats &&
            std::none_of(formats.begin(), formats.end(), [&](const FormatRecord& f) { return f.format == mode.Format; }))
          formats.push_back({mode.Format, false, 0, D3DFMT_UNKNOWN});
      }
    }
    // After sorting, the largest resolution is first, which makes index 0, the fallback of
    // FindModeIndex, the largest mode.
    std::sort(collected.begin(), collected.end(),
              [](const D3DDISPLAYMODE& x, const D3DDISPLAYMODE& y) { return CompareDisplayModes(x, y) < 0; });

    DeviceEntry& device = adapter.devices[0];
    device.DeviceType = D3DDEVTYPE_HAL;
    d3d->GetDeviceCaps(a, D3DDEVTYPE_HAL, &device.d3dCaps);
    device.strDesc = "HAL";
    device.MultiSampleType = D3DMULTISAMPLE_NONE;
    // Each format is checked as both display and back-buffer format in full-screen. A format that
    // fails, or gets no vertex-processing flag, stays unconfirmed and its modes are dropped.
    for (FormatRecord& f : formats) {
      if (FAILED(d3d->CheckDeviceType(a, D3DDEVTYPE_HAL, f.format, f.format, FALSE))) continue;
      DWORD behavior = 0;
      // Since ConfirmDevice accepts everything, hardware vertex processing is chosen whenever the
      // caps report hardware transform and lighting; otherwise software processing is chosen.
      if ((device.d3dCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
          SUCCEEDED(ConfirmDevice(&device.d3dCaps, D3DCREATE_HARDWARE_VERTEXPROCESSING, f.format)))
        behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
      else if (SUCCEEDED(ConfirmDevice(&device.d3dCaps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, f.format)))
        behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
      if (!behavior) continue;
      f.behavior = behavior;
      // confirmed stays false when no depth-stencil format fits, which also drops that format's
      // modes.
      f.confirmed = FindDepthStencilFormat(d3d, a, D3DDEVTYPE_HAL, f.format, &f.depthStencil);
    }
    for (const D3DDISPLAYMODE& mode : collected) {
      for (const FormatRecord& f : formats) {
        // Modes are added in sorted order, so when kMaxDeviceModes is reached it is the smallest
        // ones that are left out.
        if (mode.Format != f.format || !f.confirmed || device.dwNumModes >= kMaxDeviceModes) continue;
        device.modes[device.dwNumModes++] = {mode.Width, mode.Height, mode.Format, f.behavior, f.depthStencil};
      }
    }
    // formats[0] is always the desktop format, so windowed use is offered only when that format
    // was confirmed.
    if (formats[0].confirmed) device.bCanDoWindowed = device.bWindowed = TRUE;

    if (device.dwNumModes == 0) continue;  // the next adapter takes this entry
    adapter.dwNumDevices = 1;
    // The stored mode is looked up in this adapter's list. When it is missing, index 0, the
    // largest mode, becomes current.
    const D3DDISPLAYMODE stored = {UINT(m_Settings.Get("ModeWidth").GetInt()), UINT(m_Settings.Get("ModeHeight").GetInt()),
                                   0, D3DFORMAT(m_Settings.Get("ModeFormat").GetInt())};
    device.dwCurrentMode = FindModeIndex(m_dwNumAdapters, stored);

    // m_dwNumMonitors equals m_dwNumAdapters here, since both only grow together below.
    MonitorEntry& monitor = m_Monitors[m_dwNumMonitors];
    std::memset(&monitor, 0, sizeof monitor);
    monitor.hMonitor = d3d->GetAdapterMonitor(a);
    MONITORINFOEXA info = {};
    info.cbSize = sizeof(MONITORINFOEXA);
    GetMonitorInfoA(monitor.hMonitor, &info);
    CopyEntryText(monitor.szAdapterDescription, adapter.d3dAdapterIdentifier.Description);
    // The GDI device name stays as the monitor's text when no active display device is found
    // below.
    CopyEntryText(monitor.szMonitorString, info.szDevice);
    DISPLAY_DEVICEA display = {};
    display.cb = sizeof display;
    // Only the first active monitor on this adapter is named: with the WMI friendly name when one
    // is found, otherwise with the device string.
    for (DWORD i = 0; EnumDisplayDevicesA(info.szDevice, i, &display, 0); ++i) {
      if (!(display.StateFlags & DISPLAY_DEVICE_ACTIVE)) continue;
      const std::string friendly = GetMonitorFriendlyNames(display);
      CopyEntryText(monitor.szMonitorString, friendly.empty() ? display.DeviceString : friendly.c_str());
      break;
    }
    // Stores the Direct3D ordinal, which differs from the list position once an earlier adapter
    // has been skipped; GetTargetMode uses it.
    monitor.nAdapterIndex = int(a);
    monitor.rcMonitor = info.rcMonitor;
    ++m_dwNumAdapters;
    ++m_dwNumMonitors;
  }

  if (m_dwNumAdapters == 0) {
    d3d->Release();
    return E_FAIL;
  }
  d3d->Release();
  // A stored monitor beyond the new list is reset to the first one.
  if (UINT(m_Settings.Get("CurMonitor").GetInt()) >= m_dwNumMonitors) m_Settings.Get("CurMonitor") = NodeValue::FromInt(0);
  // Sent only after a successful enumeration, so the monitor count and sizes it reports are filled
  // in.
  if (!IsAnalyticsDisabled()) SendUsageData();
  return S_OK;
}

// ---- 4. entries ----

int CSettingsDlg::ReadMonitorInt(const char* name, int monitor) {
  // Reads the per-monitor entry, e.g. "ModeWidth1" for monitor 1, with the plain name passed to
  // GetOr as the fallback.
  return m_Settings.GetOr(FormatString("%s%i", name, monitor), name).GetInt();
}

void CSettingsDlg::WriteMonitorInt(const char* name, int monitor, int value) {
  // Monitor 0 or below writes the plain name, e.g. "ModeWidth"; monitor 2 writes "ModeWidth2".
  const std::string key = monitor < 1 ? std::string(name) : FormatString("%s%i", name, monitor);
  m_Settings.Get(key) = NodeValue::FromInt(value);
}

// With UseDesktopRes set, returns the adapter's current desktop mode, refresh rate included;
// otherwise returns the stored width, height and format with refresh rate 0. If Direct3D cannot be
// created, the mode stays all zero.
D3DDISPLAYMODE CSettingsDlg::GetTargetMode(int monitor) {
  D3DDISPLAYMODE mode = {};
  if (ReadMonitorInt("UseDesktopRes", monitor)) {
    // The desktop of the monitor's own adapter: its ordinal, not its place in the list.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d) {
      // A monitor outside the list uses its own number as the ordinal.
      const UINT ordinal = (monitor >= 0 && DWORD(monitor) < m_dwNumMonitors) ? UINT(m_Monitors[monitor].nAdapterIndex)
                                                                              : UINT(monitor);
      d3d->GetAdapterDisplayMode(ordinal, &mode);
      d3d->Release();
    }
  } else {
    mode.Width = UINT(ReadMonitorInt("ModeWidth", monitor));
    mode.Height = UINT(ReadMonitorInt("ModeHeight", monitor));
    mode.Format = D3DFORMAT(ReadMonitorInt("ModeFormat", monitor));
  }
  return mode;
}

// ---- 5. usage ----

void CSettingsDlg::SendUsageData() {
  const std::string appName = "Lumivale";
  const std::string clientId = GetClientGuid();
  // Without a client id nothing is sent and m_pAnalytics is left as it was.
  if (clientId.empty()) return;
  // The object is kept in m_pAnalytics, so it outlives this call.
  m_pAnalytics = std::make_shared<GoogleAnalytics4>(clientId, IncrementSessionCount());
  GoogleAnalytics4& analytics = *m_pAnalytics;
  analytics.SetAppName(appName);
  analytics.SetAppVersion("1.2.3");
  analytics.SetScreenResolution(
      FormatString("%ux%u", unsigned(GetSystemMetrics(SM_CXSCREEN)), unsigned(GetSystemMetrics(SM_CYSCREEN))));
  const std::string language = GetSiteLanguageCode();
  analytics.SetUserLanguage(language);
  analytics.SetUserProperty("language", language);
  // RtlGetVersion is looked up at run time; when the library or the function is missing, the
  // os_version property is skipped.
  if (HMODULE ntdll = LoadLibraryA("ntdll.dll")) {
    typedef void (*AnyProc)();
    if (auto getVersion = reinterpret_cast<RtlGetVersionProc>(
            reinterpret_cast<AnyProc>(GetProcAddress(ntdll, "RtlGetVersion")))) {
      OSVERSIONINFOEXW version = {};
      version.dwOSVersionInfoSize = sizeof(version);
      getVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&version));
      analytics.SetUserProperty("os_version", FormatString("%i.%i.%i", int(version.dwMajorVersion),
                                                           int(version.dwMinorVersion), int(version.dwBuildNumber)));
    }
    FreeLibrary(ntdll);
  }
  analytics.SetUserProperty("screen_count", FormatString("%u", unsigned(m_dwNumMonitors)));
  for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
    const RECT& rect = m_Monitors[i].rcMonitor;
    // The first monitor is "screen_size" and later ones carry their 1-based number, e.g. the third
    // is "screen_size3". Each value is width x height in pixels from the monitor rectangle.
    const std::string name = i == 0 ? std::string("screen_size") : FormatString("screen_size%i", int(i + 1));
    analytics.SetUserProperty(name, FormatString("%ix%i", int(rect.right - rect.left), int(rect.bottom - rect.top)));
  }
  const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
  // Called first without a buffer to get the needed size, then again to fill a zero-filled buffer
  // one character larger, so the text is terminated even if the second call writes nothing.
  const int countrySize = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
  if (countrySize > 0) {
    std::vector<char> country(size_t(countrySize) + 1, '\0');
    if (GetGeoInfoA(nation, GEO_ISO2, country.data(), countrySize, 0) > 0) analytics.SetUserProperty("country", country.data());
  }
  const LANGID uiLanguage = GetUserDefaultUILanguage();
  // For the custom UI default language, os_language is left out.
  if (uiLanguage != LOCALE_CUSTOM_UI_DEFAULT) {
    const int languageSize = GetLocaleInfoA(uiLanguage, LOCALE_SISO639LANGNAME, nullptr, 0);
    if (languageSize > 0) {
      std::vector<char> osLanguage(size_t(languageSize) + 1, '\0');
      if (GetLocaleInfoA(uiLanguage, LOCALE_SISO639LANGNAME, osLanguage.data(), languageSize) > 0)
        analytics.SetUserProperty("os_language", osLanguage.data());
    }
  }
  // The only event sent: a screen view named after the app followed by "/Settings".
  analytics.SendScreenView(FormatString("%s/%s", appName.c_str(), "Settings"));
}
