// Process list snapshots from /proc (CreateToolhelp32Snapshot, Process32First/Next).
#include "platform/win32/kernel/handles.h"
#include "platform/win32/kernel/proc_info.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace platform {
namespace {

class SnapshotObject : public KernelObject {
 public:
  std::vector<PROCESSENTRY32> entries;
  size_t next = 0;
};

// The executable's file name ("Lumivale 3D Screensaver.exe"); the kernel's short name
// when the executable cannot be read (another user's process, a kernel thread).
std::string ExeFileName(int pid, const ProcStat& st) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/exe", pid);
  char target[4096];
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return st.comm;
  std::string path(target, size_t(n));
  static const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Fill(HANDLE hSnapshot, LPPROCESSENTRY32 lppe, bool first) {
  auto snapshot = ObjectAs<SnapshotObject>(hSnapshot);
  if (!snapshot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!lppe || lppe->dwSize < sizeof(PROCESSENTRY32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (first) snapshot->next = 0;
  if (snapshot->next >= snapshot->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
  }
  DWORD size = lppe->dwSize;
  *lppe = snapshot->entries[snapshot->next++];
  lppe->dwSize = size;
  return true;
}

}  // namespace
}  // namespace platform

using namespace platform;

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
  if (!(dwFlags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  DIR* proc = opendir("/proc");
  if (!proc) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  auto snapshot = std::make_shared<SnapshotObject>();
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || !end || *end) continue;
    ProcStat st;
    if (!ReadProcStat(int(pid), &st)) continue;  // ended meanwhile
    PROCESSENTRY32 entry;
    std::memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    entry.th32ProcessID = DWORD(pid);
    entry.th32ParentProcessID = DWORD(st.parentPid);
    entry.cntThreads = st.threads;
    entry.pcPriClassBase = 8;  // normal priority class
    std::string exe = ExeFileName(int(pid), st);
    std::strncpy(entry.szExeFile, exe.c_str(), MAX_PATH - 1);
    snapshot->entries.push_back(entry);
  }
  closedir(proc);
  return NewHandle(snapshot);
}

BOOL Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) { return Fill(hSnapshot, lppe, true) ? TRUE : FALSE; }

BOOL Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) { return Fill(hSnapshot, lppe, false) ? TRUE : FALSE; }
