// Power management and screen-saver settings.
//
//   1. answers               settings a Linux machine cannot tell the Windows way
//   2. SystemParametersInfoA the screen saver's settings and the per-user "screen saver runs" marks
//   3. notifications         Register/UnregisterPowerSettingNotification, InjectMonitorPower
//   4. the monitor device    CreateFileA("\\.\LCD"), GetDevicePowerState
//   5. power requests        SetSuspendState, SetSystemPowerState (recorded, refused), the record file
//   6. power policies        GetCurrentPowerPolicies
//
// Answers (platform/win32/answers.h), with their defaults:
//   screensaver.active 1   screensaver.timeout 600   power.monitor_off_timeout 0 (seconds)
//   power.notifications "" ("fail": registration fails)   power.lcd "" ("fail": no "\\.\LCD")
//   power.monitor_on 1     power.policy "<VideoAc> <VideoDc> <IdleAc> <IdleDc>" (unset: the call fails)
// Any of the numbers may be "fail": that query fails.
#include <windows.h>
#include <dwmapi.h>
#include <powrprof.h>

#include <lumivale/paths.h>
#include <lumivale/power_testhooks.h>

#include "platform/win32/system/answers.h"
#include "platform/win32/system/com_stand_ins.h"
#include "platform/win32/kernel/crash.h"
#include "platform/win32/kernel/file_util.h"
#include "platform/win32/kernel/handles.h"
#include "platform/win32/kernel/proc_info.h"
#include "platform/win32/user/desktop_model.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- 1. answers ----

// False when the answer is "fail".
bool SettingNumber(const char* key, long long fallback, long long* value) {
  // "fail" is compared as text before the number is read, so it is never taken for a number.
  if (platform::Answer(key, "") == "fail") return false;
  *value = platform::AnswerNumber(key, fallback);
  return true;
}

// ---- 2. SystemParametersInfoA: "screen saver runs" marks ----

// One file per marking process in the per-user runtime folder, holding its pid and start time, so a
// mark counts only while the process that set it lives (a killed screen saver cannot leave the
// flag set for good, and a reused pid is not taken for it).
const char kMarkPrefix[] = "screensaver-running ";

// A folder F and pid 42 give "F/screensaver-running 42".
std::string MarkPath(const std::string& folder, int pid) { return folder + "/" + kMarkPrefix + std::to_string(pid); }

// True when any mark file belongs to a live process; each parsed mark whose process has ended is
// deleted on the way.
bool AnyLiveMark() {
  const std::string folder = platform::UserRuntimeFolder();
  if (folder.empty()) return false;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool running = false;
  while (dirent* entry = readdir(dir)) {
    // sizeof counts the terminating NUL, hence the minus one: only the prefix text is compared.
    if (std::strncmp(entry->d_name, kMarkPrefix, sizeof kMarkPrefix - 1) != 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    int pid = 0;
    unsigned long long start = 0;
    std::string text;
    bool parsed = platform::ReadPrivateFile(path, &text) && std::sscanf(text.c_str(), "%d %llu", &pid, &start) == 2;
    // ProcessRuns matches pid and start time together, so a new process that reuses the pid does
    // not count. A file that fails to parse is neither counted nor deleted.
    if (parsed && platform::ProcessRuns(pid, start)) {
      running = true;
    } else if (parsed) {
      unlink(path.c_str());  // its process is gone
    }
  }
  closedir(dir);
  return running;
}

bool SetOwnMark(bool running) {
  const int pid = int(getpid());
  const std::string folder = platform::UserRuntimeFolder();
  if (folder.empty()) return false;
  const std::string path = MarkPath(folder, pid);
  // Clearing a mark that was never set is success, as ENOENT shows.
  if (!running) return unlink(path.c_str()) == 0 || errno == ENOENT;
  // Writes "pid starttime", the two numbers AnyLiveMark parses.
  return platform::ReplacePrivateFile(
      path, std::to_string(pid) + " " + std::to_string(static_cast<unsigned long long>(platform::OwnStartTime())) + "\n");
}

}  // namespace

// Only the actions below are served; any other, or a missing output pointer or a "fail" answer on
// a query, ends with ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
  long long value = 0;
  switch (uiAction) {
    case SPI_SETSCREENSAVERRUNNING: {
      // Read before this process's mark changes, so the previous value reports whether any
      // process, this one included, had a live mark.
      const BOOL previous = AnyLiveMark() ? TRUE : FALSE;
      if (!SetOwnMark(uiParam != 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      if (pvParam) *static_cast<BOOL*>(pvParam) = previous;
      return TRUE;
    }
    case SPI_GETSCREENSAVERRUNNING:
      if (!pvParam) break;
      *static_cast<BOOL*>(pvParam) = AnyLiveMark() ? TRUE : FALSE;
      return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
      if (!pvParam) break;
      if (!SettingNumber("screensaver.active", 1, &value)) break;
      *static_cast<BOOL*>(pvParam) = value ? TRUE : FALSE;
      return TRUE;
    case SPI_GETSCREENSAVETIMEOUT:
    case SPI_GETPOWEROFFTIMEOUT:
      if (!pvParam) break;
      // The two queries share this code and differ only in answer key and default: 600 seconds for
      // the screen saver, 0 for monitor off.
      if (uiAction == SPI_GETSCREENSAVETIMEOUT ? !SettingNumber("screensaver.timeout", 600, &value)
                                               : !SettingNumber("power.monitor_off_timeout", 0, &value))
        break;
      *static_cast<int*>(pvParam) = int(value);
      return TRUE;
    case SPI_GETDESKWALLPAPER:
    case SPI_SETDESKWALLPAPER:
      return platform::DesktopWallpaperParameter(uiAction, uiParam, pvParam, fWinIni);
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// ---- 3. notifications ----

namespace {

// Which window asked for which power setting's change messages.
struct Registration {
  HWND window;
  GUID setting;
};

struct Registrations {
  std::mutex lock;
  std::map<uintptr_t, Registration> byHandle;
  // Handles start at 0x0707 shifted into the upper 32 bits and step by 4, so the first one issued
  // is that value plus 4.
  uintptr_t next = uintptr_t(0x0707) << 32;
};

Registrations& PowerRegistrations() {
  static Registrations* registrations = new Registrations;
  return *registrations;
}

}  // namespace

HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE hRecipient, LPCGUID PowerSettingGuid, DWORD Flags) {
  HWND window = static_cast<HWND>(hRecipient);
  // Only window recipients are served, and the window must exist at registration time.
  if (!PowerSettingGuid || Flags != DEVICE_NOTIFY_WINDOW_HANDLE || !IsWindow(window)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (platform::Answer("power.notifications", "") == "fail") {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  Registrations& registrations = PowerRegistrations();
  std::lock_guard<std::mutex> lock(registrations.lock);
  registrations.next += 4;
  registrations.byHandle[registrations.next] = Registration{window, *PowerSettingGuid};
  return reinterpret_cast<HPOWERNOTIFY>(registrations.next);
}

BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY Handle) {
  Registrations& registrations = PowerRegistrations();
  std::lock_guard<std::mutex> lock(registrations.lock);
  if (!registrations.byHandle.erase(reinterpret_cast<uintptr_t>(Handle))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace platform {

// The answer is set first so GetDevicePowerState already reports the new state when a window
// handles the message. The window list is gathered under the lock and the messages are sent after
// it is released: a window procedure that registers or unregisters here would otherwise block on a
// mutex its own thread holds.
void InjectMonitorPower(bool on) {
  SetAnswer("power.monitor_on", on ? "1" : "0");
  std::vector<HWND> windows;
  {
    Registrations& registrations = PowerRegistrations();
    std::lock_guard<std::mutex> lock(registrations.lock);
    for (const auto& entry : registrations.byHandle)
      if (entry.second.setting == GUID_MONITOR_POWER_ON) windows.push_back(entry.second.window);
  }
  // The record carries a DWORD where the declaration shows one byte.
  struct {
    POWERBROADCAST_SETTING setting;
    BYTE more[sizeof(DWORD)];
  } message = {};
  message.setting.PowerSetting = GUID_MONITOR_POWER_ON;
  message.setting.DataLength = sizeof(DWORD);
  const DWORD state = on ? 1 : 0;
  // more gives Data room for the whole four-byte state copied here.
  std::memcpy(message.setting.Data, &state, sizeof state);
  for (HWND window : windows)
    if (IsWindow(window))
      SendMessageA(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&message.setting));
}

}  // namespace platform

// ---- 4. the monitor device ----

namespace {

// Carries no data; ObjectAs tells its handles apart from other kernel objects.
class MonitorDevice : public platform::KernelObject {};

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD, HANDLE) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Names without the "\\.\" device prefix open ordinary files.
  if (std::strncmp(lpFileName, "\\\\.\\", 4) != 0)
    return platform::CreatePlainFile(lpFileName, dwDesiredAccess, dwCreationDisposition);
  // LCD is the only device, matched without regard to case.
  if (strcasecmp(lpFileName + 4, "LCD") != 0 || platform::Answer("power.lcd", "") == "fail") {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return platform::NewHandle(std::make_shared<MonitorDevice>());
}

BOOL GetDevicePowerState(HANDLE hDevice, BOOL* pfOn) {
  if (!platform::ObjectAs<MonitorDevice>(hDevice)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  long long on = 1;
  // A null pfOn is an invalid parameter; a "fail" answer is reported as not supported.
  if (!pfOn || !SettingNumber("power.monitor_on", 1, &on)) {
    SetLastError(pfOn ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pfOn = on ? TRUE : FALSE;
  return TRUE;
}

// ---- 5. power requests ----

namespace {

// The state folder is created if absent with owner-only access; if the record file cannot be
// opened or written, the request goes unrecorded without error.
void RecordPowerRequest(const char* call, const std::vector<int>& args) {
  const std::string folder = platform::UserStateFolder();
  mkdir(folder.c_str(), 0700);
  std::string line = "pid=" + std::to_string(getpid()) + " call=" + call + " args=";
  // SetSuspendState(TRUE, FALSE, FALSE) from process 123 writes "pid=123 call=SetSuspendState
  // args=1,0,0".
  for (size_t i = 0; i < args.size(); ++i) line += (i ? "," : "") + std::to_string(args[i]);
  line += "\n";
  // One write with O_APPEND: lines of several processes never interleave.
  int fd = open(platform::PowerRequestRecordPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

}  // namespace

BOOLEAN SetSuspendState(BOOLEAN bHibernate, BOOLEAN bForce, BOOLEAN bWakeupEventsDisabled) {
  RecordPowerRequest("SetSuspendState", {bHibernate, bForce, bWakeupEventsDisabled});
  SetLastError(ERROR_NOT_SUPPORTED);  // this host is never suspended
  return FALSE;
}

BOOL SetSystemPowerState(BOOL fSuspend, BOOL fForce) {
  RecordPowerRequest("SetSystemPowerState", {fSuspend, fForce});
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

namespace platform {

std::string PowerRequestRecordPath() { return UserStateFolder() + "/PowerRequests.txt"; }

// Fields may come in any order within a line; a line with no call= field is dropped, and unknown
// fields are ignored.
std::vector<PowerRequestRecord> ReadPowerRequestRecords() {
  std::vector<PowerRequestRecord> records;
  std::ifstream in(PowerRequestRecordPath());
  std::string line;
  while (std::getline(in, line)) {
    PowerRequestRecord record;
    std::istringstream fields(line);
    std::string field;
    while (fields >> field) {
      if (field.compare(0, 4, "pid=") == 0) record.processId = DWORD(std::strtoul(field.c_str() + 4, nullptr, 10));
      if (field.compare(0, 5, "call=") == 0) record.call = field.substr(5);
      if (field.compare(0, 5, "args=") == 0) {
        std::istringstream args(field.substr(5));
        std::string arg;
        while (std::getline(args, arg, ',')) record.args.push_back(std::atoi(arg.c_str()));
      }
    }
    if (!record.call.empty()) records.push_back(record);
  }
  return records;
}

}  // namespace platform

// ---- 6. power policies ----

BOOLEAN GetCurrentPowerPolicies(PGLOBAL_POWER_POLICY pGlobalPowerPolicy, PPOWER_POLICY pPowerPolicy) {
  // HasAnswer tells an unset answer apart from an empty one; unset means no policy.
  if (!platform::HasAnswer("power.policy")) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const std::string text = platform::Answer("power.policy", "");
  unsigned long videoAc, videoDc, idleAc, idleDc;
  char extra;
  // The trailing %c catches extra text: "600 900 0 0 x" converts five fields and is refused, while
  // exactly four numbers give 4.
  if (std::sscanf(text.c_str(), "%lu %lu %lu %lu %c", &videoAc, &videoDc, &idleAc, &idleDc, &extra) != 4) {
    std::fprintf(stderr, "lumivale power: power.policy \"%s\" is not four timeouts; no policy\n", text.c_str());
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // Either output may be null; each given structure is zeroed before the few fields set here.
  if (pGlobalPowerPolicy) {
    *pGlobalPowerPolicy = {};
    pGlobalPowerPolicy->user.Revision = 1;
    pGlobalPowerPolicy->mach.Revision = 1;
  }
  if (pPowerPolicy) {
    *pPowerPolicy = {};
    USER_POWER_POLICY& user = pPowerPolicy->user;
    user.Revision = 1;
    // An idle timeout of 0 means no idle action; any other value means sleep after that timeout.
    user.IdleAc.Action = idleAc ? PowerActionSleep : PowerActionNone;
    user.IdleDc.Action = idleDc ? PowerActionSleep : PowerActionNone;
    user.IdleTimeoutAc = ULONG(idleAc);
    user.IdleTimeoutDc = ULONG(idleDc);
    user.MaxSleepAc = PowerSystemSleeping3;
    user.MaxSleepDc = PowerSystemSleeping3;
    user.VideoTimeoutAc = ULONG(videoAc);
    user.VideoTimeoutDc = ULONG(videoDc);
    pPowerPolicy->mach.Revision = 1;
    pPowerPolicy->mach.MinSleepAc = PowerSystemSleeping1;
    pPowerPolicy->mach.MinSleepDc = PowerSystemSleeping1;
  }
  return TRUE;
}

namespace {
// The player's power set-up links this file: the stand-in modules are registered from here too.
struct RegisterAtStart {
  // Runs while this file's static objects are constructed, so the modules are registered whenever
  // this file is linked in.
  RegisterAtStart() { platform::RegisterStandInModules(); }
} g_registerAtStart;
}  // namespace
