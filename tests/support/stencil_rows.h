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
inline raster::Raster StencilFrom(const std::vector<std::string>& rows) {
  const auto h = static_cast<int64_t>(rows.size());
  const int64_t w = rows.empty() ? 0 : static_cast<int64_t>(rows[0].size());
  auto r = raster::Raster::Create(w, h);
  EXPECT_TRUE(r.ok());
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const char c = rows[y][x];
      r.value().SetPixel(x, y, c == '#' ? 0 : c == 'a' ? 38 : c == 'b' ? 39 : 255);
    }
  }
  return std::move(r.value());
}

// Masks of w × h cells from one byte per cell, x + w × y.
inline stencil::BoardMasks MasksOfBytes(int64_t w, int64_t h, const std::vector<uint8_t>& cells) {
  stencil::BoardMasks m = stencil::BoardMasks::Blank(w, h);
  for (int64_t y = 0; y < h; ++y) {
    m.WriteRow(y, cells.data() + y * w);
  }
  return m;
}

// The cells of `m` as bytes, x + Width × y.
inline std::vector<uint8_t> CellBytes(const stencil::BoardMasks& m) {
  std::vector<uint8_t> cells(static_cast<size_t>(m.Width * m.Height));
  for (int64_t y = 0; y < m.Height; ++y) {
    m.ReadRow(y, cells.data() + y * m.Width);
  }
  return cells;
}

// 'B' board, 'W' wall, any other neither.
inline stencil::BoardMasks MasksFrom(const std::vector<std::string>& rows) {
  const auto h = static_cast<int64_t>(rows.size());
  const int64_t w = rows.empty() ? 0 : static_cast<int64_t>(rows[0].size());
  std::vector<uint8_t> cells;
  for (const std::string& row : rows) {
    for (const char c : row) {
      cells.push_back(c == 'B'   ? stencil::BoardMasks::kBoard
                      : c == 'W' ? stencil::BoardMasks::kWall
                                 : 0);
    }
  }
  return MasksOfBytes(w, h, cells);
}

// Settings with the given sheet and wall heights in mm, the rest as default.
inline stencil::Settings Heights(double stencil, double wall) {
  stencil::Settings s;
  s.StencilHeight = stencil;
  s.WallHeight = wall;
  return s;
}

}  // namespace testing_support
