// Tuning values turned into integers. A tuning file or the editor may hold NaN, an infinity or a number
// far beyond any count, whose plain conversion to int is undefined.
#pragma once

#include <string>

// The value truncated toward zero; beyond int's range the nearest end, NaN 0. A value that was not a
// finite number within range logs one line naming the key.
int SaturatedInt(float value, const std::string& key);
