// The desktop model: the shell's windows behind the desktop icons and the desktop settings.
//
//   1. state           one desktop per user: "desktop" in the runtime folder (replaced by rename, changed
//                      under a lock), so every process sees the same windows and settings
//   2. records         "Desktop.txt" in the state folder: each 0x52C, wallpaper and colour change
//   3. windows         "Progman" ("Program Manager") holding "SHELLDLL_DefView", which holds
//                      "SysListView32"; 0x52C (13, 0) adds a "WorkerW" that takes over the icon view,
//                      then a second "WorkerW" behind it
//   4. composition     the model's part; DwmIsCompositionEnabled and ordinal 102 are in dwm.cpp
//   5. settings        GetSysColor(COLOR_BACKGROUND), SetSysColors, the desktop wallpaper, SendMessageTimeoutA
//
// The real desktop settings are never changed. Answers (set by a test; see docs/architecture.md):
// "desktop.progman" 0 (no "Progman" at all), "desktop.workerw" 0 (0x52C makes nothing), "dwm.composition"
// 0/1 (overrides the model and the display).
#include "platform/win32/user/desktop_model.h"

#include "platform/win32/kernel/file_util.h"
#include "platform/win32/user/window_backend.h"

#include <win32/gdi_paint.h>

#include <lumivale/desktop_testhooks.h>
#include <lumivale/paths.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

// These five handles are fixed constants, so every process derives the same HWNDs without sharing
// a table. IsDesktopModelHandle recognises exactly these values.
const uintptr_t kProgman = 0x10030, kDefView = 0x10040, kListView = 0x10050, kFirstWorker = 0x10060,
                kSecondWorker = 0x10070;
// DesktopModelMessage acts on this message only when it is sent to "Progman". Every other message
// to a model window is answered 0 and has no effect.
const UINT kSpawnWorker = 0x52C;
// The colour Windows gives a fresh desktop's background.
const COLORREF kDefaultBackground = RGB(58, 110, 165);

HWND Handle(uintptr_t value) { return reinterpret_cast<HWND>(value); }

// ---- answers ----

std::string (*g_answer)(const char*, const char*) = nullptr;

// With no answer source installed, every key yields its fallback. "desktop.progman" then reads "1"
// and "dwm.composition" reads "", so the model runs on its defaults.
std::string AnswerOf(const char* key, const char* fallback) { return g_answer ? g_answer(key, fallback) : fallback; }

// ---- 1. state ----

struct DesktopState {
  // Each field is one number in the text UpdateState writes. The defaults apply whenever the state
  // file is missing or cannot be parsed.
  bool workers = false;         // 0x52C made the "WorkerW" pair
  bool firstHidden = false;     // ShowWindow(SW_HIDE) of a "WorkerW"
  bool secondHidden = false;
  bool compositionOff = false;  // ordinal 102 with FALSE
  COLORREF background = kDefaultBackground;
};

std::string StatePath() {
  const std::string folder = UserRuntimeFolder();
  // An empty runtime folder gives an empty path. UpdateState then does nothing, so changes are
  // dropped and ReadState keeps returning defaults.
  return folder.empty() ? folder : folder + "/desktop";
}

DesktopState ReadState() {
  DesktopState state;
  std::string text;
  if (!ReadPrivateFile(StatePath(), &text)) return state;
  unsigned workers = 0, first = 0, second = 0, off = 0, background = kDefaultBackground;
  // All five values must parse or every field stays at its default. For example, text ending after
  // "hidden 1 0" gives a fresh state with workers false.
  if (std::sscanf(text.c_str(), "workers %u\nhidden %u %u\ncomposition-off %u\nbackground %x", &workers, &first,
                  &second, &off, &background) == 5) {
    state.workers = workers != 0;
    state.firstHidden = first != 0;
    state.secondHidden = second != 0;
    state.compositionOff = off != 0;
    // Masking keeps only the low 24 bits, which matches the six hex digits UpdateState writes.
    state.background = COLORREF(background & 0xFFFFFF);
  }
  return state;
}

// Runs `change` on the state under a lock every process takes, and writes the result.
template <class Change>
void UpdateState(Change change) {
  const std::string path = StatePath();
  if (path.empty()) return;
  // The lock is a separate ".lock" file because ReplacePrivateFile swaps the state file itself.
  // The flock lasts until close. If the lock file cannot be opened, the update still runs without
  // a lock.
  int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0) flock(lock, LOCK_EX);
  // Reading, changing and writing all happen inside the lock, so concurrent updates from different
  // processes do not overwrite each other's fields.
  DesktopState state = ReadState();
  change(state);
  // Every field is 0 or 1 except the six-digit colour, so the text stays well under 128 bytes.
  char text[128];
  std::snprintf(text, sizeof text, "workers %u\nhidden %u %u\ncomposition-off %u\nbackground %06x\n",
                unsigned(state.workers), unsigned(state.firstHidden), unsigned(state.secondHidden),
                unsigned(state.compositionOff), unsigned(state.background));
  // A failed write is only logged. The caller is not told, and later reads see the old state.
  if (!ReplacePrivateFile(path, text))
    std::fprintf(stderr, "desktop: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  if (lock >= 0) close(lock);
}

// Any answer other than "0", an empty one included, keeps "Progman".
bool ProgmanExists() { return AnswerOf("desktop.progman", "1") != "0"; }

// ---- 2. records ----

void Record(const std::string& kind, const std::string& text) {
  const std::string path = DesktopRecordPath();
  // O_APPEND sends each line to the end even when several processes write. The exclusive flock
  // around the write keeps each line whole.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "desktop: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  // ReadDesktopRecords splits this format on its first two spaces, so the text may contain spaces.
  // For example, "412 0x52C 13 0" gives kind "0x52C" and text "13 0".
  std::string line = std::to_string(getpid()) + " " + kind + " " + text + "\n";
  flock(fd, LOCK_EX);
  if (write(fd, line.data(), line.size()) != ssize_t(line.size()))
    std::fprintf(stderr, "desktop: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  flock(fd, LOCK_UN);
  close(fd);
}

// ---- 3. windows ----

std::vector<ModelWindow> AllModelWindows() {
  std::vector<ModelWindow> list;
  // Without "Progman" the model has no windows at all, so every handle lookup fails.
  if (!ProgmanExists()) return list;
  const DesktopState state = ReadState();
  // Once the worker pair exists, "SHELLDLL_DefView" hangs under the first "WorkerW" instead of
  // under "Progman".
  const HWND viewParent = Handle(state.workers ? kFirstWorker : kProgman);
  // Push order is the Z order the lookups return: the two "WorkerW" windows come before "Progman".
  if (state.workers) {
    list.push_back({Handle(kFirstWorker), nullptr, "WorkerW", "", !state.firstHidden});
    list.push_back({Handle(kSecondWorker), nullptr, "WorkerW", "", !state.secondHidden});
  }
  list.push_back({Handle(kProgman), nullptr, "Progman", "Program Manager", true});
  list.push_back({Handle(kDefView), viewParent, "SHELLDLL_DefView", "", true});
  list.push_back({Handle(kListView), Handle(kDefView), "SysListView32", "FolderView", true});
  return list;
}

}  // namespace

void SetDesktopAnswerSource(std::string (*answer)(const char* key, const char* fallback)) { g_answer = answer; }

std::string DesktopRecordPath() { return UserStateFolder() + "/Desktop.txt"; }

std::vector<DesktopRecord> ReadDesktopRecords() {
  std::vector<DesktopRecord> records;
  std::string text;
  if (!ReadPrivateFile(DesktopRecordPath(), &text)) return records;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline ends at the text's end; pos then passes the size and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    // Lines with fewer than two spaces are skipped, e.g. "412 color". A record with empty text,
    // such as "412 wallpaper ", is kept with text "".
    if (second == std::string::npos) continue;
    DesktopRecord record;
    // strtoul stops at the first space. A line that does not start with digits gives process id 0.
    record.processId = DWORD(std::strtoul(line.c_str(), nullptr, 10));
    record.kind = line.substr(first + 1, second - first - 1);
    record.text = line.substr(second + 1);
    records.push_back(record);
  }
  return records;
}

bool IsDesktopModelHandle(HWND window) {
  // Matching a value does not mean the window exists now. FindDesktopModelWindow also checks the
  // current list.
  const uintptr_t value = reinterpret_cast<uintptr_t>(window);
  return value == kProgman || value == kDefView || value == kListView || value == kFirstWorker ||
         value == kSecondWorker;
}

std::vector<ModelWindow> DesktopModelTopLevel() {
  std::vector<ModelWindow> list;
  for (const ModelWindow& window : AllModelWindows())
    if (!window.parent) list.push_back(window);
  return list;
}

std::vector<ModelWindow> DesktopModelChildren(HWND parent) {
  std::vector<ModelWindow> list;
  // A parent outside the model returns empty without reading the state file.
  if (!IsDesktopModelHandle(parent)) return list;
  for (const ModelWindow& window : AllModelWindows())
    if (window.parent == parent) list.push_back(window);
  return list;
}

bool FindDesktopModelWindow(HWND window, ModelWindow* out) {
  if (!IsDesktopModelHandle(window)) return false;
  for (const ModelWindow& candidate : AllModelWindows()) {
    if (candidate.handle == window) {
      *out = candidate;
      return true;
    }
  }
  return false;
}

LRESULT DesktopModelMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The message is recorded whatever wParam holds, as long as it goes to an existing "Progman".
  if (message != kSpawnWorker || window != Handle(kProgman) || !ProgmanExists()) return 0;
  Record("0x52C", std::to_string(unsigned(wParam)) + " " + std::to_string(long(lParam)));
  // With wParam 13, lParam 0 creates the worker pair unless "desktop.workerw" is "0", and lParam 1
  // asks the back end to repaint. Any other lParam is only recorded. Nothing here clears the pair.
  if (wParam != 13) return 0;
  if (lParam == 0 && AnswerOf("desktop.workerw", "1") != "0")
    UpdateState([](DesktopState& state) { state.workers = true; });
  if (lParam == 1) Backend().RepaintDesktop();
  return 0;
}

BOOL DesktopModelShow(HWND window, int command) {
  ModelWindow found;
  if (!FindDesktopModelWindow(window, &found)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool first = window == Handle(kFirstWorker), second = window == Handle(kSecondWorker);
  // Only the two "WorkerW" windows keep a hidden flag, and any command other than SW_HIDE marks
  // them shown. ShowWindow on the other model windows changes nothing.
  if (first || second) {
    UpdateState([&](DesktopState& state) { (first ? state.firstHidden : state.secondHidden) = command == SW_HIDE; });
  }
  // Visibility is taken from the lookup made before the change, so the result is the previous
  // state.
  return found.visible ? TRUE : FALSE;
}

RECT VirtualDesktopRect() {
  std::vector<DisplayMonitor> monitors = DisplayMonitors();
  // With no monitors, a fixed 1024 by 768 rectangle at the origin stands in.
  if (monitors.empty()) return RECT{0, 0, 1024, 768};
  // Starting from the first monitor rather than from zeros keeps (0,0) out of the result when no
  // monitor covers it.
  RECT all = monitors.front().rect;
  for (const DisplayMonitor& monitor : monitors) {
    all.left = std::min(all.left, monitor.rect.left);
    all.top = std::min(all.top, monitor.rect.top);
    all.right = std::max(all.right, monitor.rect.right);
    all.bottom = std::max(all.bottom, monitor.rect.bottom);
  }
  return all;
}

// ---- 4. composition ----

bool DesktopCompositionEnabled() {
  const std::string answer = AnswerOf("dwm.composition", "");
  // An answer of "0" or "1" wins. Anything else falls through to the model: composition is on only
  // when it was not switched off and the back end offers it.
  if (answer == "0" || answer == "1") return answer == "1";
  return !ReadState().compositionOff && Backend().OffersComposition();
}

void SetDesktopComposition(bool enabled) {
  UpdateState([&](DesktopState& state) { state.compositionOff = !enabled; });
}

// ---- 5. settings ----

COLORREF DesktopBackgroundColor() { return ReadState().background; }

}  // namespace platform

using namespace platform;

BOOL SetSysColors(int cElements, const INT* lpaElements, const COLORREF* lpaRgbValues) {
  // A negative count, or null arrays with a non-zero count, is rejected. A zero count with null
  // arrays succeeds and changes nothing.
  if (cElements < 0 || (cElements && (!lpaElements || !lpaRgbValues))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (int i = 0; i < cElements; ++i) {
    // Only the desktop's background is ours to keep; other elements keep their fixed colours.
    if (lpaElements[i] != COLOR_BACKGROUND) continue;
    const COLORREF color = lpaRgbValues[i] & 0xFFFFFF;
    // Each COLOR_BACKGROUND entry is stored and recorded separately, so with duplicates the last
    // one wins but all are recorded.
    UpdateState([&](DesktopState& state) { state.background = color; });
    char text[32];
    // The default colour would be recorded as "1 0xA56E3A", since COLORREF holds red in the low
    // byte.
    std::snprintf(text, sizeof text, "%d 0x%06X", lpaElements[i], unsigned(color));
    Record("color", text);
  }
  return TRUE;
}

namespace platform {

BOOL DesktopWallpaperParameter(UINT action, UINT uiParam, PVOID pvParam, UINT fWinIni) {
  const char kDesktopKey[] = "Control Panel\\Desktop";
  if (action == SPI_GETDESKWALLPAPER) {
    // A null buffer or a zero size is rejected before anything is written.
    if (!pvParam || !uiParam) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    char* out = static_cast<char*>(pvParam);
    out[0] = '\0';
    HKEY key = nullptr;
    // A missing key is not an error: the result is an empty string and TRUE.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return TRUE;
    DWORD type = 0, size = uiParam;
    if (RegQueryValueExA(key, "WallPaper", nullptr, &type, reinterpret_cast<BYTE*>(out), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      out[0] = '\0';
    // The final byte is always set to NUL. A value that exactly fills the buffer loses its last
    // character.
    out[uiParam - 1] = '\0';
    RegCloseKey(key);
    return TRUE;
  }
  // SPI_SETDESKWALLPAPER: the value Windows keeps, then the word to every top-level window.
  const std::string path = pvParam ? static_cast<const char*>(pvParam) : "";
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  LSTATUS status = RegSetValueExA(key, "WallPaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                  DWORD(path.size() + 1));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    // The registry status becomes the last error unchanged.
    SetLastError(DWORD(status));
    return FALSE;
  }
  // The change is recorded only after the registry write succeeds. It is broadcast only with
  // SPIF_SENDCHANGE, posted without waiting.
  Record("wallpaper", path);
  if (fWinIni & SPIF_SENDCHANGE) SendNotifyMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
  return TRUE;
}

}  // namespace platform

// Both timeout parameters are ignored, and the message goes straight to SendMessageA.
BOOL SendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT, UINT, DWORD_PTR* lpdwResult) {
  // Model windows answer at once; others are sent as usual (another process's without waiting).
  if (lpdwResult) *lpdwResult = 0;
  // HWND_BROADCAST passes this check even though it is not a window.
  if (!IsWindow(hWnd) && hWnd != HWND_BROADCAST) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const LRESULT result = SendMessageA(hWnd, Msg, wParam, lParam);
  // The result is stored only on success; on failure the earlier 0 stays.
  if (lpdwResult) *lpdwResult = DWORD_PTR(result);
  return TRUE;
}
