#include "stencil/wall_clearance.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "stencil/distance.h"

namespace stencil {

std::optional<gerber::Error> ApplyWallClearance(BoardMasks& masks, double clearanceMM,
                                                double thicknessMM) {
  const double pixelToMM = masks.Placement.PitchMM;
  if (!(clearanceMM > 0) || !(pixelToMM > 0) || masks.Cells.empty()) {
    return std::nullopt;
  }
  if (masks.Width > kMaxDistanceWidth) {
    return gerber::Error{"cannot keep a wall clearance in a frame " + std::to_string(masks.Width) +
                         " pixels wide (at most " + std::to_string(kMaxDistanceWidth) + ")"};
  }
  const double clearancePixels = clearanceMM / pixelToMM;
  const double thicknessPixels = thicknessMM > 0 ? thicknessMM / pixelToMM : 0;
  const int64_t openSq = OffsetThresholdSq(clearancePixels);
  // No wall when it is thinner than ComputeBoardMasks's least wall of one pixel.
  const int64_t wallSq = thicknessMM > 0
                             ? OffsetThresholdSq(clearancePixels + std::max(thicknessPixels, 1.0))
                             : openSq;
  const uint8_t ring = thicknessMM > 0 ? BoardMasks::kBoard : 0;
  SeedBytes board{};
  for (unsigned v = 0; v < 256; ++v) {
    board[v] = (v & BoardMasks::kBoard) != 0;
  }
  const int64_t w = masks.Width;
  // The distances are taken over the cells as bytes, and each row goes back
  // into the masks once it is rewritten.
  raster::FrameBytes cells;
  try {
    cells.resize(static_cast<size_t>(w * masks.Height));
  } catch (const std::bad_alloc&) {
    return gerber::Error{"not enough memory to keep a wall clearance"};
  }
  for (int64_t y = 0; y < masks.Height; ++y) {
    masks.ReadRow(y, cells.data() + y * w);
  }
  SquaredDistanceRows(cells.data(), w, masks.Height, IntegerSqrt(wallSq), board, false,
                      [&](int64_t y, const int64_t* d2) {
                        uint8_t* row = cells.data() + y * w;
                        for (int64_t x = 0; x < w; ++x) {
                          if ((row[x] & BoardMasks::kBoard) != 0) {
                            continue;
                          }
                          // The ring carries the sheet out to the wall (row y is
                          // not read again, so new board cells seed nothing).
                          if (d2 == nullptr || d2[x] > wallSq) {
                            row[x] = 0;
                          } else {
                            row[x] = d2[x] > openSq ? BoardMasks::kWall : ring;
                          }
                        }
                        masks.WriteRow(y, row);
                      });
  return std::nullopt;
}

}  // namespace stencil
