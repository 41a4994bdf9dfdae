// The wallpaper player's window as another process finds it.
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
