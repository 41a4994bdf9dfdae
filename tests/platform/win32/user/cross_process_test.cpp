// Windows and messages between processes: registered message numbers, posts and broadcasts to another
// process's window, and the window list forgetting a killed process. The test executable starts itself
// as the other process (CrossProcessChild.*, which return at once in a normal run).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include <lumivale/paths.h>
#include <unistd.h>

#include "platform/win32/kernel/kernel_child.h"
#include "support/headless_backend.h"

using namespace kerneltest;

namespace {

constexpr DWORD kChildMs = 20000;

// Waits (a bounded while) for a window of another process to appear or go.
HWND AwaitWindow(const char* className, const char* title, bool present) {
  for (int i = 0; i < 2000; ++i) {
    HWND window = FindWindowA(className, title);
    if ((window != nullptr) == present) return window;
    Sleep(10);
  }
  return present ? nullptr : FindWindowA(className, title);
}

// The receiving child: its exit code has bit 0 for the direct post (7, -3), bit 1 for the broadcast
// (8, 0), bit 2 when a message with a pointer-sized lParam of a system message got through.
int g_received = 0;
UINT g_testMessage = 0;

LRESULT ReceiverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == g_testMessage && wParam == 7 && lParam == -3) g_received |= 1;
  if (message == g_testMessage && wParam == 8 && lParam == 0) g_received |= 2;
  if (message == WM_SETTEXT) g_received |= 4;
  if (message == WM_DESTROY) PostQuitMessage(g_received);
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeChildWindow(const char* className, const char* title, WNDPROC proc) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  return CreateWindowExA(0, className, title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

TEST(CrossProcessChild, Receiver) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  g_testMessage = RegisterWindowMessageA("LumivaleTestPing");
  if (!MakeChildWindow("LumivaleTestReceiver", "Receiver", ReceiverProc)) ExitProcess(100);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  ExitProcess(DWORD(msg.wParam));
}

TEST(CrossProcessChild, Names) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  UINT first = UINT(std::strtoul(ChildArgs().at(0).c_str(), nullptr, 10));
  UINT second = RegisterWindowMessageA("LumivaleTest Second");
  UINT again = RegisterWindowMessageA("lumivaletest FIRST");
  ExitProcess(again == first && second == first + 1 && second >= 0xC000 ? 0 : 1);
}

TEST(CrossProcessChild, Sleeper) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  if (!MakeChildWindow("LumivaleTestSleeper", "Sleeper", DefWindowProcA)) ExitProcess(100);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  ExitProcess(0);
}

TEST(CrossProcess, RegisteredMessagesHaveOneNumberInEveryProcess) {
  UINT first = RegisterWindowMessageA("LumivaleTest First");
  ASSERT_GE(first, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageA("LumivaleTest First"), first);
  PROCESS_INFORMATION child = StartChild(ChildCommandLine("CrossProcessChild.Names", std::to_string(first)));
  ASSERT_NE(child.hProcess, nullptr);
  EXPECT_EQ(FinishChild(child, kChildMs), 0u);
  // The name the child registered first has the next number here too.
  EXPECT_EQ(RegisterWindowMessageA("LUMIVALETEST SECOND"), first + 1);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

TEST(CrossProcess, PostAndBroadcastReachAWindowOfAnotherProcess) {
  PROCESS_INFORMATION child = StartChild(ChildCommandLine("CrossProcessChild.Receiver", ""));
  ASSERT_NE(child.hProcess, nullptr);
  HWND receiver = AwaitWindow("lumivaletestreceiver", nullptr, true);
  ASSERT_NE(receiver, nullptr);
  EXPECT_TRUE(IsWindow(receiver));
  char text[32];
  EXPECT_EQ(GetClassNameA(receiver, text, sizeof text), 20);
  EXPECT_STREQ(text, "LumivaleTestReceiver");
  GetWindowTextA(receiver, text, sizeof text);
  EXPECT_STREQ(text, "Receiver");
  DWORD process = 0;
  EXPECT_NE(GetWindowThreadProcessId(receiver, &process), 0u);
  EXPECT_EQ(process, GetProcessId(child.hProcess));

  UINT ping = RegisterWindowMessageA("LumivaleTestPing");
  EXPECT_TRUE(PostMessageA(receiver, ping, 7, -3));
  EXPECT_TRUE(SendNotifyMessageA(HWND_BROADCAST, ping, 8, 0));
  // A pointer cannot cross: refused here, and never reaches the other side.
  EXPECT_FALSE(PostMessageA(receiver, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("text")));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MESSAGE_SYNC_ONLY));
  EXPECT_TRUE(PostMessageA(receiver, WM_CLOSE, 0, 0));  // after the others: the child reports and ends
  EXPECT_EQ(FinishChild(child, kChildMs), 3u);
  EXPECT_EQ(AwaitWindow("LumivaleTestReceiver", nullptr, false), nullptr);
}

TEST(CrossProcess, AKilledProcesssWindowsVanish) {
  PROCESS_INFORMATION child = StartChild(ChildCommandLine("CrossProcessChild.Sleeper", ""));
  ASSERT_NE(child.hProcess, nullptr);
  HWND sleeper = AwaitWindow("LumivaleTestSleeper", "Sleeper", true);
  ASSERT_NE(sleeper, nullptr);
  struct Finder {
    HWND wanted;
    bool found;
  } finder = {sleeper, false};
  EnumWindows([](HWND window, LPARAM data) {
    Finder* f = reinterpret_cast<Finder*>(data);
    f->found |= window == f->wanted;
    return TRUE;
  }, reinterpret_cast<LPARAM>(&finder));
  EXPECT_TRUE(finder.found);

  ASSERT_TRUE(TerminateProcess(child.hProcess, 9));
  EXPECT_EQ(FinishChild(child, kChildMs), 9u);
  EXPECT_EQ(FindWindowA("LumivaleTestSleeper", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(sleeper));
  EXPECT_FALSE(PostMessageA(sleeper, WM_CLOSE, 0, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(CrossProcess, AChannelGoesWithItsProcess) {
  const std::string folder = platform::UserRuntimeFolder();
  auto channel = [&](const PROCESS_INFORMATION& child) { return folder + "/channel " + std::to_string(child.dwProcessId); };
  // A killed process cannot remove its channel ...
  PROCESS_INFORMATION killed = StartChild(ChildCommandLine("CrossProcessChild.Sleeper", ""));
  ASSERT_NE(killed.hProcess, nullptr);
  ASSERT_NE(AwaitWindow("LumivaleTestSleeper", "Sleeper", true), nullptr);
  const std::string killedChannel = channel(killed);
  EXPECT_EQ(access(killedChannel.c_str(), F_OK), 0);
  ASSERT_TRUE(TerminateProcess(killed.hProcess, 9));
  EXPECT_EQ(FinishChild(killed, kChildMs), 9u);
  EXPECT_EQ(access(killedChannel.c_str(), F_OK), 0);

  // ... the next process to open one sweeps it, and one that ends removes its own.
  PROCESS_INFORMATION closing = StartChild(ChildCommandLine("CrossProcessChild.Receiver", ""));
  ASSERT_NE(closing.hProcess, nullptr);
  HWND receiver = AwaitWindow("LumivaleTestReceiver", "Receiver", true);
  ASSERT_NE(receiver, nullptr);
  const std::string closingChannel = channel(closing);
  EXPECT_EQ(access(closingChannel.c_str(), F_OK), 0);
  EXPECT_NE(access(killedChannel.c_str(), F_OK), 0);
  EXPECT_TRUE(PostMessageA(receiver, WM_CLOSE, 0, 0));
  EXPECT_EQ(FinishChild(closing, kChildMs), 0u);
  EXPECT_NE(access(closingChannel.c_str(), F_OK), 0);
}
