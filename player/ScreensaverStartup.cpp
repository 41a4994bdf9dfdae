// Screensaver start-up: what this process is, one player per mode, log, package folder, settings; and
// the idle hook through which another player stops this one or pauses the wallpaper.
//
//   1. Create                   the twenty start-up steps, then the Direct3D set-up
//   2. single instance          mutex, quit event, the stuck older instance
//   3. FindDataFile, GetExternalDataDirectory
//   4. OnIdle
#include "player/ScreensaverApp.h"

#include "player/CrashHandling.h"

#include "engine/sound/MusicPlayer.h"

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/core/SystemHelpers.h"
#include "engine/core/Translation.h"

#include <lumivale/kernel_objects.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

// Each mode has its own mutex and quit event, so one screensaver and one wallpaper can run side by
// side, each as a single instance. The wallpaper creates the pause event and a starting
// screensaver signals it.
const char kScreensaverMutexName[] = "Quenvardis Screensaver mutex";
const char kWallpaperMutexName[] = "Quenvardis Animated Wallpaper mutex";
const char kScreensaverEventName[] = "Quenvardis Screensaver event";
const char kWallpaperEventName[] = "Quenvardis Animated Wallpaper event";
const char kPauseEventName[] = "Quenvardis Animated Wallpaper pause event";

// The full path of this process's executable. The buffer starts zero-filled, so if nothing is
// written the result is an empty string.
std::string ModulePath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// A backslash is added only when the folder lacks one, so "C:\P" + "a" and "C:\P\" + "a" both give
// "C:\P\a". An empty folder gives "\a", which is why callers skip empty folders.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

// A missing setting, or one that is not an integer, reads as 0. Create relies on this for the
// defaults of its monitor and antialiasing switches.
int IntSetting(Node& settings, const char* name) {
  const NodeValue& value = settings.Get(name);
  return value.GetKind() == NodeValue::kInt ? value.GetInt() : 0;
}

// Only the holder of this mode's mutex is ended, and only when it runs this very program file: a player
// that hangs must not keep the user's screensaver from starting, but nothing else is touched.
void TerminateStuckInstance(const char* mutexName) {
  // 0 means no holder was found. The process also never terminates itself.
  const DWORD holder = platform::NamedMutexOwnerProcessId(mutexName);
  if (holder == 0 || holder == GetCurrentProcessId()) return;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, holder);
  if (!process) return;
  char image[MAX_PATH * 4] = {};
  DWORD size = sizeof image;
  // Case-insensitive comparison of the holder's image path with this executable's path. Only a
  // match is ended, with exit code 9.
  if (QueryFullProcessImageNameA(process, 0, image, &size) && strcasecmp(image, ModulePath().c_str()) == 0)
    TerminateProcess(process, 9);
  CloseHandle(process);
}

// True when the parent of this process is "explorer.exe" (the log-on start through the Run key).
bool StartedByExplorer() {
  // The whole process list is copied first so the snapshot handle can be closed before searching.
  // The parent is found by matching th32ParentProcessID, and the result is false when no entry
  // matches it.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  std::vector<PROCESSENTRY32> entries;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) entries.push_back(entry);
  CloseHandle(snapshot);
  const DWORD self = GetCurrentProcessId();
  for (const PROCESSENTRY32& own : entries) {
    if (own.th32ProcessID != self) continue;
    for (const PROCESSENTRY32& parent : entries)
      if (parent.th32ProcessID == own.th32ParentProcessID) return strcasecmp(parent.szExeFile, "explorer.exe") == 0;
  }
  return false;
}

}  // namespace

// ---- 1. Create ----

HRESULT CScreensaverApp::Create(HINSTANCE instance) {
  m_hInstance = instance;
  const char* commandLine = GetCommandLineA();

  // The crash title and report callback are set before any later step that could crash.
  g_strProductTitle = m_strProductTitle;
  g_pfnReportSentCallback = MarkErrorReportSent;

  // GetExternalDataDirectory starts a new process with "/SHOWNORES". That process only shows the
  // error and ends with exit code 0.
  if (std::strstr(commandLine, "/SHOWNORES")) {
    MessageBoxA(nullptr, Translate("Can't find the resource file! Please reinstall screensaver.").c_str(),
                Translate("Error!").c_str(), MB_ICONERROR);
    ExitProcess(0);
  }
  ReportPreviousCrash(
      m_strProductName, [](void* app) { static_cast<CScreensaverApp*>(app)->ReadSettings(); }, this);

  // Single instance of this mode.
  const char* mutexName = m_bWallpaperMode ? kWallpaperMutexName : kScreensaverMutexName;
  const char* quitEventName = m_bWallpaperMode ? kWallpaperEventName : kScreensaverEventName;
  // Initial ownership is requested, and only ERROR_ALREADY_EXISTS afterwards tells whether another
  // instance of this mode holds the name.
  m_hInstanceMutex = CreateMutexA(nullptr, TRUE, mutexName);
  if (!m_hInstanceMutex) {
    // Without the mutex nothing keeps a second instance out: end rather than run beside one.
    const DWORD error = GetLastError();
    LogMessage("ERROR: CreateMutexA(\"%s\") failed: %s (%lu)\n", mutexName, GetErrorName(HRESULT(error)),
               static_cast<unsigned long>(error));
    return E_FAIL;
  }
  // An older instance is signalled to quit and given at most one second before this process tries
  // to create the mutex again.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Ask the running instance to close and wait for it.
    HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, quitEventName);
    if (quit) {
      SetEvent(quit);
      CloseHandle(quit);
    }
    WaitForSingleObject(m_hInstanceMutex, 1000);
    CloseHandle(m_hInstanceMutex);
    m_hInstanceMutex = CreateMutexA(nullptr, TRUE, mutexName);
    if (m_hInstanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(m_hInstanceMutex);
      m_hInstanceMutex = nullptr;
      TerminateStuckInstance(mutexName);
      // Ten tries, 500 ms apart, allow about five seconds after terminating a stuck holder before
      // Create gives up with E_FAIL.
      for (int attempt = 0; attempt < 10; ++attempt) {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName);
        if (mutex && GetLastError() != ERROR_ALREADY_EXISTS) {
          m_hInstanceMutex = mutex;
          break;
        }
        if (mutex) CloseHandle(mutex);
        SleepAtRaisedResolution(500);
      }
      if (!m_hInstanceMutex) return E_FAIL;
    }
  }

  // Both events are auto-reset: the one WaitForSingleObject check in OnIdle that sees a signal
  // also clears it.
  m_hQuitEvent = CreateEventA(nullptr, FALSE, FALSE, quitEventName);
  if (m_bWallpaperMode) {
    m_hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, kPauseEventName);
  } else {
    // A running wallpaper pauses itself while this screensaver runs.
    HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, kPauseEventName);
    if (pause) {
      SetEvent(pause);
      CloseHandle(pause);
    }
  }

  // In testing mode rand keeps its default seed, so random sequences repeat from run to run.
  if (!m_bTestingMode) srand(unsigned(std::time(nullptr)));

  SYSTEMTIME now = {};
  GetSystemTime(&now);
  const std::string& modeTitle = m_bWallpaperMode ? m_strWallpaperTitle : m_strProductTitle;
  // The year comes from GetSystemTime, which is UTC.
  m_strWindowTitle = FormatString("%s - Copyright (c) %u Quenvardis", modeTitle.c_str(), unsigned(now.wYear));

  std::string disableLogging;
  // Logging stays on unless HKLM "DisableLogging" is exactly "1". A missing value leaves it on.
  RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "DisableLogging", disableLogging, true);
  if (disableLogging != "1") GetProgramLog()->Open(ProgramLogPath(m_strProductName).c_str());

  LogMessage("%s %s (%s %s)\n", modeTitle.c_str(), m_strVersion.c_str(), __DATE__, __TIME__);
  LogMessage("Architecture: x64\n");
  LogMessage("Build Hash: %s\n", GetBuildHash().c_str());

  InstallCrashHandling();

  m_Tuning.LoadDefaults();

  std::string installFolder;
  RegReadString(HKEY_LOCAL_MACHINE, std::string(kQuenvardisKey) + "\\" + m_strProductTitle, "AppPath", installFolder,
                true);
  LogMessage("Installation directory: %s\n", installFolder.c_str());

  m_Tuning.SetChangeHandler(this);

  // The package folder is searched before the embedded resources. Without a package (and without a
  // successful restart to report it) nothing is mounted: an empty root would be the drive root.
  static Storage::CDiskStorage* s_pDiskStorage = nullptr;
  const std::string dataFolder = GetExternalDataDirectory();
  if (!dataFolder.empty()) {
    if (!s_pDiskStorage) {
      s_pDiskStorage = new Storage::CDiskStorage();
      Storage::GetMainStorage()->AddStorage(s_pDiskStorage, true);
    }
    s_pDiskStorage->SetRoot(dataFolder);
    LogMessage("Adding disk storage: %s\n", dataFolder.c_str());
  }

  // ReadSettings must run first, because every read below takes its values from m_Settings.
  ReadSettings();

  m_dwCurrentMonitor = DWORD(IntSetting(m_Settings, "CurMonitor"));
  m_dwMultiMonitor = DWORD(IntSetting(m_Settings, "EnableMultiMonitorMode"));
  m_dwBlackScreens = DWORD(IntSetting(m_Settings, "ShowBlackScreens"));
  // A present "AntialisingLevel" (spelled as stored) wins: multisample type 2 with that quality.
  // Otherwise the type becomes 1 only when "EnableAntialiasing" is nonzero, and is left unchanged
  // when it is zero.
  if (m_Settings.Has("AntialisingLevel", NodeValue::kInt)) {
    m_dwMultiSampleType = 2;
    m_dwMultiSampleQuality = DWORD(IntSetting(m_Settings, "AntialisingLevel"));
  } else {
    if (IntSetting(m_Settings, "EnableAntialiasing")) m_dwMultiSampleType = 1;
    m_dwMultiSampleQuality = DWORD(IntSetting(m_Settings, "AntialiasingQualityLevel"));
  }

  // A message registered by name gets the same id in every process that registers that name.
  m_uReloadMessage = RegisterWindowMessageA("QuenvardisReloadRegInfoMessage");
  m_dwDisableMonitorSleep = IntSetting(m_Settings, "DisableMonitorSleep") != 0 ? 1 : 0;

  // A wallpaper started at log-on waits 5000 ms before the Direct3D set-up.
  if (m_bWallpaperMode && StartedByExplorer()) {
    LogMessage("Autorun\n");
    DelayStart(5000);
  }

  const HRESULT hr = CD3DApplication::Create(instance);
  // Every success code of the framework is reported as plain S_OK.
  return FAILED(hr) ? hr : S_OK;
}

// ---- 3. FindDataFile, GetExternalDataDirectory ----

std::string CScreensaverApp::FindDataFile(const std::string& name) {
  // Folders are searched in this order: the program's folder, then AppPath or else the uninstall
  // locations, then Program Files plus the product key, then the current directory. The first
  // existing path wins, and an empty string means none was found.
  std::vector<std::string> folders;
  const std::string program = ModulePath();
  const size_t slash = program.find_last_of('\\');
  // substr keeps the trailing backslash, so JoinPath adds none.
  folders.push_back(slash == std::string::npos ? std::string() : program.substr(0, slash + 1));

  std::string appPath;
  RegReadString(HKEY_LOCAL_MACHINE, std::string(kQuenvardisKey) + "\\" + m_strProductTitle, "AppPath", appPath, true);
  if (!appPath.empty()) {
    folders.push_back(appPath);
  } else {
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + m_strProductTitle;
    // The uninstall entries are read only when AppPath is empty; each non-empty location found is
    // added.
    for (const char* suffix : {"_is1", " and Animated Wallpaper_is1"}) {
      std::string location;
      RegReadString(HKEY_LOCAL_MACHINE, uninstall + suffix, "InstallLocation", location, false);
      if (!location.empty()) folders.push_back(location);
    }
  }

  char programFiles[MAX_PATH] = {};
  if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
    folders.push_back(JoinPath(programFiles, m_strProductKey));

  char current[MAX_PATH] = {};
  if (GetCurrentDirectoryA(MAX_PATH, current)) folders.push_back(current);

  // Empty entries are skipped; for example, a program path without a backslash yields no folder.
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string candidate = JoinPath(folder, name);
    if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return candidate;
  }
  return std::string();
}

std::string CScreensaverApp::GetExternalDataDirectory() {
  const std::string package = FindDataFile(m_strProductKey + ".sss");
  // The result keeps the trailing backslash: "C:\P\key.sss" gives "C:\P\".
  if (!package.empty()) return package.substr(0, package.find_last_of('\\') + 1);

  LogMessage("ERROR: Can't find external SSS file\n");
  GetProgramLog()->Close();
  // A new process shows the message, so this one can end now.
  if (StartProgramShown("\"" + ModulePath() + "\" /SHOWNORES")) ExitProcess(1);
  return std::string();
}

// ---- 4. OnIdle ----

void CScreensaverApp::OnIdle() {
  // Reading the auto-reset quit event consumes it. The window is then deactivated and asked to
  // close.
  if (m_hQuitEvent && WaitForSingleObject(m_hQuitEvent, 0) == WAIT_OBJECT_0) {
    m_bActive = 0;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
  }
  // Only the wallpaper does the pause checks below; a screensaver returns here.
  if (!m_bWallpaperMode) return;

  const DWORD now = timeGetTime();
  // The first call only sets the baseline, so the first pause check comes more than one second
  // later.
  if (!m_bPauseCheckStarted) {
    m_bPauseCheckStarted = true;
    m_dwLastPauseCheck = now;
  }
  // Unsigned subtraction keeps the interval right across the wrap of timeGetTime.
  if (now - m_dwLastPauseCheck <= 1000) return;

  // If the screensaver's mutex can no longer be opened, that screensaver has ended, so the
  // wallpaper resumes.
  if (m_bPausedByScreensaver && !m_bActive) {
    HANDLE screensaver = OpenMutexA(SYNCHRONIZE, FALSE, kScreensaverMutexName);
    if (screensaver) {
      CloseHandle(screensaver);  // still running: stay paused
    } else {
      m_pGlobalTimer->SetTime(float(m_pGlobalTimer->GetTime()));  // the paused time does not count
      m_bActive = 1;
      UnmuteWallpaperSounds();
      m_bPausedByScreensaver = false;
    }
  }

  // The pause event is consumed by this check. It pauses only an active wallpaper, and a pause
  // sets the flag that the resume check above tests.
  if (m_bActive && m_hPauseEvent && WaitForSingleObject(m_hPauseEvent, 0) == WAIT_OBJECT_0) {
    m_bActive = 0;
    MuteWallpaperSounds();
    m_bPausedByScreensaver = true;
  }

  // The baseline moves only after a full check, so checks run at most about once per second.
  m_dwLastPauseCheck = now;
}
