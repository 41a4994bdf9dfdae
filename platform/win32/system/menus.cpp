// Popup menus. A menu is a list of items behind its handle. TrackPopupMenu, headless or when the
// answer "menu.answer" is set, records the items in UserStateFolder()/"Menus.txt" and answers that
// command (default 0, as a dismissed menu). On X11 without the answer no popup is shown yet: the call
// is recorded and answers 0.
#include <windows.h>
#include <lumivale/paths.h>
#include <lumivale/tray_testhooks.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win32/system/answers.h"
#include "platform/win32/system/tray_records.h"

namespace platform {

namespace {

// Process-wide table of menus, each handle mapped to its items in append order; the one lock
// guards both the map and the handle counter, since any thread may create, fill, track or destroy
// a menu.
struct Menus {
  std::mutex lock;
  std::map<uintptr_t, std::vector<MenuItemRecord>> menus;
  // Each new menu takes this value and increments it, so the first handle is 0x4D000 and the next
  // 0x4D001; a handle is never issued twice in a process, even after DestroyMenu.
  uintptr_t next = 0x4D000;  // handles of their own range
};
// Allocated once and never deleted, so no destructor runs on the table at exit.
Menus& TheMenus() {
  static Menus* menus = new Menus();
  return *menus;
}

}  // namespace

std::string MenuRecordPath() { return UserStateFolder() + "/Menus.txt"; }

// Reads back the lines TrackPopupMenu appends: process id, track flags, answer and item count,
// then three fields for each item (flags, id, escaped text).
std::vector<MenuRecord> ReadMenuRecords() {
  std::vector<MenuRecord> out;
  for (const std::vector<std::string>& f : records::ReadLines(MenuRecordPath())) {
    if (f.size() < 4) continue;
    MenuRecord r;
    r.processId = DWORD(std::strtoul(f[0].c_str(), nullptr, 10));
    r.trackFlags = UINT(std::strtoul(f[1].c_str(), nullptr, 10));
    r.answer = int(std::strtol(f[2].c_str(), nullptr, 10));
    const size_t count = std::strtoul(f[3].c_str(), nullptr, 10);
    // A line whose field count disagrees with its own item count is skipped whole; a count of 2
    // needs exactly 10 fields.
    if (f.size() != 4 + 3 * count) continue;
    for (size_t i = 0; i < count; ++i) {
      MenuItemRecord item;
      item.flags = UINT(std::strtoul(f[4 + 3 * i].c_str(), nullptr, 10));
      item.id = UINT_PTR(std::strtoull(f[5 + 3 * i].c_str(), nullptr, 10));
      item.text = records::Unescape(f[6 + 3 * i]);
      r.items.push_back(item);
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace platform

using platform::TheMenus;

HMENU CreatePopupMenu() {
  platform::Menus& menus = TheMenus();
  std::lock_guard<std::mutex> lock(menus.lock);
  const uintptr_t handle = menus.next++;
  // operator[] inserts an empty item list, so the handle is valid for AppendMenuA and
  // TrackPopupMenu before any item is added.
  menus.menus[handle];
  return reinterpret_cast<HMENU>(handle);
}

BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  platform::Menus& menus = TheMenus();
  std::lock_guard<std::mutex> lock(menus.lock);
  auto found = menus.menus.find(reinterpret_cast<uintptr_t>(hMenu));
  if (found == menus.menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  platform::MenuItemRecord item;
  item.flags = uFlags;
  // A separator is stored with id 0 and empty text whatever the caller passed; a null text on an
  // ordinary item is stored as empty.
  item.id = (uFlags & MF_SEPARATOR) ? 0 : uIDNewItem;
  item.text = (uFlags & MF_SEPARATOR) || !lpNewItem ? "" : lpNewItem;
  found->second.push_back(item);
  return TRUE;
}

BOOL DestroyMenu(HMENU hMenu) {
  platform::Menus& menus = TheMenus();
  std::lock_guard<std::mutex> lock(menus.lock);
  // erase returns 0 for an unknown or already destroyed handle.
  if (menus.menus.erase(reinterpret_cast<uintptr_t>(hMenu)) == 0) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int, int, int, HWND, const RECT*) {
  std::vector<platform::MenuItemRecord> items;
  {
    platform::Menus& menus = TheMenus();
    std::lock_guard<std::mutex> lock(menus.lock);
    auto found = menus.menus.find(reinterpret_cast<uintptr_t>(hMenu));
    if (found == menus.menus.end()) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return FALSE;
    }
    // The items are copied and the lock is released before the answer lookup and the file append,
    // so other menu calls do not wait on that work.
    items = found->second;
  }
  int answer = int(platform::AnswerNumber("menu.answer", 0));
  // Only an enabled item can be chosen.
  bool choosable = false;
  // The answer survives only if some item with that id has none of the separator, disabled or
  // grayed flags; an answer of 7 naming only a grayed item 7 becomes 0.
  for (const platform::MenuItemRecord& item : items)
    choosable = choosable || (!(item.flags & (MF_SEPARATOR | MF_DISABLED | MF_GRAYED)) && int(item.id) == answer);
  if (!choosable) answer = 0;

  char head[64];
  // The answer recorded is the one after that check, so the record shows what the caller received.
  std::snprintf(head, sizeof head, "%u\t%u\t%d\t%zu", unsigned(GetCurrentProcessId()), uFlags, answer, items.size());
  std::string line = head;
  for (const platform::MenuItemRecord& item : items) {
    char fields[48];
    std::snprintf(fields, sizeof fields, "\t%u\t%llu\t", item.flags, static_cast<unsigned long long>(item.id));
    line += fields + platform::records::Escape(item.text);
  }
  platform::records::AppendLine(platform::MenuRecordPath(), line, "menu");
  // With TPM_RETURNCMD the command id itself is returned, 0 when dismissed; otherwise only whether
  // an item was chosen.
  return (uFlags & TPM_RETURNCMD) ? BOOL(answer) : BOOL(answer != 0);
}
