// Path mapping: Windows paths <-> Linux paths, the per-user folders, and the
// case-insensitive name lookup.
//
//   1. helpers (case folding, folders, errors)
//   2. per-user folders
//   3. case-insensitive lookup
//   4. MapPath / ToWindowsPath
#include <lumivale/paths.h>

#include <windows.h>
#include <lumivale/diagnostics.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/kernel/file_util.h"

namespace platform {

// ---- 1. helpers ----

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string FoldName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool MakeFolders(const std::string& folder) {
  struct stat st;
  if (folder.empty()) return false;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(folder.substr(0, slash));
  if (mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return false;
}

unsigned ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_ACCESS_DENIED;
  }
}

unsigned MissingPathError(const std::string& linuxPath) {
  size_t slash = linuxPath.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string(".") : linuxPath.substr(0, slash ? slash : 1);
  struct stat st;
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

int OpenPrivateFile(const std::string& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool ReplacePrivateFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  int fd = OpenPrivateFile(temp, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

bool ReadPrivateFile(const std::string& path, std::string* text) {
  int fd = OpenPrivateFile(path, O_RDONLY);
  if (fd < 0) return false;
  text->clear();
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text->append(buf, size_t(n));
  close(fd);
  return true;
}

unsigned CopyPathOut(const std::string& text, char* buffer, unsigned size) {
  if (!buffer || size < text.size() + 1) return unsigned(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return unsigned(text.size());
}

// ---- 2. per-user folders ----
// Read from the environment on every call: tests set $LUMIVALE_HOME in main, after
// static initialisation may already have asked.

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return (home && *home) ? std::string(home) : std::string("/tmp");
}

// $LUMIVALE_HOME without trailing separators ("" when unset), so every path built on
// it has one spelling.
std::string LumivaleHome() {
  const char* v = std::getenv("LUMIVALE_HOME");
  std::string home = v ? v : "";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::string Created(const std::string& folder) {
  MakeFolders(folder);
  return folder;
}

}  // namespace

std::string UserRoot() {
  std::string home = LumivaleHome();
  if (!home.empty()) return Created(home);
  return Created(EnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share") + "/lumivale");
}

std::string UserConfigFolder() {
  std::string home = LumivaleHome();
  if (!home.empty()) return Created(home + "/config");
  return Created(EnvOr("XDG_CONFIG_HOME", HomeFolder() + "/.config") + "/lumivale");
}

std::string UserStateFolder() {
  std::string home = LumivaleHome();
  if (!home.empty()) return Created(home + "/state");
  return Created(EnvOr("XDG_STATE_HOME", HomeFolder() + "/.local/state") + "/lumivale");
}

namespace {

// Why `folder` may not hold this user's named objects, or "" when it may: it must be a real
// folder (not a link), owned by us, with no permission for group or others. Anyone else who
// can write in it could put links to the user's own files in place of ours, or read our objects.
std::string RuntimeFolderFault(const std::string& folder) {
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != geteuid()) return "it belongs to another user";
  if (st.st_mode & 077) return "group or others have access to it";
  return "";
}

// Earlier builds made the folder 0755. A folder of ours that nobody else could ever write in
// holds nothing planted, so it is made private rather than refused (which would stop every start
// after an upgrade). Done through a descriptor opened without following links: no race with a
// swap of the folder for a link.
void TightenOwnFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) != 0 && (st.st_mode & 022) == 0)
    fchmod(fd, 0700);
  close(fd);
}

}  // namespace

std::string UserRuntimeFolder() {
  std::string folder;
  std::string home = LumivaleHome();
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (!home.empty()) {
    MakeFolders(home);
    folder = home + "/run";
  } else if (xdg && *xdg) {
    folder = std::string(xdg) + "/lumivale";
  } else {
    // A shared temporary folder: someone else may have made our name first.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? std::string(tmp) : std::string("/tmp");
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    folder = base + "/lumivale-" + std::to_string(geteuid());
  }
  mkdir(folder.c_str(), 0700);  // exact mode below: the umask only takes bits away
  TightenOwnFolder(folder);
  const std::string fault = RuntimeFolderFault(folder);
  if (fault.empty()) return folder;
  // One line per folder and process: every named object asks again.
  static std::mutex lock;
  static std::set<std::string>* reported = new std::set<std::string>;
  std::lock_guard<std::mutex> guard(lock);
  if (reported->insert(folder).second)
    ReportProblem("Runtime folder %s refused: %s; named objects cannot be made", folder.c_str(), fault.c_str());
  return "";
}

// ---- 3. case-insensitive lookup ----

std::string FindNameNoCase(const std::string& folder, const std::string& name) {
  if (name.empty()) return "";
  if (name == "." || name == "..") return name;
  std::string dir = folder.empty() ? std::string(".") : folder;
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  // Several spellings may exist on a case-sensitive disk: take the smallest in byte
  // order, so the answer does not depend on directory order.
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (EqualsNoCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  closedir(d);
  return best;
}

// ---- 4. MapPath / ToWindowsPath ----

namespace {

std::string CurrentFolder() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The Linux folder of a drive's root ("z": the Linux root), created when missing. The per-user
// drive C: always holds the Windows layout, so every call that can name it finds it.
std::string DriveFolder(char drive) {
  if (drive == 'z') return "/";
  const std::string folder = UserRoot() + "/" + drive;
  MakeFolders(folder);
  if (drive == 'c') {
    struct stat st;
    if (stat((folder + "/Windows/Temp").c_str(), &st) != 0)
      for (const char* layout : {"/Windows/System32", "/Windows/SysWOW64", "/Windows/Temp"}) MakeFolders(folder + layout);
  }
  return folder;
}

// The drive letter of a Linux path as the system sees it ('z' outside the per-user drives).
char DriveOf(const std::string& linuxPath) {
  const std::string windows = ToWindowsPath(linuxPath);
  return FoldCase(windows[0]);
}

}  // namespace

namespace {

// Windows installs screensavers in its 32-bit system folder; without an installer, a "*.scr" missing
// there is the file of that name beside the running program.
std::string ScreensaverBesideProgram(const std::string& mapped) {
  const size_t slash = mapped.find_last_of('/');
  if (slash == std::string::npos || mapped.size() < 4 || strcasecmp(mapped.c_str() + mapped.size() - 4, ".scr") != 0)
    return mapped;
  struct stat st;
  if (stat(mapped.c_str(), &st) == 0) return mapped;
  if (mapped.substr(0, slash) != ResolvePath("C:\\Windows\\SysWOW64", true)) return mapped;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return mapped;
  std::string beside(self, size_t(length));
  beside = beside.substr(0, beside.find_last_of('/')) + mapped.substr(slash);
  return stat(beside.c_str(), &st) == 0 ? beside : mapped;
}

// A name given in the ANSI code page that the disk holds in UTF-8 (a name the file dialog handed
// out, "\xC4pfel.wav" for "Äpfel.wav" under 1252); "" when there is none.
std::string FindAnsiName(const std::string& folder, const std::string& name) {
  bool plain = true;
  for (unsigned char c : name) plain = plain && c < 0x80;
  if (plain || GetACP() == CP_UTF8) return "";
  const int units = MultiByteToWideChar(CP_ACP, 0, name.data(), int(name.size()), nullptr, 0);
  if (units <= 0) return "";
  std::vector<WCHAR> wide(size_t(units), 0);
  MultiByteToWideChar(CP_ACP, 0, name.data(), int(name.size()), wide.data(), units);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return "";
  std::string utf8(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, &utf8[0], bytes, nullptr, nullptr);
  return FindNameNoCase(folder, utf8);
}

}  // namespace

std::string MapPath(const char* windowsPath) { return ScreensaverBesideProgram(ResolvePath(windowsPath, true)); }

std::string ResolvePath(const char* windowsPath, bool matchCase) {
  if (!windowsPath || !*windowsPath) return "";
  std::string path = windowsPath;
  for (char& c : path)
    if (c == '\\') c = '/';

  // The folder the rest of the path is read from, and that folder's drive root, which ".."
  // never climbs out of (Z: is the Linux root).
  std::string base, driveRoot = "/";
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0])) {
    char drive = FoldCase(path[0]);
    driveRoot = DriveFolder(drive);
    start = 2;
    base = driveRoot;
    // "C:x.txt" is read from the current folder when that is on C:, as Windows does.
    if (path.size() == 2 || path[2] != '/') {
      const std::string current = CurrentFolder();
      if (DriveOf(current) == drive) base = current;
    }
  } else if (path[0] == '/') {
    base = "/";
  } else {
    base = CurrentFolder();
    driveRoot = DriveFolder(DriveOf(base));
  }

  // Split into components, resolving "." and ".." as text (as Windows does).
  auto split = [](const std::string& text, std::vector<std::string>& parts) {
    size_t p = 0, n = text.size();
    while (p < n) {
      size_t q = text.find('/', p);
      if (q == std::string::npos) q = n;
      if (q > p) parts.push_back(text.substr(p, q - p));
      p = q + 1;
    }
  };
  std::vector<std::string> parts, rootParts;
  split(base, parts);
  split(driveRoot, rootParts);
  const size_t fixed = rootParts.size();
  for (size_t p = start, n = path.size(); p < n;) {
    size_t q = path.find('/', p);
    if (q == std::string::npos) q = n;
    std::string part = path.substr(p, q - p);
    p = q + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.size() > fixed) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }

  // Take the on-disk spelling of each component that exists; stop matching at the
  // first one that does not (nothing below it can exist).
  std::string out;
  bool matching = matchCase;
  for (const std::string& part : parts) {
    std::string name = part;
    if (matching) {
      const std::string folder = out.empty() ? std::string("/") : out;
      std::string found = FindNameNoCase(folder, part);
      if (found.empty()) found = FindAnsiName(folder, part);
      if (found.empty()) matching = false;
      else name = found;
    }
    out += "/";
    out += name;
  }
  return out.empty() ? std::string("/") : out;
}

std::string ToWindowsPath(const std::string& linuxPath) {
  std::string root = UserRoot();
  std::string rest;
  std::string drive = "Z:";
  if (linuxPath.size() >= root.size() + 2 && linuxPath.compare(0, root.size(), root) == 0 &&
      linuxPath[root.size()] == '/' && IsDriveLetter(linuxPath[root.size() + 1]) &&
      FoldCase(linuxPath[root.size() + 1]) != 'z' &&
      (linuxPath.size() == root.size() + 2 || linuxPath[root.size() + 2] == '/')) {
    drive = std::string(1, char(FoldCase(linuxPath[root.size() + 1]) - 'a' + 'A')) + ":";
    rest = linuxPath.substr(root.size() + 2);
  } else {
    rest = linuxPath;
  }
  for (char& c : rest)
    if (c == '/') c = '\\';
  if (rest.empty()) rest = "\\";
  return drive + rest;
}

}  // namespace platform
