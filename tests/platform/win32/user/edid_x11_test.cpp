// Monitors' EDID from RandR under Xvfb: the test starts itself under `xvfb-run`; the child gives the
// screen's output an "EDID" property and adds a monitor without output, then checks the layer's
// monitor DeviceIDs: the maker and product of the EDID for the first, "LMV<n>" for the other.
// Skipped where xvfb-run is missing.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/kernel/kernel_child.h"
#include "support/on_path.h"
#include "support/headless_backend.h"

using namespace kerneltest;

namespace {

}  // namespace

TEST(EdidX11Child, MonitorIdsFromTheOutputsEdid) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  // The connection stays open: the server forgets a client's monitors with it.
  Display* test = XOpenDisplay(nullptr);
  ASSERT_NE(test, nullptr);
  const Window root = DefaultRootWindow(test);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(test, root);
  ASSERT_TRUE(resources && resources->noutput > 0);
  std::vector<unsigned char> edid(128, 0);
  const unsigned char head[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0xAC, 0x40, 0xA0};
  std::copy(head, head + 12, edid.begin());
  XRRChangeOutputProperty(test, resources->outputs[0], XInternAtom(test, "EDID", False), XA_INTEGER, 8,
                          PropModeReplace, edid.data(), int(edid.size()));
  XRRMonitorInfo* monitor = XRRAllocateMonitor(test, 0);
  monitor->name = XInternAtom(test, "NO_OUTPUT", False);
  monitor->x = 640;
  monitor->y = 0;
  monitor->width = 400;
  monitor->height = 300;
  monitor->mwidth = 100;
  monitor->mheight = 75;
  XRRSetMonitor(test, root, monitor);
  XSync(test, False);
  XRRFreeMonitors(monitor);
  XRRFreeScreenResources(resources);

  std::vector<std::string> keys;
  DISPLAY_DEVICEA adapter;
  adapter.cb = sizeof adapter;
  for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &adapter, 0); ++i) {
    DISPLAY_DEVICEA device;
    device.cb = sizeof device;
    ASSERT_TRUE(EnumDisplayDevicesA(adapter.DeviceName, 0, &device, 0));
    const std::string id = device.DeviceID;
    keys.push_back(id.substr(0, id.find('\\', 8) + 1));
  }
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], "MONITOR\\DELA040\\");
  EXPECT_EQ(keys[1].substr(0, 11), "MONITOR\\LMV");
  XCloseDisplay(test);
}

TEST(EdidX11, MonitorDeviceIdsTakeTheKeyOfRandREdid) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string line = "xvfb-run -a -s \"-screen 0 1280x1024x24\" \"" + std::string(testenv::SelfPath()) +
                           "\" --gtest_filter=EdidX11Child.MonitorIdsFromTheOutputsEdid";
  PROCESS_INFORMATION child = StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11"});
  ASSERT_NE(child.hProcess, nullptr);
  EXPECT_EQ(FinishChild(child, 60000), 0u);
}
