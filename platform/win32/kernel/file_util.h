// Helpers shared by the files, find, paths and modules services (platform-internal).
#pragma once

#include <string>

namespace platform {

// ASCII letter case folding: the system's names are ASCII, and the process locale
// (which a toolkit may change) must not alter how names match.
char FoldCase(char c);
bool EqualsNoCase(const std::string& a, const std::string& b);
std::string FoldName(const std::string& name);

// MapPath with a choice: matchCase = false resolves the path as text only (drive,
// separators, ".", "..") and keeps the caller's spelling.
std::string ResolvePath(const char* windowsPath, bool matchCase);

// Creates `folder` and its missing parents (a Linux path); true when it exists after.
bool MakeFolders(const std::string& folder);

// The Win32 error code for a POSIX errno value from a file operation.
unsigned ErrorFromErrno(int err);

// Win32 error for a path that could not be found: ERROR_FILE_NOT_FOUND when its
// folder exists, else ERROR_PATH_NOT_FOUND (as Windows tells them apart).
unsigned MissingPathError(const std::string& linuxPath);

// Copies `text` into a caller's buffer the Win32 way: when it fits (with its zero),
// the length without the zero; else the size needed including the zero.
unsigned CopyPathOut(const std::string& text, char* buffer, unsigned size);

// Files in the runtime folder: opened never through a symbolic link and never inherited.
int OpenPrivateFile(const std::string& path, int flags, unsigned mode = 0600);
// Writes `text` to `path` whole: a temporary file beside it, then renamed over it.
bool ReplacePrivateFile(const std::string& path, const std::string& text);
// The whole text of `path`; false when it cannot be opened.
bool ReadPrivateFile(const std::string& path, std::string* text);

}  // namespace platform
