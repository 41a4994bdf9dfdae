// The run mode: find the player, start it without arguments in its folder and wait for it to end.
#include "settings/SettingsProgram.h"

#include <shlobj.h>

#include <vector>

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/core/Translation.h"

namespace {

// An empty path counts as missing.
bool FileExists(const std::string& path) { return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadInstallValue(const char* key, const char* value, bool use64View) {
  std::string text;
  RegReadString(HKEY_LOCAL_MACHINE, key, value, text, use64View);
  return text;
}

}  // namespace

void ShowErrorBox(HWND owner, const std::string& text) {
  MessageBoxA(owner, Translate(text).c_str(), Translate("Error!").c_str(), MB_OK | MB_ICONERROR);
}

std::string GetDirectoryOfPath(const std::string& path) {
  const size_t slash = path.rfind('\\');
  // Keeps the trailing backslash, e.g. "D:\Apps\x.exe" gives "D:\Apps\"; a path with no backslash
  // gives an empty string.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The current directory is not searched: whatever file of that name lies there would be started, and
// the program's own folder already covers the installed layout.
std::string FindPlayerExecutable(const std::string& fileName) {
  // Candidates are tried in order: this program's folder, AppPath, the two uninstall records, then
  // the product folder under Program Files. The first existing file wins; otherwise an empty
  // string is returned.
  std::vector<std::string> candidates;
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  candidates.push_back(GetDirectoryOfPath(module) + fileName);
  for (const std::string& folder : {ReadInstallValue(kSettingsKey, "AppPath", true),
                                    ReadInstallValue(kUninstallKey, "InstallLocation", false),
                                    ReadInstallValue(kWallpaperUninstallKey, "InstallLocation", false)}) {
    if (!folder.empty()) candidates.push_back(folder + "\\" + fileName);
  }
  char programFiles[MAX_PATH] = {};
  if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE) && programFiles[0])
    candidates.push_back(std::string(programFiles) + "\\" + kProductTitle + "\\" + fileName);
  for (const std::string& candidate : candidates)
    if (FileExists(candidate)) return candidate;
  return std::string();
}

void RunPlayer() {
  const std::string path = FindPlayerExecutable(kPlayerFileName);
  if (!FileExists(path)) {
    ShowErrorBox(nullptr, "Can't find the main file! Please reinstall screensaver.");
    return;
  }
  // The working folder is AppPath, then the uninstall InstallLocation, then the player's own
  // folder.
  std::string folder = ReadInstallValue(kSettingsKey, "AppPath", true);
  if (folder.empty()) folder = ReadInstallValue(kUninstallKey, "InstallLocation", true);
  if (folder.empty()) folder = GetDirectoryOfPath(path);

  // Held in a std::string because CreateProcessA may write into its command-line buffer; the
  // quotes keep a path with spaces as one argument.
  std::string commandLine = "\"" + path + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    // Read at once, before any other call can change it, so the message shows the start failure's
    // code.
    const DWORD error = GetLastError();
    const std::string format =
        Translate("Can't start the screensaver! Error code: %u. Please try to restart your computer.");
    MessageBoxA(nullptr, FormatString(format.c_str(), unsigned(error)).c_str(), Translate("Error!").c_str(),
                MB_OK | MB_ICONERROR);
    return;
  }
  // Blocks until the player exits, then closes both handles that CreateProcessA returned.
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}
