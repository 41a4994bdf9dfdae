// Telling a running player to reload, and the run-at-startup value, with windows of this process
// standing in for the player's and the desktop's.
#include "settings/SettingsDlg.h"
#include "settings/SettingsProgram.h"

#include "settings_fixture.h"

#include "platform/win32/kernel/kernel_child.h"

namespace {


// Tests NotifyPlayerSettingsChanged and FindPlayerWindow against windows this process creates with
// the class names the search looks for. FindPlayerWindow reports four handles: the desktop window,
// its view, the list view and the player. Each test builds a window tree, calls the notifier, and
// drains the registered reload message from each window's queue to see which window received it.
// One test starts a second process whose player must receive the message across processes. The
// last test checks the run-at-startup value that CSettingsDlg::WriteRunAtStartup writes.
class PlayerNotificationTest : public SettingsProgramTest {
protected:
  // The message is registered under the same name the code under test sends, which gives the id
  // that GotReload filters on. Zero would mean registration failed.
  void SetUp() override {
    SettingsProgramTest::SetUp();
    reload = RegisterWindowMessageA("QuenvardisReloadRegInfoMessage");
    ASSERT_NE(reload, 0u);
  }
  void TearDown() override {
    // Windows are destroyed newest first, so children go before the parents they were created
    // under.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) DestroyWindow(*it);
    // A stand-in class named like a control ("SysListView32") would take the control's place in
    // the dialogs of later tests.
    for (const std::string& name : registered) UnregisterClassA(name.c_str(), nullptr);
    SettingsProgramTest::TearDown();
  }

  // RegisterClassA fails when the class already exists from an earlier call, so each class name is
  // recorded and unregistered only once, while the window is still created from the existing
  // class. A window with a parent is created with WS_CHILD.
  HWND Make(const char* className, HWND parent = nullptr) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = className;
    if (RegisterClassA(&windowClass)) registered.push_back(className);
    HWND window = CreateWindowExA(0, className, "", parent ? WS_CHILD : WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, parent,
                                  nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr) << className;
    windows.push_back(window);
    return window;
  }

  // Whether the reload message waits in the window's queue (taken out).
  bool GotReload(HWND window) {
    // Every pending copy is removed, so a message posted twice still counts once and a second call
    // finds nothing.
    MSG message;
    bool got = false;
    while (PeekMessageA(&message, window, reload, reload, PM_REMOVE)) got = true;
    return got;
  }

  UINT reload = 0;
  std::vector<HWND> windows;
  std::vector<std::string> registered;
};

}  // namespace

TEST_F(PlayerNotificationTest, AScreensaverPlayerAloneGetsTheMessage) {
  // A window of another class receives nothing, so once a player exists the message is sent only
  // to it.
  HWND other = Make("SomeProgramWindow");
  HWND player = Make("Direct3D Window");
  NotifyPlayerSettingsChanged();
  EXPECT_TRUE(GotReload(player));
  EXPECT_FALSE(GotReload(other));
}

TEST_F(PlayerNotificationTest, AWallpaperPlayerIsFoundInTheDesktopTree) {
  // Builds the shape the search expects: Progman holding SHELLDLL_DefView holding SysListView32,
  // plus a separate WorkerW top-level window with the player as its child.
  HWND progman = Make("Progman");
  HWND defView = Make("SHELLDLL_DefView", progman);
  HWND listView = Make("SysListView32", defView);
  HWND worker = Make("WorkerW");
  HWND player = Make("Direct3D Window", worker);
  HWND found[4] = {};
  FindPlayerWindow(&found[0], &found[1], &found[2], &found[3]);
  EXPECT_EQ(found[0], progman);
  EXPECT_EQ(found[1], defView);
  EXPECT_EQ(found[2], listView);
  EXPECT_EQ(found[3], player);
  NotifyPlayerSettingsChanged();
  EXPECT_TRUE(GotReload(player));
  EXPECT_FALSE(GotReload(progman));
}

namespace {

// The other process's player: exits 0 once its window got the reload message, 1 when closed without.
LRESULT StubPlayerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Registering by name returns the same id in every process, so this matches the message the
  // parent test sends.
  if (message == RegisterWindowMessageA("QuenvardisReloadRegInfoMessage")) PostQuitMessage(0);
  // WM_CLOSE quits with 1, so a child closed without the reload fails.
  if (message == WM_CLOSE) PostQuitMessage(1);
  return DefWindowProcA(window, message, wParam, lParam);
}

// Unlike Make, the registration result is ignored and nothing is destroyed, because the child
// process ends with its windows still open. Top-level windows are popups here.
HWND MakeIn(const char* className, HWND parent, WNDPROC proc = DefWindowProcA) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = proc;
  windowClass.lpszClassName = className;
  RegisterClassA(&windowClass);
  return CreateWindowExA(0, className, "", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr, nullptr,
                         nullptr);
}

}  // namespace

// A desktop of its own in another process: an icon view tree, and a player under another top-level window.
TEST(PlayerNotificationChild, DesktopTree) {
  // In a normal run this is skipped. The parent test starts the program again with only this test
  // selected.
  if (!kerneltest::IsChild()) GTEST_SKIP() << "runs only as a child process";
  HWND shell = MakeIn("LumivaleTestShell", nullptr);
  HWND view = shell ? MakeIn("SHELLDLL_DefView", shell) : nullptr;
  HWND host = MakeIn("LumivaleTestHost", nullptr);
  // If any window cannot be created, the child exits with 100, which differs from both 0 and 1.
  if (!view || !MakeIn("SysListView32", view) || !host || !MakeIn("Direct3D Window", host, StubPlayerProc))
    ExitProcess(100);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  // GetMessageA returns 0 on WM_QUIT, whose wParam carries the PostQuitMessage code (0 or 1), and
  // that code becomes the exit code.
  ExitProcess(DWORD(msg.wParam));
}

TEST_F(PlayerNotificationTest, APlayerUnderTheDesktopTreeOfAnotherProcessIsFound) {
  PROCESS_INFORMATION child =
      kerneltest::StartChild(kerneltest::ChildCommandLine("PlayerNotificationChild.DesktopTree", ""));
  ASSERT_NE(child.hProcess, nullptr);
  HWND found[4] = {};
  // The child creates its windows on its own schedule, so the search is retried every 10 ms for up
  // to 1000 tries, about ten seconds, until a player is reported.
  for (int i = 0; i < 1000 && !found[3]; ++i, Sleep(10)) FindPlayerWindow(&found[0], &found[1], &found[2], &found[3]);
  ASSERT_NE(found[3], nullptr);
  DWORD process = 0;
  GetWindowThreadProcessId(found[3], &process);
  // The player must belong to the child process and sit under its host window, not under the shell
  // tree.
  EXPECT_EQ(process, GetProcessId(child.hProcess));
  char name[32] = {};
  GetClassNameA(GetParent(found[3]), name, sizeof name);
  EXPECT_STREQ(name, "LumivaleTestHost");
  NotifyPlayerSettingsChanged();
  // The exit code is compared with 0, the code StubPlayerProc quits with on the reload message.
  EXPECT_EQ(kerneltest::FinishChild(child), 0u) << "the child's player got the reload message";
}

TEST_F(PlayerNotificationTest, WithoutAPlayerTheMessageIsBroadcast) {
  HWND other = Make("SomeProgramWindow");
  NotifyPlayerSettingsChanged();
  // An ordinary top-level window of this process receives the message only because it is
  // broadcast.
  EXPECT_TRUE(GotReload(other));
}

TEST_F(PlayerNotificationTest, OfTwoPlayersOnlyTheLastFoundGetsIt) {
  HWND older = Make("Direct3D Window");
  HWND newer = Make("Direct3D Window");
  HWND found[4] = {};
  FindPlayerWindow(&found[0], &found[1], &found[2], &found[3]);
  ASSERT_TRUE(found[3] == older || found[3] == newer);
  NotifyPlayerSettingsChanged();
  EXPECT_TRUE(GotReload(found[3]));
  EXPECT_FALSE(GotReload(found[3] == older ? newer : older));
  // New top-level windows are placed at the top of the Z order, and the search keeps its last
  // match, so the older window is the one reported.
  EXPECT_EQ(found[3], older);  // without a desktop view the search runs to the end of the Z order
}

TEST_F(PlayerNotificationTest, RunAtStartupWritesTheQuotedPlayerWithTheWallpaperSwitch) {
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string ownFolder = GetDirectoryOfPath(module);
  // The directory comes back with a trailing separator, which is removed because the expected
  // values append "\\" themselves.
  ownFolder.pop_back();
  ClearKey(kUninstallKey);
  // By the table, AppPath in the settings key wins over InstallLocation, and the program's own
  // folder is used when neither is set. An AppPath ending in a backslash is kept as is, which
  // doubles the separator. An unticked box writes an empty string.
  struct Case {
    const char* appPath;       // null: none
    const char* installLocation;
    bool ticked;
    std::string value;
  } cases[] = {
      {nullptr, nullptr, true, "\"" + ownFolder + "\\Lumivale 3D Screensaver.exe\" /w"},
      {nullptr, nullptr, false, ""},
      {"C:\\Apps\\Lumivale", "D:\\Old", true, "\"C:\\Apps\\Lumivale\\Lumivale 3D Screensaver.exe\" /w"},
      {"C:\\Apps\\Lumivale\\", nullptr, true, "\"C:\\Apps\\Lumivale\\\\Lumivale 3D Screensaver.exe\" /w"},
      {nullptr, "D:\\Installed", true, "\"D:\\Installed\\Lumivale 3D Screensaver.exe\" /w"},
  };
  for (const Case& c : cases) {
    // Both keys are cleared in each case so that one case's path cannot carry into the next.
    ClearKey(kSettingsKey);
    ClearKey(kUninstallKey);
    if (c.appPath) {
      ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "AppPath", c.appPath, true), S_OK);
    }
    if (c.installLocation) {
      ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation", c.installLocation, true), S_OK);
    }
    CSettingsDlg dialog;
    EXPECT_TRUE(dialog.WriteRunAtStartup(c.ticked));
    const auto values = Values(kRunKey, HKEY_CURRENT_USER);
    ASSERT_EQ(values.count("QuenvardisAnimatedWallpaper"), 1u);  // never deleted
    EXPECT_EQ(values.at("QuenvardisAnimatedWallpaper"), c.value);
  }
  // No case may show a message box.
  EXPECT_TRUE(boxes.empty());
}
