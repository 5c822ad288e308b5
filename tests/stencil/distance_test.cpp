/*
 * Checks the squared distance transform and the integer arithmetic that goes with it.
 * SquaredDistanceRows hands its visitor one row at a time, top to bottom, either as squared
 * distances to the nearest seed or as null when the row has nothing within the limit. Its results
 * are compared with an exhaustive search and with a disc whose shape is known. The remaining tests
 * cover the refusal of too wide rows, the integer root, and the conversions between a pixel offset
 * and a squared threshold.
 */
#include "stencil/distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using stencil::IntegerSqrt;
using stencil::LatticeOffsetRadius;
using stencil::OffsetThresholdSq;
using stencil::SeedBytes;
using stencil::SquaredDistanceRows;

// Brute force: the squared distance from every pixel to the nearest seed.
std::vector<int64_t> BruteForce(const std::vector<uint8_t>& cells, int64_t w, int64_t h,
                                bool edgeIsSeed) {
  // Without a seed anywhere the maximum stays, which the comparison treats as beyond the limit.
  std::vector<int64_t> out(cells.size(), std::numeric_limits<int64_t>::max());
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      int64_t best = std::numeric_limits<int64_t>::max();
      // The search runs one pixel past each side. That ring is enough to stand for everything
      // outside, as the nearest outside point lies straight across an edge: with edgeIsSeed, pixel
      // (0, 0) gets 1.
      for (int64_t sy = -1; sy <= h; ++sy) {
        for (int64_t sx = -1; sx <= w; ++sx) {
          const bool outside = sx < 0 || sy < 0 || sx >= w || sy >= h;
          // The position is tested first, so cells is not indexed outside the grid.
          const bool seed = outside ? edgeIsSeed : cells[sy * w + sx] != 0;
          if (seed) {
            best = std::min(best, (x - sx) * (x - sx) + (y - sy) * (y - sy));
          }
        }
      }
      out[y * w + x] = best;
    }
  }
  return out;
}

// Distances are exact only up to the limit. With a limit of 4, a true 16 must be reported as 16,
// while for 17 a null row or any value above 16 will do.
TEST(SquaredDistance, MatchesBruteForceWithinTheLimit) {
  struct Case {
    int64_t w, h, limit;
    double density;
    bool edge;
  };
  const Case cases[] = {
      {1, 1, 3, 0.5, false},     {17, 1, 5, 0.1, false},    {1, 23, 5, 0.1, true},
      {31, 27, 4, 0.02, false},  {31, 27, 40, 0.01, false}, {29, 33, 6, 0.03, true},
      {40, 30, 100, 0.0, false}, {40, 30, 3, 0.0, true},    {25, 25, 7, 0.6, false},
  };
  // Indexed by cell value: a cell of 1 is a seed, a cell of 0 is not.
  SeedBytes seeds{};
  seeds[1] = true;
  // A fixed start value, so a failure can be repeated.
  std::mt19937 rng(14);
  for (const Case& c : cases) {
    for (int trial = 0; trial < 4; ++trial) {
      std::bernoulli_distribution seed(c.density);
      std::vector<uint8_t> cells(static_cast<size_t>(c.w * c.h));
      for (uint8_t& v : cells) {
        v = seed(rng) ? 1 : 0;
      }
      const std::vector<int64_t> expect = BruteForce(cells, c.w, c.h, c.edge);
      int64_t rows = 0;
      SquaredDistanceRows(cells.data(), c.w, c.h, c.limit, seeds, c.edge,
                          [&](int64_t y, const int64_t* d2) {
                            // Counts the visits and also checks that the rows arrive in order from
                            // 0.
                            EXPECT_EQ(y, rows++);
                            for (int64_t x = 0; x < c.w; ++x) {
                              const int64_t e = expect[y * c.w + x];
                              const int64_t limit2 = c.limit * c.limit;
                              if (e <= limit2) {
                                // Leaves only this visit of the lambda, before a null row is read.
                                ASSERT_NE(d2, nullptr) << x << "," << y;
                                EXPECT_EQ(d2[x], e) << c.w << "x" << c.h << " at " << x << "," << y;
                              } else if (d2 != nullptr) {
                                EXPECT_GT(d2[x], limit2) << x << "," << y;
                              }
                            }
                          });
      EXPECT_EQ(rows, c.h);
    }
  }
}

TEST(SquaredDistance, VisitorMayRewriteTheRowJustVisited) {
  // Growing a single seed in place, row by row, must not feed the rewritten
  // rows back as seeds: the result stays a disc around the one seed.
  const int64_t w = 21;
  const int64_t h = 21;
  std::vector<uint8_t> cells(static_cast<size_t>(w * h), 0);
  cells[10 * w + 10] = 1;
  SeedBytes seeds{};
  seeds[1] = true;
  // The limit of 4 covers squares up to 16, so the comparison with 9 uses exact values. If
  // rewritten rows counted as seeds, (10, 13) would seed (10, 14) and the disc would run on to the
  // bottom row.
  SquaredDistanceRows(cells.data(), w, h, 4, seeds, false, [&](int64_t y, const int64_t* d2) {
    for (int64_t x = 0; x < w; ++x) {
      cells[y * w + x] = d2 != nullptr && d2[x] <= 9 ? 1 : 0;
    }
  });
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const int64_t d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
      EXPECT_EQ(cells[y * w + x], d2 <= 9 ? 1 : 0) << x << "," << y;
    }
  }
}

TEST(SquaredDistance, RowsTooWideForSixtyFourBitsAreRefused) {
  // Refused before a byte is read: the one byte here stands for the row.
  uint8_t cell = 1;
  SeedBytes seeds{};
  seeds[1] = true;
  bool visited = false;
  EXPECT_FALSE(SquaredDistanceRows(&cell, stencil::kMaxDistanceWidth + 1, 1, 3, seeds, false,
                                   [&](int64_t, const int64_t*) { visited = true; }));
  EXPECT_FALSE(visited);
}

TEST(SquaredDistance, IntegerSqrtIsExactAtSquares) {
  // 3037000499 is the largest integer whose square fits in 64 signed bits. There a double can't
  // tell r * r - 1 from r * r, so a plain floating-point root would give r instead of r - 1.
  for (const int64_t r : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3037000499}}) {
    EXPECT_EQ(IntegerSqrt(r * r), r);
    if (r > 0) {
      EXPECT_EQ(IntegerSqrt(r * r - 1), r - 1);
    }
  }
  EXPECT_EQ(IntegerSqrt(-5), 0);
}

// The radius is that of the circle with the same perimeter as the hull. For n = 5 the octagon has
// four sides of 2 and four of sqrt(2), about 13.66 in all, which gives about 2.17.
TEST(SquaredDistance, LatticeOffsetRadius) {
  // The hull of the lattice points within sqrt(n): a diamond for n = 1 and 4,
  // a square for n = 2 and 8, an octagon for n = 5; near a circle when large.
  const struct {
    int64_t n;
    double perimeter;
  } cases[] = {{1, 4 * std::sqrt(2.0)},
               {2, 8},
               {4, 8 * std::sqrt(2.0)},
               {5, 8 + 4 * std::sqrt(2.0)},
               {8, 16}};
  for (const auto& c : cases) {
    EXPECT_NEAR(LatticeOffsetRadius(c.n), c.perimeter / (2 * 3.14159265358979), 1e-12) << c.n;
  }
  EXPECT_EQ(LatticeOffsetRadius(0), 0);
  EXPECT_NEAR(LatticeOffsetRadius(10000), 100, 0.1);
}

// Along an axis distances are whole pixels, so a threshold n moves a straight edge by
// IntegerSqrt(n), which must lie within half a pixel of the offset asked for.
TEST(SquaredDistance, OffsetThresholdMovesAxisEdgesByTheRoundedOffset) {
  for (double px = 0; px < 40; px += 0.173) {
    const int64_t n = OffsetThresholdSq(px);
    EXPECT_LE(std::fabs(static_cast<double>(IntegerSqrt(n)) - px), 0.5 + 1e-9) << px;
  }
  // Offsets that round to zero, negative ones and NaN give 0, meaning no movement; infinity gives
  // a very large threshold.
  EXPECT_EQ(OffsetThresholdSq(0.4), 0);
  EXPECT_EQ(OffsetThresholdSq(-3), 0);
  EXPECT_EQ(OffsetThresholdSq(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_GT(OffsetThresholdSq(std::numeric_limits<double>::infinity()), int64_t{1} << 59);
  EXPECT_EQ(IntegerSqrt(OffsetThresholdSq(5000.2)), 5000);
}

}  // namespace
