// The preview mode: a child window in the window the system lends, showing the program's still picture.
#pragma once

#include <windows.h>

// Runs the preview inside `parent` until its window is destroyed and returns the loop's exit code;
// returns 0 at once when the window cannot be made.
int RunPreview(HINSTANCE instance, HWND parent);
