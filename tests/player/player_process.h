// The player as a child process, for the tests that run it: start in a work folder, exit code, the
// log, and the files it leaves (JPEG size, folder listing, bytes); and the player on the X11 window
// back end, started by a child test that runs under xvfb-run.
#pragma once

#include <lumivale/paths.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/SystemHelpers.h"
#include "platform/win32/kernel/kernel_child.h"

inline const char kPlayer[] = LUMIVALE_PLAYER_EXE;

class PlayerProcess : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
    unsetenv("LUMIVALE_MSGBOX_ANSWER");
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "DisableAnalytics", "1", true), S_OK);
    logFolder = NewFolder("logs");
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "LogsRootDir",
                             platform::ToWindowsPath(logFolder), true),
              S_OK);
    workFolder = NewFolder("work");
  }
  void TearDown() override {
    for (HANDLE process : started) {
      DWORD code = 0;
      if (GetExitCodeProcess(process, &code) && code == STILL_ACTIVE) TerminateProcess(process, 1);
      CloseHandle(process);
    }
  }

  std::string NewFolder(const char* name) {
    std::string pattern = std::string(std::getenv("LUMIVALE_HOME")) + "/" + name + "XXXXXX";
    EXPECT_NE(mkdtemp(&pattern[0]), nullptr);
    return pattern;
  }

  HANDLE Start(const std::string& arguments, const std::string& program = kPlayer) {
    std::string commandLine = "\"" + platform::ToWindowsPath(program) + "\" " + arguments;
    const std::string folder = platform::ToWindowsPath(workFolder);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    EXPECT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                               &info));
    if (info.hThread) CloseHandle(info.hThread);
    started.push_back(info.hProcess);
    return info.hProcess;
  }

  // The exit code, or STILL_ACTIVE when the process did not end within the bound.
  static DWORD ExitCode(HANDLE process, DWORD bound = 120000) {
    WaitForSingleObject(process, bound);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
  }

  std::string Log() {
    std::ifstream file(logFolder + "/Lumivale.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Polls (bounded) until the player's log holds `text`.
  bool WaitForLog(const std::string& text) {
    for (int i = 0; i < 1500; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      Sleep(20);
    }
    return false;
  }

  std::string logFolder, workFolder;
  std::vector<HANDLE> started;
};

// Width and height from a JPEG's frame header; 0 x 0 when there is none.
inline std::pair<int, int> JpegSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (size_t i = 2; i + 9 < b.size();) {
    if (b[i] != 0xFF) return {0, 0};
    const int marker = b[i + 1];
    const size_t length = size_t(b[i + 2]) << 8 | b[i + 3];
    if (marker >= 0xC0 && marker <= 0xC2) return {int(b[i + 7]) << 8 | b[i + 8], int(b[i + 5]) << 8 | b[i + 6]};
    i += 2 + length;
  }
  return {0, 0};
}

inline std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

inline int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

inline void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

inline std::string Bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// ---- the player on the X11 window back end -------------------------------------------------------

namespace x11player {

inline std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The parent's side: runs the child test `childTest` of this executable under xvfb-run on a screen of
// `screen` ("WxHxDepth") with the X11 window back end; its exit code (STILL_ACTIVE past `bound` ms).
inline DWORD RunChildUnderXvfb(const std::string& childTest, const std::string& screen, DWORD bound) {
  const std::string line = "xvfb-run -a -s \"-screen 0 " + screen + "\" \"" + std::string(testenv::SelfPath()) +
                           "\" --gtest_filter=" + childTest;
  PROCESS_INFORMATION child = kerneltest::StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11"});
  EXPECT_NE(child.hProcess, nullptr);
  return child.hProcess ? kerneltest::FinishChild(child, bound) : STILL_ACTIVE;
}

// In the child: the player's log folder $LUMIVALE_HOME/`name` (made and registered, analytics off);
// empty when the registry refused a value.
inline std::string PreparePlayerLogs(const std::string& name) {
  const std::string folder = testenv::Home() + "/" + name;
  CreateDirectoryA(platform::ToWindowsPath(folder).c_str(), nullptr);
  if (RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "LogsRootDir", platform::ToWindowsPath(folder),
                     true) != S_OK ||
      RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "DisableAnalytics", "1", true) != S_OK)
    return std::string();
  return folder;
}

// In the child: the player on the X11 window back end; hProcess is null when it did not start.
inline PROCESS_INFORMATION StartPlayerOnX11() {
  return kerneltest::StartChild("\"" + platform::ToWindowsPath(kPlayer) + "\"", {"LUMIVALE_WINDOW_BACKEND=x11"});
}

// In the child: closes the player as a user would (WM_CLOSE to its window); true when it then ended
// with exit code 0 within `bound` ms.
inline bool ClosePlayer(PROCESS_INFORMATION& player, DWORD bound) {
  HWND window = FindWindowA("Direct3D Window", nullptr);
  return window && PostMessageA(window, WM_CLOSE, 0, 0) && kerneltest::FinishChild(player, bound) == 0;
}

}  // namespace x11player

// In a child test with the player's PROCESS_INFORMATION `player` in scope: when `condition` fails, the
// player and the child end, the child with exit code `code`.
#define PLAYER_CHILD_CHECK(condition, code)                              \
  if (!(condition)) {                                                    \
    std::fprintf(stderr, "player child: %s failed\n", #condition);      \
    if (player.hProcess) TerminateProcess(player.hProcess, 1);           \
    ExitProcess(code);                                                   \
  }
