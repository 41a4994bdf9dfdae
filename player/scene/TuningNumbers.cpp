// Saturating conversions of tuning values.
#include "player/scene/TuningNumbers.h"

#include "engine/core/Log.h"

#include <climits>
#include <cmath>

int SaturatedInt(float value, const std::string& key) {
  // 2^31 is the first float beyond INT_MAX; -2^31 itself still converts.
  const float limit = 2147483648.0f;
  int result;
  if (std::isnan(value))
    result = 0;
  else if (value >= limit)
    result = INT_MAX;
  else if (value < -limit)
    result = INT_MIN;
  else
    return int(value);
  LogMessage("Tuning value %s is %g: %d used\n", key.c_str(), double(value), result);
  return result;
}
