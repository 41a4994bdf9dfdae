// Monitors of the headless back end: the $LUMIVALE_MONITORS syntax, and the display-device, settings and
// monitor calls over the list it gives.
#include <gtest/gtest.h>

#include <windows.h>
#include <lumivale/user_testhooks.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/user/window_backend.h"
#include "support/headless_backend.h"

namespace {

// Each monitor becomes "left,top WxH@refresh", then " primary", " detached" or " mirror" as its
// flags say, then ";", so a whole list compares as one string. For example, a 1024x768 primary at
// 60 Hz at the origin gives "0,0 1024x768@60 primary;".
std::string Describe(const std::vector<platform::DisplayMonitor>& list) {
  std::string text;
  for (const platform::DisplayMonitor& m : list) {
    text += std::to_string(m.rect.left) + "," + std::to_string(m.rect.top) + " " +
            std::to_string(m.rect.right - m.rect.left) + "x" + std::to_string(m.rect.bottom - m.rect.top) + "@" +
            std::to_string(m.refresh);
    if (m.primary) text += " primary";
    if (!m.attached) text += " detached";
    if (m.mirroring) text += " mirror";
    text += ";";
  }
  return text;
}

}  // namespace

// Per the table: a monitor without a position goes right of the previous placed one, and detached
// ones stay at 0,0 without moving that point. The primary is the one marked so, else the first
// attached one. Without @ the rate is 60. Specs with no attached monitor, with two primaries, or
// with mirror and primary on one monitor are refused.
TEST(MonitorSpec, ParsesSizesRatesPositionsAndFlags) {
  struct Case {
    const char* spec;
    const char* expected;  // "" when malformed
  } const cases[] = {
      {"1024x768@60", "0,0 1024x768@60 primary;"},
      {"1920x1080", "0,0 1920x1080@60 primary;"},
      {"1920x1080@60;1280x1024@75", "0,0 1920x1080@60 primary;1920,0 1280x1024@75;"},
      {" 800x600 , 640x480-640+100 ", "0,0 800x600@60 primary;-640,100 640x480@60;"},
      // The primary is moved to 0, 0 and everything with it.
      {"1024x768+0+0;1280x1024+1024-200:primary", "-1024,200 1024x768@60;0,0 1280x1024@60 primary;"},
      {"1024x768;800x600:detached;1024x768:mirror",
       "0,0 1024x768@60 primary;0,0 800x600@60 detached;1024,0 1024x768@60 mirror;"},
      {"1280x720:detached;1024x768@50", "0,0 1280x720@60 detached;0,0 1024x768@50 primary;"},
      {"", ""},
      {"1024", ""},
      {"1024x768@0", ""},
      {"1024x0", ""},
      {"99999x768", ""},
      {"1024x768+5", ""},
      {"1024x768:sideways", ""},
      {"1024x768x", ""},
      {"800x600:detached", ""},                      // nothing to show on
      {"800x600:primary;640x480:primary", ""},
      {"800x600:mirror:primary;640x480", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::vector<platform::RawMonitor> raw;
    std::string error;
    bool ok = platform::ParseMonitorSpec(c.spec, &raw, &error);
    // An empty expected string marks a spec that must fail, so `ok` must match whether the case
    // expects output; the parser's message is printed on a mismatch.
    EXPECT_EQ(ok, *c.expected != '\0') << error;
    if (!ok) {
      // A refused spec must always leave a message in `error`.
      EXPECT_FALSE(error.empty());
      continue;
    }
    // BuildDisplayList also writes an origin through this pointer; this test checks only the list.
    POINT origin;
    EXPECT_EQ(Describe(platform::BuildDisplayList(raw, &origin)), c.expected);
  }
}

TEST(MonitorSpec, MalformedEnvironmentFallsBackToTheDefault) {
  // "3x" is malformed, so HeadlessMonitors falls back to a single 1024x768@60 primary; the
  // variable is removed afterwards so later tests see the default.
  setenv("LUMIVALE_MONITORS", "3x", 1);
  POINT origin;
  EXPECT_EQ(Describe(platform::BuildDisplayList(platform::HeadlessMonitors(), &origin)), "0,0 1024x768@60 primary;");
  unsetenv("LUMIVALE_MONITORS");
}

TEST(Monitors, DevicesSettingsAndMonitorsFollowTheList) {
  // The primary is given at -1920,0, so shifting it to 0,0 puts the unplaced first monitor at
  // 1920,0. After "nonsense" is refused, the checks below still see this list.
  ASSERT_TRUE(platform::SetTestMonitors("1280x1024@75;1920x1080@60-1920+0:primary;800x600:detached;1024x768:mirror"));
  EXPECT_FALSE(platform::SetTestMonitors("nonsense"));

  // Display devices in list order; monitors below the attached ones only.
  struct Expected {
    const char* name;
    DWORD flags;
    bool monitor;
  } const expected[] = {
      {"\\\\.\\DISPLAY1", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, true},
      {"\\\\.\\DISPLAY2", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE, true},
      {"\\\\.\\DISPLAY3", 0, false},
      {"\\\\.\\DISPLAY4", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_MIRRORING_DRIVER, false},
  };
  DISPLAY_DEVICEA device;
  // Devices come in spec order at indices 0 to 3, named DISPLAY1 to DISPLAY4.
  for (DWORD i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    memset(&device, 0, sizeof device);
    // cb is set again before each call because the struct is cleared first.
    device.cb = sizeof device;
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, i, &device, 0));
    EXPECT_STREQ(device.DeviceName, expected[i].name);
    EXPECT_EQ(device.StateFlags, expected[i].flags);
    EXPECT_STRNE(device.DeviceString, "");
    // rfind from position 0 is a prefix test: the ID must start with "PCI\".
    EXPECT_EQ(std::string(device.DeviceID).rfind("PCI\\", 0), 0u);
    DISPLAY_DEVICEA monitor;
    memset(&monitor, 0, sizeof monitor);
    monitor.cb = sizeof monitor;
    // Enumerating under a device's name lists its monitor; only the attached, non-mirroring
    // devices have one.
    EXPECT_EQ(EnumDisplayDevicesA(device.DeviceName, 0, &monitor, 0) != FALSE, expected[i].monitor);
    if (expected[i].monitor) {
      EXPECT_EQ(std::string(monitor.DeviceName), std::string(expected[i].name) + "\\Monitor0");
    }
  }
  device.cb = sizeof device;
  // Index 4 is one past the four devices, so enumeration ends there.
  EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 4, &device, 0));

  DEVMODEA mode;
  memset(&mode, 0, sizeof mode);
  mode.dmSize = sizeof mode;
  // The lower-case name still finds DISPLAY1, so device names match without regard to case.
  ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\display1", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPosition.x, 1920);  // right of the primary, which starts at 0, 0
  EXPECT_EQ(mode.dmPelsWidth, 1280u);
  EXPECT_EQ(mode.dmPelsHeight, 1024u);
  EXPECT_EQ(mode.dmDisplayFrequency, 75u);
  EXPECT_EQ(mode.dmBitsPerPel, 32u);
  EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY3", ENUM_CURRENT_SETTINGS, &mode));  // detached
  // A null device name gives the primary's settings, here 1920 wide.
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 1920u);

  RECT onSecond = {1920, 0, 3200, 1024};
  HMONITOR second = MonitorFromRect(&onSecond, MONITOR_DEFAULTTONULL);
  ASSERT_NE(second, nullptr);
  // The rectangle spans 1900 to 1950: 20 pixels on the primary and 30 on the second monitor, which
  // starts at 1920, so the second wins.
  RECT across = {1900, 0, 1950, 10};  // the larger share decides
  EXPECT_EQ(MonitorFromRect(&across, MONITOR_DEFAULTTONULL), second);
  RECT outside = {-5000, 0, -4000, 10};
  EXPECT_EQ(MonitorFromRect(&outside, MONITOR_DEFAULTTONULL), nullptr);
  // A rectangle on no monitor gives null with MONITOR_DEFAULTTONULL but the primary with
  // MONITOR_DEFAULTTOPRIMARY.
  HMONITOR primary = MonitorFromRect(&outside, MONITOR_DEFAULTTOPRIMARY);
  EXPECT_NE(primary, second);

  MONITORINFOEXA info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // 72 bytes is cbSize 4, two RECTs of 16 each, dwFlags 4 and a 32-character device name.
  ASSERT_EQ(sizeof info, 72u);
  ASSERT_TRUE(GetMonitorInfoA(second, &info));
  EXPECT_EQ(info.rcMonitor.left, 1920);
  EXPECT_EQ(info.rcMonitor.right, 3200);
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_STREQ(info.szDevice, "\\\\.\\DISPLAY1");
  ASSERT_TRUE(GetMonitorInfoA(primary, &info));
  EXPECT_EQ(info.dwFlags, DWORD(MONITORINFOF_PRIMARY));
  // A cbSize of 10 is smaller than any monitor-info struct, so the call fails.
  info.cbSize = 10;
  EXPECT_FALSE(GetMonitorInfoA(primary, &info));
  info.cbSize = sizeof info;
  EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(99), &info));

  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  // Two monitors are counted: the detached one is left out, and so is the attached mirror.
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
  // A null spec returns to the headless default of 1024x768.
  platform::SetTestMonitors(nullptr);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}
