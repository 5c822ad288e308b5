/*
 * Checks raster::truncToPixel against a table of doubles and the int64_t each must give, from
 * plain fractions to values that no int64_t can hold.
 */
#include "raster/pixel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TruncToPixel, TruncatesTowardZeroAndSaturates) {
  struct Case {
    double v;
    int64_t want;
  };
  // The limits are not symmetric: -2^63 fits int64_t exactly, whereas 2^63 is one more than kMax,
  // so saturation upwards begins at 2^63 itself.
  const Case cases[] = {
      {2.9, 2},
      {-0.7, 0},
      {-2.9, -2},
      {0.0, 0},
      {-0.0, 0},
      {1e15 + 0.5, 1000000000000000},
      {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
      {9223372036854775808.0, kMax},                 // 2^63
      {-9223372036854775808.0, kMin},
      {1e300, kMax},
      {-1e300, kMin},
      {kInf, kMax},
      {-kInf, kMin},
      {kNaN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raster::truncToPixel(c.v), c.want) << c.v;
  }
}

}  // namespace
