/*
 * Converts tuning floats to int and byte without the undefined conversion of out-of-range values.
 * HostileTuningValues lets one handler call collect every key whose value was not finite or lay
 * beyond the int range, and its destructor logs them on one line. Truncate goes through Check, so
 * the key is noted before the value saturates.
 */
#include "player/scene/TuningValues.h"

#include "engine/core/Log.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// -2^31 is exactly INT_MIN and still converts, so the lower test is strict while the upper one
// includes the limit.
const float kIntLimit = 2147483648.0f;  // 2^31: the first float beyond the int range

bool Hostile(float value) { return !std::isfinite(value) || value >= kIntLimit || value < -kIntLimit; }

}  // namespace

int SaturatingTruncate(float value) {
  if (std::isnan(value)) return 0;
  if (value >= kIntLimit) return INT_MAX;
  if (value < -kIntLimit) return INT_MIN;
  return int(value);
}

unsigned char SaturatedByte(float value) {
  if (!(value > 0.0f)) return 0;  // NaN too
  if (value >= 255.0f) return 255;
  return static_cast<unsigned char>(value);
}

HostileTuningValues::~HostileTuningValues() {
  if (m_keys.empty()) return;
  std::string keys;
  // Keys are joined with ", " and no leading separator, e.g. "A, B".
  for (const std::string& key : m_keys) keys += (keys.empty() ? "" : ", ") + key;
  LogMessage("Tuning value out of range (saturated): %s\n", keys.c_str());
}

float HostileTuningValues::Check(float value, const std::string& key) {
  // A key that turns up twice in one handler call is noted only once.
  if (Hostile(value) && std::find(m_keys.begin(), m_keys.end(), key) == m_keys.end()) m_keys.push_back(key);
  return value;
}

int HostileTuningValues::Truncate(float value, const std::string& key) {
  return SaturatingTruncate(Check(value, key));
}
