// Unhandled faults: the error mode, the top-level exception filter on signals and std::terminate,
// the crash path's reserved answers, and "DBGHELP.DLL" MiniDumpWriteDump writing our text dump.
//
//   1. the crash path's reservation and the plain file it may create
//   2. alternate signal stacks
//   3. the handlers: EXCEPTION_POINTERS from a signal or an uncaught exception
//   4. SetErrorMode / SetUnhandledExceptionFilter
//   5. MiniDumpWriteDump
//
// Everything that runs between a fault and the filter's return works on static storage: the
// faulting thread may hold the heap's or any other lock.
#include <windows.h>
#include <dbghelp.h>

#include <lumivale/paths.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/win32/kernel/crash.h"
#include "platform/win32/kernel/file_util.h"
#include "platform/win32/kernel/handles.h"

namespace platform {
namespace {

// Enough for the filter's whole course, which in the player includes a dialog and a mail transfer.
constexpr size_t kAltStackSize = 1 << 20;
constexpr unsigned kWatchdogSeconds = 600;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Only SetErrorMode swaps this value and GetErrorMode reads it back; nothing in the fault path
// consults it.
std::atomic<UINT> g_errorMode{0};
// RunFilter calls this filter. While it is null, RunFilter answers EXCEPTION_CONTINUE_SEARCH, so a
// fault goes straight to the signal's default action.
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
// InstallHandlers sets this once. ThreadCrashStack reads it, so threads created before the install
// get no alternate stack.
std::atomic<bool> g_installed{false};
// The thread running the filter (0: none).
std::atomic<long> g_crashThread{0};

// This is the kernel thread id from a direct system call. It is what g_crashThread holds and what
// InCrashPath compares against.
long OwnThreadId() { return long(syscall(SYS_gettid)); }

// Reserved at install.
char g_programPath[MAX_PATH + 1];
char g_tempFolder[MAX_PATH + 1];
// This is the Linux form of g_tempFolder. Reserve strips its trailing slashes, so CrashCreateFile
// always appends exactly one "/" before the file name.
char g_tempFolderLinux[4096];
char g_currentFolderLinux[4096];
char g_crashFilePath[8192];
// A single table handle is reserved at install. CrashCreateFile hands back this same value each
// time, and g_crashFileOpen allows only one such file at a time.
HANDLE g_crashFileHandle = INVALID_HANDLE_VALUE;
int g_crashFileDescriptor = -1;
bool g_crashFileOpen = false;

// What the handler saw, for the dump.
EXCEPTION_RECORD g_record;
// OnFault or OnTerminate fills these. g_pointers points at them, and MiniDumpWriteDump recognises
// the handler's record by its address.
CONTEXT g_context;
EXCEPTION_POINTERS g_pointers;
// Both stay 0 on the std::terminate path, which has no signal.
int g_signal = 0;
int g_signalCode = 0;

// This compares only as far as the prefix goes, so an empty prefix always matches.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (FoldCase(*text) != FoldCase(*prefix)) return false;
  return true;
}

// The copy is truncated to size - 1 bytes and is always terminated, so size must be at least 1.
// With size 2 and ".", one character plus the terminator is written.
void CopyText(char* out, size_t size, const char* text) {
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// The append is all or nothing: when the text and its terminator don't fit, `out` is left as it
// was. With used 8190, n 1 and size 8192, 8191 < 8192, so it fits.
bool AppendText(char* out, size_t size, const char* text) {
  size_t used = std::strlen(out), n = std::strlen(text);
  if (used + n >= size) return false;
  std::memcpy(out + used, text, n + 1);
  return true;
}

}  // namespace

// ---- 1. the crash path ----

bool InCrashPath() {
  // Only the thread that won the claim in EnterCrashPath sees true. A value of 0 means no thread
  // is running the filter.
  const long thread = g_crashThread.load(std::memory_order_acquire);
  return thread != 0 && thread == OwnThreadId();
}

const char* CrashProgramPath() { return g_programPath; }
const char* CrashTempFolder() { return g_tempFolder; }

namespace {

// This object owns the descriptor and closes it when the handle table drops the last reference.
class PlainFile : public KernelObject {
 public:
  explicit PlainFile(int fd) : fd_(fd) {}
  ~PlainFile() override {
    if (fd_ >= 0) close(fd_);
  }
  int Descriptor() const { return fd_; }

 private:
  int fd_;
};

// The reserved handle names this object; its descriptor lives in g_crashFileDescriptor.
class ReservedFile : public KernelObject {};

}  // namespace

// The Windows path is mapped by hand because MapPath would take the heap. Three forms are
// accepted: a path starting with the reserved temp folder (which ends in "\"), ".\name", or a bare
// name with no "\" or ":". For example, with temp "C:\Temp\", "C:\Temp\dump.txt" gives rest
// "dump.txt" and then "<temp Linux folder>/dump.txt".
HANDLE CrashCreateFile(const char* windowsPath) {
  // The call fails when the reserved file is already open or when Reserve never created the
  // reserved handle.
  if (g_crashFileOpen || g_crashFileHandle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  // Only names in the temporary or the current folder can be mapped without the heap.
  g_crashFilePath[0] = '\0';
  const size_t tempLength = std::strlen(g_tempFolder);
  const char* rest = nullptr;
  if (tempLength > 0 && StartsWithNoCase(windowsPath, g_tempFolder)) {
    CopyText(g_crashFilePath, sizeof g_crashFilePath, g_tempFolderLinux);
    rest = windowsPath + tempLength;
  } else if (windowsPath[0] == '.' && windowsPath[1] == '\\') {
    CopyText(g_crashFilePath, sizeof g_crashFilePath, g_currentFolderLinux);
    rest = windowsPath + 2;
  } else if (!std::strchr(windowsPath, '\\') && !std::strchr(windowsPath, ':')) {
    CopyText(g_crashFilePath, sizeof g_crashFilePath, g_currentFolderLinux);
    rest = windowsPath;
  }
  // Three cases fail here: a rest that is empty (the path is the folder itself), a rest that still
  // holds "\" (only files directly in the folder are accepted), or a result too long for
  // g_crashFilePath.
  if (!rest || !*rest || std::strchr(rest, '\\') || !AppendText(g_crashFilePath, sizeof g_crashFilePath, "/") ||
      !AppendText(g_crashFilePath, sizeof g_crashFilePath, rest)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // O_TRUNC with O_CREAT gives CREATE_ALWAYS's meaning.
  const int fd = open(g_crashFilePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  g_crashFileDescriptor = fd;
  g_crashFileOpen = true;
  return g_crashFileHandle;
}

bool CrashCloseFile(HANDLE handle) {
  if (!g_crashFileOpen || handle != g_crashFileHandle) return false;
  close(g_crashFileDescriptor);
  g_crashFileDescriptor = -1;
  g_crashFileOpen = false;
  return true;
}

// Only write-only CREATE_ALWAYS requests are served. On the crash thread the reserved file is
// used; on any other thread the path goes through MapPath and gets a fresh table handle.
HANDLE CreatePlainFile(const char* windowsPath, DWORD access, DWORD disposition) {
  if (!(access & GENERIC_WRITE) || (access & GENERIC_READ) || disposition != CREATE_ALWAYS) {
    SetLastError(ERROR_NOT_SUPPORTED);  // reading goes through the C runtime in this layer
    return INVALID_HANDLE_VALUE;
  }
  if (InCrashPath()) return CrashCreateFile(windowsPath);
  const int fd = open(MapPath(windowsPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    // ENOENT is mapped here rather than through ErrorFromErrno, so a missing folder reports
    // ERROR_PATH_NOT_FOUND.
    SetLastError(errno == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND) : DWORD(ErrorFromErrno(errno)));
    return INVALID_HANDLE_VALUE;
  }
  return NewHandle(std::make_shared<PlainFile>(fd));
}

int PlainFileDescriptor(HANDLE handle) {
  // The reserved handle is checked first because this check needs no table lookup.
  if (g_crashFileOpen && handle == g_crashFileHandle) return g_crashFileDescriptor;
  if (InCrashPath()) return -1;  // the table lock may be held by the faulting thread
  std::shared_ptr<PlainFile> file = ObjectAs<PlainFile>(handle);
  return file ? file->Descriptor() : -1;
}

// ---- 2. alternate signal stacks ----

namespace {

// MAP_NORESERVE makes the 1 MiB stack cost only the pages the handler touches. The stack is
// registered for the calling thread only. On null, that thread's handlers run on its ordinary
// stack.
void* NewAltStack() {
  void* stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) return nullptr;
  stack_t ss = {};
  ss.ss_sp = stack;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(stack, kAltStackSize);
    return nullptr;
  }
  return stack;
}

}  // namespace

ThreadCrashStack::ThreadCrashStack() {
  // When the handlers are not installed, stack_ stays null and the destructor does nothing.
  if (g_installed.load()) stack_ = NewAltStack();
}

ThreadCrashStack::~ThreadCrashStack() {
  if (!stack_) return;
  stack_t ss = {};
  ss.ss_flags = SS_DISABLE;
  // The stack is disabled before it is unmapped, so no signal can be delivered onto freed memory.
  sigaltstack(&ss, nullptr);
  munmap(stack_, kAltStackSize);
}

// ---- 3. the handlers ----

namespace {

// This copies the Linux register image into a Windows CONTEXT. REG_CSGSFS packs cs, gs and fs into
// successive 16-bit fields; for example, 0x33 gives SegCs 0x33, SegGs 0 and SegFs 0.
void FillContext(const ucontext_t* uc) {
  std::memset(&g_context, 0, sizeof g_context);
  g_context.ContextFlags = CONTEXT_FULL;
  const greg_t* r = uc->uc_mcontext.gregs;
  g_context.Rax = DWORD64(r[REG_RAX]);
  g_context.Rcx = DWORD64(r[REG_RCX]);
  g_context.Rdx = DWORD64(r[REG_RDX]);
  g_context.Rbx = DWORD64(r[REG_RBX]);
  g_context.Rsp = DWORD64(r[REG_RSP]);
  g_context.Rbp = DWORD64(r[REG_RBP]);
  g_context.Rsi = DWORD64(r[REG_RSI]);
  g_context.Rdi = DWORD64(r[REG_RDI]);
  g_context.R8 = DWORD64(r[REG_R8]);
  g_context.R9 = DWORD64(r[REG_R9]);
  g_context.R10 = DWORD64(r[REG_R10]);
  g_context.R11 = DWORD64(r[REG_R11]);
  g_context.R12 = DWORD64(r[REG_R12]);
  g_context.R13 = DWORD64(r[REG_R13]);
  g_context.R14 = DWORD64(r[REG_R14]);
  g_context.R15 = DWORD64(r[REG_R15]);
  g_context.Rip = DWORD64(r[REG_RIP]);
  g_context.EFlags = DWORD(r[REG_EFL]);
  const uint64_t segments = uint64_t(r[REG_CSGSFS]);
  g_context.SegCs = WORD(segments & 0xFFFF);
  g_context.SegGs = WORD((segments >> 16) & 0xFFFF);
  g_context.SegFs = WORD((segments >> 32) & 0xFFFF);
  // When fpregs is null, FltSave and MxCsr stay zero from the memset.
  if (uc->uc_mcontext.fpregs) {
    static_assert(sizeof(*uc->uc_mcontext.fpregs) == sizeof g_context.FltSave, "the FXSAVE image");
    std::memcpy(g_context.FltSave, uc->uc_mcontext.fpregs, sizeof g_context.FltSave);
    g_context.MxCsr = uc->uc_mcontext.fpregs->mxcsr;
  }
}

// Claims the crash path for this thread. A second fault on the same thread (the filter itself
// faulted) ends the process; another thread that faults meanwhile waits for the first to end it.
void EnterCrashPath() {
  // The claim succeeds only while no thread holds the path. On failure, `expected` receives the
  // holder's id, which is compared with our own id below.
  long expected = 0;
  const long self = OwnThreadId();
  if (!g_crashThread.compare_exchange_strong(expected, self)) {
    if (expected == self) _exit(1);
    for (;;) pause();
  }
  // The watchdog starts here: if the filter is still running after kWatchdogSeconds, SIGALRM
  // reaches OnWatchdog, which exits with status 1.
  alarm(kWatchdogSeconds);
}

LONG RunFilter() {
  // g_pointers is rebuilt on every call, so it always points at the static record and context.
  g_pointers.ExceptionRecord = &g_record;
  g_pointers.ContextRecord = &g_context;
  LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
  return filter ? filter(&g_pointers) : EXCEPTION_CONTINUE_SEARCH;
}

// This restores the default disposition and unblocks the signal, in case the thread's mask holds
// it, so that raise ends the process by that signal. If raise returns, the exit status is 128 +
// signal; SIGSEGV (11) gives 139.
void DefaultAction(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void OnWatchdog(int) { _exit(1); }

void OnFault(int signal, siginfo_t* info, void* context) {
  EnterCrashPath();
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  FillContext(uc);
  std::memset(&g_record, 0, sizeof g_record);
  g_signal = signal;
  g_signalCode = info->si_code;
  // A signal sent by a process (kill, raise) carries no fault address.
  const bool sent = info->si_code <= 0;
  g_record.ExceptionAddress = reinterpret_cast<PVOID>(g_context.Rip);
  g_record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      g_record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
      g_record.NumberParameters = 2;
      // The page-fault error code's bit 1 tells a write.
      g_record.ExceptionInformation[0] = sent ? 0 : (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
      g_record.ExceptionInformation[1] = sent ? 0 : ULONG_PTR(info->si_addr);
      break;
    case SIGFPE:
      // Every SIGFPE code other than integer division is reported as an invalid floating-point
      // operation.
      g_record.ExceptionCode = info->si_code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO : EXCEPTION_FLT_INVALID_OPERATION;
      break;
    case SIGILL:
      g_record.ExceptionCode = EXCEPTION_ILLEGAL_INSTRUCTION;
      break;
    // SIGABRT lands here, including the abort() that OnTerminate calls when no exception is
    // active.
    default:
      g_record.ExceptionCode = STATUS_FATAL_APP_EXIT;
      break;
  }
  // EXCEPTION_EXECUTE_HANDLER means the filter dealt with the fault, so the process exits with
  // status 1. Any other answer ends the process by the signal itself.
  if (RunFilter() == EXCEPTION_EXECUTE_HANDLER) _exit(1);
  DefaultAction(signal);
}

void OnTerminate() {
  // A direct std::terminate call with no exception is sent to abort, whose SIGABRT goes through
  // OnFault instead.
  if (!std::current_exception()) {
    // Not an exception: terminate's own default, which the SIGABRT handler reports.
    abort();
  }
  EnterCrashPath();
  ucontext_t uc;
  // getcontext captures OnTerminate's own registers, so Rip points here, not at the throw.
  getcontext(&uc);
  FillContext(&uc);
  std::memset(&g_record, 0, sizeof g_record);
  g_signal = 0;
  g_signalCode = 0;
  g_record.ExceptionCode = EXCEPTION_CPP_EH;
  g_record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  g_record.ExceptionAddress = reinterpret_cast<PVOID>(g_context.Rip);
  if (RunFilter() == EXCEPTION_EXECUTE_HANDLER) _exit(1);
  DefaultAction(SIGABRT);
}

// Reserve runs on every SetUnhandledExceptionFilter call and refreshes the paths each time, but it
// creates the reserved handle only once.
void Reserve() {
  // backtrace loads its unwinder on first use: do that now, not in a crashed process.
  void* frames[4];
  backtrace(frames, 4);
  if (!GetModuleFileNameA(nullptr, g_programPath, sizeof g_programPath)) g_programPath[0] = '\0';
  // GetTempPathA returns 0 on failure, or a length at or above the buffer size when the path
  // doesn't fit. Either way the folder is cleared, and CrashCreateFile then skips its temp branch.
  const DWORD length = GetTempPathA(sizeof g_tempFolder, g_tempFolder);
  if (length == 0 || length >= sizeof g_tempFolder) g_tempFolder[0] = '\0';
  if (g_tempFolder[0]) CopyText(g_tempFolderLinux, sizeof g_tempFolderLinux, MapPath(g_tempFolder).c_str());
  size_t n = std::strlen(g_tempFolderLinux);
  while (n > 1 && g_tempFolderLinux[n - 1] == '/') g_tempFolderLinux[--n] = '\0';
  // When getcwd fails, the current folder falls back to ".".
  if (!getcwd(g_currentFolderLinux, sizeof g_currentFolderLinux)) CopyText(g_currentFolderLinux, 2, ".");
  if (g_crashFileHandle == INVALID_HANDLE_VALUE) g_crashFileHandle = NewHandle(std::make_shared<ReservedFile>());
}

void InstallHandlers() {
  // Reserve runs before the flag is set, so a thread that sees g_installed also finds the
  // reservation made.
  Reserve();
  if (g_installed.exchange(true)) return;
  // The returned pointer is not kept, so the main thread's stack is never unmapped.
  NewAltStack();  // the installing (main) thread; other threads get theirs from CreateThread
  struct sigaction action = {};
  action.sa_sigaction = OnFault;
  // No deferral: a fault inside the filter must reach EnterCrashPath, which ends the process.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  // sa_mask is empty, so no other signal is blocked while a handler runs.
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
  struct sigaction watchdog = {};
  watchdog.sa_handler = OnWatchdog;
  sigemptyset(&watchdog.sa_mask);
  sigaction(SIGALRM, &watchdog, nullptr);
  std::set_terminate(OnTerminate);
}

}  // namespace
}  // namespace platform

// ---- 4. the calls ----

UINT SetErrorMode(UINT uMode) { return platform::g_errorMode.exchange(uMode); }

UINT GetErrorMode() { return platform::g_errorMode.load(); }

// The handlers are installed on the first call, and the previous filter is returned. Passing null
// leaves them installed, so faults still claim the crash path and then take the default action.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter) {
  platform::InstallHandlers();
  return platform::g_filter.exchange(lpTopLevelExceptionFilter);
}

// ---- 5. MiniDumpWriteDump ----

namespace platform {
namespace {

// Text out through one fixed buffer.
class DumpWriter {
 public:
  // All output goes through one 4 KiB buffer with no heap use. Once a write fails, ok_ stays false
  // for good.
  explicit DumpWriter(int fd) : fd_(fd) {}
  ~DumpWriter() { Flush(); }
  bool ok() const { return ok_; }

  DumpWriter& Text(const char* text) {
    for (; *text; ++text) Char(*text);
    return *this;
  }
  // This writes a fixed number of upper-case digits; `digits` must be at most 16. Higher digits
  // are dropped: Hex(0x1A, 4) writes "001A" and Hex(0x12345, 4) writes "2345".
  DumpWriter& Hex(uint64_t value, int digits) {
    char out[16];
    for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 15];
    for (int i = 0; i < digits; ++i) Char(out[i]);
    return *this;
  }
  // Lower-case hex without leading zeros.
  DumpWriter& ShortHex(uint64_t value) {
    char out[16];
    int n = 0;
    do {
      out[n++] = "0123456789abcdef"[value & 15];
      value >>= 4;
    } while (value);
    while (n) Char(out[--n]);
    return *this;
  }
  DumpWriter& Decimal(long long value) {
    char out[24];
    int n = 0;
    // The magnitude is computed in unsigned arithmetic, so the most negative value doesn't
    // overflow. For example, -42 gives magnitude 42, then '-' followed by "42".
    unsigned long long magnitude = value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value;
    do {
      out[n++] = char('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    if (value < 0) Char('-');
    while (n) Char(out[--n]);
    return *this;
  }
  DumpWriter& Line() { return Char('\n'); }

  // Partial writes and EINTR are retried. A write returning 0 or another error clears ok_ and
  // discards the rest of the buffer.
  void Flush() {
    size_t done = 0;
    while (done < used_) {
      const ssize_t n = write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        break;
      }
      done += size_t(n);
    }
    used_ = 0;
  }

 private:
  DumpWriter& Char(char c) {
    // A full buffer is flushed before the next character goes in.
    if (used_ == sizeof buffer_) Flush();
    buffer_[used_++] = c;
    return *this;
  }

  int fd_;
  char buffer_[4096];
  size_t used_ = 0;
  bool ok_ = true;
};

// /proc/self/maps, read raw into static storage.
char g_maps[256 * 1024];

// At most sizeof g_maps - 1 bytes are kept, so a longer map list is cut short and the last entry
// may be partial. When /proc/self/maps can't be opened, the function returns 0.
size_t ReadMaps() {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t used = 0;
  while (used < sizeof g_maps - 1) {
    const ssize_t n = read(fd, g_maps + used, sizeof g_maps - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += size_t(n);
  }
  close(fd);
  g_maps[used] = '\0';
  return used;
}

// path is set only for lines whose path starts with "/". Anonymous mappings and entries such as
// [stack] have none.
struct Mapping {
  uint64_t start = 0, end = 0;
  bool executable = false;
  const char* path = nullptr;  // within g_maps, up to the line's end
  size_t pathLength = 0;
};

// Only lower-case hex digits are accepted, as /proc/self/maps writes them. p is left on the first
// other character.
uint64_t ParseHex(const char*& p) {
  uint64_t value = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') value = value * 16 + uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f') value = value * 16 + uint64_t(c - 'a' + 10);
    else break;
  }
  return value;
}

// Reads the mapping line at `p`; returns the next line's start, or null at the end.
const char* NextMapping(const char* p, Mapping* m) {
  if (!*p) return nullptr;
  *m = Mapping();
  m->start = ParseHex(p);
  if (*p == '-') ++p;
  m->end = ParseHex(p);
  while (*p == ' ') ++p;
  // The perms field reads like "r-xp"; its third character marks execution.
  m->executable = p[0] && p[1] && p[2] == 'x';
  // perms, offset, device, inode, then the path.
  for (int field = 0; field < 4; ++field) {
    while (*p && *p != ' ' && *p != '\n') ++p;
    while (*p == ' ') ++p;
  }
  // After skipping four fields, p sits at the path, or at the line's end when the mapping has no
  // path.
  const char* end = p;
  while (*end && *end != '\n') ++end;
  if (*p == '/') {
    m->path = p;
    m->pathLength = size_t(end - p);
  }
  // When the last line has no newline, `end` is returned as it stands. That points at the
  // terminator, so the next call returns null.
  return *end ? end + 1 : end;
}

bool SamePath(const Mapping& a, const Mapping& b) {
  return a.path && b.path && a.pathLength == b.pathLength && std::memcmp(a.path, b.path, a.pathLength) == 0;
}

// The lowest start of the mappings of `m`'s file: the module's base.
uint64_t ModuleBase(const Mapping& m) {
  Mapping other;
  // This scans all of g_maps. If one file is mapped at 0x400000 and 0x401000, an address in the
  // second mapping gets base 0x400000.
  uint64_t base = m.start;
  for (const char* p = g_maps; (p = NextMapping(p, &other));)
    if (SamePath(other, m) && other.start < base) base = other.start;
  return base;
}

// The path has no terminator inside g_maps, so it is written one character at a time.
void WritePath(DumpWriter& out, const char* path, size_t length) {
  char piece[2] = {0, 0};
  for (size_t i = 0; i < length; ++i) {
    piece[0] = path[i];
    out.Text(piece);
  }
}

void WriteFrame(DumpWriter& out, int index, uint64_t address) {
  // The index is written as two decimal digits, so frame 7 prints "frame 07". backtrace's limit
  // keeps the index at 63 or below.
  out.Text("frame ").Decimal(index / 10).Decimal(index % 10).Text(" ");
  Mapping m;
  for (const char* p = g_maps; (p = NextMapping(p, &m));) {
    // Frames are matched only to file-backed mappings, and the first mapping that contains the
    // address wins.
    if (!m.path || address < m.start || address >= m.end) continue;
    const char* name = m.path;
    for (size_t i = 0; i < m.pathLength; ++i)
      if (m.path[i] == '/') name = m.path + i + 1;
    WritePath(out, name, m.pathLength - size_t(name - m.path));
    out.Text("+0x").ShortHex(address - ModuleBase(m)).Line();
    return;
  }
  // An address in no file mapping is printed as an absolute offset.
  out.Text("?+0x").ShortHex(address).Line();
}

const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_FLT_INVALID_OPERATION: return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case STATUS_FATAL_APP_EXIT: return "STATUS_FATAL_APP_EXIT";
    case EXCEPTION_CPP_EH: return "EXCEPTION_CPP_EH";
    default: return "UNKNOWN";
  }
}

void WriteRegisters(DumpWriter& out, const CONTEXT& c) {
  const struct {
    const char* name;
    DWORD64 value;
  } registers[] = {{"rax", c.Rax}, {"rbx", c.Rbx}, {"rcx", c.Rcx}, {"rdx", c.Rdx}, {"rsi", c.Rsi},
                   {"rdi", c.Rdi}, {"rbp", c.Rbp}, {"rsp", c.Rsp}, {"r8", c.R8},   {"r9", c.R9},
                   {"r10", c.R10}, {"r11", c.R11}, {"r12", c.R12}, {"r13", c.R13}, {"r14", c.R14},
                   {"r15", c.R15}, {"rip", c.Rip}, {"eflags", c.EFlags}};
  for (const auto& r : registers) out.Text(r.name).Text(" ").Hex(r.value, 16).Line();
}

}  // namespace
}  // namespace platform

// Only hFile and ExceptionParam are used; the process, the dump type, the user streams and the
// callback are ignored.
BOOL WINAPI MiniDumpWriteDump(HANDLE, DWORD, HANDLE hFile, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                              PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION) {
  using namespace platform;
  // On the crash thread, only the reserved crash file yields a descriptor; any other handle fails
  // here.
  const int fd = PlainFileDescriptor(hFile);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  void* frames[64];
  // The frames are taken from this call, so they begin with MiniDumpWriteDump and its callers (the
  // filter and the handler), not at the fault.
  const int frameCount = backtrace(frames, 64);
  // The maps are read once before writing, so frames and modules come from the same snapshot.
  ReadMaps();

  DumpWriter out(fd);
  out.Text("LUMIVALE DUMP 1").Line();
  const EXCEPTION_POINTERS* pointers = ExceptionParam ? ExceptionParam->ExceptionPointers : nullptr;
  if (pointers && pointers->ExceptionRecord) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    out.Text("code ").Hex(record.ExceptionCode, 8).Text(" ").Text(ExceptionName(record.ExceptionCode)).Line();
    // The signal belongs to the fault only when the handler's record is the one given.
    const bool ours = pointers->ExceptionRecord == &g_record;
    out.Text("signal ").Decimal(ours ? g_signal : 0).Text(" ").Decimal(ours ? g_signalCode : 0).Line();
    out.Text("address ").Hex(uint64_t(uintptr_t(record.ExceptionAddress)), 16).Line();
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2)
      out.Text("access ")
          .Text(record.ExceptionInformation[0] ? "write " : "read ")
          .Hex(record.ExceptionInformation[1], 16)
          .Line();
  }
  // The thread id comes from ExceptionParam when one is given, otherwise from the calling thread.
  out.Text("thread ").Decimal(ExceptionParam ? ExceptionParam->ThreadId : GetCurrentThreadId()).Line();
  if (pointers && pointers->ContextRecord) WriteRegisters(out, *pointers->ContextRecord);
  for (int i = 0; i < frameCount; ++i) WriteFrame(out, i, uint64_t(uintptr_t(frames[i])));
  Mapping m;
  // Each executable mapping that has a file path is listed with its address range.
  for (const char* p = g_maps; (p = NextMapping(p, &m));) {
    if (!m.path || !m.executable) continue;
    out.Text("module ").Hex(m.start, 16).Text("-").Hex(m.end, 16).Text(" ");
    WritePath(out, m.path, m.pathLength);
    out.Line();
  }
  out.Text("END").Line();
  // Flushing here, rather than in the destructor, lets ok() reflect every write before the result
  // is returned.
  out.Flush();
  if (!out.ok()) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}
