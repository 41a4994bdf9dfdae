// The running wallpaper's control in this process on the headless back end, without a device: "Stop"
// and "Start" of a hosted wallpaper, the sound and music settings of the wallpaper, and the watch on the
// desktop wallpaper.
#include "player/scene/Lumivale.h"
#include "tests/player/wallpaper/player_window.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/sound/MusicPlayer.h"

#include <lumivale/desktop_testhooks.h>
#include <lumivale/paths.h>
#include <lumivale/tray_testhooks.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/win32/system/answers.h"

WORD GetTranslationResourceId() { return 111; }

namespace {

const char kSettingsKey[] = "Software\\Quenvardis\\Lumivale 3D Screensaver";

class WallpaperControl : public ::testing::Test {
 protected:
  // Removes the runtime desktop file, the desktop and tray records, the answers and the stored
  // sound setting, and notes the log length, so that each test sees only its own effects.
  void SetUp() override {
    setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
    unlink((platform::UserRuntimeFolder() + "/desktop").c_str());
    unlink(platform::DesktopRecordPath().c_str());
    unlink(platform::TrayRecordPath().c_str());
    platform::ClearAnswers();
    RegRemoveValue(HKEY_LOCAL_MACHINE, kSettingsKey, "SoundsInWallpaper", true);
    logStart = GetProgramLog()->GetText().size();
  }
  void TearDown() override { platform::ClearAnswers(); }

  // The log text written since SetUp.
  std::string Log() const { return GetProgramLog()->GetText().substr(logStart); }

  // Collects the text of the desktop records whose kind is "0x52C", in the order
  // ReadDesktopRecords returns them.
  static std::vector<std::string> ShellMessages() {
    std::vector<std::string> messages;
    for (const platform::DesktopRecord& record : platform::ReadDesktopRecords())
      if (record.kind == "0x52C") messages.push_back(record.text);
    return messages;
  }

  size_t logStart = 0;
};

}  // namespace

TEST_F(WallpaperControl, StopHidesAndStartShowsAHostedWallpaperUnlessCompositionWentOff) {
  Lumivale app("/w");
  app.m_bAttachedToDesktop = 1;
  app.m_hWnd = MakeHostedWindow();
  ASSERT_NE(app.m_hWnd, nullptr);
  app.m_bActive = 1;
  // Removes the records of the set-up, so that only Stop and Start add to them.
  unlink(platform::DesktopRecordPath().c_str());

  app.StopWallpaper();
  EXPECT_EQ(app.m_bActive, 0u);
  EXPECT_FALSE(IsWindowVisible(app.m_hWnd));
  app.StartWallpaper();
  EXPECT_EQ(app.m_bActive, 1u);
  EXPECT_TRUE(IsWindowVisible(app.m_hWnd));
  EXPECT_NE(Log().find("Start wallpaper: composition Enabled\n"), std::string::npos);
  EXPECT_EQ(ShellMessages(), (std::vector<std::string>{"13 1", "13 1"}));  // the plain desktop each time

  // Composition off in hosted mode: the wallpaper cannot resume, the player restarts instead.
  app.StopWallpaper();
  // Makes composition read as off, so Start leaves the wallpaper stopped and its window hidden.
  platform::SetAnswer("dwm.composition", "0");
  app.StartWallpaper();
  EXPECT_EQ(app.m_bActive, 0u);
  EXPECT_FALSE(IsWindowVisible(app.m_hWnd));
  EXPECT_NE(Log().find("Start wallpaper: composition Disabled\n"), std::string::npos);
  DestroyWindow(app.m_hWnd);
  app.m_hWnd = nullptr;
}

TEST_F(WallpaperControl, TheSoundToggleWritesItsValueAndMarksWhileStopped) {
  Lumivale app("/w");
  // The wallpaper counts as stopped, so the toggle sets the muted-by-pause mark.
  app.m_bActive = 0;
  struct Row {
    bool enabled;
    const char* stored;
  };
  // Each toggle flips the setting: the first turns sounds on and stores "2: 1", the second turns
  // them off and stores "2: 0".
  for (const Row& row : {Row{true, "2: 1"}, Row{false, "2: 0"}}) {
    app.ToggleSoundsInWallpaper();
    EXPECT_EQ(app.GetSoundsInWallpaper(), row.enabled);
    EXPECT_EQ(app.m_bSoundsMutedByPause, row.enabled) << "the next Start unmutes what is enabled";
    std::string value;
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "SoundsInWallpaper", value, true), S_OK);
    EXPECT_EQ(value, row.stored);
  }
  // Without a music player the music toggle does nothing.
  app.ToggleMusicInWallpaper();
  EXPECT_FALSE(app.GetMusicInWallpaper());
  std::string music;
  EXPECT_NE(RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "MusicInWallpaper", music, true), S_OK);
}

TEST_F(WallpaperControl, TheWatchReportsEachNewDesktopWallpaperOnce) {
  HKEY desktop = nullptr;  // there on every Windows desktop
  // RegCreateKeyExA opens the key, or creates it if it is absent, so the watch has a key to open.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_READ, nullptr, &desktop,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(desktop);
  Lumivale app("/w");
  app.m_bAttachedToDesktop = 1;
  // Sets up the wallpaper change event and opens the desktop key that the watch reads.
  app.SetUpWallpaperRun();
  ASSERT_NE(app.m_hWallpaperChangeEvent, nullptr);
  ASSERT_NE(app.m_hDesktopKey, nullptr);
  // Before any write the watch reports no change.
  EXPECT_FALSE(app.HasDesktopWallpaperChanged());
  struct Row {
    const char* path;
    bool changed;
  };
  const Row rows[] = {{"C:\\Pictures\\lake.bmp", true}, {"C:\\Pictures\\lake.bmp", false},
                      {"C:\\Pictures\\hills.bmp", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::string path = row.path;
    // Writing the same path again reports no change, and a second check after any write reports
    // none until the next write.
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, &path[0], 0));
    EXPECT_EQ(app.HasDesktopWallpaperChanged(), row.changed);
    EXPECT_FALSE(app.HasDesktopWallpaperChanged()) << "until the next write";
  }
  EXPECT_EQ(app.m_strLastDesktopWallpaper, "C:\\Pictures\\hills.bmp");
}

TEST_F(WallpaperControl, OneCompositionChangeStopsTheWallpaperOnce) {
  Lumivale app("/w");
  ASSERT_NE(HostRunningWallpaper(app), nullptr);
  // The tray icon is needed for the balloon that the composition change shows.
  app.AddTrayIcon();
  unlink(platform::DesktopRecordPath().c_str());

  // One WM_DWMCOMPOSITIONCHANGED must produce one log line, one "stopped" balloon and one desktop
  // record.
  app.MsgProc(app.m_hWnd, WM_DWMCOMPOSITIONCHANGED, 0, 0);
  EXPECT_EQ(app.m_bActive, 0u);
  EXPECT_FALSE(IsWindowVisible(app.m_hWnd));
  const std::string log = Log();
  const size_t first = log.find("WM_DWMCOMPOSITIONCHANGED\n");
  ASSERT_NE(first, std::string::npos);
  // Searching again from one character past the first match finds no second log line.
  EXPECT_EQ(log.find("WM_DWMCOMPOSITIONCHANGED\n", first + 1), std::string::npos) << log;
  std::vector<std::string> balloons;
  for (const platform::TrayRecord& record : platform::ReadTrayRecords())
    if (record.flags & NIF_INFO) balloons.push_back(record.info);
  EXPECT_EQ(balloons, std::vector<std::string>{"Wallpaper has been stopped."});
  EXPECT_EQ(ShellMessages(), std::vector<std::string>{"13 1"});
  DestroyWindow(app.m_hWnd);
  app.m_hWnd = nullptr;
}

// Behind the desktop icons nothing but WM_DESTROY is the player's own: the mute message, the close
// and screensaver commands and key presses take the default way (a close command closes the window).
TEST_F(WallpaperControl, AWindowOnTheDesktopLeavesItsInputToTheDefaultHandling) {
  for (const bool attached : {false, true}) {
    SCOPED_TRACE(attached ? "attached" : "overlay");
    Lumivale app("/w");
    ASSERT_NE(HostRunningWallpaper(app, attached), nullptr);
    CMusicPlayer music;
    // A player on the stack. The pointer is cleared before the player goes out of scope, so the
    // application holds no pointer to it.
    app.m_pMusicPlayer = &music;

    app.MsgProc(app.m_hWnd, WM_USER, 1, 0);
    // A fresh player's volume is 100. WM_USER mutes only the overlay window, and the attached
    // window keeps 100.
    EXPECT_EQ(music.m_nVolumeOn, attached ? 100u : 0u) << "WM_USER mutes only a window of its own";
    app.MsgProc(app.m_hWnd, WM_KEYDOWN, 'S', 0);
    app.MsgProc(app.m_hWnd, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    EXPECT_TRUE(IsWindow(app.m_hWnd));
    EXPECT_EQ(app.m_bActive, 1u);
    // SC_CLOSE destroys the attached window through the default handling, while the overlay window
    // swallows it and stays.
    app.MsgProc(app.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(IsWindow(app.m_hWnd) != FALSE, !attached) << "SC_CLOSE is swallowed only outside the desktop";
    app.m_pMusicPlayer = nullptr;
    if (IsWindow(app.m_hWnd)) DestroyWindow(app.m_hWnd);
    app.m_hWnd = nullptr;
  }
}
