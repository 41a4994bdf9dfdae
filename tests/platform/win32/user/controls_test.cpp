// Dialog controls on the headless back end: state set by messages notifies nobody; a user's action
// changes the state and then tells the dialog; disabled or hidden controls refuse actions.
#include "dialog_recorder.h"
#include "support/headless_backend_always.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <lumivale/dialog_testhooks.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using dialog_test::Recorded;

// Runs `body` inside dialog `templateId` once it is initialised; the events after "init".
std::vector<std::string> Inside(int templateId, const std::function<void(HWND)>& body) {
  // The recorder is reset so that only this dialog's events are returned.
  dialog_test::Reset();
  // The hook runs body and then EndDialog, so DialogBoxParamA returns. Capturing body by reference
  // holds because the dialog box call does not return until then.
  platform::SetDialogInitHook([&](HWND dialog, int) {
    body(dialog);
    EndDialog(dialog, 0);
  });
  DialogBoxParamA(nullptr, MAKEINTRESOURCEA(templateId), nullptr, dialog_test::RecordingProc, 0);
  platform::SetDialogInitHook(nullptr);
  std::vector<std::string> events = Recorded().events;
  // The first recorded event, "init", is dropped so that callers see only what body caused.
  if (!events.empty()) events.erase(events.begin());
  return events;
}

LRESULT Send(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageA(dialog, id, message, wParam, lParam);
}

// Traced in order. CheckDlgButton checks silently. DialogClick toggles the box to unchecked and
// notifies. DialogCheck(false) finds it already unchecked and makes no click. DialogCheck(true)
// clicks it back to checked. BM_CLICK on 1072 checks it and notifies. Push button 6 is accepted
// and notifies but stays unchecked. Static 1027 and missing 4242 are refused.
TEST(DialogControls, CheckBoxesAndButtonsNotifyOnlyWhenClicked) {
  std::vector<LRESULT> checks;
  std::vector<bool> accepted;
  std::vector<std::string> events = Inside(2003, [&](HWND d) {
    CheckDlgButton(d, 1023, BST_CHECKED);
    checks.push_back(IsDlgButtonChecked(d, 1023));
    accepted.push_back(platform::DialogClick(d, 1023));  // toggles, then BN_CLICKED
    checks.push_back(Send(d, 1023, BM_GETCHECK));
    accepted.push_back(platform::DialogCheck(d, 1023, false));  // already so: no click
    accepted.push_back(platform::DialogCheck(d, 1023, true));
    checks.push_back(Send(d, 1023, BM_GETCHECK));
    Send(d, 1072, BM_CLICK);  // a click by message notifies as a user's click
    checks.push_back(Send(d, 1072, BM_GETCHECK));
    accepted.push_back(platform::DialogClick(d, 6));  // a push button: no check state
    checks.push_back(Send(d, 6, BM_GETCHECK));
    accepted.push_back(platform::DialogClick(d, 1027));  // a static text cannot be clicked
    accepted.push_back(platform::DialogClick(d, 4242));  // no such control
  });
  EXPECT_EQ(checks, (std::vector<LRESULT>{BST_CHECKED, BST_UNCHECKED, BST_CHECKED, BST_CHECKED, BST_UNCHECKED}));
  EXPECT_EQ(accepted, (std::vector<bool>{true, true, true, true, false, false}));
  // Each event is "command id code", and code 0 is BN_CLICKED. Only the four real clicks appear.
  EXPECT_EQ(events, (std::vector<std::string>{"command 1023 0", "command 1023 0", "command 1072 0", "command 6 0"}));
}

// EnableWindow returns whether the window was disabled before the call: FALSE, then TRUE. While
// disabled, the click is refused and the box stays BST_UNCHECKED. Re-enabling returns TRUE, and
// the next click is accepted, which is the only event. The disabled trackbar refuses its drag. The
// hidden combo box refuses the choice and keeps CB_ERR.
TEST(DialogControls, DisabledOrHiddenControlsRefuseActionsAndKeepTheirState) {
  std::vector<BOOL> results;
  std::vector<std::string> events = Inside(2003, [&](HWND d) {
    HWND music = GetDlgItem(d, 1032);
    results.push_back(EnableWindow(music, FALSE));  // was enabled
    results.push_back(EnableWindow(music, FALSE));  // was disabled
    results.push_back(IsWindowEnabled(music));
    results.push_back(platform::DialogClick(d, 1032));
    results.push_back(IsDlgButtonChecked(d, 1032));
    results.push_back(EnableWindow(music, TRUE));
    results.push_back(platform::DialogClick(d, 1032));
    EnableWindow(GetDlgItem(d, 1044), FALSE);
    results.push_back(platform::DialogDrag(d, 1044, {20}));
    ShowWindow(GetDlgItem(d, 1058), SW_HIDE);
    Send(d, 1058, CB_ADDSTRING, 0, LPARAM("a"));
    results.push_back(platform::DialogChoose(d, 1058, 0));
    results.push_back(Send(d, 1058, CB_GETCURSEL) == CB_ERR);
  });
  EXPECT_EQ(results, (std::vector<BOOL>{FALSE, TRUE, FALSE, FALSE, BST_UNCHECKED, TRUE, TRUE, FALSE, FALSE, TRUE}));
  EXPECT_EQ(events, (std::vector<std::string>{"command 1032 0"}));
}

// The range becomes 10..60. SETPOS 150 clamps to 60, and -5 clamps to 10. The drag steps 20, 35
// and 99 each send WM_HSCROLL with code 5; 99 is clamped, so the third event carries 60.
TEST(DialogControls, TrackbarsClampAndEachDragStepNotifies) {
  std::vector<LRESULT> positions;
  std::vector<std::string> events = Inside(2003, [&](HWND d) {
    positions.push_back(Send(d, 1043, TBM_GETPOS));  // 0 of the default range 0..100
    Send(d, 1043, TBM_SETRANGE, TRUE, MAKELONG(10, 60));
    Send(d, 1043, TBM_SETPOS, TRUE, 150);
    positions.push_back(Send(d, 1043, TBM_GETPOS));
    Send(d, 1043, TBM_SETPOS, TRUE, -5);
    positions.push_back(Send(d, 1043, TBM_GETPOS));
    platform::DialogDrag(d, 1043, {20, 35, 99});
    positions.push_back(Send(d, 1043, TBM_GETPOS));
  });
  EXPECT_EQ(positions, (std::vector<LRESULT>{0, 60, 10, 60}));
  EXPECT_EQ(events, (std::vector<std::string>{"hscroll 5 20 1043", "hscroll 5 35 1043", "hscroll 5 60 1043"}));
}

// Traced. CB_GETCURSEL is CB_ERR while empty. The adds return indices 0, 1, 2. SETITEMDATA on 1
// returns 0, and on missing index 3 returns CB_ERR. GETITEMDATA returns 0x1234. SETCURSEL 5 fails
// and leaves no selection. SETCURSEL 1 returns 1 silently. Choosing missing index 3 is refused.
// Choosing "Monitor 3" succeeds and selects index 2. GETLBTEXT returns its length, 9. After
// RESETCONTENT the count is 0 and there is no selection.
TEST(DialogControls, DropDownListsHoldItemsWithDataAndAChoiceTellsChangeThenEnd) {
  std::vector<LRESULT> answers;
  char text[64] = {0};
  std::vector<std::string> events = Inside(2003, [&](HWND d) {
    answers.push_back(Send(d, 1002, CB_GETCURSEL));
    for (const char* item : {"Monitor 1", "Monitor 2", "Monitor 3"})
      answers.push_back(Send(d, 1002, CB_ADDSTRING, 0, LPARAM(item)));
    answers.push_back(Send(d, 1002, CB_SETITEMDATA, 1, 0x1234));
    answers.push_back(Send(d, 1002, CB_SETITEMDATA, 3, 1));
    answers.push_back(Send(d, 1002, CB_GETITEMDATA, 1));
    answers.push_back(Send(d, 1002, CB_SETCURSEL, 5));
    answers.push_back(Send(d, 1002, CB_GETCURSEL));
    answers.push_back(Send(d, 1002, CB_SETCURSEL, 1));
    answers.push_back(platform::DialogChoose(d, 1002, 3));
    answers.push_back(platform::DialogChooseText(d, 1002, "Monitor 3"));
    answers.push_back(Send(d, 1002, CB_GETCURSEL));
    answers.push_back(Send(d, 1002, CB_GETLBTEXT, 2, LPARAM(text)));
    Send(d, 1002, CB_RESETCONTENT);
    answers.push_back(Send(d, 1002, CB_GETCOUNT));
    answers.push_back(Send(d, 1002, CB_GETCURSEL));
  });
  EXPECT_EQ(answers, (std::vector<LRESULT>{CB_ERR, 0, 1, 2, 0, CB_ERR, 0x1234, CB_ERR, CB_ERR, 1, 0, 1, 2, 9, 0,
                                           CB_ERR}));
  EXPECT_STREQ(text, "Monitor 3");
  // Only the choice by text notifies: code 1 for the change, then code 9 for the end of the
  // choice.
  EXPECT_EQ(events, (std::vector<std::string>{"command 1002 1", "command 1002 9"}));
}

// The three appended rows get indices 0, 1 and 2. "a.ogg" is inserted at index 0 and pushes them
// down, giving a, b, c, d. Selecting rows 1 and 3 succeeds. The set {1, 4} is refused whole, so
// the selection stays at two.
TEST(DialogControls, TheListViewKeepsRowsInOrderWithSeveralSelected) {
  std::vector<LRESULT> answers;
  std::vector<std::string> rows;
  std::vector<std::string> events = Inside(162, [&](HWND d) {
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<char*>("FileName");
    column.cx = 100;
    answers.push_back(Send(d, 1053, LVM_INSERTCOLUMNA, 0, LPARAM(&column)));
    answers.push_back(Send(d, 1053, LVM_GETSTRINGWIDTHA, 0, LPARAM("FileName")) > 0);
    for (const char* path : {"b.ogg", "c.ogg", "d.ogg"}) {
      LVITEMA item = {};
      item.mask = LVIF_TEXT;
      item.iItem = int(Send(d, 1053, LVM_GETITEMCOUNT));
      item.pszText = const_cast<char*>(path);
      answers.push_back(Send(d, 1053, LVM_INSERTITEMA, 0, LPARAM(&item)));
    }
    LVITEMA first = {};
    first.mask = LVIF_TEXT;
    first.pszText = const_cast<char*>("a.ogg");
    answers.push_back(Send(d, 1053, LVM_INSERTITEMA, 0, LPARAM(&first)));
    answers.push_back(Send(d, 1053, LVM_GETSELECTEDCOUNT));
    answers.push_back(platform::DialogSelectRows(d, 1053, {1, 3}));
    answers.push_back(platform::DialogSelectRows(d, 1053, {1, 4}));  // no row 4: nothing changes
    answers.push_back(Send(d, 1053, LVM_GETSELECTEDCOUNT));
    // Deleting from the last row down keeps the lower indices valid. Rows 3 (d) and 1 (b) go,
    // which leaves a and c.
    for (int i = 3; i >= 0; --i) {
      LVITEMA item = {};
      item.mask = LVIF_STATE;
      item.iItem = i;
      item.stateMask = LVIS_SELECTED;
      Send(d, 1053, LVM_GETITEMA, 0, LPARAM(&item));
      if (item.state & LVIS_SELECTED) answers.push_back(Send(d, 1053, LVM_DELETEITEM, WPARAM(i)));
    }
    answers.push_back(Send(d, 1053, LVM_GETITEMCOUNT));
    for (int i = 0; i < 2; ++i) {
      char text[32] = {0};
      LVITEMA item = {};
      item.mask = LVIF_TEXT;
      item.iItem = i;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      Send(d, 1053, LVM_GETITEMA, 0, LPARAM(&item));
      rows.push_back(text);
    }
  });
  EXPECT_EQ(answers, (std::vector<LRESULT>{0, 1, 0, 1, 2, 0, 0, 1, 0, 2, TRUE, TRUE, 2}));
  EXPECT_EQ(rows, (std::vector<std::string>{"a.ogg", "c.ogg"}));
  // Adding, selecting and deleting rows records no events.
  EXPECT_TRUE(events.empty());
}

// Text, placement and icon round-trip on the dialog and its controls. SetWindowPos places the
// control at 5, 6 in dialog client coordinates.
TEST(DialogControls, TextsPlacesAndIconsAnswerOnDialogsAndControls) {
  std::string label, caption;
  RECT moved = {}, dialogRect = {};
  LRESULT oldIcon = 1, icon = 0;
  Inside(2003, [&](HWND d) {
    SetDlgItemTextA(d, 1042, "Gamma control: 0.50");
    char text[64];
    GetDlgItemTextA(d, 1042, text, sizeof text);
    label = text;
    SetWindowTextA(d, "Lumivale 3D Screensaver 1.2 Configuration");
    GetWindowTextA(d, text, sizeof text);
    caption = text;
    SetWindowPos(GetDlgItem(d, 1042), nullptr, 5, 6, 70, 12, SWP_NOZORDER);
    GetWindowRect(GetDlgItem(d, 1042), &moved);
    GetWindowRect(d, &dialogRect);
    POINT origin = {0, 0};
    ClientToScreen(d, &origin);
    // GetWindowRect is in screen coordinates. Subtracting the client origin brings the rectangle
    // back to the 5, 6 it was placed at.
    moved = {moved.left - origin.x, moved.top - origin.y, moved.right - origin.x, moved.bottom - origin.y};
    // WM_SETICON returns the previous big icon, 0, and WM_GETICON returns the value just stored.
    oldIcon = SendMessageA(d, WM_SETICON, ICON_BIG, LPARAM(0x5678));
    icon = SendMessageA(d, WM_GETICON, ICON_BIG, 0);
  });
  EXPECT_EQ(label, "Gamma control: 0.50");
  EXPECT_EQ(caption, "Lumivale 3D Screensaver 1.2 Configuration");
  EXPECT_EQ(moved.left, 5);
  EXPECT_EQ(moved.top, 6);
  EXPECT_EQ(moved.right - moved.left, 70);
  EXPECT_EQ(oldIcon, 0);
  EXPECT_EQ(icon, 0x5678);
}

}  // namespace
