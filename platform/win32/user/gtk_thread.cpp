// The GTK thread: one per process. The first DialogBoxParamA makes its own thread that thread; a box
// asked for before any dialog starts a thread of the layer's own. Other threads hand their GTK work
// to it and wait. GTK may not change the process locale (numbers keep printing with a '.').
//
// On an adopted thread a modal loop is a GLib main loop with the thread's message queue as one of its
// sources: the queue wakes the loop when something arrives, so nothing polls. Outside modal loops the
// thread serves work handed to it whenever it looks at its queue (a WM_NULL wakes it).
#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/window_backend.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct GtkThreadState {
  std::mutex lock;
  std::condition_variable changed;
  enum class Phase { None, Starting, Ready, Failed } phase = Phase::None;
  std::thread::id thread;
  DWORD threadId = 0;  // the GTK thread's queue, woken when work is handed to an adopted thread
  bool adopted = false;
};

thread_local bool t_inModalLoop = false;
thread_local HWND t_modalDialog = nullptr;  // the innermost modal dialog of this thread

// On an adopted GTK thread outside a modal loop: work handed to it runs whenever it looks at its queue.
void PumpGtk() {
  if (t_inModalLoop) return;
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

GtkThreadState& State() {
  static GtkThreadState* state = new GtkThreadState;
  return *state;
}

bool StartGtk() {
  gtk_disable_setlocale();
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

// Starts GTK when nobody has: on this thread when `adopt`, else on a thread of the layer's own.
bool EnsureGtkThread(bool adopt) {
  GtkThreadState& state = State();
  std::unique_lock<std::mutex> lock(state.lock);
  state.changed.wait(lock, [&] { return state.phase != GtkThreadState::Phase::Starting; });
  if (state.phase == GtkThreadState::Phase::Ready) return true;
  if (state.phase == GtkThreadState::Phase::Failed) return false;
  state.phase = GtkThreadState::Phase::Starting;
  if (adopt) {
    lock.unlock();
    bool ok = StartGtk();
    lock.lock();
    state.thread = std::this_thread::get_id();
    state.threadId = GetCurrentThreadId();
    state.adopted = true;
    if (ok) SetThreadPumpHook(PumpGtk);
    state.phase = ok ? GtkThreadState::Phase::Ready : GtkThreadState::Phase::Failed;
    state.changed.notify_all();
    return ok;
  }
  std::thread([] {
    bool ok = StartGtk();
    GtkThreadState& shared = State();
    {
      std::lock_guard<std::mutex> guard(shared.lock);
      shared.thread = std::this_thread::get_id();
      shared.phase = ok ? GtkThreadState::Phase::Ready : GtkThreadState::Phase::Failed;
      shared.changed.notify_all();
    }
    if (ok) gtk_main();
  }).detach();
  state.changed.wait(lock, [&] { return state.phase != GtkThreadState::Phase::Starting; });
  return state.phase == GtkThreadState::Phase::Ready;
}

struct MarshalledCall {
  const std::function<void()>* work;
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
};

gboolean RunMarshalled(gpointer data) {
  MarshalledCall* call = static_cast<MarshalledCall*>(data);
  (*call->work)();
  std::lock_guard<std::mutex> lock(call->lock);
  call->finished = true;
  call->done.notify_all();
  return G_SOURCE_REMOVE;
}

// ---- the queue as a GLib source ----

struct QueueSource {
  GSource source;
};

gboolean QueuePrepare(GSource*, gint* timeout) {
  int wait = -1;
  bool ready = QueueHasWork(&wait);
  *timeout = ready ? 0 : wait;
  return ready;
}

gboolean QueueCheck(GSource*) {
  int wait;
  return QueueHasWork(&wait);
}

gboolean QueueDispatch(GSource* source, GSourceFunc, gpointer) {
  (void)source;
  // The innermost dialog takes the message, whichever loop's source runs.
  HWND dialog = t_modalDialog;
  MSG msg;
  // One message per dispatch, so an ended dialog stops taking the next ones.
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) HandleModalMessage(dialog, msg);
  return G_SOURCE_CONTINUE;
}

GSourceFuncs kQueueFuncs = {QueuePrepare, QueueCheck, QueueDispatch, nullptr, nullptr, nullptr};

void WakeContext(void*) { g_main_context_wakeup(nullptr); }

}  // namespace

bool AdoptGtkThread() {
  if (!EnsureGtkThread(true)) return false;
  return IsGtkThread();
}

bool IsGtkThread() {
  GtkThreadState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  return state.phase == GtkThreadState::Phase::Ready && state.thread == std::this_thread::get_id();
}

bool RunOnGtkThread(const std::function<void()>& work) {
  if (!EnsureGtkThread(false)) return false;
  if (IsGtkThread()) {
    work();
    return true;
  }
  MarshalledCall call;
  call.work = &work;
  g_main_context_invoke(nullptr, RunMarshalled, &call);
  DWORD adoptedThread = 0;
  {
    GtkThreadState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.adopted) adoptedThread = state.threadId;
  }
  if (adoptedThread) PostThreadMessageA(adoptedThread, WM_NULL, 0, 0);  // wakes it in GetMessageA
  std::unique_lock<std::mutex> lock(call.lock);
  call.done.wait(lock, [&] { return call.finished; });
  return true;
}

void RunGtkModalLoop(HWND dialog) {
  QueueSource* source = reinterpret_cast<QueueSource*>(g_source_new(&kQueueFuncs, sizeof(QueueSource)));
  g_source_attach(&source->source, nullptr);
  SetQueueWaker(WakeContext, nullptr);
  bool outer = t_inModalLoop;
  HWND outerDialog = t_modalDialog;
  t_inModalLoop = true;
  t_modalDialog = dialog;
  while (!ModalLoopDone(dialog)) g_main_context_iteration(nullptr, TRUE);
  t_modalDialog = outerDialog;
  t_inModalLoop = outer;
  if (!outer) SetQueueWaker(nullptr, nullptr);
  g_source_destroy(&source->source);
  g_source_unref(&source->source);
}

}  // namespace platform
