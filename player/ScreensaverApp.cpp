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
#include "engine/sound/DirectSound.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/SoundObject.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace {

const char kQuenvardisKey[] = "Software\\Quenvardis";

bool ContainsSwitch(const char* commandLine, const char* name) {
  return commandLine && std::strstr(commandLine, name) != nullptr;
}

// The int value of a setting, else 0.
int IntSetting(Node& settings, const char* name) {
  const NodeValue& value = settings.Get(name);
  return value.GetKind() == NodeValue::kInt ? value.GetInt() : 0;
}

void SetIntSetting(Node& settings, const char* name, int value) {
  NodeValue& entry = settings.Get(name);
  entry.m_iKind = NodeValue::kInt;
  entry.m_iValue = value;
  entry.m_sValue.clear();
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
  SetSoundLoadingProgressHandler(this);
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
  AddDefaultHotkeys();
  if (!m_bWallpaperMode) ApplyCustomFPSLimit();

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
  if (m_pMusicPlayer) m_pMusicPlayer->Stop(false);
  if (m_bFPSChanged) {
    RegWriteString(HKEY_LOCAL_MACHINE, std::string(kQuenvardisKey) + "\\" + m_strProductTitle, "ShowFPS",
                   FormatString("2: %u", m_bShowFPS ? 1u : 0u), true);
  }
  LogMessage("Deleting resources...\n");
  ReleaseSceneObjects();
  LogMessage("Delete m_pMainScene\n");
  delete m_pMainScene;
  m_pMainScene = nullptr;
  LogMessage("Delete sounds\n");
  ReleaseSounds();
  LogMessage("Releasing DirectSound\n");
  ReleaseDirectSound();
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

void CScreensaverApp::ApplyCustomFPSLimit() {
  std::string text;
  if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "CustomFPSLimit", text, true))) return;
  char* end = nullptr;
  const long limit = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return;  // no digits: as if the value were absent
  m_fFPSLimit = limit < 1 ? m_fRefreshRate : float(limit);
}

void CScreensaverApp::AddDefaultHotkeys() {
  std::string videoRecording;
  RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "EnableVideoRecording", videoRecording, true);
  struct Default {
    UINT key;
    const char* name;
    const char* description;
    bool added;
  } defaults[] = {
      {VK_F1, "F1", "- Help", true},
      {'F', "F", "- Show FPS", m_bFPSAllowed != 0},
      {'M', "M", "- Mute", true},
      {'P', "P", "- Take a screenshot to My Pictures", true},
      {'S', "S", "- Open settings", !m_bWallpaperMode},
      {VK_F9, "F9", "- Start/stop video recording", videoRecording == "1"},
  };
  for (const Default& d : defaults) {
    if (!d.added) continue;
    AddHotkey(d.key, 0, WM_KEYDOWN, d.name, TranslateText(d.description),
              [this](void* key) { return OnCharHotkey(UINT(reinterpret_cast<uintptr_t>(key))); },
              reinterpret_cast<void*>(uintptr_t(d.key)));
  }
}

// ---- 3. Run, MsgProc ----

INT CScreensaverApp::Run() { return CD3DApplication::Run(); }

LRESULT CScreensaverApp::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool wallpaperRunning = m_bWallpaperMode && m_bWallpaperReady;
  switch (message) {
    case WM_DESTROY:
      m_bActive = 0;
      PostMessageA(window, WM_CLOSE, 0, 0);
      break;
    case WM_ACTIVATEAPP:
      if (wParam == 0 && !wallpaperRunning) {
        if (HWND foreground = GetForegroundWindow()) {
          char title[2048] = {};
          if (GetWindowTextA(foreground, title, 2047) > 0)
            LogMessage("WM_ACTIVATE received. New foreground window: %s\n", title);
        }
        m_bActive = 0;
        PostMessageA(window, WM_CLOSE, 0, 0);
      }
      break;
    case WM_SETCURSOR:
      if (!m_bWallpaperMode && !m_bWindowed) {
        SetCursor(nullptr);
        return 1;
      }
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (!m_bWallpaperMode) OnKeyDown(window, message, wParam, lParam);
      break;
    case WM_SYSCOMMAND:
      if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE) return 0;
      break;
    case WM_MOUSEMOVE:
      if (!m_bWallpaperMode) OnMouseMove(window, message, wParam, lParam);
      break;
    case WM_USER:
      MuteSounds(window, message, wParam, lParam);
      break;
    default:
      break;
  }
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

bool CScreensaverApp::OnKeyDown(HWND window, UINT message, WPARAM wParam, LPARAM) {
  const bool ctrl = (GetKeyState(VK_LCONTROL) & 0x8000) || (GetKeyState(VK_RCONTROL) & 0x8000);
  if (!ctrl) {
    for (HotkeyEntry& entry : m_Hotkeys)
      if (entry.key == wParam && entry.message == message && entry.handler && entry.handler(entry.userData))
        return true;
  }
  // The controlled camera's keys come with the scene graph's cameras.
  if (!m_bFrameRendered) return true;
  if (wParam == VK_SNAPSHOT) return false;
  if (!(m_bWallpaperMode && m_bWallpaperReady)) {
    m_bActive = 0;
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  return false;
}

bool CScreensaverApp::OnMouseMove(HWND window, UINT, WPARAM, LPARAM lParam) {
  if (!m_bFrameRendered) return true;
  if (IntSetting(m_Settings, "DisableOnMouseActivate") != 0 || (m_bWallpaperMode && m_bWallpaperReady)) return false;
  const int x = short(LOWORD(lParam));
  const int y = short(HIWORD(lParam));
  if (m_nMouseX == -1 || m_nMouseY == -1) {
    m_nMouseX = x;
    m_nMouseY = y;
  }
  if (x == m_nMouseX && y == m_nMouseY) {
    m_nMouseX = x;
    m_nMouseY = y;
  } else {
    m_bActive = 0;
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  return false;
}

bool CScreensaverApp::MuteSounds(HWND, UINT, WPARAM wParam, LPARAM) {
  const int percent = wParam ? 0 : IntSetting(m_Settings, "MusicVolumePercentage");
  SetSoundsVolume(wParam ? 0 : 100, false);
  if (m_pMusicPlayer) {
    m_pMusicPlayer->SetVolume(unsigned(percent));
    if (m_pMusicPlayer->m_nCurrentTrack >= 0 && size_t(m_pMusicPlayer->m_nCurrentTrack) < m_pMusicPlayer->m_Tracks.size())
      m_pMusicPlayer->m_Tracks[size_t(m_pMusicPlayer->m_nCurrentTrack)]->SetVolume(percent);
  }
  return false;
}

bool CScreensaverApp::HandleSpecialKey(HWND, UINT, WPARAM) { return false; }

bool CScreensaverApp::ToggleTuningControl(HWND, UINT, WPARAM) { return false; }

void CScreensaverApp::InitSounds() {
  bool started = false;
  if (m_bSoundsToSetUp) {
    m_bSoundsToSetUp = 0;
    if (IntSetting(m_Settings, "DisableSound") == 0) started = SUCCEEDED(InitDirectSound(m_hWnd));
  }
  if (started) {
    m_bSoundsReady = 1;
    // The distance factor comes from the scene's "Dummy_meter01" and "Dummy_meter02", which the
    // scene graph's lookup by name provides; until then DirectSound keeps its default factor.
  } else if (IntSetting(m_Settings, "DisableSound") == 0) {
    LogMessage("Warning: DirectSound init failed!\n");
    SetIntSetting(m_Settings, "DisableSound", 1);
  }
  if (m_bMusicToSetUp) {
    m_bMusicToSetUp = 0;
    m_pMusicPlayer = new CMusicPlayer;
    if (IntSetting(m_Settings, "DisableMusic") == 0) {
      if (!m_bSoundsReady && FAILED(InitDirectSound(m_hWnd))) {
        LogMessage("Warning: DirectSound init failed!\n");
        SetIntSetting(m_Settings, "DisableMusic", 1);
      } else {
        m_bMusicReady = 1;
      }
    }
  }
}

void CScreensaverApp::SetSoundsVolume(int percent, bool only3D) {
  const int volume = IntSetting(m_Settings, "SoundsVolumePercentage");
  for (SoundObject* sound : m_Sounds)
    if (sound && (!only3D || sound->m_pDS3DBuffer)) sound->SetVolume(unsigned(float(percent) * 0.01f * float(volume)));
}

void CScreensaverApp::ReleaseSounds() {
  for (SoundObject*& sound : m_Sounds) {
    if (!sound) continue;
    sound->Stop();
    delete sound;
    sound = nullptr;
  }
  m_Sounds.clear();
  if (m_pMusicPlayer) {
    m_pMusicPlayer->Stop(false);
    delete m_pMusicPlayer;  // destroys every track and frees the outside audio library
    m_pMusicPlayer = nullptr;
  }
}

void CScreensaverApp::UpdateSoundListener() {
  UpdateSoundObjects();
  // The listener follows the scene's current camera, which the scene graph provides; without a
  // camera the listener stays where it is.
}

bool CScreensaverApp::OnCharHotkey(UINT key) {
  switch (key) {
    case 'F':
      if (!m_bFPSAllowed) return false;
      m_bFPSChanged = 1;
      m_bShowFPS = !m_bShowFPS;
      return true;
    case 'M':
      ToggleSoundsMute();
      if (m_pMusicPlayer) m_pMusicPlayer->ToggleMute();
      return true;
    case 'P':
      m_pGlobalTimer->Pause();
      try {
        Screenshot(m_dwCurrentMonitor, m_dwMultiMonitor != 0, m_pd3dDevice, GetProductName(), "");
      } catch (const std::exception& error) {
        // A failed screenshot costs the picture, never the run.
        LogMessage("%s\n", error.what());
      }
      m_pGlobalTimer->Resume();
      return true;
    case 'S':
      m_bResetBeforeRelease = 1;
      m_bOpenSettingsAfterRun = true;
      return false;
    case VK_F1:
      DrawStartupLogo();
      return true;
    case VK_F9:
      return true;
    default:
      return false;
  }
}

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
