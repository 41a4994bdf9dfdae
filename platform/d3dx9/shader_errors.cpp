// Shader error lines in the form D3DX reports them (see shader_errors.h).
#include "platform/d3dx9/shader_errors.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace d3dx {
namespace {

// Line `line` (1-based) of the text, without its line feed; empty when there is no such line.
std::string SourceLine(const std::string& source, int line) {
  size_t start = 0;
  for (int i = 1; i < line; ++i) {
    start = source.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  size_t end = source.find('\n', start);
  return source.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int TokenColumn(const std::string& source, int line, const std::string& message) {
  const size_t open = message.find('\'');
  if (open == std::string::npos) return 1;
  const size_t close = message.find('\'', open + 1);
  if (close == std::string::npos || close == open + 1) return 1;
  const std::string token = message.substr(open + 1, close - open - 1);
  const size_t at = SourceLine(source, line).find(token);
  return at == std::string::npos ? 1 : int(at) + 1;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

}  // namespace

std::string ShaderMessage(const std::string& source, int line, bool warning, const std::string& message) {
  if (line < 1) line = 1;
  std::ostringstream out;
  out << "memory(" << line << ',' << TokenColumn(source, line, message) << "): " << (warning ? "warning: " : "error: ")
      << message << '\n';
  return out.str();
}

std::string ConvertGlslangLog(const std::string& source, const std::string& log) {
  std::string result;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    // "memory(5): error at column 29, HLSL parsing failed."
    if (StartsWith(line, "memory(")) {
      const int lineNo = std::atoi(line.c_str() + 7);
      const size_t at = line.find("error at column ");
      if (at != std::string::npos) {
        const int column = std::atoi(line.c_str() + at + 16);
        const size_t comma = line.find(", ", at);
        std::ostringstream out;
        out << "memory(" << (lineNo < 1 ? 1 : lineNo) << ',' << (column < 1 ? 1 : column)
            << "): error: " << (comma == std::string::npos ? line.substr(at) : line.substr(comma + 2)) << '\n';
        result += out.str();
      }
      continue;
    }
    const bool warning = StartsWith(line, "WARNING: ");
    if (!warning && !StartsWith(line, "ERROR: ")) continue;
    std::string rest = line.substr(warning ? 9 : 7);
    // Totals such as "ERROR: 4 compilation errors.  No code generated." repeat what came before.
    if (rest.find("compilation errors") != std::string::npos || rest.find("compilation warnings") != std::string::npos)
      continue;
    int lineNo = 1;
    // "<name>:<line>: message": the name is our "memory" (or a string number).
    const size_t colon1 = rest.find(':');
    if (colon1 != std::string::npos && colon1 > 0 && rest.find(' ') > colon1) {
      const size_t colon2 = rest.find(':', colon1 + 1);
      if (colon2 != std::string::npos && colon2 > colon1 + 1 &&
          rest.find_first_not_of("0123456789", colon1 + 1) == colon2) {
        lineNo = std::atoi(rest.c_str() + colon1 + 1);
        rest = rest.substr(colon2 + 1);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      }
    }
    // "Linking fragment stage: Entry point not found": the stage adds nothing for the caller.
    if (StartsWith(rest, "Linking ")) {
      const size_t colon = rest.find(": ");
      if (colon != std::string::npos) rest = rest.substr(colon + 2);
    }
    result += ShaderMessage(source, lineNo, warning, rest);
  }
  return result;
}

}  // namespace d3dx
