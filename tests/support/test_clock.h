// Included by a test file whose program runs on the deterministic test clock: the mode is set during
// static initialisation, before anything reads the global timer.
#pragma once

#include "engine/core/Timer.h"

inline const bool kTestClock = (SetTestTimerMode(), true);
