// The dialog controls: check boxes, push buttons, static texts, group boxes, trackbars, drop-down
// lists and the report list view. Their state lives here, one record per control window, and changes
// only through messages (which notify nobody) or a user's action (which tells the parent).
#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/window_backend.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <strings.h>

namespace platform {
namespace {

// One record per control window, keyed by its handle and guarded by the mutex; records are added
// on WM_NCCREATE and erased on WM_NCDESTROY.
class ControlTable {
 public:
  std::mutex lock;
  std::map<HWND, ControlState> controls;

  // The pointer stays valid only while the lock is held, since WM_NCDESTROY may erase the record.
  ControlState* Find(HWND control) {
    auto found = controls.find(control);
    return found == controls.end() ? nullptr : &found->second;
  }
};

ControlTable& Controls() {
  // Allocated once and never deleted, so no destructor runs for it at exit.
  static ControlTable* table = new ControlTable;
  return *table;
}

ControlKind KindOf(const char* className, DWORD style) {
  // Class names are compared without case; a window of any other class, such as Button, takes its
  // kind from the button style, radio buttons and plain push buttons falling to Button.
  if (!strcasecmp(className, "Static")) return ControlKind::Static;
  if (!strcasecmp(className, TRACKBAR_CLASSA)) return ControlKind::Trackbar;
  if (!strcasecmp(className, "ComboBox")) return ControlKind::DropList;
  if (!strcasecmp(className, WC_LISTVIEWA)) return ControlKind::ListView;
  switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX: return ControlKind::CheckBox;
    case BS_DEFPUSHBUTTON: return ControlKind::DefButton;
    case BS_GROUPBOX: return ControlKind::GroupBox;
    default: return ControlKind::Button;
  }
}

// Copies at most size - 1 characters, ends with a zero and returns the count copied; e.g. "Hello"
// into 4 characters gives "Hel" and 3.
int CopyText(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  int n = std::min(int(text.size()), size - 1);
  memcpy(buffer, text.data(), size_t(n));
  buffer[n] = 0;
  return n;
}

int ClampPosition(const ControlState& state, int position) {
  // Relies on rangeMin <= rangeMax, which TBM_SETRANGE keeps.
  return std::max(state.rangeMin, std::min(state.rangeMax, position));
}

// The state messages. `changed` tells whether a view must show something new.
LRESULT HandleStateMessage(ControlState& state, UINT message, WPARAM wParam, LPARAM lParam, bool* changed,
                           bool* handled) {
  *handled = true;
  switch (state.kind) {
    case ControlKind::CheckBox:
    case ControlKind::Button:
    case ControlKind::DefButton:
      if (message == BM_GETCHECK) return state.check;
      if (message == BM_SETCHECK) {
        // Only check boxes keep a check; buttons accept BM_SETCHECK and change nothing. Any value
        // other than BST_CHECKED unchecks.
        if (state.kind == ControlKind::CheckBox) {
          *changed = state.check != int(wParam);
          state.check = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
        }
        return 0;
      }
      break;
    case ControlKind::Trackbar:
      switch (message) {
        case TBM_GETPOS: return state.position;
        case TBM_GETRANGEMIN: return state.rangeMin;
        case TBM_GETRANGEMAX: return state.rangeMax;
        case TBM_SETRANGE:
          // Both bounds are the signed 16-bit halves of lParam, so 0xFFFF is -1; a maximum below
          // the minimum is raised to it, e.g. low 10 and high 5 give 10..10, and the position is
          // clamped into the new range.
          state.rangeMin = short(LOWORD(lParam));
          state.rangeMax = std::max(state.rangeMin, int(short(HIWORD(lParam))));
          state.position = ClampPosition(state, state.position);
          *changed = true;
          return 0;
        case TBM_SETPOS:
          state.position = ClampPosition(state, int(lParam));
          *changed = true;
          return 0;
        default: break;
      }
      break;
    case ControlKind::DropList: {
      int count = int(state.items.size());
      int index = int(wParam);
      // valid serves the messages that take an index in wParam; a negative or too large index
      // gives CB_ERR.
      bool valid = int(wParam) >= 0 && index < count;
      switch (message) {
        case CB_RESETCONTENT:
          state.items.clear();
          state.selection = -1;
          *changed = true;
          return 0;
        case CB_ADDSTRING:
          state.items.push_back({lParam ? reinterpret_cast<const char*>(lParam) : "", 0});
          *changed = true;
          // Items are appended unsorted, so the old count is the new item's index.
          return count;
        case CB_GETCOUNT: return count;
        case CB_SETITEMDATA:
          if (!valid) return CB_ERR;
          state.items[size_t(index)].data = lParam;
          return 0;
        case CB_GETITEMDATA: return valid ? state.items[size_t(index)].data : CB_ERR;
        case CB_SETCURSEL:
          *changed = true;
          state.selection = valid ? index : -1;
          return valid ? index : CB_ERR;
        case CB_GETCURSEL: return state.selection;
        case CB_GETLBTEXTLEN: return valid ? LRESULT(state.items[size_t(index)].text.size()) : CB_ERR;
        case CB_GETLBTEXT:
          if (!valid || !lParam) return CB_ERR;
          // The caller's buffer holds the text and a zero (CB_GETLBTEXTLEN + 1), as Windows assumes.
          memcpy(reinterpret_cast<char*>(lParam), state.items[size_t(index)].text.c_str(),
                 state.items[size_t(index)].text.size() + 1);
          return LRESULT(state.items[size_t(index)].text.size());
        default: break;
      }
      break;
    }
    case ControlKind::ListView: {
      int count = int(state.rows.size());
      switch (message) {
        case LVM_INSERTCOLUMNA: {
          const LVCOLUMNA* column = reinterpret_cast<const LVCOLUMNA*>(lParam);
          if (!column) return -1;
          // The column index is clamped into 0..columns, so any large wParam appends.
          int at = std::max(0, std::min(int(wParam), int(state.columns.size())));
          std::string text = (column->mask & LVCF_TEXT) && column->pszText ? column->pszText : "";
          state.columns.insert(state.columns.begin() + at, text);
          *changed = true;
          return at;
        }
        case LVM_INSERTITEMA: {
          const LVITEMA* item = reinterpret_cast<const LVITEMA*>(lParam);
          // Only whole rows can be inserted; a subitem insert returns -1. The position is clamped,
          // so an iItem past the end appends.
          if (!item || item->iSubItem != 0) return -1;
          int at = std::max(0, std::min(item->iItem, count));
          ListRow row;
          if ((item->mask & LVIF_TEXT) && item->pszText) row.text = item->pszText;
          if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
          state.rows.insert(state.rows.begin() + at, row);
          *changed = true;
          return at;
        }
        case LVM_GETITEMCOUNT: return count;
        case LVM_GETSELECTEDCOUNT:
          return std::count_if(state.rows.begin(), state.rows.end(),
                               [](const ListRow& row) { return (row.state & LVIS_SELECTED) != 0; });
        case LVM_GETITEMA: {
          LVITEMA* item = reinterpret_cast<LVITEMA*>(lParam);
          if (!item || item->iItem < 0 || item->iItem >= count) return FALSE;
          const ListRow& row = state.rows[size_t(item->iItem)];
          if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
          // Rows hold only their first column's text; any subitem reads as empty.
          if (item->mask & LVIF_TEXT) CopyText(item->iSubItem == 0 ? row.text : "", item->pszText, item->cchTextMax);
          return TRUE;
        }
        case LVM_GETITEMTEXTA: {
          LVITEMA* item = reinterpret_cast<LVITEMA*>(lParam);
          if (!item || int(wParam) < 0 || int(wParam) >= count) return 0;
          // Here wParam, not iItem, picks the row.
          return CopyText(item->iSubItem == 0 ? state.rows[wParam].text : "", item->pszText, item->cchTextMax);
        }
        case LVM_SETITEMSTATE: {
          const LVITEMA* item = reinterpret_cast<const LVITEMA*>(lParam);
          int index = int(wParam);
          // Index -1 applies the masked state to every row; only bits in stateMask change, e.g.
          // state LVIS_SELECTED with mask LVIS_SELECTED|LVIS_FOCUSED selects the row and drops its
          // focus.
          if (!item || index < -1 || index >= count) return FALSE;
          for (int i = 0; i < count; ++i) {
            if (index != -1 && i != index) continue;
            UINT& rowState = state.rows[size_t(i)].state;
            rowState = (rowState & ~item->stateMask) | (item->state & item->stateMask);
          }
          *changed = true;
          return TRUE;
        }
        case LVM_GETNEXTITEM: {
          // The search starts after wParam, so -1 starts at row 0; without LVNI_SELECTED the next
          // row is returned whatever its state.
          for (int i = int(wParam) + 1; i < count; ++i) {
            if (!(lParam & LVNI_SELECTED) || (state.rows[size_t(i)].state & LVIS_SELECTED)) return i;
          }
          return -1;
        }
        case LVM_DELETEITEM:
          if (int(wParam) < 0 || int(wParam) >= count) return FALSE;
          state.rows.erase(state.rows.begin() + int(wParam));
          *changed = true;
          return TRUE;
        case LVM_DELETEALLITEMS:
          state.rows.clear();
          *changed = true;
          return TRUE;
        default: break;
      }
      break;
    }
    default: break;
  }
  *handled = false;
  return 0;
}

int TextWidthOf(const char* text) {
  // Null measures 0; headless, "Cancel" measures 36.
  if (!text) return 0;
  if (DialogView* view = CurrentDialogView()) return view->TextWidth(text);
  // Headless: the average character width of the dialog font.
  return int(strlen(text)) * 6;
}

LRESULT ControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ControlTable& table = Controls();
  switch (message) {
    case WM_NCCREATE: {
      const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      char className[64] = {0};
      // The class name and the style given at creation fix the kind for the record's whole life.
      GetClassNameA(window, className, sizeof className);
      std::lock_guard<std::mutex> lock(table.lock);
      table.controls[window].kind = KindOf(className, DWORD(create->style));
      return TRUE;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> lock(table.lock);
      table.controls.erase(window);
      return 0;
    }
    case BM_CLICK:
      // Goes through the same path as a user's click, so a hidden or disabled button ignores
      // BM_CLICK.
      UserClick(window);
      return 0;
    case LVM_GETSTRINGWIDTHA: return TextWidthOf(reinterpret_cast<const char*>(lParam));
    default: break;
  }
  bool changed = false, handled = false;
  LRESULT result = 0;
  {
    // The record is used only under the lock and the view is told after it is released; unknown
    // windows and unhandled messages go to DefWindowProcA.
    std::lock_guard<std::mutex> lock(table.lock);
    ControlState* state = table.Find(window);
    if (state) result = HandleStateMessage(*state, message, wParam, lParam, &changed, &handled);
  }
  if (changed) NoteDialogWindowChanged(window);
  return handled ? result : DefWindowProcA(window, message, wParam, lParam);
}

// The control's kind when a user could act on it now.
bool UsableControl(HWND control, ControlKind* kind) {
  // Hidden or disabled controls refuse user actions, as do windows without a record.
  if (!IsWindowVisible(control) || !IsWindowEnabled(control)) return false;
  ControlTable& table = Controls();
  std::lock_guard<std::mutex> lock(table.lock);
  ControlState* state = table.Find(control);
  if (!state) return false;
  *kind = state->kind;
  return true;
}

void TellParent(HWND control, UINT message, WPARAM wParam) {
  HWND parent = GetParent(control);
  // SendMessageA runs the parent's handler before returning, so callers call this with the table
  // lock released: the handler may send messages back to the control, whose procedure takes the
  // same non-recursive mutex.
  if (parent) SendMessageA(parent, message, wParam, reinterpret_cast<LPARAM>(control));
}

}  // namespace

void RegisterDialogClasses(WNDPROC dialogProc) {
  static std::once_flag once;
  // Registration happens once; a later call with a different dialog procedure changes nothing. All
  // five control classes share ControlProcedure, which tells them apart by class name.
  std::call_once(once, [dialogProc] {
    WNDCLASSA dialogClass = {};
    dialogClass.lpfnWndProc = dialogProc;
    dialogClass.lpszClassName = "#32770";
    RegisterClassA(&dialogClass);
    for (const char* name : {"Button", "Static", TRACKBAR_CLASSA, "ComboBox", WC_LISTVIEWA}) {
      WNDCLASSA controlClass = {};
      controlClass.lpfnWndProc = ControlProcedure;
      controlClass.lpszClassName = name;
      RegisterClassA(&controlClass);
    }
  });
}

bool SnapshotControl(HWND control, ControlState* out) {
  ControlTable& table = Controls();
  // A copy is taken under the lock so callers can read it without holding the lock.
  std::lock_guard<std::mutex> lock(table.lock);
  ControlState* state = table.Find(control);
  if (!state) return false;
  *out = *state;
  return true;
}

bool UserClick(HWND control) {
  ControlKind kind;
  if (!UsableControl(control, &kind)) return false;
  // These kinds take no clicks; only the button kinds and check boxes go on.
  if (kind == ControlKind::Static || kind == ControlKind::GroupBox || kind == ControlKind::Trackbar ||
      kind == ControlKind::DropList || kind == ControlKind::ListView)
    return false;
  // Only BS_AUTOCHECKBOX flips its own check; a BS_CHECKBOX leaves the state to the parent, which
  // is still told BN_CLICKED.
  if (kind == ControlKind::CheckBox && (GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
    ControlTable& table = Controls();
    {
      std::lock_guard<std::mutex> lock(table.lock);
      if (ControlState* state = table.Find(control)) state->check = state->check ? BST_UNCHECKED : BST_CHECKED;
    }
    NoteDialogWindowChanged(control);
  }
  TellParent(control, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED));
  return true;
}

bool UserDrag(HWND control, int position) {
  ControlKind kind;
  if (!UsableControl(control, &kind) || kind != ControlKind::Trackbar) return false;
  ControlTable& table = Controls();
  {
    std::lock_guard<std::mutex> lock(table.lock);
    ControlState* state = table.Find(control);
    if (!state) return false;
    // With range 0..100, a drag to 150 stores and reports 100; the parent gets WM_HSCROLL with
    // TB_THUMBTRACK and the position in the high word.
    position = ClampPosition(*state, position);
    state->position = position;
  }
  NoteDialogWindowChanged(control);
  TellParent(control, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position));
  return true;
}

bool UserChoose(HWND control, int index) {
  ControlKind kind;
  if (!UsableControl(control, &kind) || kind != ControlKind::DropList) return false;
  ControlTable& table = Controls();
  {
    std::lock_guard<std::mutex> lock(table.lock);
    ControlState* state = table.Find(control);
    // An index out of range refuses the choice without telling the parent.
    if (!state || index < 0 || index >= int(state->items.size())) return false;
    state->selection = index;
  }
  NoteDialogWindowChanged(control);
  int id = GetDlgCtrlID(control);
  // The parent hears CBN_SELCHANGE then CBN_SELENDOK, both after the selection is stored.
  TellParent(control, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE));
  TellParent(control, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK));
  return true;
}

bool UserSelectRows(HWND control, const std::vector<int>& rows) {
  ControlKind kind;
  if (!UsableControl(control, &kind) || kind != ControlKind::ListView) return false;
  bool single = (GetWindowLongA(control, GWL_STYLE) & LVS_SINGLESEL) != 0;
  // A single-selection list accepts at most one row; an empty list of rows clears the selection.
  if (single && rows.size() > 1) return false;
  ControlTable& table = Controls();
  {
    std::lock_guard<std::mutex> lock(table.lock);
    ControlState* state = table.Find(control);
    if (!state) return false;
    // Every index is checked before any row changes, so a bad one leaves the list as it was.
    for (int row : rows)
      if (row < 0 || row >= int(state->rows.size())) return false;
    for (ListRow& row : state->rows) row.state &= ~UINT(LVIS_SELECTED | LVIS_FOCUSED);
    for (int row : rows) state->rows[size_t(row)].state |= LVIS_SELECTED;
    // Duplicates are harmless; the last row given gets the focus, e.g. rows {2, 0} select both and
    // focus row 0.
    if (!rows.empty()) state->rows[size_t(rows.back())].state |= LVIS_FOCUSED;
  }
  NoteDialogWindowChanged(control);
  return true;
}

}  // namespace platform

// Only the structure's size is checked; whatever classes dwICC asks for, the answer is TRUE.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
