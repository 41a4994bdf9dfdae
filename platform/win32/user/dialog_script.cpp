// The dialog script's text: one step a line.
#include "platform/win32/user/dialog_script.h"

#include <cstdlib>
#include <sstream>

namespace platform {
namespace {

// Accepts only an optional leading minus followed by decimal digits, at most 9 characters, so
// strtol cannot overflow and no spaces, plus sign or trailing text get through; "007" gives 7,
// while "-5" with a range of -1 to 65535 fails the range check.
bool ParseInt(const std::string& word, int low, int high, int* out) {
  if (word.empty() || word.size() > 9) return false;
  size_t start = word[0] == '-' ? 1 : 0;
  if (start == word.size()) return false;
  for (size_t i = start; i < word.size(); ++i)
    if (word[i] < '0' || word[i] > '9') return false;
  long value = std::strtol(word.c_str(), nullptr, 10);
  if (value < low || value > high) return false;
  *out = int(value);
  return true;
}

// Appends each comma-separated number to `out`, and one bad item fails the whole list with the
// earlier values left in `out`. "3,,4" fails on its empty item, and empty text gives no items and
// so false; at most 10000 values are accepted.
bool ParseList(const std::string& text, int low, int high, std::vector<int>* out) {
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    int value;
    if (!ParseInt(item, low, high, &value)) return false;
    out->push_back(value);
  }
  return !out->empty() && out->size() <= 10000;
}

// Drops spaces, tabs and carriage returns at both ends; a line of only these gives "".
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A step from one line; false when the line is malformed (`why` says how).
bool ParseStep(const std::string& line, DialogScriptStep* step, std::string* why) {
  // Only the first colon splits head from rest, so later colons stay in the paths or the value.
  size_t colon = line.find(':');
  if (colon == std::string::npos) {
    *why = "no \"<template>:\" or \"open:\"";
    return false;
  }
  std::string head = Trim(line.substr(0, colon));
  std::string rest = Trim(line.substr(colon + 1));
  // The line is kept untrimmed, as written, for log lines.
  step->line = line;
  if (head == "open") {
    // Only the exact word "cancel" is the cancelled answer; anything else is read as paths.
    if (rest == "cancel") {
      step->action = DialogScriptStep::Action::OpenCancel;
      return true;
    }
    std::stringstream paths(rest);
    std::string path;
    // Paths are split on '|' and each is trimmed, so "a | b" gives two paths, and "a||b" fails on
    // its empty middle path.
    while (std::getline(paths, path, '|')) {
      path = Trim(path);
      if (path.empty()) {
        *why = "an empty path";
        return false;
      }
      step->paths.push_back(path);
    }
    if (step->paths.empty()) {
      *why = "no path";
      return false;
    }
    step->action = DialogScriptStep::Action::Open;
    return true;
  }
  // Every head other than "open" must be a template number from 1 to 65535.
  if (!ParseInt(head, 1, 65535, &step->templateId)) {
    *why = "the template is no number";
    return false;
  }
  std::istringstream words(rest);
  std::string action, id;
  // The action and the control id are the first two whitespace-separated words; a missing id stays
  // empty and fails ParseInt below.
  words >> action >> id;
  if (!ParseInt(id, -1, 65535, &step->id)) {
    *why = "the control id is no number";
    return false;
  }
  std::string value;
  // The rest of the line after the id, trimmed, is the value, so a choice text may hold spaces:
  // "choose 1001 Large font" gives the text "Large font".
  std::getline(words, value);
  value = Trim(value);
  if (action == "click") {
    step->action = DialogScriptStep::Action::Click;
    if (!value.empty()) {
      *why = "click takes no value";
      return false;
    }
    return true;
  }
  if (action == "check") {
    step->action = DialogScriptStep::Action::Check;
    int state;
    if (!ParseInt(value, 0, 1, &state)) {
      *why = "check takes 0 or 1";
      return false;
    }
    step->numbers.push_back(state);
    return true;
  }
  if (action == "drag") {
    step->action = DialogScriptStep::Action::Drag;
    if (!ParseList(value, -32768, 32767, &step->numbers)) {
      *why = "drag takes positions separated by commas";
      return false;
    }
    return true;
  }
  if (action == "choose") {
    if (value.empty()) {
      *why = "choose takes an item text or #<index>";
      return false;
    }
    // A leading '#' means an index: "#2" gives ChooseIndex with 2, so an item whose text starts
    // with '#' cannot be chosen by text.
    if (value[0] == '#') {
      int index;
      if (!ParseInt(value.substr(1), 0, 1 << 20, &index)) {
        *why = "choose #<index> takes a number";
        return false;
      }
      step->action = DialogScriptStep::Action::ChooseIndex;
      step->numbers.push_back(index);
      return true;
    }
    step->action = DialogScriptStep::Action::Choose;
    step->text = value;
    return true;
  }
  if (action == "select") {
    step->action = DialogScriptStep::Action::Select;
    if (!ParseList(value, 0, 1 << 20, &step->numbers)) {
      *why = "select takes rows separated by commas";
      return false;
    }
    return true;
  }
  *why = "unknown action \"" + action + "\"";
  return false;
}

}  // namespace

// Line numbers count every line, blank ones included, so a problem names the line as it stands in
// the script; with `problems` null, malformed lines are skipped silently.
std::vector<DialogScriptStep> ParseDialogScript(const std::string& text, std::vector<std::string>* problems) {
  std::vector<DialogScriptStep> steps;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (Trim(line).empty()) continue;
    // A fresh step for each line, so paths or numbers from an earlier line never carry over.
    DialogScriptStep step;
    std::string why;
    if (ParseStep(line, &step, &why)) {
      steps.push_back(step);
    } else if (problems) {
      problems->push_back("line " + std::to_string(number) + " (" + Trim(line) + "): " + why);
    }
  }
  return steps;
}

}  // namespace platform
