// Kernel objects behind HANDLEs (platform-internal); the handle table that names them is
// handles.h. Other services add their own kinds by deriving from KernelObject.
//
// Waitable objects answer Poll() under their own lock. The wait loop (handles.cpp)
// sleeps on the objects' wake words: a 32-bit counter that every state change bumps
// and futex-wakes. A word may live in shared memory (named objects), so a change in
// one process wakes a waiter in another.
#pragma once

#include <windef.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

using WakeWord = std::atomic<uint32_t>;

// Bumps `word` and wakes every thread (of any process) sleeping on it.
void WakeAll(WakeWord* word);

// The word of objects that live only in this process (unnamed events and mutexes,
// threads, child processes).
WakeWord* LocalWakeWord();

enum class PollResult { NotReady, Signalled, Abandoned };

class KernelObject {
 public:
  virtual ~KernelObject() = default;

  virtual bool IsWaitable() const { return false; }

  // Waitable objects only. Lock()/Unlock() guard the state Poll() reads; Poll() runs
  // with the lock held and, when `take` is set, acquires the object for the calling
  // thread (takes mutex ownership, resets an auto-reset event).
  virtual void Lock() {}
  virtual void Unlock() {}
  virtual PollResult Poll(bool take) {
    (void)take;
    return PollResult::NotReady;
  }
  virtual WakeWord* Wake() { return LocalWakeWord(); }
  // True while the state can change without anyone bumping the wake word (a holder
  // that may die, a process we did not start), so waits re-check on a short period.
  virtual bool NeedsPolling() { return false; }
  // Lock order for waits on several objects at once, the same in every process:
  // shared objects first by their file identity, then this process's by address.
  virtual std::pair<int, uint64_t> LockOrder() { return {1, uint64_t(reinterpret_cast<uintptr_t>(this))}; }
};

// This thread's kernel id (GetCurrentThreadId).
DWORD CurrentThreadId();

// A name under which another process opens the event `event` (OpenEventA) and sets it; an unnamed event
// is given one, its handle unchanged (sync.cpp). Empty when `event` is no event. Threads already waiting
// on an unnamed event when it gets its name see a change only when their wait ends or re-checks.
std::string SharedEventName(HANDLE event);

}  // namespace platform
