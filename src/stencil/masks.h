// ComputeWallMask: from the outline raster, the board (the outline and what it
// encloses, breaks up to 2 × 0.5 mm closed) and a wall band around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gerber/raster.h"

namespace stencil {

// Both masks in one byte per pixel, indexed x + Width * y.
struct WallMasks {
  static constexpr uint8_t kWall = 1;
  static constexpr uint8_t kBoard = 2;

  int64_t Width = 0;
  int64_t Height = 0;
  std::vector<uint8_t> Cells;

  bool isWall(size_t idx) const { return (Cells[idx] & kWall) != 0; }
  bool isBoard(size_t idx) const { return (Cells[idx] & kBoard) != 0; }
};

// `thicknessMM` is the wall thickness; `pixelToMM` the size of one pixel.
WallMasks ComputeWallMask(const gerber::Raster& img, double thicknessMM, double pixelToMM);

}  // namespace stencil
