// GetOpenFileNameA: the chosen Linux paths are handed back as Windows paths in the ANSI code page, in
// the buffer layout of the Explorer-style dialog. The dialog script answers first; else on a display a
// GTK file chooser asks the user, and headless the dialog is cancelled.
#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/window_backend.h"

#include <commdlg.h>
#include <lumivale/diagnostics.h>
#include <lumivale/paths.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

thread_local DWORD t_lastError = 0;

bool Fail(DWORD error) {
  t_lastError = error;
  return false;
}

}  // namespace

namespace platform {

bool AnsiFileName(const std::string& linuxPath, std::string* ansi) {
  const std::string utf8 = ToWindowsPath(linuxPath);
  ansi->clear();
  if (utf8.empty()) return true;
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  if (units <= 0) return false;
  std::vector<WCHAR> wide(size_t(units), 0);
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), wide.data(), units);
  if (GetACP() == CP_UTF8) {
    *ansi = utf8;
    return true;
  }
  BOOL lacking = FALSE;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, &lacking);
  if (bytes <= 0 || lacking) return false;
  ansi->resize(size_t(bytes));
  WideCharToMultiByte(CP_ACP, 0, wide.data(), units, &(*ansi)[0], bytes, nullptr, nullptr);
  return true;
}

bool FillOpenFileName(OPENFILENAMEA* ofn, const std::vector<std::string>& ansiPaths) {
  std::vector<std::string> paths = ansiPaths;
  if (!(ofn->Flags & OFN_ALLOWMULTISELECT)) paths.resize(1);
  std::string folder, block;
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    size_t slash = path.rfind('\\');
    names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
    if (folder.empty() && slash != std::string::npos) folder = path.substr(0, slash);
  }
  if (paths.size() == 1) {
    block = paths[0];
    block.push_back('\0');
  } else {
    // The folder of the first file, then every name (a chooser picks in one folder).
    block = folder;
    block.push_back('\0');
    for (const std::string& name : names) {
      block += name;
      block.push_back('\0');
    }
    block.push_back('\0');
  }
  if (block.size() > ofn->nMaxFile) {
    // The size needed goes into the buffer's first two bytes.
    if (ofn->nMaxFile >= 2) {
      WORD needed = WORD(block.size() > 0xFFFF ? 0xFFFF : block.size());
      memcpy(ofn->lpstrFile, &needed, sizeof needed);
    }
    return false;
  }
  memcpy(ofn->lpstrFile, block.data(), block.size());
  const std::string& first = names[0];
  ofn->nFileOffset = WORD(paths.size() == 1 ? paths[0].size() - first.size() : folder.size() + 1);
  size_t dot = first.rfind('.');
  ofn->nFileExtension = WORD(dot == std::string::npos ? 0 : ofn->nFileOffset + dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    size_t n = std::min(first.size(), size_t(ofn->nMaxFileTitle - 1));
    memcpy(ofn->lpstrFileTitle, first.data(), n);
    ofn->lpstrFileTitle[n] = 0;
  }
  return true;
}

}  // namespace platform

BOOL GetOpenFileNameA(LPOPENFILENAMEA lpofn) {
  t_lastError = 0;
  if (!lpofn) return Fail(CDERR_INITIALIZATION);
  DWORD size = lpofn->lStructSize;
  if (size != sizeof(OPENFILENAMEA) && size != 88 && size != 76) return Fail(CDERR_STRUCTSIZE);
  if (!lpofn->lpstrFile || lpofn->nMaxFile == 0) return Fail(CDERR_INITIALIZATION);
  std::vector<std::string> paths;
  bool cancelled = true;
  // The script answers first (also on a display); else a display asks the user.
  if (!platform::NextOpenAnswer(&paths, &cancelled)) {
    cancelled = platform::Backend().IsHeadless() || !platform::ChooseFilesWithGtk(*lpofn, &paths);
  }
  if (cancelled || paths.empty()) return FALSE;
  // The chooser names files in UTF-8; the caller reads ANSI. A name the code page cannot hold would
  // reach the caller garbled and open nothing later: it is refused, and the user told.
  std::vector<std::string> ansiPaths;
  std::string refused;
  for (const std::string& path : paths) {
    std::string ansi;
    if (platform::AnsiFileName(path, &ansi)) {
      ansiPaths.push_back(ansi);
      continue;
    }
    platform::ReportProblem("Open file: \"%s\" refused: code page %u cannot hold its name", path.c_str(), GetACP());
    refused += "\n" + platform::Utf8ToAnsi(path);
  }
  if (!refused.empty()) {
    const std::string text = "These files cannot be opened: their names have characters that the system's code page "
                             "cannot hold. Rename them and choose them again." + refused;
    MessageBoxA(lpofn->hwndOwner, text.c_str(), "Open", MB_OK | MB_ICONERROR);
  }
  if (ansiPaths.empty()) return FALSE;
  if (!platform::FillOpenFileName(lpofn, ansiPaths)) return Fail(FNERR_BUFFERTOOSMALL);
  return TRUE;
}

DWORD CommDlgExtendedError() { return t_lastError; }
