// The thread wrapper of the streamed and DirectShow tracks: CThreadT<1> holds the thread handle,
// CThreadImpl<T> runs T::Run on a thread created suspended.
//
// Stopping is cooperative: no thread is ever killed. Resume opens the thread's gate (the first
// Resume starts it); Suspend called on the thread itself parks it until the next Resume, and from
// another thread it asks the thread to park at its next CheckGate. A Resume that comes after the
// thread has decided to park (SuspendTicket) but before it parks is kept. Terminate asks the thread
// to finish, opens the gate, wakes its waits (SleepOrStop and whatever OnTerminate wakes) and joins
// it; each Run loop checks StopRequested at the top of every pass.
#pragma once

#include <windows.h>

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
  // Counts resumes; the value to pass to ParkUntilResumed, read when the thread decides to park.
  unsigned Ticket();
  void Resume();
  // Parks until a Resume after `ticket` or a stop request.
  void ParkUntilResumed(unsigned ticket);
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
};

template <class T, class TBase = CThreadT<1>>
class CThreadImpl : public TBase {
public:
  CThreadImpl() {
    this->m_hThread = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &this->m_dwThreadId);
  }
  // The owner must call Terminate in its own destructor, before its members go; this one only
  // makes sure the thread is gone before the wrapper is.
  ~CThreadImpl() override { Terminate(); }

  void Resume() {
    m_gate.Resume();
    StartOnce();
  }

  void Suspend() {
    if (OnOwnThread())
      m_gate.ParkUntilResumed(m_gate.Ticket());
    else
      m_gate.RequestPark();
  }

  // Ends the thread and waits for it; exit code as the thread returns it. Safe to call twice.
  void Terminate() {
    if (!this->m_hThread || m_terminated) return;
    m_terminated = true;
    m_gate.RequestStop();
    OnTerminate();
    StartOnce();
    if (!OnOwnThread()) WaitForSingleObject(this->m_hThread, INFINITE);
  }

  bool OnOwnThread() const { return GetCurrentThreadId() == this->m_dwThreadId; }
  bool StopRequested() { return m_gate.StopRequested(); }
  bool SleepOrStop(DWORD ms) { return m_gate.SleepOrStop(ms); }
  unsigned SuspendTicket() { return m_gate.Ticket(); }
  void ParkUntilResumed(unsigned ticket) { m_gate.ParkUntilResumed(ticket); }
  void CheckGate() { m_gate.CheckGate(); }

protected:
  // Wakes waits of the thread that the gate does not know (a graph's completion wait).
  virtual void OnTerminate() {}

private:
  static DWORD WINAPI ThreadProc(LPVOID parameter) {
    auto* self = static_cast<CThreadImpl*>(parameter);
    if (self->m_gate.StopRequested()) return 0;
    return static_cast<DWORD>(static_cast<T*>(self)->Run());
  }

  void StartOnce() {
    std::lock_guard<std::mutex> guard(m_startLock);
    if (!m_started && this->m_hThread) {
      m_started = true;
      ResumeThread(this->m_hThread);
    }
  }

  ThreadGate m_gate;
  std::mutex m_startLock;
  bool m_started = false;
  bool m_terminated = false;
};
