// Shell_NotifyIconA and TrackPopupMenu on the X11 back end: the test starts itself under `xvfb-run`; the
// child runs stand-in XEmbed trays (tests/platform/win32/user/stand_in_tray.h) and clicks and types
// through XTest. The icon belongs to a child window, as a hosted wallpaper's does. Skipped where
// xvfb-run is missing.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/kernel/kernel_child.h"
#include "platform/win32/system/answers.h"
#include "platform/win32/user/stand_in_tray.h"
#include "support/on_path.h"

using namespace kerneltest;
using namespace testtray;

namespace {

const UINT kCallback = WM_APP + 5;
const UINT kIconId = 7;

// What reached the icon's window: the callback's (wParam, lParam) and "TaskbarCreated".
std::vector<std::pair<WPARAM, LPARAM>> g_callbacks;
int g_taskbarCreated = 0;

LRESULT CALLBACK IconWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCallback) g_callbacks.emplace_back(wParam, lParam);
  if (message == RegisterWindowMessageA("TaskbarCreated")) ++g_taskbarCreated;
  return DefWindowProcA(window, message, wParam, lParam);
}

// Dispatches this thread's messages and serves the tray until `condition` holds (bounded).
template <class Condition>
bool PumpUntil(StandInTray& tray, int milliseconds, Condition condition) {
  return tray.Until(milliseconds, [&] {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    return condition();
  });
}

NOTIFYICONDATAA IconData(HWND window) {
  NOTIFYICONDATAA data = {};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_TIP;
  data.uCallbackMessage = kCallback;
  std::strcpy(data.szTip, "Tray test");
  return data;
}

}  // namespace

#define CHILD_CHECK(condition, code)                               \
  if (!(condition)) {                                              \
    std::fprintf(stderr, "tray child: %s failed\n", #condition); \
    ExitProcess(code);                                             \
  }

TEST(TrayX11Child, IconsFollowTheirTray) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  Display* test = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  CHILD_CHECK(test && XTestQueryExtension(test, &event, &error, &major, &minor), 10);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = IconWindowProc;
  wc.lpszClassName = "TrayTestWindow";
  RegisterClassA(&wc);
  HWND top = CreateWindowExA(0, "TrayTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND window = CreateWindowExA(0, "TrayTestWindow", "", WS_CHILD, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
  CHILD_CHECK(window != nullptr, 11);
  NOTIFYICONDATAA data = IconData(window);

  // No tray yet: the icon is refused; the tray that comes says so to the window.
  CHILD_CHECK(!Shell_NotifyIconA(NIM_ADD, &data), 12);
  StandInTray first;
  CHILD_CHECK(first.Start(), 13);
  CHILD_CHECK(PumpUntil(first, 5000, [] { return g_taskbarCreated == 1; }), 14);
  CHILD_CHECK(!Shell_NotifyIconA(NIM_MODIFY, &data), 15);
  CHILD_CHECK(Shell_NotifyIconA(NIM_ADD, &data), 16);
  CHILD_CHECK(!Shell_NotifyIconA(NIM_ADD, &data), 17);  // once
  CHILD_CHECK(PumpUntil(first, 5000, [&] { return first.Docked(); }), 18);
  // Its size hints ask for the panel's height where the tray names no icon size.
  CHILD_CHECK(PumpUntil(first, 5000, [&] { return first.HintedWidth() == 40; }), 34);

  // Button releases on the icon reach the window as the callback message.
  struct Press {
    unsigned button;
    LPARAM message;
  } const presses[] = {{1, WM_LBUTTONUP}, {3, WM_RBUTTONUP}, {2, WM_MBUTTONUP}};
  for (const Press& press : presses) {
    g_callbacks.clear();
    Click(test, first, press.button);
    CHILD_CHECK(PumpUntil(first, 5000, [] { return !g_callbacks.empty(); }), 19);
    PumpUntil(first, 200, [] { return false; });
    CHILD_CHECK(g_callbacks.size() == 1, 20);  // releases only
    CHILD_CHECK(g_callbacks[0].first == kIconId && g_callbacks[0].second == press.message, 21);
  }

  // A balloon longer than one message piece, with its title and time-out.
  NOTIFYICONDATAA balloon = data;
  balloon.uFlags = NIF_INFO;
  balloon.uTimeout = 3000;
  std::strcpy(balloon.szInfoTitle, "Lumivale");
  std::strcpy(balloon.szInfo, "Wallpaper has been stopped.");
  CHILD_CHECK(Shell_NotifyIconA(NIM_MODIFY, &balloon), 22);
  CHILD_CHECK(PumpUntil(first, 5000, [&] { return first.message == "Lumivale\nWallpaper has been stopped."; }), 23);
  CHILD_CHECK(first.messageTimeout == 3000, 24);

  // A second tray (it names an icon size) takes over: the icon leaves the first, the window hears of the
  // new one and docks there; deleted, the icon leaves the tray while this process lives on.
  StandInTray second;
  CHILD_CHECK(second.Start(24), 25);
  CHILD_CHECK(PumpUntil(second, 5000, [] { return g_taskbarCreated == 2; }), 26);
  CHILD_CHECK(first.Until(5000, [&] { return !first.Docked(); }), 27);
  CHILD_CHECK(!Shell_NotifyIconA(NIM_MODIFY, &data), 28);
  CHILD_CHECK(Shell_NotifyIconA(NIM_ADD, &data), 29);
  CHILD_CHECK(PumpUntil(second, 5000, [&] { return second.Docked(); }), 30);
  CHILD_CHECK(second.HintedWidth() == 24, 35);  // the size the tray names
  CHILD_CHECK(Shell_NotifyIconA(NIM_DELETE, &data), 31);
  CHILD_CHECK(second.Until(5000, [&] { return !second.Docked(); }), 32);
  CHILD_CHECK(!Shell_NotifyIconA(NIM_DELETE, &data), 33);
  first.Stop();
  second.Stop();
  XCloseDisplay(test);
  ExitProcess(0);
}

// A GTK popup menu chosen from by keys: grayed items are skipped, a separator is no stop, Escape
// dismisses; with the answer "menu.answer" set no menu shows and the answer is the choice.
TEST(TrayX11Child, PopupMenusByKeys) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  Display* test = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  CHILD_CHECK(test && XTestQueryExtension(test, &event, &error, &major, &minor), 10);
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_DISABLED | MF_GRAYED, 11, "First");
  AppendMenuA(menu, MF_STRING, 12, "Second");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_CHECKED, 13, "Third");
  struct Row {
    const char* answer;  // "menu.answer", or null
    std::vector<KeySym> keys;
    int chosen;
  } const rows[] = {
      {nullptr, {XK_Home, XK_Return}, 12},
      {nullptr, {XK_Home, XK_Down, XK_Return}, 13},
      {nullptr, {XK_End, XK_Return}, 13},
      {nullptr, {XK_Escape}, 0},
      {"12", {}, 12},
  };
  int code = 20;
  for (const Row& row : rows) {
    if (row.answer) platform::SetAnswer("menu.answer", row.answer);
    std::atomic<int> chosen{-1};
    std::thread tracking([&] {
      chosen = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN, 400, 300, 0, nullptr, nullptr));
    });
    bool shown = false;
    for (int i = 0; i < 250 && !shown && chosen < 0; ++i, Sleep(20)) shown = PopupMenuShown(test);
    CHILD_CHECK(shown == !row.answer, code);
    Sleep(100);  // the menu takes the keyboard as it shows
    for (KeySym key : row.keys) Key(test, key);
    tracking.join();
    CHILD_CHECK(chosen == row.chosen, code + 1);
    platform::ClearAnswer("menu.answer");
    code += 2;
  }
  DestroyMenu(menu);
  XCloseDisplay(test);
  ExitProcess(0);
}

TEST(TrayX11, IconsFollowTheirTrayAndPopupMenusAnswerKeys) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  for (const char* child : {"TrayX11Child.IconsFollowTheirTray", "TrayX11Child.PopupMenusByKeys"}) {
    SCOPED_TRACE(child);
    const std::string line = "xvfb-run -a -s \"-screen 0 1024x768x24\" \"" + std::string(testenv::SelfPath()) +
                             "\" --gtest_filter=" + child;
    PROCESS_INFORMATION process = StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11"});
    ASSERT_NE(process.hProcess, nullptr);
    EXPECT_EQ(FinishChild(process, 60000), 0u);
  }
}
