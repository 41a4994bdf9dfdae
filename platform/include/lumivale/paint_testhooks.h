// Test access to what the paint cycle drew. Never included by engine code.
#pragma once

#include <windef.h>

#include <vector>

namespace platform {

// The window's painted surface as 0x00RRGGBB pixels, top row first; false when it was never painted.
bool ReadWindowSurface(HWND window, std::vector<DWORD>* pixels, LONG* width, LONG* height);

}  // namespace platform
