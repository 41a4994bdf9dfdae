// The dialog layer's inside (platform-internal): the control model, user actions on controls, the
// dialog records, and the view a display gives dialogs.
//
//   controls.cpp          the control classes and their state (the one model every view shows)
//   dialog.cpp            DialogBoxParamA, the dialog procedure and modal loop, enabling, icons
//   dialog_driver.cpp     the test hooks and $LUMIVALE_DIALOG_SCRIPT
//   file_dialog.cpp       GetOpenFileNameA
//   icons.cpp             icons of a module (LoadImageA, LoadIconA, DestroyIcon)
//   gtk_thread.cpp        the GTK thread, marshalling to it, the modal loop as a GLib source
//   dialog_gtk.cpp        the GTK 3 view (X11 only)
#pragma once

#include "platform/win32/user/dialog_template.h"

#include <commdlg.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// ---- controls (controls.cpp) ----------------------------------------------------------------------

// Registers "#32770" (with `dialogProc`) and the control classes, once per process.
void RegisterDialogClasses(WNDPROC dialogProc);

struct ComboItem {
  std::string text;
  LPARAM data = 0;
};
struct ListRow {
  std::string text;
  UINT state = 0;  // LVIS_SELECTED, LVIS_FOCUSED
};
// What a view shows of a control.
struct ControlState {
  ControlKind kind = ControlKind::Static;
  int check = BST_UNCHECKED;
  int rangeMin = 0, rangeMax = 100, position = 0;
  std::vector<ComboItem> items;
  int selection = -1;  // CB_ERR: none
  std::vector<std::string> columns;
  std::vector<ListRow> rows;
};
bool SnapshotControl(HWND control, ControlState* out);

// A user's actions: the state changes, then the parent is told as it is told of a user's action
// (BN_CLICKED, WM_HSCROLL, CBN_SELCHANGE + CBN_SELENDOK). False, and nothing happens, when the
// window is no control of that kind, is disabled or hidden, or the value is out of range.
bool UserClick(HWND control);
bool UserDrag(HWND control, int position);
bool UserChoose(HWND control, int index);
bool UserSelectRows(HWND control, const std::vector<int>& rows);

// ---- dialogs (dialog.cpp) --------------------------------------------------------------------------

// The template id of a dialog window made by DialogBoxParamA; -1 for other windows.
int DialogTemplateId(HWND dialog);
// True once EndDialog marked the dialog (or when it is no dialog).
bool DialogEnded(HWND dialog);
// True when the dialog is shown by the view (it runs on the GTK thread).
bool DialogHasView(HWND dialog);
// The dialog a control belongs to (itself for a dialog); null when none.
HWND DialogOfWindow(HWND window);

// One message of a modal loop: Escape and Enter become commands, WM_QUIT ends the dialog and stays.
void HandleModalMessage(HWND dialog, const MSG& msg);
bool ModalLoopDone(HWND dialog);

// ---- the GTK thread (gtk_thread.cpp) -----------------------------------------------------------------

// Makes the calling thread the GTK thread when there is none yet; true when it is the GTK thread.
bool AdoptGtkThread();
bool IsGtkThread();
// Runs `work` on the GTK thread (starting one of the layer's own when none exists) and waits for it.
// False when GTK cannot start.
bool RunOnGtkThread(const std::function<void()>& work);
// The modal loop of a dialog on the GTK thread: GTK's events and the thread's queue.
void RunGtkModalLoop(HWND dialog);

// ---- the view ----------------------------------------------------------------------------------------

// How a display shows dialogs; null headless. Calls come on the dialog's thread.
class DialogView {
 public:
  virtual ~DialogView() = default;
  // The dialog base units in pixels (horizontal, vertical).
  virtual void BaseUnits(int* x, int* y) = 0;
  virtual int TextWidth(const std::string& ansiText) = 0;
  // A dialog and its controls exist (not yet shown); `foreignOwner` an X window it is transient for.
  virtual void DialogCreated(HWND dialog, const DialogTemplate& dialogTemplate, unsigned long foreignOwner) = 0;
  // A control's or a dialog's state, text, enabling or visibility changed.
  virtual void WindowChanged(HWND window) = 0;
  virtual void DialogDestroyed(HWND dialog) = 0;
  // A user's act done on the control's widget, whose signals then act on the model: false when the
  // control has no widget here or the widget is insensitive or hidden.
  virtual bool ClickWidget(HWND control) = 0;
  virtual bool DragWidget(HWND control, int position) = 0;
  virtual bool ChooseWidget(HWND control, int index) = 0;
  virtual bool SelectWidgetRows(HWND control, const std::vector<int>& rows) = 0;
  // The widget's allocation in its dialog's client coordinates.
  virtual bool WidgetRect(HWND control, RECT* out) = 0;
};
// The GTK view on X11 (dialog_gtk.cpp), null headless.
DialogView* CurrentDialogView();
// The X window of a dialog's GTK window (0 when it has none), for boxes transient for it.
unsigned long DialogNativeWindow(HWND dialog);
// The GtkWindow* of a dialog with a view; null off the GTK thread or when it has none.
void* DialogGtkWindow(HWND dialog);

// Tells the view of a change to a control or dialog (nothing headless).
void NoteDialogWindowChanged(HWND window);

// ---- icons (icons.cpp) ---------------------------------------------------------------------------

// The image of icon resource `name` nearest to cx x cy (0 x 0: its first); null when none.
HICON LoadModuleIcon(HINSTANCE instance, LPCSTR name, int cx, int cy, bool shared);
// An icon's size and pixels (0xAARRGGBB, top row first); false for no icon of a module.
bool IconPixels(HICON icon, int* width, int* height, std::vector<uint32_t>* argb);
// The same for the image of the icon's file nearest to cx x cy (a tray draws at its own size).
bool IconPixelsNear(HICON icon, int cx, int cy, int* width, int* height, std::vector<uint32_t>* argb);

// ---- the file dialog (file_dialog.cpp) -----------------------------------------------------------

// The Windows path of a chosen Linux path (UTF-8) in the ANSI code page; false when the code page
// cannot hold one of its characters (or the name is no UTF-8).
bool AnsiFileName(const std::string& linuxPath, std::string* ansi);
// Fills the caller's record from the chosen paths (Windows, ANSI); false when its buffer is too small.
bool FillOpenFileName(OPENFILENAMEA* ofn, const std::vector<std::string>& ansiPaths);
// The files a user picks in a GTK file chooser (file_dialog_gtk.cpp); none when cancelled. False when
// GTK cannot start.
bool ChooseFilesWithGtk(const OPENFILENAMEA& ofn, std::vector<std::string>* paths);

// ---- driving (dialog_driver.cpp) ---------------------------------------------------------------------

// Runs the init hook and this template's script lines; called once WM_INITDIALOG was handled.
void DriveDialog(HWND dialog, int templateId);
// The next "open:" answer of the script: the paths, or cancelled; false when the script has none.
bool NextOpenAnswer(std::vector<std::string>* paths, bool* cancelled);

}  // namespace platform
