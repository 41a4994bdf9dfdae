// What every window shares: the default window procedure, stock objects, system cursors and icons,
// and the system metrics.
#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/window_backend.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

using namespace platform;

// ---- the default window procedure ---------------------------------------------------------------------

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_NCCREATE:
    case WM_NCACTIVATE:
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command's wParam are masked off, so only the command itself
      // picks the case.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageA(hWnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(hWnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hWnd, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hWnd, SW_RESTORE);
          break;
        default:
          break;  // SC_MONITORPOWER, SC_SCREENSAVE, SC_KEYMENU...: nothing to do on this system
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is the context code, set when Alt is held, so Alt+F4 becomes SC_CLOSE,
      // then WM_CLOSE, which by default destroys the window.
      if (wParam == VK_F4 && (lParam & (1 << 29))) SendMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_PAINT:
      // A null rectangle validates the whole client area, so the pending paint counts as done
      // without drawing anything.
      ValidateRect(hWnd, nullptr);
      return 0;
    case WM_ERASEBKGND:
      // Nothing is painted here; the answer only reports whether the class has a background brush.
      return GetClassLongPtrA(hWnd, GCLP_HBRBACKGROUND) ? 1 : 0;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_SETCURSOR: {
      // A child asks its parent first; over the client area the class cursor is set.
      HWND parent = (GetWindowLongA(hWnd, GWL_STYLE) & WS_CHILD) ? GetParent(hWnd) : nullptr;
      // A parent that answers TRUE ends the search, so its cursor wins over the child's class
      // cursor.
      if (parent && SendMessageA(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (LOWORD(lParam) == HTCLIENT) {
        HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(hWnd, GCLP_HCURSOR));
        if (cursor) {
          SetCursor(cursor);
          return TRUE;
        }
      }
      return FALSE;
    }
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS* position = reinterpret_cast<const WINDOWPOS*>(lParam);
      // A null WINDOWPOS, or a window whose client rectangle cannot be read, sends neither WM_MOVE
      // nor WM_SIZE.
      if (!position) return 0;
      RECT client;
      if (!GetClientRect(hWnd, &client)) return 0;
      if (!(position->flags & SWP_NOMOVE)) {
        POINT origin = {0, 0};
        ClientToScreen(hWnd, &origin);
        HWND parent = (GetWindowLongA(hWnd, GWL_STYLE) & WS_CHILD) ? GetParent(hWnd) : nullptr;
        // WM_MOVE carries the client origin: screen coordinates for a top-level window, the
        // parent's client coordinates for a child. For example, a child whose client origin is at
        // screen (110, 220) under a parent whose client origin is at (100, 200) reports (10, 20).
        if (parent) ScreenToClient(parent, &origin);
        SendMessageA(hWnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
      }
      if (!(position->flags & SWP_NOSIZE)) {
        // Minimized is checked before the WS_MAXIMIZE style, so a minimized window that was
        // maximized reports SIZE_MINIMIZED.
        WPARAM kind = IsIconic(hWnd) ? SIZE_MINIMIZED
                      : (GetWindowLongA(hWnd, GWL_STYLE) & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                                        : SIZE_RESTORED;
        // The client rectangle starts at 0,0, so its right and bottom are the width and height.
        SendMessageA(hWnd, WM_SIZE, kind, MAKELPARAM(client.right, client.bottom));
      }
      return 0;
    }
    case WM_SETTEXT:
      return SetWindowTextA(hWnd, reinterpret_cast<LPCSTR>(lParam));
    case WM_GETTEXT:
      // A buffer size of zero or less, or a null buffer, copies nothing and returns 0.
      if (int(wParam) <= 0 || !lParam) return 0;
      return GetWindowTextA(hWnd, reinterpret_cast<LPSTR>(lParam), int(wParam));
    case WM_GETTEXTLENGTH:
      return GetWindowTextLengthA(hWnd);
    default:
      return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // A null previous procedure answers 0 instead of being called.
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// ---- stock objects, cursors, icons -------------------------------------------------------------------

HGDIOBJ GetStockObject(int i) {
  // Brushes 0-5, pens 6-8, fonts and the palette 10-19: fixed values, as the system's stock objects are.
  if (i < 0 || i > 19 || i == 9) return nullptr;
  // Each index is 4 apart from the one before it. Index 0 gives 0x01900010 and index 5 gives
  // 0x01900024, so every stock object keeps one fixed value.
  return reinterpret_cast<HGDIOBJ>(uintptr_t(0x01900010) + uintptr_t(i) * 4);
}

HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  constexpr uintptr_t kArrow = 0x10003;
  // Any module instance gets the arrow handle, whatever the name.
  if (hInstance) return reinterpret_cast<HCURSOR>(kArrow);  // module cursors are not drawn here
  if (!IS_INTRESOURCE(lpCursorName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  uintptr_t id = reinterpret_cast<uintptr_t>(lpCursorName);
  // Only the system cursor ids from 32512 to 32651 are known. Anything else fails.
  if (id < 32512 || id > 32651) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The system cursor handles are spaced 2 apart from the arrow. For example, id 32513 gives
  // kArrow + 2.
  return reinterpret_cast<HCURSOR>(kArrow + (id - 32512) * 2);
}

HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  if (!lpIconName) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (hInstance) {
    // The module's icon is loaded at the SM_CXICON/SM_CYICON size. When that fails, the name still
    // gets a handle from the table below.
    HICON icon = LoadModuleIcon(hInstance, lpIconName, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), true);
    if (icon) return icon;
  }
  static std::mutex lock;
  // The table is allocated once and never deleted.
  static std::map<std::pair<HINSTANCE, std::string>, HICON>* icons = new std::map<std::pair<HINSTANCE, std::string>, HICON>;
  // Integer resources are keyed as "#<id>", so id 101 becomes "#101" and cannot collide with a
  // string name.
  std::string name = IS_INTRESOURCE(lpIconName) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(lpIconName))
                                                : std::string(lpIconName);
  std::lock_guard<std::mutex> guard(lock);
  HICON& icon = (*icons)[{hInstance, name}];
  // operator[] inserts before size() is read, so the first new name gets 0x20004. Each later name
  // gets the next value, because the table only grows. The same instance and name always return
  // the same handle.
  if (!icon) icon = reinterpret_cast<HICON>(uintptr_t(0x20000) + icons->size() * 4);
  return icon;
}

// ---- system metrics ---------------------------------------------------------------------------------

int GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CYSCREEN:
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CYVIRTUALSCREEN:
    case SM_CMONITORS: {
      RECT primary = {0, 0, 0, 0}, all = {0, 0, 0, 0};
      int monitors = 0;
      for (const DisplayMonitor& monitor : DisplayMonitors()) {
        // Monitors without a handle are skipped both for the count and for the bounds.
        if (!monitor.handle) continue;
        if (monitor.primary) primary = monitor.rect;
        if (monitors++ == 0) {
          all = monitor.rect;
        } else {
          all.left = std::min(all.left, monitor.rect.left);
          all.top = std::min(all.top, monitor.rect.top);
          all.right = std::max(all.right, monitor.rect.right);
          // The virtual screen is the union of the monitor rectangles. For example, monitors
          // spanning 0–1920 and 1920–3200 horizontally give a width of 3200.
          all.bottom = std::max(all.bottom, monitor.rect.bottom);
        }
      }
      switch (nIndex) {
        // With no primary monitor, the primary rectangle stays all zero and the screen size is 0.
        case SM_CXSCREEN: return primary.right - primary.left;
        case SM_CYSCREEN: return primary.bottom - primary.top;
        case SM_XVIRTUALSCREEN: return all.left;
        case SM_YVIRTUALSCREEN: return all.top;
        case SM_CXVIRTUALSCREEN: return all.right - all.left;
        case SM_CYVIRTUALSCREEN: return all.bottom - all.top;
        default: return monitors;
      }
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 20;
    case SM_CXFRAME:
    case SM_CYFRAME: return 8;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_SAMEDISPLAYFORMAT: return 1;
    case SM_SERVERR2:
    case SM_REMOTESESSION:
    // The remote-session flags and any index not listed here report 0.
    default: return 0;
  }
}
