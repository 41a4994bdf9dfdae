// The desktop model between processes: the shell's windows and the "WorkerW" pair, children under them
// and under another process's windows, the desktop wallpaper with its watch, the background colour,
// composition and the version check. The executable starts itself as the other process
// (DesktopModelChild.*, which return at once in a normal run).
#include <gtest/gtest.h>

#include <windows.h>
#include <dwmapi.h>
#include <win32/gdi_paint.h>

#include <lumivale/desktop_testhooks.h>
#include <lumivale/paths.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/win32/kernel/kernel_child.h"
#include "platform/win32/system/answers.h"
#include "platform/win32/system/com_stand_ins.h"
#include "support/headless_backend.h"

using namespace kerneltest;

namespace {

// The registry key watched for the wallpaper write. The watch fires when a child process sets the
// wallpaper.
const char kDesktopKey[] = "Control Panel\\Desktop";

// The title equals the class name. The RegisterClassA result is not checked; only creation decides
// the return value.
HWND MakeWindow(const char* className, DWORD style, HWND parent, WNDPROC proc = DefWindowProcA) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  return CreateWindowExA(0, className, className, style, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
}

// Pumps until WM_QUIT, when GetMessageA returns 0, or until an error, when it returns -1.
void RunUntilQuit() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
}

// Polls (bounded) until `find` answers a window.
template <class Find>
HWND Await(Find find) {
  // Polls up to 1000 times at 10 ms, about ten seconds, before giving up with null.
  for (int i = 0; i < 1000; ++i) {
    if (HWND window = find()) return window;
    Sleep(10);
  }
  return nullptr;
}

// WM_CLOSE posts the quit that ends RunUntilQuit. DefWindowProcA then destroys the window.
LRESULT QuitOnClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

// EnumChildWindows visits all descendants, not only direct children, so Progman's list includes
// the list view under its view.
std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> list;
  EnumChildWindows(parent, [](HWND window, LPARAM data) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&list));
  return list;
}

// The buffer is zeroed so that a failed call yields an empty string.
std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Each test starts from a fresh desktop: no "WorkerW" pair, composition on, the default background.
class DesktopModel : public ::testing::Test {
 protected:
  // Removing the runtime "desktop" file and the records file is what resets the worker pair and
  // the record list. Answers are cleared too.
  void SetUp() override {
    unlink((platform::UserRuntimeFolder() + "/desktop").c_str());
    unlink(platform::DesktopRecordPath().c_str());
    platform::ClearAnswers();
  }
};

}  // namespace

// Sends 0x52C (13, 0) and makes a window under the second "WorkerW"; a tree of its own beside it.
TEST(DesktopModelChild, Host) {
  // The exit codes name the failing step: 100 for the shell message, 101 for the hosted window,
  // 102 for the process's own tree. result starts at 1, so an unwritten result also fails.
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  HWND progman = FindWindowA("Progman", "Program Manager");
  DWORD_PTR result = 1;
  if (!progman || !SendMessageTimeoutA(progman, 0x52C, 13, 0, SMTO_NORMAL, 1000, &result) || result != 0)
    ExitProcess(100);
  HWND first = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr);
  // Searching after first among top-level windows finds the second "WorkerW".
  HWND second = first ? FindWindowExA(nullptr, first, "WorkerW", nullptr) : nullptr;
  if (!second || !MakeWindow("LumivaleTestHosted", WS_CHILD | WS_VISIBLE, second, QuitOnClose)) ExitProcess(101);
  HWND shell = MakeWindow("LumivaleTestShell", WS_POPUP, nullptr);
  HWND view = shell ? MakeWindow("SHELLDLL_DefView", WS_CHILD, shell) : nullptr;
  if (!view || !MakeWindow("SysListView32", WS_CHILD, view) || !MakeWindow("Direct3D Window", WS_CHILD, shell))
    ExitProcess(102);
  // Blocks until the parent posts WM_CLOSE to the hosted window.
  RunUntilQuit();
  ExitProcess(0);
}

// Sets the desktop wallpaper to the path given, telling every window.
TEST(DesktopModelChild, SetWallpaper) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  std::string path = ChildArgs().at(0);
  // &path[0] gives the writable buffer that the untyped parameter takes. SPIF_SENDCHANGE
  // broadcasts WM_SETTINGCHANGE to every window.
  ExitProcess(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, &path[0], SPIF_SENDCHANGE) ? 0 : 1);
}

// Before any shell message there is no "WorkerW", and Progman holds the view, which holds the
// list.
TEST_F(DesktopModel, TheShellWindowsAreThereForEveryProcess) {
  HWND progman = FindWindowA("Progman", "Program Manager");
  ASSERT_NE(progman, nullptr);
  EXPECT_EQ(FindWindowA("WorkerW", nullptr), nullptr);
  HWND view = FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr);
  ASSERT_NE(view, nullptr);
  HWND list = FindWindowExA(view, nullptr, "SysListView32", nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(GetParent(list), view);
  EXPECT_EQ(GetParent(view), progman);
  EXPECT_EQ(Descendants(progman), (std::vector<HWND>{view, list}));
  EXPECT_LT(reinterpret_cast<uintptr_t>(progman), uintptr_t(0x200000));

  // Answering "0" removes Progman: lookups fail and the old handle stops being a window.
  platform::SetAnswer("desktop.progman", "0");
  EXPECT_EQ(FindWindowA("Progman", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(progman));
}

TEST_F(DesktopModel, TheWorkerPairOfOneProcessHostsItsChildForAnother) {
  PROCESS_INFORMATION child = StartChild(ChildCommandLine("DesktopModelChild.Host", ""));
  ASSERT_NE(child.hProcess, nullptr);
  const DWORD childId = GetProcessId(child.hProcess);
  HWND first = Await([] { return FindWindowExA(nullptr, nullptr, "WorkerW", nullptr); });
  ASSERT_NE(first, nullptr);
  HWND view = FindWindowExA(first, nullptr, "SHELLDLL_DefView", nullptr);
  // The message moves the icon view from Progman to the first "WorkerW", as the next check
  // confirms.
  ASSERT_NE(view, nullptr) << "the first WorkerW takes over the icon view";
  EXPECT_EQ(FindWindowExA(FindWindowA("Progman", nullptr), nullptr, "SHELLDLL_DefView", nullptr), nullptr);
  HWND second = FindWindowExA(nullptr, first, "WorkerW", nullptr);
  ASSERT_NE(second, nullptr);
  HWND hosted = Await([&] { return FindWindowExA(second, nullptr, "LumivaleTestHosted", nullptr); });
  ASSERT_NE(hosted, nullptr);

  EXPECT_EQ(GetParent(hosted), second);
  EXPECT_EQ(ClassOf(hosted), "LumivaleTestHosted");
  EXPECT_TRUE(IsWindow(hosted));
  DWORD process = 0;
  EXPECT_NE(GetWindowThreadProcessId(hosted, &process), 0u);
  // The hosted window belongs to the child process even though its parent lives in the shell's
  // pair.
  EXPECT_EQ(process, childId);
  EXPECT_EQ(Descendants(second), std::vector<HWND>{hosted});

  // The other process's own tree: every descendant, in Z order, with its parent.
  HWND shell = Await([] { return FindWindowA("LumivaleTestShell", nullptr); });
  ASSERT_NE(shell, nullptr);
  HWND player = Await([&] { return FindWindowExA(shell, nullptr, "Direct3D Window", nullptr); });
  ASSERT_NE(player, nullptr);
  std::vector<std::string> classes;
  for (HWND window : Descendants(shell)) classes.push_back(ClassOf(window) + "<" + ClassOf(GetParent(window)));
  EXPECT_EQ(classes, (std::vector<std::string>{"SHELLDLL_DefView<LumivaleTestShell",
                                               "SysListView32<SHELLDLL_DefView",
                                               "Direct3D Window<LumivaleTestShell"}));

  // The message is recorded once with the sender's process ID, kind "0x52C" and its wParam and
  // lParam as "13 0".
  std::vector<platform::DesktopRecord> records = platform::ReadDesktopRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].processId, childId);
  EXPECT_EQ(records[0].kind, "0x52C");
  EXPECT_EQ(records[0].text, "13 0");

  // Posting the close reaches the owning child, whose QuitOnClose ends its loop. The child exits
  // 0, and the hosted window is gone from the pair.
  EXPECT_TRUE(PostMessageA(hosted, WM_CLOSE, 0, 0));  // reaches the owner
  EXPECT_EQ(FinishChild(child), 0u);
  EXPECT_FALSE(IsWindow(hosted));
  EXPECT_EQ(FindWindowExA(second, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(DesktopModel, WithoutWorkersTheShellMessageMakesNothing) {
  // With "desktop.workerw" at "0", the message creates no pair but is still recorded.
  platform::SetAnswer("desktop.workerw", "0");
  SendNotifyMessageA(FindWindowA("Progman", nullptr), 0x52C, 13, 0);
  EXPECT_EQ(FindWindowA("WorkerW", nullptr), nullptr);
  ASSERT_EQ(platform::ReadDesktopRecords().size(), 1u);
}

namespace {

// This event is signalled by the registry watch and is auto-reset.
HANDLE g_watchEvent = nullptr;
// Counts wallpaper WM_SETTINGCHANGE broadcasts received.
int g_settingChanges = 0;
// Counts those broadcasts that found the watch event already signalled.
int g_setWhenChanged = 0;

LRESULT WatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER && lParam == 0) {
    ++g_settingChanges;
    // The zero-timeout wait tests whether the registry write came before the broadcast. On an
    // auto-reset event, a successful wait also resets it.
    if (WaitForSingleObject(g_watchEvent, 0) == WAIT_OBJECT_0) ++g_setWhenChanged;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Runs the child that sets `path` and pumps until its broadcast has arrived.
void SetWallpaperInAnotherProcess(const std::string& path) {
  // FinishChild waits for the child to exit. Pumping then continues for up to 500 × 10 ms until
  // the broadcast arrives, and exactly one broadcast is expected.
  const int before = g_settingChanges;
  PROCESS_INFORMATION child = StartChild(ChildCommandLine("DesktopModelChild.SetWallpaper", path));
  ASSERT_NE(child.hProcess, nullptr);
  EXPECT_EQ(FinishChild(child), 0u);
  for (int i = 0; i < 500 && g_settingChanges == before; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
  EXPECT_EQ(g_settingChanges, before + 1);
}

}  // namespace

TEST_F(DesktopModel, TheWatchIsSetBeforeTheWritersBroadcastArrivesAndFiresOnce) {
  HWND window = MakeWindow("LumivaleTestWatcher", WS_POPUP, nullptr, WatchProc);
  ASSERT_NE(window, nullptr);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Auto-reset and initially unsignalled, so each fire is consumed by one wait.
  g_watchEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // The watch is asynchronous, covers only the key itself and does not include subkeys, and fires
  // on a value write.
  ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, g_watchEvent, TRUE), ERROR_SUCCESS);

  SetWallpaperInAnotherProcess("C:\\Pictures\\one.bmp");
  EXPECT_EQ(g_setWhenChanged, 1);
  EXPECT_EQ(WaitForSingleObject(g_watchEvent, 0), WAIT_TIMEOUT) << "auto-reset: the handler's wait took it";
  char path[MAX_PATH] = {};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0));
  EXPECT_STREQ(path, "C:\\Pictures\\one.bmp");

  // One-shot: a second change is not seen until the watch is registered again.
  SetWallpaperInAnotherProcess("C:\\Pictures\\two.bmp");
  EXPECT_EQ(g_setWhenChanged, 1);
  ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, g_watchEvent, TRUE), ERROR_SUCCESS);
  SetWallpaperInAnotherProcess("C:\\Pictures\\three.bmp");
  EXPECT_EQ(g_setWhenChanged, 2);

  // Closing the key ends its watch.
  ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, g_watchEvent, TRUE), ERROR_SUCCESS);
  // Closing the key with a watch pending ends the watch, so "four.bmp" does not signal.
  RegCloseKey(key);
  SetWallpaperInAnotherProcess("C:\\Pictures\\four.bmp");
  EXPECT_EQ(g_setWhenChanged, 2);

  // The records list every wallpaper write, whether or not a watch saw it.
  std::vector<std::string> wallpapers;
  for (const platform::DesktopRecord& record : platform::ReadDesktopRecords())
    if (record.kind == "wallpaper") wallpapers.push_back(record.text);
  EXPECT_EQ(wallpapers, (std::vector<std::string>{"C:\\Pictures\\one.bmp", "C:\\Pictures\\two.bmp",
                                                  "C:\\Pictures\\three.bmp", "C:\\Pictures\\four.bmp"}));
  CloseHandle(g_watchEvent);
  DestroyWindow(window);
}

// The default desktop colour is RGB(58, 110, 165). Setting both elements changes only
// COLOR_BACKGROUND. The record's text is the element index 1 and the new colour.
TEST_F(DesktopModel, TheBackgroundColourIsKeptForTheDesktopOnly) {
  const DWORD window = GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), DWORD(RGB(58, 110, 165)));
  const INT elements[2] = {COLOR_BACKGROUND, COLOR_WINDOW};
  const COLORREF colours[2] = {0x100010, 0x000000};
  ASSERT_TRUE(SetSysColors(2, elements, colours));
  EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), 0x100010u);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), window);
  std::vector<platform::DesktopRecord> records = platform::ReadDesktopRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, "color");
  EXPECT_EQ(records[0].text, "1 0x100010");
}

TEST_F(DesktopModel, CompositionFollowsTheModelAndTheAnswer) {
  platform::RegisterStandInModules();
  using Switch = HRESULT (*)(BOOL);
  // Looked up by ordinal 102, since the tests use that ordinal to switch composition.
  auto switchComposition = reinterpret_cast<Switch>(
      reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryA("dwmapi.dll"), MAKEINTRESOURCEA(102))));
  ASSERT_NE(switchComposition, nullptr);
  struct Row {
    const char* answer;  // "dwm.composition", null: none
    int switchTo;        // ordinal 102 with FALSE (0) or TRUE (1); -1: not called
    BOOL expected;
  };
  // Answers are cleared per row but the switch state carries over. With no answer the switch
  // decides: TRUE, then FALSE, then TRUE. When "dwm.composition" is set it wins: "1" stays TRUE
  // after a switch to FALSE, and "0" stays FALSE after a switch to TRUE.
  const Row rows[] = {
      {nullptr, -1, TRUE}, {nullptr, 0, FALSE}, {nullptr, 1, TRUE}, {"0", -1, FALSE}, {"1", 0, TRUE}, {"0", 1, FALSE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.answer ? row.answer : "-") << " " << row.switchTo);
    platform::ClearAnswers();
    if (row.answer) platform::SetAnswer("dwm.composition", row.answer);
    if (row.switchTo >= 0) {
      EXPECT_EQ(switchComposition(row.switchTo), S_OK);
    }
    BOOL enabled = 2;
    ASSERT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
    EXPECT_EQ(enabled, row.expected);
  }
  // A null output pointer is refused with E_INVALIDARG.
  EXPECT_EQ(DwmIsCompositionEnabled(nullptr), E_INVALIDARG);
}

TEST_F(DesktopModel, TheVersionCheckComparesMajorMinorAndServicePackTogether) {
  struct Row {
    const char* version;
    const char* servicePack;
    BOOL eightOrLater;
  };
  // Wanted is 6.2 with service pack major 0 from zero-initialisation. The comparison is ordered:
  // 10.0 passes on its major alone despite minor 0 < 2. 6.1 fails on its minor even with Service
  // Pack 1. 5.1 fails on its major even with Service Pack 3.
  const Row rows[] = {{"6.1.7601", "Service Pack 1", FALSE}, {"6.2.9200", "", TRUE}, {"6.3.9600", "", TRUE},
                      {"10.0.19045", "", TRUE}, {"5.1.2600", "Service Pack 3", FALSE}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    platform::SetAnswer("os.version", row.version);
    platform::SetAnswer("os.service_pack", row.servicePack);
    OSVERSIONINFOEXW wanted = {};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwMajorVersion = 6;
    wanted.dwMinorVersion = 2;
    ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    EXPECT_EQ(VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask),
              row.eightOrLater);
    if (!row.eightOrLater) {
      // A failed check sets ERROR_OLD_WIN_VERSION as the last error.
      EXPECT_EQ(GetLastError(), DWORD(ERROR_OLD_WIN_VERSION));
    }
  }
}
