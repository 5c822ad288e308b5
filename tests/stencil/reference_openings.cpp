#include "stencil/reference_openings.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "stencil/byte_lanes.h"
#include "stencil/regions.h"

namespace testing_support {

using stencil::BoardMasks;
using stencil::OpeningFigures;
using stencil::RegionRun;
using stencil::RegionRunBudget;
using stencil::Regions;
namespace lanes = stencil::lanes;

namespace {

// The boundary of an opening is traced through the midpoints between its
// pixel centres and the centres beside it (marching squares over each 2 × 2
// block of pixels). A block cuts a straight piece of one pixel when one side
// of it is open, a diagonal piece of √2/2 when one corner or all but one is,
// and two diagonal pieces when two opposite corners are. Such a polygon is
// exact along the axes and the diagonals and at most 8.2 % long in between
// (5.5 % on a circle), where counting pixel edges would be 27 % long on a
// circle and 41 % on a diagonal edge.
struct Boundary {
  int64_t Straight = 0;
  int64_t Diagonal = 0;
};

constexpr double kHalfDiagonal = 0.70710678118654752440;

}  // namespace

gerber::Expected<std::vector<OpeningFigures>> ReferenceFindOpenings(const raster::Raster& paste,
                                                                    const BoardMasks* masks) {
  std::vector<OpeningFigures> result;
  const int64_t w = paste.Width();
  const int64_t h = paste.Height();
  if (paste.Empty()) {
    return result;
  }
  const uint64_t held = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 2;
  // Each run also carries its boundary counts: about half the budget's runs.
  Regions regions(RegionRunBudget(held) / 2);
  std::vector<Boundary> boundary;
  std::vector<bool> interior;

  // Rows of 0/1 bytes: y - 2, y - 1 and y, and the run of each open pixel of
  // the last two.
  std::vector<uint8_t> above2(static_cast<size_t>(w), 0);
  std::vector<uint8_t> above(static_cast<size_t>(w), 0);
  std::vector<uint8_t> cur(static_cast<size_t>(w), 0);
  std::vector<uint8_t> either(static_cast<size_t>(w), 0);
  std::vector<int64_t> idAbove(static_cast<size_t>(w), 0);
  std::vector<int64_t> idCur(static_cast<size_t>(w), 0);
  int64_t aboveBegin = 0;
  int64_t aboveEnd = 0;

  for (int64_t y = 0; y <= h; ++y) {
    int64_t curBegin = static_cast<int64_t>(regions.Runs().size());
    if (y < h) {
      std::vector<uint8_t> src(static_cast<size_t>(w));
      paste.ReadRow(y, src.data());
      int64_t cellWidth = w;
      if (masks != nullptr) {
        cellWidth = y < masks->Height ? std::min(w, masks->Width) : 0;
      }
      for (int64_t x = 0; x < w; ++x) {
        const bool onBoard =
            masks == nullptr || (x < cellWidth && (masks->Cell(x, y) & BoardMasks::kBoard) != 0);
        cur[static_cast<size_t>(x)] =
            onBoard && src[static_cast<size_t>(x)] != raster::Raster::kBlack ? 1 : 0;
      }
      if (auto added = regions.AddRow(y, cur.data(), w); !added) {
        return added.error();
      }
      curBegin = regions.LastRowBegin();
    } else {
      std::fill(cur.begin(), cur.end(), 0);
    }
    const auto curEnd = static_cast<int64_t>(regions.Runs().size());
    boundary.resize(static_cast<size_t>(curEnd));
    interior.resize(static_cast<size_t>(curEnd), false);
    for (int64_t i = curBegin; i < curEnd; ++i) {
      const RegionRun& r = regions.Runs()[static_cast<size_t>(i)];
      std::fill(idCur.begin() + r.X0, idCur.begin() + r.X1, i);
    }

    // The 2 × 2 blocks of rows y - 1 and y, columns x and x + 1, that hold an
    // open pixel: those within one column of a run of either row.
    for (int64_t x = 0; x < w; ++x) {
      either[static_cast<size_t>(x)] = above[static_cast<size_t>(x)] | cur[static_cast<size_t>(x)];
    }
    auto at = [&](const std::vector<uint8_t>& row, int64_t x) {
      return x >= 0 && x < w && row[static_cast<size_t>(x)] != 0;
    };
    for (int64_t s = lanes::SkipByte(either.data(), 0, w, 0); s < w;) {
      const int64_t e = lanes::SkipByte(either.data(), s, w, 1);
      for (int64_t x = s - 1; x < e; ++x) {
        const bool a = at(above, x);
        const bool b = at(above, x + 1);
        const bool c = at(cur, x);
        const bool d = at(cur, x + 1);
        const int n = a + b + c + d;
        if (n == 0 || n == 4) {
          continue;
        }
        const int64_t owner = a   ? idAbove[static_cast<size_t>(x)]
                              : b ? idAbove[static_cast<size_t>(x + 1)]
                              : c ? idCur[static_cast<size_t>(x)]
                                  : idCur[static_cast<size_t>(x + 1)];
        Boundary& bd = boundary[static_cast<size_t>(owner)];
        if (n == 2 && a == d) {
          bd.Diagonal += 2;  // opposite corners
        } else if (n == 2) {
          bd.Straight += 1;
        } else {
          bd.Diagonal += 1;
        }
      }
      s = lanes::SkipByte(either.data(), e, w, 0);
    }

    // Row y - 1 is complete: does a pixel of a run have all four side neighbours?
    for (int64_t i = aboveBegin; i < aboveEnd; ++i) {
      const RegionRun& r = regions.Runs()[static_cast<size_t>(i)];
      for (int64_t x = r.X0 + 1; x + 1 < r.X1 && !interior[static_cast<size_t>(i)]; ++x) {
        interior[static_cast<size_t>(i)] =
            above2[static_cast<size_t>(x)] != 0 && cur[static_cast<size_t>(x)] != 0;
      }
    }

    std::swap(above2, above);
    std::swap(above, cur);
    std::swap(idAbove, idCur);
    aboveBegin = curBegin;
    aboveEnd = curEnd;
  }

  // Gather the runs by region, in the order of each region's first run.
  const std::vector<RegionRun>& runs = regions.Runs();
  std::vector<int64_t> index(runs.size(), -1);
  struct Sums {
    double X = 0, Y = 0;
  };
  std::vector<Sums> sums;
  std::vector<Boundary> totals;
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto root = static_cast<size_t>(regions.Find(static_cast<int64_t>(i)));
    if (index[root] < 0) {
      index[root] = static_cast<int64_t>(result.size());
      result.emplace_back();
      result.back().Narrow = true;
      sums.emplace_back();
      totals.emplace_back();
    }
    const auto k = static_cast<size_t>(index[root]);
    const RegionRun& r = runs[i];
    const int64_t length = r.X1 - r.X0;
    result[k].AreaPixels += length;
    result[k].Narrow = result[k].Narrow && !interior[i];
    sums[k].X += static_cast<double>(r.X0 + r.X1) * 0.5 * static_cast<double>(length);
    sums[k].Y += (static_cast<double>(r.Row) + 0.5) * static_cast<double>(length);
    totals[k].Straight += boundary[i].Straight;
    totals[k].Diagonal += boundary[i].Diagonal;
  }
  for (size_t k = 0; k < result.size(); ++k) {
    const auto area = static_cast<double>(result[k].AreaPixels);
    result[k].CentreX = sums[k].X / area;
    result[k].CentreY = sums[k].Y / area;
    result[k].PerimeterPixels = static_cast<double>(totals[k].Straight) +
                                static_cast<double>(totals[k].Diagonal) * kHalfDiagonal;
  }
  return result;
}

}  // namespace testing_support
