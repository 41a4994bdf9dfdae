// Direct3D set-up of the framework: the machine measured, Direct3D created, adapters with their usable
// modes and depth formats enumerated, the desktop's monitors listed and the render window created.
//
//   1. Create                    the framework part of the start-up, ending in the device
//   2. EnumerateAdapters         adapter, device and mode records; ChooseDepthStencilFormat; FindModeIndex
//   3. EnumerateMonitors         monitor records in display-device order
//   4. CreateRenderWindow        the window class and the window of the current monitor
//   5. device failure at start   the exits after a failed CreateDevice
#include "player/D3DApplication.h"

#include <dwmapi.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstring>

#include "engine/core/Analytics.h"
#include "engine/core/Log.h"
#include "engine/core/Timer.h"
#include "engine/core/VideoMemory.h"

namespace {

const WORD kIconResource = 100;

// Copies at most size - 1 characters and forces the last byte to zero, because strncpy leaves the
// destination unterminated when the source fills it; size must be nonzero, and a longer source is
// cut short rather than overflowing.
void CopyText(char* dest, size_t size, const char* source) {
  std::strncpy(dest, source, size - 1);
  dest[size - 1] = '\0';
}

// What Create does when CreateDevice failed: a visible desktop for the message, then the exit.
void ExitAfterDeviceFailure(CD3DApplication* app, HRESULT hr) {
  // Windowed is set before the Reset so that a device left in full-screen returns to the desktop;
  // CloseWindow then minimizes, rather than destroys, the window so the message box is not hidden
  // behind it.
  app->m_d3dpp.Windowed = TRUE;
  if (app->m_pd3dDevice) app->m_pd3dDevice->Reset(&app->m_d3dpp);
  if (app->m_hWnd) CloseWindow(app->m_hWnd);
  // Only the two memory failures show a message; a lost device exits silently, and every other
  // code goes through the internal-error report.
  if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY) {
    app->ShowErrorMessage(hr);
    ExitProcess(0);
  }
  if (hr == D3DERR_DEVICELOST) ExitProcess(0);
  CD3DApplication::ReportInternalError(__LINE__);  // ends the process through the crash callback
  ExitProcess(0);
}

}  // namespace

// ---- 1. Create ----

HRESULT CD3DApplication::Create(HINSTANCE instance) {
  m_hInstance = instance;

  LASTINPUTINFO lastInput = {};
  lastInput.cbSize = sizeof(lastInput);
  // GetTickCount and dwTime are both millisecond DWORDs, so the unsigned subtraction stays right
  // across a wrap; for example a tick of 125000 against a last input at 120000 gives 5.0 seconds.
  if (GetLastInputInfo(&lastInput)) {
    m_fIdleSeconds = float(GetTickCount() - lastInput.dwTime) * 0.001f;
  } else {
    LogMessage("PM: GetLastInputInfo call failed! Error code: %u\n", unsigned(GetLastError()));
    m_fIdleSeconds = 0.0f;
  }

  TIMECAPS timeCaps = {};
  // wPeriodMin is the finest multimedia timer period in milliseconds; the stored period is zero
  // when the query fails.
  m_dwTimerPeriod = timeGetDevCaps(&timeCaps, sizeof(timeCaps)) == TIMERR_NOERROR ? timeCaps.wPeriodMin : 0;
  LogMessage("Multimedia timer resolution: %u\n", m_dwTimerPeriod);

  LogSystemReport();

  m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!m_pD3D) {
    ShowErrorMessage(D3DAPPERR_NODIRECT3D);
    return E_FAIL;
  }

  // EnumerateAdapters returns either this code or S_OK; here every adapter's identifier is logged
  // so the log shows what was rejected, then Direct3D is released and the process ends without
  // returning.
  if (EnumerateAdapters() == D3DAPPERR_NOCOMPATIBLEDEVICES) {
    LogMessage("\nNo hardware-accelerated Direct3D devices");
    UINT count = m_pD3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < count; ++ordinal) {
      D3DADAPTER_IDENTIFIER9 identifier = {};
      m_pD3D->GetAdapterIdentifier(ordinal, 0, &identifier);
      LogMessage("\n");
      LogMessage("\nDevice %u:", ordinal);
      LogMessage("\n");
      LogAdapterIdentifier(this, identifier);
    }
    m_pD3D->Release();
    m_pD3D = nullptr;
    ShowErrorMessage(D3DAPPERR_NOHARDWAREDEVICE);
    ExitProcess(0);
  }

  // Monitors are listed after adapters because each monitor record is matched to an adapter record
  // by device name.
  EnumerateMonitors();
  // Adapter record 0 and its device 0 exist here, because enumeration that found no adapter never
  // reaches this line.
  m_d3dCaps = m_Adapters[0].devices[0].d3dCaps;

  if (m_bWallpaperMode) {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    BOOL composition = FALSE;
    // Major times 100 plus minor turns the version into one number, so 6.1 gives 601 and passes
    // while 6.0 gives 600 and does not; desktop attachment also needs DWM composition to be on.
    bool newWindows = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                      version.dwMajorVersion * 100 + version.dwMinorVersion > 600;
    m_bAttachedToDesktop = newWindows && SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition;
    // Unattached wallpaper mode is limited to monitor 0 with black screens and multi-monitor
    // turned off.
    if (!m_bAttachedToDesktop) m_dwCurrentMonitor = 0;
    m_dwBlackScreens = 0;
    m_dwMultiMonitor = 0;
  }

  // Multi-monitor needs an adapter group of at least two adapters.
  if (m_d3dCaps.NumberOfAdaptersInGroup < 2) m_dwMultiMonitor = 0;
  if (m_dwCurrentMonitor >= m_dwNumMonitors) m_dwCurrentMonitor = 0;
  // The monitor choice indexes the adapter records too; one that has no record falls back to the first.
  if (m_dwCurrentMonitor >= m_dwNumAdapters) m_dwCurrentMonitor = 0;
  m_dwCurrentAdapter = m_dwCurrentMonitor;

  // A window is created only when none is set yet. CreateRenderWindow fails only when desktop
  // attachment fails and otherwise returns S_OK even if no window was made, so the later null
  // check is still needed.
  if (!m_hWnd && FAILED(CreateRenderWindow())) return E_FAIL;

  if (m_pD3D) {
    LogMessage("\n");
    // The identifier and caps logged are those of adapter record 0, whichever adapter was chosen
    // above.
    LogAdapterIdentifier(this, m_Adapters[0].d3dAdapterIdentifier);
    LogMessage("\n");
    LogDeviceCaps(m_d3dCaps);
  }

  if (!m_hWndFocus) m_hWndFocus = m_hWnd;

  if (!m_hWnd) {
    LogMessage("Failed to create window.\n");
    ExitProcess(0);
  }

  // Style and rectangles are read back from the created window, so they hold what Windows applied
  // rather than what was asked for.
  m_dwWindowStyle = DWORD(GetWindowLongA(m_hWnd, GWL_STYLE));
  GetWindowRect(m_hWnd, &m_rcWindowBounds);
  GetClientRect(m_hWnd, &m_rcWindowClient);

  if (FAILED(PrepareDeviceSettings())) {
    m_pD3D->Release();
    m_pD3D = nullptr;
    ReportInternalError(__LINE__);
    return E_FAIL;
  }

  HRESULT hr = CreateDevice();
  // ExitAfterDeviceFailure never returns, so the steps below run only with a device in place.
  if (FAILED(hr)) ExitAfterDeviceFailure(this, hr);

  if (!IsAnalyticsDisabled()) StartAnalytics();
  SetupPowerManagement();
  if (m_pGlobalTimer) m_pGlobalTimer->Resume();
  // The ready flag is set last, after analytics, power management and the global timer have been
  // started.
  m_bReady = 1;
  return S_OK;
}

// ---- 2. adapters ----

namespace {

// One entry per display format that passed the device checks, holding the vertex-processing
// behavior and depth-stencil format that are copied into every mode of that format.
struct AcceptedFormat {
  D3DFORMAT format;
  DWORD behavior;
  D3DFORMAT depthStencil;
};

// Refresh rate is not compared, so modes that differ only in refresh rate count as one.
bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

}  // namespace

HRESULT CD3DApplication::EnumerateAdapters() {
  m_dwNumAdapters = 0;
  const UINT adapterCount = m_pD3D->GetAdapterCount();
  // Records are packed: the record counter rises only for adapters that are kept, so a rejected
  // adapter's slot is reused and a record index can differ from the Direct3D ordinal.
  for (UINT ordinal = 0; ordinal < adapterCount && m_dwNumAdapters < kMaxAdapters; ++ordinal) {
    AdapterRecord& adapter = m_Adapters[m_dwNumAdapters];
    std::memset(&adapter, 0, sizeof(adapter));
    m_pD3D->GetAdapterIdentifier(ordinal, 0, &adapter.d3dAdapterIdentifier);
    m_pD3D->GetAdapterDisplayMode(ordinal, &adapter.d3ddmDesktop);

    // Modes of both display formats, at least 640 x 480, refresh rates folded together.
    std::vector<D3DDISPLAYMODE> modes;
    // The desktop format is listed first so that the windowed check below can accept it even when
    // no enumerated mode uses it.
    std::vector<D3DFORMAT> formats = {adapter.d3ddmDesktop.Format};
    for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}) {
      const UINT modeCount = m_pD3D->GetAdapterModeCount(ordinal, format);
      for (UINT m = 0; m < modeCount; ++m) {
        D3DDISPLAYMODE mode = {};
        if (FAILED(m_pD3D->EnumAdapterModes(ordinal, format, m, &mode))) continue;
        if (mode.Width < 640 || mode.Height < 480) continue;
        if (std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& seen) { return SameMode(seen, mode); }))
          continue;
        // Modes over the cap are dropped and add no new format, but the loop keeps running over
        // the remaining modes.
        if (modes.size() >= kMaxEnumeratedModes) continue;
        modes.push_back(mode);
        if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end()) formats.push_back(mode.Format);
      }
    }
    // Ascending width, then height, then the higher format value first; stable_sort keeps
    // enumeration order for ties.
    std::stable_sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
      if (a.Width != b.Width) return a.Width < b.Width;
      if (a.Height != b.Height) return a.Height < b.Height;
      return a.Format > b.Format;
    });

    DeviceRecord& device = adapter.devices[0];
    device.DeviceType = D3DDEVTYPE_HAL;
    device.strDesc = "HAL";
    // An adapter whose HAL caps cannot be read is left uncounted, so its slot is reused.
    if (FAILED(m_pD3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.d3dCaps))) continue;
    // The version is packed as major times 10 plus minor, so shader model 2.0 gives 20 and 3.0
    // gives 30. An adapter below the minimum accepts no format, gets no modes and is dropped.
    const DWORD ps = ((device.d3dCaps.PixelShaderVersion >> 8) & 0xFF) * 10 + (device.d3dCaps.PixelShaderVersion & 0xFF);

    std::vector<AcceptedFormat> accepted;
    if (ps >= m_dwMinPixelShaderVersion) {
      for (D3DFORMAT format : formats) {
        // Each format is checked for full-screen use, with the same format as display and back
        // buffer.
        if (FAILED(m_pD3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, format, format, FALSE))) continue;
        DWORD behavior = 0;
        const bool hardwareTnL = (device.d3dCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
        const bool vertexShaders = ((device.d3dCaps.VertexShaderVersion >> 8) & 0xFF) != 0;
        // Hardware vertex processing is preferred when the caps report hardware transform and
        // lighting and, if the setting asks for it, a nonzero vertex shader major version;
        // AcceptDeviceCaps can still refuse it, which falls back to software processing or drops
        // the format.
        if (hardwareTnL && (!m_dwHwVertexProcessingNeedsVS || vertexShaders) &&
            SUCCEEDED(AcceptDeviceCaps(&device.d3dCaps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format))) {
          behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        } else if (SUCCEEDED(AcceptDeviceCaps(&device.d3dCaps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format))) {
          behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        } else {
          continue;
        }
        D3DFORMAT depthStencil = D3DFMT_UNKNOWN;
        if (m_dwUseDepthBuffer) {
          depthStencil = ChooseDepthStencilFormat(ordinal, D3DDEVTYPE_HAL, format);
          // With a depth buffer required, a format that has no matching depth-stencil format is
          // dropped.
          if (depthStencil == D3DFMT_UNKNOWN) continue;
        }
        accepted.push_back({format, behavior, depthStencil});
      }
    }

    for (const D3DDISPLAYMODE& mode : modes) {
      auto it = std::find_if(accepted.begin(), accepted.end(),
                             [&](const AcceptedFormat& a) { return a.format == mode.Format; });
      // Modes in a format that was not accepted are dropped; the rest keep the sorted order, up to
      // kMaxModesPerDevice.
      if (it == accepted.end() || device.dwNumModes >= kMaxModesPerDevice) continue;
      device.modes[device.dwNumModes++] = {mode.Width, mode.Height, mode.Format, it->behavior, it->depthStencil};
    }
    // Windowed rendering is offered only when the desktop's own format was accepted.
    if (std::any_of(accepted.begin(), accepted.end(),
                    [&](const AcceptedFormat& a) { return a.format == adapter.d3ddmDesktop.Format; })) {
      device.bCanDoWindowed = TRUE;
      device.bWindowed = TRUE;
    }
    if (device.dwNumModes == 0) continue;
    adapter.dwNumDevices = 1;
    ++m_dwNumAdapters;
  }

  if (m_dwNumAdapters == 0) return D3DAPPERR_NOCOMPATIBLEDEVICES;

  m_dwCurrentAdapter = 0;
  AdapterRecord& first = m_Adapters[0];
  first.dwCurrentDevice = 0;
  const D3DDISPLAYMODE& desktop = first.d3ddmDesktop;
  UINT current = FindModeIndex(0, desktop.Width, desktop.Height, desktop.Format);
  DeviceRecord& device = first.devices[0];
  // FindModeIndex gives 0 when the desktop mode is absent, so the first, smallest mode is then
  // current. The application starts windowed in every case.
  device.dwCurrentMode = current < device.dwNumModes ? current : 0;
  m_bWindowed = 1;
  return S_OK;
}

// Candidates are tried in table order, and the first that the minimum bits allow and the device
// supports both as a depth surface and alongside the display format wins. For example, a minimum
// of 24 depth and 8 stencil bits rules out D32 and D24X8, so D24S8 is tried first; no match gives
// D3DFMT_UNKNOWN.
D3DFORMAT CD3DApplication::ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat) {
  const DWORD depth = m_dwMinDepthBits, stencil = m_dwMinStencilBits;
  const struct {
    D3DFORMAT format;
    bool allowed;
  } candidates[] = {
      {D3DFMT_D32, depth <= 32 && stencil == 0},    {D3DFMT_D24X8, depth <= 24 && stencil == 0},
      {D3DFMT_D24S8, depth <= 24 && stencil <= 8},  {D3DFMT_D24X4S4, depth <= 24 && stencil <= 4},
      {D3DFMT_D16, depth <= 16 && stencil == 0},    {D3DFMT_D15S1, depth <= 15 && stencil <= 1},
  };
  for (const auto& candidate : candidates) {
    if (!candidate.allowed) continue;
    if (FAILED(m_pD3D->CheckDeviceFormat(adapter, deviceType, displayFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                         candidate.format)))
      continue;
    if (FAILED(m_pD3D->CheckDepthStencilMatch(adapter, deviceType, displayFormat, displayFormat, candidate.format)))
      continue;
    return candidate.format;
  }
  return D3DFMT_UNKNOWN;
}

// The result is a mode index within its device, and 0 covers an adapter out of range, no match and
// a match on the first mode alike; refresh rate is not compared.
UINT CD3DApplication::FindModeIndex(UINT adapter, UINT width, UINT height, D3DFORMAT format) {
  if (adapter >= m_dwNumAdapters) return 0;
  const AdapterRecord& record = m_Adapters[adapter];
  for (DWORD d = 0; d < record.dwNumDevices; ++d) {
    const DeviceRecord& device = record.devices[d];
    for (DWORD m = 0; m < device.dwNumModes; ++m) {
      const ModeRecord& mode = device.modes[m];
      if (mode.Width == width && mode.Height == height && mode.Format == format) return m;
    }
  }
  return 0;
}

// ---- 3. monitors ----

void CD3DApplication::EnumerateMonitors() {
  m_dwNumMonitors = 0;
  DISPLAY_DEVICEA display = {};
  display.cb = sizeof(display);
  // Display devices are walked by number until EnumDisplayDevicesA fails or the monitor table is
  // full.
  for (DWORD number = 0; m_dwNumMonitors < kMaxMonitors && EnumDisplayDevicesA(nullptr, number, &display, 0);
       ++number) {
    if (display.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;

    MonitorRecord& record = m_Monitors[m_dwNumMonitors];
    std::memset(&record, 0, sizeof(record));
    DISPLAY_DEVICEA monitor = {};
    monitor.cb = sizeof(monitor);
    // Passing the adapter's device name enumerates the monitors attached to it; only the first
    // one's description is kept.
    if (EnumDisplayDevicesA(display.DeviceName, 0, &monitor, 0)) {
      CopyText(record.szMonitorString, sizeof(record.szMonitorString), monitor.DeviceString);
    }
    CopyText(record.szDeviceString, sizeof(record.szDeviceString), display.DeviceString);
    // The adapter link stays -1 when no adapter record has the same device name.
    record.nAdapter = -1;
    for (DWORD a = 0; a < m_dwNumAdapters; ++a) {
      if (std::strcmp(m_Adapters[a].d3dAdapterIdentifier.DeviceName, display.DeviceName) == 0) {
        record.nAdapter = int(a);
        break;
      }
    }
    // A device not on the desktop, or one whose current settings cannot be read, is not counted,
    // so the next device overwrites its record.
    if (!(display.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;

    DEVMODEA mode = {};
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsA(display.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) continue;
    const bool primary = (display.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
    // The primary display is placed at the origin, and the others by dmPosition; a secondary at
    // (1920, 0) running 1280 x 1024 gives {1920, 0, 3200, 1024}.
    const LONG left = primary ? 0 : mode.dmPosition.x, top = primary ? 0 : mode.dmPosition.y;
    record.rcMonitor = {left, top, LONG(left + mode.dmPelsWidth), LONG(top + mode.dmPelsHeight)};
    // With MONITOR_DEFAULTTONULL a rectangle on no monitor gives a null handle, and
    // CreateRenderWindow skips such records.
    record.hMonitor = MonitorFromRect(&record.rcMonitor, MONITOR_DEFAULTTONULL);
    record.dwRefreshRate = mode.dmDisplayFrequency;
    LogMessage("Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", unsigned(m_dwNumMonitors), int(record.rcMonitor.left),
               int(record.rcMonitor.right), int(record.rcMonitor.top), int(record.rcMonitor.bottom),
               unsigned(record.dwRefreshRate));
    ++m_dwNumMonitors;
  }
}

// ---- 4. the render window ----

HRESULT CD3DApplication::CreateRenderWindow() {
  if (!m_bWindowClassRegistered) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = D3DApplicationWndProc;
    windowClass.hInstance = m_hInstance;
    windowClass.hIcon = LoadIconA(m_hInstance, MAKEINTRESOURCEA(kIconResource));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);
    m_bWindowClassRegistered = true;
  }

  // Wallpaper mode without desktop attachment creates the window hidden; in every other case it is
  // visible at once.
  const DWORD style = WS_POPUP | ((m_bWallpaperMode && !m_bAttachedToDesktop) ? 0 : WS_VISIBLE);
  RECT frame = {0, 0, LONG(m_dwCreationWidth), LONG(m_dwCreationHeight)};
  AdjustWindowRect(&frame, style, FALSE);

  // Children of the desktop window are placed relative to the virtual desktop's origin.
  LONG originX = 0, originY = 0;
  // The origin is the smallest left and top over all monitors with a handle; with monitors at left
  // -1280 and 0, originX is -1280, and the monitor at 0 lands at x = 1280 in the host's
  // coordinates.
  if (m_bWallpaperMode && m_bAttachedToDesktop) {
    bool first = true;
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
      if (!m_Monitors[i].hMonitor) continue;
      originX = first ? m_Monitors[i].rcMonitor.left : std::min(originX, m_Monitors[i].rcMonitor.left);
      originY = first ? m_Monitors[i].rcMonitor.top : std::min(originY, m_Monitors[i].rcMonitor.top);
      first = false;
    }
  }

  for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
    MonitorRecord& monitor = m_Monitors[i];
    // The monitor index is compared with each record's adapter link, so one window is made for
    // each matching monitor, and m_hWnd ends as the last one created.
    if (!monitor.hMonitor || monitor.nAdapter != int(m_dwCurrentMonitor)) continue;

    RECT rect = monitor.rcMonitor;
    // Adapter 0 in plain windowed mode takes the creation size at the monitor's top-left corner;
    // otherwise the window covers the whole monitor.
    if (monitor.nAdapter == 0 && m_bWindowed && !m_bWallpaperMode) {
      rect.right = rect.left + (frame.right - frame.left);
      rect.bottom = rect.top + (frame.bottom - frame.top);
    }
    // A refresh rate divisible by 25, such as 50, 75 or 100 Hz, caps the frame rate at 25; others,
    // such as 60 or 144 Hz, cap it at 30. A rate of zero gives 25.
    m_fFPSLimit = (monitor.dwRefreshRate % 25 == 0) ? 25.0f : 30.0f;
    m_fRefreshRate = float(monitor.dwRefreshRate);

    DWORD windowStyle = style, exStyle = 0;
    HWND parent = nullptr;
    if (m_bWindowed && m_bAttachedToDesktop) {
      AttachToDesktop(false);
      // AttachToDesktop is expected to set the host window; without it creation stops with the
      // wallpaper error, the only E_FAIL this method returns.
      if (!m_hHostWindow) {
        ShowErrorMessage(D3DAPPERR_WALLPAPERFAILED);
        return E_FAIL;
      }
      parent = m_hHostWindow;
      windowStyle = WS_CHILD | WS_VISIBLE;
      exStyle = m_bProgmanForced ? WS_EX_LAYERED : 0;
      rect = {rect.left - originX, rect.top - originY, rect.right - originX, rect.bottom - originY};
    } else if (!m_bWindowed) {
      exStyle = WS_EX_TOPMOST;
    }

    HWND window = CreateWindowExA(exStyle, kWindowClass, m_strWindowTitle.c_str(), windowStyle, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, m_hInstance, nullptr);
    // The handle is stored even when creation failed, so a failure leaves m_hWnd null for Create's
    // check.
    monitor.hWnd = window;
    m_hWnd = window;
    m_rcWindowBounds = rect;
    if (!window) continue;

    if (m_bProgmanForced && parent) {
      // The layered child is made fully opaque and placed just below the shell view in z-order;
      // the redraw with a null window repaints the whole desktop.
      SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
      HWND defView = FindWindowExA(parent, nullptr, "SHELLDLL_DefView", nullptr);
      SetWindowPos(window, defView, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      RedrawWindow(nullptr, nullptr, nullptr,
                   RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_INTERNALPAINT | RDW_INVALIDATE);
    }
    SendMessageA(window, WM_SETICON, ICON_BIG, LPARAM(LoadIconA(m_hInstance, MAKEINTRESOURCEA(kIconResource))));
    // Each created window queries video memory into the same member, so the last monitor's result
    // is the one kept.
    GetVideoMemoryFromWmi(monitor.hMonitor, &m_nAdapterRamFromWmi);
  }
  return S_OK;
}
