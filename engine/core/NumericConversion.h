// Turning a tuning value (a float that a user or a saved file may have set to anything) into an
// integer size, count, mode or alpha without undefined behaviour: a plain cast of a negative, NaN or
// out-of-range float to an integer type is undefined.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

// NaN gives 0; then the value is clamped to the integer type's range; then truncated toward zero.
template <typename Integer>
Integer TruncateToInteger(double value) {
  static_assert(std::is_integral<Integer>::value, "an integer type");
  if (std::isnan(value)) return Integer(0);
  // The comparisons are made in double: the largest 64-bit values round up to 2^64 there, so ">="
  // also catches values the cast could not represent.
  if (value <= static_cast<double>(std::numeric_limits<Integer>::min())) return std::numeric_limits<Integer>::min();
  if (value >= static_cast<double>(std::numeric_limits<Integer>::max())) return std::numeric_limits<Integer>::max();
  return static_cast<Integer>(value);
}
