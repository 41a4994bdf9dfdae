// Device creation of the framework: presentation parameters, black screens and adapter-group devices,
// the fall-back chain, the steps after success, and the start-up error messages.
//
//   1. presentation parameters   FillPresentParameters, multisampling
//   2. CreateDevice              attempts and fall-backs, then the steps after success
//   3. ShowErrorMessage          the message texts by code
#include "player/D3DApplication.h"

#include <dinput.h>

#include <algorithm>
#include <cstring>

#include "engine/core/DirectInputMouse.h"
#include "engine/core/Log.h"
#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"
#include "player/RenderToDesktop.h"

namespace {

LONG Width(const RECT& rect) { return rect.right - rect.left; }
LONG Height(const RECT& rect) { return rect.bottom - rect.top; }

// The Direct3D ordinal of an adapter record (records skip adapters without a usable device).
UINT Ordinal(const AdapterRecord& adapter) { return adapter.devices[0].d3dCaps.AdapterOrdinal; }

// Removes and dispatches every message waiting in this thread's queue; it returns once the queue
// is empty.
void DispatchWaitingMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

const char* DeviceTypeName(D3DDEVTYPE type) {
  switch (type) {
    case D3DDEVTYPE_REF: return "REF";
    case D3DDEVTYPE_HAL: return "HAL";
    case D3DDEVTYPE_SW: return "SW";
    // Any other device type gives an empty name.
    default: return "";
  }
}

// "HAL (hw vp): <adapter description>".
std::string DeviceDescription(D3DDEVTYPE type, DWORD behavior, const char* adapterDescription) {
  const bool hal = type == D3DDEVTYPE_HAL;
  std::string text = DeviceTypeName(type);
  // Pure needs both flags together; the first matching branch wins, and non-HAL types are marked
  // "simulated": for example, REF with hw and pure gives "REF (simulated pure hw vp)".
  if ((behavior & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE)) ==
      (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE)) {
    text += hal ? " (pure hw vp)" : " (simulated pure hw vp)";
  } else if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) {
    text += hal ? " (hw vp)" : " (simulated hw vp)";
  } else if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING) {
    text += hal ? " (mixed vp)" : " (simulated mixed vp)";
  } else if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
    text += " (sw vp)";
  }
  // Only a HAL device gets the adapter description appended.
  if (hal) text += std::string(": ") + adapterDescription;
  return text;
}

}  // namespace

// ---- 2. CreateDevice ----

HRESULT CD3DApplication::CreateDevice() {
  // An out-of-range index is reset in the member itself, so the record lookups below stay in
  // bounds.
  if (m_dwCurrentAdapter >= m_dwNumAdapters) m_dwCurrentAdapter = 0;
  const DWORD current = m_dwCurrentAdapter;
  AdapterRecord& adapter = m_Adapters[current];
  DeviceRecord& device = adapter.devices[adapter.dwCurrentDevice];
  // The mode is copied, so the later fall-backs take behavior and depth format from the mode
  // chosen on entry, even after dwCurrentMode changes.
  const ModeRecord mode = device.modes[device.dwCurrentMode];
  OnAdapterChosen(adapter);

  // ---- presentation parameters of the main device ----
  std::memset(&m_d3dpp, 0, sizeof(m_d3dpp));
  // Wallpaper mode, once ready, renders at desktop size; windowed uses the client rectangle; full
  // screen uses the chosen mode, with refresh rate 0 for the default.
  if (m_bWallpaperMode && m_bWallpaperReady) {
    m_d3dpp.BackBufferWidth = adapter.d3ddmDesktop.Width;
    m_d3dpp.BackBufferHeight = adapter.d3ddmDesktop.Height;
    m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
  } else if (m_bWindowed) {
    m_d3dpp.BackBufferWidth = UINT(Width(m_rcWindowClient));
    m_d3dpp.BackBufferHeight = UINT(Height(m_rcWindowClient));
    m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
  } else {
    m_d3dpp.BackBufferWidth = mode.Width;
    m_d3dpp.BackBufferHeight = mode.Height;
    m_d3dpp.BackBufferFormat = mode.Format;
    m_d3dpp.FullScreen_RefreshRateInHz = 0;
  }
  m_d3dpp.BackBufferCount = 1;
  m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
  m_d3dpp.MultiSampleQuality = 0;
  if (m_dwMultiSampleType == 1) {
    DWORD levels = 0;
    // Without a level to clamp to, the device stays without multisampling.
    if (SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(Ordinal(adapter), device.DeviceType, m_d3dpp.BackBufferFormat,
                                                     m_bWindowed ? TRUE : FALSE, D3DMULTISAMPLE_NONMASKABLE,
                                                     &levels)) &&
        levels > 0) {
      m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
      // Quality is clamped to the highest level reported: requested 5 with 3 levels gives 2.
      m_d3dpp.MultiSampleQuality = m_dwMultiSampleQuality < levels - 1 ? m_dwMultiSampleQuality : levels - 1;
    }
  } else if (m_dwMultiSampleType == 2 && m_dwMultiSampleQuality > 0) {
    // Type 2 maps quality 1 to 2 samples, 2 to 4, and 3 or more to 8; quality 0 keeps
    // multisampling off.
    m_d3dpp.MultiSampleType = m_dwMultiSampleQuality == 1   ? D3DMULTISAMPLE_2_SAMPLES
                              : m_dwMultiSampleQuality == 2 ? D3DMULTISAMPLE_4_SAMPLES
                                                            : D3DMULTISAMPLE_8_SAMPLES;
  }
  m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  m_d3dpp.hDeviceWindow = m_hWnd;
  m_d3dpp.Windowed = m_bWindowed ? TRUE : FALSE;
  // A multi-monitor device gets no automatic depth buffer; one sized to the current adapter's
  // monitor is created after the device exists.
  m_d3dpp.EnableAutoDepthStencil = (m_dwUseDepthBuffer && !m_dwMultiMonitor) ? TRUE : FALSE;
  m_d3dpp.AutoDepthStencilFormat = mode.DepthStencilFormat;
  // The member itself is cleared, so vsync stays off after this call.
  if (m_dwMultiMonitor) m_bVSync = 0;
  m_d3dpp.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

  // ---- adapter, device type and vertex processing ("PerfHUD" adapters take the reference device) ----
  UINT ordinal = Ordinal(adapter);
  D3DDEVTYPE deviceType = device.DeviceType;
  DWORD behavior = mode.dwBehavior;
  // The loop does not stop at a match, so the last adapter whose description contains the marker
  // is used, with hardware vertex processing.
  for (DWORD a = 0; a < m_dwNumAdapters; ++a) {
    if (std::strstr(m_Adapters[a].d3dAdapterIdentifier.Description, "PerfHUD")) {
      ordinal = Ordinal(m_Adapters[a]);
      deviceType = D3DDEVTYPE_REF;
      behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    }
  }

  // ---- windows of the other monitors ----
  if (m_dwBlackScreens || m_dwMultiMonitor) {
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
      MonitorRecord& monitor = m_Monitors[i];
      // Windows are made only for monitors that have a handle and no window yet, so a second call
      // reuses them.
      if (!monitor.hMonitor || monitor.hWnd) continue;
      const RECT& rect = monitor.rcMonitor;
      monitor.hWnd = CreateWindowExA(WS_EX_TOPMOST, kWindowClass, m_strWindowTitle.c_str(), m_dwWindowStyle, rect.left,
                                     rect.top, Width(rect), Height(rect), nullptr, nullptr, m_hInstance, nullptr);
    }
  }
  auto windowOfAdapter = [&](DWORD adapterIndex) -> HWND {
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
      // Returns the first monitor window bound to this adapter index.
      if (m_Monitors[i].nAdapter == int(adapterIndex) && m_Monitors[i].hWnd) return m_Monitors[i].hWnd;
    }
    return m_hWnd;  // an adapter of the group without a monitor of its own shares the main window
  };

  // ---- adapter-group device ----
  DWORD groupSize = 0;
  DWORD flags = behavior;
  HWND focus = m_hWndFocus;
  UINT createOrdinal = ordinal;
  // This points either at m_d3dpp or into the group vector, so the vector must not be reassigned
  // or resized while the pointer is in use.
  m_pPresentParameters = &m_d3dpp;
  m_GroupPresentParameters.clear();
  if (m_dwMultiMonitor) {
    groupSize = std::min<DWORD>(m_d3dCaps.NumberOfAdaptersInGroup, m_dwNumAdapters);
    flags |= D3DCREATE_ADAPTERGROUP_DEVICE;
    // Each slot starts as a copy of the main parameters; slot i is treated as adapter record i,
    // and the current adapter keeps the main values.
    m_GroupPresentParameters.assign(groupSize, m_d3dpp);
    for (DWORD i = 0; i < groupSize; ++i) {
      if (i == current) continue;
      // Runs before adapter i's current device and mode are read below.
      SelectDisplayMode(i);
      const DeviceRecord& other = m_Adapters[i].devices[m_Adapters[i].dwCurrentDevice];
      const ModeRecord& otherMode = other.modes[other.dwCurrentMode];
      D3DPRESENT_PARAMETERS& parameters = m_GroupPresentParameters[i];
      parameters.hDeviceWindow = windowOfAdapter(i);
      parameters.BackBufferWidth = otherMode.Width;
      parameters.BackBufferHeight = otherMode.Height;
      parameters.BackBufferFormat = otherMode.Format;
    }
    m_pPresentParameters = m_GroupPresentParameters.data();
    focus = windowOfAdapter(0);
    // A group device is created on the group's master adapter, record 0, with that adapter's
    // window as focus.
    createOrdinal = Ordinal(m_Adapters[0]);
  }

  m_pd3dDevice = nullptr;
  // D3DCREATE_FPU_PRESERVE is added to every attempt except the 640x480 one.
  HRESULT hr = m_pD3D->CreateDevice(createOrdinal, deviceType, focus, flags | D3DCREATE_FPU_PRESERVE,
                                    m_pPresentParameters, &m_pd3dDevice);

  // ---- fall-backs of the adapter-group device ----
  if (m_dwMultiMonitor && FAILED(hr) && hr != D3DERR_DEVICELOST) {
    LogMessage("ERROR: Failed to create multihead device %s\n", GetErrorName(hr));
    m_bWindowed = 1;
    DispatchWaitingMessages();
    // Every group window is resized to its desktop mode, and each slot becomes windowed, in
    // desktop format, with vsync.
    for (DWORD i = 0; i < groupSize; ++i) {
      const D3DDISPLAYMODE& desktop = m_Adapters[i].d3ddmDesktop;
      SetWindowPos(windowOfAdapter(i), nullptr, 0, 0, int(desktop.Width), int(desktop.Height),
                   SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
      D3DPRESENT_PARAMETERS& parameters = m_GroupPresentParameters[i];
      parameters.Windowed = TRUE;
      parameters.BackBufferWidth = desktop.Width;
      parameters.BackBufferHeight = desktop.Height;
      parameters.BackBufferFormat = desktop.Format;
      parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }
    // The client rectangle is read again after the resize.
    GetClientRect(m_hWnd, &m_rcWindowClient);
    m_d3dpp.Windowed = TRUE;
    m_d3dpp.BackBufferWidth = UINT(Width(m_rcWindowClient));
    m_d3dpp.BackBufferHeight = UINT(Height(m_rcWindowClient));
    m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
    m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.MultiSampleQuality = 0;
    flags &= ~DWORD(D3DCREATE_ADAPTERGROUP_DEVICE);
    m_pPresentParameters = &m_d3dpp;
    hr = m_pD3D->CreateDevice(ordinal, deviceType, windowOfAdapter(current), flags | D3DCREATE_FPU_PRESERVE,
                              &m_d3dpp, &m_pd3dDevice);
    if (SUCCEEDED(hr)) {
      HRESULT chainResult = S_OK;
      for (DWORD i = 0; i < groupSize; ++i) {
        if (i == current) continue;
        IDirect3DSwapChain9* chain = nullptr;
        chainResult = m_pd3dDevice->CreateAdditionalSwapChain(&m_GroupPresentParameters[i], &chain);
        if (FAILED(chainResult)) {
          LogMessage("ERROR: Failed to create additional swap chain\n");
          for (IDirect3DSwapChain9* made : m_AdditionalSwapChains) made->Release();
          m_AdditionalSwapChains.clear();
          m_wNumAdditionalSwapChains = 0;
        } else {
          m_AdditionalSwapChains.push_back(chain);
          m_wNumAdditionalSwapChains = WORD(m_AdditionalSwapChains.size());
        }
      }
      // When chainResult holds a failure after the loop, the device is released too and its error
      // becomes hr, so the retry without multi-head runs.
      if (FAILED(chainResult)) {
        for (IDirect3DSwapChain9* made : m_AdditionalSwapChains) made->Release();
        m_AdditionalSwapChains.clear();
        m_wNumAdditionalSwapChains = 0;
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
        hr = chainResult;
      }
    }
    if (FAILED(hr)) {
      LogMessage("ERROR: Failed to create device in multi head mode: %s\n", GetErrorName(hr));
      LogMessage("       Trying to create device when multi head mode is disabled\n");
      // The member is cleared for good; m_d3dpp is already windowed here, so the windowed retry
      // below is skipped and a further failure goes straight to 640x480.
      m_dwMultiMonitor = 0;
      // Without the group the device needs its own depth buffer again.
      m_d3dpp.EnableAutoDepthStencil = m_dwUseDepthBuffer ? TRUE : FALSE;
      hr = m_pD3D->CreateDevice(ordinal, deviceType, m_hWnd, flags | D3DCREATE_FPU_PRESERVE, &m_d3dpp, &m_pd3dDevice);
    }
  }

  // ---- fall-backs of a single device ----
  if (FAILED(hr) && hr != D3DERR_DEVICELOST && !m_d3dpp.Windowed) {
    LogMessage("ERROR: Failed to create device %s\n", GetErrorName(hr));
    LogMessage("       Trying to create device in windowed mode\n");
    m_d3dpp.Windowed = TRUE;
    m_bWindowed = 1;
    hr = m_pD3D->CreateDevice(ordinal, deviceType, m_hWnd, flags | D3DCREATE_FPU_PRESERVE, &m_d3dpp, &m_pd3dDevice);
  }
  if (FAILED(hr) && hr != D3DERR_DEVICELOST) {
    LogMessage("ERROR: Failed to create device %s\n", GetErrorName(hr));
    LogMessage("       Trying to create device in 640x480x16 mode\n");
    // The last attempt uses the chosen adapter and device type (not the marker adapter) and the
    // mode's own behavior without FPU_PRESERVE; on success the current mode index is set to a
    // 640x480 R5G6B5 mode.
    m_d3dpp.BackBufferWidth = 640;
    m_d3dpp.BackBufferHeight = 480;
    m_d3dpp.BackBufferFormat = D3DFMT_R5G6B5;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
    flags = mode.dwBehavior;
    hr = m_pD3D->CreateDevice(Ordinal(adapter), device.DeviceType, m_hWnd, flags, &m_d3dpp, &m_pd3dDevice);
    if (SUCCEEDED(hr)) device.dwCurrentMode = FindModeIndex(current, 640, 480, D3DFMT_R5G6B5);
  }
  // After every attempt has failed, the pointer is cleared and the error goes to the caller.
  if (FAILED(hr)) {
    m_pd3dDevice = nullptr;
    LogMessage("Can't CreateDevice: %s!\n", GetErrorName(hr));
    return hr;
  }

  // ---- the device exists ----
  for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
    // The other monitors' windows are shown only once a device exists.
    if (m_Monitors[i].hWnd && m_Monitors[i].hWnd != m_hWnd) ShowWindow(m_Monitors[i].hWnd, SW_SHOWMAXIMIZED);
  }
  CDeviceStateManager::Instance()->SetDevice(m_pd3dDevice);

  DirectInputMouse* mouse = GetDirectInput();
  // The mouse gets its data format and is acquired only when a DirectInput mouse object exists.
  if (mouse && mouse->pMouse) {
    mouse->pMouse->SetDataFormat(&c_dfDIMouse);
    mouse->pMouse->Acquire();
  }

  // The caps now describe the created device; a later call reads NumberOfAdaptersInGroup from
  // them.
  m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
  m_dwCreateFlags = flags & ~DWORD(D3DCREATE_FPU_PRESERVE);
  // Scale against a 1024x768 reference: a 1920x1080 back buffer gives 1.875 and 1.40625.
  m_fScreenScaleX = float(m_d3dpp.BackBufferWidth) / 1024.0f;
  m_fScreenScaleY = float(m_d3dpp.BackBufferHeight) / 768.0f;

  // A zero type in the caps falls back to the requested type.
  const D3DDEVTYPE usedType = m_d3dCaps.DeviceType ? m_d3dCaps.DeviceType : deviceType;
  m_strDeviceStats = DeviceDescription(usedType, flags, adapter.d3dAdapterIdentifier.Description);
  LogMessage("Using device: %s\n", m_strDeviceStats.c_str());
  // Bytes are divided by 1048576 to give megabytes.
  LogMessage("Available texture memory: %.2f MB\n", double(m_pd3dDevice->GetAvailableTextureMem()) / 1048576.0);
  LogMessage("\n");

  IDirect3DSurface9* backBuffer = nullptr;
  if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer) {
    backBuffer->GetDesc(&m_d3dsdBackBuffer);
    backBuffer->Release();
  }

  if (m_dwMultiMonitor) {
    if (m_dwUseDepthBuffer) {
      // The depth surface takes the size of the current adapter's monitor (the last match wins),
      // else monitor 0's; failing to create or set it ends the process with code 0.
      RECT area = m_Monitors[0].rcMonitor;
      for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
        if (m_Monitors[i].nAdapter == int(current)) area = m_Monitors[i].rcMonitor;
      }
      IDirect3DSurface9* depth = nullptr;
      HRESULT depthResult = m_pd3dDevice->CreateDepthStencilSurface(
          UINT(Width(area)), UINT(Height(area)), mode.DepthStencilFormat, m_d3dpp.MultiSampleType,
          m_d3dpp.MultiSampleQuality, TRUE, &depth, nullptr);
      if (SUCCEEDED(depthResult)) depthResult = m_pd3dDevice->SetDepthStencilSurface(depth);
      // The surface is released after setting, as the device keeps its own reference.
      if (depth) depth->Release();
      if (FAILED(depthResult)) {
        LogMessage("ERROR: Failed to create depth stencil surface: %s\n", GetErrorName(depthResult));
        ExitProcess(0);
      }
    }
    if (current != 0) {
      IDirect3DSwapChain9* chain = nullptr;
      // With extra swap chains, chain 0 belongs to the current adapter's own device; in a group
      // device the chain index equals the adapter index. Failures here are only logged.
      HRESULT chainResult = m_pd3dDevice->GetSwapChain(m_wNumAdditionalSwapChains ? 0 : current, &chain);
      if (FAILED(chainResult) || !chain) {
        LogMessage("ERROR: Failed to get main swap chain: %s\n", GetErrorName(chainResult));
      } else {
        IDirect3DSurface9* target = nullptr;
        HRESULT targetResult = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
        if (FAILED(targetResult) || !target) {
          LogMessage("ERROR: Failed to get main swap chain back buffer: %s\n", GetErrorName(targetResult));
        } else {
          targetResult = m_pd3dDevice->SetRenderTarget(0, target);
          if (FAILED(targetResult)) {
            LogMessage("ERROR: Failed to set render target for main chain: %s\n", GetErrorName(targetResult));
          }
          target->Release();
        }
        chain->Release();
      }
    }
  }

  // An attached wallpaper is ready at once; otherwise a failed set-up shows a box and ends the
  // process with code 0.
  if (m_bWallpaperMode) {
    if (m_bAttachedToDesktop) {
      m_bWallpaperReady = 1;
    } else if (FAILED(SetupWallpaperRendering())) {
      // Composition goes back on before the box, but only when this set-up switched it off.
      if (m_pRenderToDesktop && m_pRenderToDesktop->m_bCompositionSwitchedOff) SwitchCompositionOn();
      MessageBoxA(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
      ExitProcess(0);
    }
  }

  // The device cursor, taken from the window class, is used only in full screen.
  if (m_bShowCursor && !m_d3dpp.Windowed) {
    SetDeviceCursor(m_pd3dDevice, HCURSOR(GetClassLongPtrA(m_hWnd, GCLP_HCURSOR)));
    m_pd3dDevice->ShowCursor(TRUE);
  }

  hr = InitDeviceObjects();
  // The global timer is reset and paused whether or not InitDeviceObjects succeeded.
  if (m_pGlobalTimer) {
    m_pGlobalTimer->SetTime(0.0f);
    m_pGlobalTimer->Pause();
  }
  LogMessage("Available texture memory: %.2f MB\n", double(m_pd3dDevice->GetAvailableTextureMem()) / 1048576.0);
  // On failure, device objects are released and destroyed and the device is dropped; m_bActive is
  // left as it was.
  if (FAILED(hr)) {
    LogMessage("Error: InitDeviceObjects FAILED!\n");
    ReleaseDeviceObjects();
    DestroyDeviceObjects();
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
    return hr;
  }
  m_bActive = 1;
  return S_OK;
}

// ---- 3. ShowErrorMessage ----

HRESULT CD3DApplication::ShowErrorMessage(HRESULT code) {
  std::string text;
  // Some texts go through TranslateText and others do not; an unknown code gets the generic text.
  switch (code) {
    case E_OUTOFMEMORY: text = TranslateText("Not enough memory."); break;
    case D3DAPPERR_NODIRECT3D:
      text = "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
             "installed on your\nsystem";
      break;
    case D3DAPPERR_NOCOMPATIBLEDEVICES:
      text = TranslateText("Could not find any compatible Direct3D devices.\n"
                           "Help with this problem: https://www.example.com/lumivale/help");
      break;
    case D3DAPPERR_NOWINDOWABLEDEVICES:
      text = "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your "
             "desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.";
      break;
    case D3DAPPERR_NOHARDWAREDEVICE:
      text = TranslateText("No hardware-accelerated Direct3D devices were found.\n"
                           "Help with this problem: https://www.example.com/lumivale/help");
      break;
    case D3DAPPERR_HALNOTCOMPATIBLE:
      text = "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
      break;
    case D3DAPPERR_NOWINDOWEDHAL: text = "Your Direct3D hardware accelerator cannot\nrender into a window.\n"; break;
    case D3DAPPERR_NODESKTOPHAL:
      text = "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
             "settings.\n";
      break;
    case D3DAPPERR_NOHALTHISMODE:
      text = "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with the "
             "current desktop display\nsettings.\n";
      break;
    case D3DAPPERR_NONZEROREFCOUNT:
      text = "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
      break;
    case D3DAPPERR_MEDIANOTFOUND: text = "Could not load required media."; break;
    case D3DAPPERR_RESETFAILED: text = "Could not reset the Direct3D device."; break;
    case D3DAPPERR_WALLPAPERFAILED:
      text = TranslateText("Could not initialize wallpaper mode.\n"
                           "Please write to support@example.com and tell us about your computer.");
      break;
    case D3DERR_OUTOFVIDEOMEMORY: text = TranslateText("Not enough video memory for selected mode."); break;
    default: text = "Generic application error. Enable\ndebug output for detailed information."; break;
  }
  text += "\n\n" + TranslateText("This screensaver will now exit.");
  MessageBoxA(nullptr, text.c_str(), m_strWindowTitle.c_str(), MB_ICONERROR);
  // The window is deactivated and closed through its message queue; the code is returned unchanged
  // so the caller can pass it on.
  if (m_hWnd) {
    m_bActive = 0;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
  }
  return code;
}
