// The loading screen, the hotkey help and the on-screen message flag.
//
//   DrawLoadingScreen   counter, throttle, logo, progress text, help, bar, present or splash target
//   DrawProgressBar     the bar's two quads
//   DrawHelpText        the hotkey list into the text batch
//   DrawStartupLogo     the F1 help as fading on-screen messages, or hiding it
//   GetMessageFlag, GetLogoColor
#include "player/ScreensaverApp.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/render/CachedText.h"
#include "engine/render/DXUtil.h"
#include "engine/render/DeviceObject.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/PackedFont.h"
#include "engine/render/RenderToTexture.h"
#include "player/OnScreenMessageQueue.h"

#include <d3dx9tex.h>

namespace {

D3DXVECTOR4 ArgbToVector(D3DCOLOR color) {
  return D3DXVECTOR4(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
}

struct BarVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};

void DrawBarQuad(IDirect3DDevice9* device, float left, float top, float right, float bottom, D3DCOLOR color) {
  const BarVertex vertices[4] = {{left, top, 0.0f, 1.0f, color},
                                 {right, top, 0.0f, 1.0f, color},
                                 {right, bottom, 0.0f, 1.0f, color},
                                 {left, bottom, 0.0f, 1.0f, color}};
  static const WORD kIndices[6] = {0, 1, 2, 0, 2, 3};
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, vertices, sizeof(BarVertex));
}

}  // namespace

D3DXVECTOR4 CScreensaverApp::GetLogoColor() {
  return D3DXVECTOR4(float(int(*m_Tuning.Get("LogoColorR", 0.0f))) / 255.0f,
                     float(int(*m_Tuning.Get("LogoColorG", 0.0f))) / 255.0f,
                     float(int(*m_Tuning.Get("LogoColorB", 0.0f))) / 255.0f, 1.0f);
}

void CScreensaverApp::DrawLoadingScreen(UINT increment) {
  HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
  if (hr == D3DERR_DEVICENOTRESET) {
    LogMessage("DrawLoadingScreen: RestoreDeviceObjects\n");
    RestoreDeviceObjects();
  } else if (FAILED(hr)) {
    LogMessage("DrawLoadingScreen FAILED: %s\n", GetErrorName(hr));
    return;
  }

  RECT window = {};
  GetWindowRect(m_hWnd, &window);
  const UINT width = UINT(window.right - window.left);
  const UINT height = UINT(window.bottom - window.top);
  m_nLoadingCounter += increment;

  UINT percentage = 0;
  if (m_nLoadingCounter > m_nLoadingTotal) {
    if (m_nLastLoadingPercentage >= 100) {
      // 100 % was drawn (or nothing yet): the logo is no longer needed.
      if (m_pLogoTexture) m_pLogoTexture->Release();
      m_pLogoTexture = nullptr;
      return;
    }
    percentage = 100;
  } else if (m_nLoadingTotal > 0) {
    percentage = UINT(double(m_nLoadingCounter) / double(m_nLoadingTotal) * 100.0);
  }

  const double now = double(timeGetTime()) / 1000.0;
  if (!m_bLoadingDrawTimeSet) {
    m_bLoadingDrawTimeSet = true;
    m_dLastLoadingDraw = now - 1.0;
  }
  // At most one screen per 50 ms and only when the percentage moved; 100 % always.
  if (now - m_dLastLoadingDraw <= 0.05) {
    if (percentage != 100) return;
  } else if (percentage == m_nLastLoadingPercentage && percentage != 100) {
    return;
  }
  m_dLastLoadingDraw = now;
  bool toSplash = percentage == 100 && m_pSplash && m_pSplash->GetTexture();
  if (toSplash && FAILED(m_pSplash->BeginRender(true))) toSplash = false;
  m_nLastLoadingPercentage = BYTE(percentage);

  CDeviceStateManager* states = CDeviceStateManager::Instance();
  if (!m_bLogoTried) {
    m_bLogoTried = true;
    D3DXIMAGE_INFO info = {};
    hr = D3DXCreateTextureFromFileExA(m_pd3dDevice, "logo.jpg", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr,
                                      &m_pLogoTexture);
    if (FAILED(hr))
      hr = D3DXCreateTextureFromResourceExA(m_pd3dDevice, nullptr, MAKEINTRESOURCEA(104), D3DX_DEFAULT_NONPOW2,
                                            D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                            D3DX_DEFAULT, 0, &info, nullptr, &m_pLogoTexture);
    if (FAILED(hr)) m_pLogoTexture = nullptr;
    if (m_pLogoTexture) {
      const uint32_t bytes = GetTextureMemorySize(m_pLogoTexture);
      states->m_nTotalMemory += bytes;
      states->m_nLoadedTextureMemory += bytes;
      m_nLogoWidth = info.Width;
      m_nLogoHeight = info.Height;
    }
  }
  if (m_pLogoTexture) {
    if (!m_bLowestLogoBottomSet) {
      m_bLowestLogoBottomSet = true;
      m_fLowestLogoBottom = 0.75f * float(height);
    }
    const float backWidth = float(m_d3dsdBackBuffer.Width), backHeight = float(m_d3dsdBackBuffer.Height);
    const float g = m_fAspectRatio <= 1.0f ? backWidth / 1920.0f : backHeight / 1080.0f;
    const float logoWidth = float(m_nLogoWidth) * g, logoHeight = float(m_nLogoHeight) * g;
    m_rcLogo.left = LONG((backWidth - logoWidth) * 0.5f);
    m_rcLogo.top = LONG((backHeight - logoHeight) * 0.5f);
    m_rcLogo.right = LONG(float(m_rcLogo.left) + logoWidth);
    m_rcLogo.bottom = LONG(float(m_rcLogo.top) + logoHeight);
    if (float(m_rcLogo.bottom) > m_fLowestLogoBottom) {
      const LONG lift = m_rcLogo.bottom - LONG(m_fLowestLogoBottom);
      m_rcLogo.top -= lift;
      m_rcLogo.bottom -= lift;
    }
  }

  states->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
  states->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
  m_pd3dDevice->BeginScene();

  DXUtil::DrawScreenQuad(m_pd3dDevice, m_rcLogo, m_pLogoTexture, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false,
                         0xFFFFFFFF);
  if (m_pText) {
    m_pText->Clear();
    const std::string text = FormatString(TranslateText("Loading... %.1i%%").c_str(), int(percentage));
    const float scale = m_fTextScale * 1.5f;
    const float textWidth = m_pText->GetTextWidth(text, scale);
    const float lineHeight = m_pFont ? float(m_pFont->GetLineHeight()) : 0.0f;
    m_pText->AddText(text,
                     D3DXVECTOR2(float(width) / 800.0f * 400.0f - textWidth / 2.0f,
                                 float(height) * 0.78333336f - lineHeight * scale / 2.0f),
                     D3DXVECTOR4(107.0f / 255.0f, 35.0f / 255.0f, 35.0f / 255.0f, 1.0f), scale);
  }
  if (!m_bWallpaperMode) DrawHelpText(D3DCOLOR_ARGB(255, 46, 94, 147), 37.0f, 645.0f, 15.0f);

  states->PushStates();
  DrawProgressBar(width, height, percentage);
  OnLoadingScreenDrawn();
  if (m_pText) m_pText->Render();
  m_pd3dDevice->EndScene();

  if (toSplash) {
    m_pSplash->EndRender();
  } else if (m_bWallpaperMode && m_bWallpaperReady && m_pRenderToDesktop) {
    PresentToDesktop();
  } else {
    if (m_dwMultiMonitor) CopyToOtherMonitors();
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
  }
  states->PopStates();
}

void CScreensaverApp::DrawProgressBar(UINT windowWidth, UINT windowHeight, UINT percentage) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  m_pd3dDevice->SetTexture(0, nullptr);
  m_pd3dDevice->SetTexture(1, nullptr);
  states->SetRenderState(D3DRS_ZENABLE, 0);
  states->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  m_pd3dDevice->SetVertexShader(nullptr);
  m_pd3dDevice->SetPixelShader(nullptr);
  m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);

  const float f = float(windowWidth) / 800.0f;
  const float top = 0.8316667f * float(windowHeight);
  const float bottom = top + 0.002f * float(m_d3dsdBackBuffer.Height);
  DrawBarQuad(m_pd3dDevice, 330.0f * f, top, 470.0f * f, bottom, D3DCOLOR_ARGB(255, 11, 42, 73));
  DrawBarQuad(m_pd3dDevice, 330.0f * f, top, (330.0f + 1.4f * float(percentage)) * f, bottom,
              D3DCOLOR_ARGB(255, 242, 25, 6));
}

void CScreensaverApp::DrawHelpText(D3DCOLOR color, float x, float y, float step) {
  if (!m_pText) return;
  const float h = GetHelpScale();
  const D3DXVECTOR4 colour = ArgbToVector(color);
  float line = float(int(y * m_fScreenScaleY));
  const float keyColumn = float(int(x * m_fScreenScaleX));
  const float descriptionColumn = float(int(keyColumn + 20.0f * m_fScreenScaleX));
  for (const HotkeyEntry& entry : m_Hotkeys) {
    if (entry.name.empty() || entry.description.empty()) continue;
    // Alignment (0, 1): the line position is the bottom of the text.
    m_pText->AddTextAligned(entry.name, D3DXVECTOR2(keyColumn, line), D3DXVECTOR2(0.0f, 1.0f), colour, m_fTextScale);
    m_pText->AddTextAligned(entry.description, D3DXVECTOR2(descriptionColumn, line), D3DXVECTOR2(0.0f, 1.0f), colour,
                            m_fTextScale);
    line = float(int(line + step * m_fScreenScaleY + 2.0f * h));
  }
}

int CScreensaverApp::GetMessageFlag() {
  const OnScreenMessageQueue& queue = OnScreenMessageQueue::Instance();
  return queue.m_Messages.empty() ? 0 : queue.m_Messages.front().opacity;
}

void CScreensaverApp::DrawStartupLogo() {
  OnScreenMessageQueue& queue = OnScreenMessageQueue::Instance();
  if (!m_bHelpFirstCall && m_pHelpClock->GetTime() <= 7.0) {
    const float clock = float(m_pHelpClock->GetTime());
    if (!(clock > m_fHelpStart + queue.m_fFadeIn)) return;                   // still appearing
    if (clock >= m_fHelpDuration + m_fHelpStart - queue.m_fFadeOut) return;  // already disappearing
    // Hide: every message starts its fade-out now.
    const float shift = m_fHelpDuration - (clock - (queue.m_fFadeIn + m_fHelpStart)) - queue.m_fFadeOut;
    for (OnScreenMessage& message : queue.m_Messages) message.start -= shift;
    m_pHelpClock->SetTime(clock + shift);
    return;
  }
  if (!m_pHelpClock) m_pHelpClock.reset(new CLocalTimer(nullptr, 1.0f));
  m_bHelpFirstCall = false;

  const D3DXVECTOR4 colour = GetLogoColor();
  const float keyColumn = float(int(37.0f * m_fScreenScaleX));
  const float descriptionColumn = 20.0f * m_fScreenScaleX + keyColumn;
  float y = 100.0f * m_fScreenScaleY;
  const float step = float(int(2.0f * GetHelpScale() + 15.0f * m_fScreenScaleY));
  float delay = 0.0f, duration = 7.0f;
  for (const HotkeyEntry& entry : m_Hotkeys) {
    if (entry.name.empty() || entry.description.empty()) continue;
    queue.Add(entry.name, keyColumn, y, colour, m_fTextScale, delay, duration);
    queue.Add(entry.description, descriptionColumn, y, colour, m_fTextScale, delay, duration);
    // Lower lines appear later and disappear earlier.
    y += step;
    delay += 0.1f;
    duration -= 0.25f;
  }
  m_fHelpStart = delay;
  m_fHelpDuration = duration;
  m_pHelpClock->SetTime(0.0f);
}
