// The tray's commands in this process on the headless back end, without a device: a hosted wallpaper
// gets "Enable sounds", "Stop" and "Start" as the menu's WM_COMMAND, and a scene sound is muted and
// unmuted by the rules: at once while running, at the next start while stopped.
#include "player/scene/Lumivale.h"
#include "tests/player/wallpaper/player_window.h"

#include "engine/core/SystemHelpers.h"
#include "engine/sound/SoundObject.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

WORD GetTranslationResourceId() { return 111; }

namespace {

const char kSettingsKey[] = "Software\\Quenvardis\\Lumivale 3D Screensaver";

}  // namespace

TEST(WallpaperTrayCommands, TheSoundSwitchMutesAtOnceWhileRunningAndAtTheNextStartWhileStopped) {
  setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
  RegRemoveValue(HKEY_LOCAL_MACHINE, kSettingsKey, "SoundsInWallpaper", true);
  Lumivale app("/w");
  ASSERT_NE(HostRunningWallpaper(app), nullptr);
  app.m_bSoundsReady = 1;
  SoundObject sound;  // the scene's one sound
  sound.ToggleMute();  // as the set-up leaves it with the switch off

  struct Row {
    UINT command;
    bool active, muted;
    const char* stored;  // "SoundsInWallpaper" afterwards
  } const rows[] = {
      {1008, true, false, "2: 1"},   // switched on while running: heard at once
      {1003, false, true, "2: 1"},   // Stop mutes what plays
      {1008, false, true, "2: 0"},   // off while stopped
      {1002, true, true, "2: 0"},    // so Start leaves it muted
      {1003, false, true, "2: 0"},
      {1008, false, true, "2: 1"},   // on while stopped: nothing heard yet
      {1002, true, false, "2: 1"},   // Start unmutes it
      {1008, true, true, "2: 0"},    // off while running: silent at once
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("command " + std::to_string(row.command));
    EXPECT_EQ(app.MsgProc(app.m_hWnd, WM_COMMAND, row.command, 0), 0);
    EXPECT_EQ(app.m_bActive != 0, row.active);
    EXPECT_EQ(sound.IsMuted(), row.muted);
    std::string value;
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "SoundsInWallpaper", value, true), S_OK);
    EXPECT_EQ(value, row.stored);
  }
  DestroyWindow(app.m_hWnd);
  app.m_hWnd = nullptr;
}
