// Desktop Window Manager: composition as the desktop model keeps it (desktop_model.cpp).
#include <windows.h>
#include <dwmapi.h>

#include "platform/win32/user/desktop_model.h"

HRESULT DwmIsCompositionEnabled(BOOL* pfEnabled) {
  if (!pfEnabled) return E_INVALIDARG;
  *pfEnabled = platform::DesktopCompositionEnabled() ? TRUE : FALSE;
  return S_OK;
}

namespace platform {

// Switches composition in the model only; nothing is sent (Windows sends WM_DWMCOMPOSITIONCHANGED, which
// tests inject where they need it).
HRESULT WINAPI DwmSwitchComposition(BOOL enable) {
  SetDesktopComposition(enable != FALSE);
  return S_OK;
}

}  // namespace platform
