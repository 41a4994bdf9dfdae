// The handle table and the waits.
//
//   1. handle table: NewHandle, ObjectFromHandle, CloseHandle
//   2. WaitForSingleObject / WaitForMultipleObjects
#include "platform/win32/kernel/handles.h"

#include "platform/win32/kernel/crash.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <vector>

#include <csignal>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform {

// Defined with the process and thread services: the objects behind the pseudo handles.
std::shared_ptr<KernelObject> CurrentProcessObject();
std::shared_ptr<KernelObject> CurrentThreadObject();

// A write to a pipe whose reader has gone fails on Windows; here it would end the process
// with SIGPIPE (a printf to a closed standard output, a socket the peer dropped). Ignored
// once for the process, before main; a handler the program set itself is left alone.
// Started processes get the default back (CreateProcessA).
namespace {
[[maybe_unused]] const bool g_brokenPipesFail = [] {
  struct sigaction current = {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
  return true;
}();
}  // namespace

// ---- 1. handle table ----

namespace {

// Handle values are small multiples of four, as on Windows; 0 and -1 are never used.
constexpr uintptr_t kHandleStep = 4;
constexpr uintptr_t kFirstHandle = 0x40;

struct HandleTable {
  std::mutex lock;
  std::vector<std::shared_ptr<KernelObject>> slots;
  std::vector<size_t> free;
};

// Never destroyed: worker threads may still close handles while the process exits.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

bool SlotOf(HANDLE handle, size_t* slot) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value < kFirstHandle || (value - kFirstHandle) % kHandleStep != 0) return false;
  *slot = (value - kFirstHandle) / kHandleStep;
  return true;
}

}  // namespace

HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  size_t slot;
  if (!table.free.empty()) {
    slot = table.free.back();
    table.free.pop_back();
    table.slots[slot] = std::move(object);
  } else {
    slot = table.slots.size();
    table.slots.push_back(std::move(object));
  }
  return reinterpret_cast<HANDLE>(kFirstHandle + slot * kHandleStep);
}

std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE handle) {
  if (handle == CurrentProcessPseudoHandle()) return CurrentProcessObject();
  if (handle == CurrentThreadPseudoHandle()) return CurrentThreadObject();
  size_t slot;
  if (!SlotOf(handle, &slot)) return nullptr;
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return slot < table.slots.size() ? table.slots[slot] : nullptr;
}

}  // namespace platform

using namespace platform;

BOOL CloseHandle(HANDLE hObject) {
  if (hObject == CurrentProcessPseudoHandle() || hObject == CurrentThreadPseudoHandle()) return TRUE;
  if (CrashCloseFile(hObject)) return TRUE;  // the crash path's file: no table lock there
  std::shared_ptr<KernelObject> dropped;  // released outside the table lock: closing may take file locks
  size_t slot;
  if (SlotOf(hObject, &slot)) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    if (slot < table.slots.size() && table.slots[slot]) {
      dropped = std::move(table.slots[slot]);
      table.slots[slot].reset();
      table.free.push_back(slot);
    }
  }
  if (!dropped) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// ---- 2. waits ----

namespace {

// Sleeps while `*word` still holds `seen`, at most `ms` milliseconds.
void SleepOnWord(WakeWord* word, uint32_t seen, uint32_t ms) {
  timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = long(ms % 1000) * 1000000L;
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, seen, &ts, nullptr, 0);
}

// Longest sleep between checks of a state nobody announces (a holder that died).
constexpr uint32_t kPollPeriodMs = 5;

DWORD WaitForObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects(count);
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = ObjectFromHandle(handles[i]);
    if (!objects[i] || !objects[i]->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }

  // Wait-all takes every lock at once, in one order shared by all processes.
  std::vector<size_t> lockOrder(count);
  for (size_t i = 0; i < count; ++i) lockOrder[i] = i;
  if (waitAll) {
    std::vector<std::pair<int, uint64_t>> keys(count);
    for (size_t i = 0; i < count; ++i) keys[i] = objects[i]->LockOrder();
    std::sort(lockOrder.begin(), lockOrder.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    for (size_t i = 1; i < count; ++i) {
      if (keys[lockOrder[i]] == keys[lockOrder[i - 1]]) {  // one object twice
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
    }
  }

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
  WakeWord* word = objects[0]->Wake();
  for (;;) {
    // Read the word before looking at the states: a change after this point bumps it,
    // so the sleep below returns at once instead of missing the change.
    const uint32_t seen = word->load(std::memory_order_acquire);
    bool poll = false;
    if (!waitAll) {
      for (DWORD i = 0; i < count; ++i) {
        KernelObject& object = *objects[i];
        object.Lock();
        PollResult result = object.Poll(true);
        if (result == PollResult::NotReady && object.NeedsPolling()) poll = true;
        object.Unlock();
        if (result == PollResult::Signalled) return WAIT_OBJECT_0 + i;
        if (result == PollResult::Abandoned) return WAIT_ABANDONED_0 + i;
      }
    } else {
      for (size_t i : lockOrder) objects[i]->Lock();
      bool all = true;
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->Poll(false) == PollResult::NotReady) {
          all = false;
          if (objects[i]->NeedsPolling()) poll = true;
        }
      }
      DWORD abandoned = count;
      if (all) {
        for (DWORD i = 0; i < count; ++i)
          if (objects[i]->Poll(true) == PollResult::Abandoned && abandoned == count) abandoned = i;
      }
      for (auto it = lockOrder.rbegin(); it != lockOrder.rend(); ++it) objects[*it]->Unlock();
      if (all) return abandoned == count ? WAIT_OBJECT_0 : WAIT_ABANDONED_0 + abandoned;
    }

    if (ms == 0) return WAIT_TIMEOUT;
    uint32_t sleepMs = UINT32_MAX;
    if (ms != INFINITE) {
      Clock::time_point now = Clock::now();
      if (now >= deadline) return WAIT_TIMEOUT;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      sleepMs = uint32_t(std::max<int64_t>(1, left));
    }
    for (DWORD i = 1; i < count && !poll; ++i)
      if (objects[i]->Wake() != word) poll = true;  // only the first object's word is slept on
    if (poll) sleepMs = std::min(sleepMs, kPollPeriodMs);
    SleepOnWord(word, seen, std::min<uint32_t>(sleepMs, 1000000));
  }
}

}  // namespace

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForObjects(1, &hHandle, false, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  return WaitForObjects(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}
