// Test control of power management: the monitor's power state and the record of power requests.
// Never included by engine code.
#pragma once

#include <windef.h>

#include <string>
#include <vector>

namespace platform {

// The monitor goes off (false) or on (true), as Windows would report it: "\\.\LCD" reads the new
// state, and every window registered for GUID_MONITOR_POWER_ON of this process is sent
// WM_POWERBROADCAST / PBT_POWERSETTINGCHANGE with the DWORD 0 or 1 (from the caller's thread, as
// SendMessageA sends).
void InjectMonitorPower(bool on);

// Suspend requests (SetSuspendState, SetSystemPowerState) are appended to "PowerRequests.txt" in the
// per-user state folder, one line per call: "pid=<id> call=<name> args=<a>,<b>[,<c>]".
struct PowerRequestRecord {
  std::string call;
  std::vector<int> args;
  DWORD processId = 0;
};
std::string PowerRequestRecordPath();
std::vector<PowerRequestRecord> ReadPowerRequestRecords();

}  // namespace platform
