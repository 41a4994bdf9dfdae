// What tests read of the desktop model: the record of shell messages and desktop setting changes.
// Never included by engine code.
#pragma once

#include <windef.h>

#include <string>
#include <vector>

namespace platform {

// One line of "Desktop.txt" in this user's state folder: the writing process, then
//   "0x52C"      "<wParam> <lParam>"      a message 0x52C to "Progman"
//   "wallpaper"  "<path>"                 SPI_SETDESKWALLPAPER
//   "color"      "<index> 0x<COLORREF>"   SetSysColors of COLOR_BACKGROUND (hex digits BBGGRR)
struct DesktopRecord {
  DWORD processId = 0;
  std::string kind;
  std::string text;
};
std::string DesktopRecordPath();
std::vector<DesktopRecord> ReadDesktopRecords();

}  // namespace platform
