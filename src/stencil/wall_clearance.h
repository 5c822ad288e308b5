// ApplyWallClearance: moves the wall's inner face outward from the board, so
// that an open ring of the given width lies between board and wall.
#pragma once

#include <optional>

#include "gerber/error.h"
#include "stencil/masks.h"

namespace stencil {

// Reworks masks from ComputeBoardMasks: pixels off the board whose centres lie
// within `clearanceMM` of a board pixel centre (Euclidean, the offset rule of
// OffsetThresholdSq) become open, the wall is the next `thicknessMM` beyond
// them, and the board stays as it is. A clearance that is not above 0 (or
// NaN) leaves the masks exactly as they are. With a clearance the wall's
// thickness is Euclidean too, where ComputeBoardMasks's is city-block.
// The pixel size is the masks'. An error, with the masks untouched, for a frame wider than
// kMaxDistanceWidth.
std::optional<gerber::Error> ApplyWallClearance(BoardMasks& masks, double clearanceMM,
                                                double thicknessMM);

}  // namespace stencil
