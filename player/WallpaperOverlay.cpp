// The wallpaper's overlay mode: its set-up after the device creation, and the frame path that reads
// each frame back (converted to YUV by the overlay pixel shader when there is one) and hands it to
// the desktop renderer.
#include "player/D3DApplication.h"

#include <d3dx9shader.h>

#include <cstring>

#include "engine/core/Log.h"
#include "engine/render/DXUtil.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/ManagedTexture.h"
#include "player/DesktopRenderer.h"
#include "player/RenderToDesktop.h"

namespace {

// The first delivered frame only clears this; the colour key follows with the next one, so the
// overlay holds a picture before the desktop shows the key colour.
bool g_bFirstDesktopFrame = true;

CManagedTexture* NewWallpaperTarget(CManagedTexture* previous, UINT width, UINT height) {
  if (previous) previous->DecRef();
  CManagedTexture* target = new CManagedTexture(width, height, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  target->IncRef();
  return target;
}

const char* ErrorText(ID3DXBuffer* errors) {
  return errors && errors->GetBufferSize() ? static_cast<const char*>(errors->GetBufferPointer()) : "";
}

}  // namespace

HRESULT CD3DApplication::SetupWallpaperRendering() {
  const UINT width = m_d3dsdBackBuffer.Width, height = m_d3dsdBackBuffer.Height;
  m_bWallpaperReady = 1;
  m_pSceneTarget = NewWallpaperTarget(m_pSceneTarget, width, height);

  if (m_pLockableTexture) m_pLockableTexture->Release();
  m_pLockableTexture = nullptr;
  HRESULT hr = m_pd3dDevice->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                           &m_pLockableTexture, nullptr);
  if (FAILED(hr)) {
    m_bWallpaperReady = 0;
    LogMessage("Failed to create wallpaper lockable texture: %s\n", GetErrorName(hr));
    return hr;
  }
  m_pYuvTarget = NewWallpaperTarget(m_pYuvTarget, width, height);

  delete m_pRenderToDesktop;
  m_pRenderToDesktop = new RenderToDesktop();
  RenderToDesktop& desktop = *m_pRenderToDesktop;
  // Frames whose lock pitch is not W x 4 are packed here; made once, never per frame.
  desktop.m_PackedFrame.assign(size_t(width) * height * 4, 0);
  desktop.m_bCompositionSwitchedOff = SwitchCompositionOff();
  desktop.SaveDesktop();

  desktop.m_bInitialized = false;
  OverlayRenderer* overlay = new OverlayRenderer();
  hr = overlay->Init(int(width), int(height));
  if (FAILED(hr)) {
    delete overlay;  // its DirectDraw objects stay as they are
    desktop.m_bRecolorBackground = true;
    m_bWallpaperReady = 0;
    LogMessage("Failed to initialize RenderToDesktop object: %s\n", GetErrorName(hr));
    return hr;
  }
  desktop.m_pOverlayRenderer = overlay;
  desktop.m_pActiveRenderer = overlay;
  desktop.m_bInitialized = true;
  desktop.m_bRecolorBackground = true;

  ID3DXBuffer* shader = nullptr;
  ID3DXBuffer* errors = nullptr;
  hr = D3DXAssembleShaderFromFileA("Overlay.psh", nullptr, nullptr, 0, &shader, &errors);
  if (FAILED(hr)) {
    if (errors) errors->Release();
    errors = nullptr;
    hr = D3DXAssembleShaderFromResourceA(m_hInstance, "Overlay.psh", nullptr, nullptr, 0, &shader, &errors);
    if (FAILED(hr)) LogMessage("%s\n", ErrorText(errors));
  }
  if (m_pOverlayShader) m_pOverlayShader->Release();
  m_pOverlayShader = nullptr;
  if (shader) {
    if (FAILED(m_pd3dDevice->CreatePixelShader(static_cast<const DWORD*>(shader->GetBufferPointer()),
                                               &m_pOverlayShader))) {
      m_pOverlayShader = nullptr;
      LogMessage("Failed to create pixel shader.\n");
    }
    shader->Release();
  } else {
    LogMessage("Failed to assemble overlay shader.\n");
    LogMessage("%s\n", ErrorText(errors));
  }
  if (errors) errors->Release();

  if (m_pOverlayShader) desktop.m_pActiveRenderer->SetYuvInput(true);
  return S_OK;
}

HRESULT CD3DApplication::PresentToDesktop() {
  // Every failing step drops the frame; only the first failure of the run reaches the log.
  auto report = [this](const char* text, HRESULT hr) {
    if (!m_bRenderErrorLogged) {
      m_bRenderErrorLogged = true;
      LogMessage("%s", text);
    }
    return hr;
  };

  HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
  if (FAILED(hr)) return report("Wallpaper render error: failed to test cooperative level.\n", hr);
  if (!m_pRenderToDesktop->m_bInitialized)
    return report("Wallpaper render error: render to desktop is not initialized.\n", E_FAIL);

  IDirect3DSurface9* lockable = nullptr;
  hr = m_pLockableTexture ? m_pLockableTexture->GetSurfaceLevel(0, &lockable) : E_FAIL;
  if (FAILED(hr)) return report("Wallpaper render error: failed to lock wallpaper lockable texture.\n", hr);

  const bool shaderPath = m_pYuvTarget && m_pOverlayShader;
  IDirect3DSurface9* depth = nullptr;
  auto finish = [&](HRESULT result) {
    if (lockable) lockable->Release();
    if (depth) depth->Release();
    return result;
  };

  if (shaderPath) {
    IDirect3DTexture9* yuvTexture = m_pYuvTarget->GetTexture();
    IDirect3DSurface9* yuvSurface = nullptr;
    hr = yuvTexture ? yuvTexture->GetSurfaceLevel(0, &yuvSurface) : E_FAIL;
    if (FAILED(hr))
      return finish(report("Wallpaper render error: filed to get overlay render target surface.\n", hr));
    hr = m_pd3dDevice->GetDepthStencilSurface(&depth);
    if (FAILED(hr)) {
      yuvSurface->Release();
      return finish(report("Wallpaper render error: failed to get depth stencil surface.\n", hr));
    }
    hr = m_pd3dDevice->SetRenderTarget(0, yuvSurface);
    if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetDepthStencilSurface(depth);
    yuvSurface->Release();
    if (FAILED(hr))
      return finish(report("Wallpaper render error: failed to set render target or set depth stencil surface.\n", hr));
    CDeviceStateManager* states = CDeviceStateManager::Instance();
    states->PushStates();
    m_pd3dDevice->BeginScene();
    m_pd3dDevice->SetPixelShader(m_pOverlayShader);
    DXUtil::DrwaRect(m_pd3dDevice, int(m_d3dsdBackBuffer.Width), int(m_d3dsdBackBuffer.Height),
                     m_pSceneTarget ? m_pSceneTarget->GetTexture() : nullptr);
    m_pd3dDevice->EndScene();
    states->PopStates();
  }

  IDirect3DSurface9* target = nullptr;
  hr = m_pd3dDevice->GetRenderTarget(0, &target);
  if (FAILED(hr)) return finish(report("Wallpaper render error: failed to get render target.\n", hr));
  hr = m_pd3dDevice->GetRenderTargetData(target, lockable);
  target->Release();
  if (FAILED(hr)) return finish(report("Wallpaper render error: failed to get render target data.\n", hr));

  D3DLOCKED_RECT locked = {};
  hr = lockable->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  if (FAILED(hr)) return finish(report("Wallpaper render error: failed to lock rect.\n", hr));
  RenderToDesktop& desktop = *m_pRenderToDesktop;
  if (desktop.m_bInitialized && desktop.m_pActiveRenderer) {
    // The renderer takes rows back to back: a padded pitch is packed first.
    const size_t rowBytes = size_t(m_d3dsdBackBuffer.Width) * 4;
    const BYTE* bits = static_cast<const BYTE*>(locked.pBits);
    if (size_t(locked.Pitch) != rowBytes && desktop.m_PackedFrame.size() >= rowBytes * m_d3dsdBackBuffer.Height) {
      for (UINT y = 0; y < m_d3dsdBackBuffer.Height; ++y)
        std::memcpy(desktop.m_PackedFrame.data() + y * rowBytes, bits + size_t(y) * size_t(locked.Pitch), rowBytes);
      bits = desktop.m_PackedFrame.data();
    }
    desktop.m_pActiveRenderer->Render(bits);
  }
  lockable->UnlockRect();
  lockable->Release();
  lockable = nullptr;

  if (!m_bColorKeyApplied) {
    if (g_bFirstDesktopFrame) {
      g_bFirstDesktopFrame = false;
    } else {
      desktop.ApplyColorKey();  // not retried when it fails
      m_bColorKeyApplied = true;
    }
  }

  if (shaderPath) {
    IDirect3DTexture9* sceneTexture = m_pSceneTarget ? m_pSceneTarget->GetTexture() : nullptr;
    IDirect3DSurface9* sceneSurface = nullptr;
    hr = sceneTexture ? sceneTexture->GetSurfaceLevel(0, &sceneSurface) : E_FAIL;
    if (FAILED(hr))
      return finish(report("Wallpaper render error: failed to get wallpaper render texture surface.\n", hr));
    hr = m_pd3dDevice->SetRenderTarget(0, sceneSurface);
    if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetDepthStencilSurface(depth);
    sceneSurface->Release();
    if (FAILED(hr))
      return finish(report("Wallpaper render error: failed to restore render target or depth stencil surface.\n", hr));
  }
  return finish(hr);
}
