// Display devices and monitors.
//
//   1. the display list        BuildDisplayList, ParseMonitorSpec ($LUMIVALE_MONITORS), DisplayMonitors
//   2. display devices         EnumDisplayDevicesA, EnumDisplaySettingsA
//   3. monitors                MonitorFromRect / Point / Window, GetMonitorInfoA
//
// $LUMIVALE_MONITORS: entries separated by ';' (or ','), each
//     <width>x<height>[@<hertz>][<sign><x><sign><y>][:primary|:detached|:mirror ...]
// e.g. "1920x1080@60;1280x1024@75+1920+0" or "1024x768:primary;800x600-800+0". Without a position an
// attached monitor stands right of the one before it. Positions are desktop coordinates; they are
// shifted so that the primary monitor starts at 0, 0.
#include "platform/win32/user/window_backend.h"
#include "platform/win32/user/edid.h"

#include <lumivale/user_testhooks.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <strings.h>

namespace platform {

// Maps the three booleans onto the DISPLAY_DEVICE state bits that EnumDisplayDevicesA reports for
// an adapter-level entry; any combination may be set.
DWORD DisplayMonitor::StateFlags() const {
  DWORD flags = 0;
  if (attached) flags |= DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  if (primary) flags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
  if (mirroring) flags |= DISPLAY_DEVICE_MIRRORING_DRIVER;
  return flags;
}

// ---- 1. the display list ----

namespace {

// Caps entries twice: ParseMonitorSpec rejects a spec with more than 16 entries, and
// BuildDisplayList cuts longer input down to 16.
constexpr size_t kMaxMonitors = 16;
// Used when $LUMIVALE_MONITORS is unset, empty or malformed; it parses to one attached monitor at
// 0, 0, 1024 by 768, at 60 Hz.
const char kDefaultSpec[] = "1024x768@60";

// Only attached, non-mirroring entries get a handle, count as attached and may be the primary.
bool MakesMonitor(const RawMonitor& raw) { return raw.attached && !raw.mirroring; }

// A decimal number at `*text`; moves past it.
bool ReadNumber(const char** text, long* value, long low, long high) {
  // A leading digit is required, so a sign, a space or empty text fails here instead of being
  // accepted by strtol; on success the pointer is left at the first non-digit, e.g. "1920x1080"
  // leaves it at 'x' with 1920.
  const char* start = *text;
  if (!(**text >= '0' && **text <= '9')) return false;
  char* end;
  *value = std::strtol(start, &end, 10);
  *text = end;
  // The pointer has already moved when the range check fails; an overflowing number clamps to
  // LONG_MAX and fails the range.
  return *value >= low && *value <= high;
}

// Parts must come in order: size, optional @hertz, optional position, then flags, and nothing may
// follow. Without a position the rect is 0, 0, width, height, so right and bottom hold the size
// that the layout step in ParseMonitorSpec reads back.
bool ParseEntry(const std::string& entry, RawMonitor* monitor, bool* hasPosition) {
  const char* p = entry.c_str();
  long width, height, value;
  if (!ReadNumber(&p, &width, 1, 16384) || *p++ != 'x' || !ReadNumber(&p, &height, 1, 16384)) return false;
  monitor->rect = {0, 0, LONG(width), LONG(height)};
  if (*p == '@') {
    ++p;
    if (!ReadNumber(&p, &value, 1, 1000)) return false;
    monitor->refresh = UINT(value);
  }
  *hasPosition = false;
  // Both coordinates need an explicit sign; "800x600-800+0" gives x = -800, y = 0 and the rect
  // {-800, 0, 0, 600}.
  if (*p == '+' || *p == '-') {
    long x, y;
    bool negative = *p++ == '-';
    if (!ReadNumber(&p, &x, 0, 65535)) return false;
    if (negative) x = -x;
    // A missing second sign fails the whole entry rather than leaving y at zero.
    if (*p != '+' && *p != '-') return false;
    negative = *p++ == '-';
    if (!ReadNumber(&p, &y, 0, 65535)) return false;
    if (negative) y = -y;
    monitor->rect = {LONG(x), LONG(y), LONG(x + width), LONG(y + height)};
    *hasPosition = true;
  }
  // Flags may repeat; each runs to the next ':' or the end, so a trailing ':' yields an empty
  // flag, which is unknown and fails.
  while (*p == ':') {
    ++p;
    const char* end = p;
    while (*end && *end != ':') ++end;
    std::string flag(p, end);
    if (flag == "primary")
      monitor->primary = true;
    else if (flag == "detached")
      monitor->attached = false;
    else if (flag == "mirror")
      monitor->mirroring = true;
    else
      return false;
    p = end;
  }
  // Leftover text such as "1024x768 60" fails the entry.
  return *p == '\0';
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
  // Only spaces and tabs are trimmed; an all-blank entry becomes "".
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

}  // namespace

bool ParseMonitorSpec(const std::string& spec, std::vector<RawMonitor>* monitors, std::string* error) {
  std::vector<RawMonitor> list;
  std::vector<bool> positioned;
  size_t pos = 0;
  // Running while pos <= size still visits the text after the last separator; empty pieces from
  // ";;" or a trailing ';' are skipped, and pos = end + 1 passes the size once the last piece is
  // taken.
  while (pos <= spec.size()) {
    size_t end = spec.find_first_of(";,", pos);
    if (end == std::string::npos) end = spec.size();
    std::string entry = Trim(spec.substr(pos, end - pos));
    pos = end + 1;
    if (entry.empty()) continue;
    RawMonitor monitor;
    bool hasPosition;
    if (!ParseEntry(entry, &monitor, &hasPosition)) {
      *error = "malformed entry \"" + entry + "\"";
      return false;
    }
    list.push_back(monitor);
    positioned.push_back(hasPosition);
  }
  if (list.empty()) {
    *error = "no monitor";
    return false;
  }
  // Every entry counts toward the limit, detached and mirroring ones included.
  if (list.size() > kMaxMonitors) {
    *error = "more than " + std::to_string(kMaxMonitors) + " monitors";
    return false;
  }
  // A primary flag is only valid on an entry that makes a monitor, and at least one such entry
  // must exist.
  int primaries = 0, attached = 0;
  for (const RawMonitor& monitor : list) {
    if (monitor.primary) {
      ++primaries;
      if (!MakesMonitor(monitor)) {
        *error = "the primary monitor must be attached and not mirroring";
        return false;
      }
    }
    if (MakesMonitor(monitor)) ++attached;
  }
  if (primaries > 1 || attached == 0) {
    *error = primaries > 1 ? "more than one primary monitor" : "no attached monitor";
    return false;
  }
  // Attached monitors without a position line up left to right.
  LONG nextX = 0, nextY = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    RawMonitor& monitor = list[i];
    // Example "1920x1080;1280x1024": the first gets {0, 0, 1920, 1080} and moves nextX to 1920, so
    // the second gets {1920, 0, 3200, 1024}. An unpositioned mirroring monitor is placed at the
    // next spot but does not advance it; detached ones stay at 0, 0.
    if (!positioned[i] && monitor.attached) {
      LONG width = monitor.rect.right, height = monitor.rect.bottom;
      monitor.rect = {nextX, nextY, nextX + width, nextY + height};
    }
    // A positioned monitor also moves the next spot to its right edge, so later unpositioned
    // monitors follow it.
    if (monitor.attached && !monitor.mirroring) {
      nextX = monitor.rect.right;
      nextY = monitor.rect.top;
    }
  }
  *monitors = list;
  // The output vector is written only on success; on failure it keeps its previous contents and
  // only the error text is set.
  return true;
}

// The primary is the first flagged primary that makes a monitor, else the first entry that makes
// one, else the whole input is replaced by one default 1024 by 768 monitor. Its top-left becomes
// the origin and every rect is shifted by it: with a primary at 1920, 0, a monitor at 0, 0 ends up
// at -1920, 0.
std::vector<DisplayMonitor> BuildDisplayList(const std::vector<RawMonitor>& input, POINT* origin) {
  std::vector<RawMonitor> raw = input;
  size_t primary = raw.size();
  for (size_t i = 0; i < raw.size() && primary == raw.size(); ++i)
    if (raw[i].primary && MakesMonitor(raw[i])) primary = i;
  for (size_t i = 0; i < raw.size() && primary == raw.size(); ++i)
    if (MakesMonitor(raw[i])) primary = i;
  if (primary == raw.size()) {  // nothing to show on: the one default monitor
    raw.assign(1, RawMonitor());
    raw[0].rect = {0, 0, 1024, 768};
    primary = 0;
  }
  if (raw.size() > kMaxMonitors) raw.resize(kMaxMonitors);
  *origin = {raw[primary].rect.left, raw[primary].rect.top};

  std::vector<DisplayMonitor> list;
  // Handles start at 1, so no monitor gets a null handle, and only entries that make a monitor
  // consume one, numbering them 1..n in list order.
  uintptr_t nextHandle = 1;
  for (size_t i = 0; i < raw.size(); ++i) {
    const RawMonitor& from = raw[i];
    DisplayMonitor monitor;
    char text[128];
    // Device names count every entry, detached ones included, from DISPLAY1 upward.
    std::snprintf(text, sizeof text, "\\\\.\\DISPLAY%u", unsigned(i + 1));
    monitor.deviceName = text;
    monitor.deviceString = "Lumivale Display Adapter";
    monitor.deviceId = "PCI\\VEN_10DE&DEV_0402&SUBSYS_00000000&REV_A1";
    monitor.rect = {from.rect.left - origin->x, from.rect.top - origin->y, from.rect.right - origin->x,
                    from.rect.bottom - origin->y};
    // A refresh of 0, meaning none was given, is reported as 60.
    monitor.refresh = from.refresh ? from.refresh : 60;
    monitor.attached = from.attached;
    monitor.mirroring = from.mirroring;
    monitor.primary = i == primary;
    if (MakesMonitor(from)) {
      // Only entries that make a monitor get a monitor name; EnumDisplayDevicesA refuses the
      // monitor level when it is empty.
      monitor.monitorName = monitor.deviceName + "\\Monitor0";
      monitor.monitorString = from.name.empty() ? "Generic PnP Monitor" : "Generic PnP Monitor (" + from.name + ")";
      EdidIdentity identity;
      // With valid EDID data its key and name are used; otherwise the key is "LMV" plus the
      // one-based entry number, e.g. LMV0002 for the second entry, while the id's trailing number
      // is zero-based.
      monitor.hasEdid = ParseEdid(from.edid.data(), from.edid.size(), &identity);
      if (monitor.hasEdid) {
        monitor.edidName = identity.name;
      } else {
        std::snprintf(text, sizeof text, "LMV%04u", unsigned(i + 1));
        identity.key = text;
      }
      std::snprintf(text, sizeof text, "MONITOR\\%s\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\%04u",
                    identity.key.c_str(), unsigned(i));
      monitor.monitorId = text;
      monitor.handle = reinterpret_cast<HMONITOR>(nextHandle++);
    }
    list.push_back(monitor);
  }
  return list;
}

namespace {

// The real list is built once, on first use, from the back end. While overridden is set, the test
// list and origin are returned instead, and clearing the override goes back to the cached list
// without rebuilding it. Every field is guarded by lock.
struct MonitorCache {
  std::mutex lock;
  bool ready = false;
  std::vector<DisplayMonitor> list;
  POINT origin = {0, 0};
  bool overridden = false;
  std::vector<DisplayMonitor> testList;
  POINT testOrigin = {0, 0};
};

MonitorCache& Cache() {
  // Never deleted, so the cache stays usable while the process exits.
  static MonitorCache* cache = new MonitorCache;
  return *cache;
}

// Callers hold cache.lock; once ready, later changes reported by the back end are not picked up.
void Fill(MonitorCache& cache) {
  if (cache.ready) return;
  cache.list = BuildDisplayList(Backend().QueryMonitors(), &cache.origin);
  cache.ready = true;
}

}  // namespace

// Returns a copy, so callers iterate without holding the lock.
std::vector<DisplayMonitor> DisplayMonitors() {
  MonitorCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.lock);
  if (cache.overridden) return cache.testList;
  Fill(cache);
  return cache.list;
}

POINT DesktopOrigin() {
  MonitorCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.lock);
  if (cache.overridden) return cache.testOrigin;
  Fill(cache);
  return cache.origin;
}

// A null handle never matches, and detached or mirroring entries are skipped because no handle was
// given to them.
bool FindMonitor(HMONITOR handle, DisplayMonitor* monitor) {
  if (!handle) return false;
  for (const DisplayMonitor& candidate : DisplayMonitors()) {
    if (candidate.handle == handle) {
      *monitor = candidate;
      return true;
    }
  }
  return false;
}

// Monitors of the headless back end: $LUMIVALE_MONITORS, or the default when unset or malformed.
std::vector<RawMonitor> HeadlessMonitors() {
  // An empty value is treated like an unset one; a malformed one is reported on stderr and
  // replaced by the default.
  const char* spec = std::getenv("LUMIVALE_MONITORS");
  std::vector<RawMonitor> monitors;
  std::string error;
  if (spec && *spec) {
    if (ParseMonitorSpec(spec, &monitors, &error)) return monitors;
    std::fprintf(stderr, "window layer: LUMIVALE_MONITORS \"%s\": %s; using \"%s\"\n", spec, error.c_str(),
                 kDefaultSpec);
  }
  ParseMonitorSpec(kDefaultSpec, &monitors, &error);
  return monitors;
}

bool SetTestMonitors(const char* spec) {
  MonitorCache& cache = Cache();
  // A null spec only clears the override; the cached real list is kept.
  if (!spec) {
    std::lock_guard<std::mutex> lock(cache.lock);
    cache.overridden = false;
    return true;
  }
  std::vector<RawMonitor> raw;
  std::string error;
  // A malformed spec returns false and leaves any current override in place.
  if (!ParseMonitorSpec(spec, &raw, &error)) return false;
  SetTestRawMonitors(raw);
  return true;
}

void SetTestRawMonitors(const std::vector<RawMonitor>& raw) {
  MonitorCache& cache = Cache();
  POINT origin;
  // The list is built before taking the lock, so the lock is held only for the swap.
  std::vector<DisplayMonitor> list = BuildDisplayList(raw, &origin);
  std::lock_guard<std::mutex> lock(cache.lock);
  cache.testList = list;
  cache.testOrigin = origin;
  cache.overridden = true;
}

}  // namespace platform

using namespace platform;

// ---- 2. display devices -------------------------------------------------------------------------------

namespace {

void CopyText(CHAR* field, size_t size, const std::string& text) {
  // Truncates to size - 1 characters and always terminates; size must be at least 1.
  size_t count = std::min(text.size(), size - 1);
  memcpy(field, text.data(), count);
  field[count] = '\0';
}

bool FindDevice(LPCSTR name, DisplayMonitor* out) {
  for (const DisplayMonitor& monitor : DisplayMonitors()) {
    // A null name selects the primary; names compare without regard to case.
    if (name ? strcasecmp(monitor.deviceName.c_str(), name) == 0 : monitor.primary) {
      *out = monitor;
      return true;
    }
  }
  return false;
}

}  // namespace

BOOL EnumDisplayDevicesA(LPCSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEA lpDisplayDevice, DWORD) {
  // With no device name, entries are enumerated by index over all entries, detached ones included.
  // With an adapter name, only index 0 is valid and the call describes that adapter's monitor,
  // failing for entries that make no monitor.
  if (!lpDisplayDevice || lpDisplayDevice->cb < sizeof(DWORD)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DISPLAY_DEVICEA device;
  memset(&device, 0, sizeof device);
  if (!lpDevice) {
    std::vector<DisplayMonitor> list = DisplayMonitors();
    if (iDevNum >= list.size()) return FALSE;
    const DisplayMonitor& monitor = list[iDevNum];
    CopyText(device.DeviceName, sizeof device.DeviceName, monitor.deviceName);
    CopyText(device.DeviceString, sizeof device.DeviceString, monitor.deviceString);
    device.StateFlags = monitor.StateFlags();
    CopyText(device.DeviceID, sizeof device.DeviceID, monitor.deviceId);
    char key[128];
    // The key's trailing number is the zero-based index, written as four digits.
    std::snprintf(key, sizeof key,
                  "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\"
                  "{4C564D31-0000-0000-0000-000000000000}\\%04u",
                  unsigned(iDevNum));
    CopyText(device.DeviceKey, sizeof device.DeviceKey, key);
  } else {
    DisplayMonitor monitor;
    if (!FindDevice(lpDevice, &monitor) || iDevNum != 0 || monitor.monitorName.empty()) return FALSE;
    CopyText(device.DeviceName, sizeof device.DeviceName, monitor.monitorName);
    CopyText(device.DeviceString, sizeof device.DeviceString, monitor.monitorString);
    device.StateFlags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
    CopyText(device.DeviceID, sizeof device.DeviceID, monitor.monitorId);
  }
  // Only the fields the caller's size covers.
  DWORD size = std::min<DWORD>(lpDisplayDevice->cb, sizeof device);
  // The first DWORD, the caller's cb, is skipped so it is kept; a cb of 4 copies nothing, and a cb
  // larger than the structure copies only the structure.
  memcpy(reinterpret_cast<BYTE*>(lpDisplayDevice) + sizeof(DWORD), reinterpret_cast<BYTE*>(&device) + sizeof(DWORD),
         size - sizeof(DWORD));
  return TRUE;
}

BOOL EnumDisplaySettingsA(LPCSTR lpszDeviceName, DWORD iModeNum, DEVMODEA* lpDevMode) {
  if (!lpDevMode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DisplayMonitor monitor;
  if (!FindDevice(lpszDeviceName, &monitor) || !monitor.attached) return FALSE;
  // Mode 0 and the current and registry settings all describe the same single mode; every other
  // index fails.
  if (iModeNum != ENUM_CURRENT_SETTINGS && iModeNum != ENUM_REGISTRY_SETTINGS && iModeNum != 0) return FALSE;
  // dmDriverExtra is saved before the memset and restored, while dmSize is set to this structure's
  // size.
  WORD driverExtra = lpDevMode->dmDriverExtra;
  memset(lpDevMode, 0, sizeof *lpDevMode);
  CopyText(reinterpret_cast<CHAR*>(lpDevMode->dmDeviceName), sizeof lpDevMode->dmDeviceName, monitor.deviceName);
  lpDevMode->dmSpecVersion = 0x0401;
  lpDevMode->dmSize = sizeof *lpDevMode;
  lpDevMode->dmDriverExtra = driverExtra;
  lpDevMode->dmFields =
      DM_POSITION | DM_DISPLAYORIENTATION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS |
      DM_DISPLAYFREQUENCY;
  lpDevMode->dmPosition = {monitor.rect.left, monitor.rect.top};
  lpDevMode->dmLogPixels = 96;
  lpDevMode->dmBitsPerPel = monitor.bitsPerPixel;
  lpDevMode->dmPelsWidth = DWORD(monitor.rect.right - monitor.rect.left);
  lpDevMode->dmPelsHeight = DWORD(monitor.rect.bottom - monitor.rect.top);
  lpDevMode->dmDisplayFrequency = monitor.refresh;
  return TRUE;
}

// ---- 3. monitors ---------------------------------------------------------------------------------------

namespace {

// Only DEFAULTTOPRIMARY and DEFAULTTONEAREST pick a monitor; any other flag yields null.
HMONITOR Fallback(const std::vector<DisplayMonitor>& list, DWORD flags, const RECT& rect) {
  if (flags == MONITOR_DEFAULTTOPRIMARY) {
    for (const DisplayMonitor& monitor : list)
      if (monitor.primary) return monitor.handle;
  }
  if (flags == MONITOR_DEFAULTTONEAREST) {
    HMONITOR nearest = nullptr;
    long long best = -1;
    for (const DisplayMonitor& monitor : list) {
      if (!monitor.handle) continue;
      // The per-axis gap is zero when the ranges overlap. For the rect {2000, 0, 2001, 1} and a
      // monitor {0, 0, 1920, 1080}, dx = 80 and dy = 0, giving a distance of 6400. The first
      // monitor with the smallest distance wins ties.
      long long dx = std::max<long long>({0, monitor.rect.left - rect.right, rect.left - monitor.rect.right});
      long long dy = std::max<long long>({0, monitor.rect.top - rect.bottom, rect.top - monitor.rect.bottom});
      long long distance = dx * dx + dy * dy;
      if (best < 0 || distance < best) {
        best = distance;
        nearest = monitor.handle;
      }
    }
    return nearest;
  }
  return nullptr;
}

}  // namespace

HMONITOR MonitorFromRect(LPCRECT lprc, DWORD dwFlags) {
  if (!lprc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<DisplayMonitor> list = DisplayMonitors();
  RECT rect = *lprc;
  // An empty rectangle stands for its corner.
  if (rect.right <= rect.left) rect.right = rect.left + 1;
  // A rect with zero or negative width or height is widened to one unit so it still overlaps the
  // monitor holding that corner.
  if (rect.bottom <= rect.top) rect.bottom = rect.top + 1;
  HMONITOR best = nullptr;
  long long bestArea = 0;
  for (const DisplayMonitor& monitor : list) {
    if (!monitor.handle) continue;
    long long width = std::min(rect.right, monitor.rect.right) - std::max(rect.left, monitor.rect.left);
    long long height = std::min(rect.bottom, monitor.rect.bottom) - std::max(rect.top, monitor.rect.top);
    // The largest overlap wins; the strict comparison keeps the earlier monitor on equal areas.
    if (width > 0 && height > 0 && width * height > bestArea) {
      bestArea = width * height;
      best = monitor.handle;
    }
  }
  return best ? best : Fallback(list, dwFlags, rect);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags) {
  RECT rect = {pt.x, pt.y, pt.x + 1, pt.y + 1};
  return MonitorFromRect(&rect, dwFlags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags) {
  RECT rect = {0, 0, 0, 0};
  if (!GetWindowRect(hwnd, &rect)) {
    std::vector<DisplayMonitor> list = DisplayMonitors();
    // When the window rect cannot be read, any flag other than DEFAULTTONULL, DEFAULTTONEAREST
    // included, gives the primary.
    return dwFlags == MONITOR_DEFAULTTONULL ? nullptr : Fallback(list, MONITOR_DEFAULTTOPRIMARY, rect);
  }
  return MonitorFromRect(&rect, dwFlags);
}

BOOL GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi) {
  // Only the two exact structure sizes are accepted.
  if (!lpmi || (lpmi->cbSize != sizeof(MONITORINFO) && lpmi->cbSize != sizeof(MONITORINFOEXA))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DisplayMonitor monitor;
  if (!FindMonitor(hMonitor, &monitor)) {
    SetLastError(ERROR_INVALID_MONITOR_HANDLE);
    return FALSE;
  }
  lpmi->rcMonitor = monitor.rect;
  // The work area equals the whole monitor; nothing is reserved.
  lpmi->rcWork = monitor.rect;
  lpmi->dwFlags = monitor.primary ? MONITORINFOF_PRIMARY : 0;
  if (lpmi->cbSize == sizeof(MONITORINFOEXA)) {
    LPMONITORINFOEXA extended = static_cast<LPMONITORINFOEXA>(lpmi);
    CopyText(extended->szDevice, sizeof extended->szDevice, monitor.deviceName);
  }
  return TRUE;
}
