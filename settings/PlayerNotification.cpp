// Telling a running player to reload its settings, and the run-at-startup value.
//
//   1. FindPlayerWindow, NotifyPlayerSettingsChanged
//   2. GetInstallationFolder, ShowRegistryWriteError, CSettingsDlg::WriteRunAtStartup
#include "settings/SettingsProgram.h"

#include <cstring>

#include "engine/core/SystemHelpers.h"
#include "settings/SettingsDlg.h"

// ---- 1. the player's window ----

namespace {

// Results shared by both callbacks through the LPARAM; each stays null until its window is found.
struct WindowSearch {
  HWND defView = nullptr;
  HWND listView = nullptr;
  HWND player = nullptr;
};

bool ClassIs(HWND window, const char* name) {
  char text[1024 + 1] = {};
  return GetClassNameA(window, text, 1024) > 0 && std::strcmp(text, name) == 0;
}

// Records the list view whose parent is SHELLDLL_DefView, and any window of class "Direct3D
// Window". Returning FALSE once both are known stops only this child walk.
BOOL CALLBACK VisitDescendant(HWND window, LPARAM param) {
  WindowSearch& search = *reinterpret_cast<WindowSearch*>(param);
  if (ClassIs(window, "SysListView32")) {
    HWND parent = GetParent(window);
    if (parent && ClassIs(parent, "SHELLDLL_DefView")) {
      search.defView = parent;
      search.listView = window;
      if (search.player) return FALSE;
    }
  } else if (ClassIs(window, "Direct3D Window")) {
    search.player = window;
    if (search.listView) return FALSE;
  }
  return TRUE;
}

// A top-level "Direct3D Window" is taken as the player; any other window has its children
// searched. Returning FALSE ends the whole walk once the view pair and the player are known.
BOOL CALLBACK VisitTopLevel(HWND window, LPARAM param) {
  WindowSearch& search = *reinterpret_cast<WindowSearch*>(param);
  if (ClassIs(window, "Direct3D Window")) {
    search.player = window;
    return !(search.defView && search.listView);
  }
  EnumChildWindows(window, VisitDescendant, param);
  return !(search.defView && search.listView && search.player);
}

}  // namespace

// Each output stays null when its window is not found.
void FindPlayerWindow(HWND* progman, HWND* defView, HWND* listView, HWND* player) {
  *progman = FindWindowA("Progman", nullptr);
  WindowSearch search;
  EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&search));
  *defView = search.defView;
  *listView = search.listView;
  *player = search.player;
}

void NotifyPlayerSettingsChanged() {
  HWND progman = nullptr, defView = nullptr, listView = nullptr, player = nullptr;
  FindPlayerWindow(&progman, &defView, &listView, &player);
  const UINT message = RegisterWindowMessageA("QuenvardisReloadRegInfoMessage");
  // A registered message gets the same number in every process that registers the name, so the
  // player can recognise it. Without a player window, the message is broadcast to all top-level
  // windows. Posting does not wait for it to be handled.
  PostMessageA(player ? player : HWND_BROADCAST, message, 0, 0);
}

// ---- 2. autorun ----

// Without an installation record (always so on Linux) the player lies beside this program.
std::string GetInstallationFolder() {
  std::string folder;
  // Order: AppPath, then the uninstall InstallLocation, then this program's own folder with the
  // trailing backslash removed.
  RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "AppPath", folder, true);
  if (folder.empty()) RegReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation", folder, true);
  if (folder.empty()) {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    folder = GetDirectoryOfPath(module);
    if (!folder.empty()) folder.pop_back();
  }
  return folder;
}

void ShowRegistryWriteError(HWND owner) {
  ShowErrorBox(owner,
               "Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights "
               "to run this program successfully.");
}

bool CSettingsDlg::WriteRunAtStartup(bool ticked) {
  const std::string folder = GetInstallationFolder();
  std::string text;
  // The value is the quoted player path followed by /w. When unticked, or when no folder is known,
  // an empty text is written.
  if (ticked && !folder.empty()) text = "\"" + folder + "\\" + kPlayerFileName + "\" /w";
  // On failure the user is shown an error and false is returned.
  if (FAILED(RegWriteString(HKEY_CURRENT_USER, kRunKey, "QuenvardisAnimatedWallpaper", text, true))) {
    ShowRegistryWriteError(m_hWnd);
    return false;
  }
  return true;
}
