// FastSqrt: the exponent is halved in the bits, the mantissa comes from a 65536-entry table indexed by
// the exponent's lowest bit and the 15 highest mantissa bits.
#include "engine/core/FastSqrt.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

uint32_t s_mantissaTable[65536];

uint32_t BitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

float FloatOf(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Entries below 32768 hold the square roots of [2, 4) (even exponent bit), the rest those of [1, 2).
struct MantissaTableFill {
  MantissaTableFill() {
    for (uint32_t i = 0; i < 32768; ++i) {
      const float twoToFour = FloatOf((128u << 23) | (i << 8));
      const float oneToTwo = FloatOf((127u << 23) | (i << 8));
      s_mantissaTable[i] = BitsOf(std::sqrt(twoToFour)) & 0x007FFFFFu;
      s_mantissaTable[32768 + i] = BitsOf(std::sqrt(oneToTwo)) & 0x007FFFFFu;
    }
  }
};

MantissaTableFill s_fillAtStart;

}  // namespace

float FastSqrt(float x) {
  const uint32_t bits = BitsOf(x);
  if (bits == 0) return 0.0f;
  const int32_t halved = static_cast<int32_t>(bits - 0x3F800000u) >> 1;
  const uint32_t exponent = (static_cast<uint32_t>(halved) + 0x3F800000u) & 0x7F800000u;
  return FloatOf(exponent | s_mantissaTable[(bits >> 8) & 0xFFFFu]);
}
