// Input: what the back ends deliver, activation and focus, the key state of the receiving thread.
//
//   1. process-wide input state     active and focus window, the keys held as the back end saw them,
//                                   the last input time and cursor position
//   2. delivery                     DeliverKey / DeliverMouseMove / DeliverMouseButton / DeliverMouseWheel /
//                                   DeliverFocus
//   3. activation                   ActivateWindow, ForgetWindow, GetFocus
//   4. taking input from a queue    the thread's key state, WM_SETCURSOR, the typed character
//   5. GetLastInputInfo and the test API (<lumivale/user_testhooks.h>)
//
// Input messages are posted; activation messages are sent without waiting (SendNotifyMessageA
// semantics), so a back end's event thread never blocks on a busy window.
#include "platform/win32/user/window_backend.h"
#include "platform/win32/kernel/proc_info.h"

#include <lumivale/user_testhooks.h>

#include <cstring>
#include <mutex>

#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

// ---- 1. process-wide input state ----

struct InputState {
  std::mutex lock;
  HWND active = nullptr;
  HWND focus = nullptr;
  bool appActive = false;
  bool keys[256] = {};  // held as delivered (decides WM_SYSKEYDOWN, bit 30, MK_* flags)
  bool sawInput = false;
  DWORD lastInput = 0;
  POINT cursor = {0, 0};
  bool cursorKnown = false;  // input or SetCursorPos placed it
  LONG motionX = 0, motionY = 0;  // mouse motion not yet taken (TakeMouseMotion)
  LONG wheel = 0;                 // wheel steps not yet taken, 120 per notch
};

// The state is allocated once and never deleted, so it stays usable during static destruction at
// process exit.
InputState& State() {
  static InputState* state = new InputState;
  return *state;
}

void NoteInput() {
  InputState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  state.sawInput = true;
  state.lastInput = GetTickCount();
}

// Folds the left and right modifier keys into VK_SHIFT, VK_CONTROL and VK_MENU. Right Ctrl and
// right Alt also set *extended, which becomes lParam bit 24. For example, VK_RCONTROL returns
// VK_CONTROL with extended set. The left keys leave extended as the caller gave it.
UINT GenericKey(UINT virtualKey, bool* extended) {
  switch (virtualKey) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
      return VK_CONTROL;
    case VK_RCONTROL:
      *extended = true;
      return VK_CONTROL;
    case VK_LMENU:
      return VK_MENU;
    case VK_RMENU:
      *extended = true;
      return VK_MENU;
    default:
      return virtualKey;
  }
}

// The MK_* flags come from the table of delivered keys, so a button or modifier held during a move
// shows in wParam.
WPARAM MouseKeyFlags(const InputState& state) {
  WPARAM flags = 0;
  if (state.keys[VK_LBUTTON]) flags |= MK_LBUTTON;
  if (state.keys[VK_RBUTTON]) flags |= MK_RBUTTON;
  if (state.keys[VK_MBUTTON]) flags |= MK_MBUTTON;
  if (state.keys[VK_SHIFT]) flags |= MK_SHIFT;
  if (state.keys[VK_CONTROL]) flags |= MK_CONTROL;
  return flags;
}

// The US layout: the character of a key, with Shift, Caps Lock and Ctrl as given.
char UsCharacter(UINT vk, bool shift, bool capsLock, bool control) {
  // For letters, Ctrl gives control codes 1 to 26, so 'C' with Ctrl gives 3. Otherwise Shift XOR
  // Caps Lock picks the case, so Shift with Caps Lock on gives lowercase.
  if (vk >= 'A' && vk <= 'Z') {
    if (control) return char(vk - 'A' + 1);
    bool upper = shift != capsLock;
    return char(upper ? vk : vk - 'A' + 'a');
  }
  // With Ctrl, every key other than a letter yields nothing, except Return, which gives '\n'
  // instead of '\r'.
  if (control) return vk == VK_RETURN ? '\n' : 0;
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : char(vk);
  // Numpad digits ignore Shift.
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return char('0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return '\b';
    case VK_TAB: return '\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    case VK_OEM_1: return shift ? ':' : ';';
    case VK_OEM_PLUS: return shift ? '+' : '=';
    case VK_OEM_COMMA: return shift ? '<' : ',';
    case VK_OEM_MINUS: return shift ? '_' : '-';
    case VK_OEM_PERIOD: return shift ? '>' : '.';
    case VK_OEM_2: return shift ? '?' : '/';
    case VK_OEM_3: return shift ? '~' : '`';
    case VK_OEM_4: return shift ? '{' : '[';
    case VK_OEM_5: return shift ? '|' : '\\';
    case VK_OEM_6: return shift ? '}' : ']';
    case VK_OEM_7: return shift ? '"' : '\'';
    default: return 0;
  }
}

// ---- 4. the key message a thread took last, for TranslateMessage ----

struct TakenKey {
  MSG msg = {};
  char typed = 0;
  bool valid = false;
};
// Kept per thread because TranslateMessage must match the key message that this same thread took
// from its queue.
thread_local TakenKey t_takenKey;

// Bit 7 holds the down state. Bit 0 flips only on a fresh press, so a repeated down with bit 7
// already set leaves it alone. Example: 0x00 pressed becomes 0x81, released becomes 0x01, pressed
// again becomes 0x80.
void SetThreadKey(BYTE* keys, UINT vk, bool down) {
  if (down && !(keys[vk] & 0x80)) keys[vk] ^= 0x01;  // each press toggles
  keys[vk] = BYTE(down ? (keys[vk] | 0x80) : (keys[vk] & ~0x80));
}

}  // namespace

// ---- 2. delivery ----

void DeliverKey(HWND window, UINT virtualKey, bool down, char typed, UINT scanCode, bool extended) {
  // The keys table has 256 entries; key 0 and key 255 are dropped here before any state changes.
  if (virtualKey == 0 || virtualKey > 254) return;
  NoteInput();
  UINT vk = GenericKey(virtualKey, &extended);
  LPARAM lParam;
  UINT message;
  {
    InputState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    // The previous state is read before the update so that bit 30 can mark an autorepeated down.
    bool wasDown = state.keys[vk];
    state.keys[vk] = down;
    // The specific key, such as VK_LSHIFT, is tracked as well as its generic key.
    if (virtualKey != vk) state.keys[virtualKey] = down;
    bool alt = state.keys[VK_MENU], control = state.keys[VK_CONTROL];
    // Alt+F4 down gives WM_SYSKEYDOWN. Ctrl+Alt+A gives WM_KEYDOWN, because Ctrl is held. Alt
    // itself and F10 are always system keys.
    bool system = (alt && !control) || vk == VK_MENU || vk == VK_F10;
    message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Bits 0 to 15 hold a repeat count of 1 and bits 16 to 23 the low byte of the scan code. Bit
    // 29 is set while Alt is held. Bit 30 is set for a repeat and for every release. Bit 31 is set
    // only on release.
    uint32_t bits = 1 | ((scanCode & 0xFF) << 16) | (extended ? 1u << 24 : 0) | (alt ? 1u << 29 : 0) |
                    ((wasDown || !down) ? 1u << 30 : 0) | (down ? 0 : 1u << 31);
    lParam = LPARAM(LONG(bits));
    // When the back end gives no character, one is derived with Caps Lock off, and Ctrl counts
    // only without Alt.
    if (down && !typed) typed = UsCharacter(vk, state.keys[VK_SHIFT], false, control && !alt);
  }
  QueueExtra extra;
  extra.input = true;
  // Only key downs carry a character, for TranslateMessage to find later.
  extra.typed = down ? typed : 0;
  PostToWindow(window, message, vk, lParam, extra);
}

void DeliverMouseMove(HWND window, int x, int y) {
  NoteInput();
  POINT origin = ClientOrigin(window);
  POINT point = {origin.x + x, origin.y + y};
  WPARAM flags;
  // This is called before taking the lock because NotePointerSeen takes the same non-recursive
  // mutex itself.
  NotePointerSeen(point);
  {
    InputState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    flags = MouseKeyFlags(state);
  }
  QueueExtra extra;
  extra.input = true;
  // x and y stay client-relative. The SHORT casts keep negative coordinates sign-extended within
  // each half of lParam.
  PostToWindow(window, WM_MOUSEMOVE, flags, MAKELPARAM(SHORT(x), SHORT(y)), extra);
}

// Wheel steps only feed the DirectInput mouse; no window message is posted for them.
void DeliverMouseWheel(int delta) {
  NoteInput();
  InputState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  // Wheel steps accumulate until taken. For example, two notches of -120 each leave -240 for
  // TakeMouseMotion.
  state.wheel += delta;
}

void DeliverMouseButton(HWND window, UINT message, int x, int y) {
  UINT vk;
  bool down;
  switch (message) {
    case WM_LBUTTONDOWN: vk = VK_LBUTTON; down = true; break;
    case WM_LBUTTONUP: vk = VK_LBUTTON; down = false; break;
    case WM_RBUTTONDOWN: vk = VK_RBUTTON; down = true; break;
    case WM_RBUTTONUP: vk = VK_RBUTTON; down = false; break;
    case WM_MBUTTONDOWN: vk = VK_MBUTTON; down = true; break;
    case WM_MBUTTONUP: vk = VK_MBUTTON; down = false; break;
    // Other messages are ignored without counting as input.
    default: return;
  }
  NoteInput();
  POINT origin = ClientOrigin(window);
  NotePointerSeen({origin.x + x, origin.y + y});
  WPARAM flags;
  {
    InputState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    // The button is updated before the flags are built, so a down message includes its own MK_*
    // flag and an up message excludes it.
    state.keys[vk] = down;
    flags = MouseKeyFlags(state);
  }
  QueueExtra extra;
  extra.input = true;
  PostToWindow(window, message, flags, MAKELPARAM(SHORT(x), SHORT(y)), extra);
}

void DeliverFocus(HWND window, bool gained, bool toOtherProgram) {
  if (gained) {
    ActivateWindow(window);
    return;
  }
  // When another of our windows takes focus, its DeliverFocus(gained) calls ActivateWindow, which
  // sends the deactivation and kill-focus messages to the old window.
  if (!toOtherProgram) return;  // another window of ours takes it: its own arrival says so
  HWND active, focus;
  {
    InputState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    // If the program is already inactive, returning here avoids sending the deactivation messages
    // twice.
    if (!state.appActive) return;
    active = state.active;
    focus = state.focus;
    state.active = state.focus = nullptr;
    state.appActive = false;
    memset(state.keys, 0, sizeof state.keys);  // releases go to the other program
  }
  if (active) {
    // lParam is 0 because the newly active window does not belong to this program.
    NotifyWindow(active, WM_ACTIVATE, WA_INACTIVE, 0);
    NotifyWindow(active, WM_ACTIVATEAPP, FALSE, 0);
  }
  if (focus) NotifyWindow(focus, WM_KILLFOCUS, 0, 0);
}

// ---- 3. activation ----

void ActivateWindow(HWND window) {
  WindowSnapshot snapshot;
  // Windows that are unknown, hidden or children are never activated, and the call returns
  // silently.
  if (!SnapshotWindow(window, &snapshot) || !snapshot.visible || (snapshot.style & WS_CHILD)) return;
  HWND oldActive, oldFocus;
  bool wasAppActive;
  {
    InputState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    // Activating the window that is already active sends nothing.
    if (state.appActive && state.active == window) return;
    oldActive = state.active;
    oldFocus = state.focus;
    wasAppActive = state.appActive;
    state.active = state.focus = window;
    state.appActive = true;
  }
  // Notifications go out after the lock is released, because NotifyWindow calls the procedure
  // directly on its own thread, and that procedure may call GetFocus. The order is: old window
  // deactivated, old focus killed, WM_ACTIVATEAPP only if the program was inactive, new window
  // activated, focus set.
  if (oldActive) NotifyWindow(oldActive, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  if (oldFocus) NotifyWindow(oldFocus, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (!wasAppActive) NotifyWindow(window, WM_ACTIVATEAPP, TRUE, 0);
  NotifyWindow(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(oldActive));
  NotifyWindow(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(oldFocus), 0);
}

HWND ActiveWindow() {
  InputState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  return state.appActive ? state.active : nullptr;
}

// Drops a window's handle from the active and focus slots without sending any messages, so
// ActiveWindow and GetFocus never return it afterwards.
void ForgetWindow(HWND window) {
  InputState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  if (state.active == window) {
    state.active = nullptr;
    state.appActive = false;
  }
  if (state.focus == window) state.focus = nullptr;
}

POINT LastCursorPosition() {
  InputState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  return state.cursor;
}

void NoteCursorPosition(POINT point) {
  InputState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  state.cursor = point;
  state.cursorKnown = true;
}

// Example: with the cursor known at (100,100), a sighting at (110,95) adds +10 and -5 to the
// pending motion.
void NotePointerSeen(POINT point) {
  InputState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  // Motion counts from the last position seen or set, so a SetCursorPos warp adds none and the
  // travel between two sightings is the same whichever way it was seen.
  if (state.cursorKnown) {
    state.motionX += point.x - state.cursor.x;
    state.motionY += point.y - state.cursor.y;
  }
  state.cursor = point;
  state.cursorKnown = true;
}

// Reads and zeroes the motion and wheel totals in one locked step, so no delta arriving in between
// is lost. The button states come from the delivered key table.
MouseMotion TakeMouseMotion() {
  InputState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  MouseMotion motion;
  motion.dx = state.motionX;
  motion.dy = state.motionY;
  motion.dz = state.wheel;
  motion.left = state.keys[VK_LBUTTON];
  motion.right = state.keys[VK_RBUTTON];
  motion.middle = state.keys[VK_MBUTTON];
  state.motionX = state.motionY = 0;
  state.wheel = 0;
  return motion;
}

bool CursorPositionKnown() {
  InputState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  return state.cursorKnown;
}

// ---- 4. taking input from a queue ----

void OnInputTaken(const MSG& msg, char typed) {
  // Starts from the thread's own table and writes it back, so a thread's key state changes only
  // when it takes the message, not when the message is delivered.
  BYTE keys[256];
  GetKeyboardState(keys);
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
      UINT vk = UINT(msg.wParam) & 0xFF;
      bool extended = (msg.lParam & (1 << 24)) != 0;
      SetThreadKey(keys, vk, down);
      // wParam holds only the generic key, so the specific key is worked out here. For Shift, scan
      // code 0x36 picks VK_RSHIFT and any other code picks VK_LSHIFT. For Ctrl and Alt, bit 24
      // picks the right-hand key.
      if (vk == VK_SHIFT) SetThreadKey(keys, ((msg.lParam >> 16) & 0xFF) == 0x36 ? VK_RSHIFT : VK_LSHIFT, down);
      if (vk == VK_CONTROL) SetThreadKey(keys, extended ? VK_RCONTROL : VK_LCONTROL, down);
      if (vk == VK_MENU) SetThreadKey(keys, extended ? VK_RMENU : VK_LMENU, down);
      SetKeyboardState(keys);
      // Remembered so that TranslateMessage can find the character the back end supplied for this
      // exact message.
      t_takenKey.msg = msg;
      t_takenKey.typed = typed;
      t_takenKey.valid = true;
      return;
    }
    case WM_LBUTTONDOWN: SetThreadKey(keys, VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetThreadKey(keys, VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: SetThreadKey(keys, VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetThreadKey(keys, VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: SetThreadKey(keys, VK_MBUTTON, true); break;
    case WM_MBUTTONUP: SetThreadKey(keys, VK_MBUTTON, false); break;
    // A move changes no key but still sends WM_SETCURSOR.
    case WM_MOUSEMOVE: break;
    default: return;
  }
  SetKeyboardState(keys);
  // The system asks the window for its cursor whenever the mouse acts over it.
  SendMessageA(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd), MAKELPARAM(HTCLIENT, msg.message));
}

// Matches on window, message, wParam, lParam and time. A MSG that differs in any of these, such as
// one the caller built, makes TranslateMessage fall back to CharacterForKey.
bool TypedCharacter(const MSG& msg, char* typed) {
  const TakenKey& taken = t_takenKey;
  if (!taken.valid || taken.msg.hwnd != msg.hwnd || taken.msg.message != msg.message ||
      taken.msg.wParam != msg.wParam || taken.msg.lParam != msg.lParam || taken.msg.time != msg.time)
    return false;
  *typed = taken.typed;
  return true;
}

// The fallback reads the thread's key table, where Caps Lock counts as on when its toggle bit 0 is
// set.
char CharacterForKey(UINT virtualKey) {
  return UsCharacter(virtualKey, GetKeyState(VK_SHIFT) < 0, (GetKeyState(VK_CAPITAL) & 1) != 0,
                     GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0);
}

namespace {

// GetTickCount at the start of this process: the tick now less the process's age.
DWORD ProcessStartTick() {
  // Computed once, on the first call.
  static const DWORD start = [] {
    DWORD now = GetTickCount();
    uint64_t startTicks = OwnStartTime();
    long perSecond = sysconf(_SC_CLK_TCK);
    timespec boot;
    // If any source of the process age fails, the process counts as started now.
    if (!startTicks || perSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return now;
    uint64_t sinceBootMs = uint64_t(boot.tv_sec) * 1000 + uint64_t(boot.tv_nsec) / 1000000;
    // Converts clock ticks since boot to milliseconds. For example, 500 ticks at 100 per second
    // gives 5000 ms.
    uint64_t startMs = startTicks * 1000 / uint64_t(perSecond);
    uint64_t age = sinceBootMs > startMs ? sinceBootMs - startMs : 0;
    // An age larger than the current tick count clamps the result to 0.
    return age < now ? DWORD(now - age) : DWORD(0);
  }();
  return start;
}

// Accepts any window that SnapshotWindow knows, visible or not. ActivateWindow may still ignore
// hidden ones.
bool InjectableWindow(HWND window) {
  WindowSnapshot snapshot;
  return SnapshotWindow(window, &snapshot);
}

}  // namespace

// ---- 5. the test API ----

bool InjectKey(HWND window, UINT virtualKey, bool down, char typed, UINT scanCode, bool extended) {
  if (!InjectableWindow(window)) return false;
  DeliverKey(window, virtualKey, down, typed, scanCode, extended);
  return true;
}

bool InjectMouseMove(HWND window, int x, int y) {
  if (!InjectableWindow(window)) return false;
  DeliverMouseMove(window, x, y);
  return true;
}

bool InjectMouseWheel(HWND window, int delta) {
  if (!InjectableWindow(window)) return false;
  DeliverMouseWheel(delta);
  return true;
}

bool InjectMouseButton(HWND window, UINT message, int x, int y) {
  if (!InjectableWindow(window) || message < WM_LBUTTONDOWN || message > WM_MBUTTONUP) return false;
  DeliverMouseButton(window, message, x, y);
  return true;
}

bool InjectActivation(HWND window, bool active) {
  if (!InjectableWindow(window)) return false;
  // A loss of activation is injected as a loss to another program; with false, DeliverFocus would
  // send nothing.
  DeliverFocus(window, active, !active);
  return true;
}

}  // namespace platform

using namespace platform;

BOOL GetLastInputInfo(PLASTINPUTINFO plii) {
  // cbSize must equal sizeof(LASTINPUTINFO) exactly.
  if (!plii || plii->cbSize != sizeof(LASTINPUTINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  InputState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  // Until the first input is delivered, the process start tick is reported.
  plii->dwTime = state.sawInput ? state.lastInput : ProcessStartTick();
  return TRUE;
}

HWND GetFocus() {
  InputState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  // Returns null while the program is inactive, even if a focus handle is still stored.
  return state.appActive ? state.focus : nullptr;
}
