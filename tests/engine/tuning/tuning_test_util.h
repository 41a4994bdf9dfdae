// Helpers shared by the tuning tests: the log written since a mark, the tree as text, key presses.
#pragma once

#include "engine/core/Log.h"
#include "engine/tuning/TuningControl.h"
#include "support/log_mark.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tuningtest {

using testlog::CountOf;
using testlog::LogMark;
using testlog::LogText;

inline std::string ReadAll(FILE* file) {
  std::string text;
  rewind(file);
  for (int c; (c = fgetc(file)) != EOF;) text += char(c);
  return text;
}

// What the root's WriteValues (and optionally WriteExpandedState) writes.
inline std::string TreeText(TuningControl& control, bool expandedState = false) {
  FILE* file = tmpfile();
  control.GetRoot().WriteValues(file, std::string());
  if (expandedState) control.GetRoot().WriteExpandedState(file, std::string());
  std::string text = ReadAll(file);
  fclose(file);
  return text;
}

inline std::vector<std::string> SplitLines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size()) {
    lines.push_back(text.substr(start, at - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Loads the lines (LF separated) the way the embedded text is loaded.
inline bool LoadText(TuningControl& control, const std::string& text) {
  return control.LoadDefaultsFromBytes(text.data(), text.size());
}

inline std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* file = fopen(path.c_str(), "rb")) {
    text = ReadAll(file);
    fclose(file);
  }
  return text;
}

inline void SetModifiers(bool control, bool shift) {
  BYTE state[256] = {};
  if (control) state[VK_CONTROL] = 0x80;
  if (shift) state[VK_SHIFT] = 0x80;
  SetKeyboardState(state);
}

inline void PressKeys(TuningControl& control, const std::vector<unsigned>& keys, bool ctrl = false,
                      bool shift = false) {
  SetModifiers(ctrl, shift);
  for (unsigned key : keys) control.OnKey(key);
  SetModifiers(false, false);
}

}  // namespace tuningtest
