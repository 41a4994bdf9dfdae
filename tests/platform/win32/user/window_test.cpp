// The window table: creation, texts, Z order, hierarchy, destruction and use from several threads;
// classes, the messages of a window's life, geometry and window data.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_backend.h"

namespace {

// Tests run on the headless back end whatever display the machine has.

HWND Make(const char* text, DWORD style, HWND parent, DWORD exStyle = 0) {
  // Every window is 100x100 at 0,0 of class "TestClass"; a refused creation comes back as nullptr,
  // which the tests check directly.
  return CreateWindowExA(exStyle, "TestClass", text, style, 0, 0, 100, 100, parent, nullptr, nullptr, nullptr);
}

// The fixed 256-byte buffer cuts longer texts; the tests using this keep their texts short.
std::string Text(HWND window) {
  char buffer[256];
  GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

// The direct children of `parent`, top of the Z order first.
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  // Walks down the Z order from the top child through GW_HWNDNEXT until it ends in null.
  for (HWND child = GetTopWindow(parent); child; child = GetWindow(child, GW_HWNDNEXT)) children.push_back(child);
  return children;
}

}  // namespace

TEST(WindowTable, ChildrenKeepCreationOrderAndTopLevelWindowsStackNewestFirst) {
  HWND dialog = Make("Dialog", WS_POPUP, nullptr);
  HWND first = Make("First", WS_CHILD, dialog);
  HWND second = Make("Second", WS_CHILD, dialog);
  HWND third = Make("Third", WS_CHILD, dialog);
  HWND inner = Make("Inner", WS_CHILD, second);
  ASSERT_TRUE(dialog && first && second && third && inner);

  // Children keep creation order: the first created is the top child.
  EXPECT_EQ(Children(dialog), (std::vector<HWND>{first, second, third}));
  EXPECT_EQ(Children(second), std::vector<HWND>{inner});
  EXPECT_EQ(GetWindow(dialog, GW_CHILD), first);
  EXPECT_EQ(GetWindow(second, GW_HWNDPREV), first);
  EXPECT_EQ(GetWindow(first, GW_HWNDPREV), nullptr);
  EXPECT_EQ(GetWindow(first, GW_HWNDLAST), third);
  EXPECT_EQ(GetWindow(third, GW_HWNDFIRST), first);
  EXPECT_EQ(GetTopWindow(third), nullptr);
  EXPECT_EQ(GetParent(inner), second);
  EXPECT_EQ(GetParent(first), dialog);

  HWND later = Make("Later", WS_OVERLAPPED, nullptr);
  HWND topmost = Make("Topmost", WS_POPUP, nullptr, WS_EX_TOPMOST);
  HWND latest = Make("Latest", WS_POPUP, nullptr);
  // Expected stacking: topmost, then the rest newest first, so topmost, latest, later, dialog.
  EXPECT_EQ(GetTopWindow(nullptr), topmost);  // topmost windows stay ahead of the others
  EXPECT_EQ(GetWindow(topmost, GW_HWNDNEXT), latest);
  EXPECT_EQ(GetWindow(latest, GW_HWNDNEXT), later);
  EXPECT_EQ(GetWindow(later, GW_HWNDNEXT), dialog);

  // A top-level window's parent argument is its owner; GetParent reports it for popups only.
  HWND popup = Make("Owned popup", WS_POPUP, dialog);
  HWND overlapped = Make("Owned window", WS_OVERLAPPED, dialog);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), dialog);
  EXPECT_EQ(GetParent(popup), dialog);
  EXPECT_EQ(GetParent(overlapped), nullptr);
  // The owned popup and overlapped window are top-level, so the dialog still has its three
  // children only.
  EXPECT_EQ(Children(dialog).size(), 3u);

  // Destroying the dialog also destroys its children and the two windows it owns, as the destroy
  // test below checks.
  for (HWND window : {dialog, later, topmost, latest}) DestroyWindow(window);
}

TEST(WindowTable, TextsAreCutToTheBufferAndReplaced) {
  HWND window = Make("Hello world", WS_POPUP, nullptr);
  char buffer[8];
  memset(buffer, '#', sizeof buffer);
  // A limit of 6 copies 5 characters and the terminator; buffer[6] keeps its '#', showing nothing
  // was written past the limit.
  EXPECT_EQ(GetWindowTextA(window, buffer, 6), 5);
  EXPECT_STREQ(buffer, "Hello");
  EXPECT_EQ(buffer[6], '#');
  // A limit of 1 leaves room only for the terminator; a limit of 0 writes nothing and returns 0.
  EXPECT_EQ(GetWindowTextA(window, buffer, 1), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GetWindowTextA(window, buffer, 0), 0);
  // The length is the full 11 characters whatever the buffers read.
  EXPECT_EQ(GetWindowTextLengthA(window), 11);

  EXPECT_TRUE(SetWindowTextA(window, std::string(2000, 'x').c_str()));
  char large[1024];
  // All 2000 characters are stored; the 1024-byte read gives 1023 of them plus the terminator.
  EXPECT_EQ(GetWindowTextA(window, large, sizeof large), 1023);
  // A null text clears the window's text rather than failing.
  EXPECT_TRUE(SetWindowTextA(window, nullptr));
  EXPECT_EQ(Text(window), "");
  HWND untitled = CreateWindowExA(0, "TestClass", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetWindowTextLengthA(untitled), 0);
  DestroyWindow(untitled);
  DestroyWindow(window);
}

TEST(WindowTable, DestroyTakesChildrenAndOwnedWindowsAndInvalidatesHandles) {
  HWND dialog = Make("Dialog", WS_POPUP, nullptr);
  HWND child = Make("Child", WS_CHILD, dialog);
  HWND grandchild = Make("Grandchild", WS_CHILD, child);
  HWND owned = Make("Owned", WS_POPUP, dialog);
  HWND sibling = Make("Sibling", WS_CHILD, dialog);

  // Destroying the child also takes the grandchild; the sibling stays under the dialog.
  EXPECT_TRUE(DestroyWindow(child));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
  EXPECT_EQ(Children(dialog), std::vector<HWND>{sibling});

  // The owned popup goes with its owner even though it is not a child.
  EXPECT_TRUE(DestroyWindow(dialog));
  for (HWND window : {dialog, owned, sibling}) EXPECT_FALSE(IsWindow(window));

  char buffer[8] = "stale";
  SetLastError(0);
  // A dead handle still gets an empty string in the buffer, a return of 0 and
  // ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(GetWindowTextA(dialog, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(SetWindowTextA(dialog, "x"));
  EXPECT_FALSE(DestroyWindow(dialog));
  EXPECT_EQ(GetWindow(dialog, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetTopWindow(dialog), nullptr);

  // A new window never reuses a destroyed one's handle.
  HWND again = Make("Again", WS_POPUP, nullptr);
  // Handles of destroyed windows are not handed out again.
  EXPECT_NE(again, dialog);
  EXPECT_NE(again, child);
  DestroyWindow(again);
}

TEST(WindowTable, ChildWithoutParentOrWithADeadParentIsRefused) {
  // A WS_CHILD window needs a live parent: null is refused, and so is a destroyed handle, with
  // ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(Make("Orphan", WS_CHILD, nullptr), nullptr);
  HWND gone = Make("Gone", WS_POPUP, nullptr);
  DestroyWindow(gone);
  SetLastError(0);
  EXPECT_EQ(Make("Orphan", WS_CHILD, gone), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowTable, ThreadsShareTheTable) {
  HWND dialog = Make("Dialog", WS_POPUP, nullptr);
  std::vector<std::thread> threads;
  // Four threads each create 500 children and destroy the odd-numbered ones, leaving 4 × 250 =
  // 1000.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([dialog, t] {
      for (int i = 0; i < 500; ++i) {
        std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
        HWND child = Make(text.c_str(), WS_CHILD, dialog);
        EXPECT_EQ(Text(child), text);
        SetWindowTextA(dialog, text.c_str());
        if (i % 2) DestroyWindow(child);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Children(dialog).size(), 4u * 250u);
  // The dialog's text is whichever thread wrote last, so only its leading 't' is fixed.
  EXPECT_EQ(Text(dialog).front(), 't');
  DestroyWindow(dialog);
  // No top-level window is left, which needs every earlier test to have destroyed its own.
  EXPECT_EQ(GetTopWindow(nullptr), nullptr);
}

// ---- classes, messages of a window's life, geometry, window data ----------------------------------------

namespace {

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Log of every message RecordingProc received; the tests clear it before each phase they inspect.
std::vector<Seen> g_seen;
bool g_refuseCreate = false;
bool g_keepPosition = false;

// At WM_NCCREATE it stores lpCreateParams in GWLP_USERDATA and, with g_refuseCreate set, returns
// FALSE so creation fails. With g_keepPosition set it adds SWP_NOMOVE and SWP_NOZORDER to a
// pending move, so only the size changes.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back({message, wParam, lParam});
  if (message == WM_NCCREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    if (g_refuseCreate) return FALSE;
  }
  if (message == WM_WINDOWPOSCHANGING && g_keepPosition)
    reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOMOVE | SWP_NOZORDER;
  return DefWindowProcA(window, message, wParam, lParam);
}

std::vector<UINT> Messages() {
  std::vector<UINT> messages;
  for (const Seen& seen : g_seen) messages.push_back(seen.message);
  return messages;
}

bool Has(UINT message) {
  for (const Seen& seen : g_seen)
    if (seen.message == message) return true;
  return false;
}

ATOM RegisterRecordingClass() {
  // The static local registers the class once; later calls return the same atom.
  static ATOM atom = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecordingProc;
    // 16 extra bytes: an 8-byte value fits at offset 8 (8+8=16) but not at 12 (12+8=20), which
    // gives ERROR_INVALID_INDEX.
    wc.cbWndExtra = 16;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "Recording Window";
    return RegisterClassA(&wc);
  }();
  return atom;
}

}  // namespace

TEST(WindowClass, CreationSendsNcCreateThenCreateAndShowsWithActivation) {
  ASSERT_NE(RegisterRecordingClass(), 0);
  WNDCLASSA again = {};
  again.lpszClassName = "RECORDING WINDOW";  // names match without regard to case
  // A second registration under the same name in another case fails with
  // ERROR_CLASS_ALREADY_EXISTS.
  EXPECT_EQ(RegisterClassA(&again), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));

  g_seen.clear();
  int cookie = 0;
  // The class is found by a lower-case name, and &cookie travels as lpCreateParams into
  // GWLP_USERDATA.
  HWND window = CreateWindowExA(WS_EX_TOPMOST, "recording window", "Render", WS_POPUP | WS_VISIBLE, 100, 50, 640, 480,
                                nullptr, nullptr, nullptr, &cookie);
  ASSERT_NE(window, nullptr);
  std::vector<UINT> messages = Messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], UINT(WM_NCCREATE));
  EXPECT_EQ(messages[1], UINT(WM_CREATE));
  // WS_VISIBLE at creation brings the show, activation and focus messages after WM_CREATE.
  for (UINT expected : {WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}) EXPECT_TRUE(Has(expected)) << expected;
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&cookie));
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), LONG(WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE), LONG(WS_EX_TOPMOST));
  EXPECT_EQ(GetClassLongPtrA(window, GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(LoadCursorA(nullptr, IDC_ARROW)));
  char name[64];
  // The returned 16 is the length of "Recording Window", the name as registered and not as given
  // to CreateWindowExA.
  EXPECT_EQ(GetClassNameA(window, name, sizeof name), 16);
  EXPECT_STREQ(name, "Recording Window");

  // Window extra bytes, in range only.
  EXPECT_EQ(SetWindowLongPtrA(window, 8, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrA(window, 8), 1234);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrA(window, 12), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));

  // WM_CLOSE through the queue: the default procedure destroys the window.
  g_seen.clear();
  // The posted WM_CLOSE is dispatched by the loop; DefWindowProcA answers it by destroying the
  // window, ending with WM_NCDESTROY and clearing the foreground.
  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_FALSE(IsWindow(window));
  std::vector<UINT> closing = Messages();
  ASSERT_GE(closing.size(), 3u);
  EXPECT_EQ(closing.front(), UINT(WM_CLOSE));
  EXPECT_TRUE(Has(WM_DESTROY));
  EXPECT_EQ(closing.back(), UINT(WM_NCDESTROY));
  EXPECT_EQ(GetForegroundWindow(), nullptr);

  // A procedure that refuses WM_NCCREATE gets no window.
  g_refuseCreate = true;
  EXPECT_EQ(CreateWindowExA(0, "Recording Window", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  g_refuseCreate = false;
  // The integer name 1 is not a class registered here, so creation fails.
  EXPECT_EQ(CreateWindowExA(0, MAKEINTRESOURCEA(1), "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(WindowGeometry, FramesPositionsAndTheReceiverOfWindowPosChanging) {
  RegisterRecordingClass();
  RECT rect = {0, 0, 800, 600};
  // A popup's rectangle stays the client size; WS_OVERLAPPEDWINDOW grows it by 8 on the left and
  // 31 at the top.
  AdjustWindowRect(&rect, WS_POPUP, FALSE);
  EXPECT_EQ(rect.right - rect.left, 800);  // a popup has no frame
  rect = {0, 0, 800, 600};
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  EXPECT_EQ(rect.left, -8);
  EXPECT_EQ(rect.top, -31);

  // The window is created with the outer size, so its client area is 800x600. Its left edge is
  // -8+10 = 2, and the client starts 8 further in, at 10; the top works the same way to 20.
  HWND window = CreateWindowExA(0, "Recording Window", "Framed", WS_OVERLAPPEDWINDOW, rect.left + 10, rect.top + 20,
                                rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
  RECT client;
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  EXPECT_EQ(origin.x, 10);
  EXPECT_EQ(origin.y, 20);

  ASSERT_TRUE(SetWindowPos(window, nullptr, 5, 6, 320, 200, SWP_NOZORDER | SWP_NOACTIVATE));
  RECT placed;
  GetWindowRect(window, &placed);
  EXPECT_EQ(placed.left, 5);
  // The window starts at y 6 and is 200 high, so its bottom is 206.
  EXPECT_EQ(placed.bottom, 206);
  g_keepPosition = true;  // the receiver adds SWP_NOMOVE: only the size changes
  SetWindowPos(window, HWND_TOP, 300, 300, 100, 100, SWP_NOACTIVATE);
  g_keepPosition = false;
  GetWindowRect(window, &placed);
  EXPECT_EQ(placed.left, 5);
  // Left stays 5 while the width becomes 100, so the right edge is 105.
  EXPECT_EQ(placed.right, 105);

  // Maximized: the window fills its monitor (headless default 1024 x 768).
  ShowWindow(window, SW_SHOWMAXIMIZED);
  GetWindowRect(window, &placed);
  EXPECT_EQ(placed.right - placed.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(placed.bottom - placed.top, GetSystemMetrics(SM_CYSCREEN));
  // ShowWindow returns whether the window was visible before, true here because maximizing showed
  // it.
  EXPECT_TRUE(ShowWindow(window, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(window));
  DestroyWindow(window);
}

TEST(WindowList, FindWindowAndEnumerationSeeThisProcesssWindowsByClassAndTitle) {
  HWND first = Make("Alpha", WS_POPUP, nullptr);
  HWND second = Make("Beta", WS_POPUP, nullptr);
  HWND child = Make("Gamma", WS_CHILD, second);
  // Class and title match without regard to case.
  EXPECT_EQ(FindWindowA("testclass", "beta"), second);
  // With several matches the newest top-level window is found first, and FindWindowExA continues
  // after the given one.
  EXPECT_EQ(FindWindowA("TestClass", nullptr), second);  // the newest first
  EXPECT_EQ(FindWindowExA(nullptr, second, "TestClass", nullptr), first);
  EXPECT_EQ(FindWindowExA(second, nullptr, nullptr, "Gamma"), child);
  EXPECT_EQ(FindWindowA("TestClass", "Gamma"), nullptr);  // children are not top-level
  std::vector<HWND> listed;
  // EnumWindows lists top-level windows newest first and skips children.
  EnumWindows([](HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&listed));
  // The desktop's shell window lies behind every program's.
  EXPECT_EQ(listed, (std::vector<HWND>{second, first, FindWindowA("Progman", "Program Manager")}));
  DestroyWindow(first);
  DestroyWindow(second);
  EXPECT_EQ(FindWindowA("TestClass", nullptr), nullptr);
}
