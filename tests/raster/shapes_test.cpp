/*
 * Checks aperture, macro, stroke and sweep geometry by painting it into small rasters and
 * comparing the pixels with an independent description of the same shape. The main path builds a
 * shape in file units, maps it to pixels through a Frame, paints it, then asks a point predicate
 * in file units about the centre of each pixel and counts disagreements. Other tests compare
 * painted areas with closed formulas, compare two rasters painted in different ways, or look
 * directly at contour vertices and status codes. Several tests feed NaN, infinite and huge values,
 * where finishing is often the main requirement. The predicates avoid the library's shape code, so
 * an error there cannot cancel itself out.
 */
#include "raster/shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "raster/apertures.h"
#include "raster/arcs.h"
#include "raster/geometry.h"
#include "support/raster_pixels.h"

namespace {

using raster::Raster;
using raster::geom::AddMacroPrimitive;
using raster::geom::Affine;
using raster::geom::ApertureImage;
using raster::geom::Contour;
using raster::geom::Point;
using raster::geom::PrimitiveStatus;
using raster::geom::Shape;
using raster::geom::StandardAperture;
using testing_support::BlankRaster;
using testing_support::CountWhite;
using testing_support::DifferingPixels;

constexpr double kPi = std::numbers::pi;

// A frame of `size` × `size` pixels showing file coordinates from about
// −extent to +extent on both axes, nudged off round numbers so that no pixel
// centre lands exactly on a test shape's boundary.
struct Frame {
  // Half the side of the visible square in file units, so {1.2, 240} shows 2.4 units over 240
  // pixels, a scale of 100 pixels per unit. It must be positive, since Scale divides by it.
  double Extent;
  int64_t Size;
  static constexpr double kNudgeX = 0.00123, kNudgeY = 0.00071;
  double Scale() const { return static_cast<double>(Size) / (2 * Extent); }
  Affine ToPixel() const {
    // The first two arguments are the file coordinates of the raster's top-left corner. File y
    // grows upwards and rows grow downwards, which is why the y origin is +Extent while the x
    // origin is -Extent.
    return Affine::FileToPixel(-Extent + kNudgeX, Extent + kNudgeY, Scale());
  }
  // Inverse of ToPixel for pixel centres, so both must use the same nudges and scale or Mismatches
  // would compare shifted images. With Extent 1.2 and Size 240, pixel (0, 0) gives (-1.2 + 0.00123
  // + 0.005, 1.2 + 0.00071 - 0.005) = (-1.19377, 1.19571).
  Point FileCentre(int64_t col, int64_t row) const {
    return {-Extent + kNudgeX + (col + 0.5) / Scale(), Extent + kNudgeY - (row + 0.5) / Scale()};
  }
  // Chord tolerance in file units for flattening curves. It depends on this frame's scale, so a
  // shape built with it should be painted through the same frame.
  double Sagitta() const { return raster::geom::QuarterPixelSagitta(ToPixel()); }
  Raster Blank() const { return BlankRaster(Size, Size); }
};

// Pixels where the raster and a point test in file units disagree.
int64_t Mismatches(const Raster& r, const Frame& f, const std::function<bool(Point)>& inside) {
  int64_t n = 0;
  for (int64_t y = 0; y < r.Height(); ++y) {
    for (int64_t x = 0; x < r.Width(); ++x) {
      // Adds 1 for a disagreement in either direction, so missing pixels and extra pixels cannot
      // cancel out as they could in a comparison of totals.
      n += r.IsWhite(x, y) != inside(f.FileCentre(x, y));
    }
  }
  return n;
}

// Projects p onto the line through a and b, then clamps the parameter t so that points beyond an
// end measure to that end. For p = (0.5, 0) and the segment (-0.3, 0) to (0.3, 0), t is 0.48 /
// 0.36 = 1.33, clamped to 1, and the distance is 0.2. When a equals b, t stays 0 and the result is
// the distance to a, with no division by zero.
double DistanceToSegment(Point p, Point a, Point b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

// Positive angles turn counterclockwise with y upwards: (1, 0) by 90 degrees becomes (0, 1).
// Predicates for rotated shapes call it with the negated angle, which carries the tested point
// back to the unrotated shape.
Point Rot(Point p, double deg) {
  const double c = std::cos(deg * kPi / 180), s = std::sin(deg * kPi / 180);
  return {c * p.X - s * p.Y, s * p.X + c * p.Y};
}

ApertureImage Macro(const std::vector<std::pair<int, std::vector<double>>>& primitives,
                    double sagitta) {
  ApertureImage image;
  for (const auto& [code, params] : primitives) {
    // The order of the list matters, because a primitive with exposure 0 erases what earlier ones
    // painted. EXPECT is used here because the ASSERT macros need a function that returns void. A
    // rejected primitive therefore fails the test, but the rest of the image is still built.
    EXPECT_EQ(AddMacroPrimitive(image, code, params, sagitta), PrimitiveStatus::Ok) << code;
  }
  return image;
}

TEST(Shapes, ApertureShapesAgainstTheirDefinition) {
  // At 100 pixels per unit a pixel is 0.01 wide, and the nudges shift the grid by about 0.12 and
  // 0.07 of a pixel. Straight edges at multiples of 0.005 therefore miss the pixel centres, which
  // lets the straight-sided cases demand zero mismatches.
  const Frame f{1.2, 240};
  struct Case {
    const char* name;
    std::function<ApertureImage()> make;
    std::function<bool(Point)> inside;
    // Pixels the inscribed polygon of a curve may lose: those within its chord
    // error of a quarter pixel.
    int64_t allowed;
  };
  const double r = 0.25;
  const std::vector<Case> cases = {
      {"C 1.0 with hole 0.4",
       [] {
         // Dereferencing the optional requires that these parameters be accepted. The rejected
         // combinations are covered in the ParameterChecks test.
         return *StandardAperture("C", {1.0, 0.4});
       },
       [](Point p) {
         const double d = std::hypot(p.X, p.Y);
         return d < 0.5 && !(d < 0.2);
       },
       2},
      {"R 1.6 x 0.6 with rectangular hole",
       [] {
         return *StandardAperture("R", {1.6, 0.6, 0.4, 0.2});
       },
       [](Point p) {
         const bool solid = std::fabs(p.X) < 0.8 && std::fabs(p.Y) < 0.3;
         return solid && !(std::fabs(p.X) < 0.2 && std::fabs(p.Y) < 0.1);
       },
       0},
      {"O 1.0 x 0.4 wide",
       [] {
         return *StandardAperture("O", {1.0, 0.4});
       },
       [](Point p) {
         // A 1.0 by 0.4 obround is a disc of radius 0.2 swept along a segment of half length (1.0
         // - 0.4) / 2 = 0.3.
         return DistanceToSegment(p, {-0.3, 0}, {0.3, 0}) < 0.2;
       },
       2},
      {"O 0.4 x 1.0 tall",
       [] {
         return *StandardAperture("O", {0.4, 1.0});
       },
       [](Point p) {
         return DistanceToSegment(p, {0, -0.3}, {0, 0.3}) < 0.2;
       },
       2},
      {"P 1.0, 6 vertices, 30°",
       [] {
         return *StandardAperture("P", {1.0, 6, 30});
       },
       [](Point p) {
         // Flat sides left and right at 0.433, vertices up and down.
         for (int k = 0; k < 6; ++k) {
           const Point n = Rot({1, 0}, 60.0 * k);
           // Treats the hexagon as the intersection of six half planes whose normals point at 0,
           // 60, ... 300 degrees. The limit is the distance from centre to side, 0.5 * cos(30°) =
           // 0.433. The 30 degree rotation moves the vertices to 30, 90, ... degrees, which leaves
           // the sides facing these normals.
           if (p.X * n.X + p.Y * n.Y > 0.5 * std::cos(kPi / 6)) {
             return false;
           }
         }
         return true;
       },
       0},
      {"RoundRect 2.0 x 1.5, r 0.25 (KiCad body)",
       [&] {
         // Corner centres in order round the inner 1.5 by 1.0 rectangle. The polygon fills that
         // core, a circle of diameter 0.5 rounds each corner, and a line of width 0.5 along each
         // side pushes the edge out by 0.25, for a total of 2.0 by 1.5.
         const double c[8] = {-0.75, -0.5, 0.75, -0.5, 0.75, 0.5, -0.75, 0.5};
         std::vector<std::pair<int, std::vector<double>>> prims = {
             {4, {1, 4, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[0], c[1], 0}}};
         for (int k = 0; k < 4; ++k) {
           prims.push_back({1, {1, r + r, c[2 * k], c[2 * k + 1]}});
         }
         for (int k = 0; k < 4; ++k) {
           // Wraps from corner 3 back to corner 0, so the fourth line closes the loop.
           const int n = (k + 1) % 4;
           prims.push_back({20, {1, r + r, c[2 * k], c[2 * k + 1], c[2 * n], c[2 * n + 1], 0}});
         }
         return Macro(prims, 0.001);
       },
       [&](Point p) {
         // The distance from p to the inner rectangle is zero inside it, so one comparison covers
         // core, sides and corners. At (0.9, 0.6) it is hypot(0.15, 0.1) = 0.18, inside; at (1.0,
         // 0.75) it is hypot(0.25, 0.25) = 0.35, outside.
         const double dx = std::max(0.0, std::fabs(p.X) - 0.75);
         const double dy = std::max(0.0, std::fabs(p.Y) - 0.5);
         return std::hypot(dx, dy) < r;
       },
       0},
      {"thermal rotated 30° about an offset centre",
       [&] {
         return Macro({{7, {0.2, 0.1, 1.6, 1.0, 0.2, 30}}}, f.Sagitta());
       },
       [](Point p) {
         // The point is turned back before the centre (0.2, 0.1) is subtracted, because the
         // primitive rotates about the macro origin. Subtracting first would describe a thermal
         // turned about its own centre.
         const Point q = Rot(p, -30);
         const double x = q.X - 0.2, y = q.Y - 0.1;
         const double d = std::hypot(x, y);
         return d < 0.8 && d > 0.5 && std::fabs(x) > 0.1 && std::fabs(y) > 0.1;
       },
       200},
      {"centre line rotated about the macro origin",
       [] {
         // The bar is 0.8 by 0.2 and centred on (0.5, 0). Turning it 90 degrees about the origin
         // also moves the centre, to (0, 0.5), so the predicate expects an upright bar there.
         return Macro({{21, {1, 0.8, 0.2, 0.5, 0, 90}}}, 0.001);
       },
       [](Point p) { return std::fabs(p.X) < 0.1 && std::fabs(p.Y - 0.5) < 0.4; }, 0},
      {"lower-left line",
       [] {
         return Macro({{22, {1, 0.8, 0.2, -0.4, -0.6, 0}}}, 0.001);
       },
       [](Point p) { return p.X > -0.4 && p.X < 0.4 && p.Y > -0.6 && p.Y < -0.4; }, 0},
      {"vector line rotated 45°",
       [] {
         return Macro({{20, {1, 0.2, 0, 0, 1, 0, 45}}}, 0.001);
       },
       [](Point p) {
         const Point q = Rot(p, -45);
         // The line ends square at both endpoints; round caps would add area where q.X is below 0
         // or above 1.
         return q.X > 0 && q.X < 1 && std::fabs(q.Y) < 0.1;
       },
       0},
      {"circle primitive rotated about the origin",
       [] {
         return Macro({{1, {1, 0.5, 0.6, 0, 90}}}, 0.001);
       },
       [](Point p) { return std::hypot(p.X, p.Y - 0.6) < 0.25; }, 0},
      {"polygon primitive: first vertex at (cx + d/2, cy)",
       [] {
         return Macro({{5, {1, 4, 0.1, 0, 1.0, 0}}}, 0.001);
       },
       [](Point p) { return std::fabs(p.X - 0.1) + std::fabs(p.Y) < 0.5; }, 0},
      {"circle with an erasing circle: a ring",
       [] {
         return Macro({{1, {1, 2, 0, 0}}, {1, {0, 1, 0, 0}}}, 0.001);
       },
       [](Point p) {
         const double d = std::hypot(p.X, p.Y);
         return d < 1 && !(d < 0.5);
       },
       0},
      {"moiré",
       [&] {
         return Macro({{6, {0, 0, 2.0, 0.2, 0.2, 3, 0.05, 2.2, 0}}}, f.Sagitta());
       },
       [](Point p) {
         const double d = std::hypot(p.X, p.Y);
         // Outer radius 1.0, ring thickness 0.2 and gap 0.2 give rings at 1.0 to 0.8 and 0.6 to
         // 0.4. The third ring would run from 0.2 to 0, so it is a full disc with no inner bound.
         const bool rings = (d < 1.0 && d > 0.8) || (d < 0.6 && d > 0.4) || d < 0.2;
         const bool cross = (std::fabs(p.X) < 1.1 && std::fabs(p.Y) < 0.025) ||
                            (std::fabs(p.Y) < 1.1 && std::fabs(p.X) < 0.025);
         return rings || cross;
       },
       470},
  };
  for (const Case& c : cases) {
    Raster r = f.Blank();
    c.make().Flash(r, f.ToPixel(), Raster::kWhite);
    EXPECT_LE(Mismatches(r, f, c.inside), c.allowed) << c.name;
    EXPECT_GT(CountWhite(r), 0) << c.name;
  }
}

TEST(Shapes, OutlinePrimitiveRotatesAboutTheMacroOrigin) {
  ApertureImage image;
  ASSERT_EQ(AddMacroPrimitive(image, 4, {1, 3, 1, -1, 1, 1, 2, 1, 1, -1, 30}, 0.001),
            PrimitiveStatus::Ok);
  // The at() calls throw when the layer or contour is absent, which fails the test instead of
  // reading out of range.
  const Contour& c = image.Layers().at(0).Body.Solid.Contours.at(0);
  // The three vertices plus the repeated closing point, each turned by 30 degrees. For (1, -1), x
  // = 0.866025 + 0.5 = 1.366025 and y = 0.5 - 0.866025 = -0.366025. The closing point is expected
  // to stay in the contour, hence four entries.
  const std::vector<Point> expected = {
      {1.366025, -0.366025}, {0.366025, 1.366025}, {1.232051, 1.866025}, {1.366025, -0.366025}};
  ASSERT_EQ(c.size(), expected.size());
  for (size_t k = 0; k < c.size(); ++k) {
    EXPECT_NEAR(c[k].X, expected[k].X, 1e-6) << k;
    EXPECT_NEAR(c[k].Y, expected[k].Y, 1e-6) << k;
  }
}

TEST(Shapes, PolygonApertureWithRotationHasItsBox) {
  const auto image = StandardAperture("P", {1, 6, 30});
  ASSERT_TRUE(image);
  const Contour& c = image->Layers().at(0).Body.Solid.Contours.at(0);
  // The starting values lie on the wrong side of every possible vertex, since the radius is 0.5,
  // so the first vertex replaces them all.
  double minX = 1, maxX = -1, minY = 1, maxY = -1;
  bool top = false;
  for (const Point& p : c) {
    minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
    // Exact equality is deliberate in effect: cos of a rounded π/2 is about 6e-17, not 0, so the
    // vertex at 90 degrees passes only if quarter turns come out exact.
    top = top || (p.X == 0 && p.Y == 0.5);
  }
  EXPECT_TRUE(top) << "a vertex exactly at (0, 0.5)";
  EXPECT_NEAR(maxX - minX, 0.866025, 1e-6);
  EXPECT_NEAR(maxY - minY, 1.0, 1e-12);
}

TEST(Shapes, AreasOfComposedApertures) {
  const Frame f{2.5, 1000};
  // Converts square file units to pixels: 200 pixels per unit gives 40 000 pixels per square unit,
  // so the rounded rectangle's 2.9463 is about 117 850 pixels.
  const double px2 = f.Scale() * f.Scale();
  struct Case {
    const char* name;
    std::function<void(Raster&)> paint;
    double area;
    double perimeter;
  };
  const std::vector<Case> cases = {
      {"RoundRect area 2.9463",
       [&](Raster& r) {
         const double c[8] = {-0.75, -0.5, 0.75, -0.5, 0.75, 0.5, -0.75, 0.5};
         std::vector<std::pair<int, std::vector<double>>> prims = {
             {4, {1, 4, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[0], c[1], 0}}};
         for (int k = 0; k < 4; ++k) {
           prims.push_back({1, {1, 0.5, c[2 * k], c[2 * k + 1]}});
         }
         for (int k = 0; k < 4; ++k) {
           const int n = (k + 1) % 4;
           prims.push_back({20, {1, 0.5, c[2 * k], c[2 * k + 1], c[2 * n], c[2 * n + 1], 0}});
         }
         const ApertureImage image = Macro(prims, f.Sagitta());
         // Consecutive primitives with exposure on must share one layer, although nine overlapping
         // pieces went in.
         EXPECT_EQ(image.Layers().size(), 1u) << "all-on primitives paint in one scan";
         image.Flash(r, f.ToPixel(), Raster::kWhite);
       },
       2.0 * 1.5 - (4 - kPi) * 0.25 * 0.25, 7 - (8 - 2 * kPi) * 0.25},
      {"R 4x4 then clear C 2 at (2,0): 16 − π/2",
       [&](Raster& r) {
         const Frame g{2.5, 1000};
         StandardAperture("R", {4, 4})->Flash(r, g.ToPixel(), Raster::kWhite);
         // Translate comes first because the offset is in file units; after the pixel map it would
         // mean two pixels. The disc of radius 1 sits on the square's right edge at x = 2, so only
         // its left half clears anything, which removes π/2.
         StandardAperture("C", {2})->Flash(r, Affine::Translate(2, 0).Then(g.ToPixel()),
                                           Raster::kBlack);
       },
       16 - kPi / 2, 16 + kPi},
      {"rectangle swept on a slant: hexagon",
       [&](Raster& r) {
         const Contour rect = raster::geom::RectangleContour(1, 0.5);
         raster::geom::FillPolygons(
             r, {Transform(raster::geom::SweepConvex(rect, {-1, -1}, {1, 0.5}), f.ToPixel())},
             Raster::kWhite);
       },
       1 * 0.5 + 2 * 0.5 + 1.5 * 1, 2 * (1 + 0.5) + 2 * std::hypot(2, 1.5)},
  };
  for (const Case& c : cases) {
    Raster r = f.Blank();
    c.paint(r);
    // The tolerance grows with the boundary length in pixels, because that is where rounding to
    // whole pixels occurs. The swept rectangle, perimeter 8, may be off by 0.05 * 8 * 200 = 80
    // pixels out of 120 000.
    EXPECT_NEAR(static_cast<double>(CountWhite(r)), c.area * px2, 0.05 * c.perimeter * f.Scale())
        << c.name;
  }
}

TEST(Shapes, StrokesAgainstTheSweptDisc) {
  const Frame f{2, 200};
  struct Case {
    const char* name;
    std::function<Shape()> make;
    std::function<bool(Point)> inside;
    int64_t allowed;
  };
  // The offset (-1, 0) from the start puts the centre at the origin. Going counterclockwise from 0
  // degrees to (0, -1) sweeps 270 degrees and leaves out the quadrant with x > 0 and y < 0, which
  // the inSweep tests exclude.
  const auto arc = raster::geom::ResolveArc(
      {1, 0}, {0, -1}, -1, 0, gerber::ArcDirection::CounterClockwise, gerber::QuadrantMode::Multi);
  const auto dot = raster::geom::ResolveArc(
      {0.5, 0.5}, {0.5, 0.5}, 1, 0, gerber::ArcDirection::Clockwise, gerber::QuadrantMode::Single);
  const auto line = raster::geom::ResolveArc({-1, 1}, {1, 1}, 0, 0, gerber::ArcDirection::Clockwise,
                                             gerber::QuadrantMode::Multi);
  const std::vector<Case> cases = {
      {"single-quadrant arc with start = end: a dot",
       [&] { return raster::geom::StrokeResolvedArc(dot, 0.4, f.Sagitta()); },
       [](Point p) { return std::hypot(p.X - 0.5, p.Y - 0.5) < 0.2; }, 0},
      {"arc with I = J = 0: a straight draw",
       [&] { return raster::geom::StrokeResolvedArc(line, 0.4, f.Sagitta()); },
       [](Point p) {
         return DistanceToSegment(p, {-1, 1}, {1, 1}) < 0.2;
       },
       0},
      {"capsule",
       [] {
         return raster::geom::StrokeSegment({-1.2, -0.7}, {1.1, 0.9}, 0.5);
       },
       [](Point p) {
         return DistanceToSegment(p, {-1.2, -0.7}, {1.1, 0.9}) < 0.25;
       },
       0},
      {"zero-length draw is a disc",
       [] {
         return raster::geom::StrokeSegment({0.3, 0.3}, {0.3, 0.3}, 0.5);
       },
       [](Point p) { return std::hypot(p.X - 0.3, p.Y - 0.3) < 0.25; }, 0},
      {"zero diameter draws nothing",
       [] {
         return raster::geom::StrokeSegment({0, 0}, {1, 1}, 0);
       },
       [](Point) { return false; }, 0},
      {"three-quarter arc, width 0.3",
       [&] { return raster::geom::StrokeArc(arc.Path, 0.3, f.Sagitta()); },
       [](Point p) {
         const double d = std::hypot(p.X, p.Y);
         const bool inSweep = !(p.X > 0 && p.Y < 0);
         // The stroke is the band within 0.15 of radius 1 plus a disc at each end. The two discs
         // are tested separately because they reach into the quadrant that the sweep leaves out.
         return (inSweep && std::fabs(d - 1) < 0.15) || std::hypot(p.X - 1, p.Y) < 0.15 ||
                std::hypot(p.X, p.Y + 1) < 0.15;
       },
       120},
      {"arc thicker than its radius: a pie with caps",
       [&] {
         // Radii and endpoints are changed together so that the path still describes a single arc,
         // now of radius 0.3 with the same 270 degree sweep. Half the width, 0.5, exceeds that
         // radius, so the band has no inner edge and covers everything in the sweep out to 0.3 +
         // 0.5 = 0.8.
         auto small = arc.Path;
         small.StartRadius = small.EndRadius = 0.3;
         small.Start = {0.3, 0};
         small.End = {0, -0.3};
         return raster::geom::StrokeArc(small, 1.0, f.Sagitta());
       },
       [](Point p) {
         const double d = std::hypot(p.X, p.Y);
         const bool inSweep = !(p.X > 0 && p.Y < 0);
         return (inSweep && d < 0.8) || std::hypot(p.X - 0.3, p.Y) < 0.5 ||
                std::hypot(p.X, p.Y + 0.3) < 0.5;
       },
       40},
  };
  for (const Case& c : cases) {
    Raster r = f.Blank();
    raster::geom::FillShape(r, Transform(c.make(), f.ToPixel()), Raster::kWhite);
    EXPECT_LE(Mismatches(r, f, c.inside), c.allowed) << c.name;
  }
}

TEST(Shapes, RectangleSweptAlongAnArcCoversItsStamps) {
  // The union of per-chord hulls against a dense row of stamped rectangles.
  const Frame f{2, 200};
  const auto arc =
      raster::geom::ResolveArc({1.5, 0}, {0, 1.5}, -1.5, 0, gerber::ArcDirection::CounterClockwise,
                               gerber::QuadrantMode::Multi);
  const Contour rect = raster::geom::RectangleContour(0.4, 0.2);
  const Contour path = raster::geom::FlattenArc(arc.Path, f.Sagitta());
  Raster swept = f.Blank();
  raster::geom::FillPolygons(
      swept, Transform(raster::geom::SweepConvexAlong(rect, path), f.ToPixel()).Contours,
      Raster::kWhite);
  Raster stamped = f.Blank();
  std::vector<Contour> stamps;
  // Stamps at most 0.001 units apart are 0.05 pixels apart at this scale, so their union is close
  // to the true sweep of the rectangle along the flattened path.
  for (const Point& p : raster::geom::StampPositions(path, 0.001)) {
    stamps.push_back(Transform(raster::geom::RectangleContour(0.4, 0.2, p), f.ToPixel()));
  }
  raster::geom::FillPolygons(stamped, stamps, Raster::kWhite);
  EXPECT_LE(DifferingPixels(swept, stamped), 40);  // only where chords cut the curved sides
  // Two blank rasters would also agree, so the sweep must have painted a substantial area for the
  // comparison above to mean anything.
  EXPECT_GT(CountWhite(swept), 2000);
}

TEST(ApertureImage, HostileFlashPositionsPaintNothingAndDoNotCrash) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<ApertureImage> images = {
      *StandardAperture("C", {1.0}),
      Macro({{1, {1, 2, 0, 0}}, {1, {0, 1, 0, 0}}}, 0.01),
  };
  const Frame f{2, 100};
  for (const ApertureImage& image : images) {
    for (double v : {nan, inf, -inf, 1e300, -1e300, 1e18}) {
      Raster r = f.Blank();
      // Both flashes land on the same raster, so the count below covers a bad x offset and a bad y
      // offset. The second image has an erasing layer, which exercises the multi-layer case too.
      image.Flash(r, Affine::Translate(v, 0).Then(f.ToPixel()), Raster::kWhite);
      image.Flash(r, Affine::Translate(0, v).Then(f.ToPixel()), Raster::kWhite);
      EXPECT_EQ(CountWhite(r), 0) << v;
    }
    Raster r = f.Blank();
    // With a huge or NaN scale no pixel result is asserted; the calls only have to return.
    image.Flash(r, Affine::Scale(1e300).Then(f.ToPixel()), Raster::kWhite);
    image.Flash(r, Affine::Scale(nan).Then(f.ToPixel()), Raster::kWhite);
  }
}

TEST(Shapes, StampPositionsAreCloseEnough) {
  const Contour path = {{0, 0}, {10, 0}, {10, 0}, {10, 3.5}};
  const auto pts = raster::geom::StampPositions(path, 1.0);
  ASSERT_EQ(pts.front(), path.front());
  ASSERT_EQ(pts.back(), path.back());
  // One start point, ten steps for the length of 10, one point for the zero-length segment, and
  // four steps of 0.875 for the length of 3.5, since three steps would exceed the spacing of 1.
  EXPECT_EQ(pts.size(), 1u + 10 + 1 + 4);
  for (size_t k = 1; k < pts.size(); ++k) {
    EXPECT_LE(std::hypot(pts[k].X - pts[k - 1].X, pts[k].Y - pts[k - 1].Y), 1.0 + 1e-12);
  }
  // The quotient 1e300 / 1e-300 overflows to infinity, so the step count has to be capped before
  // it can size anything.
  EXPECT_LE(raster::geom::StampPositions({{0, 0}, {1e300, 0}}, 1e-300).size(),
            raster::geom::kMaxArcSegments + 1);
  // A NaN length cannot be subdivided, so just the two path points are expected.
  EXPECT_EQ(raster::geom::StampPositions({{0, 0}, {std::nan(""), 0}}, 1).size(), 2u);
}

TEST(ApertureImage, ErasingStaysWithinTheAperture) {
  // A track beneath a ring-shaped flash shows through its centre, whether the
  // ring is a macro with an erasing circle or a standard circle with a hole.
  const Frame f{2, 100};
  const std::vector<std::pair<const char*, ApertureImage>> images = {
      {"macro", Macro({{1, {1, 2, 0, 0}}, {1, {0, 1, 0, 0}}}, 0.001)},
      {"C with hole", *StandardAperture("C", {2, 1})},
  };
  for (const auto& [name, image] : images) {
    Raster r = f.Blank();
    // The scale is 25 pixels per unit with the centre at pixel (50, 50), so the ring runs from
    // 12.5 to 25 pixels out. The track covers rows 48 to 51. Row 44 is in the hole but off the
    // track, and row 30 is on the ring.
    r.FillRect(0, 48, 100, 52);
    image.Flash(r, f.ToPixel(), Raster::kWhite);
    EXPECT_TRUE(r.IsWhite(50, 50)) << name << ": the track shows through";
    EXPECT_FALSE(r.IsWhite(50, 44)) << name << ": the hole stays black";
    EXPECT_TRUE(r.IsWhite(50, 30)) << name << ": the ring";
    // Clear polarity blackens the ring only; the track in the hole stays.
    image.Flash(r, f.ToPixel(), Raster::kBlack);
    EXPECT_TRUE(r.IsWhite(50, 50)) << name;
    EXPECT_FALSE(r.IsWhite(50, 30)) << name;
    // This pixel lies 20 pixels left of centre, where track and ring overlap, so clearing the ring
    // also removes the track there.
    EXPECT_FALSE(r.IsWhite(30, 50)) << name;
  }
}

TEST(ApertureImage, MirrorThenRotate) {
  // An L made of two bars, under LMX then LR90: (x, y) → (−x, y) → (−y, −x).
  const ApertureImage image =
      Macro({{21, {1, 1.0, 0.2, 0.5, 0, 0}}, {21, {1, 0.2, 0.6, 0.1, 0.3, 0}}}, 0.001);
  const Frame f{1.5, 150};
  Raster r = f.Blank();
  image.Flash(r, Affine::ApertureTransform(true, false, 90, 1).Then(f.ToPixel()), Raster::kWhite);
  const auto inside = [](Point p) {
    // The map (x, y) → (-y, -x) is its own inverse, so the same formula leads back. Rotating
    // before mirroring would give (y, x) instead, and the asymmetric L makes that difference
    // visible.
    const Point q{-p.Y, -p.X};  // back to macro coordinates
    return (q.X > 0 && q.X < 1 && std::fabs(q.Y) < 0.1) ||
           (q.X > 0 && q.X < 0.2 && q.Y > 0 && q.Y < 0.6);
  };
  EXPECT_EQ(Mismatches(r, f, inside), 0);
}

TEST(ApertureImage, FlashesRepeatTheirPatternUnderWholePixelShifts) {
  const ApertureImage image = Macro(
      {{1, {1, 0.9, 0, 0}}, {21, {0, 0.2, 1.0, 0, 0, 45}}, {5, {1, 5, 0.3, 0.2, 0.4, 10}}}, 0.01);
  ASSERT_GT(image.Layers().size(), 1u);
  const Affine base = Affine::FileToPixel(0, 10, 10.37);
  Raster a = BlankRaster(120, 120);
  Raster b = BlankRaster(120, 120);
  const Affine at1 = Affine::Translate(3.1, 7.2).Then(base);
  Affine at2 = at1;
  // C and F are the translation terms, already in pixels because the map ends in pixel space.
  // Whole numbers keep the position within a pixel unchanged, so the pattern must repeat exactly.
  at2.C += 17, at2.F += 29;
  image.Flash(a, at1, Raster::kWhite);
  image.Flash(b, at2, Raster::kWhite);
  int64_t painted = 0;
  for (int64_t y = 0; y + 29 < 120; ++y) {
    for (int64_t x = 0; x + 17 < 120; ++x) {
      ASSERT_EQ(a.IsWhite(x, y), b.IsWhite(x + 17, y + 29)) << x << "," << y;
      painted += a.IsWhite(x, y) ? 1 : 0;
    }
  }
  // The loop visits only pixels whose shifted partner is in the raster. Equal counts show that
  // nothing painted in a fell outside that region and escaped the comparison.
  EXPECT_EQ(painted, CountWhite(a));
  // The span list of the split map reproduces the flash.
  const auto split = raster::geom::SplitFlashMap(at1);
  raster::geom::SpanList spans;
  // The window extends to negative coordinates and far past the pattern, so it clips nothing. Blit
  // then adds the whole-pixel part of the split, Dx and Dy, back in.
  image.Rasterize(split.Local, {-1000, -1000, 1000, 1000}, spans);
  Raster c = BlankRaster(120, 120);
  raster::geom::Blit(c, spans, split.Dx, split.Dy, Raster::kWhite);
  for (int64_t y = 0; y < 120; ++y) {
    for (int64_t x = 0; x < 120; ++x) {
      ASSERT_EQ(a.IsWhite(x, y), c.IsWhite(x, y));
    }
  }
}

TEST(StandardAperture, ParameterChecks) {
  struct Case {
    const char* type;
    std::vector<double> params;
    bool defined;
    bool paints;
  };
  // Being defined and painting are separate outcomes. A zero size is accepted and paints nothing,
  // whereas a negative size, a missing parameter, an unknown type or a polygon of 2 or 13 vertices
  // yields no aperture.
  const std::vector<Case> cases = {
      {"C", {0.5}, true, true},         {"C", {0}, true, false},
      {"C", {}, false, false},          {"C", {-0.5}, false, false},
      {"R", {0.5}, false, false},       {"R", {0.5, -1}, false, false},
      {"R", {0, 0.5}, true, false},     {"O", {0.5, 0.2, 0.1}, true, true},
      {"P", {1, 2}, false, false},      {"P", {1, 13}, false, false},
      {"P", {1, 3}, true, true},        {"X", {1}, false, false},
      {"RoundRect", {1}, false, false}, {"C", {1, 2}, true, false},  // hole larger than the disc
  };
  const Frame f{1, 100};
  for (const Case& c : cases) {
    const auto image = StandardAperture(c.type, c.params);
    EXPECT_EQ(image.has_value(), c.defined) << c.type << " " << c.params.size();
    if (!image) {
      continue;
    }
    Raster r = f.Blank();
    image->Flash(r, f.ToPixel(), Raster::kWhite);
    EXPECT_EQ(CountWhite(r) > 0, c.paints) << c.type << " " << c.params.size();
  }
}

TEST(MacroPrimitive, GarbageParametersNeverMisbehave) {
  const double pool[] = {std::nan(""),
                         std::numeric_limits<double>::infinity(),
                         -1e300,
                         1e300,
                         1e12,
                         -3,
                         0,
                         0.5,
                         1,
                         2,
                         3,
                         5,
                         13,
                         4000};
  const size_t poolSize = sizeof(pool) / sizeof(pool[0]);
  const Frame f{2, 40};
  uint64_t state = 7;
  auto pick = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Uses the upper bits, because the low bits of a generator modulo 2^64 repeat with short
    // periods. The fixed seed makes each run draw the same values.
    return pool[(state >> 33) % poolSize];
  };
  for (int code : {1, 2, 4, 5, 6, 7, 20, 21, 22}) {
    for (int trial = 0; trial < 60; ++trial) {
      // Lengths run from 0 to 11, so lists too short for their primitive are tried as well.
      std::vector<double> params(static_cast<size_t>(trial % 12));
      for (double& v : params) {
        v = pick();
      }
      ApertureImage image;
      AddMacroPrimitive(image, code, params, 0.01);
      // Exposure 0 adds an erasing circle after the primitive, so layered painting also meets odd
      // values. Statuses are ignored, since acceptance and rejection are both fine here.
      AddMacroPrimitive(image, 1, {0, pick(), pick(), pick()}, 0.01);
      Raster r = f.Blank();
      image.Flash(r, f.ToPixel(), Raster::kWhite);
    }
  }
  // A moiré asking for 1e300 rings of radius up to 5e299.
  ApertureImage moire;
  // Visiting that many rings one at a time would never finish in practice, so the ring count must
  // be limited for this call to return.
  AddMacroPrimitive(moire, 6, {0, 0, 1e300, 0.5, 0.5, 1e300, 0.1, 1, 0}, 0.01);
  Raster r = f.Blank();
  moire.Flash(r, f.ToPixel(), Raster::kWhite);
  for (const char* type : {"C", "R", "O", "P"}) {
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<double> params(static_cast<size_t>(trial % 6));
      for (double& v : params) {
        v = pick();
      }
      if (const auto image = StandardAperture(type, params)) {
        Raster r = f.Blank();
        image->Flash(r, f.ToPixel(), Raster::kWhite);
      }
    }
  }
}

TEST(MacroPrimitive, StatusOfOddParameterLists) {
  struct Case {
    int code;
    std::vector<double> params;
    PrimitiveStatus status;
  };
  // An outline of n vertices needs 2 + 2(n + 1) + 1 parameters, 11 for n = 3; the list of 10 lacks
  // its rotation and counts as missing. A list without even the vertex count is reported as bad
  // instead.
  const std::vector<Case> cases = {
      {1, {1, 0.5, 0, 0}, PrimitiveStatus::Ok},
      {1, {1, 0.5}, PrimitiveStatus::MissingParameters},
      {21, {1, 0.5, 0.2, 0, 0}, PrimitiveStatus::MissingParameters},  // rotation missing
      {4, {1, 3, 0, 0, 1, 0, 1, 1, 0, 0}, PrimitiveStatus::MissingParameters},
      {4, {1, -2, 0, 0}, PrimitiveStatus::BadParameters},
      {4, {1}, PrimitiveStatus::BadParameters},
      {5, {1, 2, 0, 0, 1, 0}, PrimitiveStatus::BadParameters},
      {7, {0, 0, 1, 2, 0.1, 0}, PrimitiveStatus::BadParameters},  // inner beyond outer
      {3, {1, 2, 3}, PrimitiveStatus::UnknownCode},
      {20, {1, 0.2, 1, 1, 1, 1, 0}, PrimitiveStatus::Ok},  // zero length: nothing, no error
  };
  for (const Case& c : cases) {
    ApertureImage image;
    EXPECT_EQ(AddMacroPrimitive(image, c.code, c.params, 0.01), c.status) << c.code;
  }
}

}  // namespace
