// Loading the embedded tuning text and saving the tree with rotating backups.
#include "engine/tuning/TuningControl.h"

#include "engine/core/Log.h"

#include <lumivale/paths.h>
#include <windows.h>

#include <cstdio>

namespace {

const int kControlFileId = 108;
const char kControlFileType[] = "CONTROLFILE";

// The tree's text goes to a scratch stream first, then into the file with every LF widened to CR LF,
// the line ends a text-mode stream writes on the system's own platform (and those of the embedded text).
bool CopyWithCrLf(FILE* from, FILE* to) {
  rewind(from);
  int c;
  while ((c = fgetc(from)) != EOF) {
    if (c == '\n' && fputc('\r', to) == EOF) return false;
    if (fputc(c, to) == EOF) return false;
  }
  return !ferror(from) && !ferror(to);
}

}  // namespace

// ---- loading ------------------------------------------------------------------------------------

bool TuningControl::ParseText(const std::string& text) {
  // Every LF ends a piece, empty pieces included; a CR before the LF stays with its piece.
  bool result = true;
  size_t start = 0;
  while (result) {
    size_t lineFeed = text.find('\n', start);
    std::string piece = text.substr(start, lineFeed == std::string::npos ? std::string::npos : lineFeed - start);
    result = ParseLine(m_loader, piece, 2);
    if (lineFeed == std::string::npos) break;
    start = lineFeed + 1;
  }
  return result;
}

void TuningControl::FinishLoading() {
  m_root.SetExpanded(true);
  std::vector<std::string> cursorPath = m_loader.m_cursorPathParts;
  RestoreCursor(cursorPath, -1);
}

bool TuningControl::LoadDefaultsFromBytes(const char* bytes, size_t size) {
  bool result = bytes ? ParseText(std::string(bytes, size)) : false;
  FinishLoading();
  return result;
}

bool TuningControl::LoadDefaults() {
  HRSRC resource = FindResourceA(NULL, MAKEINTRESOURCEA(kControlFileId), kControlFileType);
  if (!resource) return LoadDefaultsFromBytes(nullptr, 0);
  HGLOBAL data = LoadResource(NULL, resource);
  const char* bytes = static_cast<const char*>(LockResource(data));
  DWORD size = SizeofResource(GetModuleHandleA(NULL), resource);
  std::string text = bytes ? std::string(bytes, size) : std::string();
  bool result = ParseText(text);
  if (data) FreeResource(data);
  FinishLoading();
  return result;
}

// ---- saving -------------------------------------------------------------------------------------

bool TuningControl::Save(const std::string& path) {
  const std::string tmpPath = path + ".tmp";
  FILE* file = fopen(platform::MapPath(tmpPath.c_str()).c_str(), "wb");
  if (!file) return false;

  FILE* scratch = tmpfile();
  bool written = scratch != nullptr;
  if (written) {
    m_root.WriteValues(scratch, std::string());
    m_root.WriteExpandedState(scratch, std::string());
    if (!m_current.m_path.empty()) fprintf(scratch, "(%s) \n", m_current.m_path.c_str());
    written = fflush(scratch) == 0 && CopyWithCrLf(scratch, file);
    fclose(scratch);
  }
  written = fclose(file) == 0 && written;
  if (!written) {
    // The text never reached the disk whole: leave every file as it was.
    DeleteFileA(tmpPath.c_str());
    return false;
  }

  DeleteFileA(FormatString("%s.bak%i", path.c_str(), 5).c_str());
  for (int n = 5; n >= 2; --n) {
    MoveFileA(FormatString("%s.bak%i", path.c_str(), n - 1).c_str(), FormatString("%s.bak%i", path.c_str(), n).c_str());
  }
  MoveFileA(path.c_str(), (path + ".bak1").c_str());
  return MoveFileA(tmpPath.c_str(), path.c_str()) != FALSE;
}
