#include "stencil/openings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gerber/reader.h"
#include "raster/render.h"
#include "stencil/reference_openings.h"
#include "stencil/regions.h"
#include "stencil/shapes.h"
#include "support/raster_pixels.h"

namespace {

using raster::Raster;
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
  BoardMasks masks =
      BoardMasks::Blank(7, 3);  // narrower than the raster: beyond it is off the board
  for (const int64_t x : {1, 2, 3, 4, 5, 6}) {
    masks.SetCell(x, 0, BoardMasks::kBoard);
    masks.SetCell(x, 1, BoardMasks::kBoard);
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

// The streaming analysis gives the plain reference's figures bit for bit, and
// the same report and warning texts, on every kind of raster.
void ExpectSameAsReference(const Raster& img, const BoardMasks* masks, const std::string& name) {
  SCOPED_TRACE(name);
  const auto want = testing_support::ReferenceFindOpenings(img, masks);
  ASSERT_TRUE(want.ok());
  const std::vector<OpeningFigures> got = Openings(img, masks);
  ASSERT_EQ(got.size(), want.value().size());
  for (size_t i = 0; i < got.size(); ++i) {
    const OpeningFigures& g = got[i];
    const OpeningFigures& r = want.value()[i];
    EXPECT_EQ(g.AreaPixels, r.AreaPixels) << "opening " << i;
    EXPECT_EQ(g.PerimeterPixels, r.PerimeterPixels) << "opening " << i;
    EXPECT_EQ(g.CentreX, r.CentreX) << "opening " << i;
    EXPECT_EQ(g.CentreY, r.CentreY) << "opening " << i;
    EXPECT_EQ(g.Narrow, r.Narrow) << "opening " << i;
  }
  for (const double thickness : {0.0, 0.05, 0.2, 3.0}) {
    for (const bool mirrored : {false, true}) {
      const OpeningsReport r =
          SummarizeOpenings(want.value(), 0.0254, thickness, img.Width(), mirrored);
      const auto m = stencil::MeasureOpenings(img, masks, 0.0254, thickness, img.Width(), mirrored);
      ASSERT_TRUE(m.ok());
      EXPECT_EQ(m.value().Count, r.Count);
      EXPECT_EQ(m.value().LowRatio, r.LowRatio);
      EXPECT_EQ(m.value().WorstRatio, r.WorstRatio);
      EXPECT_EQ(m.value().WorstXMM, r.WorstXMM);
      EXPECT_EQ(m.value().WorstYMM, r.WorstYMM);
      EXPECT_EQ(m.value().Narrow, r.Narrow);
      EXPECT_EQ(PrintabilityWarnings(m.value(), thickness, 1000, 0, 0),
                PrintabilityWarnings(r, thickness, 1000, 0, 0));
    }
  }
}

// Masks with the board where `onBoard` says, `w` × `h` cells (the raster's
// size or not).
BoardMasks MasksWhere(int64_t w, int64_t h, const std::function<bool(int64_t, int64_t)>& onBoard) {
  BoardMasks masks = BoardMasks::Blank(w, h);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      // Wall bits beside the board bit must not count.
      masks.SetCell(x, y,
                    onBoard(x, y) ? BoardMasks::kBoard | ((x + y) % 3 == 0 ? BoardMasks::kWall : 0)
                                  : ((x * y) % 5 == 0 ? BoardMasks::kWall : 0));
    }
  }
  return masks;
}

TEST(Openings, SameAsTheReference) {
  std::mt19937_64 rng(20261224);
  auto coin = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  auto below = [&](int64_t n) { return std::uniform_int_distribution<int64_t>(0, n - 1)(rng); };

  // Random pixels: densities from sparse dots to nearly solid, widths on and
  // off the word sizes the scan skips by; with masks of the raster's size,
  // narrower and shorter, and none.
  for (int round = 0; round < 60; ++round) {
    const int64_t w = 1 + below(round < 30 ? 40 : 140);
    const int64_t h = 1 + below(round < 30 ? 20 : 90);
    const double density = std::array{0.05, 0.2, 0.45, 0.6, 0.8, 0.97}[round % 6];
    Raster img = BlankRaster(w, h);
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        if (coin(density)) {
          img.SetPixel(x, y, static_cast<uint8_t>(1 + below(255)));
        }
      }
    }
    const std::string name = "random " + std::to_string(round);
    ExpectSameAsReference(img, nullptr, name);
    const double boardDensity = std::array{0.5, 0.9, 1.0}[round % 3];
    std::vector<bool> cells(static_cast<size_t>(w * h));
    for (auto&& c : cells) {
      c = coin(boardDensity);
    }
    BoardMasks same = MasksWhere(
        w, h, [&](int64_t x, int64_t y) { return cells[static_cast<size_t>(y * w + x)]; });
    ExpectSameAsReference(img, &same, name + " masked");
    BoardMasks smaller =
        MasksWhere(std::max<int64_t>(1, w - 1 - below(5)), std::max<int64_t>(1, h - below(4)),
                   [&](int64_t x, int64_t y) { return (x / 7 + y / 5) % 4 != 0; });
    ExpectSameAsReference(img, &smaller, name + " smaller masks");
  }

  // Thin diagonal lines at many slopes, one and two pixels wide, and discs
  // and pads cut by a slanted board edge.
  for (int k = 0; k < 24; ++k) {
    const double angle = kPi * k / 24;
    const double width = k % 2 == 0 ? 0.5 : 1.0;
    Raster img = BlankRaster(97, 83);
    PaintByCentres(img, [&](double x, double y) {
      for (int i = 0; i < 5; ++i) {
        const double cx = 15 + 17 * i;
        const double cy = 20 + 11 * (i % 3);
        if (testing_support::SegmentDistance(x, y, cx, cy, cx + 40 * std::cos(angle),
                                             cy + 40 * std::sin(angle)) < width) {
          return true;
        }
      }
      return std::hypot(x - 50, y - 70) < 6.5 + k % 5;
    });
    ExpectSameAsReference(img, nullptr, "lines " + std::to_string(k));
    BoardMasks edge = MasksWhere(97, 83, [&](int64_t x, int64_t y) {
      return static_cast<double>(x) * std::sin(angle + 0.3) +
                 static_cast<double>(y) * std::cos(angle + 0.3) >
             30;
    });
    ExpectSameAsReference(img, &edge, "lines cut by the board " + std::to_string(k));
  }

  // Openings against the frame's edges: the whole frame open, pads on every
  // side and in the corners, a frame one pixel wide or high.
  {
    Raster full = BlankRaster(45, 37);
    full.FillRect(0, 0, 45, 37);
    ExpectSameAsReference(full, nullptr, "whole frame");
    Raster sides = BlankRaster(50, 40);
    for (const auto& r : std::vector<std::array<int64_t, 4>>{{0, 0, 3, 3},
                                                             {47, 0, 50, 4},
                                                             {0, 36, 5, 40},
                                                             {45, 38, 50, 40},
                                                             {20, 0, 30, 2},
                                                             {0, 15, 1, 25},
                                                             {49, 10, 50, 30},
                                                             {10, 39, 40, 40},
                                                             {22, 18, 26, 22}}) {
      sides.FillRect(r[0], r[1], r[2], r[3]);
    }
    ExpectSameAsReference(sides, nullptr, "pads at the frame's edges");
    BoardMasks inner = MasksWhere(
        50, 40, [](int64_t x, int64_t y) { return x >= 2 && x < 48 && y >= 1 && y < 38; });
    ExpectSameAsReference(sides, &inner, "pads across the board's edge");
    for (const auto& size : std::vector<std::array<int64_t, 2>>{{1, 1}, {1, 30}, {77, 1}}) {
      Raster line = BlankRaster(size[0], size[1]);
      for (int64_t y = 0; y < size[1]; ++y) {
        for (int64_t x = 0; x < size[0]; ++x) {
          if (coin(0.6)) {
            line.SetPixel(x, y);
          }
        }
      }
      ExpectSameAsReference(line, nullptr, "one pixel across");
    }
  }

  // Many tiny openings: a lattice of single pixels and of 2 × 1 pads (every
  // ratio the same: the worst is the first), and a checkerboard, one opening
  // through its corners.
  for (const int64_t pitch : {2, 3}) {
    Raster dots = BlankRaster(301, 203);
    for (int64_t y = 1; y < 203; y += pitch) {
      for (int64_t x = 0; x < 301; x += pitch) {
        dots.SetPixel(x, y);
        if (pitch == 3) {
          dots.SetPixel(x + 1, y);
        }
      }
    }
    ExpectSameAsReference(dots, nullptr, "lattice " + std::to_string(pitch));
  }
  Raster checker = BlankRaster(64, 48);
  for (int64_t y = 0; y < 48; ++y) {
    for (int64_t x = y % 2; x < 64; x += 2) {
      checker.SetPixel(x, y);
    }
  }
  ExpectSameAsReference(checker, nullptr, "checkerboard");

  // Combs and spirals: regions that meet from many branches far below their
  // first row, and a U whose arms join on its last row.
  Raster comb = BlankRaster(120, 60);
  for (int64_t x = 0; x < 120; x += 3) {
    comb.FillRect(x, 0, x + 1, 50 - x % 7);
  }
  comb.FillRect(0, 55, 120, 56);
  comb.FillRect(2, 50, 3, 55);
  for (int64_t x = 5; x < 120; x += 6) {
    comb.SetPixel(x - 1, 54);
    comb.SetPixel(x, 55 - 1 - x % 2);
  }
  ExpectSameAsReference(comb, nullptr, "comb");
  Raster spiral = BlankRaster(61, 61);
  PaintByCentres(spiral, [](double x, double y) {
    const double r = std::hypot(x - 30.5, y - 30.5);
    const double a = std::atan2(y - 30.5, x - 30.5);
    return std::fmod(r - 4 * a / kPi + 100, 8) < 2.5;
  });
  ExpectSameAsReference(spiral, nullptr, "spiral");
}

TEST(Openings, TooManyRunsIsAnError) {
  stencil::Regions regions(2);
  const uint8_t row[] = {1, 0, 1, 0, 1};
  EXPECT_FALSE(regions.AddRow(0, row, 5).ok());
}

}  // namespace

namespace {

// The drawing painted again finer, a window around its dark objects at a
// time (or in bands of the whole frame for a negative image), measures what
// the whole frame painted at that finer resolution holds; an opening is
// narrow when it holds no model pixel's width on all four sides.
TEST(Openings, DrawnFiguresAreThoseOfTheFinerFrame) {
  struct Case {
    std::string name;
    std::string body;
    int64_t count;
    int64_t narrow;
  };
  const std::vector<Case> cases = {
      {"pads apart and overlapping",
       "%ADD10R,1X1*%%ADD11C,0.8*%D10*X2000000Y2000000D03*D11*X5000000Y2000000D03*"
       "X5500000Y2200000D03*",
       2, 0},
      {"a clear cut splits a pad, another reaches past it",
       "%ADD10R,3X1*%%ADD11R,0.2X2*%%ADD12R,6X0.2*%D10*X5000000Y5000000D03*"
       "X5000000Y8000000D03*%LPC*%D11*X5000000Y5000000D03*D12*X5000000Y8000000D03*",
       4, 0},
      {"step and repeat", "%ADD10C,0.6*%%SRX3Y2I2.5J3*%D10*X1000000Y1000000D03*%SR*%", 6, 0},
      {"a draw thinner than a model pixel",
       "%ADD10C,0.05*%%ADD11R,1X1*%D10*X1000000Y9000000D02*X9000000Y9000000D01*D11*"
       "X5000000Y5000000D03*",
       2, 1},
      {"a negative image", "%IPNEG*%%ADD10C,1*%D10*X2000000Y2000000D03*X6000000Y2000000D03*", 1, 0},
  };
  // 0.1 mm model pixels, 0.0125 mm finer ones: pad edges fall between centres.
  const raster::Bounds frame{-1, -1, 11, 11};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = gerber::ReadGerber("%FSLAX36Y36*%%MOMM*%" + c.body + "M02*");
    ASSERT_TRUE(file.ok()) << file.error().Message;
    auto drawn =
        stencil::MeasureDrawnOpenings(file.value(), frame, 254, nullptr, 120, 120, 0.2, false);
    ASSERT_TRUE(drawn.ok()) << drawn.error().Message;
    const Raster fine = raster::Render(file.value(), 254 * 8, frame).value();
    ASSERT_EQ(fine.Width(), 960);
    auto want = stencil::MeasureOpenings(fine, nullptr, fine.Placement().PitchMM, 0.2, 960, false);
    ASSERT_TRUE(want.ok());
    const OpeningsReport& got = drawn.value();
    EXPECT_EQ(got.Count, c.count);
    EXPECT_EQ(got.Count, want.value().Count);
    EXPECT_EQ(got.LowRatio, want.value().LowRatio);
    EXPECT_EQ(got.WorstRatio, want.value().WorstRatio);
    EXPECT_EQ(got.WorstXMM, want.value().WorstXMM);
    EXPECT_EQ(got.WorstYMM, want.value().WorstYMM);
    EXPECT_EQ(got.Narrow, c.narrow);

    // On a board whose edge cuts the pads (a diagonal, a notch, rows where
    // its cells change and rows where they do not), as the finer frame on the
    // masks' cells repeated at its pitch.
    auto onBoard = [](int64_t x, int64_t y) { return x + y < 130 && !(x > 45 && x < 52); };
    const BoardMasks masks = MasksWhere(120, 110, onBoard);
    const BoardMasks fineMasks =
        MasksWhere(960, 880, [&](int64_t x, int64_t y) { return onBoard(x / 8, y / 8); });
    auto cut =
        stencil::MeasureDrawnOpenings(file.value(), frame, 254, &masks, 120, 120, 0.2, false);
    ASSERT_TRUE(cut.ok()) << cut.error().Message;
    auto wantCut =
        stencil::MeasureOpenings(fine, &fineMasks, fine.Placement().PitchMM, 0.2, 960, false);
    ASSERT_TRUE(wantCut.ok());
    EXPECT_EQ(cut.value().Count, wantCut.value().Count);
    EXPECT_EQ(cut.value().LowRatio, wantCut.value().LowRatio);
    EXPECT_EQ(cut.value().WorstRatio, wantCut.value().WorstRatio);
    EXPECT_EQ(cut.value().WorstXMM, wantCut.value().WorstXMM);
    EXPECT_EQ(cut.value().WorstYMM, wantCut.value().WorstYMM);
  }
}

}  // namespace
