// Desktop Window Manager. Composition is on where the desktop offers it: always on the headless back
// end; on X11 unless another client's desktop-type window exists while no compositor runs (it would hide
// a wallpaper behind it). The module table's "dwmapi.dll" also has ordinal 102 (one BOOL), which switches
// composition off (FALSE) or on (TRUE) for every process of the user until switched again. The answer
// "dwm.composition" 0/1 overrides both.
#pragma once

#include <windows.h>

// E_INVALIDARG for a null pointer.
HRESULT DwmIsCompositionEnabled(BOOL* pfEnabled);
