// Popup menus: CreatePopupMenu, AppendMenuA, DestroyMenu, TrackPopupMenu. On X11 the menu is a GTK
// popup at the pointer, shown on the process's GTK thread; headless, or when the answer "menu.answer"
// is set, the items are appended to UserStateFolder()/"Menus.txt" and the answer (default 0) is the
// chosen command (<lumivale/tray_testhooks.h> reads the file back).
#pragma once

#include <windef.h>

#define MF_STRING 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_SEPARATOR 0x00000800L

#define TPM_LEFTALIGN 0x0000L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

HMENU CreatePopupMenu();
BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
BOOL DestroyMenu(HMENU hMenu);
// With TPM_RETURNCMD: the chosen item's id, 0 when the menu was dismissed.
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd, const RECT* prcRect);
