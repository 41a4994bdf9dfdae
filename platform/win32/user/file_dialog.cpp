// GetOpenFileNameA: the chosen Linux paths are handed back as Windows paths, in the buffer layout of
// the Explorer-style dialog. The dialog script answers first; else on a display a GTK file chooser
// asks the user, and headless the dialog is cancelled.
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

bool FillOpenFileName(OPENFILENAMEA* ofn, const std::vector<std::string>& linuxPaths) {
  std::vector<std::string> paths;
  for (const std::string& path : linuxPaths) paths.push_back(ToWindowsPath(path));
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
  if (!platform::FillOpenFileName(lpofn, paths)) return Fail(FNERR_BUFFERTOOSMALL);
  return TRUE;
}

DWORD CommDlgExtendedError() { return t_lastError; }
