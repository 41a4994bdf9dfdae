// The wallpaper's tray with headless "/w" players (hosted, or in overlay mode where a test says so): the
// icon it adds, the menu a right click on it builds, and the commands the menu answers ("menu.answer")
// choose; "/a" and the autorun entry; exit from the menu removes the icon.
#include "tests/player/player_process.h"
#include "tests/player/wallpaper/player_window.h"

#include <shellapi.h>
#include <lumivale/tray_testhooks.h>

#include <fstream>
#include <signal.h>
#include <string>
#include <vector>

#include "engine/core/SystemHelpers.h"
#include "support/test_env.h"

WORD GetTranslationResourceId() { return 111; }

namespace {

const char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class WallpaperTray : public PlayerProcess {
 protected:
  void SetUp() override {
    PlayerProcess::SetUp();
    answers = testenv::Home() + "/answers.txt";
    WriteAnswers(0);
    setenv("LUMIVALE_PLATFORM_ANSWERS", answers.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LUMIVALE_PLATFORM_ANSWERS");
    PlayerProcess::TearDown();
  }
  // The overlay hardware, and the command the next menu answers; `more`: further answers.
  void WriteAnswers(int menuAnswer, const std::string& more = std::string()) {
    std::ofstream(answers) << "ddraw.overlay_caps=overlay,stretch,destkey\nddraw.overlay_fourcc=UYVY\n"
                           << "menu.answer=" << menuAnswer << "\n" << more;
  }
  template <class Condition>
  static bool Within(int milliseconds, Condition condition) {
    for (int waited = 0; waited < milliseconds; waited += 20, Sleep(20))
      if (condition()) return true;
    return condition();
  }
  // A right click on the icon: the callback message the taskbar would post to the icon's window.
  size_t RightClick(HWND window) {
    const size_t before = platform::ReadMenuRecords().size();
    EXPECT_TRUE(PostMessageA(window, WM_USER + 1000, 15, WM_RBUTTONUP));
    EXPECT_TRUE(Within(10000, [&] { return platform::ReadMenuRecords().size() > before; }));
    return before;
  }
  // The menu a right click builds, with the command it answered.
  platform::MenuRecord MenuOfRightClick(HWND window) {
    const size_t at = RightClick(window);
    const std::vector<platform::MenuRecord> menus = platform::ReadMenuRecords();
    return menus.size() > at ? menus[at] : platform::MenuRecord();
  }
  static std::string RunValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    char data[2048] = {};
    DWORD type = 0, size = sizeof data - 1;
    const LSTATUS rc = RegQueryValueExA(key, "QuenvardisAnimatedWallpaper", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(data, size) : "<missing>";
  }
  static bool AutostartEntry() {
    return std::ifstream(testenv::Home() + "/config/autostart/QuenvardisAnimatedWallpaper.desktop").good();
  }
  std::string answers;
};

TEST_F(WallpaperTray, IconMenuCommandsAndAutorun) {
  const size_t before = platform::ReadTrayRecords().size();
  HANDLE player = Start("/w /a");
  // "/a" writes the Run value in the constructor.
  const std::string command = "\"" + platform::ToWindowsPath(kPlayer) + "\" /w";
  // The entry is written right after the value, within the same store write.
  ASSERT_TRUE(Within(60000, [&] { return RunValue() == command && AutostartEntry(); })) << RunValue();

  ASSERT_TRUE(Within(120000, [&] { return platform::ReadTrayRecords().size() > before; })) << Log();
  const platform::TrayRecord added = platform::ReadTrayRecords()[before];
  EXPECT_EQ(added.message, DWORD(NIM_ADD));
  EXPECT_TRUE(added.result);
  EXPECT_EQ(added.id, 15u);
  EXPECT_EQ(added.flags, UINT(NIF_TIP | NIF_ICON | NIF_MESSAGE));
  EXPECT_EQ(added.callbackMessage, 2024u);
  EXPECT_EQ(added.tip, "Lumivale 3D Animated Wallpaper");
  HWND window = FindPlayer();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(added.window, window);
  ASSERT_TRUE(WaitForLog("Init units\n"));
  Sleep(500);

  // The menu as it is built now: 8 items and 5 separators, "Run at Windows startup" checked.
  size_t at = RightClick(window);
  std::vector<platform::MenuRecord> menus = platform::ReadMenuRecords();
  ASSERT_GT(menus.size(), at);
  const platform::MenuRecord& menu = menus[at];
  EXPECT_EQ(menu.answer, 0);
  EXPECT_EQ(menu.trackFlags, UINT(TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN));
  struct Item {
    UINT flags;
    UINT_PTR id;
    const char* text;
  } const expected[] = {
      {MF_DISABLED | MF_GRAYED, 1002, "Start"},  // running
      {MF_STRING, 1003, "Stop"},
      {MF_SEPARATOR, 0, ""},
      {MF_STRING, 1007, "Restart"},
      {MF_SEPARATOR, 0, ""},
      {MF_STRING, 1008, "Enable sounds"},
      {MF_STRING, 1009, "Enable music"},
      {MF_SEPARATOR, 0, ""},
      {MF_STRING, 1004, "Settings..."},
      {MF_SEPARATOR, 0, ""},
      {MF_CHECKED, 1006, "Run at Windows startup"},
      {MF_SEPARATOR, 0, ""},
      {MF_STRING, 1001, "Exit"},
  };
  ASSERT_EQ(menu.items.size(), std::size(expected));
  for (size_t i = 0; i < menu.items.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(menu.items[i].flags, expected[i].flags);
    EXPECT_EQ(menu.items[i].id, expected[i].id);
    EXPECT_EQ(menu.items[i].text, expected[i].text);
  }

  // "Run at Windows startup" twice: an empty value without an entry, then the command with its entry.
  struct Step {
    const char* value;
    bool entry;
  } const autorun[] = {{"", false}, {nullptr, true}};
  for (const Step& step : autorun) {
    const std::string value = step.value ? step.value : command;
    SCOPED_TRACE("Run value \"" + value + "\"");
    WriteAnswers(1006);
    at = RightClick(window);
    EXPECT_EQ(platform::ReadMenuRecords()[at].answer, 1006);
    EXPECT_TRUE(Within(10000, [&] { return RunValue() == value && AutostartEntry() == step.entry; }))
        << RunValue() << (step.entry ? " without its entry" : " with an entry");
  }

  // "Settings...": the settings program (found beside the player) with "/c"; headless its dialog
  // ends at once.
  WriteAnswers(1004);
  RightClick(window);
  EXPECT_TRUE(WaitForLog("Lumivale 3D Screensaver.scr\" /c ... succeeded\n")) << Log();

  // "Restart": a new player takes over and the old one ends with 0, its icon gone.
  WriteAnswers(1007);
  const size_t icons = platform::ReadTrayRecords().size();
  RightClick(window);
  EXPECT_EQ(ExitCode(player), 0u);
  EXPECT_TRUE(Log().find("Restarting " + command + " ... succeeded\n") != std::string::npos) << Log();
  EXPECT_EQ(RunValue(), command);  // the end of the run writes the same value again
  const DWORD oldProcess = GetProcessId(player);
  std::vector<platform::TrayRecord> tray;
  ASSERT_TRUE(Within(120000, [&] {
    tray = platform::ReadTrayRecords();
    return tray.size() > icons + 1 && tray.back().message == NIM_ADD;
  }));
  EXPECT_EQ(tray[icons].message, DWORD(NIM_DELETE));
  EXPECT_EQ(tray[icons].processId, oldProcess);
  const DWORD newProcess = tray.back().processId;
  EXPECT_NE(newProcess, oldProcess);

  // "Exit" in the new one: it ends and takes its icon away.
  WriteAnswers(1001);
  HWND newWindow = nullptr;
  ASSERT_TRUE(Within(10000, [&] { return (newWindow = FindPlayer()) != nullptr; }));
  ASSERT_TRUE(WaitForLog("Init units\n"));
  Sleep(500);
  RightClick(newWindow);
  const bool ended = Within(60000, [&] { return kill(pid_t(newProcess), 0) != 0; });
  if (!ended) kill(pid_t(newProcess), SIGKILL);
  ASSERT_TRUE(ended);
  tray = platform::ReadTrayRecords();
  EXPECT_EQ(tray.back().message, DWORD(NIM_DELETE));
  EXPECT_EQ(tray.back().processId, newProcess);
  EXPECT_TRUE(tray.back().result);
}

// A table of menu commands on one running player in overlay mode (a Windows before 7); each row's
// effect shows in the menu the next right click builds, in the registry and in the log. Then a desktop
// wallpaper set by another process (this one) stops the wallpaper with the balloon and stays the
// desktop's wallpaper. (A hosted player's window is a child, which the setting's broadcast does not
// reach, as on Windows.)
TEST_F(WallpaperTray, CommandsAndADesktopWallpaperChange) {
  const char kSettings[] = "Software\\Quenvardis\\Lumivale 3D Screensaver";
  const std::string overlayMode = "os.version=6.0.6002\n";
  WriteAnswers(0, overlayMode);
  for (const char* name : {"SoundsInWallpaper", "MusicInWallpaper"}) RegRemoveValue(HKEY_LOCAL_MACHINE, kSettings, name, true);
  HANDLE player = Start("/w");
  ASSERT_TRUE(WaitForLog("Init units\n")) << Log();
  HWND window = FindPlayer();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(FindWindowA("Direct3D Window", nullptr), window) << "overlay mode: a top-level window";
  Sleep(500);

  auto flagsOf = [](const platform::MenuRecord& menu, UINT_PTR id) {
    for (const platform::MenuItemRecord& item : menu.items)
      if (item.id == id) return item.flags;
    return UINT(~0u);
  };
  auto setting = [&](const char* name) {
    std::string value;
    return RegReadString(HKEY_LOCAL_MACHINE, kSettings, name, value, true) == S_OK ? value : std::string("<missing>");
  };
  const UINT grayed = MF_DISABLED | MF_GRAYED;
  struct Row {
    int command;
    UINT startFlags, stopFlags, soundsFlags, musicFlags;  // in the next menu
    const char *sounds, *musicValue;                        // the registry afterwards
    const char* logged;                                      // a line the command logs, or null
  } const rows[] = {
      {1008, grayed, MF_STRING, MF_CHECKED, MF_STRING, "2: 1", "<missing>", nullptr},
      {1009, grayed, MF_STRING, MF_CHECKED, MF_CHECKED, "2: 1", "2: 1", nullptr},
      {1008, grayed, MF_STRING, MF_STRING, MF_CHECKED, "2: 0", "2: 1", nullptr},
      {1009, grayed, MF_STRING, MF_STRING, MF_STRING, "2: 0", "2: 0", nullptr},
      {1003, MF_STRING, grayed, MF_STRING, MF_STRING, "2: 0", "2: 0", nullptr},
      {1002, grayed, MF_STRING, MF_STRING, MF_STRING, "2: 0", "2: 0", "Start wallpaper: composition Enabled\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("command " + std::to_string(row.command));
    WriteAnswers(row.command, overlayMode);
    ASSERT_EQ(MenuOfRightClick(window).answer, row.command);
    WriteAnswers(0, overlayMode);
    const platform::MenuRecord next = MenuOfRightClick(window);
    EXPECT_EQ(flagsOf(next, 1002), row.startFlags);
    EXPECT_EQ(flagsOf(next, 1003), row.stopFlags);
    EXPECT_EQ(flagsOf(next, 1008), row.soundsFlags);
    EXPECT_EQ(setting("SoundsInWallpaper"), row.sounds);
    EXPECT_EQ(flagsOf(next, 1009), row.musicFlags);
    EXPECT_EQ(setting("MusicInWallpaper"), row.musicValue);
    if (row.logged) {
      EXPECT_NE(Log().find(row.logged), std::string::npos) << Log();
    }
  }

  // Another process sets the desktop wallpaper: the player stops and says so in a balloon; the new
  // wallpaper stays.
  const size_t before = platform::ReadTrayRecords().size();
  std::string lake = "C:\\Pictures\\lake.bmp";
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, &lake[0], SPIF_SENDCHANGE));
  std::vector<platform::TrayRecord> tray;
  ASSERT_TRUE(Within(10000, [&] {
    tray = platform::ReadTrayRecords();
    return tray.size() > before;
  })) << Log();
  const platform::TrayRecord& balloon = tray[before];
  EXPECT_EQ(balloon.message, DWORD(NIM_MODIFY));
  EXPECT_TRUE(balloon.result);
  EXPECT_EQ(balloon.flags, UINT(NIF_INFO));
  EXPECT_EQ(balloon.info, "Wallpaper has been stopped.");
  EXPECT_EQ(balloon.infoTitle, "Lumivale 3D Animated Wallpaper");
  EXPECT_EQ(balloon.infoFlags, DWORD(NIIF_INFO));
  EXPECT_EQ(balloon.timeout, 3000u);
  const platform::MenuRecord stopped = MenuOfRightClick(window);
  EXPECT_EQ(flagsOf(stopped, 1002), UINT(MF_STRING));
  EXPECT_EQ(flagsOf(stopped, 1003), grayed);
  char wallpaper[MAX_PATH] = {};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETDESKWALLPAPER, sizeof wallpaper, wallpaper, 0));
  EXPECT_EQ(std::string(wallpaper), lake);

  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(ExitCode(player), 0u);
}

TEST_F(WallpaperTray, CloseWhileLoadingRemovesTheIcon) {
  const size_t before = platform::ReadTrayRecords().size();
  HANDLE player = Start("/w");
  ASSERT_TRUE(Within(120000, [&] { return platform::ReadTrayRecords().size() > before; })) << Log();
  HWND window = FindPlayer();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(ExitCode(player), 0u);
  const std::vector<platform::TrayRecord> tray = platform::ReadTrayRecords();
  ASSERT_EQ(tray.size(), before + 2);
  EXPECT_EQ(tray.back().message, DWORD(NIM_DELETE));
  // Ended by the loading screen's close, not by the message loop's end.
  EXPECT_EQ(Log().find("FinalCleanup\n"), std::string::npos);
}

// 'S' in a screensaver run: the run ends and the settings program starts without a switch.
TEST_F(WallpaperTray, SettingsKeyOpensTheSettingsProgramAfterAScreensaverRun) {
  HANDLE player = Start("");
  // Keys count from the first frame on (before it, 'S' would be taken and the run go on): its
  // memory line comes after it.
  ASSERT_TRUE(WaitForLog("Init units\n"));
  ASSERT_TRUE(WaitForLog("Total video memory used: ")) << Log();
  HWND window = FindPlayer();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, 'S', 0));
  EXPECT_EQ(ExitCode(player), 0u);
  const std::string log = Log();
  const size_t at = log.find("Opening settings window: ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("\\Lumivale 3D Screensaver.scr ... succeeded"), std::string::npos) << line;
  EXPECT_EQ(line.find("/c"), std::string::npos) << line;
}

}  // namespace
