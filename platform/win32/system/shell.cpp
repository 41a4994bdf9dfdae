// ShellExecuteA: programs are started, other files and addresses go to the desktop's
// opener (xdg-open); without one the call fails as Windows does for a file type that
// has no program. Every call is recorded in "ShellExecute.txt"; under
// $LUMIVALE_NET_LOOPBACK_ONLY an address is recorded, not opened.
#include "platform/win32/kernel/command_line.h"
#include "platform/win32/kernel/file_util.h"

#include <windows.h>
#include <shellapi.h>
#include <lumivale/paths.h>
#include <lumivale/shell_testhooks.h>

#include "platform/win32/system/answers.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// "https://...", "mailto:..." (a scheme of two or more characters: "C:\" is a path).
bool IsAddress(const std::string& text) {
  // A scheme needs at least two characters before the first colon, so "C:\dir" (colon at index 1)
  // is a path while "ab:x" is an address. The first character must be a letter and the rest
  // letters, digits, "+", "-" or ".", so "mailto:x" passes and "1http:x" does not.
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A Windows path counts as rooted when it starts with either slash or has a drive colon as its
// second character; Execute joins the directory only onto paths that are not rooted.
bool IsRooted(const std::string& path) {
  return !path.empty() && (path[0] == '\\' || path[0] == '/' || (path.size() >= 2 && path[1] == ':'));
}

// Splits $PATH at ":", skips empty entries and returns the first candidate that is a regular file
// the caller may execute; an unset PATH or no match gives "".
std::string FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t p = 0; p < dirs.size();) {
    size_t q = dirs.find(':', p);
    if (q == std::string::npos) q = dirs.size();
    if (q > p) {
      std::string candidate = dirs.substr(p, q - p) + "/" + name;
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    p = q + 1;
  }
  return "";
}

// Packs a code into the HINSTANCE that ShellExecuteA returns. Values of 32 or less mean failure,
// so 42 is used as the success value throughout this file.
HINSTANCE Answer(DWORD code) { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(code)); }

// Both handles are closed at once, so no caller can wait on the child. A CreateProcessA error of 1
// to 32 is passed on as the answer, which keeps it in the failure range; an error of 0 or above 32
// becomes SE_ERR_ACCESSDENIED.
HINSTANCE Start(const std::string& program, std::string commandLine, LPCSTR directory) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &si, &pi)) {
    DWORD err = GetLastError();
    return Answer(err != 0 && err <= 32 ? err : DWORD(SE_ERR_ACCESSDENIED));
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return Answer(42);
}

std::string RecordPath() { return platform::UserStateFolder() + "/ShellExecute.txt"; }

// Fields are tab-separated; "%", tab and line feed inside a text are written as %25, %09 and %0A.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += "%25";
    else if (c == '\t') out += "%09";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// Reads three characters at each position and turns back only the three codes Escape writes; other
// "%" sequences stay as they are. For example, "%2541" becomes "%41", not "A".
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string code = text.substr(i, 3);
    if (code == "%25" || code == "%09" || code == "%0A") {
      out += code == "%25" ? '%' : code == "%09" ? '\t' : '\n';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Appends one line per call holding the pid, file, parameters and the HINSTANCE as an integer. The
// answer is returned unchanged, so ShellExecuteA can wrap Execute in it. An exclusive flock around
// the single write keeps lines from concurrent processes apart. If the file cannot be opened, the
// call goes unrecorded.
HINSTANCE Recorded(const std::string& file, LPCSTR parameters, HINSTANCE answer) {
  const std::string line = std::to_string(getpid()) + "\t" + Escape(file) + "\t" + Escape(parameters ? parameters : "") +
                           "\t" + std::to_string(int(reinterpret_cast<uintptr_t>(answer))) + "\n";
  const std::string path = RecordPath();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    flock(fd, LOCK_EX);
    if (write(fd, line.data(), line.size()) != ssize_t(line.size()))
      std::fprintf(stderr, "ShellExecuteA: cannot write %s\n", path.c_str());
    flock(fd, LOCK_UN);
    close(fd);
  }
  return answer;
}

bool LoopbackOnly() {
  const char* value = std::getenv("LUMIVALE_NET_LOOPBACK_ONLY");
  return value && *value && std::strcmp(value, "0") != 0;
}

HINSTANCE Execute(LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory) {
  // Only the default verb (null or empty) and "open" in any letter case are handled; any other
  // verb reports no association.
  if (lpOperation && *lpOperation && !platform::EqualsNoCase(lpOperation, "open")) return Answer(SE_ERR_NOASSOC);
  if (!lpFile || !*lpFile) return Answer(SE_ERR_FNF);
  std::string file = lpFile;
  LPCSTR directory = lpDirectory && *lpDirectory ? lpDirectory : nullptr;

  std::string target = file;
  // Under loopback-only mode an address reports success without being opened; Recorded still logs
  // it.
  if (IsAddress(file) && LoopbackOnly()) return Answer(42);
  if (!IsAddress(file)) {
    // A relative file is joined onto the Windows directory before mapping. For example, "C:\work"
    // and "notes.txt" give "C:\work\notes.txt", which MapPath turns into a host path.
    std::string windowsPath = directory && !IsRooted(file) ? std::string(directory) + "\\" + file : file;
    target = platform::MapPath(windowsPath.c_str());
    struct stat st;
    if (stat(target.c_str(), &st) != 0) return Answer(platform::MissingPathError(target));
    // An executable regular file is started itself, with the Windows file name quoted as the first
    // argument and any parameters appended. Directories and other files fall through to xdg-open.
    if (S_ISREG(st.st_mode) && access(target.c_str(), X_OK) == 0) {
      std::string line = "\"" + file + "\"";
      if (lpParameters && *lpParameters) line += std::string(" ") + lpParameters;
      return Start(target, line, directory);
    }
  }
  // Only addresses and non-executable files reach here; the opener gets the mapped host path, or
  // the address as given.
  std::string opener = FindOnPath("xdg-open");
  if (opener.empty()) return Answer(SE_ERR_NOASSOC);
  return Start(opener, "xdg-open " + platform::QuoteArgument(target), directory);
}

}  // namespace

namespace platform {

// Returns the lines Recorded wrote, in file order. A line that does not split into exactly four
// tab-separated fields is skipped, and a missing file gives an empty list.
std::vector<ShellExecuteRecord> ReadShellExecuteRecords() {
  std::vector<ShellExecuteRecord> records;
  FILE* stream = std::fopen(RecordPath().c_str(), "rb");
  if (!stream) return records;
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, stream)) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() != 4) continue;
    ShellExecuteRecord record;
    record.processId = DWORD(std::strtoul(fields[0].c_str(), nullptr, 10));
    record.file = Unescape(fields[1]);
    record.parameters = Unescape(fields[2]);
    record.answer = std::atoi(fields[3].c_str());
    records.push_back(record);
  }
  std::fclose(stream);
  return records;
}

}  // namespace platform

HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory, INT) {
  // Recording wraps every outcome, so failures such as an unknown verb or a missing file are
  // logged too; a null file is logged as "".
  return Recorded(lpFile ? lpFile : "", lpParameters, Execute(lpOperation, lpFile, lpParameters, lpDirectory));
}

// ---- volumes ----

namespace {

const char* FileSystemName(unsigned long type) {
  switch (type) {
    case 0xEF53: return "ext4";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x01021994: return "tmpfs";
    case 0x794C7630: return "overlay";
    case 0x6969: return "nfs";
    case 0x4D44: return "vfat";
    case 0x5346544E: return "ntfs";
    case 0x2FC12FC1: return "zfs";
    case 0x65735546: return "fuse";
    default: return "unknown";
  }
}

// A null buffer means the caller does not want that name and counts as success. Otherwise the size
// must include the terminating zero, so "ext4" needs 5.
bool CopyName(const std::string& name, LPSTR buffer, DWORD size) {
  if (!buffer) return true;
  if (name.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace

BOOL GetVolumeInformationA(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
                           LPSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  // A null or empty root asks about "C:\"; the root is mapped to a host path, and both statfs and
  // stat must succeed on it.
  const std::string root = platform::MapPath(lpRootPathName && *lpRootPathName ? lpRootPathName : "C:\\");
  struct statfs fs;
  struct stat st;
  if (root.empty() || statfs(root.c_str(), &fs) != 0 || stat(root.c_str(), &st) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // The "volume.file_system" answer, when present, replaces the name derived from the statfs type.
  const std::string fileSystem = platform::Answer("volume.file_system", FileSystemName(static_cast<unsigned long>(fs.f_type)));
  // The volume name is always empty, so its buffer needs room only for the zero.
  if (!CopyName("", lpVolumeNameBuffer, nVolumeNameSize) ||
      !CopyName(fileSystem, lpFileSystemNameBuffer, nFileSystemNameSize))
    return FALSE;
  // The serial number is st_dev truncated to 32 bits, so every path on the same device reports the
  // same serial.
  if (lpVolumeSerialNumber) *lpVolumeSerialNumber = DWORD(st.st_dev);
  if (lpMaximumComponentLength) *lpMaximumComponentLength = DWORD(fs.f_namelen);
  if (lpFileSystemFlags) *lpFileSystemFlags = 0x00000003;  // case-sensitive search, case-preserved names
  return TRUE;
}
