// What /proc tells about a process (platform-internal).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct ProcStat {
  int pid = 0;
  int parentPid = 0;
  char state = '?';        // 'Z': ended, waiting for its parent to collect it
  uint64_t startTime = 0;  // clock ticks since boot: with the pid, names one process for good
  unsigned threads = 0;
  std::string comm;        // the kernel's short name (15 characters at most)
};

// Reads /proc/<pid>/stat; false when there is no such process.
bool ReadProcStat(int pid, ProcStat* out);

// Start time of a running process, 0 when it does not run (gone or ended).
uint64_t RunningStartTime(int pid);

// This process's start time.
uint64_t OwnStartTime();

// True while the process `pid` that started at `startTime` has not ended.
bool ProcessRuns(int pid, uint64_t startTime);

// Runs `cleanup` when this process ends by returning from main, exit() or ExitProcess
// (once, in reverse order of registration). Used to remove the files of the runtime
// folder that only this process uses.
void AtProcessExit(void (*cleanup)());
void RunProcessExitCleanups();

// Removes the exit records in `folder` whose process has been collected (or whose id now
// names another process): nobody can ask for them any more.
void SweepExitRecords(const std::string& folder);

}  // namespace platform
