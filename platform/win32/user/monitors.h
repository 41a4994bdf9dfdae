// The display devices and monitors of this process (platform-internal).
//
// One list per process, taken from the window back end at first use: X11 gives RandR 1.5 monitors
// (else CRTCs, else the screen), headless $LUMIVALE_MONITORS. The Direct3D layer builds its default
// adapters from the entries that are attached and not mirroring, one adapter each, in this order.
#pragma once

#include <windef.h>

#include <string>
#include <vector>

namespace platform {

struct DisplayMonitor {
  std::string deviceName;     // "\\.\DISPLAYn", n from 1 in list order
  std::string deviceString;   // the adapter's description
  std::string deviceId;       // the adapter's PnP hardware id ("PCI\VEN_...")
  std::string monitorName;    // "\\.\DISPLAYn\Monitor0"; empty when no monitor is attached
  std::string monitorString;  // the monitor's description
  std::string monitorId;      // "MONITOR\<key>\...": EDID's maker and product code, else "LMV<nnnn>"
  std::string edidName;       // the name the monitor's EDID gives; empty when none
  bool hasEdid = false;       // the monitor's key comes from its EDID
  RECT rect = {0, 0, 0, 0};   // desktop coordinates: the primary monitor's top-left corner is 0, 0
  UINT refresh = 60;          // Hz; 60 when the mode tells none
  UINT bitsPerPixel = 32;
  bool attached = true;       // part of the desktop
  bool primary = false;
  bool mirroring = false;     // a mirroring driver: never a monitor of its own
  HMONITOR handle = nullptr;  // attached and not mirroring: 1, 2, ... in list order; else null

  // DISPLAY_DEVICE_* flags of the display device.
  DWORD StateFlags() const;
};

// What a back end found, in its own coordinates.
struct RawMonitor {
  RECT rect = {0, 0, 0, 0};
  UINT refresh = 0;  // 0: unknown (becomes 60)
  bool primary = false;
  bool attached = true;
  bool mirroring = false;
  std::string name;  // the back end's name for it (an X11 output or monitor name), for the description
  std::vector<unsigned char> edid;  // the monitor's EDID as the back end read it; empty when none
};

// The display list for raw monitors: the primary is the one marked so, else the first attached one
// that is not mirroring; every rectangle is shifted so that the primary starts at 0, 0. *origin gets
// the back end's coordinates of that corner. An empty input gives one 1024 x 768 monitor at 60 Hz.
std::vector<DisplayMonitor> BuildDisplayList(const std::vector<RawMonitor>& raw, POINT* origin);

// Parses the $LUMIVALE_MONITORS syntax (see docs/architecture.md); false with a message naming the
// bad entry.
bool ParseMonitorSpec(const std::string& spec, std::vector<RawMonitor>* monitors, std::string* error);

// The list of this process.
std::vector<DisplayMonitor> DisplayMonitors();
// Tests: the list made of these raw monitors, as SetTestMonitors makes it of a spec (which returns to
// the back end's list).
void SetTestRawMonitors(const std::vector<RawMonitor>& raw);
// Back-end coordinates of the desktop's 0, 0.
POINT DesktopOrigin();
// The attached monitor of `handle`; false when there is none.
bool FindMonitor(HMONITOR handle, DisplayMonitor* monitor);

}  // namespace platform
