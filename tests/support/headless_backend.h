// Included by a test file whose windows live on the headless window back end unless the environment
// names another (a child started under Xvfb names x11): set during static initialisation, before
// anything makes a window.
#pragma once

#include <cstdlib>

inline const bool kHeadless = setenv("LUMIVALE_WINDOW_BACKEND", "headless", 0) == 0;
