// Test reading of the tray and menu records: what Shell_NotifyIconA and TrackPopupMenu did headless
// (or, for menus, under the answer "menu.answer"). Never included by engine code.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

struct TrayRecord {
  DWORD processId = 0;
  DWORD message = 0;  // NIM_ADD, NIM_MODIFY, NIM_DELETE
  BOOL result = FALSE;
  HWND window = nullptr;
  UINT id = 0;
  UINT flags = 0;
  UINT callbackMessage = 0;
  bool hasIcon = false;
  std::string tip;
  std::string info;
  std::string infoTitle;
  DWORD infoFlags = 0;
  UINT timeout = 0;
};
std::string TrayRecordPath();  // UserStateFolder()/"Tray.txt"
std::vector<TrayRecord> ReadTrayRecords();

struct MenuItemRecord {
  UINT flags = 0;
  UINT_PTR id = 0;
  std::string text;
};
struct MenuRecord {
  DWORD processId = 0;
  UINT trackFlags = 0;
  int answer = 0;
  std::vector<MenuItemRecord> items;
};
std::string MenuRecordPath();  // UserStateFolder()/"Menus.txt"
std::vector<MenuRecord> ReadMenuRecords();

}  // namespace platform
