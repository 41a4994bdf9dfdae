// FindFirstFileA / FindNextFileA / FindClose over a mapped folder.
//
// A search takes a snapshot of the matching entries when it starts: "." and ".."
// first (as Windows lists them), then the folder's entries in case-insensitive name
// order, so listings do not depend on the file system's directory order.
#include <windows.h>

#include <lumivale/paths.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/win32/kernel/file_util.h"

namespace {

// The handle given to callers is this object's address; entries is the snapshot made when the
// search starts, and next is the index FindNextFileA returns next.
struct FindSearch {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

std::mutex g_searchesLock;
// Every open search is registered here, so FindNextFileA and FindClose can reject a closed or
// foreign handle instead of dereferencing it; access is under g_searchesLock.
std::set<FindSearch*>& LiveSearches() {
  static std::set<FindSearch*> searches;
  return searches;
}

// Windows wildcards: '*' any run, '?' one character; letters match in any case.
bool WildcardMatch(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && platform::FoldCase(*pattern) == platform::FoldCase(*name))) {
      // Reached on '?' (any one character, including a dot) or a letter that matches after case
      // folding; the *pattern test keeps an exhausted pattern from matching.
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Trailing stars match an empty rest, so "abc*" matches "abc".
  return *pattern == '\0';
}

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  // "*.*" is every name, with or without a dot.
  if (pattern == "*.*") return true;
  return WildcardMatch(pattern.c_str(), name.c_str());
}

FILETIME ToFileTime(const struct timespec& t) {
  // 100 ns units since 1601-01-01.
  const uint64_t kEpochDelta = 11644473600ull;
  // For example, tv_sec 0 gives 11644473600 × 10^7 = 116444736000000000.
  uint64_t v = (uint64_t(t.tv_sec) + kEpochDelta) * 10000000ull + uint64_t(t.tv_nsec) / 100;
  FILETIME ft;
  ft.dwLowDateTime = DWORD(v);
  ft.dwHighDateTime = DWORD(v >> 32);
  return ft;
}

bool MakeEntry(const std::string& folder, const std::string& name, WIN32_FIND_DATAA* out) {
  // Names of MAX_PATH bytes or more cannot fit in cFileName with their zero, so they are left out.
  if (name.size() >= MAX_PATH) return false;
  struct stat st;
  // stat follows symbolic links; a dangling link falls back to lstat, so it is still listed.
  if (stat((folder + "/" + name).c_str(), &st) != 0 && lstat((folder + "/" + name).c_str(), &st) != 0) return false;
  std::memset(out, 0, sizeof *out);
  out->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & S_IWUSR) == 0) out->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  // The status-change time stands in for the creation time.
  out->ftCreationTime = ToFileTime(st.st_ctim);
  out->ftLastAccessTime = ToFileTime(st.st_atim);
  out->ftLastWriteTime = ToFileTime(st.st_mtim);
  // Folders keep size 0 from the memset.
  if (!S_ISDIR(st.st_mode)) {
    out->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
    out->nFileSizeLow = DWORD(uint64_t(st.st_size));
  }
  std::memcpy(out->cFileName, name.c_str(), name.size() + 1);
  return true;
}

// Names equal after folding are ordered by length, then by exact bytes: "README" comes before
// "Readme" because 'E' < 'e'.
bool LessNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = platform::FoldCase(a[i]), y = platform::FoldCase(b[i]);
    if (x != y) return (unsigned char)x < (unsigned char)y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string spec = lpFileName;
  // The folder part keeps its trailing separator; with no separator, the search runs in ".".
  size_t cut = spec.find_last_of("\\/");
  std::string pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
  std::string folderSpec = cut == std::string::npos ? std::string(".") : spec.substr(0, cut + 1);
  if (pattern.empty()) {
    // "folder\" names no entry.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string folder = platform::MapPath(folderSpec.c_str());
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    // Any opendir failure is reported as path-not-found.
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && MatchesPattern(pattern, name)) names.push_back(name);
  }
  closedir(dir);
  // After sorting, ".." and then "." are each put at the front if the pattern matches them, giving
  // ".", "..", and then the rest; "*" lists both, and "*.txt" lists neither.
  std::sort(names.begin(), names.end(), LessNoCase);
  for (const char* self : {"..", "."})
    if (MatchesPattern(pattern, self)) names.insert(names.begin(), self);

  auto* search = new FindSearch;
  for (const std::string& name : names) {
    WIN32_FIND_DATAA data;
    // Entries that cannot be stat'ed or whose names are too long are dropped; if none are left,
    // the search fails with file-not-found.
    if (MakeEntry(folder, name, &data)) search->entries.push_back(data);
  }
  if (search->entries.empty()) {
    delete search;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = search->entries[0];
  // The first entry is returned now, so FindNextFileA starts at index 1.
  search->next = 1;
  // Only registration needs the lock; building the snapshot touches no shared state.
  std::lock_guard<std::mutex> lock(g_searchesLock);
  LiveSearches().insert(search);
  return search;
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  std::lock_guard<std::mutex> lock(g_searchesLock);
  auto* search = static_cast<FindSearch*>(hFindFile);
  if (!LiveSearches().count(search) || !lpFindFileData) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Once the snapshot is used up, each further call returns ERROR_NO_MORE_FILES.
  if (search->next >= search->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = search->entries[search->next++];
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  std::lock_guard<std::mutex> lock(g_searchesLock);
  auto* search = static_cast<FindSearch*>(hFindFile);
  // erase returns 0 for an unknown handle, so a second FindClose on the same handle fails without
  // deleting anything.
  if (!LiveSearches().erase(search)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete search;
  return TRUE;
}
