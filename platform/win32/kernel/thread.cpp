// Threads: CreateThread, exit codes, waits on threads, Sleep, ids, priority.
#include "platform/win32/kernel/handles.h"
#include "platform/win32/kernel/crash.h"

#include <windows.h>

#include <cerrno>
#include <condition_variable>
#include <limits.h>
#include <mutex>

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace platform {

bool ProcessThreadExitCode(HANDLE handle, DWORD* code);  // process.cpp

namespace {

class ThreadObject : public KernelObject {
 public:
  bool IsWaitable() const override { return true; }
  void Lock() override { lock_.lock(); }
  void Unlock() override { lock_.unlock(); }
  PollResult Poll(bool) override { return done_ ? PollResult::Signalled : PollResult::NotReady; }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> guard(lock_);
    return done_ ? exitCode_ : STILL_ACTIVE;
  }

  // Runs on the new thread.
  void Run(LPTHREAD_START_ROUTINE start, LPVOID param) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      id_ = CurrentThreadId();
      started_.notify_all();
      // CREATE_SUSPENDED: the body starts at the ResumeThread that brings the count to 0.
      started_.wait(guard, [this] { return suspendCount_ == 0; });
    }
    DWORD code = start(param);
    {
      std::lock_guard<std::mutex> guard(lock_);
      exitCode_ = code;
      done_ = true;
    }
    WakeAll(LocalWakeWord());
  }

  void SetSuspended() { suspendCount_ = 1; }

  // Previous suspend count; (DWORD)-1 once the body runs (a running thread is never suspended here).
  DWORD Resume() {
    std::lock_guard<std::mutex> guard(lock_);
    const DWORD previous = suspendCount_;
    if (suspendCount_ > 0 && --suspendCount_ == 0) started_.notify_all();
    return previous;
  }

  DWORD WaitForId() {
    std::unique_lock<std::mutex> guard(lock_);
    started_.wait(guard, [this] { return id_ != 0; });
    return id_;
  }

 private:
  std::mutex lock_;
  std::condition_variable started_;
  DWORD id_ = 0;
  bool done_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
  DWORD suspendCount_ = 0;
};

// GetCurrentThread's object: waiting on it never ends, as on Windows.
class CurrentThread : public KernelObject {
 public:
  bool IsWaitable() const override { return true; }
};

struct StartBlock {
  std::shared_ptr<ThreadObject> thread;
  LPTHREAD_START_ROUTINE start;
  LPVOID param;
};

void* ThreadEntry(void* arg) {
  StartBlock* block = static_cast<StartBlock*>(arg);
  std::shared_ptr<ThreadObject> thread = std::move(block->thread);
  LPTHREAD_START_ROUTINE start = block->start;
  LPVOID param = block->param;
  delete block;
  ThreadCrashStack crashStack;  // a fault on this thread is reported on its own stack
  thread->Run(start, param);
  return nullptr;
}

}  // namespace

std::shared_ptr<KernelObject> CurrentThreadObject() {
  static auto* self = new std::shared_ptr<KernelObject>(std::make_shared<CurrentThread>());
  return *self;
}

}  // namespace platform

using namespace platform;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>();
  if (dwCreationFlags & CREATE_SUSPENDED) thread->SetSuspended();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize > 0) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t size = (size_t(dwStackSize) + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, size < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : size);
  }
  auto* block = new StartBlock{thread, lpStartAddress, lpParameter};
  pthread_t id;
  int err = pthread_create(&id, &attr, ThreadEntry, block);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    delete block;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD tid = thread->WaitForId();
  if (lpThreadId) *lpThreadId = tid;
  return NewHandle(thread);
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hThread == CurrentThreadPseudoHandle()) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  if (auto thread = ObjectAs<ThreadObject>(hThread)) {
    *lpExitCode = thread->ExitCode();
    return TRUE;
  }
  if (ProcessThreadExitCode(hThread, lpExitCode)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

DWORD ResumeThread(HANDLE hThread) {
  if (auto thread = ObjectAs<ThreadObject>(hThread)) return thread->Resume();
  SetLastError(ERROR_INVALID_HANDLE);
  return DWORD(-1);
}

HANDLE GetCurrentThread() { return CurrentThreadPseudoHandle(); }

DWORD GetCurrentThreadId() { return CurrentThreadId(); }

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  for (;;) {
    // INFINITE: sleep for good, a day at a time.
    DWORD ms = dwMilliseconds == INFINITE ? 86400000u : dwMilliseconds;
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    if (dwMilliseconds != INFINITE) return;
  }
}

BOOL SetThreadPriority(HANDLE hThread, int) {
  // Priorities are a hint the scheduler may ignore; only the handle is checked.
  DWORD code;
  if (hThread == CurrentThreadPseudoHandle() || ObjectAs<ThreadObject>(hThread) ||
      ProcessThreadExitCode(hThread, &code))
    return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
