// TruncateToInteger: NaN, infinities, out-of-range and fractional values for the integer types the
// tuning setters convert to.
#include "engine/core/NumericConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

template <typename T>
struct Case {
  double value;
  T expected;
};

TEST(NumericConversionTest, Unsigned32) {
  const Case<uint32_t> cases[] = {
      {kNaN, 0u},         {-kNaN, 0u},       {-1.0, 0u},           {-0.9, 0u},         {-kInf, 0u},
      {0.9, 0u},          {1.99, 1u},        {1024.5, 1024u},      {4294967295.0, 4294967295u},
      {4294967296.5, 4294967295u},           {1e30, 4294967295u},  {kInf, 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateToInteger<uint32_t>(c.value), c.expected) << c.value;
}

TEST(NumericConversionTest, Signed32) {
  const Case<int32_t> cases[] = {
      {kNaN, 0},   {-0.5, 0},  {0.5, 0},   {-1.5, -1},         {2.7, 2},
      {-3e9, std::numeric_limits<int32_t>::min()},   {-kInf, std::numeric_limits<int32_t>::min()},
      {3e9, std::numeric_limits<int32_t>::max()},    {kInf, std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateToInteger<int32_t>(c.value), c.expected) << c.value;
}

TEST(NumericConversionTest, EdgesOfSmallAndWideTypes) {
  EXPECT_EQ(TruncateToInteger<uint8_t>(255.9), 255);
  EXPECT_EQ(TruncateToInteger<uint8_t>(256.0), 255);
  EXPECT_EQ(TruncateToInteger<uint8_t>(-0.1), 0);
  EXPECT_EQ(TruncateToInteger<int16_t>(-40000.0), -32768);
  // 2^64 and 2^63 are not representable in the targets; the clamp has to catch them before the cast.
  EXPECT_EQ(TruncateToInteger<uint64_t>(18446744073709551616.0), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(TruncateToInteger<int64_t>(9223372036854775808.0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(TruncateToInteger<int64_t>(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(TruncateToInteger<uint64_t>(12345.67), 12345u);
}

}  // namespace
