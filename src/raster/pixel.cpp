/*
 * Range-checks a double so that the final cast only sees values that fit.
 */
#include "raster/pixel.h"

#include <cmath>
#include <limits>

namespace raster {

int64_t truncToPixel(double v) {
  if (std::isnan(v)) {
    return 0;
  }
  constexpr double kTwo63 = 9223372036854775808.0;
  // 2^63 is exact as a double.
  if (v >= kTwo63) {
    return std::numeric_limits<int64_t>::max();
  }
  if (v <= -kTwo63) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(v);
}

}  // namespace raster
