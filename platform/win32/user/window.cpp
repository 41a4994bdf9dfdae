// The window table: every window of the process, and the window classes.
//
//   1. WindowObject, ClassRecord, WindowTable   what a window and a class are; one lock for all of it
//   2. classes                                  RegisterClassA, UnregisterClassA, GetClassInfoA, class data
//   3. creation and destruction                 CreateWindowExA (WM_NCCREATE, WM_CREATE), DestroyWindow
//   4. text, identity                           text calls, IsWindow, IsChild, GetWindowThreadProcessId
//   5. Z order, hierarchy, the window list      GetTopWindow, GetWindow, GetParent, FindWindow*, Enum*
//   6. showing, activation, painting            ShowWindow, UpdateWindow, CloseWindow, RedrawWindow, ...
//   7. geometry                                 SetWindowPos, rectangles, frames, coordinate mapping
//   8. window data                              Get/SetWindowLong(Ptr)A
//   9. internal accessors                       what the queues, input and back ends read
//
// Handles carry the process id in their high 32 bits (unique across processes) and are never reused.
// Top-level windows, and children of a window this process does not own (another process's or a desktop
// model window, desktop_model.cpp), get a surface from the window back end. Every window is published in
// the per-user window list (window_registry.cpp), so other processes can walk the tree. Messages go out
// with no table lock held.
#include "platform/win32/kernel/file_util.h"
#include "platform/win32/user/desktop_model.h"
#include "platform/win32/user/dialog_internal.h"
#include "platform/win32/user/window_backend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform {
namespace {

// ---- 1. WindowObject, ClassRecord, WindowTable ----

struct ClassRecord {
  // The name as registered. The class map is keyed by FoldName of this name, and UnregisterClassA
  // erases by that key.
  std::string name;
  // Atoms count up from 0xC100 and are not handed out again, even after UnregisterClassA.
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menuName;
  // Zero-filled at registration. GetClassLongPtrA reads from it at any index that is not a
  // GCL_/GCLP_ constant.
  std::vector<BYTE> extra;  // cbClsExtra bytes
};

// One object per window of this process, owned by WindowTable::windows. Every field is read and
// written with the table's lock held.
struct WindowObject {
  HWND handle = nullptr;
  // Shared with the class map. UnregisterClassA compares this pointer to refuse while any window
  // still holds the class.
  std::shared_ptr<ClassRecord> windowClass;  // null: a class nobody registered
  std::string className;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect = {0, 0, 0, 0};  // parent client coordinates for a child, screen coordinates otherwise
  // Put back as rect by SW_SHOWNORMAL, SW_RESTORE and SW_SHOWDEFAULT, but only when the window is
  // maximized.
  RECT normalRect = {0, 0, 0, 0};  // before SW_SHOWMAXIMIZED
  HWND parent = nullptr;     // child windows only
  bool foreignParent = false;  // the parent is another process's window or a desktop model window
  // Set only for a desktop model parent, to the virtual desktop's top-left corner; stays 0, 0 for
  // any other foreign parent.
  POINT parentOrigin = {0, 0};  // such a parent's client origin on the screen
  HWND owner = nullptr;      // top-level windows only
  // Read and written through GWLP_ID for every window, child or not.
  HMENU menu = nullptr;      // the control id of a child window
  HINSTANCE instance = nullptr;
  LPVOID createParam = nullptr;
  // DestroyWindow refuses calls from any other thread.
  DWORD threadId = 0;        // the creating thread, whose message queue serves the window
  // Starts as the class's procedure, or DefaultProcedure, and changes through GWLP_WNDPROC, which
  // refuses null.
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;   // cbWndExtra bytes
  // Siblings returns this list for the window's children. New children are appended at the bottom.
  std::vector<HWND> children;  // Z order, top first
  // Set by CollectForDestroy. It stops a window from being collected twice and makes a
  // DestroyWindow nested inside WM_DESTROY return TRUE at once.
  bool destroying = false;
  // Set on becoming visible and by InvalidateRect or RedrawWindow; cleared by ValidateRect, which
  // BeginPaint calls. UpdateWindow sends WM_PAINT only while it is set and the window is visible.
  bool needsPaint = false;
  COLORREF layeredKey = 0;
  BYTE layeredAlpha = 255;
  DWORD layeredFlags = 0;
};

// The procedure for a class registered without one, and for a window whose class name was never
// registered.
LRESULT DefaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// All windows, the Z-order lists and the classes live behind `lock`. Its methods do not lock, so
// callers must hold it.
class WindowTable {
 public:
  std::mutex lock;
  std::map<HWND, std::unique_ptr<WindowObject>> windows;
  // PlaceOnTop keeps every WS_EX_TOPMOST window ahead of the others.
  std::vector<HWND> topLevel;  // Z order, top first: topmost windows before the others
  // Children of every foreign parent share this one list. ChildrenOf filters it by parent, and
  // GetWindow walks it as one sibling list.
  std::vector<HWND> rooted;    // children of parents outside this process, in creation order
  // The low 32 bits of new handles, going up in steps of 4. The process id fills the high 32 bits.
  uint32_t nextSerial = 0x10020;
  std::map<std::string, std::shared_ptr<ClassRecord>> classes;  // by folded name
  ATOM nextAtom = 0xC100;

  // Null for any handle not in the table, including windows already erased.
  WindowObject* Find(HWND handle) {
    auto found = windows.find(handle);
    return found == windows.end() ? nullptr : found->second.get();
  }

  // The sibling list a window stands in.
  std::vector<HWND>& Siblings(WindowObject& window) {
    if (window.foreignParent) return rooted;
    if (window.parent && Find(window.parent)) return Find(window.parent)->children;
    return topLevel;
  }

  // Puts a top-level window at the top of its group (topmost windows stay ahead of the others).
  void PlaceOnTop(HWND handle) {
    // The window is removed and then inserted again, so a window not yet in the list is simply
    // inserted. A window that is not topmost goes after the last topmost one: with [T1, T2, A, B],
    // an ordinary C gives [T1, T2, C, A, B], and a topmost C goes to the front.
    topLevel.erase(std::remove(topLevel.begin(), topLevel.end(), handle), topLevel.end());
    auto position = topLevel.begin();
    if (!(Find(handle)->exStyle & WS_EX_TOPMOST)) {
      while (position != topLevel.end() && (Find(*position)->exStyle & WS_EX_TOPMOST)) ++position;
    }
    topLevel.insert(position, handle);
  }

  // The window, its owned windows and its descendants, in the order WM_DESTROY reaches them.
  void CollectForDestroy(HWND handle, std::vector<HWND>* order) {
    WindowObject* window = Find(handle);
    if (!window || window->destroying) return;
    window->destroying = true;
    std::vector<HWND> owned;
    // Every window in the table is scanned for this owner, so the cost grows with the number of
    // windows.
    for (auto& entry : windows)
      if (entry.second->owner == handle) owned.push_back(entry.first);
    for (HWND ownedWindow : owned) CollectForDestroy(ownedWindow, order);
    order->push_back(handle);
    for (HWND child : window->children) CollectForDestroy(child, order);
  }

  // Removes the window from its sibling list and deletes the object. Any pointer to it is left
  // dangling, so callers must drop theirs first.
  void Erase(HWND handle) {
    WindowObject* window = Find(handle);
    if (!window) return;
    std::vector<HWND>& siblings =
        window->parent && !window->foreignParent && !Find(window->parent) ? topLevel : Siblings(*window);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
    windows.erase(handle);
  }
};

// Never destroyed: windows may still be looked up while the process exits.
WindowTable& WindowObjects() {
  static WindowTable* table = new WindowTable;
  return *table;
}

// Sets ERROR_INVALID_WINDOW_HANDLE only on failure and leaves the last error alone on success.
WindowObject* FindOrFail(WindowTable& table, HWND handle) {
  WindowObject* window = table.Find(handle);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

// "#<atom>" for an integer class name.
std::string ClassNameText(LPCSTR name) {
  if (!name) return "";
  // For example, atom 0xC100 gives "#49408", which is what className holds for a window created
  // with an unregistered atom.
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(unsigned(reinterpret_cast<ULONG_PTR>(name)));
  return name;
}

// A null name finds no class. An integer name is matched by atom with a linear scan, and a string
// is matched through its folded key.
std::shared_ptr<ClassRecord> LookupClass(WindowTable& table, LPCSTR name) {
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    ATOM atom = ATOM(reinterpret_cast<ULONG_PTR>(name));
    for (auto& entry : table.classes)
      if (entry.second->atom == atom) return entry.second;
    return nullptr;
  }
  auto found = table.classes.find(FoldName(name));
  return found == table.classes.end() ? nullptr : found->second;
}

// Frame thickness of a style: left, top, right, bottom.
RECT FrameInsets(DWORD style, DWORD exStyle, bool menu) {
  // The side is 8 for a thick frame, 3 for a dialog frame and 1 for a plain border, plus 2 for a
  // client edge. The caption adds 23 to the top only when both WS_CAPTION bits are set, and a menu
  // adds 20 more. WS_OVERLAPPEDWINDOW without a menu gives 8, 31, 8, 8.
  int side = 0;
  if (style & WS_THICKFRAME)
    side = 8;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    side = 3;
  else if (style & WS_BORDER)
    side = 1;
  if (exStyle & WS_EX_CLIENTEDGE) side += 2;
  RECT insets = {side, side, side, side};
  if ((style & WS_CAPTION) == WS_CAPTION) insets.top += 23;
  if (menu) insets.top += 20;
  return insets;
}

// The client area inside a window rectangle of the given style.
RECT ClientWithin(const RECT& rect, DWORD style, DWORD exStyle) {
  // The menu is left out, so the client area computed here never shrinks for a menu bar.
  RECT insets = FrameInsets(style, exStyle, false);
  RECT client = {rect.left + insets.left, rect.top + insets.top, rect.right - insets.right, rect.bottom - insets.bottom};
  // A frame wider than the rectangle gives an empty client at the inset corner. A 10-wide
  // thick-framed window gets left + 8 and right - 8, so right is clamped to left.
  if (client.right < client.left) client.right = client.left;
  if (client.bottom < client.top) client.bottom = client.top;
  return client;
}

RECT ClientOf(const WindowObject& window) { return ClientWithin(window.rect, window.style, window.exStyle); }

// Screen position of a window's client-area origin (children: through their parents).
POINT ClientOriginLocked(WindowTable& table, const WindowObject& window) {
  // Recurses through local parents, adding each one's client origin. A foreign parent ends the
  // walk with parentOrigin, and a parent missing from the table ends it at the window's own
  // parent-relative position.
  RECT client = ClientOf(window);
  POINT origin = {client.left, client.top};
  if (window.foreignParent) {
    origin.x += window.parentOrigin.x;
    origin.y += window.parentOrigin.y;
  } else if (window.parent) {
    WindowObject* parent = table.Find(window.parent);
    if (parent) {
      POINT parentOrigin = ClientOriginLocked(table, *parent);
      origin.x += parentOrigin.x;
      origin.y += parentOrigin.y;
    }
  }
  return origin;
}

void ShiftRect(RECT* rect, POINT by) {
  rect->left += by.x;
  rect->right += by.x;
  rect->top += by.y;
  rect->bottom += by.y;
}

// The state handed to the back end. A window with a foreign parent gets screen coordinates by
// adding parentOrigin; any other window keeps rect, which is already in screen coordinates for a
// top-level window.
SurfaceState SurfaceOf(const WindowObject& window) {
  SurfaceState state;
  state.rect = window.rect;
  if (window.foreignParent) {
    ShiftRect(&state.rect, window.parentOrigin);
    // desktopChild is true only for a child of a desktop model window.
    state.desktopChild = IsDesktopModelHandle(window.parent);
  }
  state.style = window.style;
  state.exStyle = window.exStyle;
  state.visible = (window.style & WS_VISIBLE) != 0;
  state.minimized = (window.style & WS_MINIMIZE) != 0;
  state.title = window.text;
  return state;
}

// An owned popup still counts as top-level: only WS_CHILD or a parent makes a window a child.
bool IsTopLevel(const WindowObject& window) { return !(window.style & WS_CHILD) && !window.parent; }

// The back end shows it: a top-level window, or a child whose parent this process cannot draw into.
bool HasSurface(const WindowObject& window) { return IsTopLevel(window) || window.foreignParent; }

// A window of another process or of the desktop model, as the window list has it.
struct ForeignWindow {
  HWND parent = nullptr;
  DWORD threadId = 0;
  DWORD processId = 0;
  std::string className;
  std::string title;
  bool visible = true;
};

// The desktop model is tried before the published list. Model windows report thread and process 0,
// and published windows are always reported as visible.
bool FindForeignWindow(HWND handle, ForeignWindow* out) {
  ModelWindow model;
  if (FindDesktopModelWindow(handle, &model)) {
    *out = {model.parent, 0, 0, model.className, model.title, model.visible};
    return true;
  }
  PublishedWindow published;
  if (!FindPublishedWindow(handle, &published)) return false;
  *out = {published.parent, published.threadId, DWORD(published.processId), published.className, published.title,
          true};
  return true;
}

// Falls back to 1024 x 768 when no monitor is marked primary.
RECT PrimaryRect() {
  for (const DisplayMonitor& monitor : DisplayMonitors())
    if (monitor.primary) return monitor.rect;
  return RECT{0, 0, 1024, 768};
}

// Copies as much of `text` as fits in a buffer of `size` characters with its terminator; the count copied.
int CopyOut(const std::string& text, LPSTR buffer, int size) {
  // `size` must be at least 1; both callers reject smaller sizes. For example, "Hello" into a
  // buffer of size 4 copies "Hel" and returns 3.
  size_t count = std::min(text.size(), size_t(size - 1));
  text.copy(buffer, count);
  buffer[count] = '\0';
  return int(count);
}

// One string of a window of this process (`local`) or of another's published entry (`published`), copied out;
// an unknown window empties the buffer and fails with ERROR_INVALID_WINDOW_HANDLE.
int CopyWindowString(HWND handle, std::string WindowObject::*local, std::string PublishedWindow::*published,
                     LPSTR buffer, int size) {
  std::string text;
  // A handle whose process part is this process's is only looked up in the local table, even when
  // it is no longer there.
  if (IsLocalWindow(handle)) {
    WindowTable& table = WindowObjects();
    std::lock_guard<std::mutex> lock(table.lock);
    WindowObject* window = FindOrFail(table, handle);
    if (!window) {
      buffer[0] = '\0';
      return 0;
    }
    text = window->*local;
  } else {
    ForeignWindow entry;
    if (!FindForeignWindow(handle, &entry)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      buffer[0] = '\0';
      return 0;
    }
    // ForeignWindow carries both strings, so the member pointer only chooses between the class
    // name and the title.
    text = published == &PublishedWindow::className ? entry.className : entry.title;
  }
  return CopyOut(text, buffer, size);
}

}  // namespace

// Checks only whether the handle's process part, as ProcessOfWindow gives it, is this process. It
// says nothing about whether the window still exists, and null is never local.
bool IsLocalWindow(HWND window) { return window && ProcessOfWindow(window) == int(getpid()); }

}  // namespace platform

using namespace platform;

// ---- 2. classes ------------------------------------------------------------------------------------------

ATOM RegisterClassA(const WNDCLASSA* wc) {
  // Integer-atom names, empty names and extra sizes outside 0..40 KiB are refused.
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName || wc->cbClsExtra < 0 ||
      wc->cbWndExtra < 0 || wc->cbClsExtra > 40 * 1024 || wc->cbWndExtra > 40 * 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  // The duplicate check uses the folded key, so two names that FoldName maps to the same key count
  // as the same class.
  std::string key = FoldName(wc->lpszClassName);
  if (table.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto record = std::make_shared<ClassRecord>();
  record->name = wc->lpszClassName;
  record->atom = table.nextAtom++;
  record->style = wc->style;
  // A null procedure becomes DefaultProcedure, so no window starts with a null proc.
  record->proc = wc->lpfnWndProc ? wc->lpfnWndProc : DefaultProcedure;
  record->classExtra = wc->cbClsExtra;
  record->windowExtra = wc->cbWndExtra;
  record->instance = wc->hInstance;
  record->icon = wc->hIcon;
  record->cursor = wc->hCursor;
  record->background = wc->hbrBackground;
  // An integer menu id is dropped, and only a string menu name is kept.
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) record->menuName = wc->lpszMenuName;
  record->extra.assign(size_t(wc->cbClsExtra), 0);
  table.classes[key] = record;
  return record->atom;
}

// The instance is ignored: a class is found by its name or atom alone.
BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  std::shared_ptr<ClassRecord> record = LookupClass(table, lpClassName);
  if (!record) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Refused while any window in the table holds the class, including one inside DestroyWindow that
  // is not yet erased.
  for (auto& entry : table.windows) {
    if (entry.second->windowClass == record) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  }
  table.classes.erase(FoldName(record->name));
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR lpClassName, LPWNDCLASSA wc) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  std::shared_ptr<ClassRecord> record = LookupClass(table, lpClassName);
  // A null wc reports ERROR_CLASS_DOES_NOT_EXIST, the same as a missing class.
  if (!record || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  wc->style = record->style;
  wc->lpfnWndProc = record->proc;
  wc->cbClsExtra = record->classExtra;
  wc->cbWndExtra = record->windowExtra;
  wc->hInstance = record->instance;
  wc->hIcon = record->icon;
  wc->hCursor = record->cursor;
  wc->hbrBackground = record->background;
  // The stored menu name is not returned here, and GCLP_MENUNAME gives 0 as well.
  wc->lpszMenuName = nullptr;
  wc->lpszClassName = record->name.c_str();  // lives as long as the class
  return TRUE;
}

int GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
  if (!lpClassName || nMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The desktop handle answers "#32769" without a table lookup.
  if (hWnd == DesktopWindowHandle()) return CopyOut("#32769", lpClassName, nMaxCount);
  return CopyWindowString(hWnd, &WindowObject::className, &PublishedWindow::className, lpClassName, nMaxCount);
}

ULONG_PTR GetClassLongPtrA(HWND hWnd, int nIndex) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window) return 0;
  const ClassRecord* record = window->windowClass.get();
  // A window whose class was never registered answers only GCLP_WNDPROC, with its own current
  // procedure.
  if (!record) return nIndex == GCLP_WNDPROC ? reinterpret_cast<ULONG_PTR>(window->proc) : 0;
  switch (nIndex) {
    case GCL_CBWNDEXTRA: return ULONG_PTR(record->windowExtra);
    case GCL_CBCLSEXTRA: return ULONG_PTR(record->classExtra);
    case GCL_STYLE: return record->style;
    case GCLP_MENUNAME: return 0;
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(record->background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(record->cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(record->icon);
    case GCLP_HICONSM: return 0;
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(record->instance);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(record->proc);
    default:
      // Any other index reads the class's extra bytes. The index must be non-negative and leave
      // room for a whole ULONG_PTR: 16 extra bytes allow offsets 0..8 with 8-byte values. memcpy
      // also allows unaligned offsets.
      if (nIndex >= 0 && size_t(nIndex) + sizeof(ULONG_PTR) <= record->extra.size()) {
        ULONG_PTR value;
        memcpy(&value, record->extra.data() + nIndex, sizeof value);
        return value;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// ---- 3. creation and destruction ------------------------------------------------------------------------

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  // The parent and class are checked and the window inserted under the lock. WM_NCCREATE,
  // WM_CREATE, WM_SIZE and WM_MOVE then go out without it, after which the window is published,
  // given a surface and shown.
  WindowTable& table = WindowObjects();
  bool child = (dwStyle & WS_CHILD) != 0;
  // The desktop as parent means no parent. The window then becomes top-level, or, with WS_CHILD,
  // fails below with ERROR_INVALID_PARAMETER.
  if (hWndParent == DesktopWindowHandle()) hWndParent = nullptr;
  // A window another program lends by its X window id (a screensaver host's preview area).
  const bool xParent = child && IsForeignWindowHandle(hWndParent);
  LONG foreignWidth = 0, foreignHeight = 0;
  // The lent X window must answer its size before anything is inserted.
  if (xParent && !Backend().ForeignClientSize(hWndParent, &foreignWidth, &foreignHeight)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // CW_USEDEFAULT as X puts the window at 0, 0 whatever Y says. As the width it gives 640 x 480 to
  // a top-level window and 0 x 0 to a child, overriding nHeight.
  if (X == CW_USEDEFAULT) X = Y = 0;
  if (nWidth == CW_USEDEFAULT) {
    nWidth = child ? 0 : 640;
    nHeight = child ? 0 : 480;
  }
  if (nWidth < 0) nWidth = 0;
  if (nHeight < 0) nHeight = 0;

  // A child of another process's window or of a desktop model window stands on its own surface.
  bool foreignParent = xParent;
  POINT parentOrigin = {0, 0};
  // A non-local parent must be found in the desktop model or in the published list. Only a desktop
  // model parent gets a screen origin, the virtual desktop's corner; any other foreign parent
  // keeps 0, 0.
  if (!xParent && child && hWndParent && !IsLocalWindow(hWndParent)) {
    ForeignWindow parent;
    if (!FindForeignWindow(hWndParent, &parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    foreignParent = true;
    if (IsDesktopModelHandle(hWndParent)) {
      RECT desktop = VirtualDesktopRect();
      parentOrigin = {desktop.left, desktop.top};
    }
  }

  HWND handle;
  WNDPROC proc;
  std::string className;
  {
    std::lock_guard<std::mutex> lock(table.lock);
    // A local parent is checked under the same lock that links the child, so it cannot be erased
    // in between.
    if (hWndParent && !foreignParent && !table.Find(hWndParent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (child && !hWndParent) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    std::shared_ptr<ClassRecord> record = LookupClass(table, lpClassName);
    // An unknown string name still creates a window, with DefaultProcedure and no class. Only an
    // unknown atom fails.
    if (!record && lpClassName && IS_INTRESOURCE(lpClassName)) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }

    std::unique_ptr<WindowObject> window(new WindowObject());
    // For example, process 1234 (0x4D2) with serial 0x10020 gives the handle 0x000004D200010020.
    window->handle = reinterpret_cast<HWND>((uintptr_t(uint32_t(getpid())) << 32) | table.nextSerial);
    table.nextSerial += 4;
    window->windowClass = record;
    window->className = record ? record->name : ClassNameText(lpClassName);
    window->text = lpWindowName ? lpWindowName : "";
    window->style = dwStyle & ~DWORD(WS_VISIBLE);  // shown after WM_CREATE
    window->exStyle = dwExStyle;
    window->rect = {X, Y, X + nWidth, Y + nHeight};
    window->normalRect = window->rect;
    window->menu = hMenu;
    window->instance = hInstance;
    window->createParam = lpParam;
    window->threadId = GetCurrentThreadId();
    window->proc = record ? record->proc : DefaultProcedure;
    window->extra.assign(record ? size_t(record->windowExtra) : 0, 0);

    // Copied out because the object moves into the map, and the messages below are sent after the
    // lock is released.
    handle = window->handle;
    proc = window->proc;
    className = window->className;
    if (child) {
      // Children join the bottom: creation order is the order a dialog's controls are walked in.
      window->parent = hWndParent;
      window->foreignParent = foreignParent;
      window->parentOrigin = parentOrigin;
      table.Siblings(*window).push_back(handle);
      table.windows[handle] = std::move(window);
    } else {
      // For a top-level window, hWndParent is its owner; it joins no sibling list but topLevel.
      window->owner = hWndParent;
      table.windows[handle] = std::move(window);
      table.PlaceOnTop(handle);
    }
  }
  EnsureThreadQueue();

  // The style is passed as given, WS_VISIBLE included, although the window's own style lacks that
  // bit until ShowWindow.
  CREATESTRUCTA create = {lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X, LONG(dwStyle), lpWindowName,
                          lpClassName, dwExStyle};
  // A FALSE from WM_NCCREATE erases the window directly, without WM_DESTROY, since it is not yet
  // published and has no surface.
  if (!proc(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    std::lock_guard<std::mutex> lock(table.lock);
    table.Erase(handle);
    return nullptr;
  }
  // A -1 from WM_CREATE goes through DestroyWindow, so the procedure still gets WM_DESTROY and
  // WM_NCDESTROY.
  if (proc(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  if (!IsWindow(handle)) return nullptr;  // destroyed by its own procedure
  RECT client;
  GetClientRect(handle, &client);
  // WM_SIZE carries the client size. WM_MOVE carries the X, Y position after the CW_USEDEFAULT
  // handling, not the client origin.
  SendMessageA(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  SendMessageA(handle, WM_MOVE, 0, MAKELPARAM(X, Y));

  std::string title;
  {
    std::lock_guard<std::mutex> lock(table.lock);
    WindowObject* window = table.Find(handle);
    if (!window) return nullptr;
    // The title is read again, since the creation messages may have changed it.
    title = window->text;
  }
  StartChannel();
  PublishWindow(handle, GetCurrentThreadId(), className, title, child ? hWndParent : nullptr);
  // Only top-level windows and children of foreign parents get a surface, as HasSurface also
  // decides.
  if (!child || foreignParent) {
    SurfaceState state;
    {
      std::lock_guard<std::mutex> lock(table.lock);
      WindowObject* window = table.Find(handle);
      // A window destroyed by its WM_SIZE or WM_MOVE handler makes the call return null, with no
      // surface made.
      if (!window) return nullptr;
      state = SurfaceOf(*window);
    }
    Backend().CreateSurface(handle, state, false);
  }
  // WS_EX_NOACTIVATE windows are shown with SW_SHOWNA, which neither activates them nor raises
  // them.
  if (dwStyle & WS_VISIBLE) ShowWindow(handle, (dwExStyle & WS_EX_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  return handle;
}

// The window and everything it owns or contains get WM_DESTROY in collection order, then
// WM_NCDESTROY in reverse, all outside the lock. The objects stay in the table through every
// message, so procedures can still query them; erasure comes last.
BOOL DestroyWindow(HWND hWnd) {
  WindowTable& table = WindowObjects();
  std::vector<HWND> order;
  {
    std::lock_guard<std::mutex> lock(table.lock);
    WindowObject* window = FindOrFail(table, hWnd);
    if (!window) return FALSE;
    if (window->destroying) return TRUE;  // already on its way (DestroyWindow from WM_DESTROY)
    // Only the thread that created the window may destroy it.
    if (window->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    table.CollectForDestroy(hWnd, &order);
  }

  for (HWND handle : order) {
    WindowSnapshot snapshot;
    // A window no longer in the table is skipped.
    if (!SnapshotWindow(handle, &snapshot)) continue;
    // Before WM_DESTROY, each window loses its surface, its published entry and its timers, so the
    // procedure runs on a window that is neither shown nor listed to other processes.
    ForgetWindow(handle);
    if (snapshot.hasSurface) Backend().DestroySurface(handle);
    UnpublishWindow(handle);
    KillWindowTimers(snapshot.threadId, handle);
    SendMessageA(handle, WM_DESTROY, 0, 0);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) SendMessageA(*it, WM_NCDESTROY, 0, 0);

  std::lock_guard<std::mutex> lock(table.lock);
  // The reverse order erases children before their parents, so each child still finds its parent's
  // list when Erase removes it from it.
  for (auto it = order.rbegin(); it != order.rend(); ++it) table.Erase(*it);
  return TRUE;
}

// ---- 4. text, identity ----------------------------------------------------------------------------------

BOOL IsWindow(HWND hWnd) {
  // A local handle is checked in the table, and the desktop always counts as a window. Any other
  // handle must be in the desktop model or the published list.
  if (!hWnd) return FALSE;
  if (hWnd == DesktopWindowHandle()) return TRUE;
  if (IsLocalWindow(hWnd)) {
    WindowTable& table = WindowObjects();
    std::lock_guard<std::mutex> lock(table.lock);
    return table.Find(hWnd) ? TRUE : FALSE;
  }
  ForeignWindow foreign;
  return FindForeignWindow(hWnd, &foreign) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
  if (hWnd == DesktopWindowHandle()) return TRUE;
  if (!IsLocalWindow(hWnd)) {
    ForeignWindow foreign;
    return FindForeignWindow(hWnd, &foreign) && foreign.visible ? TRUE : FALSE;
  }
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  // Visible only when its parents are.
  for (WindowObject* window = table.Find(hWnd); window; window = window->parent ? table.Find(window->parent) : nullptr)
    if (!(window->style & WS_VISIBLE)) return FALSE;
  // An unknown local handle skips the loop and gives FALSE here.
  return table.Find(hWnd) ? TRUE : FALSE;
}

// Owners do not count. Each parent in the chain is compared before it is looked up, so a foreign
// parent still matches, but the walk stops there.
BOOL IsChild(HWND hWndParent, HWND hWnd) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = table.Find(hWnd);
  while (window && window->parent) {
    if (window->parent == hWndParent) return TRUE;
    window = table.Find(window->parent);
  }
  return FALSE;
}

// Thread 0 means failure. The process id is still written, as 0 on failure; the desktop handle
// always gives 0 with ERROR_INVALID_WINDOW_HANDLE.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  DWORD thread = 0, process = 0;
  if (IsLocalWindow(hWnd)) {
    WindowTable& table = WindowObjects();
    std::lock_guard<std::mutex> lock(table.lock);
    if (WindowObject* window = table.Find(hWnd)) {
      thread = window->threadId;
      process = DWORD(getpid());
    }
  } else if (hWnd != DesktopWindowHandle()) {
    ForeignWindow foreign;
    if (FindForeignWindow(hWnd, &foreign)) {
      thread = foreign.threadId;
      process = foreign.processId;
    }
  }
  if (!thread) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  if (lpdwProcessId) *lpdwProcessId = process;
  return thread;
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) return 0;
  // The desktop's text is empty.
  if (hWnd == DesktopWindowHandle()) return CopyOut("", lpString, nMaxCount);
  return CopyWindowString(hWnd, &WindowObject::text, &PublishedWindow::title, lpString, nMaxCount);
}

// The length in bytes of the stored text, without the terminator.
int GetWindowTextLengthA(HWND hWnd) {
  if (!IsLocalWindow(hWnd)) {
    ForeignWindow foreign;
    if (FindForeignWindow(hWnd, &foreign)) return int(foreign.title.size());
    if (hWnd != DesktopWindowHandle()) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  return window ? int(window->text.size()) : 0;
}

// No WM_SETTEXT is sent. The text is stored, republished and, for windows with a surface, passed
// to the back end as the title.
BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  WindowTable& table = WindowObjects();
  SurfaceState state;
  bool surfaced = false;
  {
    std::lock_guard<std::mutex> lock(table.lock);
    WindowObject* window = FindOrFail(table, hWnd);
    if (!window) return FALSE;
    // A null string clears the text.
    window->text = lpString ? lpString : "";
    surfaced = HasSurface(*window);
    state = SurfaceOf(*window);
  }
  RepublishTitle(hWnd, state.title);
  if (surfaced) Backend().UpdateSurface(hWnd, state, false);
  NoteDialogWindowChanged(hWnd);  // a dialog's or a control's text shows in its view
  return TRUE;
}

// ---- 5. Z order, hierarchy, the window list -------------------------------------------------------------

HWND GetTopWindow(HWND hWnd) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  // Null or the desktop gives the frontmost top-level window of this process; other processes'
  // windows are not considered.
  if (!hWnd || hWnd == DesktopWindowHandle()) return table.topLevel.empty() ? nullptr : table.topLevel.front();
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window || window->children.empty()) return nullptr;
  return window->children.front();
}

// GW_CHILD and GW_OWNER answer from the window itself, and GW_OWNER is null for a child. The rest
// walk the window's sibling list: topLevel, the parent's children, or rooted, which mixes the
// children of all foreign parents.
HWND GetWindow(HWND hWnd, UINT uCmd) {
  WindowTable& table = WindowObjects();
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

// A foreign handle gives the parent from its list entry. A local child gives its parent, a popup
// its owner, and an overlapped window null even when it has an owner.
HWND GetParent(HWND hWnd) {
  if (!IsLocalWindow(hWnd)) {
    ForeignWindow foreign;
    if (FindForeignWindow(hWnd, &foreign)) return foreign.parent;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window) return nullptr;
  if (window->style & WS_CHILD) return window->parent;
  if (window->style & WS_POPUP) return window->owner;
  return nullptr;
}

HWND GetDesktopWindow() { return DesktopWindowHandle(); }

namespace {

struct ListedWindow {
  HWND handle;
  std::string className;
  std::string title;
};

// Top-level windows of every process: this process's in Z order, then the others' newest first.
std::vector<ListedWindow> AllTopLevelWindows() {
  // Local windows are copied under the lock; the published and desktop model lists are read after
  // it is released.
  std::vector<ListedWindow> list;
  {
    WindowTable& table = WindowObjects();
    std::lock_guard<std::mutex> lock(table.lock);
    for (HWND handle : table.topLevel) {
      WindowObject* window = table.Find(handle);
      list.push_back({handle, window->className, window->text});
    }
  }
  // Only entries without a parent count as top-level.
  for (PublishedWindow& other : OtherProcessWindows())
    if (!other.parent) list.push_back({other.handle, other.className, other.title});
  // The shell's windows lie behind every program's.
  for (ModelWindow& model : DesktopModelTopLevel()) list.push_back({model.handle, model.className, model.title});
  return list;
}

// The children of any window in Z order: the desktop model's, this process's, then other processes'
// (oldest first, as children join the bottom).
std::vector<ListedWindow> ChildrenOf(HWND parent) {
  std::vector<ListedWindow> list;
  for (ModelWindow& model : DesktopModelChildren(parent)) list.push_back({model.handle, model.className, model.title});
  {
    WindowTable& table = WindowObjects();
    std::lock_guard<std::mutex> lock(table.lock);
    WindowObject* window = table.Find(parent);
    // A local parent uses its own children list. Any other handle scans rooted, keeping only
    // entries whose parent matches.
    for (HWND handle : window ? window->children : table.rooted) {
      WindowObject* child = table.Find(handle);
      if (child && child->parent == parent) list.push_back({handle, child->className, child->text});
    }
  }
  std::vector<PublishedWindow> others = OtherProcessWindows();
  for (auto it = others.rbegin(); it != others.rend(); ++it)
    if (it->parent == parent) list.push_back({it->handle, it->className, it->title});
  return list;
}

// Pre-order across the desktop model, this process and other processes, with ChildrenOf at each
// level.
void CollectAllDescendants(HWND parent, std::vector<HWND>* out, int depth = 0) {
  if (depth > 64) return;  // a cycle of records would be a fault elsewhere; never loop on it
  for (const ListedWindow& child : ChildrenOf(parent)) {
    out->push_back(child.handle);
    CollectAllDescendants(child.handle, out, depth + 1);
  }
}

// A null filter matches anything. The class goes through ClassNameText, so an atom filter matches
// the "#n" name an unregistered atom leaves. Both comparisons ignore case.
bool Matches(const ListedWindow& window, LPCSTR className, LPCSTR title) {
  if (className && !EqualsNoCase(window.className, ClassNameText(className))) return false;
  if (title && !EqualsNoCase(window.title, title)) return false;
  return true;
}

// Local windows only, pre-order. The caller holds the lock.
void CollectDescendants(WindowTable& table, HWND parent, std::vector<HWND>* out) {
  WindowObject* window = table.Find(parent);
  if (!window) return;
  for (HWND child : window->children) {
    out->push_back(child);
    CollectDescendants(table, child, out);
  }
}

}  // namespace

HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  return FindWindowExA(nullptr, nullptr, lpClassName, lpWindowName);
}

// A null or desktop parent searches all top-level windows. hWndChildAfter must be in the list, or
// the call fails; the search then starts just after it.
HWND FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass, LPCSTR lpszWindow) {
  std::vector<ListedWindow> list;
  if (!hWndParent || hWndParent == DesktopWindowHandle()) {
    list = AllTopLevelWindows();
  } else {
    if (!IsWindow(hWndParent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    list = ChildrenOf(hWndParent);
  }
  size_t start = 0;
  if (hWndChildAfter) {
    while (start < list.size() && list[start].handle != hWndChildAfter) ++start;
    if (start == list.size()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    ++start;
  }
  for (size_t i = start; i < list.size(); ++i)
    if (Matches(list[i], lpszClass, lpszWindow)) return list[i].handle;
  // No match sets ERROR_FILE_NOT_FOUND.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

// The list is taken before the first callback, so the callback may create or destroy windows. A
// FALSE from the callback makes the whole call return FALSE.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (const ListedWindow& window : AllTopLevelWindows())
    if (!lpEnumFunc(window.handle, lParam)) return FALSE;
  return TRUE;
}

// A null or desktop parent acts as EnumWindows and lists top-level windows only. All descendants
// are collected before the first callback.
BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!hWndParent || hWndParent == DesktopWindowHandle()) return EnumWindows(lpEnumFunc, lParam);
  if (!lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> descendants;
  CollectAllDescendants(hWndParent, &descendants);
  for (HWND window : descendants) {
    if (!IsWindow(window)) continue;  // destroyed by an earlier call of the procedure
    if (!lpEnumFunc(window, lParam)) return FALSE;
  }
  return TRUE;
}

// ---- 6. showing, activation, painting --------------------------------------------------------------------

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  // Desktop model windows are shown by the desktop model, not by this table.
  if (IsDesktopModelHandle(hWnd)) return DesktopModelShow(hWnd, nCmdShow);
  WindowTable& table = WindowObjects();
  bool wasVisible, visible, topLevel, surfaced, activate = false;
  bool sizeChanged = false;
  WPARAM sizeKind = SIZE_RESTORED;
  SurfaceState state;
  {
    std::lock_guard<std::mutex> lock(table.lock);
    WindowObject* window = FindOrFail(table, hWnd);
    if (!window) return FALSE;
    // The return value is whether the window was visible before the call.
    wasVisible = (window->style & WS_VISIBLE) != 0;
    topLevel = IsTopLevel(*window);
    surfaced = HasSurface(*window);
    DWORD before = window->style;
    switch (nCmdShow) {
      case SW_HIDE:
        window->style &= ~DWORD(WS_VISIBLE);
        break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
      case SW_SHOWMINNOACTIVE:
        window->style |= WS_VISIBLE | WS_MINIMIZE;
        window->style &= ~DWORD(WS_MAXIMIZE);
        sizeKind = SIZE_MINIMIZED;
        break;
      case SW_SHOWMAXIMIZED: {
        // normalRect is saved only when the window is not already maximized, so maximizing twice
        // keeps the first rectangle.
        if (!(window->style & WS_MAXIMIZE)) window->normalRect = window->rect;
        window->style |= WS_VISIBLE | WS_MAXIMIZE;
        window->style &= ~DWORD(WS_MINIMIZE);
        // Only a top-level window takes the full rectangle of its nearest monitor. A maximized
        // child keeps its size.
        if (topLevel) {
          DisplayMonitor monitor;
          if (FindMonitor(MonitorFromRect(&window->rect, MONITOR_DEFAULTTONEAREST), &monitor))
            window->rect = monitor.rect;
        }
        activate = true;
        sizeKind = SIZE_MAXIMIZED;
        break;
      }
      case SW_SHOWNORMAL:
      case SW_RESTORE:
      case SW_SHOWDEFAULT:
        // normalRect comes back only from the maximized state; a minimized window keeps its rect.
        if (window->style & WS_MAXIMIZE) window->rect = window->normalRect;
        window->style |= WS_VISIBLE;
        window->style &= ~DWORD(WS_MINIMIZE | WS_MAXIMIZE);
        activate = true;
        break;
      // These show without activating and leave the minimized and maximized bits as they were.
      case SW_SHOWNOACTIVATE:
      case SW_SHOWNA:
        window->style |= WS_VISIBLE;
        break;
      case SW_SHOW:
      default:
        window->style |= WS_VISIBLE;
        activate = true;
        break;
    }
    visible = (window->style & WS_VISIBLE) != 0;
    // WM_SIZE is sent only when the minimized or maximized state changes, so SW_SHOW on a normal
    // window sends none.
    sizeChanged = (before & (WS_MINIMIZE | WS_MAXIMIZE)) != (window->style & (WS_MINIMIZE | WS_MAXIMIZE));
    if (visible && !wasVisible) window->needsPaint = true;
    // Only visible top-level windows without WS_EX_NOACTIVATE activate, so SW_HIDE never does.
    activate = activate && visible && topLevel && !(window->exStyle & WS_EX_NOACTIVATE);
    state = SurfaceOf(*window);
  }
  if (visible != wasVisible) SendMessageA(hWnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
  if (sizeChanged) {
    RECT client;
    GetClientRect(hWnd, &client);
    SendMessageA(hWnd, WM_SIZE, sizeKind, MAKELPARAM(client.right, client.bottom));
  }
  if (!visible) ForgetWindow(hWnd);
  // The window is raised after the messages, and the table is checked again because a handler may
  // have destroyed it.
  if (topLevel && activate) {
    std::lock_guard<std::mutex> lock(table.lock);
    if (table.Find(hWnd)) table.PlaceOnTop(hWnd);
  }
  // The state was captured under the lock before the messages, so style changes made by
  // WM_SHOWWINDOW or WM_SIZE handlers do not reach the back end here.
  if (surfaced) Backend().UpdateSurface(hWnd, state, activate);
  NoteDialogWindowChanged(hWnd);
  return wasVisible ? TRUE : FALSE;
}

// Minimizes the window and does not destroy it. Foreign windows are refused.
BOOL CloseWindow(HWND hWnd) {
  if (!IsWindow(hWnd) || !IsLocalWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ShowWindow(hWnd, SW_MINIMIZE);
  return TRUE;
}

BOOL IsIconic(HWND hWnd) {
  WindowSnapshot snapshot;
  // False for any window not in the local table.
  return SnapshotWindow(hWnd, &snapshot) && snapshot.minimized ? TRUE : FALSE;
}

HWND GetForegroundWindow() { return ActiveWindow(); }

// Raises the window in this process's Z order and asks the back end to activate it. Children and
// foreign windows give FALSE.
BOOL SetForegroundWindow(HWND hWnd) {
  WindowTable& table = WindowObjects();
  SurfaceState state;
  {
    std::lock_guard<std::mutex> lock(table.lock);
    WindowObject* window = FindOrFail(table, hWnd);
    if (!window || !IsTopLevel(*window)) return FALSE;
    // A hidden window of ours (a menu's owner) may take the foreground without being shown.
    if (!(window->style & WS_VISIBLE)) return TRUE;
    table.PlaceOnTop(hWnd);
    state = SurfaceOf(*window);
  }
  Backend().UpdateSurface(hWnd, state, true);
  return TRUE;
}

namespace {

// Marks (or clears) the window and, with `children`, its descendants for painting.
bool MarkPaint(HWND hWnd, bool paint, bool children) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window) return false;
  window->needsPaint = paint;
  if (children) {
    std::vector<HWND> descendants;
    CollectDescendants(table, hWnd, &descendants);
    for (HWND child : descendants) table.Find(child)->needsPaint = paint;
  }
  return true;
}

}  // namespace

// WM_PAINT is sent directly, not queued. The flag stays set until BeginPaint clears it through
// ValidateRect, so a procedure that never calls BeginPaint gets WM_PAINT on every UpdateWindow.
BOOL UpdateWindow(HWND hWnd) {
  bool paint;
  {
    WindowTable& table = WindowObjects();
    std::lock_guard<std::mutex> lock(table.lock);
    WindowObject* window = FindOrFail(table, hWnd);
    if (!window) return FALSE;
    paint = window->needsPaint && (window->style & WS_VISIBLE);
  }
  if (paint) SendMessageA(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT*) {
  // The rectangle is ignored: the whole window is validated.
  if (!hWnd) return TRUE;  // every window: nothing is drawn by the layer
  return MarkPaint(hWnd, false, false) ? TRUE : FALSE;
}

// The rectangle and the erase flag are ignored. The whole window is marked, and no message is
// sent.
BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL) {
  if (!hWnd) return TRUE;
  return MarkPaint(hWnd, true, false) ? TRUE : FALSE;
}

BOOL RedrawWindow(HWND hWnd, const RECT*, void*, UINT flags) {
  if (!hWnd || hWnd == DesktopWindowHandle()) return TRUE;  // the screen: the layer draws nothing
  bool children = (flags & RDW_ALLCHILDREN) != 0;
  // Invalidate runs before validate, so both flags together leave the windows validated.
  if ((flags & RDW_INVALIDATE) && !MarkPaint(hWnd, true, children)) return FALSE;
  if ((flags & RDW_VALIDATE) && !MarkPaint(hWnd, false, children)) return FALSE;
  // RDW_UPDATENOW paints only hWnd itself, not its children.
  if (flags & RDW_UPDATENOW) return UpdateWindow(hWnd);
  return IsWindow(hWnd);
}

// Only WS_EX_LAYERED windows accept the values, which are stored as given.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hwnd);
  if (!window) return FALSE;
  if (!(window->exStyle & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  window->layeredKey = crKey;
  window->layeredAlpha = bAlpha;
  window->layeredFlags = dwFlags;
  return TRUE;
}

// ---- 7. geometry ----------------------------------------------------------------------------------------

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  // The first lock only checks that the window exists. WM_WINDOWPOSCHANGING then goes out unlocked
  // and may edit `position`; its fields, as the handler leaves them, are applied under the second
  // lock.
  WindowTable& table = WindowObjects();
  {
    std::lock_guard<std::mutex> lock(table.lock);
    if (!FindOrFail(table, hWnd)) return FALSE;
  }
  WINDOWPOS position = {hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags};
  if (!(uFlags & SWP_NOSENDCHANGING)) SendMessageA(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
  UINT flags = position.flags;

  bool topLevel, surfaced, activate = false, visible, wasVisible;
  SurfaceState state;
  {
    std::lock_guard<std::mutex> lock(table.lock);
    WindowObject* window = FindOrFail(table, hWnd);
    if (!window) return FALSE;
    topLevel = IsTopLevel(*window);
    surfaced = HasSurface(*window);
    wasVisible = (window->style & WS_VISIBLE) != 0;
    // A move keeps the current size, and a resize keeps the top-left that may just have moved. For
    // example, {10, 10, 110, 60} moved to 20, 30 becomes {20, 30, 120, 80}. Negative sizes become
    // 0.
    if (!(flags & SWP_NOMOVE)) {
      int width = window->rect.right - window->rect.left, height = window->rect.bottom - window->rect.top;
      window->rect = {position.x, position.y, position.x + width, position.y + height};
    }
    if (!(flags & SWP_NOSIZE))
      window->rect = {window->rect.left, window->rect.top, window->rect.left + std::max(0, position.cx),
                      window->rect.top + std::max(0, position.cy)};
    if (flags & SWP_SHOWWINDOW) window->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) window->style &= ~DWORD(WS_VISIBLE);
    visible = (window->style & WS_VISIBLE) != 0;

    // For a child, HWND_TOPMOST and HWND_NOTOPMOST match no case that moves it and change nothing,
    // since those values are never among its siblings.
    if (!(flags & SWP_NOZORDER)) {
      HWND after = position.hwndInsertAfter;
      std::vector<HWND>& siblings = table.Siblings(*window);
      if (topLevel && after == HWND_TOPMOST) {
        window->exStyle |= WS_EX_TOPMOST;
        table.PlaceOnTop(hWnd);
      } else if (topLevel && after == HWND_NOTOPMOST) {
        window->exStyle &= ~DWORD(WS_EX_TOPMOST);
        table.PlaceOnTop(hWnd);
      } else if (after == HWND_TOP) {
        if (topLevel) {
          table.PlaceOnTop(hWnd);
        } else {
          siblings.erase(std::remove(siblings.begin(), siblings.end(), hWnd), siblings.end());
          siblings.insert(siblings.begin(), hWnd);
        }
      } else if (after == HWND_BOTTOM) {
        // HWND_BOTTOM clears topmost and appends the window at the very end, behind ordinary
        // windows.
        if (topLevel) window->exStyle &= ~DWORD(WS_EX_TOPMOST);
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hWnd), siblings.end());
        siblings.push_back(hWnd);
      } else if (after != hWnd && std::find(siblings.begin(), siblings.end(), after) != siblings.end()) {
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hWnd), siblings.end());
        // `after` is searched again because the erase above invalidated the earlier iterator.
        siblings.insert(std::find(siblings.begin(), siblings.end(), after) + 1, hWnd);
      }
    }
    // Activation follows the same rule as in ShowWindow. With SWP_NOZORDER, an activated window
    // still goes to the top.
    activate = topLevel && visible && !(flags & SWP_NOACTIVATE) && !(window->exStyle & WS_EX_NOACTIVATE);
    if (activate && (flags & SWP_NOZORDER)) table.PlaceOnTop(hWnd);
    if (visible && !wasVisible) window->needsPaint = true;
    state = SurfaceOf(*window);
  }
  if (visible != wasVisible) SendMessageA(hWnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
  if (!visible) ForgetWindow(hWnd);
  position.flags = flags;
  // WM_WINDOWPOSCHANGED gets the WINDOWPOS as WM_WINDOWPOSCHANGING left it, not the resulting
  // rectangle.
  SendMessageA(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
  if (surfaced) Backend().UpdateSurface(hWnd, state, activate);
  // The back end raises the surface for any Z-order change of a top-level window except
  // HWND_BOTTOM, including HWND_TOPMOST and HWND_NOTOPMOST.
  if (topLevel && !(flags & SWP_NOZORDER) && position.hwndInsertAfter != HWND_BOTTOM) Backend().RaiseSurface(hWnd);
  NoteDialogWindowChanged(hWnd);
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  // The repaint flag is ignored. A move never changes the Z order or activates the window.
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Screen coordinates: the desktop gives the primary monitor, and a desktop model window the
// virtual desktop. A child adds its parent's client origin, so a child whose local parent is gone
// gives its parent-relative rectangle.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hWnd == DesktopWindowHandle()) {
    *lpRect = PrimaryRect();
    return TRUE;
  }
  if (IsDesktopModelHandle(hWnd) && IsWindow(hWnd)) {
    *lpRect = VirtualDesktopRect();
    return TRUE;
  }
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window) return FALSE;
  *lpRect = window->rect;
  if (window->foreignParent) {
    ShiftRect(lpRect, window->parentOrigin);
  } else if (window->parent) {
    WindowObject* parent = table.Find(window->parent);
    if (parent) {
      POINT origin = ClientOriginLocked(table, *parent);
      lpRect->left += origin.x;
      lpRect->right += origin.x;
      lpRect->top += origin.y;
      lpRect->bottom += origin.y;
    }
  }
  return TRUE;
}

// Always starts at 0, 0 and carries only the size. A lent X window's size comes from the back end.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hWnd == DesktopWindowHandle()) {
    RECT primary = PrimaryRect();
    *lpRect = {0, 0, primary.right - primary.left, primary.bottom - primary.top};
    return TRUE;
  }
  if (IsForeignWindowHandle(hWnd)) {
    LONG width = 0, height = 0;
    if (!Backend().ForeignClientSize(hWnd, &width, &height)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    *lpRect = {0, 0, width, height};
    return TRUE;
  }
  if (IsDesktopModelHandle(hWnd) && IsWindow(hWnd)) {
    RECT desktop = VirtualDesktopRect();
    *lpRect = {0, 0, desktop.right - desktop.left, desktop.bottom - desktop.top};
    return TRUE;
  }
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window) return FALSE;
  RECT client = ClientOf(*window);
  *lpRect = {0, 0, client.right - client.left, client.bottom - client.top};
  return TRUE;
}

namespace {

// Moves a point by the window's client origin: `sign` 1 client to screen, -1 screen to client.
BOOL ShiftByClientOrigin(HWND hWnd, LPPOINT lpPoint, int sign) {
  // Only local windows can be mapped. A null point fails without setting an error.
  if (!lpPoint) return FALSE;
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window) return FALSE;
  // For example, with a client origin of (108, 131), ClientToScreen turns (5, 5) into (113, 136).
  POINT origin = ClientOriginLocked(table, *window);
  lpPoint->x += sign * origin.x;
  lpPoint->y += sign * origin.y;
  return TRUE;
}

}  // namespace

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) { return ShiftByClientOrigin(hWnd, lpPoint, 1); }

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) { return ShiftByClientOrigin(hWnd, lpPoint, -1); }

BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) { return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0); }

BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // For example, {0, 0, 640, 480} with WS_OVERLAPPEDWINDOW and no menu becomes {-8, -31, 648,
  // 488}.
  RECT insets = FrameInsets(dwStyle, dwExStyle, bMenu != FALSE);
  lpRect->left -= insets.left;
  lpRect->top -= insets.top;
  lpRect->right += insets.right;
  lpRect->bottom += insets.bottom;
  return TRUE;
}

// ---- 8. window data -------------------------------------------------------------------------------------

namespace {

// Reads or writes a window value; `size` 4 (the LONG calls) or 8. False for a bad index.
bool AccessWindowValue(HWND hWnd, int index, size_t size, const LONG_PTR* newValue, LONG_PTR* oldValue) {
  // One routine serves all four Get/Set calls: a null newValue means read only. On success,
  // *oldValue gets the value from before any write.
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = FindOrFail(table, hWnd);
  if (!window) return false;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(window->proc);
      if (newValue) {
        // A null procedure is refused, so proc never becomes null.
        if (!*newValue) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return false;
        }
        window->proc = reinterpret_cast<WNDPROC>(*newValue);
      }
      break;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(window->instance);
      if (newValue) window->instance = reinterpret_cast<HINSTANCE>(*newValue);
      break;
    case GWLP_HWNDPARENT:
      // Reads the parent, else the owner. A write changes only a top-level window's owner; for a
      // child it is ignored, and the old value is still returned.
      old = reinterpret_cast<LONG_PTR>(window->parent ? window->parent : window->owner);
      if (newValue && !window->parent) window->owner = reinterpret_cast<HWND>(*newValue);
      break;
    case GWLP_ID:
      old = reinterpret_cast<LONG_PTR>(window->menu);
      if (newValue) window->menu = reinterpret_cast<HMENU>(*newValue);
      break;
    case GWL_STYLE:
      // Stored and read raw: no message and no surface update, so WS_VISIBLE set this way shows
      // nothing. The LONG cast sign-extends, so WS_POPUP (0x80000000) reads back negative through
      // GetWindowLongPtrA.
      old = LONG_PTR(LONG(window->style));
      if (newValue) window->style = DWORD(*newValue);
      break;
    case GWL_EXSTYLE:
      old = LONG_PTR(LONG(window->exStyle));
      if (newValue) window->exStyle = DWORD(*newValue);
      break;
    case GWLP_USERDATA:
      old = window->userData;
      if (newValue) window->userData = *newValue;
      break;
    default:
      // For example, 12 extra bytes allow a LONG at offsets 0..8 and a LONG_PTR at 0..4.
      if (index < 0 || size_t(index) + size > window->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
      }
      if (size == sizeof(LONG)) {
        LONG value;
        memcpy(&value, window->extra.data() + index, sizeof value);
        old = value;
        if (newValue) {
          // The LONG calls keep only the low 32 bits of the new value.
          value = LONG(*newValue);
          memcpy(window->extra.data() + index, &value, sizeof value);
        }
      } else {
        memcpy(&old, window->extra.data() + index, sizeof old);
        if (newValue) memcpy(window->extra.data() + index, newValue, sizeof *newValue);
      }
      break;
  }
  *oldValue = old;
  return true;
}

}  // namespace

LONG GetWindowLongA(HWND hWnd, int nIndex) {
  LONG_PTR value = 0;
  // Gives 0 both for a failed call and for a stored 0; only a failure sets the last error.
  return AccessWindowValue(hWnd, nIndex, sizeof(LONG), nullptr, &value) ? LONG(value) : 0;
}

LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
  LONG_PTR value = 0, newValue = dwNewLong;
  // Styles go through DWORD, so they are zero-extended: WS_POPUP stays 0x80000000 instead of
  // 0xFFFFFFFF80000000.
  if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE) newValue = LONG_PTR(DWORD(dwNewLong));
  return AccessWindowValue(hWnd, nIndex, sizeof(LONG), &newValue, &value) ? LONG(value) : 0;
}

LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) {
  LONG_PTR value = 0;
  return AccessWindowValue(hWnd, nIndex, sizeof(LONG_PTR), nullptr, &value) ? value : 0;
}

LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  LONG_PTR value = 0;
  return AccessWindowValue(hWnd, nIndex, sizeof(LONG_PTR), &dwNewLong, &value) ? value : 0;
}

// ---- 9. internal accessors ------------------------------------------------------------------------------

namespace platform {

// Copies the window's state under the lock, so callers can use it without holding the lock. False
// for a window not in the local table.
bool SnapshotWindow(HWND handle, WindowSnapshot* out) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = table.Find(handle);
  if (!window) return false;
  out->handle = handle;
  out->threadId = window->threadId;
  out->proc = window->proc;
  out->style = window->style;
  out->exStyle = window->exStyle;
  out->rect = window->rect;
  out->parent = window->parent;
  out->owner = window->owner;
  out->className = window->className;
  out->text = window->text;
  out->visible = (window->style & WS_VISIBLE) != 0;
  out->minimized = (window->style & WS_MINIMIZE) != 0;
  out->classCursor = window->windowClass ? window->windowClass->cursor : nullptr;
  out->hasSurface = HasSurface(*window);
  return true;
}

WNDPROC WindowProcedure(HWND handle) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = table.Find(handle);
  return window ? window->proc : nullptr;
}

DWORD WindowThreadId(HWND handle) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = table.Find(handle);
  return window ? window->threadId : 0;
}

std::vector<HWND> LocalTopLevelWindows() {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  // A copy of this process's Z order, front first.
  return table.topLevel;
}

POINT ClientOrigin(HWND handle) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = table.Find(handle);
  // 0, 0 for a window not in the table.
  return window ? ClientOriginLocked(table, *window) : POINT{0, 0};
}

void NoteWindowMoved(HWND handle, const RECT& client) {
  WindowTable& table = WindowObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  WindowObject* window = table.Find(handle);
  if (!window) return;
  RECT insets = FrameInsets(window->style, window->exStyle, false);
  // Rebuilds the window rectangle around the reported client rectangle by adding the frame insets,
  // leaving the menu out, the inverse of ClientWithin. For example, client {100, 100, 740, 580}
  // with a thick frame and a caption gives {92, 69, 748, 588}.
  window->rect = {client.left - insets.left, client.top - insets.top, client.right + insets.right,
                  client.bottom + insets.bottom};
}

// The client rectangle in state.rect's own coordinates, not relative to the client.
RECT ClientAreaOf(const SurfaceState& state) { return ClientWithin(state.rect, state.style, state.exStyle); }

}  // namespace platform
