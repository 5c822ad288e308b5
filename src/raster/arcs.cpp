/*
 * Resolves an arc's end points and centre offset into an ArcPath, then flattens such paths into
 * polylines. Each possible centre is measured by About; the multi-quadrant reading takes the one
 * centre given, the single-quadrant reading compares up to four, and a file without a mode gets
 * the better of the two. Flattening takes its segment count from the allowed chord error and its
 * inner points from ArcPoint. The functions share no state, so a result depends on the arguments
 * alone.
 */
#include "raster/arcs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace raster::geom {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// x mod 2π in [0, 2π).
double Wrap(double x) {
  double r = std::fmod(x, kTwoPi);
  // fmod keeps the sign of its first operand, so a negative angle is lifted by one turn.
  if (r < 0) {
    r += kTwoPi;
  }
  // A tiny negative remainder plus 2π can round to exactly 2π, which must count as 0.
  if (r >= kTwoPi) {
    r = 0;
  }
  return r;
}

struct Candidate {
  ArcPath Path;
  double Deviation = 0;
};

// The arc about `center` in `direction`; `positiveSweep` is the unsigned
// sweep chosen by the caller from the wrapped angle difference.
Candidate About(Point start, Point end, Point center, gerber::ArcDirection direction,
                bool fullTurnOnZero) {
  Candidate c;
  ArcPath& p = c.Path;
  p.Start = start, p.End = end, p.Center = center;
  p.StartRadius = std::hypot(start.X - center.X, start.Y - center.Y);
  p.EndRadius = std::hypot(end.X - center.X, end.Y - center.Y);
  p.StartAngle = std::atan2(start.Y - center.Y, start.X - center.X);
  const double endAngle = std::atan2(end.Y - center.Y, end.X - center.X);
  const bool ccw = direction == gerber::ArcDirection::CounterClockwise;
  // Unsigned sweep in the direction of travel: from 90° to 0° it is 270° counter-clockwise but 90°
  // clockwise, stored below as -90°.
  double sweep = ccw ? Wrap(endAngle - p.StartAngle) : Wrap(p.StartAngle - endAngle);
  // Different points can still lie on one ray from the centre; the flag then decides between a
  // full turn and none.
  if (sweep == 0 && fullTurnOnZero) {
    sweep = kTwoPi;
  }
  if (start == end) {
    sweep = fullTurnOnZero ? kTwoPi : 0;
  }
  p.Sweep = ccw ? sweep : -sweep;
  c.Deviation = std::fabs(p.StartRadius - p.EndRadius);
  return c;
}

ResolvedArc Multi(Point start, Point end, double i, double j, gerber::ArcDirection direction) {
  const Candidate c = About(start, end, {start.X + i, start.Y + j}, direction, true);
  return {ArcShape::Arc, c.Path, gerber::QuadrantMode::Multi, c.Deviation, false};
}

ResolvedArc Single(Point start, Point end, double i, double j, gerber::ArcDirection direction) {
  ResolvedArc out;
  out.Mode = gerber::QuadrantMode::Single;
  // Equal ends make a dot before any centre is tried, so About never sees them from here.
  if (start == end) {
    out.Kind = ArcShape::Dot;
    out.Path.Start = out.Path.End = out.Path.Center = start;
    return out;
  }
  i = std::fabs(i), j = std::fabs(j);
  // Bit 1 of the index marks a negated i and bit 0 a negated j; the duplicate test in the loop
  // relies on this order, as do ties, which the earlier entry wins.
  const std::array<Point, 4> offsets = {{{i, j}, {i, -j}, {-i, j}, {-i, -j}}};
  const double limit = (90 + kQuadrantSlackDegrees) * (std::numbers::pi / 180);
  std::optional<Candidate> inQuadrant, any;
  for (size_t k = 0; k < offsets.size(); ++k) {
    // Skip the duplicates that a zero offset makes.
    if ((i == 0 && (k & 2) != 0) || (j == 0 && (k & 1) != 0)) {
      continue;
    }
    const Point center{start.X + offsets[k].X, start.Y + offsets[k].Y};
    const Candidate c = About(start, end, center, direction, false);
    if (!any || c.Deviation < any->Deviation) {
      any = c;
    }
    // The sweep alone is not enough: an end on the start's ray sweeps 0°. With radii 10 and 2 the
    // deviation 8 exceeds the allowed 5, so that centre is refused.
    const bool fits =
        std::fabs(c.Path.Sweep) <= limit &&
        c.Deviation <= kQuadrantMaxDeviation * std::max(c.Path.StartRadius, c.Path.EndRadius);
    if (fits && (!inQuadrant || c.Deviation < inQuadrant->Deviation)) {
      inQuadrant = c;
    }
  }
  // Index 0 is never skipped and the first candidate is always taken, so `any` holds a value here.
  const Candidate& chosen = inQuadrant ? *inQuadrant : *any;
  out.Kind = ArcShape::Arc;
  out.Path = chosen.Path;
  out.RadiusDeviation = chosen.Deviation;
  out.OutsideQuadrant = !inQuadrant;
  return out;
}

// Sweep and radii stay 0, so just Start and End are meaningful; callers must look at Kind before
// treating Path as a curve.
ResolvedArc Straight(Point start, Point end, gerber::QuadrantMode mode) {
  ResolvedArc out;
  out.Kind = ArcShape::Line;
  out.Mode = mode;
  out.Path.Start = start, out.Path.End = end, out.Path.Center = start;
  return out;
}

}  // namespace

ResolvedArc ResolveArc(Point start, Point end, double i, double j, gerber::ArcDirection direction,
                       gerber::QuadrantMode mode) {
  if (mode == gerber::QuadrantMode::Unset) {
    return ResolveArcWithoutMode(start, end, i, j, direction);
  }
  // A zero offset would put the centre on the start with radius 0, so it is handled before either
  // mode.
  if (i == 0 && j == 0) {
    return Straight(start, end, mode);
  }
  return mode == gerber::QuadrantMode::Multi ? Multi(start, end, i, j, direction)
                                             : Single(start, end, i, j, direction);
}

ResolvedArc ResolveArcWithoutMode(Point start, Point end, double i, double j,
                                  gerber::ArcDirection direction) {
  if (i == 0 && j == 0) {
    return Straight(start, end, gerber::QuadrantMode::Multi);
  }
  const ResolvedArc multi = Multi(start, end, i, j, direction);
  // The single-quadrant reading would turn equal ends into a dot, so the full circle is returned
  // first.
  if (start == end) {
    return multi;
  }
  const ResolvedArc single = Single(start, end, i, j, direction);
  // From (10, 0) counter-clockwise to (0, 10) with offset (10, 0), multi puts the centre at (20,
  // 0) and deviates by 12.36. Single also tries (0, 0), deviates by 0 with a 90° sweep, and wins.
  if (!single.OutsideQuadrant && single.RadiusDeviation <= multi.RadiusDeviation) {
    return single;
  }
  // A single-quadrant reading outside its quadrant loses ties and must be strictly better to be
  // used.
  if (multi.RadiusDeviation <= single.RadiusDeviation) {
    return multi;
  }
  return single;
}

Point ArcPoint(const ArcPath& arc, double t) {
  // The ends are returned as stored, since recomputing them by cosine and sine could miss them by
  // a rounding error.
  if (t <= 0) {
    return arc.Start;
  }
  if (t >= 1) {
    return arc.End;
  }
  const double r = arc.StartRadius + (arc.EndRadius - arc.StartRadius) * t;
  const double a = arc.StartAngle + arc.Sweep * t;
  return {arc.Center.X + r * std::cos(a), arc.Center.Y + r * std::sin(a)};
}

size_t ArcSegmentCount(const ArcPath& arc, double maxSagitta) {
  const double sweep = std::fabs(arc.Sweep);
  // Zero, NaN and infinite sweeps become one straight chord.
  if (!(sweep > 0) || !std::isfinite(sweep)) {
    return 1;
  }
  // At least one segment per 45°, however coarse the allowed error.
  const double minimum = std::ceil(sweep / (std::numbers::pi / 4));
  const double r = std::max(arc.StartRadius, arc.EndRadius);
  double n = minimum;
  if (maxSagitta > 0 && r > maxSagitta) {
    // A chord of angle φ on radius r has sagitta r(1 − cos(φ/2)).
    const double step = 2 * std::acos(1 - maxSagitta / r);
    // For a very large radius 1 − maxSagitta / r can round to 1, making the step 0; the test
    // avoids dividing by it. Normally radius 100 and sagitta 0.25 give a step of 0.1415, or 45
    // segments for a full circle.
    if (step > 0) {
      n = std::max(n, std::ceil(sweep / step));
    }
  }
  // Compared as a double before the cast, so NaN or a huge count lands on the cap too.
  if (!(n < static_cast<double>(kMaxArcSegments))) {
    return kMaxArcSegments;
  }
  return std::max<size_t>(1, static_cast<size_t>(n));
}

Contour FlattenArc(const ArcPath& arc, double maxSagitta) {
  Contour out;
  AppendArc(out, arc, maxSagitta);
  return out;
}

void AppendArc(Contour& contour, const ArcPath& arc, double maxSagitta) {
  const size_t n = ArcSegmentCount(arc, maxSagitta);
  // Grow geometrically: reserving exactly what this arc needs would copy the
  // whole contour once per arc, quadratic in a contour of many arcs.
  const size_t needed = contour.size() + n + 1;
  if (needed > contour.capacity()) {
    contour.reserve(std::max(needed, 2 * contour.capacity()));
  }
  // The comparison is exact: a start differing by even a rounding error is added and joined by a
  // short edge.
  if (contour.empty() || !(contour.back() == arc.Start)) {
    contour.push_back(arc.Start);
  }
  for (size_t k = 1; k < n; ++k) {
    contour.push_back(ArcPoint(arc, static_cast<double>(k) / static_cast<double>(n)));
  }
  // Adds the stored end itself, so a following arc that starts there joins without a repeated
  // point.
  contour.push_back(arc.End);
}

void AppendResolvedArc(Contour& contour, const ResolvedArc& arc, double maxSagitta) {
  switch (arc.Kind) {
    case ArcShape::Arc:
      AppendArc(contour, arc.Path, maxSagitta);
      return;
    case ArcShape::Line:
      if (contour.empty() || !(contour.back() == arc.Path.Start)) {
        contour.push_back(arc.Path.Start);
      }
      contour.push_back(arc.Path.End);
      return;
    case ArcShape::Dot:
      return;
  }
}

double QuarterPixelSagitta(const Affine& toPixel) {
  // A scale of 10 pixels per unit allows a chord error of 0.025 units.
  return 0.25 / toPixel.LengthScale();
}

}  // namespace raster::geom
