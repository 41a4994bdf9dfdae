// Window surfaces of the paint cycle (platform-internal): what a paint device context draws into.
#pragma once

#include <windows.h>

#include <functional>

namespace platform {

// Runs `draw` on the 0x00RRGGBB pixels (top row first) of the window a paint context belongs to, under
// the surfaces' lock; false when `dc` is no paint context.
bool DrawOnPaintSurface(HDC dc, const std::function<void(DWORD* pixels, LONG width, LONG height)>& draw);

}  // namespace platform
