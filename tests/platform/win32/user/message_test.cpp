// Message queues within one process: retrieval order, timers, sending between threads, input and
// activation on the headless back end.
#include <gtest/gtest.h>

#include <windows.h>
#include <lumivale/user_testhooks.h>

#include "platform/win32/user/window_backend.h"
#include "support/headless_backend.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// One call to a window procedure, as RecordingMessageProc saw it.
struct SeenMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Per thread, so a message sent from another thread to this thread's window is recorded in the
// list of the thread that handled it, which the send-back test relies on.
thread_local std::vector<SeenMessage> t_seen;

// Records every message before handling it; WM_DESTROY posts a quit so GetMessageA loops end, and
// WM_SETCURSOR clears the cursor and returns TRUE, which the mouse test checks through GetCursor.
LRESULT RecordingMessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  t_seen.push_back({message, wParam, lParam});
  if (message == WM_DESTROY) PostQuitMessage(0);
  if (message == WM_SETCURSOR) {
    SetCursor(nullptr);  // as a full-screen player hides it
    return TRUE;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The static initializer registers the class once for the whole process, so every window made here
// shares RecordingMessageProc; windows are 200 by 100 at 0,0 unless moved.
HWND MakeWindow(DWORD style = WS_POPUP) {
  static ATOM atom = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecordingMessageProc;
    wc.lpszClassName = "Message Test Window";
    return RegisterClassA(&wc);
  }();
  (void)atom;
  return CreateWindowExA(0, "Message Test Window", "", style, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
}

// Takes every queued message, translating and dispatching each, and returns their ids in the order
// taken; messages the procedure receives without passing through the queue, such as WM_SETCURSOR,
// show only in t_seen.
std::vector<UINT> Drain() {
  std::vector<UINT> got;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    got.push_back(msg.message);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return got;
}

}  // namespace

TEST(MessageQueue, PostsComeInOrderAndQuitComesLast) {
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));  // creates the queue
  DWORD thread = GetCurrentThreadId();
  ASSERT_TRUE(PostThreadMessageA(thread, WM_USER + 1, 1, 0));
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 2, 0));
  // The quit is posted before WM_USER + 3, yet it comes only after all three posts, as the
  // expected order shows.
  PostQuitMessage(5);
  ASSERT_TRUE(PostThreadMessageA(thread, WM_USER + 3, 3, 0));

  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, UINT(WM_USER + 1));  // peeking leaves it there
  std::vector<UINT> order;
  BOOL got;
  while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) order.push_back(msg.message);
  EXPECT_EQ(got, FALSE);
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, WPARAM(5));
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // WM_QUIT is taken once

  // A range filter skips what it does not take.
  PostThreadMessageA(thread, WM_USER + 7, 0, 0);
  PostThreadMessageA(thread, WM_USER + 8, 0, 0);
  // A filter of WM_USER + 8 alone takes that message and leaves WM_USER + 7 first in the queue.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 8, WM_USER + 8, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_USER + 8));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_USER + 7));
  // Posting to a thread id that names no thread fails and sets ERROR_INVALID_THREAD_ID.
  EXPECT_FALSE(PostThreadMessageA(0x7fffffff, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
}

namespace {
std::atomic<int> g_timerCalls{0};
std::atomic<int> g_forgedCalls{0};
// A thread timer reaches its procedure with no window; the second call kills the timer, which both
// ends the test's loop and makes the later KillTimer fail.
void TimerProc(HWND window, UINT message, UINT_PTR id, DWORD) {
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(message, UINT(WM_TIMER));
  if (++g_timerCalls == 2) KillTimer(nullptr, id);
}
// Counts calls so the test can show the forged WM_TIMER never reached it.
void ForgedProc(HWND, UINT, UINT_PTR, DWORD) { ++g_forgedCalls; }
}  // namespace

TEST(MessageQueue, ThreadTimerRunsItsProcedureFromDispatch) {
  // With no window and id 0 SetTimer makes a fresh id, which the nonzero check relies on.
  UINT_PTR id = SetTimer(nullptr, 0, 10, TimerProc);
  ASSERT_NE(id, 0u);
  // A posted WM_TIMER naming code of its own is not a timer: nothing is called.
  PostThreadMessageA(GetCurrentThreadId(), WM_TIMER, id, reinterpret_cast<LPARAM>(ForgedProc));
  MSG msg;
  while (g_timerCalls < 2 && GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  EXPECT_EQ(g_timerCalls, 2);
  EXPECT_EQ(g_forgedCalls, 0);
  EXPECT_FALSE(KillTimer(nullptr, id));  // killed by its procedure

  // A window timer: WM_TIMER to the window, replaced by the same id.
  HWND window = MakeWindow();
  EXPECT_EQ(SetTimer(window, 42, 10000, nullptr), UINT_PTR(42));
  // Same window and id replace the 10-second timer by a 10 ms one and return the same id, so the
  // loop below sees WM_TIMER soon.
  EXPECT_EQ(SetTimer(window, 42, 10, nullptr), UINT_PTR(42));
  t_seen.clear();
  // Dispatches until the first WM_TIMER, leaving it in msg for the checks after the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
    if (msg.message == WM_TIMER) break;
  }
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(msg.wParam, WPARAM(42));
  ASSERT_FALSE(t_seen.empty());
  // The window's procedure handled the timer, so WM_TIMER is the last thing recorded.
  EXPECT_EQ(t_seen.back().message, UINT(WM_TIMER));
  EXPECT_TRUE(KillTimer(window, 42));
  DestroyWindow(window);
}

TEST(MessageQueue, SendMessageWaitsForTheOwnerThreadWhichMaySendBack) {
  HWND mine = MakeWindow();
  std::atomic<HWND> theirs{nullptr};
  std::thread owner([&] {
    // A local struct's static function gives a plain function pointer for lpfnWndProc.
    struct Proc {
      static LRESULT Call(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_USER + 1) {
          // Sends back to the waiting thread's window: handled while that thread waits.
          LRESULT back = SendMessageA(reinterpret_cast<HWND>(lParam), WM_USER + 2, wParam, 0);
          // With wParam 21 the test expects 42 = 0 + 21 * 2, so the reply from the waiting
          // window's DefWindowProcA counts as 0.
          return back + LRESULT(wParam) * 2;
        }
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(window, message, wParam, lParam);
      }
    };
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc::Call;
    wc.lpszClassName = "Owner Thread Window";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "Owner Thread Window", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // Published only after creation; the main thread spins until it sees it.
    theirs = window;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  });
  while (!theirs) std::this_thread::yield();

  t_seen.clear();
  // Blocks until the owner thread answers; meanwhile this thread handles the WM_USER + 2 sent back
  // to mine.
  EXPECT_EQ(SendMessageA(theirs, WM_USER + 1, 21, reinterpret_cast<LPARAM>(mine)), 42);
  // Exactly one record: the send-back ran here, on the waiting thread, with the original wParam.
  ASSERT_EQ(t_seen.size(), 1u);
  EXPECT_EQ(t_seen[0].message, UINT(WM_USER + 2));
  EXPECT_EQ(t_seen[0].wParam, WPARAM(21));

  // Another thread's window cannot be destroyed from here; WM_CLOSE makes its owner do it.
  EXPECT_FALSE(DestroyWindow(theirs));
  // Default handling of WM_CLOSE destroys the window on its own thread, whose WM_DESTROY posts a
  // quit that ends the owner loop, so join returns.
  SendMessageA(theirs, WM_CLOSE, 0, 0);
  owner.join();
  EXPECT_FALSE(IsWindow(theirs));
  // A send to a window whose thread has ended returns at once.
  DestroyWindow(mine);
}

TEST(Input, InjectedKeyGivesKeyDownCharAndKeyState) {
  HWND window = MakeWindow(WS_POPUP | WS_VISIBLE);
  Drain();
  t_seen.clear();

  // One injected key event and what the thread should get from it.
  struct Case {
    UINT vk;
    bool down;
    UINT message;
    bool previous;  // lParam bit 30
    char typed;     // WM_CHAR after TranslateMessage, 0 for none
  };
  // Shift changes what is typed ('A', '!'), Alt turns key messages into WM_SYSKEY ones with no
  // character, and Escape types 0x1B.
  const Case cases[] = {
      {'A', true, WM_KEYDOWN, false, 'a'},          {'A', true, WM_KEYDOWN, true, 'a'},  // held: repeat
      {'A', false, WM_KEYUP, true, 0},              {VK_SHIFT, true, WM_KEYDOWN, false, 0},
      {'A', true, WM_KEYDOWN, false, 'A'},          {'A', false, WM_KEYUP, true, 0},
      {'1', true, WM_KEYDOWN, false, '!'},          {'1', false, WM_KEYUP, true, 0},
      {VK_SHIFT, false, WM_KEYUP, true, 0},         {VK_MENU, true, WM_SYSKEYDOWN, false, 0},
      {VK_F5, true, WM_SYSKEYDOWN, false, 0},       {VK_F5, false, WM_SYSKEYUP, true, 0},
      {VK_MENU, false, WM_SYSKEYUP, true, 0},       {VK_ESCAPE, true, WM_KEYDOWN, false, 0x1B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vk " << c.vk << (c.down ? " down" : " up"));
    ASSERT_TRUE(platform::InjectKey(window, c.vk, c.down));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.message, c.message);
    EXPECT_EQ(msg.wParam, WPARAM(c.vk));
    // The low 16 bits hold the repeat count, 1 for each injected event.
    EXPECT_EQ(msg.lParam & 0xFFFF, 1);
    EXPECT_EQ((msg.lParam >> 30) & 1, c.previous ? 1 : 0);
    // Bit 31 is set for a release and clear for a press.
    EXPECT_EQ((msg.lParam >> 31) & 1, c.down ? 0 : 1);
    EXPECT_EQ(GetKeyState(int(c.vk)) < 0, c.down);  // the key state follows what the thread took
    TranslateMessage(&msg);
    MSG next;
    // Looks only in the WM_CHAR..WM_SYSCHAR range, so a key that types nothing finds no message
    // there.
    bool typed = PeekMessageA(&next, nullptr, WM_CHAR, WM_SYSCHAR, PM_REMOVE) != FALSE;
    EXPECT_EQ(typed, c.typed != 0);
    if (typed) {
      EXPECT_EQ(next.message, UINT(WM_CHAR));
      // Casting through BYTE compares the character as unsigned.
      EXPECT_EQ(next.wParam, WPARAM(BYTE(c.typed)));
    }
  }
  // The back end's own character wins over the US layout (another layout's key).
  platform::InjectKey(window, 'Q', true, 'a');
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  TranslateMessage(&msg);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_CHAR));
  EXPECT_EQ(msg.wParam, WPARAM('a'));
  DestroyWindow(window);
}

TEST(Input, MouseMessagesCarrySignedClientCoordinatesAndAskForTheCursor) {
  HWND window = MakeWindow(WS_POPUP | WS_VISIBLE);
  // Puts the window at 300,200, which the cursor position check adds to client coordinates.
  SetWindowPos(window, nullptr, 300, 200, 200, 100, SWP_NOZORDER);
  Drain();
  LASTINPUTINFO before = {sizeof(LASTINPUTINFO), 0};
  ASSERT_TRUE(GetLastInputInfo(&before));
  // A size field other than sizeof(LASTINPUTINFO) is refused.
  LASTINPUTINFO wrongSize = {4, 0};
  EXPECT_FALSE(GetLastInputInfo(&wrongSize));

  t_seen.clear();
  ASSERT_TRUE(platform::InjectMouseMove(window, -5, 7));
  // Only the second move, at 10,20, is expected to reach the procedure.
  ASSERT_TRUE(platform::InjectMouseMove(window, 10, 20));  // coalesces with the move before
  ASSERT_TRUE(platform::InjectMouseButton(window, WM_LBUTTONDOWN, 10, 20));
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN}));
  // Four records: WM_SETCURSOR, the move, one entry the test does not check, and the button press.
  ASSERT_EQ(t_seen.size(), 4u);
  EXPECT_EQ(t_seen[0].message, UINT(WM_SETCURSOR));
  EXPECT_EQ(LOWORD(t_seen[0].lParam), HTCLIENT);
  EXPECT_EQ(t_seen[1].message, UINT(WM_MOUSEMOVE));
  EXPECT_EQ(GET_X_LPARAM(t_seen[1].lParam), 10);
  EXPECT_EQ(GET_Y_LPARAM(t_seen[1].lParam), 20);
  EXPECT_EQ(t_seen[3].message, UINT(WM_LBUTTONDOWN));
  // The button is already down as the message is taken, so MK_LBUTTON is set.
  EXPECT_EQ(t_seen[3].wParam, WPARAM(MK_LBUTTON));
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
  EXPECT_EQ(GetCursor(), nullptr);  // hidden by the window's WM_SETCURSOR

  // Discards the motion gathered so far, so the next take holds only the move below.
  platform::TakeMouseMotion();
  platform::InjectMouseMove(window, -5, -7);
  platform::MouseMotion motion = platform::TakeMouseMotion();  // what DirectInput's mouse reads
  // From 10,20 to -5,-7 is -15 across and -27 down; left stays true because the button was never
  // released.
  EXPECT_EQ(motion.dx, -15);
  EXPECT_EQ(motion.dy, -27);
  EXPECT_TRUE(motion.left);
  t_seen.clear();
  Drain();
  ASSERT_EQ(t_seen.size(), 2u);
  // GET_X_LPARAM and GET_Y_LPARAM keep the sign of coordinates left of and above the client area.
  EXPECT_EQ(GET_X_LPARAM(t_seen[1].lParam), -5);
  EXPECT_EQ(GET_Y_LPARAM(t_seen[1].lParam), -7);
  POINT cursor;
  ASSERT_TRUE(GetCursorPos(&cursor));
  // The window's 300,200 plus the client point -5,-7 gives 295,193 on the screen.
  EXPECT_EQ(cursor.x, 295);
  EXPECT_EQ(cursor.y, 193);
  LASTINPUTINFO after = {sizeof(LASTINPUTINFO), 0};
  GetLastInputInfo(&after);
  EXPECT_GE(after.dwTime, before.dwTime);

  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  // The display count starts at 0: hiding takes it to -1, showing brings it back to 0.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  DestroyWindow(window);
}

TEST(Input, LosingTheFocusToAnotherProgramDeactivatesTheApplication) {
  HWND first = MakeWindow(WS_POPUP | WS_VISIBLE);
  HWND second = MakeWindow(WS_POPUP | WS_VISIBLE);  // takes the activation from the first
  EXPECT_EQ(GetForegroundWindow(), second);
  EXPECT_EQ(GetFocus(), second);
  Drain();

  t_seen.clear();
  // The messages are recorded during the call itself, with no Drain, so they are sent rather than
  // queued.
  ASSERT_TRUE(platform::InjectActivation(second, false));
  std::vector<UINT> messages;
  for (const SeenMessage& seen : t_seen) messages.push_back(seen.message);
  // Losing the focus deactivates the window first, then the application, then takes the keyboard
  // focus.
  EXPECT_EQ(messages, (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
  EXPECT_EQ(t_seen[0].wParam, WPARAM(WA_INACTIVE));
  EXPECT_EQ(t_seen[1].wParam, WPARAM(FALSE));
  EXPECT_EQ(GetForegroundWindow(), nullptr);

  t_seen.clear();
  ASSERT_TRUE(platform::InjectActivation(first, true));
  messages.clear();
  for (const SeenMessage& seen : t_seen) messages.push_back(seen.message);
  // Gaining it runs the other way: the application activates before the window, then the focus
  // arrives.
  EXPECT_EQ(messages, (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
  EXPECT_EQ(GetForegroundWindow(), first);
  DestroyWindow(first);
  DestroyWindow(second);
}
