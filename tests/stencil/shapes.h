// Shapes painted the renderer's way (a pixel is white when its centre lies
// inside), in pixel units, and their exact areas and perimeters grown or shrunk
// by an offset, for the opening tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "raster/raster.h"

namespace testing_support {

inline constexpr double kPi = 3.14159265358979323846;

// Is the point (x, y), in pixels from the frame's top-left corner, inside?
using Inside = std::function<bool(double x, double y)>;

inline void PaintByCentres(raster::Raster& img, const Inside& inside) {
  for (int64_t y = 0; y < img.Height(); ++y) {
    for (int64_t x = 0; x < img.Width(); ++x) {
      if (inside(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5)) {
        img.SetPixel(x, y);
      }
    }
  }
}

inline int64_t WhiteCount(const raster::Raster& img) {
  int64_t n = 0;
  for (int64_t y = 0; y < img.Height(); ++y) {
    for (int64_t x = 0; x < img.Width(); ++x) {
      n += img.IsWhite(x, y) ? 1 : 0;
    }
  }
  return n;
}

// Distance from (px, py) to the segment (ax, ay)–(bx, by).
inline double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0;
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

}  // namespace testing_support
