// Desktop Window Manager stand-in: no compositor here, so composition is off.
#include <windows.h>
#include <dwmapi.h>

HRESULT DwmIsCompositionEnabled(BOOL* pfEnabled) {
  if (!pfEnabled) return E_INVALIDARG;
  *pfEnabled = FALSE;
  return S_OK;
}
