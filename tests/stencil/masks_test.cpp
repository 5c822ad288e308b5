#include "stencil/masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "raster/parallel.h"
#include "stencil/reference_masks.h"
#include "support/raster_pixels.h"
#include "support/stencil_rows.h"

namespace {

using raster::Raster;
using stencil::BoardMasks;
using stencil::ComputeBoardMasks;
using testing_support::ReferenceWallMask;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Raster Blank(int64_t w, int64_t h) {
  auto r = Raster::Create(w, h);
  EXPECT_TRUE(r.ok());
  return std::move(r.value());
}

Raster Copy(const Raster& img) {
  Raster r = Blank(img.Width(), img.Height());
  std::vector<uint8_t> row(static_cast<size_t>(img.Width()));
  for (int64_t y = 0; y < img.Height(); ++y) {
    img.ReadRow(y, row.data());
    r.WriteRow(y, row.data());
  }
  return r;
}

// A one-pixel rectangular stroke through the corner pixels (x0, y0) and (x1, y1).
void Stroke(Raster& r, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t v = 255) {
  r.FillRect(x0, y0, x1 + 1, y0 + 1, v);
  r.FillRect(x0, y1, x1 + 1, y1 + 1, v);
  r.FillRect(x0, y0, x0 + 1, y1 + 1, v);
  r.FillRect(x1, y0, x1 + 1, y1 + 1, v);
}

// The masks as rows of 'B' (board), 'W' (wall), '.' (neither) or '?' (both).
std::vector<std::string> Picture(const BoardMasks& m) {
  std::vector<std::string> rows;
  for (int64_t y = 0; y < m.Height; ++y) {
    std::string row;
    for (int64_t x = 0; x < m.Width; ++x) {
      const size_t i = x + m.Width * y;
      row += m.isBoard(i) ? (m.isWall(i) ? '?' : 'B') : (m.isWall(i) ? 'W' : '.');
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Picture(const testing_support::ReferenceMasks& m, int64_t w, int64_t h) {
  std::vector<std::string> rows;
  for (int64_t y = 0; y < h; ++y) {
    std::string row;
    for (int64_t x = 0; x < w; ++x) {
      const size_t i = x + w * y;
      row += m.IsBoard[i] ? (m.IsWall[i] ? '?' : 'B') : (m.IsWall[i] ? 'W' : '.');
    }
    rows.push_back(row);
  }
  return rows;
}

// Pixel counts as the literal rule gives them for ordinary quotients.
int64_t Literal(double quotient) {
  return std::max<int64_t>(1, static_cast<int64_t>(quotient));
}

void ExpectMatchesReference(const Raster& img, double thicknessMM, double pixelToMM,
                            int64_t gapPixels, int64_t thicknessPixels, const std::string& what) {
  const Raster placed = testing_support::WithPitch(Copy(img), pixelToMM);
  const BoardMasks got = ComputeBoardMasks(placed, thicknessMM);
  ASSERT_EQ(got.Width, img.Width()) << what;
  ASSERT_EQ(got.Height, img.Height()) << what;
  const auto want = ReferenceWallMask(img, gapPixels, thicknessPixels);
  EXPECT_EQ(Picture(got), Picture(want, img.Width(), img.Height())) << what;
  // Computed in the raster's own bytes, every cell comes out the same.
  const BoardMasks inPlace =
      ComputeBoardMasks(testing_support::WithPitch(Copy(img), pixelToMM), thicknessMM);
  EXPECT_EQ(inPlace.Width, got.Width) << what;
  EXPECT_EQ(inPlace.Height, got.Height) << what;
  EXPECT_TRUE(inPlace.Cells == got.Cells) << what << ", in place";
}

TEST(Masks, OutlineIsEveryPaintedByte) {
  // A closed stroke of black is no outline at all; of any other byte it
  // encloses a board.
  for (const auto& [value, boardFound] :
       {std::pair{0, false}, std::pair{1, true}, std::pair{255, true}}) {
    Raster r = Blank(20, 20);
    Stroke(r, 5, 5, 14, 14, static_cast<uint8_t>(value));
    const BoardMasks m = ComputeBoardMasks(testing_support::WithPitch(r, 0.5), 1);
    EXPECT_EQ(m.isBoard(10 + 20 * 10), boardFound) << value;
    EXPECT_EQ(m.isBoard(5 + 20 * 5), boardFound) << value;
  }
}

// Every byte value, each as a lone pixel far from the others: the lone pixels
// that count as outline (all but black) are board, the rest are not.
TEST(Masks, EveryByteValueButBlackIsOutline) {
  Raster r = Blank(4 * 256 + 5, 5);
  for (int v = 0; v < 256; ++v) {
    r.SetPixel(4 + 4 * v, 2, static_cast<uint8_t>(v));
  }
  const BoardMasks m = ComputeBoardMasks(testing_support::WithPitch(r, 0.5), 0.5);  // gap 1, wall 1
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(m.isBoard(4 + 4 * v + r.Width() * 2), v != 0) << v;
  }
}

TEST(Masks, EmptyRasterGivesEmptyMasks) {
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 7}, std::pair{7, 0}}) {
    const BoardMasks m = ComputeBoardMasks(testing_support::WithPitch(Blank(w, h), 0.0254), 1);
    EXPECT_EQ(m.Width, w);
    EXPECT_EQ(m.Height, h);
    EXPECT_TRUE(m.Cells.empty());
  }
}

TEST(Masks, NoOutlinePixelsMeansNoBoardAndNoWall) {
  const BoardMasks m = ComputeBoardMasks(testing_support::WithPitch(Blank(31, 17), 0.0254), 1);
  const std::vector<uint8_t> cells = testing_support::CellBytes(m);
  ASSERT_EQ(cells.size(), 31u * 17u);
  for (uint8_t c : cells) {
    EXPECT_EQ(c, 0);
  }
}

// An outline pixel within the gap-closing distance of the top-left pixel
// leaves no outside: the whole raster is board. One step further away, the
// outside exists and shrinks the lone pixel's board to itself.
TEST(Masks, TopLeftPixelNearTheOutline) {
  const double pixelToMM = 0.5 / 3.5;  // gap 3 pixels, wall 2 pixels
  const double thicknessMM = 2.5 * pixelToMM;
  struct Case {
    int64_t x, y;
    bool allBoard;
  };
  for (const Case& c : {Case{0, 0, true}, Case{3, 0, true}, Case{0, 3, true}, Case{2, 1, true},
                        Case{4, 0, false}, Case{0, 4, false}, Case{6, 5, false}}) {
    Raster r = Blank(12, 9);
    r.SetPixel(c.x, c.y);
    const BoardMasks m = ComputeBoardMasks(testing_support::WithPitch(r, pixelToMM), thicknessMM);
    const std::string what = std::to_string(c.x) + "," + std::to_string(c.y);
    if (c.allBoard) {
      for (uint8_t cell : testing_support::CellBytes(m)) {
        EXPECT_EQ(cell, BoardMasks::kBoard) << what;
      }
    } else {
      // Only the outline pixel is board; the wall is its diamond of radius 2.
      for (int64_t y = 0; y < 9; ++y) {
        for (int64_t x = 0; x < 12; ++x) {
          const int64_t d = std::abs(x - c.x) + std::abs(y - c.y);
          const uint8_t want = d == 0 ? BoardMasks::kBoard : (d <= 2 ? BoardMasks::kWall : 0);
          EXPECT_EQ(m.Cell(x, y), want) << what << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Masks, ClosedStrokeGivesBoardAndDiagonallyCutWall) {
  Raster r = Blank(18, 16);
  Stroke(r, 6, 6, 11, 9);
  // Gap 1 pixel, wall 3 pixels: the corners are cut at 45°, neither square
  // (which would reach (3, 3)) nor round (which would reach (4, 4)).
  const BoardMasks m = ComputeBoardMasks(testing_support::WithPitch(r, 0.5), 1.5);
  const std::vector<std::string> want = {
      "..................",  //
      "..................",  //
      "..................",  //
      "......WWWWWW......",  //
      ".....WWWWWWWW.....",  //
      "....WWWWWWWWWW....",  //
      "...WWWBBBBBBWWW...",  //
      "...WWWBBBBBBWWW...",  //
      "...WWWBBBBBBWWW...",  //
      "...WWWBBBBBBWWW...",  //
      "....WWWWWWWWWW....",  //
      ".....WWWWWWWW.....",  //
      "......WWWWWW......",  //
      "..................",  //
      "..................",  //
      "..................",  //
  };
  EXPECT_EQ(Picture(m), want);
}

// A break of 2 × gap pixels in a side closes; one pixel more lets the outside in.
TEST(Masks, LargestClosableGap) {
  struct Case {
    double pixelToMM;
    int64_t gap;
  };
  for (const Case& c : {Case{0.5, 1}, Case{0.25, 2}, Case{0.5 / 3.5, 3}, Case{0.6, 1}}) {
    for (const int64_t extra : {0, 1}) {
      const int64_t breakLen = 2 * c.gap + extra;
      Raster r = Blank(60, 50);
      Stroke(r, 10, 10, 49, 39);
      r.FillRect(20, 10, 20 + breakLen, 11, Raster::kBlack);  // in the top side
      const BoardMasks m = ComputeBoardMasks(testing_support::WithPitch(r, c.pixelToMM), 0.1);
      const std::string what =
          "gap " + std::to_string(c.gap) + " break " + std::to_string(breakLen);
      EXPECT_EQ(m.isBoard(30 + 60 * 25), extra == 0) << what;  // the middle of the board
      EXPECT_EQ(m.isBoard(45 + 60 * 35), extra == 0) << what;
      ExpectMatchesReference(r, 0.1, c.pixelToMM, c.gap, 1, what);
    }
  }
}

// A line from the top edge to the bottom edge cuts the raster in two: the part
// right of it is not reached from the top-left pixel and is board.
TEST(Masks, CutOffOutsideCountsAsBoard) {
  Raster r = Blank(30, 8);
  r.FillRect(12, 0, 13, 8);
  const double pixelToMM = 0.25;                                                          // gap 2
  const BoardMasks m = ComputeBoardMasks(testing_support::WithPitch(r, pixelToMM), 1.0);  // wall 4
  for (int64_t y = 0; y < 8; ++y) {
    for (int64_t x = 0; x < 30; ++x) {
      const uint8_t want = x >= 12 ? BoardMasks::kBoard : (x >= 8 ? BoardMasks::kWall : 0);
      EXPECT_EQ(m.Cell(x, y), want) << x << "," << y;
    }
  }
}

// Thickness and gap-closing distance never fall below one pixel.
TEST(Masks, WallAndGapAtLeastOnePixel) {
  for (const double thicknessMM : {0.0, -3.0, 0.01, -kInf}) {
    for (const double pixelToMM : {0.5, 0.6, 2.0}) {
      Raster r = Blank(12, 10);
      Stroke(r, 4, 4, 7, 5);
      const std::string what = std::to_string(thicknessMM) + " mm, " + std::to_string(pixelToMM);
      ExpectMatchesReference(r, thicknessMM, pixelToMM, 1, 1, what);
      const std::vector<std::string> want = {
          "............",  //
          "............",  //
          "............",  //
          "....WWWW....",  //
          "...WBBBBW...",  //
          "...WBBBBW...",  //
          "....WWWW....",  //
          "............",  //
          "............",  //
          "............",  //
      };
      EXPECT_EQ(Picture(ComputeBoardMasks(testing_support::WithPitch(r, pixelToMM), thicknessMM)),
                want)
          << what;
    }
  }
}

TEST(Masks, PixelCountTruncatesAndClamps) {
  struct Case {
    double quotient;
    int64_t want;
  };
  const int64_t max = 100;
  for (const Case& c :
       {Case{19.685, 19}, Case{39.37, 39}, Case{1.0, 1}, Case{0.99, 1}, Case{0.0, 1}, Case{-0.0, 1},
        Case{-5.0, 1}, Case{-kInf, 1}, Case{99.9, 99}, Case{100.0, 100}, Case{100.5, 100},
        Case{1e300, 100}, Case{kInf, 100}, Case{kNaN, 100}, Case{9.3e18, 100}}) {
    EXPECT_EQ(stencil::PixelCount(c.quotient, max), c.want) << c.quotient;
  }
}

// Quotients that are infinite, NaN or beyond the raster's width plus height
// grow as far as width plus height, which covers the whole raster.
TEST(Masks, ExtremeQuotientsAreClampedToTheFrame) {
  Raster r = Blank(40, 30);
  Stroke(r, 15, 12, 24, 19);
  const int64_t wh = 70;
  struct Case {
    double thicknessMM, pixelToMM;
    int64_t gap, thickness;
  };
  for (const Case& c : {
           Case{kInf, 0.25, 2, wh},    // infinite thickness
           Case{1e300, 0.25, 2, wh},   // does not fit any integer
           Case{20.0, 0.25, 2, wh},    // 80 pixels, more than the frame
           Case{17.25, 0.25, 2, 69},   // just below the clamp
           Case{1.0, 0.0, wh, wh},     // zero pixel size
           Case{1.0, 1e-300, wh, wh},  // tiny pixel size
           Case{1.0, kInf, 1, 1},      // infinite pixel size: both quotients 0
           Case{1.0, kNaN, wh, wh},    // NaN pixel size
           Case{kNaN, 0.25, 2, wh},    // NaN thickness
           Case{0.0, 0.0, wh, wh},     // 0 / 0
           Case{kInf, kInf, 1, wh},    // gap 0.5 / inf = 0; inf / inf = NaN
           Case{-kInf, 0.25, 2, 1},    // below one pixel
       }) {
    const std::string what = std::to_string(c.thicknessMM) + " / " + std::to_string(c.pixelToMM);
    ExpectMatchesReference(r, c.thicknessMM, c.pixelToMM, c.gap, c.thickness, what);
  }
  // With the clamp the wall takes everything off the board.
  for (const uint8_t cell :
       testing_support::CellBytes(ComputeBoardMasks(testing_support::WithPitch(r, 0.25), kInf))) {
    EXPECT_NE(cell, 0);
  }
}

// Limits beyond what one byte of distance holds are grown in rounds.
TEST(Masks, LongGrowthsMatchReference) {
  Raster r = Blank(700, 40);
  Stroke(r, 200, 5, 260, 30);
  r.SetPixel(699, 39);
  const double pixelToMM = 1.0 / 64;  // gap 32
  for (const int64_t t : {124, 125, 126, 127, 248, 249, 250, 251, 253, 254, 255, 256,
                          372, 373, 374, 507, 508, 509, 510, 600, 696, 697, 737, 738}) {
    ExpectMatchesReference(r, static_cast<double>(t) * pixelToMM, pixelToMM, 32, t,
                           "thickness " + std::to_string(t));
  }
  // A lone board pixel in one corner: the opposite corner is the farthest
  // pixel of all, 738 steps away.
  Raster corner = Blank(700, 40);
  corner.SetPixel(699, 39);
  for (const int64_t t : {736, 737, 738}) {
    ExpectMatchesReference(corner, static_cast<double>(t) * pixelToMM, pixelToMM, 32, t,
                           "corner, thickness " + std::to_string(t));
  }
  // Gap limits around the round boundaries.
  Raster g = Blank(600, 30);
  Stroke(g, 280, 10, 320, 20);
  for (const int64_t gap : {124, 125, 126, 127, 249, 250, 251, 254, 255, 260, 508, 509}) {
    const double pixelToMM = 0.5 / (static_cast<double>(gap) + 0.5);
    ExpectMatchesReference(g, 3.5 * pixelToMM, pixelToMM, Literal(0.5 / pixelToMM),
                           Literal(3.5 * pixelToMM / pixelToMM), "gap " + std::to_string(gap));
  }
}

// Random outlines: strokes with breaks, segments and dots, at random gap and
// wall sizes, against the literal breadth-first method.
TEST(Masks, MatchesLiteralBreadthFirstOnRandomOutlines) {
  std::mt19937_64 rng(20261223);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  for (int iteration = 0; iteration < 400; ++iteration) {
    const int64_t w = uniform(1, 64);
    const int64_t h = uniform(1, 64);
    Raster r = Blank(w, h);
    const int64_t shapes = uniform(0, 6);
    for (int64_t s = 0; s < shapes; ++s) {
      const int64_t x0 = uniform(-3, w + 2);
      const int64_t y0 = uniform(-3, h + 2);
      const int64_t x1 = x0 + uniform(0, w);
      const int64_t y1 = y0 + uniform(0, h);
      switch (uniform(0, 3)) {
        case 0:  // a closed stroke with up to two breaks
          Stroke(r, x0, y0, x1, y1);
          for (int64_t b = uniform(0, 2); b > 0; --b) {
            const int64_t bx = uniform(x0, x1);
            r.FillRect(bx, y0, bx + uniform(1, 8), y0 + 1, Raster::kBlack);
          }
          break;
        case 1:  // a horizontal or vertical segment, possibly thick
          if (uniform(0, 1) == 0) {
            r.FillRect(x0, y0, x1 + 1, y0 + uniform(1, 3));
          } else {
            r.FillRect(x0, y0, x0 + uniform(1, 3), y1 + 1);
          }
          break;
        case 2:  // scattered dots
          for (int64_t d = uniform(1, 20); d > 0; --d) {
            r.SetPixel(uniform(0, w), uniform(0, h));
          }
          break;
        default:  // a solid block
          r.FillRect(x0, y0, x0 + uniform(1, 6), y0 + uniform(1, 6));
          break;
      }
    }
    const int64_t gap = uniform(1, 6);
    const int64_t thickness = uniform(-1, 9);
    const double pixelToMM = 0.5 / (static_cast<double>(gap) + 0.25);
    const double thicknessMM = (static_cast<double>(thickness) + 0.5) * pixelToMM;
    ExpectMatchesReference(r, thicknessMM, pixelToMM, Literal(0.5 / pixelToMM),
                           Literal(thicknessMM / pixelToMM),
                           "iteration " + std::to_string(iteration));
    if (HasFailure()) {
      break;
    }
  }
}

}  // namespace

// Wide walls and gaps, whose growths take two passes whatever their limit:
// random frames (thin, wide, square), outlines that touch or cross the frame's
// edges, limits on both sides of what one byte of distance holds and beyond
// the frame, against the literal breadth-first method.
TEST(Masks, WideGrowthsMatchLiteralBreadthFirst) {
  std::mt19937_64 rng(20261224);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  struct Frame {
    int64_t maxW, maxH;
  };
  const Frame frames[] = {{300, 300}, {400, 3}, {3, 400}, {160, 160}};
  const int64_t thicknesses[] = {1, 125, 126, 127, 200, 300, 500, 1000};
  const int64_t gaps[] = {1, 3, 125, 126, 140};
  for (int iteration = 0; iteration < 48; ++iteration) {
    const Frame& f = frames[iteration % 4];
    const int64_t w = uniform(1, f.maxW);
    const int64_t h = uniform(1, f.maxH);
    Raster r = Blank(w, h);
    for (int64_t s = uniform(1, 4); s > 0; --s) {
      const int64_t x0 = uniform(-2, w);
      const int64_t y0 = uniform(-2, h);
      const int64_t x1 = x0 + uniform(0, w);
      const int64_t y1 = y0 + uniform(0, h);
      if (uniform(0, 2) == 0) {
        r.FillRect(x0, y0, x0 + uniform(1, 4), y0 + uniform(1, 4));  // a dot or block
      } else {
        Stroke(r, x0, y0, x1, y1);  // may run along or past an edge
        const int64_t bx = uniform(x0, x1);
        r.FillRect(bx, y1, bx + uniform(0, 6), y1 + 1, Raster::kBlack);
      }
    }
    const int64_t gap = gaps[uniform(0, 4)];
    const int64_t thickness = thicknesses[uniform(0, 7)];
    const double pixelToMM = 0.5 / (static_cast<double>(gap) + 0.25);
    const double thicknessMM = (static_cast<double>(thickness) + 0.5) * pixelToMM;
    ExpectMatchesReference(r, thicknessMM, pixelToMM, std::min(Literal(0.5 / pixelToMM), w + h),
                           std::min(Literal(thicknessMM / pixelToMM), w + h),
                           "iteration " + std::to_string(iteration) + ", " + std::to_string(w) +
                               " x " + std::to_string(h) + ", gap " + std::to_string(gap) +
                               ", wall " + std::to_string(thickness));
    if (HasFailure()) {
      break;
    }
  }
}

namespace {

// Restores the default thread count when it ends.
struct MaskThreads {
  explicit MaskThreads(int threads) { raster::SetThreadCount(threads); }
  ~MaskThreads() { raster::SetThreadCount(0); }
  MaskThreads(const MaskThreads&) = delete;
  MaskThreads& operator=(const MaskThreads&) = delete;
};

// On several threads the rows are grown in bands, each warmed up over the
// rows before it: the same bytes at any thread count, and the literal
// method's on frames it can take. Frames tall enough for many bands, thin
// ones (fewer rows than a warm-up), limits from a pixel to beyond the frame;
// outlines of scattered dots put seeds at every distance from a band's edge.
// The board measured as the last pass leaves each row is MeasureBoard's.
TEST(Masks, SameBytesWhateverTheThreads) {
  std::mt19937_64 rng(20261225);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  struct Frame {
    int64_t minW, maxW, minH, maxH;
  };
  const Frame frames[] = {
      {1, 120, 130, 1500}, {100, 400, 1, 40}, {1, 6, 500, 2500}, {200, 320, 200, 320}};
  const int64_t gaps[] = {1, 2, 5, 19, 40};
  const int64_t thicknesses[] = {1, 3, 39, 100, 300, 5000};
  for (int iteration = 0; iteration < 64; ++iteration) {
    const Frame& f = frames[iteration % 4];
    const int64_t w = uniform(f.minW, f.maxW);
    const int64_t h = uniform(f.minH, f.maxH);
    Raster r = Blank(w, h);
    for (int64_t d = uniform(0, w * h / 40); d > 0; --d) {
      r.SetPixel(uniform(0, w - 1), uniform(0, h - 1));
    }
    for (int64_t s = uniform(0, 5); s > 0; --s) {
      const int64_t x0 = uniform(-2, w);
      const int64_t y0 = uniform(-2, h);
      Stroke(r, x0, y0, x0 + uniform(0, w), y0 + uniform(0, h));
      const int64_t by = uniform(y0, y0 + h);
      r.FillRect(x0, by, x0 + 1, by + uniform(1, 30), Raster::kBlack);
    }
    const int64_t gap = gaps[uniform(0, 4)];
    const int64_t thickness = thicknesses[uniform(0, 5)];
    const double pixelToMM = 0.5 / (static_cast<double>(gap) + 0.25);
    const double thicknessMM = (static_cast<double>(thickness) + 0.5) * pixelToMM;
    const std::string what = "iteration " + std::to_string(iteration) + ", " + std::to_string(w) +
                             " x " + std::to_string(h) + ", gap " + std::to_string(gap) +
                             ", wall " + std::to_string(thickness);
    Raster placed = testing_support::WithPitch(Copy(r), pixelToMM);
    BoardMasks one;
    stencil::BoardMeasure oneBoard;
    {
      const MaskThreads threads(1);
      one = ComputeBoardMasks(placed, thicknessMM, &oneBoard);
    }
    EXPECT_TRUE(oneBoard == stencil::MeasureBoard(one)) << what;
    if (w * h <= 200000) {
      const auto want = ReferenceWallMask(r, std::min(Literal(0.5 / pixelToMM), w + h),
                                          std::min(Literal(thicknessMM / pixelToMM), w + h));
      EXPECT_EQ(Picture(one), Picture(want, w, h)) << what;
    }
    for (const int threads : {2, 3, 7}) {
      const MaskThreads scope(threads);
      stencil::BoardMeasure board;
      EXPECT_TRUE(ComputeBoardMasks(placed, thicknessMM, &board).Cells == one.Cells)
          << what << ", " << threads << " threads";
      EXPECT_TRUE(board == oneBoard) << what << ", " << threads << " threads";
      EXPECT_TRUE(
          ComputeBoardMasks(testing_support::WithPitch(Copy(r), pixelToMM), thicknessMM).Cells ==
          one.Cells)
          << what << ", " << threads << " threads, in place";
    }
    if (HasFailure()) {
      break;
    }
  }
}

}  // namespace
