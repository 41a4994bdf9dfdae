// The wallpaper's overlay mode per 1920 x 1080 frame: the overlay renderer's RGB and YUV uploads, and
// the whole PresentToDesktop on the null device (read back, upload, flip).
#include <windows.h>
#include <lumivale/user_testhooks.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_timing.h"
#include "engine/render/DeviceStateManager.h"
#include "platform/win32/system/answers.h"
#include "player/DesktopRenderer.h"
#include "player/RenderToDesktop.h"
#include "player/scene/Lumivale.h"

WORD GetTranslationResourceId() { return 111; }

int main() {
  setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
  platform::SetTestMonitors("1920x1080");
  platform::SetAnswer("ddraw.overlay_caps", "overlay,stretch,destkey");
  platform::SetAnswer("ddraw.overlay_fourcc", "UYVY");
  const UINT width = 1920, height = 1080;

  std::vector<BYTE> frame(size_t(width) * height * 4);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE(i * 7);
  OverlayRenderer renderer;
  if (FAILED(renderer.Init(int(width), int(height)))) {
    std::printf("overlay renderer: no overlay\n");
    return 1;
  }
  for (bool yuv : {false, true}) {
    renderer.SetYuvInput(yuv);
    const double ns = NanosecondsPer(60, [&](long) { renderer.Render(frame.data()); });
    std::printf("%s: %.3f ms per 1920x1080 frame\n", yuv ? "UploadYuv" : "UploadRgb", ns / 1e6);
  }
  renderer.Release();

  Lumivale app("/w");
  app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  app.m_pd3dDevice = CreateBenchDevice(app.m_pD3D, width, height);
  if (!app.m_pd3dDevice) {
    std::printf("PresentToDesktop: no device\n");
    return 1;
  }
  app.m_d3dsdBackBuffer.Width = width;
  app.m_d3dsdBackBuffer.Height = height;
  CDeviceStateManager::Instance()->SetDevice(app.m_pd3dDevice);
  if (FAILED(app.SetupWallpaperRendering())) {
    std::printf("PresentToDesktop: set-up failed\n");
    return 1;
  }
  IDirect3DSurface9* scene = nullptr;
  app.m_pSceneTarget->GetTexture()->GetSurfaceLevel(0, &scene);
  app.m_pd3dDevice->SetRenderTarget(0, scene);
  scene->Release();
  const double ns = NanosecondsPer(60, [&](long) { app.PresentToDesktop(); });
  std::printf("PresentToDesktop (null): %.3f ms per 1920x1080 frame\n", ns / 1e6);
  app.m_pRenderToDesktop->ReleaseRenderer();
  app.m_pd3dDevice->Release();
  app.m_pd3dDevice = nullptr;
  app.m_pD3D->Release();
  app.m_pD3D = nullptr;
  return 0;
}
