// What the X11 back end reads of other clients for the desktop: their window properties, read by pure
// functions over (type, format, bytes) as XGetWindowProperty returns them (format-32 items are C longs
// in memory), so malformed properties of any client are safe to read (fuzzed by fuzz/x11_properties).
#pragma once

#include <string>
#include <vector>

namespace platform {
namespace x11desktop {

// The format-32 items of a property of type `wanted`; empty for another type or format, and whole items
// only.
std::vector<unsigned long> Items32(unsigned long type, int format, const std::string& bytes, unsigned long wanted);

// Whether an ATOM list (_NET_SUPPORTED, _NET_WM_WINDOW_TYPE) holds `atom`.
bool ListsAtom(unsigned long type, int format, const std::string& bytes, unsigned long atomType, unsigned long atom);

// The window a WINDOW property names (_NET_SUPPORTING_WM_CHECK); 0 when none.
unsigned long WindowOf(unsigned long type, int format, const std::string& bytes, unsigned long windowType);

// Whether a window of that visual (its depth and colour masks) carries an alpha channel: a 32-bit
// TrueColor visual whose colours leave bits over (ARGB).
inline bool VisualHasAlpha(int depth, unsigned long red, unsigned long green, unsigned long blue) {
  return depth == 32 && ((red | green | blue) & 0xFFFFFFFFul) != 0xFFFFFFFFul;
}

// Whether another client's desktop-type window (an icon view) hides a wallpaper stacked below it: a
// compositor blends only a window with an alpha channel over what lies below; any other is opaque.
inline bool DesktopWindowCovers(bool compositorRuns, bool hasAlpha) { return !(compositorRuns && hasAlpha); }

}  // namespace x11desktop
}  // namespace platform
