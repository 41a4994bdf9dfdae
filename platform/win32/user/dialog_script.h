// The dialog script's text (platform-internal; the format is in <lumivale/dialog_testhooks.h>).
#pragma once

#include <string>
#include <vector>

namespace platform {

struct DialogScriptStep {
  enum class Action { Click, Check, Drag, Choose, ChooseIndex, Select, Open, OpenCancel };
  Action action = Action::Click;
  int templateId = 0;           // dialog steps
  int id = 0;                   // the control
  std::vector<int> numbers;     // check state, drag positions, choice index, rows
  std::string text;             // choice text
  std::vector<std::string> paths;  // open
  std::string line;             // as written, for log lines
};

// The steps of a script in order; each malformed line adds a problem text and is skipped.
std::vector<DialogScriptStep> ParseDialogScript(const std::string& text, std::vector<std::string>* problems);

}  // namespace platform
