#include "engine/core/TextFile.h"

#include <lumivale/paths.h>

#include <cstdio>

bool WriteTextFileCrLf(const std::string& path, const std::string& text) {
  const std::string mapped = platform::MapPath(path.c_str());
  if (mapped.empty()) return false;
  FILE* file = std::fopen(mapped.c_str(), "wb");
  if (!file) return false;
  std::string wide;
  wide.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') wide += '\r';
    wide += c;
  }
  const bool written = std::fwrite(wide.data(), 1, wide.size(), file) == wide.size();
  return (std::fclose(file) == 0) && written;
}
