// The restarted process's report dialog on the X11 window back end: the test starts itself under
// `xvfb-run`; its child runs crash_child "/SHOWEXCEPTION" and finds dialog 199 shown, centred and
// drawn, closes it as a window manager would (no date stored), then lets a dialog script press "Send
// Error Report" (the date stored). Skipped where xvfb-run is missing.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "player/player_process.h"
#include "support/on_path.h"
#include "support/x11_client.h"

using namespace kerneltest;
using namespace x11player;

namespace {

const char kReportKey[] = "Software\\Quenvardis\\Lumivale 3D Screensaver";

// The viewable top-level window titled `title`, or 0.
Window FindShown(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        (x11client::Utf8Property(display, children[i], "_NET_WM_NAME") == title ||
         x11client::Utf8Property(display, children[i], "WM_NAME") == title))
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// The number of different pixel values inside the window: a drawn dialog has its face, text and frames.
size_t Colours(Display* display, Window window, int width, int height) {
  std::set<unsigned long> colours;
  if (XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap)) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
  }
  return colours.size();
}

bool DateStored() {
  std::string date;
  return RegReadString(HKEY_LOCAL_MACHINE, kReportKey, "LastErrorReportTime", date, true) == S_OK && date.size() == 6;
}

PROCESS_INFORMATION StartReport(const std::vector<std::string>& environment) {
  return StartChild("\"" + platform::ToWindowsPath(LUMIVALE_CRASH_CHILD) + "\" /SHOWEXCEPTION", environment);
}

}  // namespace

TEST(CrashReportX11Child, TheDialogShowsAndAnswers) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  PROCESS_INFORMATION player = {};
  Display* display = XOpenDisplay(nullptr);
  PLAYER_CHILD_CHECK(display != nullptr, 10);
  const std::string logFolder = PreparePlayerLogs("crash-logs");
  PLAYER_CHILD_CHECK(!logFolder.empty(), 11);
  std::ofstream(logFolder + "/Lumivale.log") << "the crashed run\n";
  // Nowhere to send to: the transfer fails at once.
  PLAYER_CHILD_CHECK(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "ReportMailServer",
                                    "smtp://127.0.0.1:1", true) == S_OK,
                     12);
  RegRemoveValue(HKEY_LOCAL_MACHINE, kReportKey, "LastErrorReportTime", true);

  // Unanswered, the dialog waits for the user: shown, centred on the screen and drawn.
  player = StartReport({});
  PLAYER_CHILD_CHECK(player.hProcess != nullptr, 13);
  Window dialog = 0;
  for (int i = 0; i < 500 && !dialog; ++i, Sleep(20)) dialog = FindShown(display, "Error");
  PLAYER_CHILD_CHECK(dialog != 0, 14);
  XWindowAttributes attributes;
  int x = 0, y = 0;
  Window ignored = 0;
  PLAYER_CHILD_CHECK(XGetWindowAttributes(display, dialog, &attributes), 15);
  XTranslateCoordinates(display, dialog, DefaultRootWindow(display), 0, 0, &x, &y, &ignored);
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  std::fprintf(stderr, "dialog %d,%d %dx%d on %dx%d\n", x, y, attributes.width, attributes.height, screenWidth,
               screenHeight);
  PLAYER_CHILD_CHECK(attributes.width > attributes.height && attributes.height > 80, 16);
  // The X window is the client area; the Windows frame around it (caption and dialog frame) is what
  // the dialog procedure centres.
  const int frameX = GetSystemMetrics(SM_CXDLGFRAME), frameY = GetSystemMetrics(SM_CYDLGFRAME);
  const int frameWidth = attributes.width + 2 * frameX;
  const int frameHeight = attributes.height + 2 * frameY + GetSystemMetrics(SM_CYCAPTION);
  PLAYER_CHILD_CHECK(x - frameX == screenWidth / 2 - frameWidth / 2, 17);
  PLAYER_CHILD_CHECK(y - frameY - GetSystemMetrics(SM_CYCAPTION) == screenHeight / 2 - frameHeight / 2, 18);
  bool drawn = false;  // once its first paint is through
  for (int i = 0; i < 250 && !drawn; ++i, Sleep(20))
    drawn = Colours(display, dialog, attributes.width, attributes.height) >= 3;
  PLAYER_CHILD_CHECK(drawn, 19);
  // The close box: "Don't send", nothing stored.
  x11client::RequestClose(display, dialog);
  PLAYER_CHILD_CHECK(FinishChild(player, 10000) == 1, 20);
  PLAYER_CHILD_CHECK(!DateStored(), 21);

  // A dialog script still answers on X11: "Send Error Report" stores the date before the transfer.
  player = StartReport({"LUMIVALE_DIALOG_SCRIPT=199: click 202"});
  PLAYER_CHILD_CHECK(player.hProcess != nullptr, 22);
  PLAYER_CHILD_CHECK(FinishChild(player, 20000) == 1, 23);
  PLAYER_CHILD_CHECK(DateStored(), 24);
  XCloseDisplay(display);
  ExitProcess(0);
}

TEST(CrashReportX11, TheRestartsDialogShowsAndAnswersOnX11) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  EXPECT_EQ(RunChildUnderXvfb("CrashReportX11Child.TheDialogShowsAndAnswers", "1024x768x24", 90000), 0u);
}
