// The main loop and everything one frame goes through.
//
//   1. Run                  message pump, idle turn, keep-alive hits, frame, present decision
//   2. countdowns           monitor off and sleep, as Windows does them while a screensaver runs
//   3. ProcessFrame         device state, update, render, start-up fade, frame rate
//   4. Present              present, copies to the other monitors
//   5. IsFrameDue           the frame limiter (the remainder of each period carries over)
//   6. RunTestingMode       deterministic frames and images, no limiter
//   7. DrawFullScreenColor  one colour over the whole target
#include "player/D3DApplication.h"

#include "engine/core/Analytics.h"
#include "engine/core/Log.h"
#include "engine/core/Timer.h"
#include "engine/render/DXUtil.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/ManagedTexture.h"
#include "engine/render/RenderToTexture.h"

#include <powrprof.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// ---- 1. Run ----

INT CD3DApplication::Run() {
  if (m_bTestingMode) return RunTestingMode();

  MSG msg = {};
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes sure this thread has a queue
  msg.message = 0;

  while (msg.message != WM_QUIT) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      OnIdle();
      CheckMonitorPower();

      if (m_pAnalytics) {
        const float now = float(m_pAppTimer->GetTime());
        if (now > m_fLastAnalyticsTime + 300.0f) {
          if (now > m_fLastAnalyticsTime + 1800.0f)
            m_pAnalytics->SendScreenView(m_strAnalyticsScreen);
          else
            m_pAnalytics->SendEvent("supportSession");
          m_fLastAnalyticsTime = now;
        }
      }

      if (m_bActive && m_bReady) {
        // A rendered frame waits in the back buffer until it is due; no new one is rendered before.
        if (m_bPresentedLastTurn && FAILED(ProcessFrame())) {
          m_bActive = 0;
          PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
        }
        if (IsFrameDue() && CanPresent()) {
          Present();
          m_bPresentedLastTurn = true;
        } else {
          SleepAtRaisedResolution(1);
          m_bPresentedLastTurn = false;
        }
        UpdateMonitorOffCountdown();
      } else {
        SleepAtRaisedResolution(100);
      }
      UpdateSleepCountdown();
    }
    if (m_bMonitorOff) SleepAtRaisedResolution(500);
  }
  return INT(msg.wParam);
}

void CD3DApplication::SleepAtRaisedResolution(DWORD milliseconds) {
  timeBeginPeriod(m_dwTimerPeriod);
  Sleep(milliseconds);
  timeEndPeriod(m_dwTimerPeriod);
}

// ---- 2. countdowns ----

void CD3DApplication::UpdateMonitorOffCountdown() {
  if (m_nMonitorOffTimeout == 0) return;
  const double now = m_pGlobalTimer->GetTime();
  if (!m_bMonitorCheckStarted) {
    m_bMonitorCheckStarted = true;
    m_dLastMonitorCheck = now;
  }
  if (m_hMonitorPowerOffEvent) {
    // While a screensaver manager exists, it alone decides when the monitor goes off.
    if (WaitForSingleObject(m_hMonitorPowerOffEvent, 0) == WAIT_OBJECT_0) {
      LogMessage("PM: m_hMonitorPowerOffEvent is signaling\n");
      m_fMonitorOffCountdown = -1.0f;
    } else {
      m_fMonitorOffCountdown = 1.0f;
    }
  } else {
    m_fMonitorOffCountdown -= float(now - m_dLastMonitorCheck);
  }
  m_dLastMonitorCheck = now;
  if (!m_bMonitorOff && m_fMonitorOffCountdown < 0.0f) SwitchMonitorOff();
}

void CD3DApplication::SwitchMonitorOff() {
  LogMessage("PM: sending SC_MONITORPOWER\n");
  m_bMonitorOff = 1;
  if (m_pd3dDevice) {
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (m_dwMultiMonitor) CopyToOtherMonitors();
    IDirect3DSwapChain9* chain = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &chain)) && chain) {
      while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
        SleepAtRaisedResolution(1);
      chain->Release();
    }
  }
  SendMessageA(m_hWnd, WM_USER, 1, 0);  // sounds off
  m_pGlobalTimer->Pause();
  SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
  m_bActive = 0;
  if (m_hMonitorPowerTimerStopEvent) SetEvent(m_hMonitorPowerTimerStopEvent);
  OnMonitorPowerChanged(false);
}

void CD3DApplication::UpdateSleepCountdown() {
  if (m_nSleepTimeout == 0) return;
  if (m_bMonitorOff) SleepAtRaisedResolution(500);
  const DWORD now = timeGetTime();
  if (!m_bSleepCheckStarted) {
    m_bSleepCheckStarted = true;
    m_dwLastSleepCheck = now;
  }
  m_fSleepCountdown -= float(now - m_dwLastSleepCheck) * 0.001f;
  m_dwLastSleepCheck = now;
  if (m_fSleepCountdown >= 0.0f) return;

  m_bActive = 0;
  PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
  LogMessage("PM: executing SetSuspendState\n");
  if (SetSuspendState(FALSE, FALSE, FALSE)) return;
  LogMessage("PM: SetSuspendState call failed! Error code: %u\n", unsigned(GetLastError()));
  if (SetSystemPowerState(FALSE, FALSE)) return;
  LogMessage("PM: SetSystemPowerState call failed! Error code: %u\n", unsigned(GetLastError()));
  m_nSleepTimeout = 0;  // the program closes anyway; no further attempt
}

// ---- 3. ProcessFrame ----

HRESULT CD3DApplication::ProcessFrame() {
  if (!m_pd3dDevice) return E_FAIL;
  HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
  if (FAILED(hr)) {
    if (hr == D3DERR_DEVICELOST) {
      m_pGlobalTimer->Pause();
      SleepAtRaisedResolution(100);
      return 0;
    }
    if (hr == D3DERR_DEVICENOTRESET) {
      RestoreDeviceObjects();
      return 0;
    }
    LogMessage("TestCooperativeLevel FAILED: %s\n", GetErrorName(hr));
    return hr;
  }

  m_pGlobalTimer->Update();

  if (m_bFrameUpdate || m_bSingleUpdate) {
    hr = UpdateFrame();
    if (FAILED(hr)) return hr;
    m_bSingleUpdate = 0;
  }

  // Overlay wallpaper: the scene goes into the scene target, which the desktop renderer reads.
  if (m_bWallpaperReady && m_pRenderToDesktop && m_pSceneTarget) {
    IDirect3DTexture9* texture = m_pSceneTarget->GetTexture();
    IDirect3DSurface9* surface = nullptr;
    hr = texture ? texture->GetSurfaceLevel(0, &surface) : E_FAIL;
    if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetRenderTarget(0, surface);
    if (surface) surface->Release();
    if (SUCCEEDED(hr)) {
      IDirect3DSurface9* depth = nullptr;
      hr = m_pd3dDevice->GetDepthStencilSurface(&depth);
      if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetDepthStencilSurface(depth);
      if (depth) depth->Release();
    }
    if (FAILED(hr)) {
      m_bWallpaperReady = 0;
      LogMessage("Failed to set render target: %s\n", GetErrorName(hr));
    }
  }

  hr = Render();
  if (FAILED(hr)) return hr;

  if (m_fFade >= 254.0f / 255.0f) {
    if (m_pSplash) {
      LogMessage("Deleting splash screen\n");
      delete m_pSplash;
      m_pSplash = nullptr;
    }
  } else {
    const float opacity = 1.0f - m_fFade;
    m_FadeColor.a = opacity;
    if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
      if (m_pSplash && m_pSplash->IsValid()) {
        D3DVIEWPORT9 viewport = {};
        m_pd3dDevice->GetViewport(&viewport);
        RECT rect = {0, 0, LONG(viewport.Width - viewport.X), LONG(viewport.Height - viewport.Y)};
        DXUtil::DrawScreenQuad(m_pd3dDevice, rect, m_pSplash->GetTexture(), DWORD(opacity * 255.0f),
                               D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
      } else {
        DrawFullScreenColor(m_pd3dDevice, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, m_FadeColor);
      }
      m_pd3dDevice->EndScene();
    }
  }

  OnFrameRendered();

  ++m_dwTotalFrames;
  if (!m_pFPSClock) {
    m_pFPSClock = new CMultimediaTimer();
    m_dFPSLastUpdate = m_pFPSClock->GetTime();
  }
  ++m_dwFPSFrames;
  const double now = m_pFPSClock->GetTime();
  if (now - m_dFPSLastUpdate > 1.0) {
    m_fFPS = float(m_dwFPSFrames / (now - m_dFPSLastUpdate));
    m_dwFPSFrames = 0;
    m_dFPSLastUpdate = now;
  }

  if (m_bFirstFrame) {
    m_bFirstFrame = false;
    m_pGlobalTimer->Resume();
    m_pAppTimer->SetTime(0.0f);
  }
  return 0;
}

// ---- 4. Present ----

HRESULT CD3DApplication::Present() {
  if (m_bWallpaperMode && m_bWallpaperReady && m_pRenderToDesktop) {
    PresentToDesktop();
    return 0;
  }
  if (!m_pd3dDevice) return 0;
  if (m_dwMultiMonitor) CopyToOtherMonitors();
  // Device loss is found by the next ProcessFrame, not here.
  timeBeginPeriod(m_dwTimerPeriod);
  m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
  timeEndPeriod(m_dwTimerPeriod);
  return 0;
}

RECT FitIntoRect(UINT sourceWidth, UINT sourceHeight, UINT targetWidth, UINT targetHeight) {
  RECT rect = {0, 0, LONG(targetWidth), LONG(targetHeight)};
  if (!sourceWidth || !sourceHeight) return rect;
  const uint64_t fittedWidth = uint64_t(targetHeight) * sourceWidth / sourceHeight;
  if (targetWidth > fittedWidth) {
    rect.left = LONG((targetWidth - fittedWidth) / 2);
    rect.right = LONG(rect.left + fittedWidth);
  } else {
    const uint64_t fittedHeight = uint64_t(targetWidth) * sourceHeight / sourceWidth;
    rect.top = LONG((targetHeight - fittedHeight) / 2);
    rect.bottom = LONG(rect.top + fittedHeight);
  }
  return rect;
}

HRESULT CD3DApplication::CopyToOtherMonitors() {
  if (!m_pd3dDevice) return E_FAIL;
  const bool additional = m_wNumAdditionalSwapChains > 0;
  IDirect3DSwapChain9* mainChain = nullptr;
  HRESULT hr = m_pd3dDevice->GetSwapChain(additional ? 0 : m_dwCurrentMonitor, &mainChain);
  if (FAILED(hr) || !mainChain) {
    LogMessage("m_pd3dDevice->GetSwapChain FAILED: \n");
    return FAILED(hr) ? hr : E_FAIL;
  }
  IDirect3DSurface9* mainBuffer = nullptr;
  hr = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &mainBuffer);
  if (FAILED(hr) || !mainBuffer) {
    LogMessage("pMainSwapChain->GetBackBuffer FAILED: \n");
    mainChain->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  D3DSURFACE_DESC mainDesc = {};
  mainBuffer->GetDesc(&mainDesc);

  const D3DTEXTUREFILTERTYPE filter =
      (m_d3dCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) ? D3DTEXF_LINEAR
                                                                                                     : D3DTEXF_POINT;
  const UINT count = additional ? m_dwNumAdapters : m_d3dCaps.NumberOfAdaptersInGroup;
  size_t nextAdditional = 0;
  for (UINT adapter = 0; adapter < count; ++adapter) {
    if (adapter == m_dwCurrentMonitor) continue;
    IDirect3DSwapChain9* chain = nullptr;
    if (additional) {
      if (nextAdditional >= m_AdditionalSwapChains.size()) break;
      chain = m_AdditionalSwapChains[nextAdditional++];
      if (!chain) continue;
      chain->AddRef();
    } else {
      hr = m_pd3dDevice->GetSwapChain(adapter, &chain);
      if (FAILED(hr) || !chain) {
        LogMessage("m_pd3dDevice->GetSwapChain FAILED: \n");
        continue;
      }
    }
    IDirect3DSurface9* buffer = nullptr;
    hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &buffer);
    if (FAILED(hr) || !buffer) {
      LogMessage("pSwapChain->GetBackBuffer FAILED: \n");
      chain->Release();
      continue;
    }
    D3DSURFACE_DESC desc = {};
    buffer->GetDesc(&desc);
    const RECT target = FitIntoRect(mainDesc.Width, mainDesc.Height, desc.Width, desc.Height);
    hr = m_pd3dDevice->StretchRect(mainBuffer, nullptr, buffer, &target, filter);
    if (FAILED(hr))
      LogMessage("m_pd3dDevice->StretchRect FAILED: \n");
    else if (additional)
      hr = chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    buffer->Release();
    chain->Release();
  }
  mainBuffer->Release();
  mainChain->Release();
  return hr;
}

// ---- 5. IsFrameDue ----

bool CD3DApplication::IsFrameDue() {
  if (!m_pLimiterClock) m_pLimiterClock = new CMultimediaTimer();
  const float period = 1.0f / m_fFPSLimit;
  const float elapsed = float(m_pLimiterClock->GetTime());
  if (elapsed < period) return false;
  // What is left of the period counts for the next one, so the average rate is the limit.
  m_pLimiterClock->SetTime(std::fmod(elapsed, period));
  return true;
}

// ---- 6. RunTestingMode ----

namespace {

// Removes and dispatches every waiting message; false once WM_QUIT arrived.
bool PumpWaitingMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return false;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

}  // namespace

INT CD3DApplication::RunTestingMode() {
  m_pGlobalTimer->SetSpeed(0.04f);  // 25 frames are one second of scene time
  for (DWORD shot = 1; shot <= m_dwTestShots; ++shot) {
    const DWORD frames = (shot == 1 ? m_dwTestLeadIn : m_dwTestInterval) * 25;
    for (DWORD frame = 0; frame < frames; ++frame) {
      if (!PumpWaitingMessages()) return 1;
      ProcessFrame();
      Present();
    }
    Present();
    Present();
    // A failed image is reported and the run goes on; it never ends the test run.
    try {
      Screenshot(m_dwCurrentMonitor, m_dwMultiMonitor != 0, m_pd3dDevice, std::string(),
                 FormatString("%s%.2i.jpg", GetProductName().c_str(), int(shot)));
    } catch (const std::exception& error) {
      LogMessage("%s\n", error.what());
    }
  }
  ReleaseEnvironment();
  return 0;
}

// ---- 7. DrawFullScreenColor ----

namespace {

BYTE ColorByte(float value) { return BYTE(std::min(std::max(value, 0.0f), 1.0f) * 255.0f + 0.5f); }

}  // namespace

void DrawFullScreenColor(IDirect3DDevice9* device, UINT width, UINT height, const D3DXCOLOR& color) {
  if (!device) return;
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();
  states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  D3DVIEWPORT9 viewport = {0, 0, width, height, 0.0f, 1.0f};
  device->SetViewport(&viewport);
  states->SetRenderState(D3DRS_ZENABLE, FALSE);
  states->SetRenderState(D3DRS_FOGENABLE, FALSE);
  states->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  device->SetTexture(0, nullptr);
  states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  for (DWORD stage = 1; stage <= 2; ++stage) {
    states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);

  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
  };
  const D3DCOLOR packed = D3DCOLOR_ARGB(ColorByte(color.a), ColorByte(color.r), ColorByte(color.g), ColorByte(color.b));
  const float w = float(width), h = float(height);
  const Vertex vertices[4] = {
      {-1.0f, -1.0f, 0.0f, 1.0f, packed},
      {w, -1.0f, 0.0f, 1.0f, packed},
      {w, h, 0.0f, 1.0f, packed},
      {-1.0f, h, 0.0f, 1.0f, packed},
  };
  static const WORD kIndices[6] = {0, 1, 2, 0, 2, 3};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, vertices, sizeof(Vertex));
  states->PopStates();
}

void DrawScreenQuad(IDirect3DDevice9* device, UINT width, UINT height, const D3DXCOLOR& color) {
  DrawFullScreenColor(device, width, height, color);
}
