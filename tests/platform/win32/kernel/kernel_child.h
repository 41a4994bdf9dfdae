// Child processes for the kernel-object and process tests: the test executable starts
// itself with LUMIVALE_TEST_CHILD=1 (same $LUMIVALE_HOME) and a filter naming one test
// of a *Child suite; those tests report themselves skipped in a normal run.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/kernel/command_line.h"
#include "support/test_env.h"

extern char** environ;

namespace kerneltest {

inline bool IsChild() { return std::getenv("LUMIVALE_TEST_CHILD") != nullptr; }

// Our environment block with LUMIVALE_TEST_CHILD=1 (and `extra`, "NAME=value" entries).
inline std::string ChildEnvironment(const std::vector<std::string>& extra = {}) {
  std::string block;
  for (char** e = environ; *e; ++e) {
    bool replaced = std::strncmp(*e, "LUMIVALE_TEST_CHILD=", 20) == 0;
    for (const std::string& x : extra) replaced = replaced || std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
    if (!replaced) block.append(*e).push_back('\0');
  }
  block.append("LUMIVALE_TEST_CHILD=1").push_back('\0');
  for (const std::string& x : extra) block.append(x).push_back('\0');
  block.push_back('\0');
  return block;
}

// The command line that runs the child test `test` with `args` after the filter.
inline std::string ChildCommandLine(const std::string& test, const std::string& args) {
  std::string line = "\"" + std::string(testenv::SelfPath()) + "\" --gtest_filter=" + test;
  if (!args.empty()) line += " " + args;
  return line;
}

// Starts the child; pi.hProcess is null when the start failed.
inline PROCESS_INFORMATION StartChild(const std::string& commandLine, const std::vector<std::string>& extraEnv = {},
                                      const char* directory = nullptr) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string line = commandLine;
  std::string env = ChildEnvironment(extraEnv);
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, &env[0], directory, &si, &pi)) pi = {};
  return pi;
}

// In a child: the words after the filter.
inline std::vector<std::string> ChildArgs() {
  std::vector<std::string> words = platform::SplitCommandLine(GetCommandLineA());
  return words.size() > 2 ? std::vector<std::string>(words.begin() + 2, words.end()) : std::vector<std::string>{};
}

// Waits for the process to end and answers its exit code (STILL_ACTIVE when it did not).
inline DWORD FinishChild(PROCESS_INFORMATION& pi, DWORD ms = 20000) {
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  pi = {};
  return code;
}

}  // namespace kerneltest
