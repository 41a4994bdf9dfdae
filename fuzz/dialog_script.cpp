// The dialog script ($LUMIVALE_DIALOG_SCRIPT): any text gives steps and problem lines, never a crash;
// every step carries what its action needs.
#include "platform/win32/user/dialog_script.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Action = platform::DialogScriptStep::Action;
  std::vector<std::string> problems;
  for (const platform::DialogScriptStep& step :
       platform::ParseDialogScript(std::string(reinterpret_cast<const char*>(data), size), &problems)) {
    switch (step.action) {
      case Action::Check:
      case Action::Drag:
      case Action::ChooseIndex:
      case Action::Select:
        if (step.numbers.empty()) std::abort();
        break;
      case Action::Choose:
        if (step.text.empty()) std::abort();
        break;
      case Action::Open:
        if (step.paths.empty()) std::abort();
        break;
      default:
        break;
    }
  }
  return 0;
}
