// Shows Dear ImGui windows (ImGuiWindowInterface) in a top-level window of the window layer of their
// own (decorated on X11, headless in tests), drawn into an additional swap chain of the state cache's
// device. Main thread only and without a loop: its creator pumps the thread's messages and calls
// Frame. Nothing in the player makes one.
#pragma once

#include "engine/devtools/ImGuiRenderer.h"
#include "engine/render/DeviceObject.h"

#include <windows.h>

#include <string>
#include <vector>

class ImGuiWindowInterface;
struct ImGuiContext;

class CImGuiHost : public CDeviceObject {
public:
  static const char* const kClassName;

  CImGuiHost() = default;
  ~CImGuiHost() override;
  CImGuiHost(const CImGuiHost&) = delete;
  CImGuiHost& operator=(const CImGuiHost&) = delete;

  // A visible WS_OVERLAPPEDWINDOW window with that client size and a windowed swap chain of it. No
  // windowed device in the cache or a failed step: one log line naming it, false, and frames do
  // nothing.
  bool Create(const std::string& title, int clientWidth, int clientHeight);
  // Not owned.
  void AddWindow(ImGuiWindowInterface* window);
  void RemoveWindow(ImGuiWindowInterface* window);
  // One Dear ImGui frame of every open window, drawn outside any scene and presented to the window.
  void Frame();
  void OnLostDevice() override;

  HWND GetWindow() const { return m_hWnd; }
  IDirect3DSwapChain9* GetSwapChain() const { return m_pSwapChain; }
  ImGuiContext* GetContext() const { return m_pContext; }

private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool MakeSwapChain();
  void ReleaseSwapChain();

  HWND m_hWnd = nullptr;
  IDirect3DSwapChain9* m_pSwapChain = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  bool m_bResize = false;
  ImGuiContext* m_pContext = nullptr;
  CImGuiRenderer m_Renderer;
  std::vector<ImGuiWindowInterface*> m_Windows;
};
