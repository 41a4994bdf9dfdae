// The settings program end to end, headless: "/c" follows a dialog script (sounds and high quality
// graphics off, music at 30, 16:9) and OK; the registry holds the changes and the defaults, a
// stand-in player window in a third process gets the reload message, and the player reads the values.
#include "player/scene/Lumivale.h"

#include <lumivale/paths.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/core/SystemHelpers.h"
#include "platform/win32/kernel/kernel_child.h"

WORD GetTranslationResourceId() { return 111; }

namespace {

// Registry key that the settings program writes and the player reads; the values compared after
// the scripted run are read from here under HKEY_LOCAL_MACHINE.
const char kSettingsKey[] = "Software\\Quenvardis\\Lumivale 3D Screensaver";
const char kQuenvardis[] = "Software\\Quenvardis";
const DWORD kGotReload = 7;

// Returns the whole file as one string, or an empty string if the file cannot be opened.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs `program` with `arguments` in `folder`; its exit code (STILL_ACTIVE past two minutes).
DWORD RunProgram(const char* program, const std::string& arguments, const std::string& folder) {
  // The program path is quoted so a path with spaces stays one argument. The command line is kept
  // in a non-const std::string because CreateProcessA takes a writable buffer.
  std::string commandLine = "\"" + platform::ToWindowsPath(program) + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  EXPECT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                             platform::ToWindowsPath(folder).c_str(), &startup, &info));
  // If CreateProcessA failed, hProcess is still null from the zeroed struct, so -1 is returned
  // instead of waiting. Otherwise the wait is 120000 ms, which is the two-minute limit.
  return info.hProcess ? kerneltest::FinishChild(info, 120000) : DWORD(-1);
}

}  // namespace

// The stand-in player: a top-level "Direct3D Window" that ends with kGotReload once the reload
// message arrives (1 after 30 s without it).
TEST(StubPlayerChild, EndsWhenTheReloadMessageArrives) {
  // The test binary runs this test only when the end-to-end test starts it as a child process; in
  // an ordinary run it is skipped.
  if (!kerneltest::IsChild()) GTEST_SKIP() << "runs as a child of the end-to-end test";
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "Direct3D Window";
  // The class uses DefWindowProcA, so the window does no handling of its own; the reload message
  // is picked out in the loop below.
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "Direct3D Window", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  // A registered message id is the same in every process that registers the same name, so this id
  // matches the one the settings program gets for that name.
  const UINT reload = RegisterWindowMessageA("QuenvardisReloadRegInfoMessage");
  // 3000 rounds of 10 ms sleeps make the 30 s limit. If window creation failed, the loop is
  // skipped and the process ends with 1 at once.
  for (int i = 0; window && i < 3000; ++i) {
    MSG message;
    // With a null window handle, PeekMessageA drains every message for this thread, both posted
    // and window messages, until none are left.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
      if (message.message == reload) ExitProcess(kGotReload);
    Sleep(10);
  }
  ExitProcess(1);
}

TEST(SettingsEndToEnd, ScriptedChangesReachTheRegistryTheRunningPlayerAndTheNextPlayer) {
  if (kerneltest::IsChild()) GTEST_SKIP();
  // Child processes inherit the environment, so the settings program and the player started later
  // both run headless.
  setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
  // The home folder variable is a precondition; the logs and work folders are created under it.
  const std::string home = std::getenv("LUMIVALE_HOME");
  const std::string logs = home + "/logs", work = home + "/work";
  CreateDirectoryA(platform::ToWindowsPath(logs).c_str(), nullptr);
  CreateDirectoryA(platform::ToWindowsPath(work).c_str(), nullptr);
  // The player's log is later read from this folder, so it must be set before the player runs.
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardis, "LogsRootDir", platform::ToWindowsPath(logs), true), S_OK);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardis, "DisableAnalytics", "1", true), S_OK);

  // The stub starts before the settings program, and the loop waits up to 10 s (1000 × 10 ms)
  // until its window can be found. This way the reload has a target when it is sent.
  PROCESS_INFORMATION stub = kerneltest::StartChild(kerneltest::ChildCommandLine("StubPlayerChild.*", ""));
  ASSERT_NE(stub.hProcess, nullptr);
  bool listed = false;
  for (int i = 0; i < 1000 && !listed; ++i) {
    listed = FindWindowA("Direct3D Window", nullptr) != nullptr;
    if (!listed) Sleep(10);
  }
  ASSERT_TRUE(listed);

  // The script is set only for the settings run and removed right after it, so the player started
  // later does not see it.
  setenv("LUMIVALE_DIALOG_SCRIPT",
         "2003: check 1022 0\n2003: check 1073 0\n2003: drag 1044 30\n2003: choose 1058 16:9 (widescreen LCDs)\n"
         "2003: click 1\n",
         1);
  EXPECT_EQ(RunProgram(LUMIVALE_SETTINGS_EXE, "/c", work), 0u);
  unsetenv("LUMIVALE_DIALOG_SCRIPT");
  // The stub gets 20 s after the settings program has ended. The exit code kGotReload proves the
  // message reached its window.
  EXPECT_EQ(kerneltest::FinishChild(stub, 20000), kGotReload);

  std::map<std::string, std::string> stored;
  // The first four names are the values the script changes; the last four are untouched and must
  // hold their defaults.
  for (const char* name : {"DisableSound", "GraphicsQuality", "MusicVolumePercentage", "MonitorAspectRatio",
                           "DisableMusic", "SoundsVolumePercentage", "GammaControl", "WidescreenMode"}) {
    std::string value;
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, name, value, true), S_OK) << name;
    stored[name] = value;
  }
  // The expected texts carry a "2: " prefix on every integer value. For example, the 16:9 choice
  // is stored as index 2 under MonitorAspectRatio.
  EXPECT_EQ(stored["DisableSound"], "2: 1");
  EXPECT_EQ(stored["GraphicsQuality"], "2: 0");
  EXPECT_EQ(stored["MusicVolumePercentage"], "2: 30");
  EXPECT_EQ(stored["MonitorAspectRatio"], "2: 2");
  EXPECT_EQ(stored["DisableMusic"], "2: 0");
  EXPECT_EQ(stored["SoundsVolumePercentage"], "2: 100");
  EXPECT_EQ(stored["GammaControl"], "2: 50");
  EXPECT_EQ(stored["WidescreenMode"], "2: 0");

  // The next player reads them.
  EXPECT_EQ(RunProgram(LUMIVALE_PLAYER_EXE, "/TESTINGMODE=3,2,1", work), 0u);
  const std::string log = ReadText(logs + "/Lumivale.log");
  // The log line shows the player applied graphics quality 0, the value the script set.
  EXPECT_NE(log.find("Setting graphics quality: 0\n"), std::string::npos) << log;
  Lumivale app("");
  app.ReadSettings();
  EXPECT_EQ(app.m_Settings.Get("DisableSound").GetInt(), 1);
  EXPECT_EQ(app.m_Settings.Get("GraphicsQuality").GetInt(), 0);
  EXPECT_EQ(app.m_Settings.Get("MusicVolumePercentage").GetInt(), 30);
  // The stored index 2 comes back as 16/9, which rounds to the float 1.7777778f; EXPECT_EQ
  // compares the two floats exactly.
  EXPECT_EQ(app.GetMonitorAspectRatio(), 1.7777778f);
}
