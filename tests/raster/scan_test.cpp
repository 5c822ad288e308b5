#include "raster/scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "raster/geometry.h"
#include "support/raster_pixels.h"

namespace {

using raster::Raster;
using raster::geom::Contour;
using raster::geom::Disc;
using raster::geom::FillPolygons;
using raster::geom::FillShape;
using raster::geom::Point;
using raster::geom::Shape;
using testing_support::BlankRaster;
using testing_support::CountWhite;
using testing_support::DifferingPixels;

// The modulo supplies the closing edge and fabs drops the orientation. The result equals the
// painted area just for a contour that does not cross itself, because oppositely wound loops would
// cancel in the sum. An empty contour gives 0, as the loop body is not entered.
double ShoelaceArea(const Contour& c) {
  double a = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const Point& p = c[i];
    const Point& q = c[(i + 1) % c.size()];
    a += p.X * q.Y - q.X * p.Y;
  }
  return std::fabs(a) / 2;
}

// Counts the closing edge too. The area test scales its tolerance with this length, since counting
// centres can go wrong only in pixels near the boundary.
double Perimeter(const Contour& c) {
  double l = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const Point& p = c[i];
    const Point& q = c[(i + 1) % c.size()];
    l += std::hypot(q.X - p.X, q.Y - p.Y);
  }
  return l;
}

Contour Rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The first vertex lies at angle phase, in radians, and the last one is not a repeat of the first:
// the users of a contour close it themselves.
Contour RegularPolygon(Point c, double r, int n, double phase = 0) {
  Contour out;
  for (int k = 0; k < n; ++k) {
    const double a = phase + 2 * std::numbers::pi * k / n;
    out.push_back({c.X + r * std::cos(a), c.Y + r * std::sin(a)});
  }
  return out;
}

// Nonzero winding number of one contour about p, counted with the same
// half-open convention as the filler (upward crossings at y_top <= y < y_bottom).
int Winding(const Contour& c, Point p) {
  int w = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    Point a = c[i];
    Point b = c[(i + 1) % c.size()];
    int dir = 1;
    // Orders the edge by Y so that one range test serves both directions; dir remembers which way
    // the edge originally ran.
    if (b.Y < a.Y) {
      std::swap(a, b), dir = -1;
    }
    // A vertex shared by two edges belongs to just one of the two ranges, so passing through it is
    // not counted twice. Horizontal edges fail the test as well, which keeps b.Y - a.Y below from
    // being zero.
    if (!(a.Y <= p.Y && p.Y < b.Y)) {
      continue;
    }
    const double x = a.X + (p.Y - a.Y) / (b.Y - a.Y) * (b.X - a.X);
    // Counts crossings at or to the left of p, which puts a left edge inside and a right edge
    // outside. For a square from 2.5 to 6.5, a centre at x = 2.5 meets one edge and has winding
    // ±1; a centre at 6.5 meets both, and they cancel to 0.
    if (x <= p.X) {
      w += dir;
    }
  }
  return w;
}

bool InsideByDefinition(const Shape& s, Point p) {
  auto inRegion = [&](const raster::geom::Pieces& r) {
    for (const Contour& c : r.Contours) {
      if (Winding(c, p) != 0) {
        return true;
      }
    }
    for (const Disc& d : r.Discs) {
      const double dx = p.X - d.Center.X, dy = p.Y - d.Center.Y;
      if (dx * dx + dy * dy < d.Radius * d.Radius) {
        return true;
      }
    }
    return false;
  };
  return inRegion(s.Solid) && !inRegion(s.Hole);
}

// Deterministic pseudo-random numbers in [0, 1).
class Lcg {
 public:
  double Next() {
    // Unsigned arithmetic wraps modulo 2^64, which is well defined in C++. The shift leaves 53
    // bits, which a double holds exactly, and dividing by 2^53 keeps the largest value just below
    // 1, so callers may scale the result to an index without reaching the end.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

 private:
  // Each generator starts from the same state, so a test's sequence does not depend on which tests
  // ran before it. Adding or removing a draw changes all the later shapes of that test.
  uint64_t state_ = 12345;
};

// The squares at 2.4 and 2.6 straddle the tie case at 2.5. From 2.4 to 6.4 the centres 2.5, 3.5,
// 4.5 and 5.5 are covered; from 2.6 to 6.6 it is 3.5 to 6.5. Both give four columns, and four rows
// likewise, hence 16.
TEST(FillPolygons, PixelCentreRuleOnAlignedSquares) {
  struct Case {
    Contour contour;
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {Rect(2, 3, 6, 7), 16},          // 4 × 4 on pixel edges: exactly its 16 pixels
      {Rect(2.5, 3.5, 6.5, 7.5), 16},  // edges through centres: left/top in, right/bottom out
      {Rect(2.4, 3.4, 6.4, 7.4), 16}, {Rect(2.6, 3.6, 6.6, 7.6), 16},
      {Rect(2.5, 3.5, 2.5, 7.5), 0},  // zero width
      {Rect(2.2, 3.2, 2.8, 3.8), 1},  // small square around one centre
      {Rect(2.6, 3.6, 3.4, 4.4), 0},  // between four centres
  };
  for (const Case& c : cases) {
    Raster r = BlankRaster(12, 12);
    FillPolygons(r, {c.contour}, Raster::kWhite);
    EXPECT_EQ(CountWhite(r), c.expected) << c.contour[0].X << "," << c.contour[0].Y;
  }
  // A count alone would also accept a square painted in the wrong place, so one case is checked by
  // position.
  Raster r = BlankRaster(12, 12);
  FillPolygons(r, {Rect(2, 3, 6, 7)}, Raster::kWhite);
  for (int64_t y = 0; y < 12; ++y) {
    for (int64_t x = 0; x < 12; ++x) {
      EXPECT_EQ(r.IsWhite(x, y), x >= 2 && x < 6 && y >= 3 && y < 7) << x << "," << y;
    }
  }
}

TEST(FillPolygons, MatchesTheCentreRuleOnRandomShapes) {
  // Random polygons (self-intersecting ones included), each alone and two per
  // call, against a point-by-point evaluation of the rule.
  Lcg rng;
  // The two remainders combine into twelve different mixtures: one to three contours, with no
  // extra piece, a solid disc, a disc hole or a polygon hole. Each mixture comes up five times in
  // 60 trials.
  for (int trial = 0; trial < 60; ++trial) {
    Shape s;
    const int contours = 1 + trial % 3;
    for (int k = 0; k < contours; ++k) {
      Contour c;
      // Next() * 9 truncates to 0..8, giving 3 to 11 vertices.
      const int n = 3 + static_cast<int>(rng.Next() * 9);
      for (int i = 0; i < n; ++i) {
        // Spans -5..35 by -5..25 around a 32 × 24 raster, so edges are clipped on all four sides.
        // The x draw comes before the y draw, because braced initialisers are evaluated from left
        // to right.
        c.push_back({rng.Next() * 40 - 5, rng.Next() * 30 - 5});
      }
      s.Solid.Contours.push_back(c);
    }
    if (trial % 4 == 1) {
      s.Solid.Discs.push_back({{rng.Next() * 30, rng.Next() * 20}, 7.3});
    }
    if (trial % 4 == 2) {
      s.Hole.Discs.push_back({{rng.Next() * 30, rng.Next() * 20}, 6.1});
    }
    if (trial % 4 == 3) {
      s.Hole.Contours.push_back(RegularPolygon({15, 10}, 5.5, 7, trial));
    }
    Raster r = BlankRaster(32, 24);
    FillShape(r, s, Raster::kWhite);
    for (int64_t y = 0; y < 24; ++y) {
      for (int64_t x = 0; x < 32; ++x) {
        // ASSERT stops at the first wrong pixel; a single bad shape could otherwise report
        // hundreds.
        ASSERT_EQ(r.IsWhite(x, y), InsideByDefinition(s, {x + 0.5, y + 0.5}))
            << "trial " << trial << " pixel " << x << "," << y;
      }
    }
  }
}

TEST(FillPolygons, StarWithMillionsOfCrossingsMatchesTheRule) {
  // A {2001/1000} star: every row reorders thousands of crossings, which
  // exercises the full re-sort of the active edges.
  Contour star;
  const int p = 2001, q = 1000;
  for (int k = 0; k < p; ++k) {
    // Since 1000 and 2001 have no common factor, the steps visit all 2001 points before closing,
    // in one contour whose edges are almost diameters. The cast matters: in integers, 1 * 1000 /
    // 2001 would be 0 rather than 0.49975, and the star would collapse to a point.
    const double a = 2 * std::numbers::pi * (static_cast<double>(k) * q / p) + 0.001;
    // The radius of 40 leaves the raster's corners, about 45 away from the centre, outside the
    // star, so both colours are compared.
    star.push_back({32.3 + 40 * std::cos(a), 31.9 + 40 * std::sin(a)});
  }
  Shape s;
  s.Solid.Contours.push_back(star);
  Raster r = BlankRaster(64, 64);
  FillShape(r, s, Raster::kWhite);
  for (int64_t y = 0; y < 64; ++y) {
    for (int64_t x = 0; x < 64; ++x) {
      ASSERT_EQ(r.IsWhite(x, y), InsideByDefinition(s, {x + 0.5, y + 0.5})) << x << "," << y;
    }
  }
}

TEST(FillPolygons, SharedEdgesPaintEachPixelOnce) {
  // Pieces of one polygon, painted separately: disjoint, and together the
  // same pixels as the whole.
  struct Case {
    const char* name;
    Contour whole;
    std::vector<Contour> pieces;
  };
  const double a = 3.3, b = 17.7;
  // The cuts at 9.5 run exactly through the centres of column or row 9. The half-open rule must
  // give those pixels to the right or lower piece and to no other; a closed rule would paint them
  // twice and an open one would leave a gap.
  const std::vector<Case> cases = {
      {"diagonal", Rect(a, a, b, b), {{{a, a}, {b, a}, {b, b}}, {{a, a}, {b, b}, {a, b}}}},
      {"vertical through centres", Rect(a, a, b, b), {Rect(a, a, 9.5, b), Rect(9.5, a, b, b)}},
      {"horizontal through centres", Rect(a, a, b, b), {Rect(a, a, b, 9.5), Rect(a, 9.5, b, b)}},
      {"fan", RegularPolygon({10.1, 10.2}, 8.7, 5),
       [] {
         // Splits the pentagon into triangles around its centre; the modulo makes the last one
         // share an edge with the first.
         const Contour p = RegularPolygon({10.1, 10.2}, 8.7, 5);
         std::vector<Contour> fan;
         for (size_t i = 0; i < p.size(); ++i) {
           fan.push_back({{10.1, 10.2}, p[i], p[(i + 1) % p.size()]});
         }
         return fan;
       }()},
  };
  for (const Case& c : cases) {
    Raster whole = BlankRaster(24, 24);
    FillPolygons(whole, {c.whole}, Raster::kWhite);
    // Counts, per pixel in row-major order, how many pieces painted it. Each piece gets its own
    // raster because white painted over white would hide an overlap.
    std::vector<int> hits(24 * 24, 0);
    for (const Contour& piece : c.pieces) {
      Raster r = BlankRaster(24, 24);
      FillPolygons(r, {piece}, Raster::kWhite);
      for (int64_t y = 0; y < 24; ++y) {
        for (int64_t x = 0; x < 24; ++x) {
          hits[y * 24 + x] += r.IsWhite(x, y) ? 1 : 0;
        }
      }
    }
    Raster together = BlankRaster(24, 24);
    FillPolygons(together, c.pieces, Raster::kWhite);
    for (int64_t y = 0; y < 24; ++y) {
      for (int64_t x = 0; x < 24; ++x) {
        // At most one hit shows that the pieces are disjoint; comparing "exactly one" with the
        // whole shows that no gap opens along a cut. The last check repeats this with all the
        // pieces in a single call.
        EXPECT_LE(hits[y * 24 + x], 1) << c.name << " " << x << "," << y;
        EXPECT_EQ(hits[y * 24 + x] == 1, whole.IsWhite(x, y)) << c.name << " " << x << "," << y;
        EXPECT_EQ(together.IsWhite(x, y), whole.IsWhite(x, y)) << c.name << " " << x << "," << y;
      }
    }
  }
}

TEST(FillPolygons, AreaMatchesExactAreaWithinPerimeterTolerance) {
  struct Case {
    const char* name;
    Contour contour;
  };
  Contour star;
  for (int k = 0; k < 14; ++k) {
    // Even vertices lie on the outer radius and odd ones on the inner, which makes a seven-pointed
    // star that does not cross itself, as ShoelaceArea requires.
    const double rr = k % 2 == 0 ? 380.0 : 150.0;
    const double ang = std::numbers::pi * k / 7 + 0.1;
    star.push_back({400.3 + rr * std::cos(ang), 400.7 + rr * std::sin(ang)});
  }
  const std::vector<Case> cases = {
      {"circle", RegularPolygon({400.2, 399.9}, 350.5, 4000)},
      {"triangle", {{10.1, 20.7}, {790.3, 50.2}, {300.9, 780.4}}},
      {"star", star},
      {"thin sliver", {{5.3, 5.1}, {795.2, 8.9}, {795.6, 9.4}}},
  };
  for (const Case& c : cases) {
    Raster r = BlankRaster(800, 800);
    FillPolygons(r, {c.contour}, Raster::kWhite);
    const double area = ShoelaceArea(c.contour);
    // The sliver is the tightest case relative to its size: its area is about 197 and its
    // perimeter about 1581, so the allowed error is 0.05 * 1581 + 2, or about 81 pixels.
    EXPECT_NEAR(static_cast<double>(CountWhite(r)), area, 0.05 * Perimeter(c.contour) + 2)
        << c.name;
  }
}

TEST(FillPolygons, WindingRules) {
  struct Case {
    const char* name;
    std::vector<Contour> contours;
    int64_t expected;
  };
  // Reversing the vertices flips the winding sign and leaves the outline alone. The expected union
  // is 100 + 100 - 50 = 150; adding signed windings across contours would cancel the shared 50 and
  // give 100.
  Contour reversed = Rect(5, 0, 15, 10);
  std::reverse(reversed.begin(), reversed.end());
  // Outer 0..20 × 0..20, hole 5..15 cut in along y = 5 (coincident bridge).
  const Contour cutIn = {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 5},
                         {5, 5}, {5, 15}, {15, 15}, {15, 5}, {0, 5}};
  // Winding number 2 inside, which is nonzero and therefore filled; an even-odd rule would leave
  // the square empty.
  const Contour twice = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // In the cut-in contour the inner square runs against the outer one, so its winding is 1 - 1 =
  // 0, and the horizontal bridge adds no crossings. The degenerate entry puts a two-point, a
  // one-point and an empty contour in the same call.
  const std::vector<Case> cases = {
      {"overlap, same orientation", {Rect(0, 0, 10, 10), Rect(5, 0, 15, 10)}, 150},
      {"overlap, opposite orientation", {Rect(0, 0, 10, 10), reversed}, 150},
      {"cut-in hole", {cutIn}, 400 - 100},
      {"contour wound twice", {twice}, 100},
      {"closing vertex repeated", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, 100},
      {"degenerate", {{{1, 1}, {9, 9}}, {{3, 3}}, {}}, 0},
  };
  for (const Case& c : cases) {
    Raster r = BlankRaster(24, 24);
    FillPolygons(r, c.contours, Raster::kWhite);
    EXPECT_EQ(CountWhite(r), c.expected) << c.name;
  }
}

TEST(FillShape, DiscsFollowTheCentreRule) {
  struct Case {
    Disc disc;
    int64_t expected;
  };
  // The last disc tests precision: doubles near 1e12 are about 0.0001 apart, so centre plus radius
  // still puts the rim close to x = 10.3.
  const std::vector<Case> cases = {
      {{{2, 2}, 1}, 4},         // centres at distance √0.5
      {{{2.5, 2.5}, 0.5}, 1},   // one centre, neighbours exactly on the rim stay out
      {{{2.5, 2.5}, 1.0}, 2},   // on the rim: the left neighbour is in, as on a polygon edge
      {{{2.5, 2.5}, 1.01}, 5},  // plus the four at distance 1
      {{{10, 10}, 0}, 0},       // zero radius
      {{{10, 10}, -3}, 0},      // negative radius
      {{{-1e12 + 10.3, 10}, 1e12}, 240},  // a rim crossing the raster: columns 0–9 of every row
  };
  for (const Case& c : cases) {
    Raster r = BlankRaster(24, 24);
    Shape s;
    s.Solid.Discs.push_back(c.disc);
    FillShape(r, s, Raster::kWhite);
    EXPECT_EQ(CountWhite(r), c.expected) << c.disc.Center.X << " r " << c.disc.Radius;
  }
  Raster big = BlankRaster(600, 600);
  Shape s;
  s.Solid.Discs.push_back({{300.3, 299.6}, 250.25});
  FillShape(big, s, Raster::kWhite);
  // The tolerance is 0.05 pixel per unit of circumference, about 79 pixels on an area of about
  // 196,700.
  EXPECT_NEAR(static_cast<double>(CountWhite(big)), std::numbers::pi * 250.25 * 250.25,
              0.05 * 2 * std::numbers::pi * 250.25);
}

// A lone disc is scanned on its own path; it must give exactly the spans the
// general scanner gives for the same disc (here listed twice, which forces
// the general path and paints the same union).
TEST(ScanShape, ALoneDiscGivesTheGeneralScannersSpans) {
  struct Collect final : raster::geom::SpanSink {
    std::vector<raster::geom::PixelSpan> Spans;
    void Span(int64_t row, int64_t x0, int64_t x1) override { Spans.push_back({row, x0, x1}); }
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  using raster::geom::Window;
  struct Case {
    Disc disc;
    Window window;
  };
  std::vector<Case> cases = {
      {{{2.5, 2.5}, 1.0}, {0, 0, 8, 8}},           // rim through pixel centres
      {{{0.5, 0.5}, 0.5}, {0, 0, 8, 8}},           // one centre, at the corner
      {{{3, 3}, 0.25}, {0, 0, 8, 8}},              // between centres: nothing
      {{{-3.2, 4.1}, 5.3}, {0, 0, 8, 8}},          // mostly left of the window
      {{{12.7, 4.1}, 5.3}, {0, 0, 8, 8}},          // mostly right of it
      {{{4, -2}, 3}, {0, 0, 8, 8}},                // above it
      {{{0.37, 0.81}, 22.5}, {-40, -30, 50, 60}},  // a flash's local window
      {{{1e300, 5}, 1e300}, {0, 0, 8, 8}},         // clamped centre and radius
      {{{5, 5}, kInf}, {0, 0, 8, 8}},
      {{{kNaN, 5}, 2}, {0, 0, 8, 8}},
      {{{5, 5}, kNaN}, {0, 0, 8, 8}},
      {{{5, 5}, 2}, {0, 0, 0, 8}},  // empty window
  };
  Lcg rng;
  for (int k = 0; k < 400; ++k) {
    const double r = rng.Next() < 0.2 ? rng.Next() : rng.Next() * 30;
    cases.push_back({{{rng.Next() * 40 - 10, rng.Next() * 40 - 10}, r}, {-3, -2, 21, 17}});
  }
  // Centres on a fine grid far from the origin and rims through pixel
  // centres: where a crossing computed in another order would round across
  // a centre.
  for (int k = 0; k < 2000; ++k) {
    const double cx = 1000.5 + std::floor(rng.Next() * 64) / 16;
    const double cy = 2000.5 + std::floor(rng.Next() * 64) / 16;
    const double r = std::hypot(std::floor(rng.Next() * 9), std::floor(rng.Next() * 9) + 0.5);
    cases.push_back({{{cx, cy}, r}, {990, 1990, 1020, 2020}});
  }
  for (const Case& c : cases) {
    Shape lone;
    lone.Solid.Discs = {c.disc};
    Shape doubled;
    doubled.Solid.Discs = {c.disc, c.disc};
    Collect fast, general;
    raster::geom::ScanShape(lone, c.window, fast);
    raster::geom::ScanShape(doubled, c.window, general);
    ASSERT_EQ(fast.Spans.size(), general.Spans.size())
        << c.disc.Center.X << "," << c.disc.Center.Y << " r " << c.disc.Radius;
    for (size_t i = 0; i < fast.Spans.size(); ++i) {
      EXPECT_EQ(fast.Spans[i].Row, general.Spans[i].Row);
      EXPECT_EQ(fast.Spans[i].X0, general.Spans[i].X0);
      EXPECT_EQ(fast.Spans[i].X1, general.Spans[i].X1);
    }
  }
}

// A lone axis-aligned rectangle is scanned on its own path too; it must give
// exactly the general scanner's spans (the rectangle listed twice forces the
// general path), whatever the corners' order and however it meets the window.
TEST(ScanShape, ALoneRectangleGivesTheGeneralScannersSpans) {
  struct Collect final : raster::geom::SpanSink {
    std::vector<raster::geom::PixelSpan> Spans;
    void Span(int64_t row, int64_t x0, int64_t x1) override { Spans.push_back({row, x0, x1}); }
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  using raster::geom::Window;
  struct Case {
    Contour rect;
    Window window;
  };
  std::vector<Case> cases = {
      {Rect(1.5, 2.5, 5.5, 6.5), {0, 0, 8, 8}},             // corners on pixel centres
      {Rect(1.2, 2.7, 5.9, 6.1), {0, 0, 8, 8}},             // between centres
      {Rect(5.5, 6.5, 1.5, 2.5), {0, 0, 8, 8}},             // the other way round
      {{{1, 1}, {1, 6}, {6, 6}, {6, 1}}, {0, 0, 8, 8}},     // first edge vertical
      {Rect(3.1, 3.2, 3.4, 3.45), {0, 0, 8, 8}},            // between centres: nothing
      {Rect(-4, 1, 2.2, 5), {0, 0, 8, 8}},                  // past the left side
      {Rect(6.6, 1, 12, 5), {0, 0, 8, 8}},                  // past the right side
      {Rect(8.2, 1, 12, 5), {0, 0, 8, 8}},                  // right of the window
      {Rect(2, -6, 5, -1), {0, 0, 8, 8}},                   // above it
      {Rect(2, -3, 5, 20), {0, 0, 8, 8}},                   // through it from top to bottom
      {Rect(-20.3, -11.6, 17.2, 9.4), {-40, -30, 50, 60}},  // a flash's local window
      {Rect(-1e300, 2, 1e300, 4), {0, 0, 8, 8}},            // clamped
      {Rect(2, 2, kInf, 4), {0, 0, 8, 8}},
      {Rect(kNaN, 2, 5, 4), {0, 0, 8, 8}},
      {Rect(2, 2, 2, 4), {0, 0, 8, 8}},  // no width
      {Rect(2, 2, 5, 4), {0, 0, 0, 8}},  // empty window
  };
  Lcg rng;
  for (int k = 0; k < 400; ++k) {
    const double x = rng.Next() * 40 - 10, y = rng.Next() * 40 - 10;
    cases.push_back({Rect(x, y, x + rng.Next() * 20, y + rng.Next() * 20), {-3, -2, 21, 17}});
  }
  // Sides on a fine grid far from the origin, many on pixel centres.
  for (int k = 0; k < 2000; ++k) {
    const double x = 1000.5 + std::floor(rng.Next() * 64) / 16;
    const double y = 2000.5 + std::floor(rng.Next() * 64) / 16;
    cases.push_back(
        {Rect(x, y, x + std::floor(rng.Next() * 128) / 16, y + std::floor(rng.Next() * 128) / 16),
         {990, 1990, 1020, 2020}});
  }
  for (const Case& c : cases) {
    Shape lone;
    lone.Solid.Contours = {c.rect};
    Shape doubled;
    doubled.Solid.Contours = {c.rect, c.rect};
    Collect fast, general;
    raster::geom::ScanShape(lone, c.window, fast);
    raster::geom::ScanShape(doubled, c.window, general);
    ASSERT_EQ(fast.Spans.size(), general.Spans.size())
        << c.rect[0].X << "," << c.rect[0].Y << " to " << c.rect[2].X << "," << c.rect[2].Y;
    for (size_t i = 0; i < fast.Spans.size(); ++i) {
      EXPECT_EQ(fast.Spans[i].Row, general.Spans[i].Row);
      EXPECT_EQ(fast.Spans[i].X0, general.Spans[i].X0);
      EXPECT_EQ(fast.Spans[i].X1, general.Spans[i].X1);
    }
  }
}

TEST(FillShape, HolesAreTransparentAndClearPaintsBlack) {
  Raster r = BlankRaster(30, 30);
  r.FillRect(0, 14, 30, 16);  // a track beneath
  Shape ring;
  ring.Solid.Discs.push_back({{15, 15}, 10});
  // The hole covers rows and columns 10 to 19. It limits what the ring paints and does not paint
  // black itself, so the track in rows 14 and 15 survives there.
  ring.Hole.Contours.push_back(Rect(10, 10, 20, 20));
  FillShape(r, ring, Raster::kWhite);
  EXPECT_TRUE(r.IsWhite(15, 14)) << "the track shows through the hole";
  EXPECT_FALSE(r.IsWhite(15, 11)) << "inside the hole, off the track";
  EXPECT_TRUE(r.IsWhite(15, 7));
  Shape clear;
  // Ends at y = 15, between the two track rows: row 14 turns black, and row 15, with its centre at
  // 15.5, stays white.
  clear.Solid.Contours.push_back(Rect(0, 0, 30, 15));
  FillShape(r, clear, Raster::kBlack);
  EXPECT_FALSE(r.IsWhite(15, 7));
  EXPECT_TRUE(r.IsWhite(15, 15));
}

TEST(FillPolygons, HostileCoordinatesDoNotBreakIt) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Contour contour;
    int64_t expected;  // -1: only must not crash
  };
  // Without its NaN vertex the first contour is the square 2..12, hence 100. In the "max double"
  // case the width, 3.4e308, overflows to infinity, so an edge's extent cannot be relied on to be
  // finite. Near 1e18 doubles are 128 apart, so adding 5 changes nothing and that square has no
  // size.
  const std::vector<Case> cases = {
      {"NaN vertex dropped", {{2, 2}, {12, 2}, {kNaN, 5}, {12, 12}, {2, 12}}, 100},
      {"all NaN", {{kNaN, kNaN}, {kNaN, 1}, {1, kNaN}}, 0},
      {"infinite square covers all",
       {{-kInf, -kInf}, {kInf, -kInf}, {kInf, kInf}, {-kInf, kInf}},
       400},
      {"1e300 square covers all",
       {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}},
       400},
      {"max double", Rect(-1.7e308, -1.7e308, 1.7e308, 1.7e308), 400},
      {"far away", Rect(1e18, 1e18, 1e18 + 5, 1e18 + 5), 0},
      {"far left, spanning rows", Rect(-1e15, 0, -1e15 + 5, 20), 0},
      {"huge spike", {{5, 5}, {1e300, 6}, {5, 7}}, -1},
      {"huge half plane", {{-1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}}, -1},
  };
  for (const Case& c : cases) {
    Raster r = BlankRaster(20, 20);
    FillPolygons(r, {c.contour}, Raster::kWhite);
    if (c.expected >= 0) {
      EXPECT_EQ(CountWhite(r), c.expected) << c.name;
    }
  }
  Raster r = BlankRaster(20, 20);
  Shape s;
  // The disc of infinite radius alone accounts for the 400 pixels. The discs with a NaN beside it
  // must neither disturb it nor stop the scan.
  s.Solid.Discs = {{{kNaN, 3}, 4}, {{3, 3}, kNaN}, {{3, 3}, kInf}, {{1e300, 0}, 1e300}};
  FillShape(r, s, Raster::kWhite);
  EXPECT_EQ(CountWhite(r), 400);
  Raster empty;
  // No expectation follows: the check is that filling a default-constructed raster returns.
  FillPolygons(empty, {Rect(0, 0, 5, 5)}, Raster::kWhite);
}

TEST(FillShape, GarbageCoordinatesNeverMisbehave) {
  // Mixed NaN, infinite, huge and ordinary values; run under the sanitizers
  // this checks that no conversion or index goes wrong.
  const double pool[] = {std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         1e300,
                         -1e300,
                         1e18,
                         -1e18,
                         std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::denorm_min(),
                         0.5,
                         -0.5,
                         3.25,
                         9.75};
  const size_t poolSize = sizeof(pool) / sizeof(pool[0]);
  Lcg rng;
  auto pick = [&] {
    const double u = rng.Next();
    return u < 0.5 ? pool[static_cast<size_t>(rng.Next() * poolSize)] : rng.Next() * 30 - 10;
  };
  for (int trial = 0; trial < 300; ++trial) {
    Shape s;
    for (int k = 0; k < 3; ++k) {
      Contour c;
      for (int i = 0; i < 5; ++i) {
        c.push_back({pick(), pick()});
      }
      (k == 2 ? s.Hole : s.Solid).Contours.push_back(c);
      (k == 2 ? s.Hole : s.Solid).Discs.push_back({{pick(), pick()}, pick()});
    }
    Raster r = BlankRaster(16, 12);
    FillShape(r, s, Raster::kWhite);
    uint8_t row[16];
    for (int64_t y = 0; y < 12; ++y) {
      r.ReadRow(y, row);
      for (const uint8_t v : row) {
        ASSERT_TRUE(v == Raster::kWhite || v == Raster::kBlack);
      }
    }
  }
}

TEST(FillPolygons, ManyVerticesAndMuchOutsideTheRaster) {
  // A 400 000-gon far larger than the raster, whose edge crosses it, and the
  // same circle as a disc: both must agree with the exact boundary.
  const Point c{-9000.25, 100.5};
  // The rim reaches x = -9000.25 + 9050 = 49.75 at its furthest and falls back by about 0.55 at
  // the top and bottom rows. With 400,000 sides the polygon lies within a millionth of a pixel of
  // the circle, so the two rasters can differ only where a centre nearly touches the rim.
  const double radius = 9050;
  Raster poly = BlankRaster(100, 200);
  FillPolygons(poly, {RegularPolygon(c, radius, 400000)}, Raster::kWhite);
  Raster disc = BlankRaster(100, 200);
  Shape s;
  s.Solid.Discs.push_back({c, radius});
  FillShape(disc, s, Raster::kWhite);
  EXPECT_LE(DifferingPixels(poly, disc), 2);
  // Guards against both rasters agreeing because both are blank; roughly 49 columns of each row
  // should be white.
  EXPECT_GT(CountWhite(disc), 40 * 200);
}

}  // namespace
