// The shell's sounds and input in-process: DirectSound set-up and its silent fall-back, release,
// mute and monitor volumes, the hotkey table, and what ends a screensaver run.
#include "player/scene/Lumivale.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/sound/DirectSound.h"
#include "engine/sound/MusicPlayer.h"

#include <gtest/gtest.h>
#include <lumivale/dsound_test.h>

#include <cstdlib>

WORD GetTranslationResourceId() { return 111; }

namespace {

std::string LogText() { return GetProgramLog()->GetText(); }

// Sets the entry's kind before its value, so GetInt reads the new integer.
void SetInt(Node& settings, const char* name, int value) {
  NodeValue& entry = settings.Get(name);
  entry.m_iKind = NodeValue::kInt;
  entry.m_iValue = value;
}

class SoundInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The headless window back end is chosen before the window is created.
    setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Sound input test";
    RegisterClassA(&windowClass);
    // A plain popup window with the default procedure, which gets the messages the code under test
    // posts.
    window_ = CreateWindowExA(0, "Sound input test", "test", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(window_);
    // Clears any forced DirectSound failure so it does not reach the next test.
    platform::dsound_test::Reset();
  }
  // Whether a WM_CLOSE waits for the window (taken off the queue).
  bool ClosePosted() {
    MSG msg;
    bool close = false;
    while (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE)) close = close || msg.message == WM_CLOSE;
    return close;
  }

  HWND window_ = nullptr;
};

TEST_F(SoundInputTest, WithoutADeviceSoundIsDisabledAndThePlayerStillExists) {
  // Forces DirectSound creation to fail with DSERR_NODRIVER. InitSounds then logs a warning, sets
  // DisableSound to 1 and leaves sounds not ready, yet still creates a music player, which
  // ReleaseSounds removes.
  platform::dsound_test::FailCreate(DSERR_NODRIVER);
  Lumivale app("");
  app.m_hWnd = window_;
  app.InitSounds();
  EXPECT_NE(LogText().find("Warning: DirectSound init failed!\n"), std::string::npos);
  EXPECT_EQ(app.m_Settings.Get("DisableSound").GetInt(), 1);
  EXPECT_EQ(app.m_bSoundsReady, 0);
  ASSERT_NE(app.m_pMusicPlayer, nullptr);
  app.ReleaseSounds();
  EXPECT_EQ(app.m_pMusicPlayer, nullptr);
}

TEST_F(SoundInputTest, SoundsStartAndMonitorVolumesComeFromTheSettings) {
  Lumivale app("");
  app.m_hWnd = window_;
  app.InitSounds();
  ASSERT_EQ(app.m_bSoundsReady, 1);
  EXPECT_EQ(app.m_bMusicReady, 1);
  ASSERT_NE(g_pDS, nullptr);
  SetInt(app.m_Settings, "MusicVolumePercentage", 60);
  app.m_pMusicPlayer->SetVolume(20);
  // WM_USER with wParam 1 mutes the music, setting its volume to 0; with wParam 0 it unmutes,
  // taking the volume from MusicVolumePercentage, 60, not the 20 set before.
  app.MsgProc(window_, WM_USER, 1, 0);
  EXPECT_EQ(app.m_pMusicPlayer->m_nVolumeOn, 0u);
  app.MsgProc(window_, WM_USER, 0, 0);
  EXPECT_EQ(app.m_pMusicPlayer->m_nVolumeOn, 60u) << "from the settings, not from before muting";
  app.ReleaseSounds();
  // Releasing DirectSound clears the global g_pDS.
  ReleaseDirectSound();
  EXPECT_EQ(g_pDS, nullptr);
}

TEST_F(SoundInputTest, KeysEndARunOnlyAfterTheFirstFrameUnlessAHotkeyTakesThem) {
  Lumivale app("");
  app.m_hWnd = window_;
  app.AddDefaultHotkeys();
  std::vector<std::string> names;
  for (const HotkeyEntry& entry : app.m_Hotkeys) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"F1", "M", "P", "S"})) << "no F without EnableShowFPS, no F9";
  app.m_bActive = 1;

  // A key before the first rendered frame is consumed, so true is returned and no close is posted.
  EXPECT_TRUE(app.OnKeyDown(window_, WM_KEYDOWN, 'Q', 0)) << "before the first frame a key does nothing";
  EXPECT_FALSE(ClosePosted());
  app.m_bFrameRendered = 1;
  EXPECT_TRUE(app.OnKeyDown(window_, WM_KEYDOWN, 'M', 0)) << "mute is consumed";
  EXPECT_FALSE(ClosePosted());
  EXPECT_FALSE(app.OnKeyDown(window_, WM_KEYDOWN, VK_SNAPSHOT, 0));
  EXPECT_FALSE(ClosePosted()) << "Print Screen does not end the run";
  app.OnKeyDown(window_, WM_KEYDOWN, VK_F9, 0);
  EXPECT_TRUE(ClosePosted()) << "F9 without video recording ends the run like any key";
  EXPECT_EQ(app.m_bActive, 0u);

  app.m_bActive = 1;
  // S ends the run and also marks that the settings open after the run and that a reset comes
  // before the release.
  app.OnKeyDown(window_, WM_KEYDOWN, 'S', 0);
  EXPECT_TRUE(ClosePosted());
  EXPECT_TRUE(app.m_bOpenSettingsAfterRun);
  EXPECT_EQ(app.m_bResetBeforeRelease, 1);
}

TEST_F(SoundInputTest, MouseMovesAndLosingActivation) {
  Lumivale app("");
  app.m_hWnd = window_;
  app.m_bFrameRendered = 1;
  // With DisableOnMouseActivate at 0, a mouse move can end the run.
  SetInt(app.m_Settings, "DisableOnMouseActivate", 0);
  app.m_bActive = 1;
  app.OnMouseMove(window_, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  app.OnMouseMove(window_, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  EXPECT_FALSE(ClosePosted()) << "the first position is only remembered";
  app.OnMouseMove(window_, WM_MOUSEMOVE, 0, MAKELPARAM(11, 10));
  EXPECT_TRUE(ClosePosted()) << "one pixel ends the run";

  app.m_bActive = 1;
  // WM_ACTIVATEAPP with wParam 0 means the application is losing activation: it posts a close and
  // pauses.
  app.MsgProc(window_, WM_ACTIVATEAPP, 0, 0);
  EXPECT_TRUE(ClosePosted());
  EXPECT_EQ(app.m_bActive, 0u);
}

TEST_F(SoundInputTest, CustomFrameLimitFollowsStrtol) {
  Lumivale app("");
  app.m_fRefreshRate = 75.0f;
  // The refresh rate is 75. A value of zero or less falls back to the refresh rate, strtol-style
  // parsing skips leading spaces and stops at letters, and "abc", with no digits, leaves the
  // previous limit of 1234.
  const std::pair<const char*, float> cases[] = {{"0", 75.0f}, {"-5", 75.0f}, {"60", 60.0f}, {" 42abc", 42.0f},
                                                 {"abc", 1234.0f}};
  for (auto c : cases) {
    app.m_fFPSLimit = 1234.0f;
    // Each case writes its string to the registry before the limit is applied.
    RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "CustomFPSLimit", c.first, true);
    app.ApplyCustomFPSLimit();
    EXPECT_EQ(app.m_fFPSLimit, c.second) << '"' << c.first << '"';
  }
}

}  // namespace
