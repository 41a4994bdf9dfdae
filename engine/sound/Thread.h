// The thread wrapper of the streamed and DirectShow tracks: CThreadT<1> holds the thread handle,
// CThreadImpl<T> runs T::Run on a thread of its own.
//
// A thread lives only while its track plays: none exists until the first Resume, and a thread that
// finds nothing to do ends (ExitUnlessResumed, after a grace of a quarter second for a track that
// starts again at once) instead of waiting, so a playlist of many tracks holds threads for the
// playing one only. The next Resume starts a new thread. Stopping is
// cooperative: no thread is ever killed. A Resume that comes after the thread has decided to end
// (SuspendTicket) but before it ends is kept: the thread goes on. Suspend called from another
// thread asks the thread to park at its next CheckGate. Terminate asks the thread to finish, wakes
// its waits (SleepOrStop and whatever OnTerminate wakes) and joins it; each Run loop checks
// StopRequested at the top of every pass.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Holds a CRITICAL_SECTION for one scope.
class CsGuard {
public:
  explicit CsGuard(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
  ~CsGuard() { LeaveCriticalSection(m_cs); }
  CsGuard(const CsGuard&) = delete;
  CsGuard& operator=(const CsGuard&) = delete;

private:
  CRITICAL_SECTION* m_cs;
};

template <int N>
class CThreadT;

template <>
class CThreadT<1> {
public:
  CThreadT() = default;
  CThreadT(const CThreadT&) = delete;
  CThreadT& operator=(const CThreadT&) = delete;
  virtual ~CThreadT() {
    if (m_hThread) CloseHandle(m_hThread);
  }
  virtual HANDLE GetHandle() const { return m_hThread; }

protected:
  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadId = 0;
};

// The gate and stop request shared by the owner and its thread.
class ThreadGate {
public:
  // Counts resumes; the value to pass to ParkUntilResumed or ExitUnlessResumed, read when the
  // thread decides to park or to end.
  unsigned Ticket();
  // Counts a resume; false when no thread runs (one must be started).
  bool Resume();
  // Parks until a Resume after `ticket` or a stop request.
  void ParkUntilResumed(unsigned ticket);
  // True (and the thread counts as ended) unless a Resume comes after `ticket` within kLingerMs;
  // true on a stop request.
  bool ExitUnlessResumed(unsigned ticket);
  static constexpr unsigned kLingerMs = 250;
  // The thread has ended (its body returned).
  void Exited();
  // A new thread is about to start: no stop request, no park request, running.
  void Restart();
  void RequestPark();
  void CheckGate();
  void RequestStop();
  bool StopRequested();
  // Sleeps `ms` milliseconds unless a stop is asked for first; false once a stop is asked for.
  bool SleepOrStop(DWORD ms);

private:
  std::mutex m_lock;
  std::condition_variable m_wake;
  unsigned m_resumes = 0;
  bool m_parkRequested = false;
  unsigned m_parkTicket = 0;
  bool m_stop = false;
  bool m_running = false;
};

template <class T, class TBase = CThreadT<1>>
class CThreadImpl : public TBase {
public:
  CThreadImpl() = default;
  // The owner must call Terminate in its own destructor, before its members go; this one only
  // makes sure the thread is gone before the wrapper is.
  ~CThreadImpl() override { Terminate(); }

  // Opens the gate, starting a thread when none runs; false when no thread can be made.
  bool Resume() {
    std::lock_guard<std::mutex> guard(m_startLock);
    if (m_gate.Resume()) return true;
    // The previous thread (if any) has decided to end and holds no lock of its owner any more.
    Join();
    m_gate.Restart();
    DWORD id = 0;
    this->m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, &id);
    if (!this->m_hThread) {
      m_gate.Exited();
      return false;
    }
    this->m_dwThreadId = id;
    return true;
  }

  void Suspend() {
    if (OnOwnThread())
      m_gate.ParkUntilResumed(m_gate.Ticket());
    else
      m_gate.RequestPark();
  }

  // Ends the thread and waits for it (from its own thread: only asks it to end). A later Resume
  // starts a new one. Safe to call twice, and with no thread.
  void Terminate() {
    std::lock_guard<std::mutex> guard(m_startLock);
    if (!this->m_hThread) return;
    m_gate.RequestStop();
    OnTerminate();
    if (!OnOwnThread()) Join();
  }

  bool OnOwnThread() const { return GetCurrentThreadId() == m_runningId.load(); }
  bool StopRequested() { return m_gate.StopRequested(); }
  bool SleepOrStop(DWORD ms) { return m_gate.SleepOrStop(ms); }
  unsigned SuspendTicket() { return m_gate.Ticket(); }
  void ParkUntilResumed(unsigned ticket) { m_gate.ParkUntilResumed(ticket); }
  bool ExitUnlessResumed(unsigned ticket) { return m_gate.ExitUnlessResumed(ticket); }
  void CheckGate() { m_gate.CheckGate(); }

protected:
  // Wakes waits of the thread that the gate does not know (a graph's completion wait).
  virtual void OnTerminate() {}

private:
  static DWORD WINAPI ThreadProc(LPVOID parameter) {
    auto* self = static_cast<CThreadImpl*>(parameter);
    // Recorded here, not from CreateThread's answer: the body may ask before CreateThread returns.
    self->m_runningId = GetCurrentThreadId();
    DWORD code = 0;
    if (!self->m_gate.StopRequested()) code = static_cast<DWORD>(static_cast<T*>(self)->Run());
    self->m_runningId = 0;
    self->m_gate.Exited();
    return code;
  }

  // Waits for the thread and closes its handle (caller holds m_startLock).
  void Join() {
    if (!this->m_hThread) return;
    WaitForSingleObject(this->m_hThread, INFINITE);
    CloseHandle(this->m_hThread);
    this->m_hThread = nullptr;
    this->m_dwThreadId = 0;
  }

  ThreadGate m_gate;
  std::mutex m_startLock;
  std::atomic<DWORD> m_runningId{0};
};
