// Processes: start, wait, exit codes, termination, the command line, the environment.
//
//   1. process objects and the reaper
//   2. exit records (exit codes of processes ended by TerminateProcess)
//   3. CreateProcessA
//   4. OpenProcess / GetExitCodeProcess / TerminateProcess / ExitProcess / ids / image name
//   5. GetCommandLineA
//   6. environment variables
//
// A started process gets the exact command line string in LUMIVALE_COMMAND_LINE (its
// argv holds the words split by the Windows rules); GetCommandLineA takes it when it
// matches argv, and otherwise writes a Windows command line from argv.
//
// Each child has a reaper thread that collects it (no zombies) and keeps its exit
// code for the handles. A process killed by TerminateProcess leaves an exit record in
// the runtime folder, so its parent (which may be another program) reports the exit
// code it was terminated with rather than the signal.
#include "platform/win32/kernel/command_line.h"
#include "platform/win32/kernel/crash.h"
#include "platform/win32/kernel/file_util.h"
#include "platform/win32/kernel/handles.h"
#include "platform/win32/kernel/proc_info.h"

#include <windows.h>
#include <lumivale/paths.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// A /proc file of zero-terminated strings (cmdline, environ); false when it cannot be read.
bool ReadZeroSeparated(const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return false;
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  std::fclose(f);
  for (size_t p = 0; p < all.size();) {
    size_t end = all.find('\0', p);
    if (end == std::string::npos) end = all.size();
    parts.push_back(all.substr(p, end - p));
    p = end + 1;
  }
  return true;
}

// ---- 2. exit records ----

std::string ExitRecordPath(const std::string& folder, int pid, uint64_t startTime) {
  return folder + "/exit " + std::to_string(pid) + " " + std::to_string(startTime);
}

void WriteExitRecord(int pid, uint64_t startTime, DWORD code) {
  std::string folder = UserRuntimeFolder();
  if (folder.empty()) return;
  ReplacePrivateFile(ExitRecordPath(folder, pid, startTime), std::to_string(code) + "\n");
}

}  // namespace

void SweepExitRecords(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    int pid = 0;
    unsigned long long start = 0;
    char end = 0;
    if (std::sscanf(entry->d_name, "exit %d %llu%c", &pid, &start, &end) != 2) continue;
    // Kept while the process exists, even ended: its parent reads the record before it collects it.
    ProcStat st;
    if (ReadProcStat(pid, &st) && st.startTime == start) continue;
    unlink((folder + "/" + entry->d_name).c_str());
  }
  closedir(dir);
}

namespace {

bool ReadExitRecord(int pid, uint64_t startTime, DWORD* code, bool remove) {
  std::string folder = UserRuntimeFolder();
  if (folder.empty()) return false;
  std::string path = ExitRecordPath(folder, pid, startTime);
  std::string text;
  if (!ReadPrivateFile(path, &text)) return false;
  unsigned value = 0;
  bool ok = std::sscanf(text.c_str(), "%u", &value) == 1;
  if (remove) unlink(path.c_str());
  if (ok) *code = value;
  return ok;
}

}  // namespace

// ---- 1. process objects ----

class ProcessObject : public KernelObject {
 public:
  enum class Relation { Self, Child, Other };
  ProcessObject(int pid, uint64_t startTime, Relation relation) : pid_(pid), start_(startTime), relation_(relation) {}

  int Pid() const { return pid_; }
  uint64_t StartTime() const { return start_; }
  bool IsChild() const { return relation_ == Relation::Child; }

  bool IsWaitable() const override { return true; }
  void Lock() override { lock_.lock(); }
  void Unlock() override { lock_.unlock(); }
  PollResult Poll(bool) override { return EndedLocked() ? PollResult::Signalled : PollResult::NotReady; }
  bool NeedsPolling() override { return relation_ == Relation::Other; }

  bool Ended() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return EndedLocked();
  }

  DWORD ExitCode() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!EndedLocked()) return STILL_ACTIVE;
    if (relation_ == Relation::Child) return exitCode_;
    if (terminated_) return terminatedCode_;
    DWORD code = 0;  // unknown for a process we neither started nor ended
    ReadExitRecord(pid_, start_, &code, false);
    return code;
  }

  // Records the code TerminateProcess gives before the kill, so every later answer has it.
  void MarkTerminated(DWORD code) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    terminated_ = true;
    terminatedCode_ = code;
  }

  // The reaper, once the child has been collected: keeps its exit code. `recorded` is the code
  // of its exit record (read, and removed, before the collection), or null.
  void Collected(int status, const DWORD* recorded) {
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if (WIFEXITED(status)) {
        exitCode_ = DWORD(WEXITSTATUS(status));
      } else if (terminated_) {
        exitCode_ = terminatedCode_;
      } else if (recorded) {
        exitCode_ = *recorded;
      } else {
        exitCode_ = 128 + DWORD(WTERMSIG(status));  // killed by a signal nobody explained
      }
      exited_ = true;
    }
    WakeAll(LocalWakeWord());
  }

 private:
  bool EndedLocked() {
    switch (relation_) {
      case Relation::Self: return false;
      case Relation::Child: return exited_;
      case Relation::Other: return !ProcessRuns(pid_, start_);
    }
    return false;
  }

  // Recursive: a wait on the process and its main thread together holds this lock while it
  // polls the thread, which asks the process.
  std::recursive_mutex lock_;
  const int pid_;
  const uint64_t start_;
  const Relation relation_;
  bool exited_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
  bool terminated_ = false;
  DWORD terminatedCode_ = 0;
};

// The main thread of a started process (PROCESS_INFORMATION::hThread): it ends with
// the process, but is an object of its own (a wait for both at once is valid), so it
// has its own lock and lock order and asks the process for its state.
class ProcessThreadObject : public KernelObject {
 public:
  explicit ProcessThreadObject(std::shared_ptr<ProcessObject> process) : process_(std::move(process)) {}
  bool IsWaitable() const override { return true; }
  void Lock() override { lock_.lock(); }
  void Unlock() override { lock_.unlock(); }
  PollResult Poll(bool) override { return process_->Ended() ? PollResult::Signalled : PollResult::NotReady; }
  bool NeedsPolling() override { return process_->NeedsPolling(); }
  ProcessObject& Process() { return *process_; }

 private:
  std::mutex lock_;
  std::shared_ptr<ProcessObject> process_;
};

namespace {

// Children by pid, so OpenProcess on a child shares its reaper's exit code.
struct ChildTable {
  std::mutex lock;
  std::map<int, std::weak_ptr<ProcessObject>> byPid;
};

ChildTable& Children() {
  static ChildTable* table = new ChildTable;  // never destroyed: reapers outlive main
  return *table;
}

void StartReaper(const std::shared_ptr<ProcessObject>& process) {
  std::thread([process] {
    // Learn of the end without collecting: the child stays listed (ended) while its exit
    // record is read and removed, so a sweep of the records cannot take it away first.
    siginfo_t info = {};
    int r;
    do {
      r = waitid(P_PID, id_t(process->Pid()), &info, WEXITED | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    DWORD recorded = 0;
    const bool haveRecord = ReadExitRecord(process->Pid(), process->StartTime(), &recorded, true);
    int status = 0;
    pid_t collected;
    do {
      collected = waitpid(process->Pid(), &status, 0);
    } while (collected < 0 && errno == EINTR);
    if (collected < 0) status = 0;
    process->Collected(status, haveRecord ? &recorded : nullptr);
    std::lock_guard<std::mutex> guard(Children().lock);
    Children().byPid.erase(process->Pid());
  }).detach();
}

std::shared_ptr<ProcessObject> ChildByPid(int pid) {
  std::lock_guard<std::mutex> guard(Children().lock);
  auto it = Children().byPid.find(pid);
  return it == Children().byPid.end() ? nullptr : it->second.lock();
}

std::shared_ptr<ProcessObject> ProcessFromHandle(HANDLE handle) {
  auto process = ObjectAs<ProcessObject>(handle);
  if (!process) SetLastError(ERROR_INVALID_HANDLE);
  return process;
}

// ---- 3. CreateProcessA ----

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasExtension(const std::string& name) {
  size_t dot = name.find_last_of('.');
  size_t sep = name.find_last_of("\\/");
  return dot != std::string::npos && (sep == std::string::npos || dot > sep);
}

// The Linux file that a program name names, "" when none: the mapped path, then with
// ".exe" added when the name has no extension, then (for a bare name) the PATH.
std::string ResolveProgram(const std::string& name) {
  if (name.empty()) return "";
  std::string mapped = MapPath(name.c_str());
  if (IsRegularFile(mapped)) return mapped;
  if (!HasExtension(name)) {
    std::string withExe = MapPath((name + ".exe").c_str());
    if (IsRegularFile(withExe)) return withExe;
  }
  if (name.find_first_of("\\/:") == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t p = 0; p <= dirs.size();) {
      size_t q = dirs.find(':', p);
      if (q == std::string::npos) q = dirs.size();
      std::string candidate = (q > p ? dirs.substr(p, q - p) : std::string(".")) + "/" + name;
      if (IsRegularFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
      p = q + 1;
    }
  }
  return "";
}

DWORD MissingProgramError(const std::string& name) {
  std::string mapped = MapPath(name.c_str());
  struct stat st;
  if (stat(mapped.c_str(), &st) == 0) return ERROR_ACCESS_DENIED;  // a folder or a device
  return MissingPathError(mapped);
}

DWORD SpawnError(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case E2BIG: return ERROR_INVALID_PARAMETER;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ErrorFromErrno(err);
  }
}

// The child's environment: the caller's block (or ours) with the command line added.
std::vector<std::string> ChildEnvironment(const char* block, const std::string& commandLine) {
  std::vector<std::string> env;
  auto add = [&env](const char* entry) {
    if (std::strncmp(entry, kCommandLineVariable, sizeof kCommandLineVariable - 1) == 0 &&
        entry[sizeof kCommandLineVariable - 1] == '=')
      return;
    env.emplace_back(entry);
  };
  if (block) {
    for (const char* p = block; *p; p += std::strlen(p) + 1) add(p);
  } else {
    for (char** e = environ; e && *e; ++e) add(*e);
  }
  env.push_back(std::string(kCommandLineVariable) + "=" + commandLine);
  return env;
}

std::vector<char*> PointerList(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (std::string& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

namespace {

struct ExitCleanups {
  std::mutex lock;
  std::vector<void (*)()> list;
  bool ran = false;
};

ExitCleanups& Cleanups() {
  static ExitCleanups* cleanups = new ExitCleanups;  // never destroyed: used during exit
  return *cleanups;
}

}  // namespace

void AtProcessExit(void (*cleanup)()) {
  ExitCleanups& c = Cleanups();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.list.empty()) std::atexit([] { RunProcessExitCleanups(); });
  c.list.push_back(cleanup);
}

void RunProcessExitCleanups() {
  std::vector<void (*)()> list;
  {
    ExitCleanups& c = Cleanups();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.ran) return;
    c.ran = true;
    list.swap(c.list);
  }
  for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
}

std::shared_ptr<KernelObject> CurrentProcessObject() {
  static auto* self = new std::shared_ptr<KernelObject>(
      std::make_shared<ProcessObject>(int(getpid()), OwnStartTime(), ProcessObject::Relation::Self));
  return *self;
}

// GetExitCodeThread on the main thread of a started process.
bool ProcessThreadExitCode(HANDLE handle, DWORD* code) {
  auto thread = ObjectAs<ProcessThreadObject>(handle);
  if (!thread) return false;
  *code = thread->Process().ExitCode();
  return true;
}

}  // namespace platform

using namespace platform;

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION lpProcessInformation) {
  if (InCrashPath())
    return CrashCreateProcess(lpApplicationName, lpCommandLine, lpEnvironment, lpCurrentDirectory, lpProcessInformation);
  const bool haveApp = lpApplicationName && *lpApplicationName;
  if (!lpProcessInformation || (!haveApp && (!lpCommandLine || !*lpCommandLine))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string line = lpCommandLine ? lpCommandLine : lpApplicationName;

  // The program, and where its arguments begin in the command line.
  std::string file;
  std::vector<std::string> args;
  if (haveApp) {
    file = ResolveProgram(lpApplicationName);
    if (file.empty()) {
      SetLastError(MissingProgramError(lpApplicationName));
      return FALSE;
    }
    args = SplitCommandLine(line);
  } else if (line[0] == '"') {
    args = SplitCommandLine(line);
    file = ResolveProgram(args[0]);
    if (file.empty()) {
      SetLastError(MissingProgramError(args[0]));
      return FALSE;
    }
  } else {
    // An unquoted name may hold blanks: try each longer run of words, as Windows does.
    for (size_t end = 0; end <= line.size() && file.empty(); ++end) {
      if (end < line.size() && line[end] != ' ' && line[end] != '\t') continue;
      file = ResolveProgram(line.substr(0, end));
      if (!file.empty()) args = SplitCommandLine("x" + line.substr(end));
    }
    if (file.empty()) {
      SetLastError(MissingProgramError(SplitCommandLine(line)[0]));
      return FALSE;
    }
  }
  args[0] = file;

  std::string folder;
  if (lpCurrentDirectory && *lpCurrentDirectory) {
    folder = MapPath(lpCurrentDirectory);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  }

  std::vector<std::string> env = ChildEnvironment(static_cast<const char*>(lpEnvironment), line);
  std::vector<char*> argv = PointerList(args);
  std::vector<char*> envp = PointerList(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);  // a new program starts with no signal blocked or ignored
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int err = posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    SetLastError(SpawnError(err));
    return FALSE;
  }

  ProcStat st;
  uint64_t start = ReadProcStat(pid, &st) ? st.startTime : 0;  // not collected yet, so still readable
  auto process = std::make_shared<ProcessObject>(int(pid), start, ProcessObject::Relation::Child);
  {
    std::lock_guard<std::mutex> guard(Children().lock);
    Children().byPid[pid] = process;
  }
  StartReaper(process);
  lpProcessInformation->hProcess = NewHandle(process);
  lpProcessInformation->hThread = NewHandle(std::make_shared<ProcessThreadObject>(process));
  lpProcessInformation->dwProcessId = DWORD(pid);
  lpProcessInformation->dwThreadId = DWORD(pid);  // a process's main thread has the process's id
  return TRUE;
}

// ---- 4. other processes, exit ----

HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
  const int pid = int(dwProcessId);
  if (pid <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (pid == getpid()) return NewHandle(CurrentProcessObject());
  if (auto child = ChildByPid(pid)) return NewHandle(child);
  ProcStat st;
  if (!ReadProcStat(pid, &st)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // what Windows answers for an id that names no process
    return nullptr;
  }
  return NewHandle(std::make_shared<ProcessObject>(pid, st.startTime, ProcessObject::Relation::Other));
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto process = ProcessFromHandle(hProcess);
  if (!process) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = process->ExitCode();
  return TRUE;
}

namespace {

// Processes of another session (another $LUMIVALE_HOME, as every test has its own) are
// never ended: a test must not reach processes it has nothing to do with.
bool SameSession(int pid) {
  std::vector<std::string> env;
  if (!ReadZeroSeparated("/proc/" + std::to_string(pid) + "/environ", env)) return false;
  std::string theirs;
  bool found = false;
  static const std::string key = "LUMIVALE_HOME=";
  for (const std::string& entry : env) {
    if (entry.compare(0, key.size(), key) == 0) {
      theirs = entry.substr(key.size());
      found = true;
    }
  }
  const char* ours = std::getenv("LUMIVALE_HOME");
  if (!ours || !*ours) return !found || theirs.empty();
  return found && theirs == ours;
}

}  // namespace

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == CurrentProcessPseudoHandle()) _exit(int(uExitCode));
  auto process = ProcessFromHandle(hProcess);
  if (!process) return FALSE;
  if (process->Pid() == getpid()) _exit(int(uExitCode));
  if (process->Ended()) {
    SetLastError(ERROR_ACCESS_DENIED);  // Windows refuses to end a process that has ended
    return FALSE;
  }
  if (!process->IsChild()) {
    if (!SameSession(process->Pid())) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    WriteExitRecord(process->Pid(), process->StartTime(), uExitCode);  // for its parent's reaper
  }
  process->MarkTerminated(uExitCode);
  if (kill(process->Pid(), SIGKILL) != 0) {
    SetLastError(errno == ESRCH ? DWORD(ERROR_ACCESS_DENIED) : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

void ExitProcess(UINT uExitCode) {
  // The exception filter's thread may hold any lock the cleanups or the streams would take.
  if (InCrashPath()) _exit(int(uExitCode));
  // Like Windows: the process ends here, with its other threads, and no static
  // destructor runs under a worker that is still busy. Buffered output is kept, and
  // the runtime folder's files of this process are removed.
  RunProcessExitCleanups();
  std::fflush(nullptr);
  _exit(int(uExitCode));
}

HANDLE GetCurrentProcess() { return CurrentProcessPseudoHandle(); }

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

DWORD GetProcessId(HANDLE Process) {
  auto process = ProcessFromHandle(Process);
  return process ? DWORD(process->Pid()) : 0;
}

BOOL QueryFullProcessImageNameA(HANDLE hProcess, DWORD, LPSTR lpExeName, PDWORD lpdwSize) {
  auto process = ProcessFromHandle(hProcess);
  if (!process) return FALSE;
  if (!lpExeName || !lpdwSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A process that ended (or was replaced under its id) has no image any more.
  if (process->Ended()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  char target[4096];
  const ssize_t n = readlink(("/proc/" + std::to_string(process->Pid()) + "/exe").c_str(), target, sizeof target - 1);
  if (n <= 0) {
    SetLastError(ERROR_ACCESS_DENIED);  // another user's process
    return FALSE;
  }
  std::string path(target, size_t(n));
  static const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  path = platform::ToWindowsPath(path);
  if (path.size() + 1 > *lpdwSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpExeName, path.c_str(), path.size() + 1);
  *lpdwSize = DWORD(path.size());
  return TRUE;
}

// ---- 5. GetCommandLineA ----

namespace {

std::vector<std::string> OwnArgv() {
  std::vector<std::string> argv;
  ReadZeroSeparated("/proc/self/cmdline", argv);
  return argv;
}

std::string BuildCommandLine() {
  std::vector<std::string> argv = OwnArgv();
  if (argv.empty()) argv.push_back("");

  // The line our starter gave, when argv still is what it was split into.
  if (const char* given = std::getenv(kCommandLineVariable)) {
    std::vector<std::string> words = SplitCommandLine(given);
    bool same = words.size() >= argv.size();
    for (size_t i = 1; same && i < argv.size(); ++i) same = words[words.size() - argv.size() + i] == argv[i];
    if (same) return given;
  }

  // Otherwise a Windows line from argv: the program as a Windows path (a Linux path
  // could hold what looks like a switch, such as "/w" in "/work").
  std::string program = argv[0];
  if (program.find('/') != std::string::npos) {
    if (program[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) program = std::string(cwd) + "/" + program;
    }
    program = ToWindowsPath(program);
  }
  std::string line = QuoteProgramName(program);
  for (size_t i = 1; i < argv.size(); ++i) line += " " + QuoteArgument(argv[i]);
  return line;
}

}  // namespace

LPSTR GetCommandLineA() {
  static std::string* line = new std::string(BuildCommandLine());
  return line->data();
}

// ---- 6. environment ----

DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  const char* value = lpName ? std::getenv(lpName) : nullptr;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return CopyPathOut(value, lpBuffer, nSize);
}

BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  if (!lpName || !*lpName || std::strchr(lpName, '=')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int r = lpValue ? setenv(lpName, lpValue, 1) : unsetenv(lpName);
  if (r != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}
