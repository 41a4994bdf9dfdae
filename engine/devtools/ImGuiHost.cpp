// CImGuiHost: window, swap chain, Dear ImGui context, input feed and frame.
#include "engine/devtools/ImGuiHost.h"

#include "engine/core/Log.h"
#include "engine/core/Timer.h"
#include "engine/devtools/ObjectList.h"
#include "engine/render/DeviceStateManager.h"

#include <imgui.h>

#include <algorithm>

const char* const CImGuiHost::kClassName = "LumivaleImGuiHost";

CImGuiHost::~CImGuiHost() {
  ReleaseSwapChain();
  if (m_hWnd) {
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
  }
  if (m_pContext) ImGui::DestroyContext(m_pContext);
}

bool CImGuiHost::Create(const std::string& title, int clientWidth, int clientHeight) {
  IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice();
  D3DPRESENT_PARAMETERS deviceParameters = {};
  IDirect3DSwapChain9* implicit = nullptr;
  HRESULT hr = device ? device->GetSwapChain(0, &implicit) : D3DERR_INVALIDCALL;
  if (SUCCEEDED(hr)) {
    hr = implicit->GetPresentParameters(&deviceParameters);
    implicit->Release();
  }
  if (FAILED(hr) || !deviceParameters.Windowed) {
    LogMessage("CImGuiHost: no windowed device: %s\n", GetErrorName(FAILED(hr) ? hr : D3DERR_INVALIDCALL));
    return false;
  }

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);  // an earlier host registered it already: no error
  RECT frame = {0, 0, clientWidth, clientHeight};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  m_hWnd = CreateWindowExA(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                           CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, nullptr,
                           nullptr);
  if (!m_hWnd) {
    LogMessage("CImGuiHost: CreateWindowExA failed: %lu\n", static_cast<unsigned long>(GetLastError()));
    return false;
  }
  SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ShowWindow(m_hWnd, SW_SHOW);
  RECT client = {};
  GetClientRect(m_hWnd, &client);
  m_nWidth = client.right - client.left;
  m_nHeight = client.bottom - client.top;
  m_bResize = false;
  if (!MakeSwapChain()) {
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return false;
  }

  IMGUI_CHECKVERSION();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  m_pContext = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  const struct {
    ImGuiKey key;
    int virtualKey;
  } keys[] = {{ImGuiKey_Tab, VK_TAB},      {ImGuiKey_LeftArrow, VK_LEFT},   {ImGuiKey_RightArrow, VK_RIGHT},
              {ImGuiKey_UpArrow, VK_UP},   {ImGuiKey_DownArrow, VK_DOWN},   {ImGuiKey_PageUp, VK_PRIOR},
              {ImGuiKey_PageDown, VK_NEXT}, {ImGuiKey_Home, VK_HOME},       {ImGuiKey_End, VK_END},
              {ImGuiKey_Insert, VK_INSERT}, {ImGuiKey_Delete, VK_DELETE},   {ImGuiKey_Backspace, VK_BACK},
              {ImGuiKey_Space, VK_SPACE},  {ImGuiKey_Enter, VK_RETURN},     {ImGuiKey_Escape, VK_ESCAPE},
              {ImGuiKey_A, 'A'},           {ImGuiKey_C, 'C'},               {ImGuiKey_V, 'V'},
              {ImGuiKey_X, 'X'},           {ImGuiKey_Y, 'Y'},               {ImGuiKey_Z, 'Z'}};
  for (const auto& k : keys) io.KeyMap[k.key] = k.virtualKey;
  m_Renderer.CreateFontTexture();
  ImGui::SetCurrentContext(previous ? previous : m_pContext);
  return true;
}

bool CImGuiHost::MakeSwapChain() {
  IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice();
  if (!device || m_nWidth <= 0 || m_nHeight <= 0) return false;
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = UINT(m_nWidth);
  p.BackBufferHeight = UINT(m_nHeight);
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.hDeviceWindow = m_hWnd;
  p.Windowed = TRUE;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  const HRESULT hr = device->CreateAdditionalSwapChain(&p, &m_pSwapChain);
  if (FAILED(hr) || !m_pSwapChain) {
    m_pSwapChain = nullptr;
    LogMessage("CImGuiHost: CreateAdditionalSwapChain failed: %s\n", GetErrorName(FAILED(hr) ? hr : E_FAIL));
    return false;
  }
  return true;
}

void CImGuiHost::ReleaseSwapChain() {
  if (m_pSwapChain) m_pSwapChain->Release();
  m_pSwapChain = nullptr;
}

void CImGuiHost::OnLostDevice() { ReleaseSwapChain(); }

void CImGuiHost::AddWindow(ImGuiWindowInterface* window) {
  if (std::find(m_Windows.begin(), m_Windows.end(), window) == m_Windows.end()) m_Windows.push_back(window);
}

void CImGuiHost::RemoveWindow(ImGuiWindowInterface* window) {
  m_Windows.erase(std::remove(m_Windows.begin(), m_Windows.end(), window), m_Windows.end());
}

LRESULT CALLBACK CImGuiHost::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* host = reinterpret_cast<CImGuiHost*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (host && host->m_hWnd == window) return host->HandleMessage(message, wParam, lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CImGuiHost::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = m_hWnd;
  if (m_pContext) {
    // Dear ImGui 1.86 has no event queue: the state is written into its IO between frames.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(m_pContext);
    ImGuiIO& io = ImGui::GetIO();
    switch (message) {
      case WM_MOUSEMOVE:
        io.MousePos = ImVec2(float(short(LOWORD(lParam))), float(short(HIWORD(lParam))));
        break;
      case WM_LBUTTONDOWN: io.MouseDown[0] = true; break;
      case WM_LBUTTONUP: io.MouseDown[0] = false; break;
      case WM_RBUTTONDOWN: io.MouseDown[1] = true; break;
      case WM_RBUTTONUP: io.MouseDown[1] = false; break;
      case WM_MBUTTONDOWN: io.MouseDown[2] = true; break;
      case WM_MBUTTONUP: io.MouseDown[2] = false; break;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (wParam < 512) io.KeysDown[wParam] = true;
        break;
      case WM_KEYUP:
      case WM_SYSKEYUP:
        if (wParam < 512) io.KeysDown[wParam] = false;
        break;
      case WM_CHAR:
        if (wParam >= 32) io.AddInputCharacter(unsigned(wParam));
        break;
      case WM_KILLFOCUS:
        std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
        std::fill(std::begin(io.MouseDown), std::end(io.MouseDown), false);
        break;
      default: break;
    }
    if (message == WM_MOUSEMOVE || (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONUP)) {
      io.MousePos = ImVec2(float(short(LOWORD(lParam))), float(short(HIWORD(lParam))));
    }
    ImGui::SetCurrentContext(previous);
  }
  if (message == WM_SIZE) {
    m_nWidth = LOWORD(lParam);
    m_nHeight = HIWORD(lParam);
    m_bResize = true;
  } else if (message == WM_CLOSE) {
    // The window goes; later frames do nothing and the lists are untouched.
    ReleaseSwapChain();
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    m_hWnd = nullptr;
    DestroyWindow(window);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void CImGuiHost::Frame() {
  if (!m_hWnd || !m_pContext) return;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  IDirect3DDevice9* device = cache->GetDevice();
  if (!device) return;
  if (m_bResize || !m_pSwapChain) {
    ReleaseSwapChain();
    m_bResize = false;
    if (m_nWidth <= 0 || m_nHeight <= 0 || !MakeSwapChain()) return;
  }

  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(m_pContext);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(m_nWidth), float(m_nHeight));
  io.DeltaTime = std::max(GetGlobalTimer()->GetDelta(), 1e-4f);
  io.KeyCtrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  io.KeyShift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  io.KeyAlt = (GetKeyState(VK_MENU) & 0x8000) != 0;
  ImGui::NewFrame();
  for (ImGuiWindowInterface* window : m_Windows) {
    if (!window->IsOpen()) continue;
    const std::string title = window->GetTitle();
    // A window first appears filling the host, so that its widgets are inside and reachable.
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(std::max(64.0f, io.DisplaySize.x - 16), std::max(64.0f, io.DisplaySize.y - 16)),
                             ImGuiCond_FirstUseEver);
    ImGui::Begin(title.empty() ? "##untitled" : title.c_str());
    window->Draw();
    ImGui::End();
  }
  ImGui::Render();

  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* depth = nullptr;
  D3DVIEWPORT9 viewport = {};
  RECT scissor = {};
  device->GetRenderTarget(0, &target);
  device->GetDepthStencilSurface(&depth);
  device->GetViewport(&viewport);
  device->GetScissorRect(&scissor);
  IDirect3DSurface9* backBuffer = nullptr;
  if (SUCCEEDED(m_pSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer) {
    device->SetRenderTarget(0, backBuffer);
    device->SetDepthStencilSurface(nullptr);
    if (SUCCEEDED(device->BeginScene())) {
      device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x20, 0x20, 0x28), 1.0f, 0);
      m_Renderer.Render(ImGui::GetDrawData());
      device->EndScene();
    }
    backBuffer->Release();
  }
  // SetRenderTarget resets viewport and scissor: put all four back.
  device->SetRenderTarget(0, target);
  device->SetDepthStencilSurface(depth);
  device->SetViewport(&viewport);
  device->SetScissorRect(&scissor);
  if (target) target->Release();
  if (depth) depth->Release();
  m_pSwapChain->Present(nullptr, nullptr, m_hWnd, nullptr, 0);
  ImGui::SetCurrentContext(previous ? previous : m_pContext);
}
