// The window table: every window of the process.
//
//   WindowObject   what a window is: class, text, styles, rectangle, parent or owner, children in Z order
//   WindowTable    handle -> window, the top-level Z order, one lock for all of it
//   Win32 calls    CreateWindowExA, DestroyWindow, IsWindow, the text calls, GetTopWindow, GetWindow,
//                  GetParent
//
// Windows are headless: no back end draws them and no message reaches them yet. The message queues and
// the X11 back end attach to WindowObject (its thread and, later, a back-end surface). Handles are never
// reused, so a destroyed window's handle stays invalid.
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct WindowObject {
  HWND handle = nullptr;
  std::string className;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect = {0, 0, 0, 0};  // parent client coordinates for a child, screen coordinates otherwise
  HWND parent = nullptr;     // child windows only
  HWND owner = nullptr;      // top-level windows only
  HMENU menu = nullptr;      // the control id of a child window
  HINSTANCE instance = nullptr;
  LPVOID createParam = nullptr;
  std::thread::id thread;    // the creating thread, whose message queue will serve the window
  std::vector<HWND> children;  // Z order, top first
};

class WindowTable {
public:
  std::mutex lock;
  std::map<HWND, std::unique_ptr<WindowObject>> windows;
  std::vector<HWND> topLevel;  // Z order, top first: topmost windows before the others
  uintptr_t nextHandle = 0x10010;

  WindowObject* Find(HWND handle) {
    auto found = windows.find(handle);
    return found == windows.end() ? nullptr : found->second.get();
  }

  // The sibling list a window stands in.
  std::vector<HWND>& Siblings(WindowObject& window) {
    if (window.parent) return Find(window.parent)->children;
    return topLevel;
  }

  void Destroy(HWND handle) {
    WindowObject* window = Find(handle);
    if (!window) return;
    std::vector<HWND> children = window->children;
    for (HWND child : children) Destroy(child);
    std::vector<HWND> owned;
    for (auto& entry : windows)
      if (entry.second->owner == handle) owned.push_back(entry.first);
    for (HWND ownedWindow : owned) Destroy(ownedWindow);
    std::vector<HWND>& siblings = Siblings(*window);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
    windows.erase(handle);
  }
};

WindowTable& Table() {
  static WindowTable s_table;
  return s_table;
}

WindowObject* FindOrFail(WindowTable& table, HWND handle) {
  WindowObject* window = table.Find(handle);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

}  // namespace

// ---- creation ------------------------------------------------------------------------------------------

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  bool child = (dwStyle & WS_CHILD) != 0;
  if (hWndParent && !table.Find(hWndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (child && !hWndParent) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }

  std::unique_ptr<WindowObject> window(new WindowObject());
  window->handle = reinterpret_cast<HWND>(table.nextHandle);
  table.nextHandle += 4;
  if (!lpClassName)
    window->className.clear();
  else if (IS_INTRESOURCE(lpClassName))
    window->className = "#" + std::to_string(unsigned(reinterpret_cast<ULONG_PTR>(lpClassName)));
  else
    window->className = lpClassName;
  window->text = lpWindowName ? lpWindowName : "";
  window->style = dwStyle;
  window->exStyle = dwExStyle;
  window->rect = {X, Y, X + nWidth, Y + nHeight};
  window->menu = hMenu;
  window->instance = hInstance;
  window->createParam = lpParam;
  window->thread = std::this_thread::get_id();

  HWND handle = window->handle;
  if (child) {
    // Children join the bottom: creation order is the order a dialog's controls are walked in.
    window->parent = hWndParent;
    table.Find(hWndParent)->children.push_back(handle);
  } else {
    // Top-level windows join the top of their group (topmost windows stay ahead of the others).
    window->owner = hWndParent;
    auto position = table.topLevel.begin();
    if (!(dwExStyle & WS_EX_TOPMOST)) {
      while (position != table.topLevel.end() && (table.Find(*position)->exStyle & WS_EX_TOPMOST)) ++position;
    }
    table.topLevel.insert(position, handle);
  }
  table.windows[handle] = std::move(window);
  return handle;
}

BOOL DestroyWindow(HWND hWnd) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  if (!FindOrFail(table, hWnd)) return FALSE;
  table.Destroy(hWnd);
  return TRUE;
}

BOOL IsWindow(HWND hWnd) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  return table.Find(hWnd) ? TRUE : FALSE;
}

// ---- text ----------------------------------------------------------------------------------------------

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  if (!lpString || nMaxCount <= 0) return 0;
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window) {
    lpString[0] = '\0';
    return 0;
  }
  size_t count = std::min(window->text.size(), size_t(nMaxCount - 1));
  window->text.copy(lpString, count);
  lpString[count] = '\0';
  return int(count);
}

int GetWindowTextLengthA(HWND hWnd) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  return window ? int(window->text.size()) : 0;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window) return FALSE;
  window->text = lpString ? lpString : "";
  return TRUE;
}

// ---- Z order and hierarchy -----------------------------------------------------------------------------

HWND GetTopWindow(HWND hWnd) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  if (!hWnd) return table.topLevel.empty() ? nullptr : table.topLevel.front();
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window || window->children.empty()) return nullptr;
  return window->children.front();
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window) return nullptr;
  if (uCmd == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
  if (uCmd == GW_OWNER) return window->owner;

  const std::vector<HWND>& siblings = table.Siblings(*window);
  auto position = std::find(siblings.begin(), siblings.end(), hWnd);
  switch (uCmd) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return position + 1 == siblings.end() ? nullptr : *(position + 1);
    case GW_HWNDPREV:
      return position == siblings.begin() ? nullptr : *(position - 1);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HWND GetParent(HWND hWnd) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window) return nullptr;
  if (window->style & WS_CHILD) return window->parent;
  if (window->style & WS_POPUP) return window->owner;
  return nullptr;
}
