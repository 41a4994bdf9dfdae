// The host's window on the X11 window back end: the test starts itself under `xvfb-run`; the child
// makes a host and finds its window among the root's top-level windows with the title and the client
// size asked. Skipped where xvfb-run is missing.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "engine/debug/ImGuiHost.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/render_test_device.h"
#include "support/test_env.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/win32/kernel_child.h"
#include "support/on_path.h"

using namespace kerneltest;

namespace {

// The top-level window (a child of the root, or of a frame a window manager put there) named so.
bool FindNamed(Display* display, ::Window parent, const std::string& title, int depth, XWindowAttributes* found) {
  ::Window root, up, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return false;
  bool hit = false;
  for (unsigned i = 0; i < count && !hit; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      hit = title == name && XGetWindowAttributes(display, children[i], found);
      XFree(name);
    }
    if (!hit && depth > 0) hit = FindNamed(display, children[i], title, depth - 1, found);
  }
  if (children) XFree(children);
  return hit;
}

TEST(ImGuiHostX11Child, HostWindowIsATopLevelXWindow) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  RenderTestDevice device;
  device.Create();
  {
    CImGuiHost host;
    ASSERT_TRUE(host.Create("Object lists", 320, 240));
    MSG message;
    for (int i = 0; i < 20; ++i) {
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      host.Frame();
      Sleep(10);
    }
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XWindowAttributes attributes = {};
    ASSERT_TRUE(FindNamed(display, DefaultRootWindow(display), "Object lists", 1, &attributes));
    EXPECT_EQ(attributes.width, 320);
    EXPECT_EQ(attributes.height, 240);
    EXPECT_EQ(attributes.map_state, IsViewable);
    XCloseDisplay(display);
  }
  device.Destroy();
}

TEST(ImGuiHostX11, HostWindowUnderXvfb) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string line = "xvfb-run -a -s \"-screen 0 1024x768x24\" \"" + std::string(testenv::SelfPath()) +
                           "\" --gtest_filter=ImGuiHostX11Child.HostWindowIsATopLevelXWindow";
  PROCESS_INFORMATION child = StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11"});
  ASSERT_NE(child.hProcess, nullptr);
  EXPECT_EQ(FinishChild(child, 90000), 0u);
}

}  // namespace
