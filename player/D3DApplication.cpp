// The framework's life: constructor defaults, testing-mode switch, clocks and screensaver-manager
// events; the destructor; the final clean-up of the Direct3D environment; internal error reports.
#include "player/D3DApplication.h"
#include "player/ScreensaverApp.h"
#include "player/TestingModeSwitch.h"

#include "engine/core/Log.h"
#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/ManagedTexture.h"
#include "engine/render/RenderToTexture.h"
#include "player/RenderToDesktop.h"

#include <cstdlib>
#include <cstring>

CD3DApplication* g_pApplication = nullptr;

namespace {

const char kStopTimerEventName[] = "Quenvardis screensaver manager event stop timer";
const char kStartTimerEventName[] = "Quenvardis screensaver manager event start timer";
const char kRestartTimerEventName[] = "Quenvardis screensaver manager event restart timer";
const char kMonitorPowerOffEventName[] = "Quenvardis screensaver manager event monitor power off";

void CloseIfOpen(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

CD3DApplication::CD3DApplication(const char* commandLine) {
  m_strWindowTitle = "D3D9 Application";

  // The deterministic clock must be chosen before the first clock exists.
  DWORD testing[3];
  if (commandLine && ParseTestingMode(commandLine, testing)) {
    m_dwTestShots = testing[0];
    m_dwTestLeadIn = testing[1];
    m_dwTestInterval = testing[2];
    m_bTestingMode = 1;
    SetTestTimerMode();
  }

  std::memset(m_Adapters, 0, sizeof m_Adapters);
  std::memset(m_Monitors, 0, sizeof m_Monitors);

  m_pGlobalTimer = GetGlobalTimer();
  m_pAppTimer = new CMultimediaTimer();

  m_hMonitorPowerTimerStopEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopTimerEventName);
  m_hMonitorPowerTimerStartEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStartTimerEventName);
  m_hMonitorPowerTimerRestartEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, kRestartTimerEventName);
  m_hMonitorPowerOffEvent = OpenEventA(SYNCHRONIZE, FALSE, kMonitorPowerOffEventName);

  g_pApplication = this;
}

CD3DApplication::~CD3DApplication() {
  CloseIfOpen(m_hMonitorPowerTimerStopEvent);
  CloseIfOpen(m_hMonitorPowerTimerStartEvent);
  CloseIfOpen(m_hMonitorPowerTimerRestartEvent);
  CloseIfOpen(m_hMonitorPowerOffEvent);
  if (m_hPowerNotify) UnregisterPowerSettingNotification(m_hPowerNotify);
  m_hPowerNotify = nullptr;
  if (m_hMonitorDevice && m_hMonitorDevice != INVALID_HANDLE_VALUE) CloseHandle(m_hMonitorDevice);
  m_hMonitorDevice = nullptr;

  delete m_pAppTimer;
  m_pAppTimer = nullptr;
  delete m_pLimiterClock;
  m_pLimiterClock = nullptr;
  delete m_pFPSClock;
  m_pFPSClock = nullptr;
  delete m_pSplash;
  m_pSplash = nullptr;
  if (m_pSceneTarget) m_pSceneTarget->DecRef();
  m_pSceneTarget = nullptr;
  if (m_pYuvTarget) m_pYuvTarget->DecRef();
  m_pYuvTarget = nullptr;
  delete m_pRenderToDesktop;
  m_pRenderToDesktop = nullptr;
  if (m_pLockableTexture) m_pLockableTexture->Release();
  m_pLockableTexture = nullptr;
  if (m_pOverlayShader) m_pOverlayShader->Release();
  m_pOverlayShader = nullptr;

  if (g_pApplication == this) g_pApplication = nullptr;
}

void CD3DApplication::ReleaseEnvironment() {
  // Writes out every line the log still holds back.
  GetProgramLog()->SetMaxLines(-1);
  m_bActive = 0;

  if (m_pd3dDevice) {
    ReleaseDeviceObjects();
    DestroyDeviceObjects();
    if (m_bResetBeforeRelease) m_pd3dDevice->Reset(&m_d3dpp);
    if (m_hWnd) {
      ShowWindow(m_hWnd, SW_HIDE);
      UpdateWindow(m_hWnd);
    }
    for (IDirect3DSwapChain9* chain : m_AdditionalSwapChains)
      if (chain) chain->Release();
    m_AdditionalSwapChains.clear();
    m_wNumAdditionalSwapChains = 0;

    LogMessage("Release m_pd3dDevice\n");
    // The state cache must not keep a pointer to a released device.
    if (CDeviceStateManager::Instance()->GetDevice() == m_pd3dDevice) CDeviceStateManager::Instance()->SetDevice(nullptr);
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
    LogMessage("Release m_pD3D\n");
    if (m_pD3D) m_pD3D->Release();
    m_pD3D = nullptr;
  }

  LogMessage("FinalCleanup\n");
  FinalCleanup();
}

void CD3DApplication::ReportInternalError(unsigned line) {
  LogMessage("Error in %s, line %u\n", "src\\D3DApplication\\d3dapp", line);
  if (g_pfnCrashCallback) g_pfnCrashCallback();
}
