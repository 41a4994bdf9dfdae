// The choice of window back end, and the headless back end.
//
// Headless windows are objects only: showing one with activation activates it at once, the cursor is a
// position, monitors come from $LUMIVALE_MONITORS, and tests deliver input (<lumivale/user_testhooks.h>).
#include "platform/win32/user/window_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

class HeadlessBackend : public WindowBackend {
 public:
  bool IsHeadless() const override { return true; }
  std::vector<RawMonitor> QueryMonitors() override { return HeadlessMonitors(); }
  void CreateSurface(HWND window, const SurfaceState& state, bool activate) override {
    if (activate && state.visible) ActivateWindow(window);
  }
  void UpdateSurface(HWND window, const SurfaceState& state, bool activate) override {
    if (activate && state.visible) ActivateWindow(window);
  }
  void DestroySurface(HWND) override {}
  void RaiseSurface(HWND) override {}
  void ShowCursor(bool) override {}
  bool GetCursorPos(POINT* point) override {
    if (!CursorPositionKnown()) {
      // Until input or SetCursorPos places it, the cursor is in the middle of the primary monitor.
      for (const DisplayMonitor& monitor : DisplayMonitors()) {
        if (monitor.primary) NoteCursorPosition({(monitor.rect.left + monitor.rect.right) / 2,
                                                 (monitor.rect.top + monitor.rect.bottom) / 2});
      }
    }
    *point = LastCursorPosition();
    return true;
  }
  bool SetCursorPos(POINT) override { return true; }  // the position is the layer's last known one
  int ShowMessageBox(HWND, const std::string&, const std::string&, UINT, int fallback) override { return fallback; }
};

}  // namespace

std::unique_ptr<WindowBackend> CreateHeadlessBackend() { return std::unique_ptr<WindowBackend>(new HeadlessBackend); }

WindowBackend& Backend() {
  // Never destroyed: windows and threads may still use it while the process exits.
  static WindowBackend* backend = [] {
    const char* choice = std::getenv("LUMIVALE_WINDOW_BACKEND");
    bool headless = choice && std::strcmp(choice, "headless") == 0;
    if (choice && *choice && !headless && std::strcmp(choice, "x11") != 0)
      std::fprintf(stderr, "window layer: LUMIVALE_WINDOW_BACKEND \"%s\" is neither \"x11\" nor \"headless\"\n", choice);
    std::unique_ptr<WindowBackend> chosen;
    if (!headless) chosen = CreateX11Backend();
    if (!chosen) {
      if (choice && std::strcmp(choice, "x11") == 0)
        std::fprintf(stderr, "window layer: no X display opens; using the headless back end\n");
      chosen = CreateHeadlessBackend();
    }
    return chosen.release();
  }();
  return *backend;
}

void WindowBackend::AddNativeWatcher(void* watcher, void (*closing)(void*, unsigned long)) {
  std::lock_guard<std::mutex> lock(watchersLock_);
  watchers_.emplace_back(watcher, closing);
}

void WindowBackend::RemoveNativeWatcher(void* watcher) {
  std::lock_guard<std::mutex> lock(watchersLock_);
  for (auto it = watchers_.begin(); it != watchers_.end();)
    it = it->first == watcher ? watchers_.erase(it) : it + 1;
}

void WindowBackend::NativeWindowClosing(unsigned long window) {
  std::lock_guard<std::mutex> lock(watchersLock_);
  for (const auto& w : watchers_) w.second(w.first, window);
}

unsigned long NativeWindowHandle(HWND window) { return Backend().NativeWindow(window); }

void* NativeDisplayHandle() { return Backend().NativeDisplay(); }

bool NativeWindowArea(HWND window, RECT* area) { return Backend().NativeArea(window, area); }

void WatchNativeWindows(void* watcher, void (*closing)(void*, unsigned long)) {
  Backend().AddNativeWatcher(watcher, closing);
}

void UnwatchNativeWindows(void* watcher) { Backend().RemoveNativeWatcher(watcher); }

}  // namespace platform
