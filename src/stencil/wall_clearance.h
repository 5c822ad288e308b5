// ApplyWallClearance: moves the wall's inner face outward from the board, so
// that a ring of the given width lies between the board's edge and the wall.
// The sheet goes on over the ring to the wall: the stencil stays one piece,
// and the ring is open where it matters, below the sheet, around the board.
#pragma once

#include <optional>

#include "gerber/error.h"
#include "stencil/masks.h"

namespace stencil {

// Reworks masks from ComputeBoardMasks: pixels off the board whose centres lie
// within `clearanceMM` of a board pixel centre (Euclidean, the offset rule of
// OffsetThresholdSq) become sheet (kBoard: the sheet's cells, no wall), the
// wall is the next `thicknessMM` beyond them, and the board stays as it is.
// Without a wall (thickness 0) the ring stays off the sheet: nothing holds it. A clearance that is
// not above 0 (or NaN) leaves the masks exactly as they are. With a clearance the wall's thickness
// is Euclidean too, where ComputeBoardMasks's is city-block. The pixel size is the masks'. An
// error, with the masks untouched, for a frame wider than kMaxDistanceWidth.
std::optional<gerber::Error> ApplyWallClearance(BoardMasks& masks, double clearanceMM,
                                                double thicknessMM);

}  // namespace stencil
