// "/w" players hosted behind the desktop icons, headless in the desktop model: where the player's window
// lands for each shell the model can stand for, and what the desktop sees of it.
#include "engine/core/SystemHelpers.h"
#include "settings/SettingsProgram.h"

#include "tests/player/player_process.h"

#include <lumivale/desktop_testhooks.h>
#include <lumivale/paths.h>
#include <lumivale/user_testhooks.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

// The settings program's translation table, which its search code links with.
WORD GetTranslationResourceId() { return 11; }

namespace {

// Each test gets an empty answers file named by LUMIVALE_PLATFORM_ANSWERS and no desktop or
// message box records left from earlier runs, so a test writes its answers with Answer before
// Start and reads back only what its own player did.
class HostedWallpaper : public PlayerProcess {
 protected:
  void SetUp() override {
    PlayerProcess::SetUp();
    // Stale records here would show up in ShellMessagesOf, ReadDesktopRecords and
    // ReadMessageBoxRecords as if this test's player had made them.
    unlink((platform::UserRuntimeFolder() + "/desktop").c_str());
    unlink(platform::DesktopRecordPath().c_str());
    unlink(platform::MessageBoxRecordPath().c_str());
    answers = NewFolder("answers") + "/answers.txt";
    // Truncating the file to nothing means answers written by the previous test cannot leak into
    // this one.
    Answer("");
    setenv("LUMIVALE_PLATFORM_ANSWERS", answers.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LUMIVALE_PLATFORM_ANSWERS");
    PlayerProcess::TearDown();
  }

  // The answers the player (and this test) read.
  void Answer(const std::string& lines) { std::ofstream(answers) << lines; }

  // The player's window once it is made (bounded wait), found as the settings program finds it.
  HWND AwaitPlayerWindow() {
    // 3000 tries 20 ms apart bound the wait to about 60 seconds, after which the caller gets
    // nullptr and prints the log.
    for (int i = 0; i < 3000; ++i) {
      HWND progman = nullptr, defView = nullptr, listView = nullptr, player = nullptr;
      FindPlayerWindow(&progman, &defView, &listView, &player);
      if (player) return player;
      Sleep(20);
    }
    return nullptr;
  }

  // The 0x52C messages process `pid` sent to "Progman", as "wParam lParam".
  static std::vector<std::string> ShellMessagesOf(DWORD pid) {
    std::vector<std::string> messages;
    for (const platform::DesktopRecord& record : platform::ReadDesktopRecords())
      if (record.processId == pid && record.kind == "0x52C") messages.push_back(record.text);
    return messages;
  }

  std::string answers;
};

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

}  // namespace

TEST_F(HostedWallpaper, ThePlayerLiesUnderTheSecondWorkerWhereTheSettingsProgramFindsIt) {
  HANDLE player = Start("/w");
  HWND window = AwaitPlayerWindow();
  ASSERT_NE(window, nullptr) << Log();
  // The first WorkerW is the one holding SHELLDLL_DefView; the player must hang under the WorkerW
  // that follows it.
  HWND first = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(FindWindowExA(first, nullptr, "SHELLDLL_DefView", nullptr), nullptr);
  HWND second = FindWindowExA(nullptr, first, "WorkerW", nullptr);
  EXPECT_EQ(GetParent(window), second);
  EXPECT_TRUE(IsWindowVisible(second));
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  EXPECT_EQ(pid, GetProcessId(player));

  // Closing only after a later start-up line shows up means the run got past its set-up before the
  // exit messages are counted.
  ASSERT_TRUE(WaitForLog("Loading index") || WaitForLog("Sound initialization completed")) << Log();
  EXPECT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(ExitCode(player), 0u);
  const std::vector<std::string> messages = ShellMessagesOf(pid);
  // At least three messages: "13 0", then "13 1" while hosted, and "13 1" again as the last one,
  // sent on exit.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "13 0");
  EXPECT_EQ(messages[1], "13 1");
  EXPECT_EQ(messages.back(), "13 1") << "the exit shows the plain desktop again";
}

TEST_F(HostedWallpaper, OlderShellsAndMissingWorkersHostUnderTheProgramManager) {
  struct Row {
    const char* answers;
    bool secondWorkerHidden;  // a pair was found before Windows 8
  };
  // An older shell still makes a WorkerW pair but hides the second one; with "desktop.workerw=0"
  // there is no WorkerW at all. In both cases the parent is Progman.
  const Row rows[] = {{"os.version=6.1.7601\n", true}, {"desktop.workerw=0\n", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answers);
    // SetUp runs only once for the whole loop, so each row clears the desktop entry itself before
    // its player starts.
    unlink((platform::UserRuntimeFolder() + "/desktop").c_str());
    Answer(row.answers);
    HANDLE player = Start("/w");
    HWND window = AwaitPlayerWindow();
    ASSERT_NE(window, nullptr) << Log();
    HWND progman = FindWindowA("Progman", "Program Manager");
    EXPECT_EQ(GetParent(window), progman);
    EXPECT_EQ(ClassOf(GetParent(window)), "Progman");
    HWND first = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr);
    if (row.secondWorkerHidden) {
      HWND second = first ? FindWindowExA(nullptr, first, "WorkerW", nullptr) : nullptr;
      ASSERT_NE(second, nullptr);
      EXPECT_FALSE(IsWindowVisible(second));
    } else {
      EXPECT_EQ(first, nullptr);
    }
    EXPECT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(ExitCode(player), 0u);
  }
}

TEST_F(HostedWallpaper, WithoutTheProgramManagerThePlayerReportsAndEnds) {
  // With no Progman the player shows exactly one box, exits with 0 and sends nothing to the
  // desktop.
  Answer("desktop.progman=0\n");
  HANDLE player = Start("/w");
  EXPECT_EQ(ExitCode(player), 0u);
  std::vector<platform::MessageBoxRecord> boxes = platform::ReadMessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Could not initialize wallpaper mode."), std::string::npos) << boxes[0].text;
  EXPECT_TRUE(platform::ReadDesktopRecords().empty());
}
