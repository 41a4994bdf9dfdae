// The wallpaper player's window: as another process finds it, and as the hosted set-up makes it for the
// tests that run the wallpaper in process.
#pragma once

#include <windows.h>

// Top-level, or in a hosted wallpaper a child of a desktop host window; null when there is none.
inline HWND FindPlayer() {
  if (HWND window = FindWindowA("Direct3D Window", nullptr)) return window;
  for (const char* host : {"WorkerW", "Progman"})
    for (HWND parent = FindWindowExA(nullptr, nullptr, host, nullptr); parent;
         parent = FindWindowExA(nullptr, parent, host, nullptr))
      if (HWND window = FindWindowExA(parent, nullptr, "Direct3D Window", nullptr)) return window;
  return nullptr;
}

// A render window under the desktop model's second "WorkerW", as the hosted set-up makes it.
inline HWND MakeHostedWindow() {
  HWND progman = FindWindowA("Progman", "Program Manager");
  SendMessageA(progman, 0x52C, 13, 0);
  HWND second = FindWindowExA(nullptr, FindWindowA("WorkerW", nullptr), "WorkerW", nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "LumivaleTestRender";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "LumivaleTestRender", "", WS_CHILD | WS_VISIBLE, 0, 0, 64, 48, second, nullptr, nullptr,
                         nullptr);
}

// A wallpaper application running in its ready state, its render window made as the hosted set-up makes
// it (null when that failed); attached to the desktop unless told otherwise.
template <class App>
HWND HostRunningWallpaper(App& app, bool attached = true) {
  app.m_bWallpaperReady = 1;
  app.m_bAttachedToDesktop = attached ? 1 : 0;
  app.m_hWnd = MakeHostedWindow();
  app.m_bActive = 1;
  return app.m_hWnd;
}
