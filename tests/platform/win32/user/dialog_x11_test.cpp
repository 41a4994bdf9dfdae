// The GTK view of dialogs under Xvfb: the test starts itself under `xvfb-run`; the child shows the
// settings dialog owned by an X window of "another program" and checks that every widget has its
// control's rectangle, that the window is transient for that owner and carries its caption in UTF-8,
// that the script acts through the widgets with the notifications of a user, and that an error box is
// transient for the dialog, and a box of another thread runs on the dialog's thread; the file chooser
// comes up and a close cancels it. The layer's X error trap still works once GTK runs. Skipped where
// xvfb-run is missing.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <commctrl.h>
#include <commdlg.h>
#include <lumivale/dialog_testhooks.h>
#include <lumivale/testhooks.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dialog_recorder.h"
#include "platform/win32/kernel/kernel_child.h"
#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/window_backend.h"
#include "support/on_path.h"
#include "support/x11_client.h"
#include "support/headless_backend.h"

namespace {

using dialog_test::Recorded;

INT_PTR SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    for (const char* item : {"4:3", "16:9 (widescreen LCDs)"})
      SendDlgItemMessageA(dialog, 1058, CB_ADDSTRING, 0, LPARAM(item));
    SendDlgItemMessageA(dialog, 1044, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
  }
  if (message == WM_COMMAND && LOWORD(wParam) == 4) {
    INT_PTR nested = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(162), dialog, dialog_test::RecordingProc, 0);
    Recorded().events.push_back("playlist " + std::to_string(nested));
  }
  return dialog_test::RecordingProc(dialog, message, wParam, lParam);
}

using x11client::Utf8Property;

// Watches for a shown top-level window transient for `owner` (or, with owner 0, titled `title`) and
// closes it as a window manager would.
void CloseBoxOver(Window owner, std::string title, std::atomic<bool>* found) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  for (int i = 0; i < 1000 && !*found; ++i) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned int c = 0; c < count && !*found; ++c) {
      Window transientFor = 0;
      XWindowAttributes attributes;
      bool match = owner ? XGetTransientForHint(display, children[c], &transientFor) && transientFor == owner
                         : Utf8Property(display, children[c], "_NET_WM_NAME") == title;
      if (match && XGetWindowAttributes(display, children[c], &attributes) && attributes.map_state == IsViewable) {
        *found = true;
        x11client::RequestClose(display, children[c]);
      }
    }
    if (children) XFree(children);
    Sleep(10);
  }
  XCloseDisplay(display);
}

}  // namespace

#define CHILD_CHECK(condition, code)                                   \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "dialog x11 child: %s failed\n", #condition); \
      std::fflush(stderr);                                             \
      ExitProcess(code);                                               \
    }                                                                  \
  } while (0)

TEST(DialogX11Child, TheGtkViewShowsTheModelAndTheScriptActsThroughItsWidgets) {
  if (!kerneltest::IsChild()) GTEST_SKIP() << "runs only as a child process";
  platform::SetAnsiCodePage(1252);
  Display* test = XOpenDisplay(nullptr);
  CHILD_CHECK(test != nullptr, 10);
  Window lender = XCreateSimpleWindow(test, DefaultRootWindow(test), 10, 10, 200, 100, 0, 0, 0);
  XMapWindow(test, lender);
  XSync(test, False);

  setenv("LUMIVALE_DIALOG_SCRIPT",
         "2003: check 1022 1\n2003: drag 1044 10,30\n2003: choose 1058 16:9 (widescreen LCDs)\n2003: click 4\n"
         "162: click 2\n2003: click 1\n", 1);
  platform::ReloadDialogScript();
  int worst = 0, checked = 0;
  Window dialogWindow = 0, transientFor = 0;
  std::string title;
  bool boxOverDialog = false;
  platform::SetDialogInitHook([&](HWND dialog, int templateId) {
    if (templateId != 2003) return;
    POINT origin = {0, 0};
    ClientToScreen(dialog, &origin);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      RECT want, got = {};
      GetWindowRect(child, &want);
      for (int i = 0; i < 200 && (platform::DialogWidgetRect(child, &got), got.right - got.left <= 1); ++i) Sleep(5);
      for (LONG d : {got.left - (want.left - origin.x), got.top - (want.top - origin.y),
                     (got.right - got.left) - (want.right - want.left), (got.bottom - got.top) - (want.bottom - want.top)})
        worst = std::max(worst, int(std::labs(d)));
      ++checked;
    }
    SetWindowTextA(dialog, "Konfiguration \x96 1.2");
    dialogWindow = platform::DialogNativeWindow(dialog);
    RECT ignored;
    for (int i = 0; i < 200 && title != "Konfiguration \xE2\x80\x93 1.2"; ++i) {
      platform::DialogWidgetRect(GetDlgItem(dialog, 1), &ignored);  // lets GTK flush
      title = Utf8Property(test, dialogWindow, "_NET_WM_NAME");
      Sleep(5);
    }
    XGetTransientForHint(test, dialogWindow, &transientFor);
    std::atomic<bool> found{false};
    std::thread closer(CloseBoxOver, dialogWindow, std::string(), &found);
    MessageBoxA(GetDlgItem(dialog, 1022), "Your settings could not be saved.", "Error!", MB_ICONERROR);
    closer.join();
    boxOverDialog = found;
  });
  dialog_test::Reset();
  INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(2003), reinterpret_cast<HWND>(uintptr_t(lender)),
                                   SettingsProc, 0);
  platform::SetDialogInitHook(nullptr);
  CHILD_CHECK(checked == 31, 11);
  CHILD_CHECK(worst <= 1, 12);
  CHILD_CHECK(title == "Konfiguration \xE2\x80\x93 1.2", 13);
  CHILD_CHECK(transientFor == lender, 14);
  CHILD_CHECK(boxOverDialog, 15);
  CHILD_CHECK(result == IDOK, 16);
  const std::vector<std::string> expected = {
      "init",           "command 1022 0", "hscroll 5 10 1044", "hscroll 5 30 1044", "command 1058 1",
      "command 1058 9", "init",           "command 2 0",       "playlist 2",        "command 4 0",
      "command 1 0"};
  if (Recorded().events != expected) {
    for (const std::string& event : Recorded().events) std::fprintf(stderr, "event: %s\n", event.c_str());
  }
  CHILD_CHECK(Recorded().events == expected, 17);

  // Without a script answer the file chooser asks; closed, it is a cancel.
  char file[260] = {0};
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = "Add music";
  ofn.lpstrFilter = "Music files\0*.mp3;*.OGG\0All files\0*.*\0";
  std::atomic<bool> chooserShown{false};
  std::thread closer(CloseBoxOver, 0, std::string("Add music"), &chooserShown);
  BOOL chosen = GetOpenFileNameA(&ofn);
  closer.join();
  CHILD_CHECK(chooserShown, 18);
  CHILD_CHECK(!chosen && CommDlgExtendedError() == 0, 19);

  // A box asked for by another thread runs on the GTK thread (this one) while it waits for messages.
  std::atomic<bool> workerBoxShown{false};
  std::thread boxCloser(CloseBoxOver, 0, std::string("From a worker"), &workerBoxShown);
  DWORD mainThread = GetCurrentThreadId();
  int workerAnswer = 0;
  std::thread worker([&] {
    workerAnswer = MessageBoxA(nullptr, "Asked by a worker thread", "From a worker", MB_OK);
    PostThreadMessageA(mainThread, WM_USER, 0, 0);
  });
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0 && msg.message != WM_USER) DispatchMessageA(&msg);
  worker.join();
  boxCloser.join();
  CHILD_CHECK(workerBoxShown, 20);
  CHILD_CHECK(workerAnswer == IDOK, 21);
  XCloseDisplay(test);
  ExitProcess(0);
}

// GTK replaces the process's X error handler when it starts; the window layer's own errors are still
// its own: a parent that is gone, or one the server refuses the child of (an input-only window), ends
// the window as a parent's destruction does.
TEST(DialogX11Child, TheLayersErrorTrapOutlivesGtk) {
  if (!kerneltest::IsChild()) GTEST_SKIP() << "runs only as a child process";
  // The layer's connection first, as in a program that has windows before its first dialog.
  CHILD_CHECK(!platform::Backend().IsHeadless(), 29);
  CHILD_CHECK(platform::RunOnGtkThread([] {}), 30);
  Display* test = XOpenDisplay(nullptr);
  CHILD_CHECK(test != nullptr, 31);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "TrapTest";
  RegisterClassA(&windowClass);
  auto childOf = [](Window parent) {
    return CreateWindowExA(0, "TrapTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20,
                           reinterpret_cast<HWND>(uintptr_t(parent)), nullptr, nullptr, nullptr);
  };
  const Window gone = XCreateSimpleWindow(test, DefaultRootWindow(test), 0, 0, 50, 50, 0, 0, 0);
  XDestroyWindow(test, gone);
  XSync(test, False);
  SetLastError(0);
  CHILD_CHECK(childOf(gone) == nullptr && GetLastError() == ERROR_INVALID_WINDOW_HANDLE, 32);

  XSetWindowAttributes attributes = {};
  const Window inputOnly = XCreateWindow(test, DefaultRootWindow(test), 0, 0, 50, 50, 0, 0, InputOnly, CopyFromParent,
                                         0, &attributes);
  XMapWindow(test, inputOnly);
  XSync(test, False);
  HWND refused = childOf(inputOnly);
  CHILD_CHECK(refused != nullptr, 33);
  // The window goes when its queue is served; a timer bounds the wait.
  const UINT_PTR deadline = SetTimer(nullptr, 0, 3000, nullptr);
  MSG msg;
  while (IsWindow(refused) && GetMessageA(&msg, nullptr, 0, 0) > 0 && msg.message != WM_TIMER) DispatchMessageA(&msg);
  KillTimer(nullptr, deadline);
  CHILD_CHECK(!IsWindow(refused), 34);
  XCloseDisplay(test);
  ExitProcess(0);
}

TEST(DialogX11, TheGtkViewUnderXvfb) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  // One display and process for each child: each ends its process.
  for (const char* test : {"DialogX11Child.TheGtkViewShowsTheModelAndTheScriptActsThroughItsWidgets",
                           "DialogX11Child.TheLayersErrorTrapOutlivesGtk"}) {
    std::string line = "xvfb-run -a -s \"-screen 0 1280x1024x24\" \"" + std::string(testenv::SelfPath()) +
                       "\" --gtest_filter=" + test;
    PROCESS_INFORMATION child =
        kerneltest::StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11", "NO_AT_BRIDGE=1", "GDK_SCALE=1"});
    ASSERT_NE(child.hProcess, nullptr);
    EXPECT_EQ(kerneltest::FinishChild(child, 60000), 0u) << test;
  }
}
