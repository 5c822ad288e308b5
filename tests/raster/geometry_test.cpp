/*
 * Checks that affine maps compose left to right and that quarter turns give exact coordinates.
 */
#include "raster/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using raster::geom::Affine;
using raster::geom::Point;

TEST(Affine, ComposesInOrderAndKeepsQuarterTurnsExact) {
  const Affine m = Affine::ApertureTransform(true, false, 90, 2);
  const Point p = m({1, 0});  // mirror: (-1, 0); rotate 90: (0, -1); scale: (0, -2)
  EXPECT_EQ(p.X, 0.0);
  EXPECT_EQ(p.Y, -2.0);
  const Affine px = Affine::FileToPixel(-2, 12, 10);
  EXPECT_EQ(px({-2, 12}), (Point{0, 0}));
  EXPECT_EQ(px({3, 4}), (Point{50, 80}));
  // Then applies m first: (1, 0) goes to (0, -2), then to pixel (20, 140).
  EXPECT_EQ(m.Then(px)({1, 0}), px(m({1, 0})));
  EXPECT_DOUBLE_EQ(Affine::Rotate(30).Then(Affine::Scale(3)).LengthScale(), 3.0);
  for (double deg : {0.0, 90.0, 180.0, 270.0, 360.0, -90.0, 450.0}) {
    const Point q = Affine::Rotate(deg)({1, 0});
    // A plain cosine of π/2 in doubles gives about 6e-17, which fails this exact comparison.
    EXPECT_TRUE((q.X == 0 || std::fabs(q.X) == 1) && (q.Y == 0 || std::fabs(q.Y) == 1)) << deg;
  }
}

}  // namespace
