// ComputeBoardMasks: from the outline raster, the board (the outline and what it
// encloses, breaks up to 2 × 0.5 mm closed) and a wall band around it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/raster.h"

namespace stencil {

// The board of masks: its pixel count and the smallest rectangle of
// pixels holding it (MaxX < MinX when there is none). The board holds every
// outline pixel, so the rectangle is the outline's extent too.
struct BoardMeasure {
  int64_t Pixels = 0;
  int64_t MinX = 0;
  int64_t MinY = 0;
  int64_t MaxX = -1;
  int64_t MaxY = -1;
  bool operator==(const BoardMeasure&) const = default;
};

// Both masks in one byte per pixel, indexed x + Width * y.
struct BoardMasks {
  static constexpr uint8_t kWall = 1;
  static constexpr uint8_t kBoard = 2;

  int64_t Width = 0;
  int64_t Height = 0;
  gerber::Frame Placement;  // the outline raster's
  gerber::FrameBytes Cells;

  bool isWall(size_t idx) const { return (Cells[idx] & kWall) != 0; }
  bool isBoard(size_t idx) const { return (Cells[idx] & kBoard) != 0; }
};

// The distance in millimetres over which breaks in the outline are closed.
inline constexpr double kGapClosingMM = 0.5;

// An outline pixel is a painted (white) one.

// `quotient` (millimetres over millimetres per pixel) as a whole number of
// pixels: truncated, at least 1, and at most `maxPixels`, which NaN and
// +infinity also give. Beyond `maxPixels` a growth changes nothing any more.
int64_t PixelCount(double quotient, int64_t maxPixels);

BoardMeasure MeasureBoard(const BoardMasks& masks);

// `thicknessMM` is the wall thickness; the pixel size is the raster's.
// Uses one byte per pixel (the result itself) plus a span stack for the flood
// and a row's worth of runs per growth; the time is linear in the pixels
// whatever the thickness. With `board`, also MeasureBoard of the result,
// taken as the last pass leaves each row rather than in a pass of its own.
BoardMasks ComputeBoardMasks(const gerber::Raster& img, double thicknessMM,
                             BoardMeasure* board = nullptr);
// The same, the raster freed once the masks are made.
BoardMasks ComputeBoardMasks(gerber::Raster&& img, double thicknessMM,
                             BoardMeasure* board = nullptr);

}  // namespace stencil
