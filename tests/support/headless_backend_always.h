// Included by a test file whose windows live on the headless window back end whatever the
// environment names: set during static initialisation, before anything makes a window.
#pragma once

#include <cstdlib>

inline const bool kHeadlessAlways = setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1) == 0;
