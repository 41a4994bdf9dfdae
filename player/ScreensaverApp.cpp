// The screensaver application's life and its frame.
//
//   1. constructor, destructor        mode switches, registry switches, identity, version block
//   2. device objects and the frame   InitDeviceObjects, Render, DestroyDeviceObjects
//   3. Run, MsgProc
//   4. interface operations           tuning changes, loading progress, texture size
//   5. slots whose subsystems come later (loading screen, sounds, hotkeys, wallpaper, tray):
//      neutral bodies that keep the run going without them
#include "player/ScreensaverApp.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/render/DeviceObject.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Scene.h"

#include <cstring>
#include <vector>

namespace {

const char kQuenvardisKey[] = "Software\\Quenvardis";

bool ContainsSwitch(const char* commandLine, const char* name) {
  return commandLine && std::strstr(commandLine, name) != nullptr;
}

}  // namespace

// ---- 1. constructor, destructor ----

CScreensaverApp::CScreensaverApp(const char* commandLine) : CD3DApplication(commandLine), m_StartupClock(nullptr, 1.0f) {
  m_bWallpaperMode = ContainsSwitch(commandLine, "/w") ? 1 : 0;
  m_bAutorunSwitch = ContainsSwitch(commandLine, "/a");

  m_strProductTitle = m_strProductName + " 3D Screensaver";
  m_dwCreationWidth = DWORD(GetSystemMetrics(SM_CXSCREEN));
  m_dwCreationHeight = DWORD(GetSystemMetrics(SM_CYSCREEN));
  if (m_bWallpaperMode) m_fFPSLimit = 25.0f;

  std::string value;
  if (!m_bWallpaperMode && SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "EnableShowFPS", value, true)))
    m_bFPSAllowed = value == "1" ? 1 : 0;
  if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "EnableVSync", value, true)))
    m_bVSync = value == "1" ? 1 : 0;

  char modulePath[MAX_PATH] = {};
  if (GetModuleFileNameA(nullptr, modulePath, MAX_PATH) == 0) return;
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeA(modulePath, &unused);
  std::vector<char> block(size ? size : 1);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoSize = 0;
  if (!size || !GetFileVersionInfoA(modulePath, 0, size, block.data()) ||
      !VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &infoSize) || !info)
    return;  // no version block: the constructor ends here
  m_strVersion = FormatString("%u.%u", unsigned(HIWORD(info->dwFileVersionMS)), unsigned(LOWORD(info->dwFileVersionMS)));
  // The "/a" autorun entry is written by the tray's autorun support.
}

CScreensaverApp::~CScreensaverApp() {
  delete m_pMainScene;
  m_pMainScene = nullptr;
  if (m_hQuitEvent) CloseHandle(m_hQuitEvent);
  if (m_hPauseEvent) CloseHandle(m_hPauseEvent);
  m_Settings.DeleteChildren();
}

// ---- 2. device objects and the frame ----

HRESULT CScreensaverApp::InitDeviceObjects() {
  m_pd3dDevice->GetViewport(&m_Viewport);
  m_fAspectRatio = GetMonitorAspectRatio();
  LoadFonts();

  if (m_Settings.Has("GraphicsQuality", NodeValue::kInt))
    m_bHighQualityTextures = m_Settings.Get("GraphicsQuality").GetInt() > 1;
  else
    m_bHighQualityTextures = m_Settings.Get("HighQualityTextures").GetInt();
  Map::SetTextureSizeModifier(this);

  if (!m_bWallpaperMode && !m_bWindowed) SetCursor(nullptr);
  ApplyTextureQuality();

  LoadScene();
  if (m_bSoundsToSetUp || m_bMusicToSetUp) {
    LogMessage("Sound initialization...\n");
    InitSounds();
    LogMessage("Sound initialization completed\n");
  }
  m_bShowFPS = m_bFPSAllowed && m_Settings.Get("ShowFPS").GetInt() != 0;
  DrawLoadingScreen(100000);
  return 0;
}

HRESULT CScreensaverApp::Render() {
  if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
    CDeviceStateManager* states = CDeviceStateManager::Instance();
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    DWORD flags = D3DCLEAR_TARGET;
    if (m_dwUseDepthBuffer) flags |= D3DCLEAR_ZBUFFER;
    if (m_dwUseDepthBuffer && m_dwMinStencilBits > 0) flags |= D3DCLEAR_STENCIL;
    m_pd3dDevice->Clear(0, nullptr, flags, m_BackgroundColor, 1.0f, 0);
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 7);  // the scene never writes alpha
    m_bFrameRendered = 1;
    RenderScene();
    if (m_bSoundsReady) UpdateSoundListener();
    m_pd3dDevice->EndScene();
    ++m_dwCountedFrames;
  }
  return S_OK;
}

HRESULT CScreensaverApp::DestroyDeviceObjects() {
  LogMessage("Deleting resources...\n");
  ReleaseSceneObjects();
  LogMessage("Delete m_pMainScene\n");
  delete m_pMainScene;
  m_pMainScene = nullptr;
  LogMessage("Delete sounds\n");
  ReleaseSounds();
  // No device resource may survive the device.
  std::vector<CDeviceObject*> objects(CDeviceStateManager::Instance()->m_DeviceObjects.begin(),
                                      CDeviceStateManager::Instance()->m_DeviceObjects.end());
  for (CDeviceObject* object : objects) object->OnLostDevice();
  LogMessage("Deleting resources completed\n");
  if (m_hQuitEvent) CloseHandle(m_hQuitEvent);
  m_hQuitEvent = nullptr;
  if (m_hPauseEvent) CloseHandle(m_hPauseEvent);
  m_hPauseEvent = nullptr;
  return 0;
}

// ---- 3. Run, MsgProc ----

INT CScreensaverApp::Run() { return CD3DApplication::Run(); }

LRESULT CScreensaverApp::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CD3DApplication::MsgProc(window, message, wParam, lParam);
}

// ---- 4. interface operations ----

void CScreensaverApp::OnTuningChange(const std::string& /*name*/, float /*value*/) {}

int CScreensaverApp::OnLoadingProgress(unsigned /*done*/, unsigned /*total*/) {
  DrawLoadingScreen(1);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Closing while loading ends the process at once, without drawing anything further.
    if (msg.message == WM_CLOSE) ExitProcess(0);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

void CScreensaverApp::ModifyTextureSize(const std::string& /*name*/, UINT& width, UINT& height) {
  if (m_bHighQualityTextures) return;
  width >>= 1;
  height >>= 1;
}

// ---- 5. slots whose subsystems come later ----

void CScreensaverApp::LoadFonts() {}

void CScreensaverApp::DrawLoadingScreen(UINT increment) { m_nLoadingCounter += increment; }

void CScreensaverApp::DrawHelpText(D3DCOLOR /*color*/, float /*x*/, float /*y*/, float /*step*/) {}

int CScreensaverApp::GetMessageFlag() { return 0; }

void CScreensaverApp::DrawStartupLogo() {}

bool CScreensaverApp::OnKeyDown(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::OnMouseMove(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::MuteSounds(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::HandleSpecialKey(HWND, UINT, WPARAM) { return false; }

bool CScreensaverApp::ToggleTuningControl(HWND, UINT, WPARAM) { return false; }

void CScreensaverApp::InitSounds() {
  m_bSoundsToSetUp = 0;
  m_bMusicToSetUp = 0;
}

void CScreensaverApp::SetSoundsVolume(int /*percent*/, bool /*only3D*/) {}

void CScreensaverApp::ReleaseSounds() { m_Sounds.clear(); }

void CScreensaverApp::UpdateSoundListener() {}

bool CScreensaverApp::OnCharHotkey(UINT /*key*/) { return false; }

void CScreensaverApp::AddHotkey(UINT key, UINT /*modifiers*/, UINT message, const std::string& name,
                                const std::string& description, std::function<bool(void*)> handler, void* userData) {
  HotkeyEntry entry;
  entry.key = key;
  entry.message = message;
  entry.handler = std::move(handler);
  entry.name = name;
  entry.description = description;
  entry.userData = userData;
  m_Hotkeys.push_back(std::move(entry));
}

void CScreensaverApp::StartWallpaper() {}

void CScreensaverApp::StopWallpaper() {}

bool CScreensaverApp::HasDesktopWallpaperChanged() { return false; }

bool CScreensaverApp::GetSoundsInWallpaper() {
  const NodeValue& value = m_Settings.Get("SoundsInWallpaper");
  return value.GetKind() == NodeValue::kInt && value.GetInt() > 0;
}

bool CScreensaverApp::GetMusicInWallpaper() {
  const NodeValue& value = m_Settings.Get("MusicInWallpaper");
  return value.GetKind() == NodeValue::kInt && value.GetInt() > 0;
}

void CScreensaverApp::ToggleSoundsInWallpaper() {}

void CScreensaverApp::ToggleMusicInWallpaper() {}

void CScreensaverApp::ShowBalloon(const std::string& /*text*/) {}

int CScreensaverApp::OnTrayMessage(HWND, UINT, WPARAM, LPARAM) { return -1; }

DWORD WINAPI CScreensaverApp::TrayMenuThread(LPVOID /*application*/) { return 0; }

void CScreensaverApp::Restart() {}

void CScreensaverApp::OpenSettingsProgram() {}

void CScreensaverApp::ReadAutorunEntry() {}

void CScreensaverApp::WriteAutorunEntry() {}

std::string CScreensaverApp::GetAutorunCommand() {
  char modulePath[1024] = {};
  GetModuleFileNameA(nullptr, modulePath, sizeof modulePath - 1);
  return FormatString("\"%s\" /w", modulePath);
}
