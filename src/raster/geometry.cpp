/*
 * Builds the affine maps that carry contours and discs from file units to pixels, applies them,
 * and finds the first pixel centre at or past an edge. Maps are chained with Then, and the
 * Transform overloads run the result over a shape: contours vertex by vertex, discs by centre and
 * scaled radius. Nothing is kept between calls, so only the order of chaining matters.
 */
#include "raster/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace raster::geom {

namespace {

// A saturating conversion of an integral-valued double.
int64_t SaturateToInt(double v, int64_t lo, int64_t hi) {
  if (!(v > static_cast<double>(lo))) {
    return lo;  // also NaN
  }
  // An hi of the int64_t maximum becomes 2^63 as a double; only values below it reach the cast,
  // which stays defined.
  if (!(v < static_cast<double>(hi))) {
    return hi;
  }
  return static_cast<int64_t>(v);
}

}  // namespace

void Pieces::Append(const Pieces& other) {
  Contours.insert(Contours.end(), other.Contours.begin(), other.Contours.end());
  Discs.insert(Discs.end(), other.Discs.begin(), other.Discs.end());
}

// The matrix product n × this, so n also acts on this map's offset: Translate(1, 0).Then(Scale(2))
// has C = 2.
Affine Affine::Then(const Affine& n) const {
  return {n.A * A + n.B * D, n.A * B + n.B * E, n.A * C + n.B * F + n.C,
          n.D * A + n.E * D, n.D * B + n.E * E, n.D * C + n.E * F + n.F};
}

double Affine::LengthScale() const {
  return std::sqrt(std::fabs(Determinant()));
}

void CosSinDegrees(double degrees, double& cosOut, double& sinOut) {
  double r = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : 0.0;
  // fmod keeps the sign of its argument: -90 stays -90 and becomes 270 here.
  if (r < 0) {
    r += 360.0;
  }
  // A tiny negative remainder plus 360 can round to exactly 360.0.
  if (r == 0 || r == 360.0) {
    cosOut = 1, sinOut = 0;
  } else if (r == 90.0) {
    cosOut = 0, sinOut = 1;
  } else if (r == 180.0) {
    cosOut = -1, sinOut = 0;
  } else if (r == 270.0) {
    cosOut = 0, sinOut = -1;
  } else {
    const double rad = r * (std::numbers::pi / 180.0);
    cosOut = std::cos(rad);
    sinOut = std::sin(rad);
  }
}

Affine Affine::Rotate(double degrees) {
  double c = 1, s = 0;
  CosSinDegrees(degrees, c, s);
  return {c, -s, 0, s, c, 0};
}

Affine Affine::Mirror(bool mirrorX, bool mirrorY) {
  return {mirrorX ? -1.0 : 1.0, 0, 0, 0, mirrorY ? -1.0 : 1.0, 0};
}

// The order shows with mirrorX and 90 degrees: (1, 0) goes to (-1, 0), then (0, -1); rotating
// first would end at (0, 1).
Affine Affine::ApertureTransform(bool mirrorX, bool mirrorY, double rotationDegrees, double scale) {
  return Mirror(mirrorX, mirrorY).Then(Rotate(rotationDegrees)).Then(Scale(scale));
}

Affine Affine::FileToPixel(double minX, double maxY, double pixelsPerUnit) {
  return {pixelsPerUnit, 0, -minX * pixelsPerUnit, 0, -pixelsPerUnit, maxY * pixelsPerUnit};
}

Contour Transform(const Contour& contour, const Affine& map) {
  Contour out;
  out.reserve(contour.size());
  for (const Point& p : contour) {
    out.push_back(map(p));
  }
  return out;
}

Pieces Transform(const Pieces& region, const Affine& map) {
  Pieces out;
  out.Contours.reserve(region.Contours.size());
  for (const Contour& c : region.Contours) {
    out.Contours.push_back(Transform(c, map));
  }
  const double k = map.LengthScale();
  out.Discs.reserve(region.Discs.size());
  for (const Disc& d : region.Discs) {
    out.Discs.push_back({map(d.Center), d.Radius * k});
  }
  return out;
}

Shape Transform(const Shape& shape, const Affine& map) {
  return {Transform(shape.Solid, map), Transform(shape.Hole, map)};
}

Window RasterWindow(const Raster& raster) {
  return {0, 0, raster.Width(), raster.Height()};
}

// Windows that do not overlap give X0 >= X1 or Y0 >= Y1, which Empty() reports.
Window Intersect(const Window& a, const Window& b) {
  return {std::max(a.X0, b.X0), std::max(a.Y0, b.Y0), std::min(a.X1, b.X1), std::min(a.Y1, b.Y1)};
}

int64_t FirstCenterAtOrAfter(double v, int64_t lo, int64_t hi) {
  if (std::isnan(v)) {
    return hi;
  }
  // For v = 2.5 this gives 2, whose centre is exactly v; for 2.6 it gives 3.
  int64_t n = SaturateToInt(std::ceil(v - 0.5), lo, hi);
  // v - 0.5 may round across an integer; settle the exact answer with the
  // centre test itself (n + 0.5 is exact for any realistic window).
  while (n > lo && static_cast<double>(n - 1) + 0.5 >= v) {
    --n;
  }
  while (n < hi && static_cast<double>(n) + 0.5 < v) {
    ++n;
  }
  return n;
}

}  // namespace raster::geom
