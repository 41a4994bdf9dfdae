// Desktop Window Manager: there is no compositor to ask here, so composition reads as off. The
// module table's "dwmapi.dll" also has ordinal 102 (one BOOL: composition off or on), which accepts
// the request and changes nothing.
#pragma once

#include <windows.h>

// *pfEnabled = FALSE; E_INVALIDARG for a null pointer.
HRESULT DwmIsCompositionEnabled(BOOL* pfEnabled);
