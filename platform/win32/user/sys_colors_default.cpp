// SetSysColors where the desktop model has none of its own: the desktop's colours cannot be
// changed, so the call fails (a weak definition; the desktop model's replaces it).
#include <windows.h>
#include <win32/gdi_paint.h>

__attribute__((weak)) BOOL SetSysColors(int, const INT*, const COLORREF*) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
