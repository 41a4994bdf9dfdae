// The system's well-known folders: the Windows, system and temporary folders and the
// shell's special folders.
//
// The per-user drive "C:" holds the Windows layout (created on first use, as any
// Windows machine has it). Without $LUMIVALE_HOME the user's own pictures, documents
// and desktop are the XDG user folders, so screenshots land where the user looks.
#include <windows.h>
#include <shlobj.h>

#include <lumivale/paths.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "platform/win32/kernel/crash.h"
#include "platform/win32/kernel/file_util.h"

namespace {

const char kWindowsFolder[] = "C:\\Windows";
const char kSystemFolder[] = "C:\\Windows\\System32";
const char kSystemWow64Folder[] = "C:\\Windows\\SysWOW64";
const char kTempFolder[] = "C:\\Windows\\Temp";
const char kUserProfile[] = "C:\\Users\\Lumivale";

// A folder of the per-user drive, created when missing; its Windows path.
std::string DriveFolder(const std::string& windowsPath) {
  platform::MakeFolders(platform::MapPath(windowsPath.c_str()));
  return windowsPath;
}

UINT CopyFolderOut(const std::string& path, LPSTR buffer, UINT size) {
  return platform::CopyPathOut(path, buffer, size);
}

// The XDG user folder `key` ("PICTURES", ...) as a Linux path, or "" when the user
// has none configured and `fallback` (under $HOME) is empty.
std::string XdgUserFolder(const char* key, const char* fallback) {
  const char* home = std::getenv("HOME");
  std::string homeFolder = (home && *home) ? home : "";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string file = (config && *config) ? std::string(config) : homeFolder + "/.config";
  file += "/user-dirs.dirs";
  std::string prefix = std::string("XDG_") + key + "_DIR=";
  if (FILE* f = std::fopen(file.c_str(), "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, prefix.c_str(), prefix.size()) != 0) continue;
      std::string value = line + prefix.size();
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (value.compare(0, 5, "$HOME") == 0) value = homeFolder + value.substr(5);
      std::fclose(f);
      return value;
    }
    std::fclose(f);
  }
  if (homeFolder.empty()) return "";
  return *fallback ? homeFolder + "/" + fallback : homeFolder;
}

// Windows path of a special folder and whether it lives on our drive (always there).
struct SpecialFolder {
  std::string path;
  bool onDrive;
};

bool FindSpecialFolder(int csidl, SpecialFolder* out) {
  const bool ownHome = std::getenv("LUMIVALE_HOME") && *std::getenv("LUMIVALE_HOME");
  const std::string profile = kUserProfile;
  auto user = [&](const char* key, const char* fallback, const char* onDrive) {
    if (ownHome) {
      *out = {profile + onDrive, true};
      return true;
    }
    std::string xdg = XdgUserFolder(key, fallback);
    if (xdg.empty() || xdg[0] != '/') return false;
    *out = {platform::ToWindowsPath(xdg), false};
    return true;
  };
  switch (csidl) {
    case CSIDL_DESKTOP: return user("DESKTOP", "Desktop", "\\Desktop");
    case CSIDL_PERSONAL: return user("DOCUMENTS", "", "\\Documents");
    case CSIDL_MYPICTURES: return user("PICTURES", "Pictures", "\\Pictures");
    case CSIDL_APPDATA: *out = {profile + "\\AppData\\Roaming", true}; return true;
    case CSIDL_LOCAL_APPDATA: *out = {profile + "\\AppData\\Local", true}; return true;
    case CSIDL_COMMON_APPDATA: *out = {"C:\\ProgramData", true}; return true;
    case CSIDL_WINDOWS: *out = {kWindowsFolder, true}; return true;
    case CSIDL_SYSTEM: *out = {kSystemFolder, true}; return true;
    case CSIDL_PROGRAM_FILES: *out = {"C:\\Program Files", true}; return true;
    case CSIDL_PROGRAM_FILESX86: *out = {"C:\\Program Files (x86)", true}; return true;
    default: return false;
  }
}

}  // namespace

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  if (platform::InCrashPath()) {
    const char* folder = platform::CrashTempFolder();
    const size_t n = std::strlen(folder);
    if (n == 0) return 0;
    if (!lpBuffer || nBufferLength < n + 1) return DWORD(n + 1);
    std::memcpy(lpBuffer, folder, n + 1);
    return DWORD(n);
  }
  return platform::CopyPathOut(DriveFolder(kTempFolder) + "\\", lpBuffer, nBufferLength);
}

UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyFolderOut(DriveFolder(kWindowsFolder), lpBuffer, uSize); }

UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyFolderOut(DriveFolder(kSystemFolder), lpBuffer, uSize); }

UINT GetSystemWow64DirectoryA(LPSTR lpBuffer, UINT uSize) {
  return CopyFolderOut(DriveFolder(kSystemWow64Folder), lpBuffer, uSize);
}

BOOL SHGetSpecialFolderPathA(HWND, LPSTR pszPath, int csidl, BOOL fCreate) {
  if (!pszPath) return FALSE;
  if (csidl & CSIDL_FLAG_CREATE) fCreate = TRUE;
  SpecialFolder folder;
  if (!FindSpecialFolder(csidl & 0xFF, &folder) || folder.path.size() >= MAX_PATH) return FALSE;
  std::string linuxPath = platform::MapPath(folder.path.c_str());
  struct stat st;
  if (folder.onDrive || fCreate) platform::MakeFolders(linuxPath);
  if (stat(linuxPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FALSE;
  std::memcpy(pszPath, folder.path.c_str(), folder.path.size() + 1);
  return TRUE;
}
