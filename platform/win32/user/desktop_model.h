// The desktop model (platform-internal): the shell's windows behind the desktop icons and the desktop
// settings, one desktop per user, seen by every process (desktop_model.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

struct ModelWindow {
  HWND handle = nullptr;
  HWND parent = nullptr;  // null for a top-level window
  std::string className;
  std::string title;
  bool visible = true;
};

// Handles the model uses: fixed values without a process part, the same in every process.
bool IsDesktopModelHandle(HWND window);
// The model's windows that exist now, top-level ones in Z order (after every program's windows).
std::vector<ModelWindow> DesktopModelTopLevel();
// The model's children of `parent` (a model window or not), in Z order.
std::vector<ModelWindow> DesktopModelChildren(HWND parent);
// A model window that exists now.
bool FindDesktopModelWindow(HWND window, ModelWindow* out);
// A message sent or posted to a model window: answered at once, 0.
LRESULT DesktopModelMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// ShowWindow of a model window; whether it was visible.
BOOL DesktopModelShow(HWND window, int command);
// The virtual desktop (all monitors): the rectangle model windows cover.
RECT VirtualDesktopRect();

// The platform's answers live a layer above: it hands its reader down at start.
void SetDesktopAnswerSource(std::string (*answer)(const char* key, const char* fallback));

// Composition: on unless ordinal 102 switched it off in the model or the display cannot show a
// wallpaper behind the icons with it; the answer "dwm.composition" overrides.
bool DesktopCompositionEnabled();
void SetDesktopComposition(bool enabled);
// dwmapi's ordinal 102.
HRESULT WINAPI DwmSwitchComposition(BOOL enable);

// GetSysColor(COLOR_BACKGROUND).
COLORREF DesktopBackgroundColor();
// SystemParametersInfoA's SPI_GETDESKWALLPAPER and SPI_SETDESKWALLPAPER.
BOOL DesktopWallpaperParameter(UINT action, UINT uiParam, PVOID pvParam, UINT fWinIni);

}  // namespace platform
