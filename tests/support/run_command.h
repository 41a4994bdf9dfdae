// Runs a shell command from a test and keeps what it printed on stdout and its exit code.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testcmd {

struct CommandRun {
  int status = -1;  // the exit code; -1 when the command could not start or did not exit
  std::string output;
};

inline CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace testcmd
