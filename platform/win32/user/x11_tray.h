// The notification area on X11 (platform-internal): Shell_NotifyIconA's icons in the XEmbed system tray
// of whoever owns "_NET_SYSTEM_TRAY_S<screen>" (x11_tray.cpp), and popup menus as GTK menus
// (menu_gtk.cpp). Both are used only when the window back end is X11.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <lumivale/tray_testhooks.h>

#include <vector>

namespace platform {

// Shell_NotifyIconA's NIM_ADD, NIM_MODIFY and NIM_DELETE on the X11 tray; the call's result. An icon is
// known by (window, id): added once, modified and deleted while known. NIM_ADD fails when no tray
// manager runs. A new manager forgets every icon and posts "TaskbarCreated" to each icon's window and
// to each window whose NIM_ADD found no manager.
bool X11TrayAdd(const NOTIFYICONDATAA& data);
bool X11TrayModify(const NOTIFYICONDATAA& data);
bool X11TrayDelete(const NOTIFYICONDATAA& data);

// A GTK popup menu of `items` at (x, y) (desktop coordinates), aligned by the TPM_* flags of `flags`;
// waits until it closes. The chosen item's id, 0 when dismissed, -1 when GTK cannot start.
int ShowGtkPopupMenu(const std::vector<MenuItemRecord>& items, UINT flags, int x, int y);

}  // namespace platform
