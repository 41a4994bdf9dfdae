// GetSystemPowerStatus from the kernel's power supplies.
//
// Each folder of /sys/class/power_supply (answer "power.supply_folder" names another, for tests)
// has a "type": "Mains" (and "USB") supplies tell whether the machine is on AC ("online"); a
// "Battery" gives "capacity" (percent), "status" (Charging, Discharging, Full, ...) and the energy
// or charge figures for the time left. No supply at all is a desktop machine: AC, no battery.
// Answer "power.ac_line" 0/1 overrides the AC state; "power.status" = "fail" makes the call fail.
#include <windows.h>

#include "platform/win32/system/answers.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// -1 when missing or not a number.
long long ReadNumber(const std::string& path) {
  std::string text = ReadLine(path);
  if (text.empty()) return -1;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  return *end ? -1 : value;
}

struct Supplies {
  bool anyMains = false;
  bool mainsOnline = false;
  bool battery = false;
  int capacity = -1;  // percent
  std::string status;
  long long secondsLeft = -1;
};

Supplies ReadSupplies(const std::string& folder) {
  Supplies supplies;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return supplies;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  closedir(dir);
  for (const std::string& name : names) {
    const std::string base = folder + "/" + name + "/";
    const std::string type = ReadLine(base + "type");
    if (type == "Mains" || type == "USB") {
      supplies.anyMains = true;
      supplies.mainsOnline = supplies.mainsOnline || ReadNumber(base + "online") == 1;
    } else if (type == "Battery" && ReadNumber(base + "present") != 0 && !supplies.battery) {
      // The first battery speaks for the machine (a second one is rare and reported alike).
      supplies.battery = true;
      const long long capacity = ReadNumber(base + "capacity");
      if (capacity >= 0 && capacity <= 100) supplies.capacity = int(capacity);
      supplies.status = ReadLine(base + "status");
      long long now = ReadNumber(base + "energy_now"), rate = ReadNumber(base + "power_now");
      if (now < 0 || rate <= 0) {
        now = ReadNumber(base + "charge_now");
        rate = ReadNumber(base + "current_now");
      }
      if (supplies.status == "Discharging" && now >= 0 && rate > 0) supplies.secondsLeft = now * 3600 / rate;
    }
  }
  return supplies;
}

}  // namespace

BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
  if (!status) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (platform::Answer("power.status", "") == "fail") {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const Supplies supplies = ReadSupplies(platform::Answer("power.supply_folder", "/sys/class/power_supply"));
  bool ac;
  if (supplies.anyMains)
    ac = supplies.mainsOnline;
  else if (supplies.battery)
    ac = supplies.status != "Discharging";
  else
    ac = true;  // no supply described: a desktop machine
  if (platform::HasAnswer("power.ac_line")) ac = platform::AnswerNumber("power.ac_line", 1) != 0;

  *status = {};
  status->ACLineStatus = ac ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
  status->BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  status->BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  if (!supplies.battery) {
    status->BatteryFlag = BATTERY_FLAG_NO_BATTERY;
    status->BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    return TRUE;
  }
  if (supplies.capacity < 0) {
    status->BatteryFlag = BATTERY_FLAG_UNKNOWN;
    status->BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
  } else {
    const int percent = supplies.capacity;
    BYTE flag = 0;
    if (percent > 66) flag |= BATTERY_FLAG_HIGH;
    if (percent < 33) flag |= BATTERY_FLAG_LOW;
    if (percent < 5) flag |= BATTERY_FLAG_CRITICAL;
    if (supplies.status == "Charging") flag |= BATTERY_FLAG_CHARGING;
    status->BatteryFlag = flag;
    status->BatteryLifePercent = BYTE(percent);
  }
  if (supplies.secondsLeft >= 0 && supplies.secondsLeft < 0xFFFFFFFFll) status->BatteryLifeTime = DWORD(supplies.secondsLeft);
  return TRUE;
}
