// Test control of the DirectDraw stand-in. Never included by engine code.
#pragma once

#include <ddraw.h>

#include <vector>

namespace platform {
namespace ddraw_test {

// Every live surface reports DDERR_SURFACELOST until its Restore.
void LoseSurfaces();

// The last UpdateOverlay call on a live overlay and the bytes its front surface holds now.
struct ShownOverlay {
  bool found = false;   // a live overlay had UpdateOverlay called
  bool shown = false;   // its last flags held DDOVER_SHOW
  DWORD flags = 0;      // of the last UpdateOverlay
  RECT source = {0, 0, 0, 0};
  bool wholeDestination = false;  // no destination rectangle
  DWORD destKeyLow = 0, destKeyHigh = 0;
  DWORD fourCC = 0;
  DWORD width = 0, height = 0;
  LONG pitch = 0;
  std::vector<BYTE> bytes;  // height rows of pitch bytes
};
ShownOverlay Overlay();

// Number of live surfaces (a primary and an overlay chain count one each).
int LiveSurfaces();

}  // namespace ddraw_test
}  // namespace platform
