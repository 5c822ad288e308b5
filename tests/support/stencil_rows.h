// Small stencil rasters and masks drawn as rows of characters, and the
// heights, for the meshers' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "raster/raster.h"
#include "stencil/masks.h"
#include "stencil/settings.h"

namespace testing_support {

// '#' dark (material, byte 0), 'a' byte 38, 'b' byte 39, any other light
// (an opening, byte 255); the raster's frame is left as created.
inline gerber::Raster StencilFrom(const std::vector<std::string>& rows) {
  const auto h = static_cast<int64_t>(rows.size());
  const int64_t w = rows.empty() ? 0 : static_cast<int64_t>(rows[0].size());
  auto r = gerber::Raster::Create(w, h);
  EXPECT_TRUE(r.ok());
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const char c = rows[y][x];
      r.value().SetPixel(x, y, c == '#' ? 0 : c == 'a' ? 38 : c == 'b' ? 39 : 255);
    }
  }
  return std::move(r.value());
}

// 'B' board, 'W' wall, any other neither.
inline stencil::BoardMasks MasksFrom(const std::vector<std::string>& rows) {
  stencil::BoardMasks m;
  m.Height = static_cast<int64_t>(rows.size());
  m.Width = rows.empty() ? 0 : static_cast<int64_t>(rows[0].size());
  for (const std::string& row : rows) {
    for (const char c : row) {
      m.Cells.push_back(c == 'B'   ? stencil::BoardMasks::kBoard
                        : c == 'W' ? stencil::BoardMasks::kWall
                                   : 0);
    }
  }
  return m;
}

// Settings with the given sheet and wall heights in mm, the rest as default.
inline stencil::Settings Heights(double stencil, double wall) {
  stencil::Settings s;
  s.StencilHeight = stencil;
  s.WallHeight = wall;
  return s;
}

}  // namespace testing_support
