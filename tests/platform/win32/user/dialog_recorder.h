// A dialog procedure that records what its dialog is told, for the dialog tests.
#pragma once

#include <commctrl.h>
#include <windows.h>

#include <string>
#include <vector>

namespace dialog_test {

struct Record {
  std::vector<std::string> events;  // "init", "command <id> <code>", "hscroll <code> <pos> <id>", "close"
  bool visibleAtInit = true;
  LPARAM initParam = 0;
  HWND dialog = nullptr;
};

inline Record& Recorded() {
  static Record record;
  return record;
}

// Records, and ends the dialog with the id of OK or Cancel when either is clicked.
inline INT_PTR RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Record& record = Recorded();
  switch (message) {
    case WM_INITDIALOG:
      record.dialog = dialog;
      record.events.push_back("init");
      record.visibleAtInit = IsWindowVisible(dialog) != FALSE;
      record.initParam = lParam;
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      HWND control = reinterpret_cast<HWND>(lParam);
      record.events.push_back("command " + std::to_string(id) + " " + std::to_string(HIWORD(wParam)) +
                              (control && control != GetDlgItem(dialog, id) ? " wrong-control" : ""));
      if ((id == IDOK || id == IDCANCEL) && HIWORD(wParam) == BN_CLICKED) EndDialog(dialog, id);
      return TRUE;
    }
    case WM_HSCROLL:
      record.events.push_back("hscroll " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)) +
                              " " + std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(lParam))));
      return TRUE;
    case WM_CLOSE:
      record.events.push_back("close");
      return FALSE;  // left to the dialog manager: IDCANCEL
    default:
      return FALSE;
  }
}

inline void Reset() { Recorded() = Record(); }

}  // namespace dialog_test
