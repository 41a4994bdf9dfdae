// The "/w" player's tray icon and menu on X11: the test starts itself under `xvfb-run`; the child is a
// stand-in XEmbed system tray (it owns "_NET_SYSTEM_TRAY_S0", embeds what asks to dock and maps it as
// _XEMBED_INFO says). The icon docks and shows itself; when that tray goes and a new one comes, the icon
// docks again; a composition change shows its balloon as the tray's message; a right click through
// XTest opens a GTK popup menu, and End and Return choose "Exit": the player ends with 0 and its icon
// leaves the tray.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/win32/user/stand_in_tray.h"
#include "player/player_process.h"
#include "player/wallpaper/player_window.h"
#include "support/on_path.h"
#include "support/x11_client.h"

WORD GetTranslationResourceId() { return 111; }

using namespace kerneltest;
using namespace x11player;
using namespace testtray;

namespace {

// The screen's top right corner (the tray and the menu below it) as a proof picture.
void KeepScreen(Display* display, const std::string& folder, const std::string& name) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), 300, 0, 600, 400, AllPlanes, ZPixmap);
  if (!image) return;
  x11client::KeepPicture(image, folder, name);
  XDestroyImage(image);
}

}  // namespace

TEST(WallpaperTrayX11Child, DocksOpensItsMenuAndExits) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  PROCESS_INFORMATION player = {};
  Display* test = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  PLAYER_CHILD_CHECK(test && XTestQueryExtension(test, &event, &error, &major, &minor), 10);
  StandInTray first;
  PLAYER_CHILD_CHECK(first.Start(), 11);

  const std::string logFolder = PreparePlayerLogs("tray-x11-logs");
  PLAYER_CHILD_CHECK(!logFolder.empty(), 12);
  // "/a": run at startup, so the menu shows a checked item.
  player = kerneltest::StartChild("\"" + platform::ToWindowsPath(kPlayer) + "\" /w /a", {"LUMIVALE_WINDOW_BACKEND=x11"});
  PLAYER_CHILD_CHECK(player.hProcess != nullptr, 13);

  // The icon docks and paints itself over the tray's colour.
  PLAYER_CHILD_CHECK(first.Until(120000, [&] { return first.Docked(); }), 14);
  PLAYER_CHILD_CHECK(first.Until(5000, [&] { return first.IconShows(); }), 15);

  // The tray goes and a new one comes: the icon docks with the new one.
  first.Stop();
  StandInTray second;
  PLAYER_CHILD_CHECK(second.Start(), 16);
  PLAYER_CHILD_CHECK(second.Until(30000, [&] { return second.Docked(); }), 17);
  PLAYER_CHILD_CHECK(second.Until(5000, [&] { return second.IconShows(); }), 18);
  KeepScreen(test, LUMIVALE_PROOF_DIR, "icon");

  // A balloon: the composition change stops the wallpaper and says so.
  const HWND window = FindPlayer();
  PLAYER_CHILD_CHECK(window != nullptr, 19);
  PLAYER_CHILD_CHECK(PostMessageA(window, 0x31E, 0, 0), 20);  // WM_DWMCOMPOSITIONCHANGED
  const std::string balloon = "Lumivale 3D Animated Wallpaper\nWallpaper has been stopped.";
  PLAYER_CHILD_CHECK(second.Until(10000, [&] { return second.message == balloon; }), 21);
  PLAYER_CHILD_CHECK(second.messageTimeout == 3000, 22);

  // A right click on the icon opens the menu within 2 s.
  Click(test, second, 3);
  const DWORD clicked = GetTickCount();
  PLAYER_CHILD_CHECK(second.Until(2000, [&] { return PopupMenuShown(test); }), 23);
  std::fprintf(stderr, "menu shown %lu ms after the click\n", static_cast<unsigned long>(GetTickCount() - clicked));
  Sleep(300);  // drawn
  KeepScreen(test, LUMIVALE_PROOF_DIR, "menu");

  // End picks the last item, "Exit"; Return chooses it. The player ends and its icon leaves the tray.
  Key(test, XK_End);
  Key(test, XK_Return);
  PLAYER_CHILD_CHECK(kerneltest::FinishChild(player, 30000) == 0, 24);
  player.hProcess = nullptr;
  PLAYER_CHILD_CHECK(second.Until(5000, [&] { return !second.Docked(); }), 25);
  second.Stop();
  XCloseDisplay(test);
  ExitProcess(0);
}

TEST(WallpaperTrayX11, DocksOpensItsMenuAndExits) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  EXPECT_EQ(RunChildUnderXvfb("WallpaperTrayX11Child.DocksOpensItsMenuAndExits", "1024x768x24", 240000), 0u);
}
