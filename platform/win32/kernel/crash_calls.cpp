// The crash path's kernel calls beyond the dump: the running program started again (CreateProcessA)
// and registry values read (RegOpenKeyExA, RegQueryValueExA, RegCloseKey). They work on what
// ReserveCrashCalls put aside at install and on system calls alone: the faulting thread may hold the
// heap's lock, the handle table's or the registry's.
//
//   1. the reservation
//   2. CreateProcessA: the program itself, by fork and exec
//   3. the registry: the store file read as it lies on disk
#include <windows.h>

#include <lumivale/paths.h>
#include <lumivale/registry_testhooks.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/kernel/command_line.h"
#include "platform/win32/kernel/crash.h"
#include "platform/win32/kernel/file_util.h"
#include "platform/win32/kernel/handles.h"

extern char** environ;

namespace platform {
namespace {

// ---- 1. the reservation ----

char g_programFile[4096];   // the running program's Linux file
char g_hiveFiles[2][4096];  // the store files of HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER
const char* const kHiveNames[2] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"};
HANDLE g_processHandle = INVALID_HANDLE_VALUE;
HANDLE g_threadHandle = INVALID_HANDLE_VALUE;

// Names the reserved process handles in the table, so no other object gets their values.
class ReservedProcess : public KernelObject {};

void CopyOut(char* out, size_t size, const std::string& text) {
  const size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (FoldCase(*a) != FoldCase(*b)) return false;
  return *a == *b;
}

}  // namespace

void ReserveCrashCalls() {
  const char* program = CrashProgramPath();
  CopyOut(g_programFile, sizeof g_programFile, program[0] ? MapPath(program) : std::string());
  CopyOut(g_hiveFiles[0], sizeof g_hiveFiles[0], RegistryStoreFile(HKEY_LOCAL_MACHINE));
  CopyOut(g_hiveFiles[1], sizeof g_hiveFiles[1], RegistryStoreFile(HKEY_CURRENT_USER));
  if (g_processHandle == INVALID_HANDLE_VALUE) {
    g_processHandle = NewHandle(std::make_shared<ReservedProcess>());
    g_threadHandle = NewHandle(std::make_shared<ReservedProcess>());
  }
}

// ---- 2. CreateProcessA ----

namespace {

// The words of a command line, as argv, in reserved storage.
struct Words {
  char text[8192];
  size_t used = 0;
  char* list[64];
  size_t count = 0;
  bool wordOpen = false;
  bool overflow = false;
};
Words g_words;

void PutWordChar(void* sink, int c) {
  Words& w = *static_cast<Words*>(sink);
  if (w.overflow || w.used + 1 >= sizeof w.text || (!w.wordOpen && w.count + 1 >= std::size(w.list))) {
    w.overflow = true;
    return;
  }
  if (!w.wordOpen) {
    w.list[w.count++] = w.text + w.used;
    w.wordOpen = true;
  }
  if (c < 0) {
    w.text[w.used++] = '\0';
    w.wordOpen = false;
  } else {
    w.text[w.used++] = char(c);
  }
}

// The started program's environment: the given block or ours, its command line variable replaced.
char g_commandVariable[sizeof kCommandLineVariable + sizeof Words::text];
char* g_environment[4096];

bool IsCommandVariable(const char* entry) {
  return std::strncmp(entry, kCommandLineVariable, sizeof kCommandLineVariable - 1) == 0 &&
         entry[sizeof kCommandLineVariable - 1] == '=';
}

bool BuildEnvironment(const char* block, const char* commandLine) {
  size_t n = 0;
  auto add = [&n](char* entry) {
    if (IsCommandVariable(entry)) return true;
    if (n + 2 >= std::size(g_environment)) return false;
    g_environment[n++] = entry;
    return true;
  };
  if (block) {
    for (const char* p = block; *p; p += std::strlen(p) + 1)
      if (!add(const_cast<char*>(p))) return false;
  } else {
    for (char** e = environ; e && *e; ++e)
      if (!add(*e)) return false;
  }
  const size_t nameLength = sizeof kCommandLineVariable - 1, lineLength = std::strlen(commandLine);
  if (nameLength + 1 + lineLength >= sizeof g_commandVariable) return false;
  std::memcpy(g_commandVariable, kCommandLineVariable, nameLength);
  g_commandVariable[nameLength] = '=';
  std::memcpy(g_commandVariable + nameLength + 1, commandLine, lineLength + 1);
  g_environment[n++] = g_commandVariable;
  g_environment[n] = nullptr;
  return true;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL CrashCreateProcess(const char* application, const char* commandLine, const void* environment,
                        const char* folder, PROCESS_INFORMATION* information) {
  const bool haveApplication = application && *application;
  const char* line = commandLine && *commandLine ? commandLine : application;
  if (!information || !line) return Fail(ERROR_INVALID_PARAMETER);
  g_words.used = g_words.count = 0;
  g_words.wordOpen = g_words.overflow = false;
  SplitCommandLineInto(line, std::strlen(line), PutWordChar, &g_words);
  if (g_words.overflow || g_words.count == 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  g_words.list[g_words.count] = nullptr;
  // Finding and mapping another program takes the heap.
  const char* program = haveApplication ? application : g_words.list[0];
  if (!g_programFile[0] || !SameNoCase(program, CrashProgramPath()) || (folder && *folder))
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  g_words.list[0] = g_programFile;
  if (!BuildEnvironment(static_cast<const char*>(environment), line)) return Fail(ERROR_NOT_ENOUGH_MEMORY);

  // The child tells a failed exec through the pipe; a successful one closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return Fail(ErrorFromErrno(errno));
  // _Fork runs no fork handlers: glibc's would take the heap's locks.
  const pid_t pid = _Fork();
  if (pid == 0) {
    // A new program starts with no signal blocked or ignored, as CreateProcessA's do.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaults, nullptr);
    execve(g_programFile, g_words.list, g_environment);
    const int error = errno;
    if (write(report[1], &error, sizeof error) < 0) _exit(127);
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    return Fail(ErrorFromErrno(error));
  }
  int error = 0;
  ssize_t n;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == ssize_t(sizeof error)) {
    waitpid(pid, nullptr, 0);
    return Fail(ErrorFromErrno(error));
  }
  information->hProcess = g_processHandle;
  information->hThread = g_threadHandle;
  information->dwProcessId = DWORD(pid);
  information->dwThreadId = DWORD(pid);
  return TRUE;
}

bool IsCrashProcessHandle(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && (handle == g_processHandle || handle == g_threadHandle);
}

// ---- 3. the registry ----

namespace {

// Below the registry's first handle value, so never one of its own.
HKEY const kCrashKey = reinterpret_cast<HKEY>(uintptr_t(0xFFC));
int g_keyHive = -1;
char g_keyPath[2048];  // "<hive name>\a\b"

// A store file mapped read-only for one call.
class MappedStore {
 public:
  explicit MappedStore(int hive) {
    const int fd = open(g_hiveFiles[hive], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
      void* data = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        data_ = static_cast<const char*>(data);
        size_ = size_t(st.st_size);
      }
    }
    close(fd);
  }
  ~MappedStore() {
    if (data_) munmap(const_cast<char*>(data_), size_);
  }
  MappedStore(const MappedStore&) = delete;
  MappedStore& operator=(const MappedStore&) = delete;
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "[<path>]" with names written %HH where the store escapes them, compared without regard to case.
bool IsSection(const char* p, const char* end, const char* path) {
  if (end - p < 2 || *p != '[' || end[-1] != ']') return false;
  for (++p, --end; p < end; ++path) {
    char c = *p++;
    if (c == '%') {
      if (end - p < 2 || HexDigit(p[0]) < 0 || HexDigit(p[1]) < 0) return false;
      c = char(HexDigit(p[0]) * 16 + HexDigit(p[1]));
      p += 2;
    }
    if (!*path || FoldCase(c) != FoldCase(*path)) return false;
  }
  return !*path;
}

// The quoted text at `p` decoded into `out` (at most `capacity` bytes; `length` gets the whole
// length). Returns the position after the closing quote, or null when the text is broken.
const char* Unquote(const char* p, const char* end, char* out, size_t capacity, size_t* length) {
  size_t n = 0;
  auto put = [&](char c) {
    if (n < capacity) out[n] = c;
    ++n;
  };
  if (p >= end || *p++ != '"') return nullptr;
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      *length = n;
      return p;
    }
    if (c != '\\') {
      if ((unsigned char)c < 0x20 && c != '\t') return nullptr;
      put(c);
      continue;
    }
    if (p >= end) return nullptr;
    switch (*p++) {
      case '\\': put('\\'); break;
      case '"': put('"'); break;
      case 't': put('\t'); break;
      case 'n': put('\n'); break;
      case 'r': put('\r'); break;
      case 'x':
        if (end - p < 2 || HexDigit(p[0]) < 0 || HexDigit(p[1]) < 0) return nullptr;
        put(char(HexDigit(p[0]) * 16 + HexDigit(p[1])));
        p += 2;
        break;
      default: return nullptr;
    }
  }
  return nullptr;
}

bool TypeFromToken(const char* p, const char* end, DWORD* type) {
  static const struct {
    DWORD type;
    const char* name;
  } kTypes[] = {{REG_NONE, "none"},   {REG_SZ, "sz"},       {REG_EXPAND_SZ, "expand_sz"}, {REG_BINARY, "binary"},
                {REG_DWORD, "dword"}, {REG_MULTI_SZ, "multi_sz"}, {REG_QWORD, "qword"}};
  const size_t length = size_t(end - p);
  for (const auto& t : kTypes) {
    if (std::strlen(t.name) == length && std::memcmp(t.name, p, length) == 0) {
      *type = t.type;
      return true;
    }
  }
  if (length < 7 || std::memcmp(p, "type(", 5) != 0 || end[-1] != ')') return false;
  unsigned long long n = 0;
  for (p += 5; p < end - 1; ++p) {
    if (*p < '0' || *p > '9' || (n = n * 10 + unsigned(*p - '0')) > 0xFFFFFFFFull) return false;
  }
  *type = DWORD(n);
  return true;
}

// The value line `p`..`end` when it names `name`: its type, and its data decoded into `out`.
bool ReadValueLine(const char* p, const char* end, const char* name, DWORD* type, char* out, size_t capacity,
                   size_t* length) {
  char lineName[512];
  size_t nameLength = 0;
  if (p < end && *p == '@') {
    ++p;
  } else if (!(p = Unquote(p, end, lineName, sizeof lineName, &nameLength)) || nameLength >= sizeof lineName) {
    return false;
  }
  lineName[nameLength] = '\0';
  if (!SameNoCase(lineName, name) || p >= end || *p++ != '=') return false;
  const char* colon = static_cast<const char*>(std::memchr(p, ':', size_t(end - p)));
  if (!colon || !TypeFromToken(p, colon, type)) return false;
  p = colon + 1;
  if (p < end && *p == '"') return Unquote(p, end, out, capacity, length) == end;
  if (*type != REG_DWORD || end - p != 8) return false;
  unsigned long value = 0;
  for (; p < end; ++p) {
    if (HexDigit(*p) < 0) return false;
    value = value * 16 + unsigned(HexDigit(*p));
  }
  for (size_t i = 0; i < 4; ++i)
    if (i < capacity) out[i] = char(value >> (8 * i));
  *length = 4;
  return true;
}

// Runs `onValue` on the value lines of the key's sections; false when the store has no such key.
template <class OnValue>
bool ScanKey(OnValue onValue) {
  MappedStore store(g_keyHive);
  bool found = false, inKey = false;
  for (const char* p = store.begin(); p && p < store.end();) {
    const char* next = static_cast<const char*>(std::memchr(p, '\n', size_t(store.end() - p)));
    const char* end = next ? next : store.end();
    if (end > p && end[-1] == '\r') --end;
    if (p < end && *p == '[') {
      inKey = IsSection(p, end, g_keyPath);
      found = found || inKey;
    } else if (inKey && p < end && (*p == '"' || *p == '@') && onValue(p, end)) {
      return true;
    }
    p = next ? next + 1 : nullptr;
  }
  return found;
}

}  // namespace

LSTATUS CrashRegOpenKey(HKEY parent, const char* subKey, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (parent != HKEY_LOCAL_MACHINE && parent != HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
  if (subKey && subKey[0] == '\\') return ERROR_BAD_PATHNAME;
  if (g_keyHive >= 0) return ERROR_TOO_MANY_OPEN_FILES;
  const int hive = parent == HKEY_LOCAL_MACHINE ? 0 : 1;
  const size_t hiveLength = std::strlen(kHiveNames[hive]);
  size_t n = hiveLength;
  std::memcpy(g_keyPath, kHiveNames[hive], n);
  // Empty names between separators count for nothing, as the registry reads them.
  for (const char* p = subKey ? subKey : ""; *p;) {
    if (*p == '\\') {
      ++p;
      continue;
    }
    if (n + 1 >= sizeof g_keyPath) return ERROR_NOT_ENOUGH_MEMORY;
    g_keyPath[n++] = '\\';
    for (; *p && *p != '\\'; ++p) {
      if (n + 1 >= sizeof g_keyPath) return ERROR_NOT_ENOUGH_MEMORY;
      g_keyPath[n++] = *p;
    }
  }
  g_keyPath[n] = '\0';
  g_keyHive = hive;
  // The hive itself always exists; a key only with its section.
  if (n > hiveLength && !ScanKey([](const char*, const char*) { return false; })) {
    g_keyHive = -1;
    return ERROR_FILE_NOT_FOUND;
  }
  *result = kCrashKey;
  return ERROR_SUCCESS;
}

LSTATUS CrashRegQueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
  if (key != kCrashKey || g_keyHive < 0) return ERROR_INVALID_HANDLE;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  const size_t capacity = data ? *size : 0;
  DWORD valueType = 0;
  size_t length = 0;
  bool haveValue = false;
  ScanKey([&](const char* p, const char* end) {
    haveValue = ReadValueLine(p, end, name ? name : "", &valueType, reinterpret_cast<char*>(data), capacity, &length);
    return haveValue;
  });
  if (!haveValue) return ERROR_FILE_NOT_FOUND;
  if (type) *type = valueType;
  if (!data) {
    if (size) *size = DWORD(length);
    return ERROR_SUCCESS;
  }
  *size = DWORD(length);
  if (capacity < length) return ERROR_MORE_DATA;
  // Strings get a terminator when there is room and the data lacks one.
  const bool isString = valueType == REG_SZ || valueType == REG_EXPAND_SZ || valueType == REG_MULTI_SZ;
  if (isString && capacity > length && (length == 0 || data[length - 1] != '\0')) data[length] = 0;
  return ERROR_SUCCESS;
}

LSTATUS CrashRegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  if (key != kCrashKey || g_keyHive < 0) return ERROR_INVALID_HANDLE;
  g_keyHive = -1;
  return ERROR_SUCCESS;
}

}  // namespace platform
