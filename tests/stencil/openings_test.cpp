#include "stencil/openings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stencil/regions.h"
#include "stencil/shapes.h"
#include "support/raster_pixels.h"

namespace {

using gerber::Raster;
using stencil::BoardMasks;
using stencil::FindOpenings;
using stencil::OpeningFigures;
using stencil::OpeningsReport;
using stencil::PrintabilityWarnings;
using stencil::SummarizeOpenings;
using testing_support::BlankRaster;
using testing_support::kPi;
using testing_support::PaintByCentres;

std::vector<OpeningFigures> Openings(const Raster& img, const BoardMasks* masks = nullptr) {
  auto found = FindOpenings(img, masks);
  EXPECT_TRUE(found.ok());
  return found.ok() ? found.value() : std::vector<OpeningFigures>{};
}

Raster FromRows(const std::vector<std::string>& rows) {
  Raster img = BlankRaster(static_cast<int64_t>(rows[0].size()), static_cast<int64_t>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      if (rows[y][x] == '#') {
        img.SetPixel(static_cast<int64_t>(x), static_cast<int64_t>(y));
      }
    }
  }
  return img;
}

TEST(Openings, RegionsAreEightConnected) {
  // Corners join (one hole in the sheet); a gap of one pixel separates. A ring
  // is one opening, with the boundary of its hole counted too.
  const struct {
    std::vector<std::string> rows;
    std::vector<int64_t> areas;  // in the order of each opening's first pixel
  } cases[] = {
      {{"#...", ".#..", "..#.", "...#"}, {4}},
      {{"#.#.", "....", "#..#"}, {1, 1, 1, 1}},
      {{"####.", "#..#.", "####.", ".....", "..###"}, {10, 3}},
      {{"..#", ".#.", "#.#"}, {4}},
      {{"....", "...."}, {}},
  };
  for (const auto& c : cases) {
    const std::vector<OpeningFigures> found = Openings(FromRows(c.rows));
    std::vector<int64_t> areas;
    for (const OpeningFigures& o : found) {
      areas.push_back(o.AreaPixels);
    }
    EXPECT_EQ(areas, c.areas) << c.rows[0];
  }
}

TEST(Openings, OnlyOnTheBoard) {
  // With masks only white pixels on the board count; a pad across the board's
  // edge counts with its part on the board.
  Raster img = FromRows({"##....##", "##....##", "........"});
  BoardMasks masks;
  masks.Width = 7;  // narrower than the raster: beyond it is off the board
  masks.Height = 3;
  masks.Cells.assign(21, 0);
  for (const int64_t x : {1, 2, 3, 4, 5, 6}) {
    masks.Cells[static_cast<size_t>(x)] = BoardMasks::kBoard;
    masks.Cells[static_cast<size_t>(7 + x)] = BoardMasks::kBoard;
  }
  const std::vector<OpeningFigures> found = Openings(img, &masks);
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0].AreaPixels, 2);
  EXPECT_EQ(found[1].AreaPixels, 2);
}

TEST(Openings, PerimeterIsCloseToTheTrueOne) {
  // Through the midpoints between inside and outside centres: exact along the
  // axes but for the corners, which lose 1 - √2/2 each; 5.5 % long on circles
  // and at most 8.2 % on slanted edges, where counting pixel edges is 27 % and
  // up to 41 % too long.
  const double r = 40.3;
  const struct {
    const char* name;
    testing_support::Inside shape;
    double area, perimeter, tolerance;
  } cases[] = {
      {"rectangle", [](double x, double y) { return x > 10 && x < 60 && y > 20 && y < 40; },
       50 * 20, 2 * (50 + 20) - 4 * (1 - std::sqrt(0.5)), 1e-9},
      {"disc", [&](double x, double y) { return std::hypot(x - 60.2, y - 59.7) < r; }, kPi * r * r,
       2 * kPi * r, 0.06},
      {"square turned 30°",
       [](double x, double y) {
         const double u = (x - 60) * std::cos(0.5236) + (y - 60) * std::sin(0.5236);
         const double v = -(x - 60) * std::sin(0.5236) + (y - 60) * std::cos(0.5236);
         return std::fabs(u) < 30 && std::fabs(v) < 30;
       },
       3600, 240, 0.082},
  };
  for (const auto& c : cases) {
    Raster img = BlankRaster(120, 120);
    PaintByCentres(img, c.shape);
    const std::vector<OpeningFigures> found = Openings(img);
    ASSERT_EQ(found.size(), 1U) << c.name;
    EXPECT_NEAR(static_cast<double>(found[0].AreaPixels), c.area, 0.01 * c.area) << c.name;
    EXPECT_NEAR(found[0].PerimeterPixels, c.perimeter, c.tolerance * c.perimeter + 1e-9) << c.name;
    EXPECT_GE(found[0].PerimeterPixels, 0.97 * c.perimeter) << c.name;
  }
}

TEST(Openings, NarrowWhenNoPixelHasAllFourNeighbours) {
  const struct {
    std::vector<std::string> rows;
    bool narrow;
  } cases[] = {
      {{"#"}, true},
      {{"######"}, true},
      {{"######", "######"}, true},
      {{"#....", ".#...", "..#..", "...#."}, true},
      {{"......", ".####.", ".####.", ".####.", "......"}, false},
      {{".#.", "###", ".#."}, false},
  };
  for (const auto& c : cases) {
    const std::vector<OpeningFigures> found = Openings(FromRows(c.rows));
    ASSERT_EQ(found.size(), 1U) << c.rows[0];
    EXPECT_EQ(found[0].Narrow, c.narrow) << c.rows[0];
  }
}

TEST(Openings, AreaRatioOfFinePitchPads) {
  // 0.25 × 1.5 mm pads at 0.5 mm pitch (a QFP's leads) at 1000 DPI: area
  // ratio 0.375 / (3.5 × t), 0.54 at a 0.2 mm sheet, below 0.66, and 1.07 at
  // 0.1 mm. One 1 × 1 mm pad beside them has 1.25 at 0.2 mm. The leads are
  // 9.84 px wide, painted 9 or 10 px wide: the worst may be 8 % low.
  const double px = 25.4 / 1000;
  Raster img = BlankRaster(400, 200);
  PaintByCentres(img, [&](double x, double y) {
    const double xm = x * px;
    const double ym = y * px;
    for (int i = 0; i < 8; ++i) {
      const double cx = 1.0 + 0.5 * i;
      if (std::fabs(xm - cx) < 0.125 && std::fabs(ym - 2.0) < 0.75) {
        return true;
      }
    }
    return std::fabs(xm - 7.5) < 0.5 && std::fabs(ym - 2.0) < 0.5;
  });
  const std::vector<OpeningFigures> found = Openings(img);
  ASSERT_EQ(found.size(), 9U);

  const OpeningsReport thick = SummarizeOpenings(found, px, 0.2, img.Width(), false);
  EXPECT_EQ(thick.Count, 9);
  EXPECT_EQ(thick.LowRatio, 8);
  EXPECT_NEAR(thick.WorstRatio, 0.375 / (3.5 * 0.2), 0.045);
  // The worst is one of the leads: 2 mm down, on a lead's centre line.
  EXPECT_NEAR(thick.WorstYMM, 2.0, px);
  EXPECT_NEAR(std::fmod(thick.WorstXMM - 1.0, 0.5), 0, px);

  const OpeningsReport thin = SummarizeOpenings(found, px, 0.1, img.Width(), false);
  EXPECT_EQ(thin.LowRatio, 0);
  EXPECT_NEAR(thin.WorstRatio, 0.375 / (3.5 * 0.1), 0.09);
  EXPECT_TRUE(PrintabilityWarnings(thin, 0.1, 1000, 0, 0).empty());
}

TEST(Openings, WorstLocationInModelCoordinates) {
  // Model x is the column times the pixel size, mirrored about the frame's
  // width for a mirrored model; y is the row times the pixel size.
  Raster img = BlankRaster(100, 50);
  img.FillRect(10, 20, 12, 30);  // the thin one, worst: centre (11, 25)
  img.FillRect(60, 10, 80, 30);
  const std::vector<OpeningFigures> found = Openings(img);
  const double px = 0.1;
  const OpeningsReport plain = SummarizeOpenings(found, px, 0.2, img.Width(), false);
  EXPECT_NEAR(plain.WorstXMM, 1.1, 1e-9);
  EXPECT_NEAR(plain.WorstYMM, 2.5, 1e-9);
  const OpeningsReport mirrored = SummarizeOpenings(found, px, 0.2, img.Width(), true);
  EXPECT_NEAR(mirrored.WorstXMM, 10.0 - 1.1, 1e-9);
  EXPECT_NEAR(mirrored.WorstYMM, 2.5, 1e-9);
  // Without a sheet there is no ratio to warn about.
  const OpeningsReport none = SummarizeOpenings(found, px, 0, img.Width(), false);
  EXPECT_EQ(none.LowRatio, 0);
}

TEST(Openings, WarningTexts) {
  OpeningsReport r;
  r.Count = 340;
  r.LowRatio = 12;
  r.WorstRatio = 0.4812;
  r.WorstXMM = 12.345;
  r.WorstYMM = 56.78;
  r.Narrow = 3;
  EXPECT_EQ(PrintabilityWarnings(r, 0.2, 1000, 5, -0.1),
            (std::vector<std::string>{
                "Warning: 12 of 340 openings have an area ratio below 0.66 at a 0.2 mm sheet, "
                "where paste may not release (worst 0.48, at x 12.35 mm, y 56.78 mm in the model)",
                "Warning: 3 openings are narrower than two pixels at 1000 DPI",
                "Warning: the opening offset of -0.1 mm removed 5 openings"}));
  OpeningsReport one;
  one.Count = 1;
  one.LowRatio = 1;
  one.WorstRatio = 0.5;
  one.Narrow = 1;
  EXPECT_EQ(PrintabilityWarnings(one, 0.15, 600, 1, -0.2),
            (std::vector<std::string>{
                "Warning: 1 of 1 opening has an area ratio below 0.66 at a 0.15 mm sheet, "
                "where paste may not release (worst 0.50, at x 0.00 mm, y 0.00 mm in the model)",
                "Warning: 1 opening is narrower than two pixels at 600 DPI",
                "Warning: the opening offset of -0.2 mm removed 1 opening"}));
  EXPECT_TRUE(PrintabilityWarnings(OpeningsReport{}, 0.2, 1000, 0, 0).empty());
}

TEST(Openings, TooManyRunsIsAnError) {
  stencil::Regions regions(2);
  const uint8_t row[] = {1, 0, 1, 0, 1};
  EXPECT_FALSE(regions.AddRow(0, row, 5).ok());
}

}  // namespace
