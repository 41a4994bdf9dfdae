// The display lists of the settings dialog as data: the monitor, display-mode and aspect-ratio lists'
// items and selections, and what choosing in them writes to the settings tree. The dialog's handlers
// put these into their controls.
#include "settings/SettingsDlg.h"

#include "engine/core/Log.h"
#include "engine/core/Translation.h"

// Monitor items carry their index. When there are two or more monitors and the first adapter's
// group has two or more adapters, a second set follows carrying index + 1000 for multi-monitor
// mode, so monitor 1 becomes 1001. ChooseMonitor decodes the same numbers.
MonitorListContent CSettingsDlg::GetMonitorListContent() {
  MonitorListContent content;
  content.blankChecked = IntEntry("ShowBlackScreens") != 0;
  content.listEnabled = content.blankEnabled = m_dwNumMonitors > 1;
  const int current = IntEntry("CurMonitor");
  for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
    content.list.items.push_back({m_Monitors[i].szMonitorString, DWORD_PTR(i)});
    if (int(i) == current) content.list.selected = int(i);
  }
  if (m_dwNumMonitors >= 2 && m_d3dCaps.NumberOfAdaptersInGroup >= 2) {
    const std::string format = Translate("Multi-monitor: %s master");
    const bool multi = IntEntry("EnableMultiMonitorMode") != 0;
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
      content.list.items.push_back({FormatString(format.c_str(), m_Monitors[i].szMonitorString), DWORD_PTR(i + 1000)});
      // In multi-monitor mode, the multi item of the current monitor overrides the plain
      // selection, and the blank-screens box is disabled.
      if (multi && int(i) == current) {
        content.list.selected = int(content.list.items.size()) - 1;
        content.blankEnabled = false;
      }
    }
  }
  return content;
}

ModeListContent CSettingsDlg::GetModeListContent() {
  ModeListContent content;
  const int monitor = IntEntry("CurMonitor");
  content.useDesktop = ReadMonitorInt("UseDesktopRes", monitor) != 0;
  // The monitor number doubles as the adapter index, since EnumerateDisplays fills both arrays in
  // step.
  if (monitor < 0 || DWORD(monitor) >= m_dwNumAdapters) return content;
  // With the desktop box checked, the target is the desktop mode, so that mode is selected when
  // the list has it. A target with no match selects the first mode.
  const UINT selection = FindModeIndex(UINT(monitor), GetTargetMode(monitor));
  const DeviceEntry& device = m_Adapters[monitor].devices[0];
  for (DWORD i = 0; i < device.dwNumModes; ++i) {
    // "%ld" of 32-bit values, as the list has always shown them.
    content.list.items.push_back({FormatString("%ld x %ld", long(int32_t(device.modes[i].Width)),
                                               long(int32_t(device.modes[i].Height))),
                                  DWORD_PTR(i)});
    if (i == selection) content.list.selected = int(i);
  }
  return content;
}

ComboContent CSettingsDlg::GetAspectRatioContent() {
  static const struct {
    const char* text;
    int code;
  } kRatios[] = {
      {"5:4 (most LCDs 17-19\")", 0},      {"4:3 (CRT, most LCDs 15, 20-21\")", 1},
      {"16:9 (widescreen LCDs)", 2},       {"16:10 (most widescreen LCDs)", 3},
      {"21:9 (ultra widescreen LCDs)", 5}, {"Autodetect", 4},
  };
  ComboContent content;
  const int stored = IntEntry("MonitorAspectRatio");
  content.selected = 0;  // a code that is none of the six shows the first; the entry stays
  // Codes are not in display order: Autodetect keeps code 4 though it is listed last, and the item
  // data is the code, not the position.
  for (const auto& ratio : kRatios) {
    if (ratio.code == stored) content.selected = int(content.items.size());
    content.items.push_back({Translate(ratio.text), DWORD_PTR(ratio.code)});
  }
  return content;
}

bool CSettingsDlg::ChooseMonitor(DWORD_PTR itemData) {
  // Item data of 1000 or more is a multi-monitor item. Returns true for a single-monitor choice,
  // matching the blank-screens box being enabled only then.
  const bool multi = itemData >= 1000;
  m_Settings.Get("EnableMultiMonitorMode") = NodeValue::FromInt(multi ? 1 : 0);
  m_Settings.Get("CurMonitor") = NodeValue::FromInt(int(multi ? itemData - 1000 : itemData));
  return !multi;
}

void CSettingsDlg::ChooseMode(DWORD_PTR itemData) {
  const int monitor = IntEntry("CurMonitor");
  if (monitor < 0 || DWORD(monitor) >= m_dwNumAdapters) return;
  DeviceEntry& device = m_Adapters[monitor].devices[0];
  // Item data outside the device's modes changes nothing.
  if (itemData >= device.dwNumModes) return;
  device.dwCurrentMode = DWORD(itemData);
  const ModeEntry& mode = device.modes[itemData];
  WriteMonitorInt("ModeWidth", monitor, int(mode.Width));
  WriteMonitorInt("ModeHeight", monitor, int(mode.Height));
  WriteMonitorInt("ModeFormat", monitor, int(mode.Format));
}

// The entry is written even for a monitor outside the list. Returns the mode index to select: the
// desktop mode's index when checked, the device's current mode otherwise, or -1 for an
// out-of-range monitor.
int CSettingsDlg::SetUseDesktopResolution(bool checked) {
  const int monitor = IntEntry("CurMonitor");
  WriteMonitorInt("UseDesktopRes", monitor, checked ? 1 : 0);
  if (monitor < 0 || DWORD(monitor) >= m_dwNumAdapters) return -1;
  const AdapterEntry& adapter = m_Adapters[monitor];
  return checked ? int(FindModeIndex(UINT(monitor), adapter.d3ddmDesktop)) : int(adapter.devices[0].dwCurrentMode);
}
