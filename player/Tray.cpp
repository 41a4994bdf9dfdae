// The wallpaper's tray icon and menu, the settings program start, the restart in a new process and
// the autorun entry in the Run key.
#include "player/ScreensaverApp.h"

#include <shellapi.h>

#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "player/RenderToDesktop.h"

namespace {

const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunValue[] = "QuenvardisAnimatedWallpaper";
const char kSettingsProgram[] = "Lumivale 3D Screensaver.scr";
const UINT kTrayIconId = 15;
const UINT kTrayCallbackMessage = WM_USER + 1000;

enum TrayCommand : UINT {
  kExit = 1001,
  kStart = 1002,
  kStop = 1003,
  kSettings = 1004,
  kRunAtStartup = 1006,
  kRestart = 1007,
  kEnableSounds = 1008,
  kEnableMusic = 1009,
};

void CopyText(char* field, size_t size, const std::string& text) {
  std::strncpy(field, text.c_str(), size - 1);
  field[size - 1] = '\0';
}

// "<32-bit system folder>\Lumivale 3D Screensaver.scr", or on an NTFS "C:\" volume the same name with
// underscores for blanks when that file exists.
std::string FindSettingsProgram() {
  char fileSystem[MAX_PATH] = {};
  bool ntfs = false;
  if (GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof fileSystem)) {
    std::string name = fileSystem;
    for (char& c : name) c = char(toupper(static_cast<unsigned char>(c)));
    ntfs = name == "NTFS";
  }
  char folder[MAX_PATH] = {};
  GetSystemWow64DirectoryA(folder, sizeof folder);
  if (ntfs) {
    std::string underscored = kSettingsProgram;
    for (char& c : underscored)
      if (c == ' ') c = '_';
    const std::string path = std::string(folder) + "\\" + underscored;
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
  }
  return std::string(folder) + "\\" + kSettingsProgram;
}

// CreateProcessA with the window shown normally; logs "succeeded" or "failed (<code>)". The handles
// come back in *process (closed by the caller).
// Starts the command and ends the line its caller began with the outcome.
bool StartLogged(const std::string& commandLine, PROCESS_INFORMATION* process = nullptr) {
  if (StartProgramShown(commandLine, process)) {
    LogMessage("succeeded\n");
    return true;
  }
  LogMessage("failed (%u)\n", unsigned(GetLastError()));
  return false;
}

}  // namespace

// ---- the icon and its balloon ----

void CScreensaverApp::AddTrayIcon() {
  m_NotifyIconData = {};
  m_NotifyIconData.cbSize = sizeof m_NotifyIconData;
  m_NotifyIconData.hWnd = m_hWnd;
  m_NotifyIconData.uID = kTrayIconId;
  m_NotifyIconData.uFlags = NIF_TIP | NIF_ICON | NIF_MESSAGE;
  m_NotifyIconData.uCallbackMessage = kTrayCallbackMessage;
  m_NotifyIconData.hIcon = HICON(LoadImageA(m_hInstance, MAKEINTRESOURCEA(100), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                            LR_DEFAULTCOLOR));
  CopyText(m_NotifyIconData.szTip, sizeof m_NotifyIconData.szTip, m_strWallpaperTitle);
  Shell_NotifyIconA(NIM_ADD, &m_NotifyIconData);
  m_uTaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
}

void CScreensaverApp::ShowBalloon(const std::string& text) {
  NOTIFYICONDATAA balloon = m_NotifyIconData;
  balloon.uFlags = NIF_INFO;
  balloon.dwInfoFlags = NIIF_INFO;
  balloon.uTimeout = 3000;
  CopyText(balloon.szInfoTitle, sizeof balloon.szInfoTitle, m_strWallpaperTitle);
  CopyText(balloon.szInfo, sizeof balloon.szInfo, TranslateText(text));
  Shell_NotifyIconA(NIM_MODIFY, &balloon);
}

// ---- messages ----

int CScreensaverApp::OnTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER) {
    if (m_bActive && HasDesktopWallpaperChanged()) {
      StopWallpaper();
      ShowBalloon("Wallpaper has been stopped.");
    }
    return 0;
  }
  if (message == kTrayCallbackMessage) {
    if (lParam == WM_RBUTTONUP) {
      m_hTrayWindow = window;
      // What the menu shows, as it is now: the menu thread reads only these.
      m_bMenuActive = m_bActive != 0;
      m_bMenuSoundsOn = GetSoundsInWallpaper();
      m_bMenuMusicOn = GetMusicInWallpaper();
      m_bMenuRunAtStartup = m_bRunAtStartup;
      HANDLE thread = CreateThread(nullptr, 0, TrayMenuThread, this, 0, nullptr);
      if (thread) CloseHandle(thread);
    }
    return 0;
  }
  if (m_uTaskbarCreatedMessage && message == m_uTaskbarCreatedMessage) {
    if (!Shell_NotifyIconA(NIM_MODIFY, &m_NotifyIconData)) Shell_NotifyIconA(NIM_ADD, &m_NotifyIconData);
    return -1;
  }
  return -1;
}

bool CScreensaverApp::OnTrayCommand(UINT command) {
  switch (command) {
    case kStart: StartWallpaper(); break;
    case kStop: StopWallpaper(); break;
    case kRestart: Restart(); break;
    case kEnableSounds: ToggleSoundsInWallpaper(); break;
    case kEnableMusic: ToggleMusicInWallpaper(); break;
    case kSettings: OpenSettingsProgram(); break;
    case kRunAtStartup:
      m_bRunAtStartup = !m_bRunAtStartup;
      m_bAutorunChanged = true;
      WriteAutorunEntry();
      break;
    case kExit:
      m_bActive = 0;
      PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
      break;
    default: return false;
  }
  return true;
}

DWORD WINAPI CScreensaverApp::TrayMenuThread(LPVOID application) {
  CScreensaverApp* app = static_cast<CScreensaverApp*>(application);
  HWND owner = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  HMENU menu = CreatePopupMenu();
  if (!menu) {
    if (owner) DestroyWindow(owner);
    return 0;
  }
  const bool active = app->m_bMenuActive;
  const UINT grayed = MF_DISABLED | MF_GRAYED;
  auto item = [&](UINT flags, UINT id, const char* text) {
    AppendMenuA(menu, flags, id, app->TranslateText(text).c_str());
  };
  auto separator = [&] { AppendMenuA(menu, MF_SEPARATOR, 0, nullptr); };
  item(active ? grayed : MF_STRING, kStart, "Start");
  item(active ? MF_STRING : grayed, kStop, "Stop");
  separator();
  item(MF_STRING, kRestart, "Restart");
  separator();
  item(app->m_bMenuSoundsOn ? MF_CHECKED : MF_STRING, kEnableSounds, "Enable sounds");
  item(app->m_bMenuMusicOn ? MF_CHECKED : MF_STRING, kEnableMusic, "Enable music");
  separator();
  item(MF_STRING, kSettings, "Settings...");
  separator();
  item(app->m_bMenuRunAtStartup ? MF_CHECKED : MF_STRING, kRunAtStartup, "Run at Windows startup");
  separator();
  item(MF_STRING, kExit, "Exit");

  POINT cursor = {};
  if (GetCursorPos(&cursor) && SetForegroundWindow(owner)) {
    const UINT command = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN, cursor.x, cursor.y,
                                             0, owner, nullptr));
    PostMessageA(owner, WM_NULL, 0, 0);
    PostMessageA(app->m_hTrayWindow, WM_COMMAND, command, 0);
  }
  DestroyMenu(menu);
  if (owner) DestroyWindow(owner);
  return 0;
}

// ---- the settings program, the restart ----

void CScreensaverApp::OpenSettingsProgram() {
  const std::string commandLine = "\"" + FindSettingsProgram() + "\" /c";
  LogMessage("Opening settings window: %s ... ", commandLine.c_str());
  StartLogged(commandLine);
}

void CScreensaverApp::Restart() {
  const std::string command = GetAutorunCommand();
  LogMessage("Restarting %s ... ", command.c_str());
  if (!StartLogged(command)) {
    char modulePath[1024] = {};
    GetModuleFileNameA(nullptr, modulePath, sizeof modulePath - 1);
    ShellExecuteA(GetDesktopWindow(), "open", modulePath, "/w", nullptr, SW_SHOWNORMAL);
  }
  GetProgramLog()->Close();  // the new process opens it
  m_bActive = 0;
  PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

// ---- autorun ----

void CScreensaverApp::ReadAutorunEntry() {
  HKEY key = nullptr;
  const REGSAM view = IsWow64() ? KEY_WOW64_64KEY : 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
  char data[2048] = {};
  DWORD type = 0, size = sizeof data - 1;
  if (RegQueryValueExA(key, kRunValue, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    data[size < sizeof data ? size : sizeof data - 1] = '\0';
    std::string value = data, command = GetAutorunCommand();
    for (std::string* text : {&value, &command})
      for (char& c : *text) c = char(tolower(static_cast<unsigned char>(c)));
    m_bRunAtStartup = !value.empty() && value == command;
  }
  RegCloseKey(key);
}

void CScreensaverApp::WriteAutorunEntry() {
  if (!m_bAutorunChanged) return;
  const std::string data = m_bRunAtStartup ? GetAutorunCommand() : std::string();
  HKEY key = nullptr;
  const REGSAM view = IsWow64() ? KEY_WOW64_64KEY : 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), DWORD(data.size()));
  RegFlushKey(key);
  RegCloseKey(key);
}

std::string CScreensaverApp::GetAutorunCommand() {
  char modulePath[1024] = {};
  GetModuleFileNameA(nullptr, modulePath, sizeof modulePath - 1);
  return FormatString("\"%s\" /w", modulePath);
}

// ---- the end of a wallpaper run ----

void CScreensaverApp::EndWallpaperRun() {
  if (!(m_bWallpaperMode && m_bWallpaperReady)) return;
  WriteAutorunEntry();
  Shell_NotifyIconA(NIM_DELETE, &m_NotifyIconData);
  if (!m_bAttachedToDesktop && m_pRenderToDesktop) {
    m_pRenderToDesktop->RestoreDesktop();
    m_pRenderToDesktop->ReleaseRenderer();
    SwitchCompositionOn();
  }
}

INT CScreensaverApp::Run() {
  const INT result = CD3DApplication::Run();
  EndWallpaperRun();
  if (!m_bOpenSettingsAfterRun) return result;

  const std::string path = FindSettingsProgram();
  LogMessage("Opening settings window: %s ... ", path.c_str());
  PROCESS_INFORMATION process;
  if (!StartLogged(path, &process)) {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    const std::string page = std::string(windows) + "\\" + m_strProductTitle + ".html";
    ShellExecuteA(GetDesktopWindow(), "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return result;
  }
  WaitForSingleObject(process.hProcess, 60000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}
