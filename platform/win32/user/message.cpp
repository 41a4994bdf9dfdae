// Message queues: one per thread.
//
//   1. MessageQueue and the queue registry      thread id -> queue; a queue closes when its thread ends
//   2. sent messages                            handled by the owner inside its Get/Peek calls
//   3. retrieval                                PeekMessageA, GetMessageA, WaitMessage
//   4. posting and sending                      PostMessageA, PostThreadMessageA, SendMessageA,
//                                               SendNotifyMessageA, PostQuitMessage, broadcasts
//   5. translation and dispatch                 TranslateMessage, DispatchMessageA
//   6. timers of a queue                        used by SetTimer / KillTimer (timer.cpp)
//
// A queue holds posted messages and input in arrival order, messages sent by other threads, the quit
// flag and the thread's timers. Retrieval handles every sent message first, then takes the first
// posted message that passes the filter, then WM_QUIT, then the WM_TIMER of a due timer. A thread
// that sends to another thread waits on its own queue and handles messages sent to itself meanwhile,
// so two threads sending to each other do not deadlock.
#include "platform/win32/user/desktop_model.h"
#include "platform/win32/user/window_backend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Windows refuses posts beyond this many waiting messages.
constexpr size_t kMaxPosted = 10000;

// ---- 1. MessageQueue and the queue registry ----

struct MessageQueue;

struct SentMessage {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool notify = false;                   // nobody waits for the result
  std::shared_ptr<MessageQueue> sender;  // its lock guards `done` and `result`
  bool done = false;
  LRESULT result = 0;
};

struct QueuedMessage {
  MSG msg;
  QueueExtra extra;
};

struct Timer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  Clock::time_point due;
};

struct MessageQueue {
  DWORD threadId = 0;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<QueuedMessage> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool closed = false;  // its thread has ended
  void (*waker)(void*) = nullptr;  // also told when something arrives (a GLib loop serving the queue)
  void* wakerData = nullptr;
};

// Caller holds the queue's lock.
void Wake(MessageQueue& queue) {
  queue.wake.notify_all();
  if (queue.waker) queue.waker(queue.wakerData);
}

struct QueueRegistry {
  std::mutex lock;
  std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues;
  UINT_PTR nextThreadTimer = 1;
};

// Never destroyed: threads may close their queues while the process exits.
QueueRegistry& Registry() {
  static QueueRegistry* registry = new QueueRegistry;
  return *registry;
}

void Complete(const std::shared_ptr<SentMessage>& sent, LRESULT result) {
  if (sent->notify || !sent->sender) return;
  std::lock_guard<std::mutex> lock(sent->sender->lock);
  sent->result = result;
  sent->done = true;
  sent->sender->wake.notify_all();
}

void CloseQueue(const std::shared_ptr<MessageQueue>& queue) {
  {
    QueueRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.lock);
    auto found = registry.queues.find(queue->threadId);
    if (found != registry.queues.end() && found->second == queue) registry.queues.erase(found);
  }
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard<std::mutex> lock(queue->lock);
    queue->closed = true;
    pending.swap(queue->sent);
    queue->posted.clear();
    queue->timers.clear();
  }
  for (auto& sent : pending) Complete(sent, 0);  // senders stop waiting for a thread that is gone
}

struct ThreadQueue {
  std::shared_ptr<MessageQueue> queue;
  ~ThreadQueue() {
    if (queue) CloseQueue(queue);
  }
};
thread_local ThreadQueue t_queue;

std::shared_ptr<MessageQueue> OwnQueue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<MessageQueue>();
    queue->threadId = GetCurrentThreadId();
    QueueRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.lock);
    registry.queues[queue->threadId] = queue;
    t_queue.queue = queue;
  }
  return t_queue.queue;
}

std::shared_ptr<MessageQueue> QueueOf(DWORD threadId) {
  if (threadId == GetCurrentThreadId()) return OwnQueue();
  QueueRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.lock);
  auto found = registry.queues.find(threadId);
  return found == registry.queues.end() ? nullptr : found->second;
}

// The position the layer last saw: asking the back end here would start it from any post.
POINT CursorForMessage() { return LastCursorPosition(); }

bool Enqueue(MessageQueue& queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam, const QueueExtra& extra) {
  QueuedMessage entry;
  entry.msg = {window, message, wParam, lParam, GetTickCount(), CursorForMessage()};
  entry.extra = extra;
  std::lock_guard<std::mutex> lock(queue.lock);
  if (queue.closed) return false;
  // Mouse moves coalesce: only the latest position waits, as on Windows.
  if (extra.input && message == WM_MOUSEMOVE && !queue.posted.empty()) {
    QueuedMessage& last = queue.posted.back();
    if (last.extra.input && last.msg.message == WM_MOUSEMOVE && last.msg.hwnd == window && last.msg.wParam == wParam) {
      last = entry;
      Wake(queue);
      return true;
    }
  }
  if (queue.posted.size() >= kMaxPosted) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  queue.posted.push_back(entry);
  Wake(queue);
  return true;
}

// ---- 2. sent messages ----

LRESULT CallWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = WindowProcedure(window);
  return proc ? proc(window, message, wParam, lParam) : 0;
}

// Handles the messages other threads sent to this queue; true when there was one.
bool HandleSentMessages(MessageQueue& queue) {
  bool any = false;
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    {
      std::lock_guard<std::mutex> lock(queue.lock);
      if (queue.sent.empty()) return any;
      sent = queue.sent.front();
      queue.sent.pop_front();
    }
    any = true;
    Complete(sent, CallWindow(sent->window, sent->message, sent->wParam, sent->lParam));
  }
}

bool QueueSent(DWORD threadId, const std::shared_ptr<SentMessage>& sent) {
  std::shared_ptr<MessageQueue> target = QueueOf(threadId);
  if (!target) return false;
  std::lock_guard<std::mutex> lock(target->lock);
  if (target->closed) return false;
  target->sent.push_back(sent);
  Wake(*target);
  return true;
}

// ---- 3. retrieval ----

bool InRange(UINT message, UINT low, UINT high) { return (low == 0 && high == 0) || (message >= low && message <= high); }

bool WindowPasses(HWND window, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(LONG_PTR(-1))) return window == nullptr;
  return window == filter || (window && IsChild(filter, window));
}

// The core of PeekMessageA / GetMessageA / WaitMessage. `remove`: take the message out; `wait`: sleep
// until one passes the filter. False only when not waiting and nothing passes.
thread_local void (*t_pumpHook)() = nullptr;

bool Retrieve(MSG* out, QueueExtra* extra, HWND filter, UINT low, UINT high, bool remove, bool wait) {
  std::shared_ptr<MessageQueue> queue = OwnQueue();
  for (;;) {
    if (t_pumpHook) t_pumpHook();
    HandleSentMessages(*queue);
    std::unique_lock<std::mutex> lock(queue->lock);
    if (!queue->sent.empty()) continue;

    for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
      if (!InRange(it->msg.message, low, high) || !WindowPasses(it->msg.hwnd, filter)) continue;
      *out = it->msg;
      *extra = it->extra;
      if (remove) queue->posted.erase(it);
      return true;
    }
    if (queue->quit && InRange(WM_QUIT, low, high)) {
      *out = {nullptr, WM_QUIT, WPARAM(queue->quitCode), 0, GetTickCount(), CursorForMessage()};
      *extra = {};
      if (remove) queue->quit = false;
      return true;
    }
    Clock::time_point now = Clock::now(), next = Clock::time_point::max();
    Timer* due = nullptr;
    if (InRange(WM_TIMER, low, high)) {
      for (Timer& timer : queue->timers) {
        if (!WindowPasses(timer.window, filter)) continue;
        if (timer.due <= now && (!due || timer.due < due->due)) due = &timer;
        next = std::min(next, timer.due);
      }
    }
    if (due) {
      *out = {due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), GetTickCount(), CursorForMessage()};
      *extra = {};
      if (remove) due->due = now + std::chrono::milliseconds(due->elapse);
      return true;
    }
    if (!wait) return false;
    if (next == Clock::time_point::max())
      queue->wake.wait(lock);
    else
      queue->wake.wait_until(lock, next);
  }
}

bool CheckFilter(HWND filter) {
  if (!filter || filter == reinterpret_cast<HWND>(LONG_PTR(-1))) return true;
  if (IsLocalWindow(filter) && IsWindow(filter)) return true;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

}  // namespace

void EnsureThreadQueue() { OwnQueue(); }

bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const QueueExtra& extra) {
  DWORD threadId = WindowThreadId(window);
  if (!threadId) return false;
  std::shared_ptr<MessageQueue> queue = QueueOf(threadId);
  return queue && Enqueue(*queue, window, message, wParam, lParam, extra);
}

bool NotifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD threadId = WindowThreadId(window);
  if (!threadId) return false;
  if (threadId == GetCurrentThreadId()) {
    CallWindow(window, message, wParam, lParam);
    return true;
  }
  auto sent = std::make_shared<SentMessage>();
  *sent = {window, message, wParam, lParam, true, nullptr, false, 0};
  return QueueSent(threadId, sent);
}

bool MessageCarriesPointer(UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_SETTINGCHANGE:
    case WM_GETMINMAXINFO:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_COPYDATA:
    case WM_NOTIFY:
    case WM_HELP:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case WM_NCCALCSIZE:
    case WM_TIMER:
    case WM_POWERBROADCAST:
    case WM_DEVICECHANGE:
      return lParam != 0;
    default:
      return false;
  }
}

}  // namespace platform

using namespace platform;

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!CheckFilter(hWnd)) return FALSE;
  QueueExtra extra;
  bool remove = (wRemoveMsg & PM_REMOVE) != 0;
  if (!Retrieve(lpMsg, &extra, hWnd, wMsgFilterMin, wMsgFilterMax, remove, false)) return FALSE;
  if (remove && extra.input) OnInputTaken(*lpMsg, extra.typed);
  return TRUE;
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!CheckFilter(hWnd)) return -1;
  QueueExtra extra;
  Retrieve(lpMsg, &extra, hWnd, wMsgFilterMin, wMsgFilterMax, true, true);
  if (extra.input) OnInputTaken(*lpMsg, extra.typed);
  return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage() {
  MSG msg;
  QueueExtra extra;
  return Retrieve(&msg, &extra, nullptr, 0, 0, false, true) ? TRUE : FALSE;
}

// ---- 4. posting and sending ------------------------------------------------------------------------------

namespace {

// Processes (other than this one) that have top-level windows.
std::set<int> OtherWindowProcesses() {
  std::set<int> processes;
  for (const PublishedWindow& window : OtherProcessWindows()) processes.insert(window.processId);
  return processes;
}

// HWND_BROADCAST to the other processes' windows; a message that carries a pointer stays in this process.
void BroadcastToOtherProcesses(UINT Msg, WPARAM wParam, LPARAM lParam, bool notify) {
  if (MessageCarriesPointer(Msg, wParam, lParam)) return;
  for (int process : OtherWindowProcesses()) SendThroughChannel(process, HWND_BROADCAST, Msg, wParam, lParam, notify);
}

// The process of another process's window, when the message may cross to it; 0 (last error set) otherwise.
int OtherProcessTarget(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  PublishedWindow published;
  if (!FindPublishedWindow(hWnd, &published)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (MessageCarriesPointer(Msg, wParam, lParam)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return 0;
  }
  return published.processId;
}

// PostMessageA / SendNotifyMessageA to another process's window, through its channel.
BOOL DeliverToOtherProcess(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, bool notify) {
  if (IsDesktopModelHandle(hWnd) && IsWindow(hWnd)) {
    DesktopModelMessage(hWnd, Msg, wParam, lParam);
    return TRUE;
  }
  int process = OtherProcessTarget(hWnd, Msg, wParam, lParam);
  if (!process) return FALSE;
  if (!SendThroughChannel(process, hWnd, Msg, wParam, lParam, notify)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!hWnd) return PostThreadMessageA(GetCurrentThreadId(), Msg, wParam, lParam);
  if (hWnd == HWND_BROADCAST) {
    for (HWND window : LocalTopLevelWindows()) PostToWindow(window, Msg, wParam, lParam);
    BroadcastToOtherProcesses(Msg, wParam, lParam, false);
    return TRUE;
  }
  if (IsLocalWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return PostToWindow(hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
  }
  return DeliverToOtherProcess(hWnd, Msg, wParam, lParam, false);
}

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<MessageQueue> queue = QueueOf(idThread);
  if (!queue || !Enqueue(*queue, nullptr, Msg, wParam, lParam, {})) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) {
    for (HWND window : LocalTopLevelWindows()) SendMessageA(window, Msg, wParam, lParam);
    BroadcastToOtherProcesses(Msg, wParam, lParam, true);
    return 0;
  }
  if (IsDesktopModelHandle(hWnd) && IsWindow(hWnd)) return DesktopModelMessage(hWnd, Msg, wParam, lParam);
  if (!IsLocalWindow(hWnd)) {
    // Another process's window: delivered without waiting; only integer parameters cross.
    if (int process = OtherProcessTarget(hWnd, Msg, wParam, lParam))
      SendThroughChannel(process, hWnd, Msg, wParam, lParam, true);
    return 0;
  }
  DWORD threadId = WindowThreadId(hWnd);
  if (!threadId) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (threadId == GetCurrentThreadId()) return CallWindow(hWnd, Msg, wParam, lParam);

  std::shared_ptr<MessageQueue> own = OwnQueue();
  auto sent = std::make_shared<SentMessage>();
  *sent = {hWnd, Msg, wParam, lParam, false, own, false, 0};
  if (!QueueSent(threadId, sent)) return 0;  // the owner's thread has ended
  for (;;) {
    HandleSentMessages(*own);
    std::unique_lock<std::mutex> lock(own->lock);
    if (sent->done) return sent->result;
    if (!own->sent.empty()) continue;
    own->wake.wait(lock);
  }
}

BOOL SendNotifyMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) {
    for (HWND window : LocalTopLevelWindows()) NotifyWindow(window, Msg, wParam, lParam);
    BroadcastToOtherProcesses(Msg, wParam, lParam, true);
    return TRUE;
  }
  if (IsLocalWindow(hWnd)) {
    if (NotifyWindow(hWnd, Msg, wParam, lParam)) return TRUE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return DeliverToOtherProcess(hWnd, Msg, wParam, lParam, true);
}

bool platform::QueueHasWork(int* timeoutMs) {
  std::shared_ptr<MessageQueue> queue = OwnQueue();
  std::lock_guard<std::mutex> lock(queue->lock);
  *timeoutMs = -1;
  if (!queue->sent.empty() || !queue->posted.empty() || queue->quit) return true;
  Clock::time_point now = Clock::now();
  for (const Timer& timer : queue->timers) {
    if (timer.due <= now) return true;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(timer.due - now).count();
    if (*timeoutMs < 0 || wait < *timeoutMs) *timeoutMs = int(std::min<decltype(wait)>(wait, 1 << 30));
  }
  return false;
}

void platform::SetThreadPumpHook(void (*hook)()) { t_pumpHook = hook; }

void platform::SetQueueWaker(void (*waker)(void*), void* data) {
  std::shared_ptr<MessageQueue> queue = OwnQueue();
  std::lock_guard<std::mutex> lock(queue->lock);
  queue->waker = waker;
  queue->wakerData = data;
}

void PostQuitMessage(int nExitCode) {
  std::shared_ptr<MessageQueue> queue = OwnQueue();
  std::lock_guard<std::mutex> lock(queue->lock);
  queue->quit = true;
  queue->quitCode = nExitCode;
  Wake(*queue);
}

// ---- 5. translation and dispatch -------------------------------------------------------------------------

BOOL TranslateMessage(const MSG* lpMsg) {
  if (!lpMsg) return FALSE;
  UINT message = lpMsg->message;
  if (message != WM_KEYDOWN && message != WM_KEYUP && message != WM_SYSKEYDOWN && message != WM_SYSKEYUP) return FALSE;
  if (message == WM_KEYUP || message == WM_SYSKEYUP) return TRUE;
  char typed = 0;
  if (!TypedCharacter(*lpMsg, &typed)) typed = CharacterForKey(UINT(lpMsg->wParam));
  if (!typed) return TRUE;
  // The character is the next message the thread takes.
  std::shared_ptr<MessageQueue> queue = OwnQueue();
  QueuedMessage entry;
  entry.msg = {lpMsg->hwnd, UINT(message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR), WPARAM(BYTE(typed)), lpMsg->lParam,
               lpMsg->time, lpMsg->pt};
  std::lock_guard<std::mutex> lock(queue->lock);
  queue->posted.push_front(entry);
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    // Only a procedure a timer of this thread registered is called: a posted WM_TIMER cannot name code.
    TIMERPROC proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
    if (IsTimerProcedure(lpMsg->hwnd, lpMsg->wParam, proc)) proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
    return 0;
  }
  if (!lpMsg->hwnd) return 0;
  if (lpMsg->message == kForeignParentGoneMessage && IsForeignWindowHandle(GetParent(lpMsg->hwnd)))
    return DestroyWindow(lpMsg->hwnd);
  WNDPROC proc = WindowProcedure(lpMsg->hwnd);
  if (!proc) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// ---- 6. timers of a queue --------------------------------------------------------------------------------

namespace platform {

UINT_PTR QueueSetTimer(DWORD threadId, HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::shared_ptr<MessageQueue> queue = QueueOf(threadId);
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return 0;
  }
  elapse = std::min<UINT>(std::max<UINT>(elapse, USER_TIMER_MINIMUM), USER_TIMER_MAXIMUM);
  Clock::time_point due = Clock::now() + std::chrono::milliseconds(elapse);
  if (!window) {
    // A thread timer keeps its id only when it names one of the thread's timers.
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(queue->lock);
      for (const Timer& timer : queue->timers) known |= !timer.window && timer.id == id;
    }
    if (!known || id == 0) {
      QueueRegistry& registry = Registry();
      std::lock_guard<std::mutex> lock(registry.lock);
      id = registry.nextThreadTimer++;
    }
  }
  std::lock_guard<std::mutex> lock(queue->lock);
  if (queue->closed) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return 0;
  }
  for (Timer& timer : queue->timers) {
    if (timer.window == window && timer.id == id) {
      timer.elapse = elapse;
      timer.proc = proc;
      timer.due = due;
      Wake(*queue);
      return window && id == 0 ? 1 : id;
    }
  }
  Timer timer;
  timer.window = window;
  timer.id = id;
  timer.elapse = elapse;
  timer.proc = proc;
  timer.due = due;
  queue->timers.push_back(timer);
  Wake(*queue);
  return window && id == 0 ? 1 : id;
}

bool QueueKillTimer(DWORD threadId, HWND window, UINT_PTR id) {
  std::vector<std::shared_ptr<MessageQueue>> queues;
  if (threadId) {
    if (std::shared_ptr<MessageQueue> queue = QueueOf(threadId)) queues.push_back(queue);
  } else {
    // Thread timer ids are unique in the process: look in every queue.
    QueueRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.lock);
    for (auto& entry : registry.queues) queues.push_back(entry.second);
  }
  for (auto& queue : queues) {
    std::lock_guard<std::mutex> lock(queue->lock);
    auto found = std::find_if(queue->timers.begin(), queue->timers.end(),
                              [&](const Timer& timer) { return timer.window == window && timer.id == id; });
    if (found != queue->timers.end()) {
      queue->timers.erase(found);
      return true;
    }
  }
  return false;
}

void KillWindowTimers(DWORD threadId, HWND window) {
  std::shared_ptr<MessageQueue> queue = QueueOf(threadId);
  if (!queue) return;
  std::lock_guard<std::mutex> lock(queue->lock);
  queue->timers.erase(std::remove_if(queue->timers.begin(), queue->timers.end(),
                                     [&](const Timer& timer) { return timer.window == window; }),
                      queue->timers.end());
}

bool IsTimerProcedure(HWND window, UINT_PTR id, TIMERPROC proc) {
  std::shared_ptr<MessageQueue> queue = OwnQueue();
  std::lock_guard<std::mutex> lock(queue->lock);
  for (const Timer& timer : queue->timers)
    if (timer.window == window && timer.id == id && timer.proc == proc) return true;
  return false;
}

}  // namespace platform
