#include "stencil/opening_offset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stencil/openings.h"
#include "stencil/shapes.h"
#include "support/raster_pixels.h"

namespace {

using raster::Raster;
using stencil::OffsetOpenings;
using testing_support::BlankRaster;
using testing_support::Inside;
using testing_support::kPi;
using testing_support::PaintByCentres;
using testing_support::SegmentDistance;
using testing_support::WhiteCount;

constexpr double kPixelMM = 25.4 / 1000;  // 1000 DPI
constexpr int64_t kFrame = 160;

struct Exact {
  double Area = 0;  // square pixels
  double Perimeter = 0;
};

// One shape at a sub-pixel position (cx, cy), offset by d (pixels): how it is
// painted and the exact area and perimeter of its offset.
struct ShapeCase {
  std::string Name;
  double OffsetMM;
  std::function<Inside(double cx, double cy)> Shape;
  std::function<Exact(double d)> Offset;
  int64_t OpeningsBefore;
  int64_t OpeningsAfter;
  int64_t Vanished;
};

// Two overlapping discs of radius r whose centres are s apart.
Exact TwoDiscs(double r, double s) {
  if (s >= 2 * r) {
    return {2 * kPi * r * r, 4 * kPi * r};
  }
  const double half = std::acos(s / (2 * r));  // half the angle each lens arc spans
  const double lens = 2 * r * r * half - 0.5 * s * std::sqrt(4 * r * r - s * s);
  return {2 * kPi * r * r - lens, 2 * (2 * kPi - 2 * half) * r};
}

std::vector<ShapeCase> Cases() {
  const double mm = 1 / kPixelMM;  // pixels per millimetre
  auto rectangle = [mm](double w, double h) {
    return [=](double cx, double cy) -> Inside {
      return [=](double x, double y) {
        return std::fabs(x - cx) < w * mm / 2 && std::fabs(y - cy) < h * mm / 2;
      };
    };
  };
  auto rectangleOffset = [mm](double w, double h) {
    return [=](double d) -> Exact {
      const double a = w * mm;
      const double b = h * mm;
      if (d >= 0) {
        return {a * b + 2 * d * (a + b) + kPi * d * d, 2 * (a + b) + 2 * kPi * d};
      }
      return {(a + 2 * d) * (b + 2 * d), 2 * (a + b) + 8 * d};
    };
  };
  auto disc = [mm](double r, double dx = 0) {
    return [=](double cx, double cy) -> Inside {
      return [=](double x, double y) { return std::hypot(x - cx - dx * mm, y - cy) < r * mm; };
    };
  };
  auto discOffset = [mm](double r) {
    return [=](double d) -> Exact {
      const double R = std::max(0.0, r * mm + d);
      return {kPi * R * R, 2 * kPi * R};
    };
  };
  // A slot: a capsule of radius r about a segment of length len at 30°.
  const double len = 1.2;
  const double ux = std::cos(kPi / 6) * len * mm / 2;
  const double uy = std::sin(kPi / 6) * len * mm / 2;
  auto slot = [=](double r) {
    return [=](double cx, double cy) -> Inside {
      return [=](double x, double y) {
        return SegmentDistance(x, y, cx - ux, cy - uy, cx + ux, cy + uy) < r * mm;
      };
    };
  };
  auto slotOffset = [=](double r) {
    return [=](double d) -> Exact {
      const double R = r * mm + d;
      return {2 * R * len * mm + kPi * R * R, 2 * len * mm + 2 * kPi * R};
    };
  };
  // Two pads 0.3 mm in radius with a 0.15 mm gap: a growth by 0.1 mm joins them.
  const double gap = 0.15;
  auto pair = [=](double cx, double cy) -> Inside {
    const Inside a = disc(0.3, -(0.3 + gap / 2))(cx, cy);
    const Inside b = disc(0.3, 0.3 + gap / 2)(cx, cy);
    return [=](double x, double y) { return a(x, y) || b(x, y); };
  };
  auto pairOffset = [=](double d) { return TwoDiscs(0.3 * mm + d, (0.6 + gap) * mm); };
  // A pad of 0.08 mm radius beside one of 0.3 mm: shrinking by 0.1 mm removes it.
  auto smallAndLarge = [=](double cx, double cy) -> Inside {
    const Inside small = disc(0.08, -0.8)(cx, cy);
    const Inside large = disc(0.3, 0.6)(cx, cy);
    return [=](double x, double y) { return small(x, y) || large(x, y); };
  };

  return {
      {"rectangle grown", 0.1, rectangle(1.0, 0.5), rectangleOffset(1.0, 0.5), 1, 1, 0},
      {"rectangle shrunk", -0.1, rectangle(1.0, 0.5), rectangleOffset(1.0, 0.5), 1, 1, 0},
      {"small rectangle grown", 0.05, rectangle(0.25, 1.5), rectangleOffset(0.25, 1.5), 1, 1, 0},
      {"disc grown", 0.1, disc(0.5), discOffset(0.5), 1, 1, 0},
      {"disc shrunk", -0.1, disc(0.5), discOffset(0.5), 1, 1, 0},
      {"disc grown by half a pixel more", 0.1 + kPixelMM / 2, disc(0.5), discOffset(0.5), 1, 1, 0},
      {"thin slot grown", 0.05, slot(0.075), slotOffset(0.075), 1, 1, 0},
      {"slot shrunk", -0.05, slot(0.15), slotOffset(0.15), 1, 1, 0},
      {"pads closer than twice the offset merge", 0.1, pair, pairOffset, 2, 1, 0},
      {"pad smaller than the shrink vanishes", -0.1, smallAndLarge, discOffset(0.3), 2, 1, 1},
  };
}

TEST(OpeningOffset, AreaMatchesTheExactOffsetShape) {
  // Averaged over sub-pixel positions, the offset opening's area matches the
  // exact offset's within a quarter pixel of edge displacement.
  constexpr int kPhases = 8;
  for (const ShapeCase& c : Cases()) {
    double displacement = 0;
    for (int k = 0; k < kPhases; ++k) {
      const double cx = kFrame / 2.0 + k / double{kPhases};
      const double cy = kFrame / 2.0 + ((3 * k) % kPhases) / double{kPhases};
      Raster img = BlankRaster(kFrame, kFrame);
      PaintByCentres(img, c.Shape(cx, cy));
      const auto before = stencil::FindOpenings(img, nullptr);
      ASSERT_TRUE(before.ok());
      EXPECT_EQ(static_cast<int64_t>(before.value().size()), c.OpeningsBefore) << c.Name;

      const auto outcome = OffsetOpenings(testing_support::WithPitch(img, kPixelMM), c.OffsetMM);
      ASSERT_TRUE(outcome.ok()) << c.Name;
      EXPECT_EQ(outcome.value().Vanished, c.Vanished) << c.Name;
      const auto after = stencil::FindOpenings(img, nullptr);
      ASSERT_TRUE(after.ok());
      EXPECT_EQ(static_cast<int64_t>(after.value().size()), c.OpeningsAfter) << c.Name;

      const Exact exact = c.Offset(c.OffsetMM / kPixelMM);
      displacement += (static_cast<double>(WhiteCount(img)) - exact.Area) / exact.Perimeter;
    }
    displacement /= kPhases;
    EXPECT_LE(std::fabs(displacement), 0.25)
        << c.Name << ": mean edge displacement " << displacement << " px";
  }
}

TEST(OpeningOffset, ShrinkCountsTheFramesEdgeAsStencil) {
  // An opening cut off by the frame's edge shrinks away from the edge too.
  Raster img = BlankRaster(20, 10);
  img.FillRect(0, 2, 10, 8);
  ASSERT_TRUE(OffsetOpenings(testing_support::WithPitch(img, kPixelMM), -2 * kPixelMM).ok());
  EXPECT_EQ(testing_support::WhitePixels(img), testing_support::Block(2, 4, 7, 5));
}

TEST(OpeningOffset, NoOffsetOrLessThanHalfAPixelChangesNothing) {
  for (const double mm : {0.0, -0.0, 0.4 * kPixelMM, -0.4 * kPixelMM}) {
    Raster img = BlankRaster(30, 20);
    PaintByCentres(img, [](double x, double y) { return std::hypot(x - 12.3, y - 9.8) < 6.1; });
    const testing_support::PixelSet before = testing_support::WhitePixels(img);
    const auto outcome = OffsetOpenings(testing_support::WithPitch(img, kPixelMM), mm);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().Vanished, 0);
    EXPECT_EQ(testing_support::WhitePixels(img), before) << mm;
  }
}

TEST(OpeningOffset, Extremes) {
  // A growth beyond the frame fills it; a shrink beyond every opening empties
  // it and counts them all; an offset that is not a number is an error.
  Raster grown = BlankRaster(40, 30);
  grown.SetPixel(3, 4);
  ASSERT_TRUE(OffsetOpenings(testing_support::WithPitch(grown, kPixelMM), 1e6).ok());
  EXPECT_EQ(WhiteCount(grown), 40 * 30);

  Raster shrunk = BlankRaster(40, 30);
  shrunk.FillRect(2, 2, 12, 12);
  shrunk.FillRect(20, 2, 30, 12);
  const auto outcome = OffsetOpenings(testing_support::WithPitch(shrunk, kPixelMM), -1e300);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value().Vanished, 2);
  EXPECT_EQ(WhiteCount(shrunk), 0);

  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    Raster img = BlankRaster(4, 4);
    EXPECT_FALSE(OffsetOpenings(testing_support::WithPitch(img, kPixelMM), bad).ok());
  }
}

}  // namespace
