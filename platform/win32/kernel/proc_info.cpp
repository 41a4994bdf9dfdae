// /proc readings shared by the process, thread, toolhelp and named-object services.
#include "platform/win32/kernel/proc_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool ReadProcStat(int pid, ProcStat* out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  // "pid (comm) state ppid ..."; comm may itself hold blanks and parentheses.
  char* lparen = std::strchr(buf, '(');
  char* rparen = std::strrchr(buf, ')');
  if (!lparen || !rparen || rparen < lparen) return false;
  out->pid = pid;
  out->comm.assign(lparen + 1, rparen);
  char* fields = rparen + 1;
  // Fields after comm, numbered from 3 (state) as in proc(5).
  int field = 3;
  char* save = nullptr;
  for (char* tok = strtok_r(fields, " ", &save); tok; tok = strtok_r(nullptr, " ", &save), ++field) {
    switch (field) {
      case 3: out->state = tok[0]; break;
      case 4: out->parentPid = std::atoi(tok); break;
      case 20: out->threads = unsigned(std::strtoul(tok, nullptr, 10)); break;
      case 22: out->startTime = std::strtoull(tok, nullptr, 10); return true;
      default: break;
    }
  }
  return false;
}

uint64_t RunningStartTime(int pid) {
  ProcStat st;
  if (pid <= 0 || !ReadProcStat(pid, &st) || st.state == 'Z' || st.state == 'X') return 0;
  return st.startTime;
}

uint64_t OwnStartTime() {
  static const int pid = getpid();
  static const uint64_t start = RunningStartTime(pid);
  if (getpid() != pid) return RunningStartTime(getpid());  // a forked child
  return start;
}

bool ProcessRuns(int pid, uint64_t startTime) {
  uint64_t now = RunningStartTime(pid);
  return now != 0 && now == startTime;
}

}  // namespace platform
