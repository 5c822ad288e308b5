// The height levels the surface meshers share: every pixel's rank (0 no
// material, 1 the lower height, 2 the higher when sheet and wall differ), the
// height of each rank, and the oriented facet with its unit normal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gerber/error.h"
#include "mesh/pixel_codes.h"
#include "mesh/solid.h"

namespace mesh {

inline constexpr int kMaxRank = 2;

struct HeightLevels {
  int Ranks = 0;                       // 0: no material at all
  double Z[kMaxRank + 1] = {0, 0, 0};  // the height of each rank, Z[0] = 0
  uint8_t RankOf[3] = {0, 0, 0};       // pixel code -> rank

  // Rewrites a row of pixel codes as ranks, in loops compilers vectorize.
  void ToRanks(uint8_t* row, int64_t n) const {
    if (RankOf[1] == 1 && RankOf[2] == 2) {
      return;
    }
    if (Ranks == 1) {
      for (int64_t x = 0; x < n; ++x) {
        row[x] = row[x] != 0 ? 1 : 0;
      }
    } else {
      for (int64_t x = 0; x < n; ++x) {
        row[x] = row[x] != 0 ? static_cast<uint8_t>(3 - row[x]) : 0;
      }
    }
  }
};

// The distinct heights in use, lowest first.
HeightLevels LevelsOf(const PixelCoder& pixels, bool hasMasks);

// A height map read as ranks: its pixel codes and levels.
struct RankedMap {
  PixelCoder Pixels;
  HeightLevels Levels;

  // Rows 0 … height − 1 as ranks, each into the buffer `nextRow()` gives,
  // with `line(y)` after each and once more after the last (y = height).
  template <typename NextRow, typename Line>
  void ForEachRow(NextRow&& nextRow, Line&& line) const {
    for (int64_t y = 0; y <= Pixels.Height(); ++y) {
      if (y < Pixels.Height()) {
        uint8_t* row = nextRow();
        Pixels.Row(y, row);
        Levels.ToRanks(row, Pixels.Width());
      }
      line(y);
    }
  }
};

// The ranked map of the meshers' inputs; nothing when there is nothing to
// mesh (an empty frame, or no material). Errors: those of the pixel codes.
gerber::Expected<std::optional<RankedMap>> RankMap(const raster::Raster& stencilImg,
                                                   const stencil::BoardMasks* masks,
                                                   const stencil::Settings& settings);

// Appends the triangle a, b, c turned to face along the unit normal n;
// throws std::length_error past kMaxSolidFacets.
void EmitFacet(std::vector<Facet>& out, const std::array<double, 3>& a, std::array<double, 3> b,
               std::array<double, 3> c, const std::array<double, 3>& n);

// The messages of the meshers' two failures while triangles are made.
std::string TooManyFacetsMessage();
std::string FacetMemoryMessage();

}  // namespace mesh
