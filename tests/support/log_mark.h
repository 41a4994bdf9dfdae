// The program log as tests read it: its whole text, the text written since a mark, counts of a text.
#pragma once

#include "engine/core/Log.h"

#include <string>

namespace testlog {

inline std::string LogText() { return GetProgramLog()->GetText(); }

// The log text written after construction.
class LogMark {
public:
  LogMark() : m_start(LogText().size()) {}
  std::string Since() const { return LogText().substr(m_start); }

private:
  size_t m_start;
};

// Whether the log holds the text anywhere.
inline bool LogHas(const std::string& text) { return LogText().find(text) != std::string::npos; }

inline int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

}  // namespace testlog
