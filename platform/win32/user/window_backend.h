// The user layer's inside (platform-internal): the window back-end interface (X11 and headless) and
// what the window, message, input and cross-process parts of the layer ask of each other.
//
//   handles          HWND values: the process id in the high 32 bits, so they are unique across processes
//   window table     window.cpp
//   window list      window_registry.cpp: this user's top-level windows of every process
//   queues, timers   message.cpp, timer.cpp; the cross-process channel message_channel.cpp
//   input            input.cpp (activation, keys, mouse), cursor.cpp
//   back ends        window_headless.cpp, x11_backend.cpp (+ x11_monitors.cpp), msgbox_gtk.cpp
//
// Lock order: a queue's lock may be held while the window table's lock is taken, never the other way
// round; no lock is held while a window procedure runs or a back end is called.
#pragma once

#include <windows.h>

#include "platform/win32/user/monitors.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// ---- handles ----------------------------------------------------------------------------------------

// The desktop window: the same value in every process.
inline HWND DesktopWindowHandle() { return reinterpret_cast<HWND>(uintptr_t(0x10010)); }
// The process a window handle belongs to; 0 for the desktop window and values that are no window.
inline int ProcessOfWindow(HWND window) { return int(reinterpret_cast<uintptr_t>(window) >> 32); }
bool IsLocalWindow(HWND window);  // a handle this process made (alive or not)
// A number without process part above the layer's fixed handles (the desktop window and the desktop
// model, all below 0x200000): a window of another program, lent by number (an X window id). Whether it
// exists only the back end knows (WindowBackend::ForeignClientSize).
inline bool IsForeignWindowHandle(HWND window) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(window);
  return ProcessOfWindow(window) == 0 && value >= 0x200000;
}
// Posted by a back end to a window whose foreign parent went: the dispatch destroys the window on its
// own thread, as the parent's destruction would have. In the system range no system message uses.
constexpr UINT kForeignParentGoneMessage = 0x03F0;

// ---- window table (window.cpp) ------------------------------------------------------------------------

struct WindowSnapshot {
  HWND handle = nullptr;
  DWORD threadId = 0;  // the creating thread: its queue serves the window
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect = {0, 0, 0, 0};  // screen coordinates for top-level windows, parent client otherwise
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::string className;
  std::string text;
  bool visible = false;
  bool minimized = false;
  HCURSOR classCursor = nullptr;
  bool hasSurface = false;  // the back end shows it (see CreateSurface)
};

// A live window of this process; false otherwise.
bool SnapshotWindow(HWND window, WindowSnapshot* out);
WNDPROC WindowProcedure(HWND window);
DWORD WindowThreadId(HWND window);
// Top-level windows of this process in Z order.
std::vector<HWND> LocalTopLevelWindows();
// Client-area origin of a window in screen coordinates.
POINT ClientOrigin(HWND window);
// A back end moved or resized a top-level window (a window manager did): its client area on the screen.
void NoteWindowMoved(HWND window, const RECT& client);

// ---- this user's windows of every process (window_registry.cpp) ------------------------------------

struct PublishedWindow {
  HWND handle = nullptr;
  HWND parent = nullptr;  // child windows: the parent (of any process, or a desktop model window)
  int processId = 0;
  DWORD threadId = 0;
  uint64_t stamp = 0;  // creation order, newest largest
  std::string className;
  std::string title;
};

void PublishWindow(HWND window, DWORD threadId, const std::string& className, const std::string& title,
                   HWND parent = nullptr);
void RepublishTitle(HWND window, const std::string& title);
void UnpublishWindow(HWND window);
// Live windows of other processes (top-level ones and children), newest first; records of ended
// processes are removed on the way.
std::vector<PublishedWindow> OtherProcessWindows();
// A live window of another process.
bool FindPublishedWindow(HWND window, PublishedWindow* out);

// ---- queues (message.cpp, timer.cpp, message_channel.cpp) -----------------------------------------

struct QueueExtra {
  bool input = false;  // from a back end: updates the key state when taken, counts as user input
  char typed = 0;      // the character TranslateMessage makes of a key press
};

// Creates the calling thread's queue when it has none.
void EnsureThreadQueue();
// Posts to the queue of a local window's thread; false when the window or its thread is gone.
bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const QueueExtra& extra = {});
// The owner thread handles it as a sent message nobody waits for (the caller's own window: at once).
bool NotifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// System messages whose parameters point into the sender's memory: they cannot cross processes.
bool MessageCarriesPointer(UINT message, WPARAM wParam, LPARAM lParam);
// Timers of a queue (the thread `threadId`); see SetTimer.
UINT_PTR QueueSetTimer(DWORD threadId, HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
bool QueueKillTimer(DWORD threadId, HWND window, UINT_PTR id);
void KillWindowTimers(DWORD threadId, HWND window);
// True when the calling thread has a timer (window, id) whose procedure is `proc`.
bool IsTimerProcedure(HWND window, UINT_PTR id, TIMERPROC proc);

// For a GLib loop serving the calling thread's queue: whether it has something to retrieve now, else
// the milliseconds to its next timer (-1: none); and a function called, from any thread and under the
// queue's lock, whenever something arrives (null removes it).
bool QueueHasWork(int* timeoutMs);
// Runs on the calling thread each time it looks at its queue (the GTK thread serves work handed to
// it); null removes it.
void SetThreadPumpHook(void (*hook)());
void SetQueueWaker(void (*waker)(void*), void* data);

// Starts this process's receiving end (once); other processes post through it.
void StartChannel();
// Removes the channel file of a process id that no process has any more.
void ForgetChannel(int processId);
// Delivers to process `processId` (its window or HWND_BROADCAST); false when it does not listen.
bool SendThroughChannel(int processId, HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool notify);

// ---- input (input.cpp, cursor.cpp) -----------------------------------------------------------------

// The back ends' entry points; safe from any thread, never wait for the window's thread.
void DeliverKey(HWND window, UINT virtualKey, bool down, char typed, UINT scanCode, bool extended);
void DeliverMouseMove(HWND window, int x, int y);
void DeliverMouseButton(HWND window, UINT message, int x, int y);
// Wheel steps (+120 a notch away from the user, -120 towards): counted for the DirectInput mouse only.
void DeliverMouseWheel(int delta);
// The focus came to `window` (gained) or left it; toOtherProgram: no window of this process has it now.
void DeliverFocus(HWND window, bool gained, bool toOtherProgram);
// This program activates its window (shown, SetForegroundWindow): activation messages, no waiting.
void ActivateWindow(HWND window);
HWND ActiveWindow();
// A window is being destroyed: it is no longer active or focused.
void ForgetWindow(HWND window);
// The receiving thread takes an input message from its queue: key state, WM_SETCURSOR, WM_CHAR source.
void OnInputTaken(const MSG& msg, char typed);
// The character of a key press recorded when it was taken (TranslateMessage); false when unknown.
bool TypedCharacter(const MSG& msg, char* typed);
// The cursor as the program set it: visible when the counter is 0 or more and the cursor is not null.
bool CursorVisible();
// The cursor position the layer last saw or set (desktop coordinates), for MSG.pt.
POINT LastCursorPosition();
void NoteCursorPosition(POINT point);  // placed (SetCursorPos): no motion
void NotePointerSeen(POINT point);     // seen where the user put it: counts as motion
bool CursorPositionKnown();
// The mouse as DirectInput's system mouse reads it: motion and wheel steps since the last call (warps by
// SetCursorPos excluded) and the buttons held now.
struct MouseMotion {
  LONG dx = 0;
  LONG dy = 0;
  LONG dz = 0;
  bool left = false;
  bool right = false;
  bool middle = false;
};
MouseMotion TakeMouseMotion();
// The character a key types in the US layout with the calling thread's Shift, Caps Lock and Ctrl state.
char CharacterForKey(UINT virtualKey);

// ---- back ends ------------------------------------------------------------------------------------

// What a back end shows of a top-level window.
struct SurfaceState {
  RECT rect = {0, 0, 0, 0};  // screen coordinates
  DWORD style = 0;
  DWORD exStyle = 0;
  bool visible = false;
  bool minimized = false;
  std::string title;  // ANSI (CP_ACP)
  // A child of a desktop model window (behind the desktop icons), not a top-level window.
  bool desktopChild = false;
};

// ANSI texts (CP_ACP) for the display's libraries (ansi_text.cpp); Latin-1 turns what it lacks into '?'.
std::string AnsiToUtf8(const std::string& ansi);
std::string AnsiToLatin1(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);

// The client area of a surface on the screen (the rectangle without the frame of its style).
RECT ClientAreaOf(const SurfaceState& state);

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual bool IsHeadless() const = 0;
  // Monitors in the back end's coordinates, in display-device order.
  virtual std::vector<RawMonitor> QueryMonitors() = 0;
  // Top-level windows, children of a foreign window (WS_CHILD in the state, the rectangle in the
  // parent's client coordinates) and children of desktop model windows. `activate`: the window is
  // shown and takes the focus.
  virtual void CreateSurface(HWND window, const SurfaceState& state, bool activate) = 0;
  virtual void UpdateSurface(HWND window, const SurfaceState& state, bool activate) = 0;
  virtual void DestroySurface(HWND window) = 0;
  virtual void RaiseSurface(HWND window) = 0;
  virtual void ShowCursor(bool visible) = 0;
  // Desktop coordinates.
  virtual bool GetCursorPos(POINT* point) = 0;
  virtual bool SetCursorPos(POINT point) = 0;
  // The answer of a box nobody answered otherwise; `fallback` when no dialog can be shown.
  virtual int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type,
                             int fallback) = 0;
  // X11: the Window id of a top-level window and the Display*;
  // 0 / null headless.
  virtual unsigned long NativeWindow(HWND window) { (void)window; return 0; }
  // See NativeWindowArea below.
  virtual bool NativeArea(HWND window, RECT* area) { (void)window, (void)area; return false; }
  virtual void* NativeDisplay() { return nullptr; }
  // A foreign window's client size; false when it does not exist (headless: never).
  virtual bool ForeignClientSize(HWND foreign, LONG* width, LONG* height) {
    (void)foreign, (void)width, (void)height;
    return false;
  }
  // A paint cycle ended: `pixels` (0x00RRGGBB, top row first) are the window's client area now.
  virtual void PutPaintedPixels(HWND window, const DWORD* pixels, LONG width, LONG height) {
    (void)window, (void)pixels, (void)width, (void)height;
  }
  // Whether a wallpaper behind the desktop icons shows with composition on (desktop_model.cpp).
  virtual bool OffersComposition() { return true; }
  // The shell shows the plain desktop again (0x52C with 13, 1): what desktop children drew on the
  // desktop itself is cleared.
  virtual void RepaintDesktop() {}

  // See WatchNativeWindows below.
  void AddNativeWatcher(void* watcher, void (*closing)(void*, unsigned long));
  void RemoveNativeWatcher(void* watcher);

 protected:
  // A back end calls this just before it destroys a native window, with none of its locks held.
  void NativeWindowClosing(unsigned long window);

 private:
  std::mutex watchersLock_;  // also held while a watcher runs, so one removed is never called after
  std::vector<std::pair<void*, void (*)(void*, unsigned long)>> watchers_;
};

// Chosen at first use: X11 when $DISPLAY opens (unless $LUMIVALE_WINDOW_BACKEND is "headless"),
// headless otherwise.
WindowBackend& Backend();
std::unique_ptr<WindowBackend> CreateHeadlessBackend();
// The headless back end's monitors: $LUMIVALE_MONITORS, else (also when malformed, with a message)
// "1024x768@60".
std::vector<RawMonitor> HeadlessMonitors();
// Null when no display opens.
std::unique_ptr<WindowBackend> CreateX11Backend();
// msgbox_gtk.cpp: a modal GTK 3 message dialog on the GTK thread, transient for an owner that has a
// dialog view or an X window; -1 when GTK cannot start.
int ShowGtkMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);

// For the Direct3D layer's gl back end: the X Window of a top-level window (0 when none or headless)
// and the X Display* it lives on (null headless). A child of a desktop model window without a desktop
// layer to stack (no window manager offering one) gives a window of its own that shows only while a
// compositor runs; otherwise it draws into the root, which it shares with the desktop, and
// NativeWindowArea tells, frame by frame, where in the root the window lies.
unsigned long NativeWindowHandle(HWND window);
void* NativeDisplayHandle();
// For a window drawn into a part of the root now: true, with that part in root coordinates, empty while
// the window is hidden. False for a window that shows in its native window (draw its whole client area).
bool NativeWindowArea(HWND window, RECT* area);
// `closing(watcher, window)` runs on the destroying thread just before the X window `window` is
// destroyed: the server frees a GLX drawable together with its window, so destroying the drawable
// afterwards is an X error; the watcher lets go of it first. Never for the root, which stays.
// Unwatch before `watcher` goes.
void WatchNativeWindows(void* watcher, void (*closing)(void* watcher, unsigned long window));
void UnwatchNativeWindows(void* watcher);

}  // namespace platform
