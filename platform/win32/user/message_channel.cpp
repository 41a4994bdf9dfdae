// Messages between processes: each process's channel, and the registered message numbers.
//
//   1. the channel       a FIFO "channel <pid>" in the runtime folder, read by a thread of its process;
//                        other processes write fixed 32-byte records (window, message, two integers)
//   2. registered names  "window messages" in the runtime folder: one name per line, the line number
//                        gives the message (0xC000 + line), appended under an exclusive lock
//
// Only integers cross: the receiver drops system messages whose parameters would be pointers. A record
// is smaller than PIPE_BUF, so writes from many processes never interleave; a full FIFO (a process that
// stopped reading) makes the post fail instead of blocking the sender.
#include "platform/win32/kernel/file_util.h"
#include "platform/win32/kernel/proc_info.h"
#include "platform/win32/user/window_backend.h"

#include <lumivale/paths.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// ---- 1. the channel ----

struct ChannelRecord {
  uint64_t window;
  uint32_t message;
  uint32_t flags;  // kNotify
  uint64_t wParam;
  int64_t lParam;
};
static_assert(sizeof(ChannelRecord) == 32, "records are read in fixed sizes");
constexpr uint32_t kNotify = 1;

const char kChannelPrefix[] = "channel ";

// "" when the runtime folder is refused.
std::string ChannelPath(int processId) {
  const std::string folder = UserRuntimeFolder();
  return folder.empty() ? folder : folder + "/" + kChannelPrefix + std::to_string(processId);
}

// Channels whose process no longer exists: nobody will read them again.
void SweepDeadChannels(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    int pid = 0;
    char end = 0;
    if (std::sscanf(entry->d_name, "channel %d%c", &pid, &end) != 1 || pid <= 0) continue;
    ProcStat st;
    if (!ReadProcStat(pid, &st)) unlink((folder + "/" + entry->d_name).c_str());
  }
  closedir(dir);
}

void RemoveOwnChannel() {
  const std::string path = ChannelPath(int(getpid()));
  if (!path.empty()) unlink(path.c_str());
}

void Deliver(const ChannelRecord& record) {
  HWND window = reinterpret_cast<HWND>(uintptr_t(record.window));
  UINT message = record.message;
  WPARAM wParam = WPARAM(record.wParam);
  LPARAM lParam = LPARAM(record.lParam);
  if (MessageCarriesPointer(message, wParam, lParam)) return;
  bool notify = (record.flags & kNotify) != 0;
  auto deliverTo = [&](HWND target) {
    if (notify)
      NotifyWindow(target, message, wParam, lParam);
    else
      PostToWindow(target, message, wParam, lParam);
  };
  if (window == HWND_BROADCAST) {
    for (HWND target : LocalTopLevelWindows()) deliverTo(target);
  } else if (IsLocalWindow(window)) {
    deliverTo(window);
  }
}

void ReadChannel(int fd) {
  char buffer[sizeof(ChannelRecord) * 128];
  size_t filled = 0;
  for (;;) {
    ssize_t n = read(fd, buffer + filled, sizeof buffer - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    filled += size_t(n);
    size_t used = 0;
    while (filled - used >= sizeof(ChannelRecord)) {
      ChannelRecord record;
      memcpy(&record, buffer + used, sizeof record);
      used += sizeof record;
      Deliver(record);
    }
    memmove(buffer, buffer + used, filled - used);
    filled -= used;
  }
}

// Writes without letting a reader that just died end this process with SIGPIPE.
bool WriteRecord(int fd, const ChannelRecord& record) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  ssize_t n = write(fd, &record, sizeof record);
  int error = errno;
  if (n < 0 && error == EPIPE) {
    timespec zero = {0, 0};
    sigtimedwait(&pipe, nullptr, &zero);  // take the pending signal away
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (n != ssize_t(sizeof record) && error == EAGAIN) SetLastError(ERROR_NOT_ENOUGH_QUOTA);
  return n == ssize_t(sizeof record);
}

// ---- 2. registered names ----

std::string EscapeLine(const std::string& name) {
  std::string out;
  char hex[4];
  for (unsigned char c : name) {
    if (c == '%' || c == '\n' || c == '\r') {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

constexpr UINT kFirstRegistered = 0xC000;
constexpr size_t kMaxRegistered = 0x4000;

}  // namespace

void StartChannel() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string path = ChannelPath(int(getpid()));
    if (path.empty()) return;
    SweepDeadChannels(path.substr(0, path.find_last_of('/')));
    unlink(path.c_str());  // a record left by an ended process of the same id
    if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "window messages: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
      return;
    }
    // Read and write: the FIFO never sees its last writer go, so reads block instead of ending.
    int fd = OpenPrivateFile(path, O_RDWR);
    if (fd < 0) {
      std::fprintf(stderr, "window messages: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
      return;
    }
    AtProcessExit(RemoveOwnChannel);
    std::thread(ReadChannel, fd).detach();
  });
}

void ForgetChannel(int processId) {
  if (processId <= 0 || processId == int(getpid())) return;
  const std::string path = ChannelPath(processId);
  if (!path.empty()) unlink(path.c_str());
}

bool SendThroughChannel(int processId, HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool notify) {
  const std::string path = ChannelPath(processId);
  if (processId <= 0 || path.empty()) return false;
  int fd = OpenPrivateFile(path, O_WRONLY | O_NONBLOCK);
  if (fd < 0) return false;  // ENXIO: nobody reads it (the process has ended)
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && info.st_uid == geteuid();
  if (ok) {
    ChannelRecord record = {uint64_t(reinterpret_cast<uintptr_t>(window)), message, notify ? kNotify : 0u,
                            uint64_t(wParam), int64_t(lParam)};
    ok = WriteRecord(fd, record);
  }
  close(fd);
  return ok;
}

}  // namespace platform

using namespace platform;

UINT RegisterWindowMessageA(LPCSTR lpString) {
  if (!lpString || IS_INTRESOURCE(lpString) || !*lpString || std::strlen(lpString) > 255) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  static std::mutex lock;
  static auto* known = new std::unordered_map<std::string, UINT>;
  std::string key = FoldName(lpString);
  std::lock_guard<std::mutex> guard(lock);
  auto found = known->find(key);
  if (found != known->end()) return found->second;

  const std::string folder = UserRuntimeFolder();
  std::string path = folder + "/window messages";
  int fd = folder.empty() ? -1 : OpenPrivateFile(path, O_RDWR | O_CREAT);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    std::fprintf(stderr, "window messages: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = pread(fd, buffer, sizeof buffer, off_t(text.size()))) > 0) text.append(buffer, size_t(n));

  // Each line is one name, escaped as written; a last line without its end still counts.
  std::string escaped = EscapeLine(lpString);
  size_t index = 0, pos = 0;
  UINT id = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (FoldName(text.substr(pos, end - pos)) == FoldName(escaped)) {
      id = UINT(kFirstRegistered + index);
      break;
    }
    ++index;
    pos = end + 1;
  }
  if (!id) {
    if (index >= kMaxRegistered) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    } else {
      std::string line = (text.empty() || text.back() == '\n' ? "" : "\n") + escaped + "\n";
      if (pwrite(fd, line.data(), line.size(), off_t(text.size())) == ssize_t(line.size()))
        id = UINT(kFirstRegistered + index);
      else
        SetLastError(ERROR_CANTWRITE);
    }
  }
  flock(fd, LOCK_UN);
  close(fd);
  if (id) (*known)[key] = id;
  return id;
}
