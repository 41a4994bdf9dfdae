// The settings program's entry: the screensaver switches, the modes, the log and the shared names.
//
//   1. names       the registry keys and file names both programs share
//   2. switches    ParseScrCommandLine
//   3. log         OpenSettingsLog
//   4. modes       SettingsProgramMain
#include "settings/SettingsProgram.h"

#include <commctrl.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "settings/PreviewWnd.h"
#include "settings/SettingsDlg.h"

// ---- 1. names ----

const char kSettingsKey[] = "Software\\Quenvardis\\Lumivale 3D Screensaver";
// Root key from which OpenSettingsLog reads DisableLogging and LogsRootDir.
const char kQuenvardisRootKey[] = "Software\\Quenvardis";
const char kProductTitle[] = "Lumivale 3D Screensaver";
const char kPlayerFileName[] = "Lumivale 3D Screensaver.exe";
// Uninstall record from which GetInstallationFolder, FindPlayerExecutable and RunPlayer read
// InstallLocation.
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivale 3D Screensaver_is1";
// Per-user run-at-startup key written by WriteRunAtStartup.
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Second uninstall record, searched only by FindPlayerExecutable.
const char kWallpaperUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivale 3D Screensaver and Animated Wallpaper_is1";

// ---- 2. switches ----

ScrCommand ParseScrCommandLine(const char* commandLine) {
  // With no switch, the settings mode is chosen with number 0.
  ScrCommand command = {kScrSettings, 0};
  const char* s = commandLine ? commandLine : "";
  // The program name: quoted up to the closing quote, else up to and over one blank.
  if (*s == '"') {
    ++s;
    while (*s && *s != '"') ++s;
    if (*s == '"') ++s;
  } else {
    while (*s && *s != ' ') ++s;
    if (*s == ' ') ++s;
  }
  // Nothing after the program name means settings mode.
  if (!*s) return command;
  // The switch is the first '/' or '-' anywhere after the program name, and only the letter right
  // after it counts.
  const char* sw = s + std::strcspn(s, "/-");
  if (!*sw) return command;
  const char letter = sw[1];
  switch (letter) {
    case 'c': case 'C': command.mode = kScrSettings; break;
    case 'p': case 'P': command.mode = kScrPreview; break;
    case 't': case 'T': command.mode = kScrNothing; return command;
    case 'a': case 'A': command.mode = kScrPassword; break;
    // Any other letter runs the saver; this case and /t return without reading a number.
    default: command.mode = kScrRun; return command;
  }
  // Any non-digits are skipped, so "/p 1234" and "/c:1234" both give 1234; with no digits, number
  // stays 0.
  const char* digits = sw + 2;
  while (*digits && !(*digits >= '0' && *digits <= '9')) ++digits;
  if (*digits) command.number = std::atoi(digits);
  return command;
}

// ---- 3. log ----

void OpenSettingsLog() {
  // Logging is off only when DisableLogging reads exactly "1".
  std::string disableLogging;
  RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisRootKey, "DisableLogging", disableLogging, true);
  if (disableLogging == "1") return;
  std::string folder;
  RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisRootKey, "LogsRootDir", folder, true);
  if (folder.empty()) {
    char system[MAX_PATH] = {};
    // GetSystemWow64DirectoryA fails on 32-bit Windows, and the system directory is used then.
    if (!GetSystemWow64DirectoryA(system, MAX_PATH)) GetSystemDirectoryA(system, MAX_PATH);
    folder = system;
  }
  // The file name is appended right after, so a missing trailing backslash is added first.
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  GetProgramLog()->Open((folder + "Lumivale Settings.log").c_str());
}

// ---- 4. modes ----

namespace {

// COM and the common controls for the modes with windows.
void PrepareWindowModes() {
  // COM must be initialised on this thread before any COM call, such as the WMI query in
  // GetMonitorFriendlyNames. CoInitializeSecurity may only be called once per process, before any
  // interface is marshalled.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                       EOAC_NONE, nullptr);
  INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
}

CSettingsDlg& SettingsDialog() {
  // One dialog object for the process, built on first use.
  static CSettingsDlg dialog;
  return dialog;
}

void ChangePassword() {
  HMODULE mpr = LoadLibraryA("MPR.DLL");
  if (!mpr) return;
  typedef DWORD(WINAPI * PwdChangePasswordProc)(LPCSTR, HWND, DWORD, DWORD);
  typedef void (*AnyProc)();  // the neutral function type between FARPROC and the real one
  auto change =
      reinterpret_cast<PwdChangePasswordProc>(reinterpret_cast<AnyProc>(GetProcAddress(mpr, "PwdChangePasswordA")));
  // Nothing happens when the library or the function is missing.
  if (change) change("SCRSAVE", nullptr, 0, 0);
  FreeLibrary(mpr);
}

}  // namespace

int SettingsProgramMain(HINSTANCE instance, const char* commandLine) {
  const ScrCommand command = ParseScrCommandLine(commandLine);
  // Only the settings, preview and run modes write a log.
  if (command.mode == kScrSettings || command.mode == kScrPreview || command.mode == kScrRun) OpenSettingsLog();
  switch (command.mode) {
    case kScrSettings:
      PrepareWindowModes();
      // The number from /c is taken as the owner window handle; 0 gives no owner.
      SettingsDialog().DoModal(HWND(intptr_t(command.number)), 0, instance);
      // Pairs with CoInitializeEx in PrepareWindowModes; the run and password modes never start
      // COM.
      CoUninitialize();
      break;
    case kScrPreview:
      PrepareWindowModes();
      // With /p, the number is the preview's parent window.
      RunPreview(instance, HWND(intptr_t(command.number)));
      CoUninitialize();
      break;
    case kScrRun:
      RunPlayer();
      break;
    case kScrPassword:
      ChangePassword();
      break;
    default:
      break;
  }
  return 0;
}
