// A helper process for work that may crash on outside input: the running program started again
// (/proc/self/exe) in a worker role that answers requests over a socket, so that a crash ends the
// helper and not the program. A new program, not a fork: it holds none of the program's memory,
// threads, locks or fault handlers. Platform-internal (the HLSL compiler).
//
//   the helper's side   ServeIfWorker, from a constructor of the role's source file; AnswerWithin
//   the program's side  WorkerProcess (started at its first call and again after a crash)
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace d3dx {

using WorkerHandler = std::string (*)(const std::string& request);

// In a process started as `role`'s helper: answers requests with `handler`, one at a time, until the
// program that started it closes the socket, then ends the process (no exit handlers). Anywhere
// else it returns at once. Call it from a constructor, so that the helper starts no further than
// it must. A fault in the helper leaves no core file.
void ServeIfWorker(const char* role, WorkerHandler handler);

// In a helper's handler (nowhere else): runs `work` and returns its answer, while a watch checks the
// helper's resident memory (growth past `memoryBytes`) and the work's processor time in user mode
// (past `milliseconds`; the wall clock would count a loaded machine's waits). Past either bound
// the helper answers `overMemory` or `overTime` itself and ends: the work may be deep in a library
// that cannot be stopped, and whatever it held goes with the process.
std::string AnswerWithin(size_t memoryBytes, int milliseconds, const std::string& overMemory,
                         const std::string& overTime, const std::function<std::string()>& work);

enum class WorkerCallResult {
  kReturned,    // the helper answered
  kDied,        // the helper ended before it answered
  kNotStarted,  // no helper could be started; the request was not sent
};

// The program's side of one role. Not thread-safe: the caller serialises calls. A process forked
// from the owner (a death test) starts a helper of its own.
class WorkerProcess {
 public:
  explicit WorkerProcess(const char* role) : role_(role) {}
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Sends `request` and puts the answer in *reply. A helper that ended before the request reached
  // it is replaced and the request sent once more. On kDied, *signal is the signal that ended the
  // helper (0 when it exited) and the next call starts a new one.
  WorkerCallResult Call(const std::string& request, std::string* reply, int* signal);

  pid_t HelperId() const { return pid_; }  // -1 when none runs

 private:
  bool Start();
  bool HasEnded() const;  // the helper has exited or died and awaits reaping
  void Stop(int* signal);  // closes the socket and reaps the helper
  void ReapEnding(bool wait);  // the helpers that said their last answer, once they have ended

  const char* role_;
  pid_t pid_ = -1;
  std::vector<pid_t> ending_;  // helpers that said their last answer, not yet reaped
  pid_t owner_ = -1;  // the process that started the helper
  int socket_ = -1;
};

}  // namespace d3dx
