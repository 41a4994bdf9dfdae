// Tuning values that reach an integer: a tuning file or the editor can hand over NaN, infinities or
// numbers far beyond any byte or count (1e30), whose plain conversion is undefined.
#pragma once

#include <string>
#include <vector>

// Collects the keys of one handler call whose values could not be converted as they stand and writes
// one log line naming them when it goes out of scope.
class HostileTuningValues {
public:
  HostileTuningValues() = default;
  HostileTuningValues(const HostileTuningValues&) = delete;
  HostileTuningValues& operator=(const HostileTuningValues&) = delete;
  ~HostileTuningValues();

  // value truncated toward zero, saturated at the int range, NaN as 0; notes the key when the value is
  // not finite or lies beyond the int range.
  int Truncate(float value, const std::string& key);
  // Notes the key when the value is not finite or lies beyond the int range; returns the value.
  float Check(float value, const std::string& key);
  bool Any() const { return !m_keys.empty(); }

private:
  std::vector<std::string> m_keys;
};

// Truncation toward zero, saturated at the int range, NaN as 0.
int SaturatingTruncate(float value);
// value clamped to [0, 255] and truncated toward zero; NaN gives 0.
unsigned char SaturatedByte(float value);
