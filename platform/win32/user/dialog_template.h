// Dialog templates (platform-internal): the text form of a dialog resource (type 5) and its parser.
//
// One dialog header line, an optional font line, then one line per control in creation order, which is
// also the Z order and the tab order ('#' starts a comment line, blank lines are skipped):
//
//   dialog "<caption>" <left> <top> <width> <height> [styles...]
//   font <points> "<face>"
//   <id> <kind> "<text>" <left> <top> <width> <height> [styles...]
//
// Positions are dialog units. A text is quoted; "" inside it stands for one quote, \n for a line break;
// "" alone is no text.
// Kinds: checkbox (automatic), button, defbutton, static, groupbox, trackbar, droplist, listview.
// Dialog styles: caption sysmenu modalframe center toolwindow. Control styles: tabstop group border
// staticedge vscroll notick report showselalways multiselect noheader nosort. Every control is visible.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

enum class ControlKind { CheckBox, Button, DefButton, Static, GroupBox, Trackbar, DropList, ListView };

struct DialogControl {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  std::string text;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  DWORD style = 0;                   // the Win32 window style, WS_CHILD | WS_VISIBLE included
  DWORD exStyle = 0;
};

struct DialogTemplate {
  std::string caption;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  DWORD style = 0;
  DWORD exStyle = 0;
  int pointSize = 8;
  std::string font = "MS Shell Dlg";
  std::vector<DialogControl> controls;
};

// The window class a control kind is made of.
const char* ControlClassName(ControlKind kind);

// False with `error` naming the line ("line <n>: <what>") when the text is no template.
bool ParseDialogTemplate(const std::string& text, DialogTemplate* out, std::string* error);

}  // namespace platform
