// Driving dialogs without a user: the test hooks and $LUMIVALE_DIALOG_SCRIPT.
#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/dialog_script.h"
#include "platform/win32/user/window_backend.h"

#include <lumivale/diagnostics.h>
#include <lumivale/dialog_testhooks.h>

#include <cstdlib>
#include <deque>
#include <mutex>

namespace platform {
namespace {

// State shared by every caller and guarded by `lock`. It holds the init hook, whether the script
// has been read, and the steps not yet taken.
struct DriverState {
  std::mutex lock;
  DialogInitHook hook;
  // Set on the first read so the environment is parsed once; ReloadDialogScript clears it to read
  // the variable again.
  bool loaded = false;
  std::deque<DialogScriptStep> steps;  // in script order; each dialog takes its own
};

// Allocated on first use and never deleted, so it stays valid however static destructors are
// ordered.
DriverState& Driver() {
  static DriverState* state = new DriverState;
  return *state;
}

// The caller must hold driver.lock. Without the variable the queue stays empty, so every TakeStep
// finds nothing. Each parse problem is reported, but the steps that did parse are still queued.
void LoadScriptLocked(DriverState& driver) {
  if (driver.loaded) return;
  driver.loaded = true;
  driver.steps.clear();
  const char* text = std::getenv("LUMIVALE_DIALOG_SCRIPT");
  if (!text) return;
  std::vector<std::string> problems;
  for (DialogScriptStep& step : ParseDialogScript(text, &problems)) driver.steps.push_back(step);
  for (const std::string& problem : problems) ReportProblem("Dialog script: %s; skipped", problem.c_str());
}

// Takes the next step of a dialog of `templateId` (or of GetOpenFileNameA when `open`).
bool TakeStep(int templateId, bool open, DialogScriptStep* out) {
  // The first match in script order wins and is erased. Two steps for template 7 therefore run in
  // written order on successive calls, while steps for other templates keep their places. An open
  // request takes the first Open or OpenCancel step wherever it stands.
  DriverState& driver = Driver();
  std::lock_guard<std::mutex> lock(driver.lock);
  LoadScriptLocked(driver);
  for (auto it = driver.steps.begin(); it != driver.steps.end(); ++it) {
    // Open steps answer a file-open request, so they match only when `open` is set, whatever their
    // templateId.
    bool isOpen = it->action == DialogScriptStep::Action::Open || it->action == DialogScriptStep::Action::OpenCancel;
    if (open ? isOpen : (!isOpen && it->templateId == templateId)) {
      *out = *it;
      driver.steps.erase(it);
      return true;
    }
  }
  return false;
}

// Each action maps to the Dialog* function with the same effect. Open steps and any other action
// fall to default and fail.
bool RunStep(HWND dialog, const DialogScriptStep& step) {
  switch (step.action) {
    case DialogScriptStep::Action::Click: return DialogClick(dialog, step.id);
    case DialogScriptStep::Action::Check: return DialogCheck(dialog, step.id, step.numbers[0] != 0);
    case DialogScriptStep::Action::Drag: return DialogDrag(dialog, step.id, step.numbers);
    case DialogScriptStep::Action::Choose: return DialogChooseText(dialog, step.id, step.text);
    case DialogScriptStep::Action::ChooseIndex: return DialogChoose(dialog, step.id, step.numbers[0]);
    case DialogScriptStep::Action::Select: return DialogSelectRows(dialog, step.id, step.numbers);
    default: return false;
  }
}

// A dialog can still be driven while its window exists, it has a template id, and EndDialog has
// not marked it.
bool Open(HWND dialog) { return IsWindow(dialog) && DialogTemplateId(dialog) != -1 && !DialogEnded(dialog); }

// The view that shows the control's dialog, null headless or when its dialog has none.
DialogView* ViewOf(HWND control) {
  DialogView* view = CurrentDialogView();
  HWND dialog = control ? DialogOfWindow(control) : nullptr;
  // A view is used only when one exists and the control's dialog is shown by it. Otherwise the
  // Dialog* functions below fall back to the User* model actions.
  return view && dialog && DialogHasView(dialog) ? view : nullptr;
}

}  // namespace

// The hook is copied under the lock and called after it is released. std::mutex is not recursive,
// so a hook that calls SetDialogInitHook or ReloadDialogScript would otherwise block forever.
void DriveDialog(HWND dialog, int templateId) {
  DialogInitHook hook;
  {
    DriverState& driver = Driver();
    std::lock_guard<std::mutex> lock(driver.lock);
    hook = driver.hook;
  }
  if (hook) hook(dialog, templateId);
  // Steps run until one ends the dialog (EndDialog marks it; the loop then closes it).
  DialogScriptStep step;
  // Open is rechecked before each step. Steps still queued when one ends the dialog stay for a
  // later dialog of the same template.
  while (Open(dialog) && TakeStep(templateId, false, &step)) {
    // A failed step is reported, and the loop goes on with the next one.
    if (!RunStep(dialog, step))
      ReportProblem("Dialog script: \"%s\" cannot act (no such control, disabled, or no such value)",
                    step.line.c_str());
  }
  // Nobody could end a dialog nobody sees (headless, or on a display without a view): it is cancelled.
  if (!DialogHasView(dialog) && Open(dialog))
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
}

// Returns false with both outputs untouched when no Open step is queued. Otherwise the step's
// paths are handed over, and `cancelled` is set only for OpenCancel.
bool NextOpenAnswer(std::vector<std::string>* paths, bool* cancelled) {
  DialogScriptStep step;
  if (!TakeStep(0, true, &step)) return false;
  *cancelled = step.action == DialogScriptStep::Action::OpenCancel;
  *paths = step.paths;
  return true;
}

// Replaces any earlier hook. An empty hook turns hooking off, since DriveDialog tests it before
// calling.
void SetDialogInitHook(DialogInitHook hook) {
  DriverState& driver = Driver();
  std::lock_guard<std::mutex> lock(driver.lock);
  driver.hook = std::move(hook);
}

// Drops every queued step, taken or not, and rereads the environment variable at once.
void ReloadDialogScript() {
  DriverState& driver = Driver();
  std::lock_guard<std::mutex> lock(driver.lock);
  driver.loaded = false;
  LoadScriptLocked(driver);
}

bool DialogClick(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  DialogView* view = ViewOf(control);
  return view ? view->ClickWidget(control) : UserClick(control);
}

// When the box already has the wanted state, nothing is clicked. It still reports success only if
// the box is enabled and visible, so a box that could not be clicked fails either way. Otherwise
// one click toggles it through the view or the model.
bool DialogCheck(HWND dialog, int id, bool checked) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return false;
  bool now = SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (now == checked) return IsWindowEnabled(control) && IsWindowVisible(control);
  return DialogClick(dialog, id);
}

// Positions are applied in order, stopping at the first one refused. An empty list does nothing
// and counts as failure.
bool DialogDrag(HWND dialog, int id, const std::vector<int>& positions) {
  HWND control = GetDlgItem(dialog, id);
  DialogView* view = ViewOf(control);
  for (int position : positions)
    if (!(view ? view->DragWidget(control, position) : UserDrag(control, position))) return false;
  return !positions.empty();
}

bool DialogChoose(HWND dialog, int id, int index) {
  HWND control = GetDlgItem(dialog, id);
  DialogView* view = ViewOf(control);
  return view ? view->ChooseWidget(control, index) : UserChoose(control, index);
}

// Items are matched by exact text, and the first match's index is chosen. No match, or a control
// that cannot be snapshotted, fails.
bool DialogChooseText(HWND dialog, int id, const std::string& itemText) {
  ControlState state;
  if (!SnapshotControl(GetDlgItem(dialog, id), &state)) return false;
  for (size_t i = 0; i < state.items.size(); ++i)
    if (state.items[i].text == itemText) return DialogChoose(dialog, id, int(i));
  return false;
}

bool DialogSelectRows(HWND dialog, int id, const std::vector<int>& rows) {
  HWND control = GetDlgItem(dialog, id);
  DialogView* view = ViewOf(control);
  return view ? view->SelectWidgetRows(control, rows) : UserSelectRows(control, rows);
}

// Only a view knows widget geometry, so headless, or for a dialog without a view, this returns
// false.
bool DialogWidgetRect(HWND control, RECT* rect) {
  DialogView* view = ViewOf(control);
  return view && view->WidgetRect(control, rect);
}

}  // namespace platform
