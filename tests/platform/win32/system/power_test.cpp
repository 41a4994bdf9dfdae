// Power management: the per-user "screen saver runs" flag across processes, the refused and recorded
// suspend requests, the power status from power-supply folders, the settings and policies a test
// sets, and monitor power notifications.
#include <gtest/gtest.h>

#include <windows.h>
#include <powrprof.h>
#include <lumivale/power_testhooks.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/win32/kernel/kernel_child.h"
#include "platform/win32/system/answers.h"

using namespace kerneltest;

namespace {

// setenv with overwrite 0 picks the headless backend at static initialization unless the
// environment already names one.
const bool kHeadless = setenv("LUMIVALE_WINDOW_BACKEND", "headless", 0) == 0;
// This bounds both the wait for the child's ready event and the wait for a killed child to exit.
constexpr DWORD kChildStartMs = 20000;

// running starts at 2, which is neither TRUE nor FALSE. If the call left it unwritten,
// EXPECT_FALSE checks would fail, since any nonzero value is returned as true.
BOOL ScreensaverRunning() {
  BOOL running = 2;
  EXPECT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0));
  return running;
}

}  // namespace

// args: ready event; marks itself as a running screen saver and waits to be killed.
TEST(PowerChild, RunScreensaver) {
  // This runs only when a parent starts it through ChildCommandLine. In a normal run it is
  // skipped.
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  std::vector<std::string> args = ChildArgs();
  ASSERT_EQ(args.size(), 1u);
  // The mark is set before the event is signalled, so the parent sees the flag as soon as its wait
  // ends.
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0));
  // The single argument is the name of the parent's event.
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args[0].c_str());
  ASSERT_NE(ready, nullptr);
  SetEvent(ready);
  // This event is unnamed and never signalled, so the wait is just a 30-second pause. Exit code 3
  // appears only if the parent never kills the child, which it does with code 9.
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, 30000);  // the parent kills us long before
  ExitProcess(3);
}

// A process's mark keeps the flag set. Clearing our own mark does not clear the child's, and the
// child's mark goes away when the child dies.
TEST(ScreensaverRunning, CountsOnlyWhileTheProcessThatSetItLives) {
  EXPECT_FALSE(ScreensaverRunning());

  // The event is manual reset. Its name holds spaces, so it is passed in quotes on the child's
  // command line.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "screensaver runs ready");
  PROCESS_INFORMATION child = StartChild(ChildCommandLine("PowerChild.RunScreensaver", "\"screensaver runs ready\""));
  ASSERT_NE(child.hProcess, nullptr);
  // Waiting for the event ensures the child has set its mark before the flag is read.
  ASSERT_EQ(WaitForSingleObject(ready, kChildStartMs), WAIT_OBJECT_0);
  EXPECT_TRUE(ScreensaverRunning());

  // Our own mark and its removal leave the child's in place; the previous state is reported.
  BOOL previous = 2;
  // The previous state comes back as TRUE because the child's mark is already set.
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, &previous, 0));
  EXPECT_TRUE(previous);
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0));
  EXPECT_TRUE(ScreensaverRunning());

  // Killed without clearing its mark: the flag goes with it.
  ASSERT_TRUE(TerminateProcess(child.hProcess, 9));
  // The flag is checked only after the child has fully exited, because its mark goes with the
  // process.
  ASSERT_EQ(WaitForSingleObject(child.hProcess, kChildStartMs), WAIT_OBJECT_0);
  EXPECT_FALSE(ScreensaverRunning());

  // With the child gone and no mark of our own, the previous state is FALSE.
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, &previous, 0));
  EXPECT_FALSE(previous);
  EXPECT_TRUE(ScreensaverRunning());
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0));
  EXPECT_FALSE(ScreensaverRunning());
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  CloseHandle(ready);
}

// Without answers, the values are a power-off timeout of 0, a screen-saver timeout of 600 seconds
// and the screen saver active. Each answer overrides just its own setting.
TEST(SystemParameters, ScreenSaverSettingsComeFromAnswers) {
  int seconds = -1;
  BOOL active = 2;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &seconds, 0));
  EXPECT_EQ(seconds, 0);  // by default the monitor is never switched off
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &seconds, 0));
  EXPECT_EQ(seconds, 600);
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
  EXPECT_TRUE(active);

  platform::SetAnswer("power.monitor_off_timeout", "300");
  platform::SetAnswer("screensaver.active", "0");
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &seconds, 0));
  EXPECT_EQ(seconds, 300);
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
  EXPECT_FALSE(active);

  // The answer "fail" makes the matching getter return FALSE.
  platform::SetAnswer("screensaver.timeout", "fail");
  EXPECT_FALSE(SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &seconds, 0));
  // A null output pointer is refused even for a setting with no failing answer.
  EXPECT_FALSE(SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, nullptr, 0));
  // An unknown action fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(SystemParametersInfoA(0x1234, 0, &seconds, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // Answers are cleared so later tests see the defaults again.
  platform::ClearAnswers();
}

// Both requests fail with ERROR_NOT_SUPPORTED but are still logged. The log must hold exactly
// these two records at this point, in call order.
TEST(PowerRequests, SuspendIsRecordedAndRefused) {
  SetLastError(0);
  EXPECT_FALSE(SetSuspendState(FALSE, FALSE, FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  SetLastError(0);
  EXPECT_FALSE(SetSystemPowerState(FALSE, TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));

  std::vector<platform::PowerRequestRecord> records = platform::ReadPowerRequestRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].call, "SetSuspendState");
  // The BOOL arguments are logged as 0 or 1 in parameter order, together with the caller's process
  // id.
  EXPECT_EQ(records[0].args, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(records[0].processId, GetCurrentProcessId());
  EXPECT_EQ(records[1].call, "SetSystemPowerState");
  EXPECT_EQ(records[1].args, (std::vector<int>{0, 1}));
}

// With no answer, the call fails with ERROR_NOT_SUPPORTED. With the answer, its four numbers fill
// VideoTimeoutAc, VideoTimeoutDc, IdleTimeoutAc and IdleTimeoutDc in that order. An answer with
// too few numbers fails.
TEST(PowerPolicies, FailByDefaultAndComeFromTheAnswer) {
  GLOBAL_POWER_POLICY global;
  POWER_POLICY policy;
  SetLastError(0);
  EXPECT_FALSE(GetCurrentPowerPolicies(&global, &policy));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));

  platform::SetAnswer("power.policy", "600 300 1800 900");
  ASSERT_TRUE(GetCurrentPowerPolicies(&global, &policy));
  EXPECT_EQ(policy.user.VideoTimeoutAc, 600u);
  EXPECT_EQ(policy.user.VideoTimeoutDc, 300u);
  EXPECT_EQ(policy.user.IdleTimeoutAc, 1800u);
  EXPECT_EQ(policy.user.IdleTimeoutDc, 900u);
  // The idle action is sleep when the policy comes from the answer.
  EXPECT_EQ(policy.user.IdleAc.Action, PowerActionSleep);

  platform::SetAnswer("power.policy", "600 300");
  EXPECT_FALSE(GetCurrentPowerPolicies(&global, &policy));
  platform::ClearAnswers();
}

// This reads the real machine, so only ranges are checked. A machine with no battery must report
// the AC line online.
TEST(PowerStatus, ThisMachineGivesASaneAnswer) {
  SYSTEM_POWER_STATUS status;
  ASSERT_TRUE(GetSystemPowerStatus(&status));
  EXPECT_TRUE(status.ACLineStatus == AC_LINE_ONLINE || status.ACLineStatus == AC_LINE_OFFLINE);
  EXPECT_TRUE(status.BatteryLifePercent <= 100 || status.BatteryLifePercent == BATTERY_PERCENTAGE_UNKNOWN);
  if (status.BatteryFlag == BATTERY_FLAG_NO_BATTERY) {
    EXPECT_EQ(status.ACLineStatus, AC_LINE_ONLINE);
  }
}

// Each case builds a folder of supply subfolders, one file per value, and points
// power.supply_folder at it. In "on battery", energy_now / power_now = 10000000 / 5000000 = 2
// hours, which is 7200 seconds. Capacity 20 gives LOW, 3 gives LOW and CRITICAL, and 80 while
// charging gives HIGH and CHARGING.
TEST(PowerStatus, ReadsMainsAndBatteryFolders) {
  struct Supply {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
  };
  struct Case {
    const char* what;
    std::vector<Supply> supplies;
    BYTE ac, flag, percent;
    DWORD lifeTime;
  } const cases[] = {
      {"no supply: a desktop", {}, AC_LINE_ONLINE, BATTERY_FLAG_NO_BATTERY, BATTERY_PERCENTAGE_UNKNOWN,
       BATTERY_LIFE_UNKNOWN},
      {"mains only", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, AC_LINE_ONLINE, BATTERY_FLAG_NO_BATTERY,
       BATTERY_PERCENTAGE_UNKNOWN, BATTERY_LIFE_UNKNOWN},
      {"charging laptop",
       {{"ADP1", {{"type", "Mains"}, {"online", "1"}}},
        {"BAT0", {{"type", "Battery"}, {"present", "1"}, {"capacity", "80"}, {"status", "Charging"}}}},
       AC_LINE_ONLINE, BATTERY_FLAG_HIGH | BATTERY_FLAG_CHARGING, 80, BATTERY_LIFE_UNKNOWN},
      {"on battery",
       {{"ADP1", {{"type", "Mains"}, {"online", "0"}}},
        {"BAT0",
         {{"type", "Battery"}, {"capacity", "20"}, {"status", "Discharging"}, {"energy_now", "10000000"},
          {"power_now", "5000000"}}}},
       AC_LINE_OFFLINE, BATTERY_FLAG_LOW, 20, 7200},
      {"battery only, nearly empty", {{"BAT1", {{"type", "Battery"}, {"capacity", "3"}, {"status", "Discharging"}}}},
       AC_LINE_OFFLINE, BATTERY_FLAG_LOW | BATTERY_FLAG_CRITICAL, 3, BATTERY_LIFE_UNKNOWN},
      {"battery without a capacity", {{"BAT0", {{"type", "Battery"}, {"status", "Full"}}}}, AC_LINE_ONLINE,
       BATTERY_FLAG_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN, BATTERY_LIFE_UNKNOWN},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own numbered folder, so supplies from an earlier case cannot appear in a
    // later one.
    const std::string folder = testenv::Home() + "/supplies" + std::to_string(index++);
    // The mkdir result is ignored. If a folder already exists it is reused, and the ofstream below
    // overwrites its files.
    mkdir(folder.c_str(), 0700);
    for (const Supply& supply : c.supplies) {
      const std::string dir = folder + "/" + supply.name;
      mkdir(dir.c_str(), 0700);
      // The temporary stream is flushed and closed at the end of the statement, so each file is
      // complete before GetSystemPowerStatus reads it.
      for (const auto& file : supply.files) std::ofstream(dir + "/" + file.first) << file.second << "\n";
    }
    platform::SetAnswer("power.supply_folder", folder.c_str());
    SYSTEM_POWER_STATUS status;
    ASSERT_TRUE(GetSystemPowerStatus(&status));
    EXPECT_EQ(status.ACLineStatus, c.ac);
    EXPECT_EQ(status.BatteryFlag, c.flag);
    EXPECT_EQ(status.BatteryLifePercent, c.percent);
    EXPECT_EQ(status.BatteryLifeTime, c.lifeTime);
  }
  // The last case's folder reported AC online and is still set here. AC_LINE_OFFLINE therefore
  // shows that power.ac_line takes precedence over the folders.
  platform::SetAnswer("power.ac_line", "0");  // a test's battery run on any machine
  SYSTEM_POWER_STATUS status;
  ASSERT_TRUE(GetSystemPowerStatus(&status));
  EXPECT_EQ(status.ACLineStatus, AC_LINE_OFFLINE);
  platform::ClearAnswers();
}

namespace {

// The test reads this right after each InjectMonitorPower, so it relies on the message having been
// handled by the time the injection returns.
std::vector<DWORD> g_powerMessages;  // data of each PBT_POWERSETTINGCHANGE received

LRESULT CALLBACK PowerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_POWERBROADCAST && wParam == PBT_POWERSETTINGCHANGE) {
    // Data is a byte array inside the broadcast, so the DWORD is copied out with memcpy rather
    // than read through a cast pointer.
    const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
    EXPECT_TRUE(setting->PowerSetting == GUID_MONITOR_POWER_ON);
    EXPECT_EQ(setting->DataLength, sizeof(DWORD));
    DWORD data;
    std::memcpy(&data, setting->Data, sizeof data);
    g_powerMessages.push_back(data);
    // TRUE tells the sender the broadcast was handled. Every other message goes to DefWindowProcA.
    return TRUE;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

TEST(MonitorPower, NotificationsAndTheMonitorDeviceFollowTheInjectedState) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = PowerWindowProc;
  wc.lpszClassName = "PowerTestWindow";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND window = CreateWindowExA(0, "PowerTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  // The LCD device is opened only to query its power state with GetDevicePowerState.
  HANDLE lcd = CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lcd, INVALID_HANDLE_VALUE);
  // As in ScreensaverRunning, 2 is a sentinel that is neither TRUE nor FALSE.
  BOOL on = 2;
  ASSERT_TRUE(GetDevicePowerState(lcd, &on));
  EXPECT_TRUE(on);

  HPOWERNOTIFY notify = RegisterPowerSettingNotification(window, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(notify, nullptr);
  // Off then on arrives as data 0 then 1, in injection order.
  platform::InjectMonitorPower(false);
  platform::InjectMonitorPower(true);
  EXPECT_EQ(g_powerMessages, (std::vector<DWORD>{0, 1}));

  ASSERT_TRUE(UnregisterPowerSettingNotification(notify));
  // The handle is already unregistered, so a second unregister fails.
  EXPECT_FALSE(UnregisterPowerSettingNotification(notify));
  platform::InjectMonitorPower(false);
  EXPECT_EQ(g_powerMessages.size(), 2u);  // no longer registered
  // The device state follows injections even with no registration. The last one was off.
  ASSERT_TRUE(GetDevicePowerState(lcd, &on));
  EXPECT_FALSE(on);
  EXPECT_TRUE(CloseHandle(lcd));
  // After CloseHandle, the handle is refused.
  EXPECT_FALSE(GetDevicePowerState(lcd, &on));

  // What the wallpaper's fall-backs meet: no registration, no monitor device.
  platform::SetAnswer("power.notifications", "fail");
  // Both answers make their paths fail. Opening the device then fails with ERROR_FILE_NOT_FOUND.
  platform::SetAnswer("power.lcd", "fail");
  EXPECT_EQ(RegisterPowerSettingNotification(window, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  EXPECT_EQ(CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  platform::ClearAnswers();
  DestroyWindow(window);
}
