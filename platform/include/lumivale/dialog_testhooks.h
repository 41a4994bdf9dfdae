// Driving dialogs without a user (tests, and child processes through $LUMIVALE_DIALOG_SCRIPT).
// Never included by engine code.
//
// Each action acts as a user would: the control's state changes, then its dialog is told as a user's
// action tells it (a click: the check box toggles, then WM_COMMAND BN_CLICKED with the control in
// lParam; each drag position: WM_HSCROLL TB_THUMBTRACK; a choice: CBN_SELCHANGE then CBN_SELENDOK).
// An action on a disabled or hidden control, or with a value out of range, does nothing and returns
// false. Call them on the dialog's thread (from the init hook or a dialog procedure). On a display
// they act on the widgets (a button is clicked, a scale set, a combo box's item made active), whose
// signals then act as above.
//
// $LUMIVALE_DIALOG_SCRIPT holds lines (separated by line feeds) that the dialogs of this process
// follow, each dialog its own lines in order, once it has handled WM_INITDIALOG:
//
//   <template>: click <id>
//   <template>: check <id> 0|1                 clicks when the box is not in that state
//   <template>: drag <id> <position>[,<position>...]
//   <template>: choose <id> <item text>        or  choose <id> #<index>
//   <template>: select <id> <row>[,<row>...]   list view rows (0-based); the others are unselected
//   open: <path>[|<path>...]                   the next GetOpenFileNameA picks these (headless)
//   open: cancel                               the next GetOpenFileNameA is cancelled
//
// A malformed line is logged once and skipped. Headless (or where a dialog has no GTK view: it runs on
// another thread than the GTK thread), a dialog the hook and its lines leave open ends through
// IDCANCEL (so a dialog without a script ends at once).
#pragma once

#include <windef.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Runs once on the dialog's thread after the dialog of `templateId` handled WM_INITDIALOG and was
// shown, before its script lines. An empty function removes the hook.
using DialogInitHook = std::function<void(HWND dialog, int templateId)>;
void SetDialogInitHook(DialogInitHook hook);

bool DialogClick(HWND dialog, int id);
bool DialogCheck(HWND dialog, int id, bool checked);
bool DialogDrag(HWND dialog, int id, const std::vector<int>& positions);
bool DialogChoose(HWND dialog, int id, int index);
bool DialogChooseText(HWND dialog, int id, const std::string& itemText);
bool DialogSelectRows(HWND dialog, int id, const std::vector<int>& rows);

// On a display: where the control's widget is, in its dialog's client coordinates; false headless.
bool DialogWidgetRect(HWND control, RECT* rect);

// Reads $LUMIVALE_DIALOG_SCRIPT again (tests change it within one process).
void ReloadDialogScript();

}  // namespace platform
