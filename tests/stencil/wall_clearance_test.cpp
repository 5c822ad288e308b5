/*
 * Checks ApplyWallClearance on a painted board against distances found by plain search. Board
 * draws a rounded, notched shape, ComputeBoardMasks turns it into masks, and DistanceToBoard
 * measures how far each outside pixel lies from the board. The ring test sorts pixels by that
 * distance and skips those within a pixel of a boundary. The other tests cover clearances that
 * must change nothing and a thickness that allows no wall.
 */
#include "stencil/wall_clearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "stencil/masks.h"
#include "stencil/shapes.h"
#include "support/raster_pixels.h"
#include "support/stencil_rows.h"

namespace {

using raster::Raster;
using stencil::ApplyWallClearance;
using stencil::BoardMasks;
using stencil::ComputeBoardMasks;
using testing_support::BlankRaster;
using testing_support::PaintByCentres;

constexpr double kPixelMM = 0.05;

// An 8 × 6 mm board with 2 mm rounded corners and a 2 × 1.5 mm notch in its
// top edge, drawn filled, 30 px from the frame's edges.
Raster Board() {
  // The 30 px margin has to hold clearance and wall: the widest case below needs 0.12 + 1.0 mm,
  // which is 22.4 px.
  Raster img = BlankRaster(220, 180);
  PaintByCentres(img, [](double x, double y) {
    const double x0 = 30, y0 = 30, x1 = 190, y1 = 150, r = 40;
    if (x < x0 || x > x1 || y < y0 || y > y1) {
      return false;
    }
    if (x > 90 && x < 130 && y < 60) {
      return false;  // the notch
    }
    // Clamping gives the nearest point of the rectangle shrunk by r, so only corner pixels can
    // fail. For (30.5, 30.5) that point is (70, 70), 55.9 px away and so outside.
    const double cx = std::clamp(x, x0 + r, x1 - r);
    const double cy = std::clamp(y, y0 + r, y1 - r);
    return std::hypot(x - cx, y - cy) <= r;
  });
  return img;
}

// The Euclidean distance from every pixel centre to the nearest board pixel centre.
std::vector<double> DistanceToBoard(const BoardMasks& m) {
  // Only a board pixel with an off-board neighbour can be the nearest one to an outside pixel, so
  // the search covers just these.
  std::vector<std::pair<int64_t, int64_t>> edge;
  for (int64_t y = 0; y < m.Height; ++y) {
    for (int64_t x = 0; x < m.Width; ++x) {
      const size_t i = x + m.Width * y;
      if (!m.isBoard(i)) {
        continue;
      }
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        // This index needs a board clear of the frame: at x = 0 the left neighbour would be the
        // last pixel of the row above.
        if (!m.isBoard((x + dx) + m.Width * (y + dy))) {
          edge.emplace_back(x, y);
          break;
        }
      }
    }
  }
  std::vector<double> d(static_cast<size_t>(m.Width * m.Height), 0);
  for (int64_t y = 0; y < m.Height; ++y) {
    for (int64_t x = 0; x < m.Width; ++x) {
      double best = std::numeric_limits<double>::infinity();
      if (!m.isBoard(x + m.Width * y)) {
        for (const auto& [ex, ey] : edge) {
          best =
              std::min(best, std::hypot(static_cast<double>(x - ex), static_cast<double>(y - ey)));
        }
        d[x + m.Width * y] = best;
      }
    }
  }
  return d;
}

TEST(WallClearance, RingIsTheClearanceWideAllAround) {
  // Along the straight edges, in the notch and round the corners: the sheet
  // goes on over the ring up to the clearance, wall for the thickness beyond,
  // both within a pixel. The board stays as it was.
  const struct {
    double clearanceMM, thicknessMM;
  } cases[] = {{0.3, 0.5}, {0.12, 1.0}, {0.5, 0.05}};
  for (const auto& c : cases) {
    // Distances come from this untouched copy, because the call below makes ring pixels board and
    // they would then measure 0.
    const BoardMasks before =
        ComputeBoardMasks(testing_support::WithPitch(Board(), kPixelMM), c.thicknessMM);
    BoardMasks masks =
        ComputeBoardMasks(testing_support::WithPitch(Board(), kPixelMM), c.thicknessMM);
    ASSERT_FALSE(ApplyWallClearance(masks, c.clearanceMM, c.thicknessMM).has_value());
    const std::vector<double> dist = DistanceToBoard(before);
    const double open = c.clearanceMM / kPixelMM;
    // For 0.3 and 0.5 mm, open is about 6 px and wall 10 px: sheet is checked up to 5 px, wall
    // between 7 and 15, nothing beyond 17. For 0.5 and 0.05 mm the wall band is empty (above 11
    // yet at most 10).
    const double wall = std::max(c.thicknessMM / kPixelMM, 1.0);
    int64_t ring = 0;
    const std::vector<uint8_t> cells = testing_support::CellBytes(masks);
    for (size_t i = 0; i < cells.size(); ++i) {
      if (before.isBoard(i)) {
        EXPECT_TRUE(masks.isBoard(i));
        EXPECT_FALSE(masks.isWall(i));
        continue;
      }
      const double d = dist[i];
      if (d <= open - 1) {
        EXPECT_FALSE(masks.isWall(i)) << "ring at " << i << ", " << d << " px";
        EXPECT_TRUE(masks.isBoard(i)) << "sheet over the ring at " << i << ", " << d << " px";
        ++ring;
      } else if (d > open + 1 && d <= open + wall - 1) {
        EXPECT_TRUE(masks.isWall(i)) << "wall at " << i << ", " << d << " px";
        EXPECT_FALSE(masks.isBoard(i)) << i;
      } else if (d > open + wall + 1) {
        EXPECT_EQ(cells[i], 0) << "beyond the wall at " << i << ", " << d << " px";
      }
    }
    // Without this the case could pass with no pixel checked in the ring.
    EXPECT_GT(ring, 0);
  }
}

TEST(WallClearance, NoClearanceLeavesTheMasksAsTheyAre) {
  // NaN compares false with every number, so a plain mm <= 0 test would not catch it.
  for (const double mm : {0.0, -0.2, std::numeric_limits<double>::quiet_NaN()}) {
    const BoardMasks before = ComputeBoardMasks(testing_support::WithPitch(Board(), kPixelMM), 1.0);
    BoardMasks masks = ComputeBoardMasks(testing_support::WithPitch(Board(), kPixelMM), 1.0);
    EXPECT_FALSE(ApplyWallClearance(masks, mm, 1.0).has_value());
    EXPECT_TRUE(masks.Cells == before.Cells) << mm;
  }
}

TEST(WallClearance, NoThicknessLeavesNoWall) {
  // Nor a sheet over the ring: nothing would hold it.
  const BoardMasks before = ComputeBoardMasks(testing_support::WithPitch(Board(), kPixelMM), 0);
  BoardMasks masks = ComputeBoardMasks(testing_support::WithPitch(Board(), kPixelMM), 0);
  // The clearance alone would give a ring 4 px wide, yet each cell must keep its board state.
  ASSERT_FALSE(ApplyWallClearance(masks, 0.2, 0).has_value());
  for (size_t i = 0; i < static_cast<size_t>(masks.Width * masks.Height); ++i) {
    EXPECT_FALSE(masks.isWall(i)) << i;
    EXPECT_EQ(masks.isBoard(i), before.isBoard(i)) << i;
  }
}

}  // namespace
