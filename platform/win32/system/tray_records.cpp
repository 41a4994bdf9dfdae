// The tray's and the menus' record files.
#include "platform/win32/system/tray_records.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace records {

// Escaping the tab and both line breaks keeps each record on one line, split only at the record's
// own tabs; the backslash is doubled so Unescape can tell it from an escape.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end is kept as it is; after any other, the next character is taken,
    // t, n and r mapped, so a doubled backslash gives one and backslash-x gives x.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

void AppendLine(const std::string& path, const std::string& line, const char* what) {
  const std::string text = line + "\n";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", what, path.c_str(), std::strerror(errno));
    return;
  }
  // One write under an exclusive lock on an O_APPEND descriptor keeps lines from different
  // processes whole; a failed open or short write is reported under the caller's label and the
  // line is lost.
  flock(fd, LOCK_EX);
  if (write(fd, text.data(), text.size()) != ssize_t(text.size()))
    std::fprintf(stderr, "%s: cannot write %s: %s\n", what, path.c_str(), std::strerror(errno));
  flock(fd, LOCK_UN);
  close(fd);
}

std::vector<std::vector<std::string>> ReadLines(const std::string& path) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    // A missing file yields no lines; an empty line yields one empty field, and a, tab, tab, b
    // yields three.
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    fields.push_back(line.substr(start));
    lines.push_back(fields);
  }
  return lines;
}

}  // namespace records
}  // namespace platform
