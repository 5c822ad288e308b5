/*
 * Turns arc commands into geometry and holds the stages to figures worked out by hand. ResolveArc
 * and ResolveArcWithoutMode take start, end, centre offset and direction to a dot, a line or an
 * arc with a centre, two radii and a signed sweep, clockwise being negative. FlattenArc and the
 * append functions make chords of that arc in file units, and an Affine then maps the contour to
 * pixels for FillPolygons. The last two tests run this whole path and compare the painted pixels
 * with the exact area.
 */
#include "raster/arcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "raster/geometry.h"
#include "raster/scan.h"
#include "support/raster_pixels.h"

namespace {

using gerber::ArcDirection;
using gerber::QuadrantMode;
using raster::Raster;
using raster::geom::Affine;
using raster::geom::AppendArc;
using raster::geom::ArcPath;
using raster::geom::ArcSegmentCount;
using raster::geom::ArcShape;
using raster::geom::Contour;
using raster::geom::FlattenArc;
using raster::geom::Point;
using raster::geom::ResolveArc;
using raster::geom::ResolveArcWithoutMode;
using testing_support::BlankRaster;
using testing_support::CountWhite;

constexpr auto kCw = ArcDirection::Clockwise;
constexpr auto kCcw = ArcDirection::CounterClockwise;
constexpr double kDeg = std::numbers::pi / 180;

TEST(ResolveArc, CentreAndSweep) {
  struct Case {
    const char* name;
    Point start, end;
    double i, j;
    ArcDirection dir;
    QuadrantMode mode;
    ArcShape kind;
    Point center;
    double sweepDegrees;
  };
  const std::vector<Case> cases = {
      {"multi full circle",
       {0, 6},
       {0, 6},
       5,
       0,
       kCw,
       QuadrantMode::Multi,
       ArcShape::Arc,
       {5, 6},
       -360},
      {"single start = end is a dot",
       {0, 6},
       {0, 6},
       5,
       0,
       kCw,
       QuadrantMode::Single,
       ArcShape::Dot,
       {0, 6},
       0},
      {"single quadrant from (11,6)",
       {11, 6},
       {7, 10},
       4,
       0,
       kCcw,
       QuadrantMode::Single,
       ArcShape::Arc,
       {7, 6},
       90},
      {"single, unsigned offsets",
       {11, 6},
       {7, 10},
       -4,
       0,
       kCcw,
       QuadrantMode::Single,
       ArcShape::Arc,
       {7, 6},
       90},
      {"single, two candidates within a quadrant",
       {0, 0},
       {0.634, -0.366},
       1,
       1,
       kCcw,
       QuadrantMode::Single,
       ArcShape::Arc,
       {1, 1},
       30},
      {"single clockwise",
       {7, 10},
       {11, 6},
       0,
       4,
       kCw,
       QuadrantMode::Single,
       ArcShape::Arc,
       {7, 6},
       -90},
      {"multi ccw three quarters",
       {1, 0},
       {0, -1},
       -1,
       0,
       kCcw,
       QuadrantMode::Multi,
       ArcShape::Arc,
       {0, 0},
       270},
      {"multi cw one quarter",
       {1, 0},
       {0, -1},
       -1,
       0,
       kCw,
       QuadrantMode::Multi,
       ArcShape::Arc,
       {0, 0},
       -90},
      {"gEDA circle one unit short",
       {3.550, 1.700},
       {3.550, 1.701},
       0.150,
       0,
       kCcw,
       QuadrantMode::Multi,
       ArcShape::Arc,
       {3.7, 1.7},
       359.618},
      {"I = J = 0 is a line",
       {0, 0},
       {3, 4},
       0,
       0,
       kCcw,
       QuadrantMode::Multi,
       ArcShape::Line,
       {0, 0},
       0},
  };
  for (const Case& c : cases) {
    const auto r = ResolveArc(c.start, c.end, c.i, c.j, c.dir, c.mode);
    ASSERT_EQ(r.Kind, c.kind) << c.name;
    // Dots and lines have no path to compare, so the centre and sweep in their rows are only
    // fillers.
    if (c.kind != ArcShape::Arc) {
      continue;
    }
    EXPECT_NEAR(r.Path.Center.X, c.center.X, 1e-12) << c.name;
    EXPECT_NEAR(r.Path.Center.Y, c.center.Y, 1e-12) << c.name;
    // The tolerance covers the rounded table values: the gEDA row sweeps 360 - atan(0.001 / 0.150)
    // = 359.61803 degrees, written as 359.618.
    EXPECT_NEAR(r.Path.Sweep / kDeg, c.sweepDegrees, 1e-3) << c.name;
    EXPECT_FALSE(r.OutsideQuadrant) << c.name;
  }
}

TEST(ResolveArc, WithoutModeTakesTheBetterFit) {
  // VeriBest style: unsigned J, no I, the true centre below the start.
  const Point start{0, 0};
  const Point center{0, -1.79};
  // The start lies at 90 degrees about this centre and the end at 150, hence a sweep of 60. Read
  // with its sign, J = 1.79 would put the centre at (0, 1.79), which is 1.79 from the start but
  // 3.1 from the end.
  const Point end{center.X + 1.79 * std::cos(150 * kDeg), center.Y + 1.79 * std::sin(150 * kDeg)};
  const auto r = ResolveArcWithoutMode(start, end, 0, 1.79, kCcw);
  EXPECT_EQ(r.Mode, QuadrantMode::Single);
  EXPECT_NEAR(r.Path.Center.Y, -1.79, 1e-12);
  EXPECT_NEAR(r.Path.Sweep / kDeg, 60, 1e-9);
  // A multi-quadrant arc of more than a quadrant stays one.
  const auto big = ResolveArcWithoutMode({1, 0}, {0, -1}, -1, 0, kCcw);
  // The flipped centre (2, 0) would keep the sweep under 90 degrees, but it is 1 from the start
  // and 2.24 from the end, so the signed centre (0, 0) is the better fit.
  EXPECT_EQ(big.Mode, QuadrantMode::Multi);
  EXPECT_NEAR(big.Path.Sweep / kDeg, 270, 1e-9);
  // Single quadrant with no candidate within a quadrant: the best fit, flagged.
  const auto half = ResolveArc({1, 0}, {-1, 0}, 1, 0, kCcw, QuadrantMode::Single);
  // The candidates are (0, 0), with radii 1 and 1, and (2, 0), with radii 1 and 3. The first is
  // taken although its half turn exceeds the quadrant.
  EXPECT_TRUE(half.OutsideQuadrant);
  EXPECT_EQ(half.Path.Center, (Point{0, 0}));
  EXPECT_NEAR(half.Path.Sweep / kDeg, 180, 1e-9);
  // Start = end with an offset: a circle, not a dot.
  EXPECT_EQ(ResolveArcWithoutMode({0, 6}, {0, 6}, 5, 0, kCw).Kind, ArcShape::Arc);
}

TEST(FlattenArc, ChordErrorAndEndPoints) {
  struct Case {
    Point start, end;
    double i, j;
    ArcDirection dir;
    double sagitta;
  };
  const std::vector<Case> cases = {
      {{0, 6}, {0, 6}, 5, 0, kCw, 0.001},
      {{3.550, 1.700}, {3.550, 1.701}, 0.150, 0, kCcw, 0.0001},
      {{1, 0}, {0, -1}, -1, 0, kCcw, 0.01},
      {{10, 0}, {-10.4, 0}, -10, 0, kCw, 0.002},  // radius 10 → 10.4 along the sweep
  };
  for (const Case& c : cases) {
    const auto r = ResolveArc(c.start, c.end, c.i, c.j, c.dir, QuadrantMode::Multi);
    const ArcPath& a = r.Path;
    const Contour pts = FlattenArc(a, c.sagitta);
    ASSERT_GE(pts.size(), 2u);
    // Both ends are compared exactly, without a tolerance: a rounded end point would leave a tiny
    // gap or step where the next piece of a contour joins.
    EXPECT_EQ(pts.front(), c.start);
    EXPECT_EQ(pts.back(), c.end);
    // When the two radii differ the curve is a spiral, so its points may lie anywhere between
    // them; for a circle both bounds coincide.
    const double rLo = std::min(a.StartRadius, a.EndRadius);
    const double rHi = std::max(a.StartRadius, a.EndRadius);
    double previousAngle = 0;
    for (size_t k = 0; k < pts.size(); ++k) {
      const double rad = std::hypot(pts[k].X - a.Center.X, pts[k].Y - a.Center.Y);
      EXPECT_GE(rad, rLo - 1e-9);
      EXPECT_LE(rad, rHi + 1e-9);
      // Angles advance monotonically in the arc's direction.
      double ang = std::atan2(pts[k].Y - a.Center.Y, pts[k].X - a.Center.X) - a.StartAngle;
      // atan2 jumps by a full turn at 180 degrees. Taking the remainder of the step unwraps it:
      // after -3.1, a raw 3.1 becomes -3.18, a small step onwards. This needs steps shorter than
      // half a turn.
      ang = std::remainder(ang - previousAngle, 2 * std::numbers::pi) + previousAngle;
      if (k > 0) {
        EXPECT_GT(a.Sweep > 0 ? ang - previousAngle : previousAngle - ang, 0);
      }
      previousAngle = ang;
      if (k == 0) {
        continue;
      }
      // The chord's midpoint lies within the sagitta of the curve.
      const Point mid{(pts[k].X + pts[k - 1].X) / 2, (pts[k].Y + pts[k - 1].Y) / 2};
      const double midRad = std::hypot(mid.X - a.Center.X, mid.Y - a.Center.Y);
      // On a circle, radius minus midpoint distance is the sagitta itself; the factor leaves room
      // for rounding.
      EXPECT_LE(rLo - midRad, c.sagitta * 1.0001);
    }
  }
}

TEST(FlattenArc, SegmentCountIsBounded) {
  ArcPath circle;
  circle.Sweep = 2 * std::numbers::pi;
  struct Case {
    double radius, sagitta;
    size_t atLeast, atMost;
  };
  // A chord of sagitta s on radius r spans about sqrt(8s / r) radians. For r = 1e9 and s = 0.25
  // that is 4.47e-5, so a full turn takes about 140,500 chords. At r = 1e13 it would take some 14
  // million, and the count must stop at the cap. Infinite and NaN radii need only yield a count
  // from 1 to the cap.
  const std::vector<Case> cases = {
      {1e9, 0.25, 100000, 150000},  // a radius of 1e9 px: ~1.4e5 chords, not 1e9
      {1e13, 0.25, raster::geom::kMaxArcSegments, raster::geom::kMaxArcSegments},
      {0.01, 0.25, 8, 8},  // tiny circles keep a minimal polygon
      {std::numeric_limits<double>::infinity(), 0.25, 1, raster::geom::kMaxArcSegments},
      {std::numeric_limits<double>::quiet_NaN(), 0.25, 1, raster::geom::kMaxArcSegments},
      {5, 0, 8, 8},
  };
  for (const Case& c : cases) {
    circle.StartRadius = circle.EndRadius = c.radius;
    const size_t n = ArcSegmentCount(circle, c.sagitta);
    EXPECT_GE(n, c.atLeast) << c.radius;
    EXPECT_LE(n, c.atMost) << c.radius;
  }
  // The copy keeps radius 5 from the last row, so the sweep is its only value that is not finite.
  ArcPath nan = circle;
  nan.Sweep = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ArcSegmentCount(nan, 0.25), 1u);
}

TEST(FlattenArc, RegionContoursTakeLinesAndDotsToo) {
  // The contour must already hold the start of the first piece, because appending adds only what
  // follows it.
  Contour c = {{0, 0}};
  raster::geom::AppendResolvedArc(c, ResolveArc({0, 0}, {2, 0}, 0, 0, kCcw, QuadrantMode::Multi),
                                  0.01);
  EXPECT_EQ(c, (Contour{{0, 0}, {2, 0}}));
  raster::geom::AppendResolvedArc(c, ResolveArc({2, 0}, {2, 0}, 1, 1, kCcw, QuadrantMode::Single),
                                  0.01);
  // The dot adds no point, so the contour still ends at (2, 0), where the next arc starts.
  EXPECT_EQ(c.size(), 2u);
  raster::geom::AppendResolvedArc(c, ResolveArc({2, 0}, {0, 0}, -1, 0, kCcw, QuadrantMode::Multi),
                                  0.01);
  // Half a turn of radius 1 within 0.01 needs chords of at most 0.283 radians, so at least 12 of
  // them.
  EXPECT_GT(c.size(), 10u);
  EXPECT_EQ(c.back(), (Point{0, 0}));
  EXPECT_NE(c[2], c[1]) << "the arc does not repeat its start";
}

TEST(FlattenArc, FullCircleAloneIsARegion) {
  // G36, move to (71.4, 27.189), G02 with J = 0.191 under G75, G37: a disc.
  const double scale = 1000;
  const Affine toPixel = Affine::FileToPixel(71.0, 27.8, scale);
  const Point start{71.4, 27.189};
  // Equal start and end mean a full turn only in multi-quadrant mode; in single-quadrant mode this
  // would be a dot with no area to fill.
  const auto arc = ResolveArc(start, start, 0, 0.191, kCw, QuadrantMode::Multi);
  ASSERT_EQ(arc.Kind, ArcShape::Arc);
  const Contour c = FlattenArc(arc.Path, raster::geom::QuarterPixelSagitta(toPixel));
  Raster r = BlankRaster(800, 800);
  raster::geom::FillPolygons(r, {raster::geom::Transform(c, toPixel)}, Raster::kWhite);
  const int64_t n = CountWhite(r);
  const double radius = 0.191 * scale;
  // The edge may be off by a quarter pixel on average: about 300 of some 114,600 pixels.
  EXPECT_NEAR(static_cast<double>(n), std::numbers::pi * radius * radius,
              0.25 * 2 * std::numbers::pi * radius);
  // Centre (71.4, 27.38) is at pixel (400, 420).
  EXPECT_TRUE(r.IsWhite(400, 420));
  // The radius is 191 pixels, so 189 below the centre is inside the disc and 192 is outside.
  EXPECT_TRUE(r.IsWhite(400, 420 + 189));
  EXPECT_FALSE(r.IsWhite(400, 420 + 192));
}

TEST(FlattenArc, RegionWithAnArcHasTheExactArea) {
  // (0,0) → (4,0), G03 to (4,4) about (4,2), → (0,4) → (0,0): 16 + 2π.
  const double scale = 100;
  const Affine toPixel = Affine::FileToPixel(-1, 5, scale);
  Contour c = {{0, 0}, {4, 0}};
  const auto arc = ResolveArc({4, 0}, {4, 4}, 0, 2, kCcw, QuadrantMode::Multi);
  AppendArc(c, arc.Path, raster::geom::QuarterPixelSagitta(toPixel));
  // The side back to (0, 0) is not added, as the fill closes the contour.
  c.push_back({0, 4});
  Raster r = BlankRaster(800, 600);
  raster::geom::FillPolygons(r, {raster::geom::Transform(c, toPixel)}, Raster::kWhite);
  const int64_t n = CountWhite(r);
  const double perimeter = (12 + 2 * std::numbers::pi) * scale;
  // The area is the 4 x 4 square plus a half disc of radius 2; the perimeter is three straight
  // sides of 4 plus the half circle, 2π.
  EXPECT_NEAR(static_cast<double>(n), (16 + 2 * std::numbers::pi) * scale * scale,
              0.05 * perimeter);
  // The arc bulges to x = 6: column 700 is painted on row 300, not beyond.
  EXPECT_TRUE(r.IsWhite(698, 300));
  EXPECT_FALSE(r.IsWhite(701, 300));
}

}  // namespace
