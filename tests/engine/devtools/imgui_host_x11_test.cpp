// The host's window on the X11 window back end: the test starts itself under `xvfb-run`; the children
// make a host and find its window among the root's top-level windows with the title and the client
// size asked, and on the gl back end read an ImGui title bar's colour back from the X window. Skipped
// where xvfb-run is missing (the pixel child also where no gl context can be made).
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file; X11's Font type is
// renamed so that it leaves the engine's Font alone.
#define Font X11Font
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Font

#include "engine/devtools/ImGuiHost.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/render_test_device.h"
#include "support/test_env.h"

#include <windows.h>
#include <lumivale/d3d9_test.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/win32/kernel/kernel_child.h"
#include "support/gl_backend.h"
#include "support/on_path.h"
#include "title_probe.h"

using namespace kerneltest;

namespace {

// The top-level window (a child of the root, or of a frame a window manager put there) named so.
bool FindNamed(Display* display, ::Window parent, const std::string& title, int depth, XWindowAttributes* found,
               ::Window* window = nullptr) {
  ::Window root, up, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return false;
  bool hit = false;
  for (unsigned i = 0; i < count && !hit; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      hit = title == name && XGetWindowAttributes(display, children[i], found);
      if (hit && window) *window = children[i];
      XFree(name);
    }
    if (!hit && depth > 0) hit = FindNamed(display, children[i], title, depth - 1, found, window);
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

TEST(ImGuiHostX11Child, GlTitleBarReadsBackFromTheXWindow) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  namespace t = platform::d3d9test;
  SKIP_WITHOUT_GL(false);
  RenderTestDevice device;
  device.Create();
  {
    TitleProbe probe;
    CImGuiHost host;
    ASSERT_TRUE(host.Create("Pixel probe", 320, 240));
    host.AddWindow(&probe);
    MSG message;
    for (int i = 0; i < 20; ++i) {
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      host.Frame();
      Sleep(10);
    }
    t::WaitForGpu(device.Device());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XWindowAttributes attributes = {};
    ::Window window = 0;
    ASSERT_TRUE(FindNamed(display, DefaultRootWindow(display), "Pixel probe", 1, &attributes, &window));
    ASSERT_LT(probe.TitleX(), attributes.width);
    ASSERT_LT(probe.TitleY(), attributes.height);
    auto Pixel = [&](int x, int y) {
      XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
      EXPECT_NE(image, nullptr);
      if (!image) return D3DCOLOR(0);
      const D3DCOLOR pixel = D3DCOLOR(XGetPixel(image, 0, 0) & 0xFFFFFF);
      XDestroyImage(image);
      return pixel;
    };
    EXPECT_TRUE(NearColour(Pixel(probe.TitleX(), probe.TitleY()), probe.title));
    EXPECT_TRUE(NearColour(Pixel(2, 2), kHostClearColour));
    XCloseDisplay(display);
    host.RemoveWindow(&probe);
  }
  device.Destroy();
  t::SetBackendFactory(nullptr);
}

TEST(ImGuiHostX11, HostWindowUnderXvfb) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string line = "xvfb-run -a -s \"-screen 0 1024x768x24\" \"" + std::string(testenv::SelfPath()) +
                           "\" --gtest_filter=ImGuiHostX11Child.*";
  PROCESS_INFORMATION child = StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11"});
  ASSERT_NE(child.hProcess, nullptr);
  EXPECT_EQ(FinishChild(child, 90000), 0u);
}

}  // namespace
