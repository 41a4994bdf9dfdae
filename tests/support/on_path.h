// Whether a program is found on PATH (tests that start xvfb-run and other tools skip without them).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

inline bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}
