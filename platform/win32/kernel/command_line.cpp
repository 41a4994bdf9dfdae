// Windows command-line splitting and quoting.
#include "platform/win32/kernel/command_line.h"

namespace platform {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

void SplitCommandLineInto(const char* line, size_t n, void (*put)(void* sink, int c), void* sink) {
  size_t i = 0;

  // The program name: no escapes.
  if (i < n && line[i] == '"') {
    for (++i; i < n && line[i] != '"'; ++i) put(sink, line[i]);
    if (i < n) ++i;
  } else {
    while (i < n && !IsBlank(line[i])) put(sink, line[i++]);
  }
  put(sink, -1);

  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(line[i]))) {
      size_t slashes = 0;
      while (i < n && line[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < n && line[i] == '"') {
        for (size_t k = 0; k < slashes / 2; ++k) put(sink, '\\');
        if (slashes % 2) {
          put(sink, '"');
          ++i;
        } else if (quoted && i + 1 < n && line[i + 1] == '"') {
          put(sink, '"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        for (size_t k = 0; k < slashes; ++k) put(sink, '\\');
        if (i < n && (quoted || !IsBlank(line[i]))) put(sink, line[i++]);
      }
    }
    put(sink, -1);
  }
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  struct Words {
    std::vector<std::string> args;
    std::string word;
  } words;
  SplitCommandLineInto(line.data(), line.size(), [](void* sink, int c) {
    Words& w = *static_cast<Words*>(sink);
    if (c < 0) {
      w.args.push_back(std::move(w.word));
      w.word.clear();
    } else {
      w.word += char(c);
    }
  }, &words);
  return words.args;
}

std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes that end up before a quote must be doubled, others stay as they are.
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

std::string QuoteProgramName(const std::string& program) {
  if (program.find_first_of(" \t") == std::string::npos && !program.empty()) return program;
  return "\"" + program + "\"";
}

}  // namespace platform
