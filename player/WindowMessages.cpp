// Window messages and power management of the framework.
//
//   1. the class window procedure
//   2. MsgProc: the window behind the desktop icons, then the normal window
//   3. power set-up at the end of Create
//   4. CanPresent, CheckMonitorPower
#include "player/D3DApplication.h"

#include "engine/core/Log.h"
#include "engine/core/Timer.h"

#include <powrprof.h>

#include <cstring>

// ---- 1. class window procedure ----

LRESULT CALLBACK D3DApplicationWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_pApplication) return g_pApplication->MsgProc(window, message, wParam, lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

// ---- 2. MsgProc ----

namespace {

void SignalIfOpen(HANDLE event) {
  if (event) SetEvent(event);
}

}  // namespace

LRESULT CD3DApplication::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_pd3dDevice) return DefWindowProcA(window, message, wParam, lParam);

  if (message == WM_CLOSE) {
    ReleaseEnvironment();
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
    DestroyWindow(window);
    if (window == m_hWnd) m_hWnd = nullptr;
    PostQuitMessage(0);
    return 0;
  }

  if (m_bAttachedToDesktop) {
    // Behind the desktop icons the window never takes focus, clicks or paints of its own.
    switch (message) {
      case WM_ACTIVATE:
      case WM_SETFOCUS:
      case WM_NCPAINT:
        return 0;
      case WM_PAINT:
        ValidateRect(window, nullptr);
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
      case WM_WINDOWPOSCHANGING:
        if (lParam) reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
        return 0;
      case WM_NCHITTEST:
        return HTTRANSPARENT;
      default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
  }

  bool userActivity = false;
  switch (message) {
    case WM_SETCURSOR:
      if (m_bActive && m_bReady && !m_bWindowed) {
        if (!m_bWallpaperMode && !m_bShowCursor) SetCursor(nullptr);
        return 1;
      }
      break;

    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      userActivity = true;
      break;

    case WM_MOUSEMOVE: {
      // Only movement counts; the first message only tells where the mouse is.
      const POINT position = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (m_bMousePositionKnown && (position.x != m_ptLastMouse.x || position.y != m_ptLastMouse.y))
        userActivity = true;
      m_bMousePositionKnown = true;
      m_ptLastMouse = position;
      break;
    }

    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_SIZE:
        case SC_MOVE:
        case SC_KEYMENU:
          if (!m_bWindowed) return 1;
          break;
        case SC_MONITORPOWER:
          LogMessage("SC_MONITORPOWER received.\n");
          m_fMonitorOffCountdown = -1.0f;  // the loop switches the monitor off its own way
          break;
      }
      break;

    case WM_NCHITTEST:
      if (!m_bWindowed) return HTCLIENT;
      break;

    case WM_POWERBROADCAST:
      if (wParam == PBT_APMQUERYSUSPEND) return 1;
      if (wParam == PBT_APMRESUMESUSPEND) {
        OnResumeFromSuspend();
        return 1;
      }
      if (wParam == PBT_POWERSETTINGCHANGE && lParam) {
        const POWERBROADCAST_SETTING* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
        if (setting->PowerSetting == GUID_MONITOR_POWER_ON && setting->DataLength >= sizeof(DWORD)) {
          DWORD data = 0;
          std::memcpy(&data, setting->Data, sizeof data);
          if (data == 0 && m_bMonitorOn) {
            LogMessage("PBT_POWERSETTINGCHANGE received: Monitor Off\n");
            m_bMonitorOn = 0;
            m_pGlobalTimer->Pause();
            m_bActive = 0;
            OnMonitorPowerChanged(false);
          } else if (data == 1 && !m_bMonitorOn) {
            LogMessage("PBT_POWERSETTINGCHANGE received: Monitor On\n");
            m_bMonitorOn = 1;
            m_pGlobalTimer->Resume();
            m_bActive = 1;
            OnMonitorPowerChanged(true);
          }
        }
      }
      break;
  }

  if (userActivity) {
    m_fSleepCountdown = float(m_nSleepTimeout);
    m_fMonitorOffCountdown = float(m_nMonitorOffTimeout);
    if (m_bMonitorOff) {
      LogMessage("PM: monitor power on\n");
      m_bActive = 1;
      m_bMonitorOff = 0;
      SendMessageA(window, WM_USER, 0, 0);  // sounds back on
      m_pGlobalTimer->Resume();
      SignalIfOpen(m_hMonitorPowerTimerStartEvent);
    } else {
      SignalIfOpen(m_hMonitorPowerTimerRestartEvent);
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// ---- 3. power set-up ----

void CD3DApplication::SetupPowerManagement() {
  if (m_bWallpaperMode) {
    m_hPowerNotify = RegisterPowerSettingNotification(m_hWnd, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (m_hPowerNotify) {
      LogMessage("Register power setting notifications SUCCESSFUL\n");
      return;
    }
    LogMessage("Register power setting notifications FAILED\n");
    m_hMonitorDevice = CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_hMonitorDevice && m_hMonitorDevice != INVALID_HANDLE_VALUE) {
      LogMessage("Get monitor device handle SUCCESSFUL\n");
    } else {
      LogMessage("Get monitor device handle FAILED\n");
    }
    return;
  }

  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0);

  const float idle = m_fIdleSeconds;
  int powerOffTimeout = 0;
  if (!SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &powerOffTimeout, 0)) powerOffTimeout = 0;
  m_nMonitorOffTimeout = powerOffTimeout;
  m_fMonitorOffCountdown = float(powerOffTimeout) - (powerOffTimeout ? idle : 0.0f);
  LogMessage("PM: current idle timeout: %f\n", idle);
  LogMessage("PM: MonitorPowerOffTimeOut: %i\n", m_nMonitorOffTimeout);

  if (m_hMonitorPowerTimerStopEvent) LogMessage("PM: Found m_hMonitorPowerTimerStopEvent\n");
  if (m_hMonitorPowerTimerStartEvent) LogMessage("PM: Found m_hMonitorPowerTimerStartEvent\n");
  if (m_hMonitorPowerTimerRestartEvent) LogMessage("PM: Found m_hMonitorPowerTimerRestartEvent\n");
  if (m_hMonitorPowerOffEvent) LogMessage("PM: Found m_hMonitorPowerOffEvent\n");

  GLOBAL_POWER_POLICY global = {};
  POWER_POLICY policy = {};
  if (GetCurrentPowerPolicies(&global, &policy)) {
    const USER_POWER_POLICY& user = policy.user;
    LogMessage("PM: IdleAc.Action: %u\n", unsigned(user.IdleAc.Action));
    LogMessage("PM: IdleDc.Action: %u\n", unsigned(user.IdleDc.Action));
    LogMessage("PM: IdleAc.Flags: %u\n", unsigned(user.IdleAc.Flags));
    LogMessage("PM: IdleDc.Flags: %u\n", unsigned(user.IdleDc.Flags));
    LogMessage("PM: IdleAc.EventCode: %u\n", unsigned(user.IdleAc.EventCode));
    LogMessage("PM: IdleDc.EventCode: %u\n", unsigned(user.IdleDc.EventCode));
    LogMessage("PM: IdleTimeoutAc: %u\n", unsigned(user.IdleTimeoutAc));
    LogMessage("PM: IdleTimeoutDc: %u\n", unsigned(user.IdleTimeoutDc));
    LogMessage("PM: VideoTimeoutAc: %u\n", unsigned(user.VideoTimeoutAc));
    LogMessage("PM: VideoTimeoutDc: %u\n", unsigned(user.VideoTimeoutDc));
    m_nMonitorOffTimeout = int(user.VideoTimeoutAc);
    m_nSleepTimeout = int(user.IdleTimeoutAc);
    SYSTEM_POWER_STATUS status = {};
    if (GetSystemPowerStatus(&status)) {
      LogMessage("PM: ACLineStatus: %u\n", unsigned(status.ACLineStatus));
      if (status.ACLineStatus == AC_LINE_OFFLINE) {
        m_nMonitorOffTimeout = int(user.VideoTimeoutDc);
        m_nSleepTimeout = int(user.IdleTimeoutDc);
      }
    } else {
      LogMessage("PM: GetSystemPowerStatus call failed! Error code: %u\n", unsigned(GetLastError()));
    }
    m_fMonitorOffCountdown = float(m_nMonitorOffTimeout) - (m_nMonitorOffTimeout ? idle : 0.0f);
    m_fSleepCountdown = float(m_nSleepTimeout) - (m_nSleepTimeout ? idle : 0.0f);
  } else {
    LogMessage("PM: GetCurrentPowerPolicies call failed! Error code: %u\n", unsigned(GetLastError()));
  }

  if (m_dwDisableMonitorSleep) {
    m_nMonitorOffTimeout = 0;
    m_fMonitorOffCountdown = 0.0f;
    LogMessage("PM: Disabling monitor sleep mode\n");
  }
}

// ---- 4. CanPresent, CheckMonitorPower ----

bool CD3DApplication::CanPresent() {
  if (!m_bWallpaperMode) return true;
  if (!m_bMonitorOn) return false;
  BOOL running = FALSE;
  if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0)) return true;
  return !running;
}

void CD3DApplication::CheckMonitorPower() {
  if (m_hPowerNotify || !m_hMonitorDevice || m_hMonitorDevice == INVALID_HANDLE_VALUE) return;
  BOOL on = FALSE;
  if (!GetDevicePowerState(m_hMonitorDevice, &on)) return;
  if (on && !m_bMonitorOn) {
    m_bMonitorOn = 1;
    m_pGlobalTimer->Resume();
    m_bActive = 1;
    LogMessage("GetDevicePowerState: Monitor On\n");
  } else if (!on && m_bMonitorOn) {
    m_bMonitorOn = 0;
    m_pGlobalTimer->Pause();
    m_bActive = 0;
    LogMessage("GetDevicePowerState: Monitor Off\n");
  }
}
