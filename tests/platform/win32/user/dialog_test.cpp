// Dialog templates and modal dialogs on the headless back end: the shipped templates build their
// controls in order at their rectangles, WM_INITDIALOG comes before showing, keys and the close box
// become commands, a dialog nobody drives ends through IDCANCEL, an owned dialog is centred over its
// owner; the dialog script and the open-file dialog (names in the ANSI code page).
#include "dialog_recorder.h"
#include "platform/win32/user/dialog_template.h"
#include "support/headless_backend_always.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <commdlg.h>
#include <lumivale/diagnostics.h>
#include <lumivale/dialog_testhooks.h>
#include <lumivale/paths.h>
#include <lumivale/testhooks.h>
#include <lumivale/user_testhooks.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using dialog_test::Recorded;

// Collects the diagnostic lines while a ReportCapture is alive. It is a function-local static so
// that the capture-free sink lambda can reach it.
std::vector<std::string>& Reported() {
  static std::vector<std::string> lines;
  return lines;
}

// Clears earlier lines and routes the platform's diagnostic sink into Reported(). The destructor
// sets the sink back to null, so reports stop being collected once the scope ends. Nested captures
// share the one vector, and the inner destructor clears the sink for both.
struct ReportCapture {
  ReportCapture() {
    Reported().clear();
    platform::SetDiagnosticSink([](const char* line) { Reported().push_back(line); });
  }
  ~ReportCapture() { platform::SetDiagnosticSink(nullptr); }
};

// Installs the dialog init hook for this scope and clears it on exit, so a later Show() runs with
// no hook. The hook gets the dialog window and its template id, and the tests use it to inspect or
// drive a dialog from inside the modal call.
struct HookGuard {
  explicit HookGuard(platform::DialogInitHook hook) { platform::SetDialogInitHook(std::move(hook)); }
  ~HookGuard() { platform::SetDialogInitHook(nullptr); }
};

// Puts the script text in LUMIVALE_DIALOG_SCRIPT and reloads it; setenv's third argument of 1
// overwrites any earlier value. The destructor unsets the variable and reloads again, so later
// tests start with no script.
struct ScriptGuard {
  explicit ScriptGuard(const char* text) {
    setenv("LUMIVALE_DIALOG_SCRIPT", text, 1);
    platform::ReloadDialogScript();
  }
  ~ScriptGuard() {
    unsetenv("LUMIVALE_DIALOG_SCRIPT");
    platform::ReloadDialogScript();
  }
};

// Resets the shared Record first so that events from an earlier dialog do not mix in. It then runs
// the module's template modally with RecordingProc and returns what DialogBoxParamA gives: the
// EndDialog value, or -1 when the dialog cannot be shown.
INT_PTR Show(int templateId, HWND owner = nullptr, LPARAM param = 0) {
  dialog_test::Reset();
  return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(templateId), owner, dialog_test::RecordingProc, param);
}

// GetClientRect gives only the size, with its origin at 0,0. ClientToScreen moves that origin to
// the screen, and the size is added on. For example, a 534 x 371 client at screen point (245, 198)
// gives {245, 198, 779, 569}.
RECT ClientRectOnScreen(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

TEST(DialogTemplate, ReadsTheFormatAndNamesTheLineOfEachFault) {
  platform::DialogTemplate parsed;
  std::string error;
  // The text covers a comment line, a blank line, a CRLF ending, doubled quotes inside a quoted
  // caption, and style words after the rectangle.
  ASSERT_TRUE(platform::ParseDialogTemplate(
      "# comment\n\ndialog \"Say \"\"hi\"\"\" 1 2 30 40 caption center\r\nfont 9 \"Sans\"\n"
      "-1 static \"\" 0 0 5 5\n7 listview \"\" 1 2 3 4 report noheader tabstop\n",
      &parsed, &error))
      << error;
  EXPECT_EQ(parsed.caption, "Say \"hi\"");
  EXPECT_EQ(parsed.cx, 30);
  // The expected style joins WS_POPUP and DS_SETFONT with the caption and center words of the
  // dialog line.
  EXPECT_EQ(parsed.style, DWORD(WS_POPUP | DS_SETFONT | WS_CAPTION | DS_CENTER));
  EXPECT_EQ(parsed.pointSize, 9);
  ASSERT_EQ(parsed.controls.size(), 2u);
  EXPECT_EQ(parsed.controls[0].id, -1);
  // Each control gets WS_CHILD | WS_VISIBLE as well as its style words; report, noheader and
  // tabstop map to LVS_REPORT, LVS_NOCOLUMNHEADER and WS_TABSTOP.
  EXPECT_EQ(parsed.controls[1].style, DWORD(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER | WS_TABSTOP));

  // Each bad text is paired with the start of its error, which names the 1-based line of the fault
  // unless there is no dialog line at all. The rejected inputs include negative positions, a
  // position of 99999999, an id of 70000, a quoted style word and a point size of 0.
  const struct {
    const char* text;
    const char* error;
  } kBad[] = {
      {"", "no dialog line"},
      {"1 button \"OK\" 0 0 1 1\n", "line 1: the dialog line must come first"},
      {"dialog \"x\" 0 0 1\n", "line 1: expected: dialog"},
      {"dialog \"x\" 0 0 1 1 floating\n", "line 1: unknown dialog style \"floating\""},
      {"dialog \"x\" 0 0 1 1\ndialog \"y\" 0 0 1 1\n", "line 2: a second dialog line"},
      {"dialog \"x\" 0 0 1 1\n1 button \"OK 0 0 1 1\n", "line 2: a text has no closing quote"},
      {"dialog \"x\" 0 0 1 1\n1 button OK 0 0 1 1\n", "line 2: the text must be quoted"},
      {"dialog \"x\" 0 0 1 1\n1 slider \"\" 0 0 1 1\n", "line 2: unknown control kind \"slider\""},
      {"dialog \"x\" 0 0 1 1\n1 button \"\" 0 -3 1 1\n", "line 2: a position is no number"},
      {"dialog \"x\" 0 0 1 1\n1 button \"\" 0 0 1 99999999\n", "line 2: a position is no number"},
      {"dialog \"x\" 0 0 1 1\n70000 button \"\" 0 0 1 1\n", "line 2: expected: <id>"},
      {"dialog \"x\" 0 0 1 1\n1 button \"\" 0 0 1 1 \"tabstop\"\n", "line 2: unknown control style \"tabstop\""},
      {"dialog \"x\" 0 0 1 1\nfont 0 \"Sans\"\n", "line 2: expected: font"},
  };
  for (const auto& bad : kBad) {
    EXPECT_FALSE(platform::ParseDialogTemplate(bad.text, &parsed, &error)) << bad.text;
    // rfind(prefix, 0) == 0 checks that the error starts with the expected text, so the parser may
    // add detail after it. parsed is reused across the cases, and only the result and the error
    // are checked.
    EXPECT_EQ(error.rfind(bad.error, 0), 0u) << bad.text << " gave " << error;
  }
}

TEST(DialogBox, BuildsTheShippedTemplatesInTemplateOrderAtTheirRectangles) {
  // These are the child ids of template 2003 in the order they are created. -1 appears several
  // times, so ids in a template need not be unique.
  const int kOrder2003[] = {1012, 1014, 1,    2,    1001, -1,   1027, -1,   1023, 6,    1042,
                            1043, 1013, 1002, 1015, 1058, -1,   1059, -1,   1045, 1032, 1044,
                            -1,   4,    1069, 1022, 1046, 1047, 1073, -1,   1072};
  std::vector<int> ids;
  RECT client = {}, window = {}, check = {}, combo = {};
  std::string caption, classes;
  {
    // The hook runs inside DialogBoxParamA once the dialog is built. Everything is captured here
    // because the window is gone when Show returns.
    HookGuard hook([&](HWND dialog, int templateId) {
      EXPECT_EQ(templateId, 2003);
      // GW_CHILD followed by GW_HWNDNEXT walks the children in z-order, which must match template
      // order.
      for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        ids.push_back(GetDlgCtrlID(child));
      client = ClientRectOnScreen(dialog);
      GetWindowRect(dialog, &window);
      GetWindowRect(GetDlgItem(dialog, 1012), &check);
      GetWindowRect(GetDlgItem(dialog, 1001), &combo);
      char text[128];
      GetWindowTextA(dialog, text, sizeof text);
      caption = text;
      // Each id adds its class name with "+" if the control is visible or "-" if not. An id with
      // no control keeps "none" and gets "-", as 1053 does here; 1053 belongs to template 162.
      for (int id : {1012, 1014, 1, 1001, 1027, 1043, 1053}) {
        char name[64] = "none";
        HWND control = GetDlgItem(dialog, id);
        if (control) GetClassNameA(control, name, sizeof name);
        classes += std::string(name) + (control && IsWindowVisible(control) ? "+" : "-") + " ";
      }
    });
    // Nothing drives this dialog, so it ends by itself with IDCANCEL.
    EXPECT_EQ(Show(2003), IDCANCEL);
  }
  EXPECT_EQ(ids, std::vector<int>(std::begin(kOrder2003), std::end(kOrder2003)));
  EXPECT_EQ(caption, "Lumivale 3D Screensaver 1.0 Configuration");
  EXPECT_EQ(classes, "Button+ Button+ Button+ ComboBox+ Static+ msctls_trackbar32+ none- ");
  // 356 x 228 units with base units 6 x 13 pixels; centred on the 1024 x 768 screen.
  EXPECT_EQ(client.right - client.left, 534);
  EXPECT_EQ(client.bottom - client.top, 371);
  // The centres are compared within one pixel, because halving an odd width or height rounds.
  EXPECT_NEAR((window.left + window.right) / 2, 512, 1);
  EXPECT_NEAR((window.top + window.bottom) / 2, 384, 1);
  // 1012 at 10, 16, 114 x 10 units; the drop-down list 1001 one line high when closed.
  EXPECT_EQ(check.left - client.left, 15);
  EXPECT_EQ(check.top - client.top, 26);
  EXPECT_EQ(check.right - check.left, 171);
  EXPECT_EQ(check.bottom - check.top, 16);
  EXPECT_EQ(combo.bottom - combo.top, 21);

  // 162 names no place (0, 0): owned, it comes up centred over its owner.
  HWND owner = CreateWindowExA(0, "Static", "owner", WS_OVERLAPPEDWINDOW, 100, 80, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
  // The same vector is reused for the second dialog, so it is emptied first.
  ids.clear();
  RECT owned = {}, ownedRect = {};
  DWORD exStyle = 0;
  {
    HookGuard hook([&](HWND dialog, int) {
      for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        ids.push_back(GetDlgCtrlID(child));
      owned = ClientRectOnScreen(dialog);
      GetWindowRect(dialog, &ownedRect);
      exStyle = DWORD(GetWindowLongA(dialog, GWL_EXSTYLE));
    });
    // Passing the owner window is what puts the dialog over the owner rather than at the screen
    // centre.
    EXPECT_EQ(Show(162, owner), IDCANCEL);
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 1053, 1054, 1055, -1}));
  RECT ownerRect = {};
  GetWindowRect(owner, &ownerRect);
  EXPECT_NEAR((ownedRect.left + ownedRect.right) / 2, (ownerRect.left + ownerRect.right) / 2, 1);
  EXPECT_NEAR((ownedRect.top + ownedRect.bottom) / 2, (ownerRect.top + ownerRect.bottom) / 2, 1);
  EXPECT_EQ(owned.right - owned.left, 369);  // 246 units
  EXPECT_EQ(owned.bottom - owned.top, 351);  // 216 units
  // Template 162 also yields the WS_EX_TOOLWINDOW extended style.
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  // The owner, created here without WS_VISIBLE, is destroyed so it does not outlive the test.
  DestroyWindow(owner);
}

TEST(DialogBox, ABrokenOrMissingTemplateGivesMinusOneAndOneLine) {
  ReportCapture capture;
  EXPECT_EQ(Show(900), -1);
  EXPECT_EQ(Show(901), -1);
  ASSERT_EQ(Reported().size(), 2u);
  EXPECT_NE(Reported()[0].find("Dialog 900 cannot be shown: line 3: unknown control kind \"slider\""),
            std::string::npos)
      << Reported()[0];
  EXPECT_NE(Reported()[1].find("Dialog 901 cannot be shown"), std::string::npos);
  // No events are recorded, which shows RecordingProc never received WM_INITDIALOG for either
  // template.
  EXPECT_TRUE(Recorded().events.empty());
}

TEST(DialogBox, InitComesBeforeShowingTheOwnerWaitsAndANeverDrivenDialogEndsThroughCancel) {
  HWND owner = CreateWindowExA(0, "Static", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
  bool ownerEnabledInside = true, activeInside = false, visibleInside = false;
  HWND seen = nullptr;
  {
    // Inside the hook the owner is already disabled and the dialog is active and visible. The
    // Record, by contrast, saw the dialog hidden at WM_INITDIALOG, so init runs before showing and
    // the hook runs after.
    HookGuard hook([&](HWND dialog, int) {
      seen = dialog;
      ownerEnabledInside = IsWindowEnabled(owner) != FALSE;
      activeInside = GetActiveWindow() == dialog;
      visibleInside = IsWindowVisible(dialog) != FALSE;
    });
    // The 77 passed as the parameter must reach WM_INITDIALOG unchanged as lParam.
    EXPECT_EQ(Show(162, owner, 77), IDCANCEL);
  }
  // Notification code 0 is BN_CLICKED, which is why RecordingProc's EndDialog ends the dialog with
  // IDCANCEL.
  EXPECT_EQ(Recorded().events, (std::vector<std::string>{"init", "command 2 0"}));
  EXPECT_FALSE(Recorded().visibleAtInit);
  EXPECT_EQ(Recorded().initParam, 77);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(activeInside);
  EXPECT_TRUE(visibleInside);
  // After the modal loop the owner is enabled again and the dialog window is destroyed.
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(seen));
  DestroyWindow(owner);
}

// Keys as the dialog manager takes them: Return presses the push button that has the focus, else the
// default button; Space (when it comes up) presses the focused button; Escape is IDCANCEL.
TEST(DialogBox, ReturnSpaceEscapeAndTheCloseBoxAsTheDialogManagerTakesThem) {
  // Sends the key to the control with that id, or to the dialog itself when the id is 0; passing
  // down = false sends the key's release.
  auto key = [](HWND dialog, int id, UINT vk, bool down = true) {
    platform::InjectKey(id ? GetDlgItem(dialog, id) : dialog, vk, down);
  };
  // Sends both press and release, because a button acts only when Space comes up.
  auto space = [key](HWND dialog, int id) {
    key(dialog, id, VK_SPACE, true);
    key(dialog, id, VK_SPACE, false);
  };
  // Each case gives a template, an action run from the init hook, and the result and events it
  // must produce. In the close-box case the posted SC_CLOSE first brings WM_CLOSE, recorded as
  // "close". Because RecordingProc returns FALSE for it, the dialog manager then sends IDCANCEL.
  struct Case {
    const char* name;
    int templateId;
    std::function<void(HWND)> act;
    INT_PTR result;
    std::vector<std::string> events;
  } cases[] = {
      {"return without focus", 162, [&](HWND d) { key(d, 0, VK_RETURN); }, IDOK, {"init", "command 1 0"}},
      {"return on the list", 162, [&](HWND d) { key(d, 1053, VK_RETURN); }, IDOK, {"init", "command 1 0"}},
      {"return on Cancel", 162, [&](HWND d) { key(d, IDCANCEL, VK_RETURN); }, IDCANCEL, {"init", "command 2 0"}},
      {"return on Add...", 162,
       [&](HWND d) {
         // Return on push buttons 1054 and 1055 sends their own commands. Neither ends the dialog,
         // so Escape ends it.
         key(d, 1054, VK_RETURN);
         key(d, 1055, VK_RETURN);
         key(d, 0, VK_ESCAPE);
       },
       IDCANCEL, {"init", "command 1054 0", "command 1055 0", "command 2 0"}},
      {"return on a check box", 2003, [&](HWND d) { key(d, 1022, VK_RETURN); }, IDOK, {"init", "command 1 0"}},
      {"return with OK disabled", 162,
       [&](HWND d) {
         // With OK disabled, Return yields no command at all, and only Escape's IDCANCEL is
         // recorded.
         EnableWindow(GetDlgItem(d, IDOK), FALSE);
         key(d, 0, VK_RETURN);
         key(d, 0, VK_ESCAPE);
       },
       IDCANCEL, {"init", "command 2 0"}},
      {"space on Cancel", 162, [&](HWND d) { space(d, IDCANCEL); }, IDCANCEL, {"init", "command 2 0"}},
      {"space held down on OK, then escape", 162,
       [&](HWND d) {
         // Space is pressed on OK but never released, so OK gets no command; Escape then ends the
         // dialog.
         key(d, IDOK, VK_SPACE);
         key(d, 0, VK_ESCAPE);
       },
       IDCANCEL, {"init", "command 2 0"}},
      {"space on a check box, on the list, then OK", 2003,
       [&](HWND d) {
         // Space on check box 1022 sends its command, Space on the list 1001 records nothing, and
         // Space on OK ends the dialog.
         space(d, 1022);
         space(d, 1001);
         space(d, IDOK);
       },
       IDOK, {"init", "command 1022 0", "command 1 0"}},
      {"escape", 162, [&](HWND d) { key(d, 0, VK_ESCAPE); }, IDCANCEL, {"init", "command 2 0"}},
      {"close box", 162, [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL,
       {"init", "close", "command 2 0"}},
  };
  // A new HookGuard is built on each pass and clears the hook at the end of the pass. Show resets
  // the Record, so each case's events stand alone.
  for (const Case& c : cases) {
    HookGuard hook([&](HWND dialog, int) { c.act(dialog); });
    EXPECT_EQ(Show(c.templateId), c.result) << c.name;
    EXPECT_EQ(Recorded().events, c.events) << c.name;
  }
}

// The playlist dialog of the settings dialog: owned by the active window (the settings dialog), which
// is disabled while it runs, and centred over it.
TEST(DialogBox, ADialogOwnedByTheActiveDialogIsCentredOverItAndDisablesIt) {
  HWND outer = nullptr, inner = nullptr, owner = nullptr, activeInOuter = nullptr, activeInInner = nullptr;
  bool outerEnabled = true;
  RECT outerRect = {}, innerRect = {};
  {
    // The hook fires for both dialogs. For 2003 it runs 162 modally, owned by the active window,
    // and then ends 2003 with IDOK. For 162 it records the owner, whether the outer dialog is
    // enabled and both rectangles, and then ends with IDOK.
    HookGuard hook([&](HWND dialog, int templateId) {
      if (templateId == 2003) {
        outer = dialog;
        activeInOuter = GetActiveWindow();
        // This call does not go through Show, so the Record is not reset and the inner dialog's
        // events follow the outer ones.
        DialogBoxParamA(nullptr, MAKEINTRESOURCEA(162), GetActiveWindow(), dialog_test::RecordingProc, 0);
        EXPECT_EQ(GetActiveWindow(), dialog);  // back to the outer one
        // Ending the dialog from the hook makes Show return IDOK instead of the IDCANCEL an
        // undriven dialog gets.
        EndDialog(dialog, IDOK);
        return;
      }
      inner = dialog;
      activeInInner = GetActiveWindow();
      owner = GetWindow(dialog, GW_OWNER);
      // Read while the inner dialog runs; the outer dialog must be disabled at this point.
      outerEnabled = IsWindowEnabled(outer) != FALSE;
      GetWindowRect(outer, &outerRect);
      GetWindowRect(dialog, &innerRect);
      EndDialog(dialog, IDOK);
    });
    EXPECT_EQ(Show(2003), IDOK);
  }
  EXPECT_EQ(activeInOuter, outer);
  EXPECT_EQ(activeInInner, inner);
  EXPECT_EQ(owner, outer);
  EXPECT_FALSE(outerEnabled);
  EXPECT_NEAR((innerRect.left + innerRect.right) / 2, (outerRect.left + outerRect.right) / 2, 1);
  EXPECT_NEAR((innerRect.top + innerRect.bottom) / 2, (outerRect.top + outerRect.bottom) / 2, 1);
}

// The settings dialog of the script test: its lists have items, 4 opens the playlist dialog, whose
// "Add..." asks for files.
std::vector<std::string> g_opened;
// On command 1054 it asks for files and stores the result. Every message then goes on to
// RecordingProc, so OK and Cancel still end the dialog and are recorded.
INT_PTR PlaylistProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == 1054) {
    char buffer[512] = {0};
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = sizeof buffer;
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
    // With OFN_ALLOWMULTISELECT | OFN_EXPLORER and several files, the buffer holds the folder, a
    // NUL, then the names. nFileOffset points past that NUL, so the first nFileOffset bytes are
    // the folder and one NUL.
    g_opened.push_back(GetOpenFileNameA(&ofn) ? std::string(buffer, ofn.nFileOffset) : "cancelled");
  }
  return dialog_test::RecordingProc(dialog, message, wParam, lParam);
}
INT_PTR SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Fills combo 1058 with two items so the script's "choose" by text has something to pick.
    // Index 1 is the second item.
    for (const char* item : {"4:3", "16:9 (widescreen LCDs)"}) SendDlgItemMessageA(dialog, 1058, CB_ADDSTRING, 0, LPARAM(item));
    // Sets the trackbar 1044 range to 0..100 so the dragged positions 10 and 30 fall inside it.
    SendDlgItemMessageA(dialog, 1044, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
  }
  // The playlist result is pushed before RecordingProc records command 4, which is why "playlist
  // 1" precedes "command 4 0".
  if (message == WM_COMMAND && LOWORD(wParam) == 4) {
    Recorded().events.push_back("playlist " + std::to_string(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(162), dialog,
                                                                                 PlaylistProc, 0)));
  }
  // On OK, it records the check state of 1022, the trackbar position and the combo selection
  // before RecordingProc ends the dialog.
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    Recorded().events.push_back("sounds " + std::to_string(IsDlgButtonChecked(dialog, 1022)) + " music " +
                                std::to_string(SendDlgItemMessageA(dialog, 1044, TBM_GETPOS, 0, 0)) + " aspect " +
                                std::to_string(SendDlgItemMessageA(dialog, 1058, CB_GETCURSEL, 0, 0)));
  }
  return dialog_test::RecordingProc(dialog, message, wParam, lParam);
}

TEST(DialogScript, EachDialogFollowsItsOwnLinesAndMalformedLinesAreSkippedWithOneLineEach) {
  ReportCapture capture;
  ScriptGuard script(
      "2003: check 1022 1\n"
      "2003: drag 1044 10,30\n"
      "2003: choose 1058 16:9 (widescreen LCDs)\n"
      "2003: click 4\n"
      "162: click 1054\n"
      "162: wobble 1054\n"
      "162 click 1\n"
      "2003: click 1055\n"
      "162: click 1\n"
      "open: /home/user/Music/a.ogg | /home/user/Music/b.ogg\n"
      "2003: click 1\n");
  dialog_test::Reset();
  g_opened.clear();
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(2003), nullptr, SettingsProc, 0), IDOK);
  // The drag gives two WM_HSCROLL messages with code 5, TB_THUMBTRACK, at 10 and 30. The choose
  // gives CBN_SELCHANGE (1) and then CBN_SELENDOK (9). Click 4 runs 162, whose click 1 ends it
  // with IDOK, 1, before 2003's own click 1.
  EXPECT_EQ(Recorded().events,
            (std::vector<std::string>{"init", "command 1022 0", "hscroll 5 10 1044", "hscroll 5 30 1044",
                                      "command 1058 1", "command 1058 9", "init", "command 1054 0", "command 1 0",
                                      "playlist 1", "command 4 0", "sounds 1 music 30 aspect 1", "command 1 0"}));
  std::string folder = platform::ToWindowsPath("/home/user/Music");
  // Two files were chosen, so the stored prefix is the folder followed by a single NUL.
  EXPECT_EQ(g_opened, (std::vector<std::string>{folder + std::string(1, '\0')}));
  ASSERT_EQ(Reported().size(), 3u);
  EXPECT_NE(Reported()[0].find("line 6 (162: wobble 1054): unknown action \"wobble\"; skipped"), std::string::npos)
      << Reported()[0];
  EXPECT_NE(Reported()[1].find("line 7 (162 click 1)"), std::string::npos) << Reported()[1];
  EXPECT_NE(Reported()[2].find("\"2003: click 1055\" cannot act"), std::string::npos) << Reported()[2];
}

TEST(GetOpenFileName, OneOrSeveralFilesTheirLayoutsASmallBufferAndCancel) {
  // One answer is consumed per call, in order; once none are left, a call acts as a cancel.
  ScriptGuard script(
      "open: /home/user/Music/a b.ogg\n"
      "open: /home/user/Music/x.ogg|/home/user/Music/list.m3u\n"
      "open: cancel\n"
      "open: /home/user/Music/long name.ogg\n");
  char file[256], title[64];
  OPENFILENAMEA ofn = {};
  // A structure size of 88 is accepted here; the size of 12 set later is refused.
  ofn.lStructSize = 88;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;

  std::string one = platform::ToWindowsPath("/home/user/Music/a b.ogg");
  // For one file the buffer holds the full path. nFileOffset points at the name, nFileExtension
  // points after the dot, and the title gets the name alone.
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(std::string(file), one);
  EXPECT_EQ(std::string(file + ofn.nFileOffset), "a b.ogg");
  EXPECT_EQ(std::string(file + ofn.nFileExtension), "ogg");
  EXPECT_EQ(std::string(title), "a b.ogg");

  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  std::string folder = platform::ToWindowsPath("/home/user/Music");
  // For several files the buffer holds the folder and then each name, each followed by a NUL, with
  // an extra NUL at the end. nFileOffset is the folder length + 1, and the title gets the first
  // name.
  std::string expected = folder + '\0' + "x.ogg" + '\0' + "list.m3u" + '\0' + '\0';
  EXPECT_EQ(std::string(file, expected.size()), expected);
  EXPECT_EQ(ofn.nFileOffset, folder.size() + 1);
  EXPECT_EQ(std::string(title), "x.ogg");

  // The "cancel" answer returns FALSE with an extended error of 0, which marks a cancel rather
  // than a failure.
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  // An 8-byte buffer cannot hold the long path, so the call fails with FNERR_BUFFERTOOSMALL. The
  // first two bytes then give the size needed, counting the terminating NUL.
  ofn.nMaxFile = 8;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));
  WORD needed;
  // memcpy reads the WORD out of the char buffer without relying on its alignment.
  memcpy(&needed, file, sizeof needed);
  EXPECT_EQ(needed, platform::ToWindowsPath("/home/user/Music/long name.ogg").size() + 1);

  ofn.nMaxFile = sizeof file;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));  // the script has no answer left: cancelled
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // A structure size of 12 is refused with CDERR_STRUCTSIZE.
  ofn.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_STRUCTSIZE));
}

// The chooser's names are UTF-8; the caller gets them in the ANSI code page, and those names open the
// files on disk. A name the code page cannot hold is refused with an error box and a log line.
TEST(GetOpenFileName, NamesComeInTheAnsiCodePageAndNamesItCannotHoldAreRefused) {
  // The process id makes the folder unique, so separate runs do not share files.
  const std::string folder = std::filesystem::temp_directory_path().string() + "/lumivale-open-" +
                             std::to_string(GetCurrentProcessId());
  const std::string apple = "\xC3\x84pfel.wav", hello = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.wav";
  std::filesystem::create_directories(folder);
  // Creates each file with one byte so that GetFileAttributesA can find it later.
  for (const std::string& name : {apple, hello, std::string("plain.wav")}) std::ofstream(folder + "/" + name) << "x";
  const std::string windowsFolder = platform::ToWindowsPath(folder);
  // The expected rows show that the first name fits code page 1252 but not 1251, and the second
  // the reverse. Under 65001 the UTF-8 bytes pass through unchanged. With one name that fits and
  // one that does not, only the fitting one comes back, as a single path.
  struct Case {
    unsigned codePage;
    std::string chosen;  // "|" between several
    std::string file;    // what the caller gets ("" when nothing)
    int refused;
  } cases[] = {
      {1252, apple, windowsFolder + "\\\xC4pfel.wav", 0},
      {1251, hello, windowsFolder + "\\\xCF\xF0\xE8\xE2\xE5\xF2.wav", 0},
      {1252, hello, "", 1},
      {1251, apple, "", 1},
      {1251, folder + "/plain.wav|" + folder + "/" + apple, windowsFolder + "\\plain.wav", 1},
      {65001, apple, windowsFolder + "\\" + apple, 0},
  };
  std::vector<std::string> boxes;
  // Records each error box's text, checks that it is MB_OK | MB_ICONERROR, and answers IDOK.
  platform::SetMessageBoxHook([&](HWND, const char* text, const char*, UINT type) {
    boxes.push_back(text);
    EXPECT_EQ(type, UINT(MB_OK | MB_ICONERROR));
    return IDOK;
  });
  for (const Case& c : cases) {
    std::string paths;
    // Splits chosen at '|'. Bare names get the folder prefix and paths starting with '/' stay as
    // they are. Clamping bar to the size lets the last piece through: "a|b" gives "a" from 0, "b"
    // from 2, then stops at 4.
    for (size_t at = 0; at <= c.chosen.size();) {
      size_t bar = std::min(c.chosen.find('|', at), c.chosen.size());
      std::string one = c.chosen.substr(at, bar - at);
      paths += (paths.empty() ? "" : "|") + (one[0] == '/' ? one : folder + "/" + one);
      at = bar + 1;
    }
    // The code page is set before the script so the answer is converted with it.
    platform::SetAnsiCodePage(c.codePage);
    // The script and capture are rebuilt on each pass, so reports and answers belong to this case
    // alone.
    ScriptGuard script(("open: " + paths).c_str());
    ReportCapture capture;
    boxes.clear();
    char file[512] = {};
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
    EXPECT_EQ(GetOpenFileNameA(&ofn), c.file.empty() ? FALSE : TRUE) << c.chosen;
    // Even when a name is refused the extended error is 0, so a refusal looks like a cancel to the
    // caller.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(std::string(file), c.file) << c.codePage << " " << c.chosen;
    EXPECT_EQ(int(boxes.size()), c.refused) << c.chosen;
    EXPECT_EQ(int(Reported().size()), c.refused) << c.chosen;
    if (c.refused) {
      EXPECT_NE(Reported()[0].find("cannot hold its name"), std::string::npos) << Reported()[0];
    }
    // The name handed out opens the file.
    if (!c.file.empty()) {
      EXPECT_NE(GetFileAttributesA(file), INVALID_FILE_ATTRIBUTES) << c.chosen;
    }
  }
  // Removes the hook and sets the code page to 0 so later tests see neither, then deletes the
  // files.
  platform::SetMessageBoxHook(nullptr);
  platform::SetAnsiCodePage(0);
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// Width, the colour at (1, 1) and the mask at (0, 0) of an icon.
struct IconLook {
  LONG width = 0;
  DWORD color = 0;
  DWORD maskCorner = 0;
};

// Reads row y as a top-down 32-bit DIB, using the width as the height so the bitmap is treated as
// square. It returns pixel x with the top byte masked off.
DWORD PixelAt(HDC dc, HBITMAP bitmap, LONG width, LONG x, LONG y) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -width;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  std::vector<DWORD> row(size_t(width), 0);
  GetDIBits(dc, bitmap, UINT(y), 1, row.data(), &info, DIB_RGB_COLORS);
  return row[size_t(x)] & 0xFFFFFF;
}

// Returns an all-zero look when GetIconInfo fails. Otherwise it reads the colour pixel at (1, 1)
// and the mask pixel at (0, 0) using the colour width, then deletes the two bitmaps that
// GetIconInfo handed out.
IconLook Look(HICON icon) {
  IconLook look;
  ICONINFO info = {};
  if (!GetIconInfo(icon, &info)) return look;
  BITMAP color = {};
  GetObjectA(info.hbmColor, sizeof color, &color);
  look.width = color.bmWidth;
  HDC dc = CreateCompatibleDC(nullptr);
  look.color = PixelAt(dc, info.hbmColor, color.bmWidth, 1, 1);
  look.maskCorner = PixelAt(dc, info.hbmMask, color.bmWidth, 0, 0);
  DeleteDC(dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return look;
}

// LoadImageA picks the module icon image nearest the size asked: 20 gives 16, 30 x 36 gives 32, 64
// x 60 gives 48, and 300 gives 256. With 0 x 0 it gives 16, or 32 with LR_DEFAULTSIZE. Each image
// size has its own colour at (1, 1).
TEST(DialogIcons, TheModulesIconImageNearestToTheSizeAsked) {
  HINSTANCE module = GetModuleHandleA(nullptr);
  const struct {
    int cx, cy;
    UINT flags;
    LONG width;
    DWORD color;
  } kCases[] = {
      {20, 20, 0, 16, 0xFF0000},  {30, 36, 0, 32, 0x00FF00},    {64, 60, 0, 48, 0x0000FF},
      {0, 0, 0, 16, 0xFF0000},    {0, 0, LR_DEFAULTSIZE, 32, 0x00FF00}, {300, 300, 0, 256, 0xFFFF00},
  };
  for (const auto& c : kCases) {
    HICON icon = HICON(LoadImageA(module, MAKEINTRESOURCEA(100), IMAGE_ICON, c.cx, c.cy, c.flags));
    ASSERT_NE(icon, nullptr) << c.cx;
    IconLook look = Look(icon);
    EXPECT_EQ(look.width, c.width) << c.cx << "x" << c.cy;
    EXPECT_EQ(look.color, c.color) << c.cx << "x" << c.cy;
    EXPECT_EQ(look.maskCorner, 0xFFFFFFu) << "transparent corner";
    // A loaded icon is destroyed once; a second DestroyIcon on the same handle fails.
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
  }
  // LoadIconA returns the same shared handle each time. DestroyIcon on it returns TRUE, yet the
  // icon can still be read afterwards.
  HICON shared = LoadIconA(module, MAKEINTRESOURCEA(100));
  EXPECT_EQ(LoadIconA(module, MAKEINTRESOURCEA(100)), shared);
  EXPECT_TRUE(DestroyIcon(shared));
  EXPECT_EQ(Look(shared).width, 32);  // shared icons stay
  // Resource 101 does not exist, so LoadImageA returns null.
  EXPECT_EQ(LoadImageA(module, MAKEINTRESOURCEA(101), IMAGE_ICON, 32, 32, 0), nullptr);
}

}  // namespace
