// Modal dialogs: DialogBoxParamA builds a dialog from its template, runs its procedure in a modal
// loop on the calling thread, and ends it through EndDialog. Also the dialog item helpers and
// enabling, which every window has.
#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/window_backend.h"

#include <lumivale/diagnostics.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <strings.h>

namespace platform {
namespace {

struct DialogRecord {
  DLGPROC proc = nullptr;
  int templateId = -1;
  bool ended = false;
  INT_PTR result = 0;
  HICON icons[2] = {nullptr, nullptr};  // ICON_SMALL, ICON_BIG
  bool viewed = false;                  // shown by the GTK view
};

class DialogTable {
 public:
  std::mutex lock;
  std::map<HWND, DialogRecord> dialogs;

  DialogRecord* Find(HWND dialog) {
    auto found = dialogs.find(dialog);
    return found == dialogs.end() ? nullptr : &found->second;
  }
};

DialogTable& Dialogs() {
  static DialogTable* table = new DialogTable;
  return *table;
}

// The modal dialogs this thread runs, innermost last.
thread_local std::vector<HWND> t_running;

LRESULT DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc = nullptr;
  {
    DialogTable& table = Dialogs();
    std::lock_guard<std::mutex> lock(table.lock);
    if (DialogRecord* record = table.Find(dialog)) proc = record->proc;
  }
  if (proc) {
    INT_PTR handled = proc(dialog, message, wParam, lParam);
    if (handled) return handled;
  }
  return DefDlgProcA(dialog, message, wParam, lParam);
}

// Dialog units to pixels, rounded as Windows rounds them.
int ToPixels(int units, int base, int divisor) {
  return int((int64_t(units) * base * 2 + divisor) / (2 * int64_t(divisor)));
}

bool Ended(HWND dialog, INT_PTR* result) {
  DialogTable& table = Dialogs();
  std::lock_guard<std::mutex> lock(table.lock);
  DialogRecord* record = table.Find(dialog);
  if (!record) return true;
  *result = record->result;
  return record->ended;
}

// The text of a dialog resource; false (with the reason) when it cannot be read.
bool LoadTemplate(HINSTANCE instance, LPCSTR name, DialogTemplate* out, std::string* error) {
  HRSRC found = FindResourceA(reinterpret_cast<HMODULE>(instance), name, RT_DIALOG);
  if (!found) {
    *error = "no such dialog resource";
    return false;
  }
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(reinterpret_cast<HMODULE>(instance), found)));
  DWORD size = SizeofResource(reinterpret_cast<HMODULE>(instance), found);
  if (!bytes) {
    *error = "the resource cannot be loaded";
    return false;
  }
  return ParseDialogTemplate(std::string(bytes, size), out, error);
}

std::string TemplateName(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<uintptr_t>(name));
  return name ? name : "(null)";
}

// The window a dialog with owner `given` is owned by: the top-level window of a local window.
HWND LocalOwner(HWND given) {
  if (!given || !IsLocalWindow(given) || !IsWindow(given)) return nullptr;
  HWND owner = given;
  while (GetWindowLongA(owner, GWL_STYLE) & WS_CHILD) owner = GetParent(owner);
  return owner;
}

// A number no window of the layer has: an X window of another program (lent as an owner).
unsigned long ForeignOwner(HWND given) {
  if (!given || IsWindow(given) || ProcessOfWindow(given) != 0) return 0;
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(given));
}

void ModalLoop(HWND dialog) {
  while (!ModalLoopDone(dialog)) {
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) < 0) return;
    HandleModalMessage(dialog, msg);
  }
}

}  // namespace

bool DialogHasView(HWND dialog) {
  DialogTable& table = Dialogs();
  std::lock_guard<std::mutex> lock(table.lock);
  DialogRecord* record = table.Find(dialog);
  return record && record->viewed;
}

bool ModalLoopDone(HWND dialog) {
  INT_PTR result;
  return Ended(dialog, &result);
}

namespace {

// What a button control is, by its style: 0 no button, 1 a push button, 2 another button (check box).
int ButtonKind(HWND window) {
  char className[16] = {0};
  GetClassNameA(window, className, sizeof className);
  if (strcasecmp(className, "Button")) return 0;
  switch (GetWindowLongA(window, GWL_STYLE) & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: return 1;
    case BS_GROUPBOX: return 0;
    default: return 2;
  }
}

void PressButton(HWND dialog, int id, HWND button) {
  if (!button || IsWindowEnabled(button))
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

}  // namespace

void HandleModalMessage(HWND dialog, const MSG& msg) {
  if (msg.message == WM_QUIT) {
    // Someone quits while the dialog runs: the dialog ends and the quit stays for the outer loop.
    EndDialog(dialog, 0);
    PostQuitMessage(int(msg.wParam));
    return;
  }
  // The dialog manager's keys. A key comes to the control that has the focus (the dialog itself when
  // none has it).
  const bool ours = msg.hwnd == dialog || IsChild(dialog, msg.hwnd);
  HWND focus = ours && msg.hwnd != dialog ? msg.hwnd : nullptr;
  if (ours && msg.message == WM_KEYDOWN) {
    if (msg.wParam == VK_ESCAPE) {
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return;
    }
    if (msg.wParam == VK_RETURN) {
      // A push button with the focus is the one Return presses; elsewhere Return is the default button's.
      if (focus && ButtonKind(focus) == 1) {
        PressButton(dialog, GetDlgCtrlID(focus), focus);
        return;
      }
      LRESULT defId = SendMessageA(dialog, DM_GETDEFID, 0, 0);
      int id = HIWORD(defId) == DC_HASDEFID ? int(LOWORD(defId)) : IDOK;
      PressButton(dialog, id, GetDlgItem(dialog, id));
      return;
    }
    if (msg.wParam == VK_SPACE && focus && ButtonKind(focus)) return;  // the button acts when Space comes up
  }
  // Space released on a button presses it, as a click does (a check box toggles).
  if (ours && msg.message == WM_KEYUP && msg.wParam == VK_SPACE && focus && ButtonKind(focus)) {
    UserClick(focus);
    return;
  }
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

int DialogTemplateId(HWND dialog) {
  DialogTable& table = Dialogs();
  std::lock_guard<std::mutex> lock(table.lock);
  DialogRecord* record = table.Find(dialog);
  return record ? record->templateId : -1;
}

bool DialogEnded(HWND dialog) {
  INT_PTR result;
  return Ended(dialog, &result);
}

HWND DialogOfWindow(HWND window) {
  for (HWND at = window; at; at = (GetWindowLongA(at, GWL_STYLE) & WS_CHILD) ? GetParent(at) : nullptr) {
    if (DialogTemplateId(at) != -1) return at;
  }
  return nullptr;
}

}  // namespace platform

using namespace platform;

INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  DialogTemplate dialogTemplate;
  std::string error;
  if (!LoadTemplate(hInstance, lpTemplateName, &dialogTemplate, &error)) {
    ReportProblem("Dialog %s cannot be shown: %s", TemplateName(lpTemplateName).c_str(), error.c_str());
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  RegisterDialogClasses(DialogProcedure);
  // The GTK view shows dialogs run on the GTK thread; the first dialog makes its thread that thread.
  DialogView* view = CurrentDialogView();
  if (view && !AdoptGtkThread()) view = nullptr;
  int bx = 6, by = 13;  // "MS Shell Dlg" 8 at 96 dots per inch
  if (view) view->BaseUnits(&bx, &by);
  auto px = [bx](int dluX) { return ToPixels(dluX, bx, 4); };
  auto py = [by](int dluY) { return ToPixels(dluY, by, 8); };

  HWND owner = LocalOwner(hWndParent);
  RECT frame = {0, 0, px(dialogTemplate.cx), py(dialogTemplate.cy)};
  AdjustWindowRectEx(&frame, dialogTemplate.style, FALSE, dialogTemplate.exStyle);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  int x, y;
  if (dialogTemplate.style & DS_CENTER) {
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  } else if (owner && dialogTemplate.x == 0 && dialogTemplate.y == 0) {
    // A template that names no place: an owned dialog comes up centred over its owner, where the user
    // looks, kept on the owner's monitor.
    RECT over;
    GetWindowRect(owner, &over);
    x = (over.left + over.right - width) / 2;
    y = (over.top + over.bottom - height) / 2;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoA(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& work = monitor.rcWork;
      x = std::max(int(work.left), std::min(x, int(work.right) - width));
      y = std::max(int(work.top), std::min(y, int(work.bottom) - height));
    }
  } else {
    POINT origin = {px(dialogTemplate.x), py(dialogTemplate.y)};
    if (owner) ClientToScreen(owner, &origin);
    x = origin.x + frame.left;
    y = origin.y + frame.top;
  }
  HWND dialog = CreateWindowExA(dialogTemplate.exStyle, "#32770", dialogTemplate.caption.c_str(),
                                dialogTemplate.style, x, y, width, height, owner, nullptr, hInstance, nullptr);
  if (!dialog) {
    ReportProblem("Dialog %s cannot be shown: its window cannot be made", TemplateName(lpTemplateName).c_str());
    return -1;
  }
  {
    DialogTable& table = Dialogs();
    std::lock_guard<std::mutex> lock(table.lock);
    DialogRecord& record = table.dialogs[dialog];
    record.proc = lpDialogFunc;
    record.viewed = view != nullptr;
    record.templateId = IS_INTRESOURCE(lpTemplateName) ? int(reinterpret_cast<uintptr_t>(lpTemplateName)) : 0;
  }
  HWND firstTabStop = nullptr;
  for (const DialogControl& control : dialogTemplate.controls) {
    int cy = py(control.cy);
    // A drop-down list's template height is its open list; closed it is one line high.
    if (control.kind == ControlKind::DropList) cy = std::min(cy, by + 8);
    HWND made = CreateWindowExA(control.exStyle, ControlClassName(control.kind), control.text.c_str(),
                                control.style, px(control.x), py(control.y), px(control.cx), cy, dialog,
                                reinterpret_cast<HMENU>(intptr_t(control.id)), hInstance, nullptr);
    if (made && !firstTabStop && (control.style & WS_TABSTOP)) firstTabStop = made;
  }
  if (view) view->DialogCreated(dialog, dialogTemplate, ForeignOwner(hWndParent));

  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), dwInitParam);
  INT_PTR result = 0;
  if (!Ended(dialog, &result)) {
    t_running.push_back(dialog);
    ShowWindow(dialog, SW_SHOW);
    DriveDialog(dialog, DialogTemplateId(dialog));
    if (view)
      RunGtkModalLoop(dialog);
    else
      ModalLoop(dialog);
    t_running.pop_back();
  }
  Ended(dialog, &result);
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  if (view) view->DialogDestroyed(dialog);
  DestroyWindow(dialog);
  {
    DialogTable& table = Dialogs();
    std::lock_guard<std::mutex> lock(table.lock);
    table.dialogs.erase(dialog);
  }
  return result;
}

BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  {
    DialogTable& table = Dialogs();
    std::lock_guard<std::mutex> lock(table.lock);
    DialogRecord* record = table.Find(hDlg);
    if (!record) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    record->ended = true;
    record->result = nResult;
  }
  PostMessageA(hDlg, WM_NULL, 0, 0);  // wakes the loop when another thread ends the dialog
  return TRUE;
}

LRESULT DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_CLOSE:
      SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return 0;
    case DM_GETDEFID:
      for (HWND child = GetWindow(hDlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[16] = {0};
        GetClassNameA(child, className, sizeof className);
        if (!strcasecmp(className, "Button") &&
            (GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
          return MAKELONG(GetDlgCtrlID(child), DC_HASDEFID);
      }
      return 0;
    case WM_SETICON:
    case WM_GETICON: {
      HICON old = nullptr;
      {
        DialogTable& table = Dialogs();
        std::lock_guard<std::mutex> lock(table.lock);
        DialogRecord* record = table.Find(hDlg);
        if (!record) break;
        HICON& slot = record->icons[wParam == ICON_BIG ? 1 : 0];
        old = slot;
        if (Msg == WM_SETICON) slot = reinterpret_cast<HICON>(lParam);
      }
      if (Msg == WM_SETICON) NoteDialogWindowChanged(hDlg);  // the view shows the new icon
      return reinterpret_cast<LRESULT>(old);
    }
    default:
      break;
  }
  return DefWindowProcA(hDlg, Msg, wParam, lParam);
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  for (HWND child = GetWindow(hDlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (GetDlgCtrlID(child) == nIDDlgItem) return child;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND hWnd) { return int(GetWindowLongPtrA(hWnd, GWLP_ID)); }

LRESULT SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SendMessageA(item, Msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SetWindowTextA(item, lpString) : FALSE;
}

UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (!item) {
    if (lpString && cchMax > 0) lpString[0] = 0;
    return 0;
  }
  return UINT(GetWindowTextA(item, lpString, cchMax));
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  if (!item) return FALSE;
  SendMessageA(item, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  return item ? UINT(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  if (!IsLocalWindow(hWnd) || !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  LONG style = GetWindowLongA(hWnd, GWL_STYLE);
  bool wasDisabled = (style & WS_DISABLED) != 0;
  if (wasDisabled == !bEnable) return wasDisabled;
  SetWindowLongA(hWnd, GWL_STYLE, bEnable ? LONG(style & ~WS_DISABLED) : LONG(style | WS_DISABLED));
  SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  NoteDialogWindowChanged(hWnd);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  if (!IsWindow(hWnd)) return FALSE;
  if (!IsLocalWindow(hWnd)) return TRUE;  // another process's window: its state is not published
  return (GetWindowLongA(hWnd, GWL_STYLE) & WS_DISABLED) == 0;
}

HWND GetActiveWindow() {
  // The innermost modal dialog of the thread is its active window: it disabled its owner, and a
  // dialog the GTK view shows is no back-end surface whose focus the input state follows.
  for (auto it = t_running.rbegin(); it != t_running.rend(); ++it)
    if (IsWindowVisible(*it) && !DialogEnded(*it)) return *it;
  return ActiveWindow();
}
