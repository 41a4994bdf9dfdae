// Gives a framework application a window and a device of the given size, as CreateDevice leaves them,
// on the headless window back end (tests of the shell and of the scene class).
#pragma once

#include "player/D3DApplication.h"

#include "engine/render/DeviceStateManager.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

// depth: the device gets a 24/8 depth-stencil surface, as the player asks for.
inline void AttachDevice(CD3DApplication& app, UINT width, UINT height, bool windowed, bool depth = false) {
  setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = D3DApplicationWndProc;
  windowClass.lpszClassName = "Direct3D Window";
  RegisterClassA(&windowClass);
  app.m_hWnd = CreateWindowExA(0, "Direct3D Window", "test", WS_POPUP, 0, 0, int(width), int(height), nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(app.m_hWnd, nullptr);
  app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(app.m_pD3D, nullptr);
  app.m_d3dpp = {};
  app.m_d3dpp.BackBufferWidth = width;
  app.m_d3dpp.BackBufferHeight = height;
  app.m_d3dpp.BackBufferFormat = D3DFMT_X8R8G8B8;
  app.m_d3dpp.BackBufferCount = 1;
  app.m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  app.m_d3dpp.hDeviceWindow = app.m_hWnd;
  app.m_d3dpp.Windowed = TRUE;  // a full-screen run is told by the flag alone
  app.m_d3dpp.EnableAutoDepthStencil = depth;
  app.m_d3dpp.AutoDepthStencilFormat = depth ? D3DFMT_D24S8 : D3DFMT_UNKNOWN;
  ASSERT_EQ(app.m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, app.m_hWnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &app.m_d3dpp,
                                     &app.m_pd3dDevice),
            D3D_OK);
  app.m_bWindowed = windowed;
  app.m_d3dsdBackBuffer.Width = width;
  app.m_d3dsdBackBuffer.Height = height;
  CDeviceStateManager::Instance()->SetDevice(app.m_pd3dDevice);
  app.m_bActive = 1;
  app.m_bReady = 1;
}
