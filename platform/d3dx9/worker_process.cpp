// The helper process: framing, the helper's loop, and the program's start, call and reaping.
#include "platform/d3dx9/worker_process.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace d3dx {
namespace {

constexpr char kRoleVariable[] = "LUMIVALE_WORKER_ROLE";
constexpr int kHelperSocket = 3;             // where the helper finds its end of the socket
constexpr uint64_t kLargestFrame = 1u << 30;  // more is a broken peer, not a request

// ---- framing: the byte count, then the bytes ----

bool SendAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

bool ReceiveAll(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = recv(fd, bytes, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

// The helper's last answer says so, in the count's top bit: it ends right after it.
constexpr uint64_t kLastFrame = uint64_t(1) << 63;

bool SendFrame(int fd, const std::string& frame, bool last = false) {
  const uint64_t size = frame.size() | (last ? kLastFrame : 0);
  return SendAll(fd, &size, sizeof size) && SendAll(fd, frame.data(), frame.size());
}

bool ReceiveFrame(int fd, std::string* frame, bool* last = nullptr) {
  uint64_t size = 0;
  if (!ReceiveAll(fd, &size, sizeof size)) return false;
  if (last) *last = (size & kLastFrame) != 0;
  size &= ~kLastFrame;
  if (size > kLargestFrame) return false;
  frame->resize(size_t(size));
  return ReceiveAll(fd, &(*frame)[0], frame->size());
}

}  // namespace

// ---- the helper ----

void ServeIfWorker(const char* role, WorkerHandler handler) {
  const char* asked = std::getenv(kRoleVariable);
  if (!asked || std::strcmp(asked, role) != 0) return;
  unsetenv(kRoleVariable);
  struct stat socketInfo;
  if (fstat(kHelperSocket, &socketInfo) != 0 || !S_ISSOCK(socketInfo.st_mode)) return;  // not started by us
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  close_range(kHelperSocket + 1, ~0u, 0);  // whatever the program let through to its children
  std::string request;
  while (ReceiveFrame(kHelperSocket, &request)) {
    std::string reply;
    try {
      reply = handler(request);
    } catch (...) {
      _exit(2);
    }
    if (!SendFrame(kHelperSocket, reply)) _exit(3);
  }
  // The program is gone or done with the helper. No exit handlers: nothing here is the program's.
  _exit(0);
}

namespace {

size_t ResidentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file) return 0;
  unsigned long long size = 0, resident = 0;
  const bool read = std::fscanf(file, "%llu %llu", &size, &resident) == 2;
  std::fclose(file);
  return read ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

std::string AnswerWithin(size_t memoryBytes, int milliseconds, const std::string& overMemory,
                         const std::string& overTime, const std::function<std::string()>& work) {
  std::mutex mutex;
  std::condition_variable stopped;
  bool done = false;
  const size_t start = ResidentBytes();
  // The work's own processor time in user mode: on a loaded machine the wall clock would refuse a
  // text that merely waited for its turn, and the system's time would count the first run's page-ins.
  const std::string statPath = "/proc/self/task/" + std::to_string(gettid()) + "/stat";
  auto used = [&statPath] {
    std::FILE* file = std::fopen(statPath.c_str(), "r");
    if (!file) return int64_t(0);
    char line[1024] = {};
    const size_t read = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[read] = '\0';
    const char* fields = std::strrchr(line, ')');  // after the name, which may hold anything
    unsigned long long ticks = 0;
    if (fields && std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu", &ticks) != 1) ticks = 0;
    return int64_t(ticks) * 1000 / sysconf(_SC_CLK_TCK);  // milliseconds
  };
  const int64_t limit = used() + milliseconds;
  // The watch decides and answers under the lock, so the work's own answer never follows its answer.
  std::thread watch([&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopped.wait_for(lock, std::chrono::milliseconds(2), [&] { return done; })) {
      const bool late = used() > limit;
      if (!late && ResidentBytes() <= start + memoryBytes) continue;
      if (!SendFrame(kHelperSocket, late ? overTime : overMemory, true)) _exit(3);
      _exit(0);
    }
  });
  // Ends the watch however the work ends.
  struct StopWatch {
    std::mutex& mutex;
    std::condition_variable& stopped;
    bool& done;
    std::thread& watch;
    ~StopWatch() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
      }
      stopped.notify_one();
      watch.join();
    }
  } stop{mutex, stopped, done, watch};
  return work();
}

// ---- the program's side ----

WorkerProcess::~WorkerProcess() {
  int signal = 0;
  if (pid_ > 0 && owner_ == getpid()) Stop(&signal);
  else if (socket_ >= 0) close(socket_);
  if (owner_ == getpid()) ReapEnding(true);
}

bool WorkerProcess::Start() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  int helperSide = pair[1];
  if (helperSide == kHelperSocket) {  // a dup2 onto itself would keep close-on-exec
    helperSide = fcntl(pair[1], F_DUPFD_CLOEXEC, kHelperSocket + 1);
    close(pair[1]);
    if (helperSide < 0) {
      close(pair[0]);
      return false;
    }
  }
  std::vector<std::string> variables;
  const size_t roleLength = std::strlen(kRoleVariable);
  for (char** v = environ; v && *v; ++v)
    if (std::strncmp(*v, kRoleVariable, roleLength) != 0 || (*v)[roleLength] != '=') variables.emplace_back(*v);
  variables.push_back(std::string(kRoleVariable) + "=" + role_);
  std::vector<char*> environment;
  for (std::string& v : variables) environment.push_back(&v[0]);
  environment.push_back(nullptr);
  char name[] = "lumivale-worker";
  char* arguments[] = {name, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, helperSide, kHelperSocket);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, arguments, environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(helperSide);
  if (failed) {
    close(pair[0]);
    return false;
  }
  pid_ = pid;
  owner_ = getpid();
  socket_ = pair[0];
  return true;
}

void WorkerProcess::Stop(int* signal) {
  close(socket_);  // a helper still waiting reads the end and exits
  socket_ = -1;
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == pid_ && WIFSIGNALED(status)) *signal = WTERMSIG(status);
  pid_ = -1;
}

WorkerCallResult WorkerProcess::Call(const std::string& request, std::string* reply, int* signal) {
  reply->clear();
  *signal = 0;
  if (pid_ > 0 && owner_ != getpid()) {  // forked from the owner: that helper is the owner's to use
    close(socket_);
    socket_ = -1;
    pid_ = -1;
  }
  // A helper that ended while idle (killed by the out-of-memory killer or a user) is reaped and
  // replaced, and one that turns out gone while the request goes over gets it once more from a new
  // one: only a helper that ends on this request fails it.
  int ignored = 0;
  if (owner_ == getpid()) ReapEnding(false);
  else ending_.clear();  // forked from the owner: those are the owner's
  if (pid_ > 0 && HasEnded()) Stop(&ignored);
  for (int attempt = 0;; ++attempt) {
    if (pid_ < 0 && !Start()) return WorkerCallResult::kNotStarted;
    if (SendFrame(socket_, request)) break;
    Stop(attempt == 0 ? &ignored : signal);
    if (attempt > 0) return WorkerCallResult::kDied;
  }
  bool last = false;
  if (ReceiveFrame(socket_, reply, &last)) {
    if (last) {  // it is ending (freeing what it held takes a while): reaped at a later call
      close(socket_);
      socket_ = -1;
      ending_.push_back(pid_);
      pid_ = -1;
    }
    return WorkerCallResult::kReturned;
  }
  reply->clear();
  Stop(signal);
  return WorkerCallResult::kDied;
}

void WorkerProcess::ReapEnding(bool wait) {
  for (size_t i = 0; i < ending_.size();) {
    pid_t reaped;
    do {
      reaped = waitpid(ending_[i], nullptr, wait ? 0 : WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0) {
      ++i;
    } else {
      ending_[i] = ending_.back();
      ending_.pop_back();
    }
  }
}

bool WorkerProcess::HasEnded() const {
  siginfo_t info;
  info.si_pid = 0;
  // WNOWAIT: the helper stays reapable for Stop, which also closes the socket.
  return waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

}  // namespace d3dx
