// The settings program as a process: the modes that end at once, and the run mode beside stub players.
#include <gtest/gtest.h>

#include <lumivale/paths.h>
#include <lumivale/user_testhooks.h>
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/SystemHelpers.h"

namespace {

// The path of the built settings program, supplied at build time.
const char kProgram[] = LUMIVALE_SETTINGS_EXE;
const char kQuenvardis[] = "Software\\Quenvardis";
const char kSettingsKey[] = "Software\\Quenvardis\\Lumivale 3D Screensaver";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The default mode 0755 makes the written stub scripts executable.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0755) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

class SettingsProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
    // Unset so that no message box answer from the environment carries into the program runs.
    unsetenv("LUMIVALE_MSGBOX_ANSWER");
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardis, "DisableAnalytics", "1", true), S_OK);
    // With AppPath removed, the program has to find the player by itself; the AppPath test sets
    // the value and removes it again.
    RegRemoveValue(HKEY_LOCAL_MACHINE, kSettingsKey, "AppPath", true);
    // Each test gets a fresh log folder, so whether the settings log exists there depends only on
    // this test's runs.
    logFolder = NewFolder("logs");
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardis, "LogsRootDir", platform::ToWindowsPath(logFolder), true),
              S_OK);
    // Message box records may already hold boxes from earlier tests. boxesBefore marks where this
    // test's boxes start, and NewBoxes returns only those.
    boxesBefore = platform::ReadMessageBoxRecords().size();
  }

  std::string NewFolder(const char* name) {
    // mkdtemp replaces the six X's in place with a unique suffix and creates the folder, so
    // pattern then holds the real folder name.
    std::string pattern = std::string(std::getenv("LUMIVALE_HOME")) + "/" + name + "XXXXXX";
    EXPECT_NE(mkdtemp(&pattern[0]), nullptr);
    return pattern;
  }

  // Runs `program` with the arguments in `folder`; the exit code, and the seconds it took.
  DWORD Run(const std::string& program, const std::string& arguments, const std::string& folder, double* seconds = nullptr) {
    std::string commandLine = "\"" + platform::ToWindowsPath(program) + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // Timing starts before CreateProcessA, so the measured seconds include process start-up.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               platform::ToWindowsPath(folder).c_str(), &startup, &info));
    if (!info.hProcess) return DWORD(-1);
    // The wait is at most 30 s. After a timeout, GetExitCodeProcess reports STILL_ACTIVE, so the
    // exit code checks in the tests fail.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
  }

  // A copy of the program in a folder of its own (so candidate 1 is that folder).
  std::string CopyProgram(const std::string& folder) {
    const std::string copy = folder + "/Lumivale 3D Screensaver.scr";
    std::ifstream from(kProgram, std::ios::binary);
    // Binary streams copy the program unchanged, and 0755 lets the copy run.
    std::ofstream(copy, std::ios::binary) << from.rdbuf();
    chmod(copy.c_str(), 0755);
    return copy;
  }

  // A stub player that records its arguments and working directory, then runs two seconds.
  static void WriteStubPlayer(const std::string& path, const std::string& record) {
    // The script writes "args:<count>:<args>" and then "cwd:<dir>", sleeps 2 s, and appends
    // "done". A run with no arguments therefore records "args:0:", and "done" appears only if the
    // script ran to its end.
    WriteFile(path, "#!/bin/sh\necho \"args:$#:$*\" > '" + record + "'\necho \"cwd:$(pwd)\" >> '" + record +
                        "'\nsleep 2\necho done >> '" + record + "'\n");
  }

  std::vector<platform::MessageBoxRecord> NewBoxes() {
    auto all = platform::ReadMessageBoxRecords();
    // Skips the first boxesBefore records.
    return std::vector<platform::MessageBoxRecord>(all.begin() + std::ptrdiff_t(boxesBefore), all.end());
  }

  std::string logFolder;
  size_t boxesBefore = 0;
};

}  // namespace

// "/t" and "/a 55" must exit with 0 and write no settings log. "/c" then creates the log, which
// shows the log folder setting is in effect.
TEST_F(SettingsProcessTest, NothingModeLeavesNoLogAndPasswordModeNoBox) {
  const std::string work = NewFolder("work");
  EXPECT_EQ(Run(kProgram, "/t", work), 0u);
  EXPECT_EQ(access((logFolder + "/Lumivale Settings.log").c_str(), F_OK), -1);
  EXPECT_EQ(Run(kProgram, "/a 55", work), 0u);
  EXPECT_EQ(access((logFolder + "/Lumivale Settings.log").c_str(), F_OK), -1);
  EXPECT_TRUE(NewBoxes().empty());
  EXPECT_EQ(Run(kProgram, "/c", work), 0u);
  EXPECT_EQ(access((logFolder + "/Lumivale Settings.log").c_str(), F_OK), 0);
}

TEST_F(SettingsProcessTest, APreviewInNoWindowEndsAtOnceWithOneLine) {
  // One case uses window handle 0 and the other a handle that belongs to no window; both must end
  // quickly with exit code 0.
  for (const char* arguments : {"/p 0", "/p 12345678"}) {
    double seconds = 0;
    EXPECT_EQ(Run(kProgram, arguments, NewFolder("work"), &seconds), 0u) << arguments;
    EXPECT_LT(seconds, 10.0);
    const std::string log = ReadFile(logFolder + "/Lumivale Settings.log");
    // The first and last positions match only when "Preview: " appears at most once; the next
    // check rules out it being absent.
    EXPECT_EQ(log.find("Preview: "), log.rfind("Preview: ")) << log;
    EXPECT_NE(log.find("Preview: "), std::string::npos) << log;
  }
}

TEST_F(SettingsProcessTest, RunModeStartsThePlayerBesideItAndWaitsForIt) {
  const std::string folder = NewFolder("install");
  const std::string program = CopyProgram(folder);
  const std::string record = folder + "/record.txt";
  WriteStubPlayer(folder + "/Lumivale 3D Screensaver.exe", record);
  double seconds = 0;
  EXPECT_EQ(Run(program, "/s", NewFolder("work"), &seconds), 0u);
  // The stub sleeps 2 s, so a run shorter than 1.9 s would mean the program returned before the
  // player ended.
  EXPECT_GE(seconds, 1.9);
  const std::string text = ReadFile(record);
  // "args:0:" means the player was started with no arguments at all.
  EXPECT_NE(text.find("args:0:\n"), std::string::npos) << text;
  // The player's working directory is the install folder beside the copy, not the work folder
  // passed to Run.
  EXPECT_NE(text.find("cwd:" + folder + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("done"), std::string::npos) << text;  // it returned only after the player
  EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(SettingsProcessTest, AppPathWinsAndIsTheWorkingDirectory) {
  const std::string folder = NewFolder("scr");
  const std::string program = CopyProgram(folder);
  const std::string installed = NewFolder("installed");
  const std::string record = installed + "/record.txt";
  WriteStubPlayer(installed + "/Lumivale 3D Screensaver.exe", record);
  // AppPath points to a different folder from the .scr copy, and the copy's own folder has no
  // player. A record in the installed folder therefore proves the AppPath value was used.
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "AppPath", platform::ToWindowsPath(installed), true), S_OK);
  EXPECT_EQ(Run(program, "/s", NewFolder("work"), nullptr), 0u);
  // Removed right after the run, so later tests look for the player beside the program again.
  RegRemoveValue(HKEY_LOCAL_MACHINE, kSettingsKey, "AppPath", true);
  const std::string text = ReadFile(record);
  EXPECT_NE(text.find("cwd:" + installed + "\n"), std::string::npos) << text;
}

TEST_F(SettingsProcessTest, APlayerOnlyInTheCurrentDirectoryIsNotStarted) {
  const std::string folder = NewFolder("lonely");
  const std::string program = CopyProgram(folder);
  const std::string work = NewFolder("work");
  const std::string record = work + "/record.txt";
  // The player exists only in the working directory. The missing record shows it was never
  // started, while the program still exits with 0.
  WriteStubPlayer(work + "/Lumivale 3D Screensaver.exe", record);
  EXPECT_EQ(Run(program, "/s", work, nullptr), 0u);
  EXPECT_EQ(access(record.c_str(), F_OK), -1);
  const auto boxes = NewBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error!");
  EXPECT_EQ(boxes[0].text, "Can't find the main file! Please reinstall screensaver.");
  EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONERROR));
}

TEST_F(SettingsProcessTest, AGarbagePlayerGivesTheSecondBoxWithTheErrorCode) {
  const std::string folder = NewFolder("garbage");
  const std::string program = CopyProgram(folder);
  // The file is present and executable but cannot be run as a program. The search for the player
  // succeeds, and only the start fails.
  WriteFile(folder + "/Lumivale 3D Screensaver.exe", std::string("\x7f" "ELF garbage, not a program", 27));
  double seconds = 0;
  EXPECT_EQ(Run(program, "/s", NewFolder("work"), &seconds), 0u);
  const auto boxes = NewBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error!");
  // The failed start's error code is written into the text; in this setup it is 193.
  EXPECT_EQ(boxes[0].text, "Can't start the screensaver! Error code: 193. Please try to restart your computer.");
}
