// The settings program's entry, player start and player notification.
//
//   ScrCommand, ParseScrCommandLine   the screensaver switches               (Entry.cpp)
//   SettingsProgramMain               the modes                              (Entry.cpp)
//   FindPlayerExecutable, GetDirectoryOfPath, RunPlayer                      (PlayerStart.cpp)
//   FindPlayerWindow, NotifyPlayerSettingsChanged, GetInstallationFolder     (PlayerNotification.cpp)
//   kSettingsKey and the other registry names both programs share
#pragma once

#include <windows.h>

#include <string>

extern const char kSettingsKey[];         // HKLM "Software\Quenvardis\Lumivale 3D Screensaver"
extern const char kQuenvardisRootKey[];   // HKLM "Software\Quenvardis"
extern const char kProductTitle[];        // "Lumivale 3D Screensaver"
extern const char kPlayerFileName[];      // "Lumivale 3D Screensaver.exe"
extern const char kUninstallKey[];        // the first uninstall key ("..._is1")
extern const char kWallpaperUninstallKey[];
extern const char kRunKey[];              // HKCU "Software\Microsoft\Windows\CurrentVersion\Run"  // the second (" and Animated Wallpaper_is1")

enum ScrMode { kScrSettings = 0, kScrPreview = 1, kScrRun = 2, kScrNothing = 3, kScrPassword = 4 };

struct ScrCommand {
  int mode;
  int number;  // a window handle value for the settings dialog and the preview
};

ScrCommand ParseScrCommandLine(const char* commandLine);
// Runs the mode of the command line; 0 on every path.
int SettingsProgramMain(HINSTANCE instance, const char* commandLine);

// ---- player start ----
std::string FindPlayerExecutable(const std::string& fileName);
std::string GetDirectoryOfPath(const std::string& path);
// Finds, starts and waits for the player; the two "Error!" boxes on failure.
void RunPlayer();

// ---- notification and autorun ----
void FindPlayerWindow(HWND* progman, HWND* defView, HWND* listView, HWND* player);
void NotifyPlayerSettingsChanged();
// "AppPath", else the first uninstall key's "InstallLocation" (64-bit view), else this program's own
// folder without its last "\".
std::string GetInstallationFolder();
// The translated "Error!" box of a refused registry write, owned by `owner`.
void ShowRegistryWriteError(HWND owner);
// Message box with the translated text and the translated caption "Error!", error icon, OK.
void ShowErrorBox(HWND owner, const std::string& text);

// The settings program's log: "Lumivale Settings.log" by the player's rule.
void OpenSettingsLog();
