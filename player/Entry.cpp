// The program entry's life of the application object: create, run, tear down, delete.
#include "player/D3DApplication.h"

#include "engine/core/Log.h"
#include "engine/render/DeviceStateManager.h"

int RunApplication(CD3DApplication* app, HINSTANCE instance) {
  int exitCode = 0;
  if (SUCCEEDED(app->Create(instance))) exitCode = app->Run();

  // The releases find null pointers where the environment was already released (WM_CLOSE, the end of
  // the testing loop); the two release lines are still logged, so a log shows that the exit ran.
  if (app->m_pd3dDevice && app->m_bResetBeforeRelease) app->m_pd3dDevice->Reset(&app->m_d3dpp);
  if (app->m_hWnd) {
    ShowWindow(app->m_hWnd, SW_HIDE);
    UpdateWindow(app->m_hWnd);
  }
  if (app->m_bAttachedToDesktop) app->RestoreDesktop();

  LogMessage("Release m_pd3dDevice\n");
  if (app->m_pd3dDevice) {
    if (CDeviceStateManager::Instance()->GetDevice() == app->m_pd3dDevice) CDeviceStateManager::Instance()->SetDevice(nullptr);
    app->m_pd3dDevice->Release();
    app->m_pd3dDevice = nullptr;
  }
  LogMessage("Release m_pD3D\n");
  if (app->m_pD3D) {
    app->m_pD3D->Release();
    app->m_pD3D = nullptr;
  }

  if (app->m_hWnd) DestroyWindow(app->m_hWnd);
  app->m_hWnd = nullptr;
  delete app;
  return exitCode;
}
