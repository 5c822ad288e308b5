// MirrorLeftRight: the height map mirrored left to right, for a stencil of the
// board's bottom side: printed sheet-down and turned over, it then shows the
// underside as it lies turned up. Mirroring the rasters before meshing gives
// every mesher the same mirrored model.
#pragma once

#include "raster/raster.h"
#include "stencil/masks.h"

namespace stencil {

// Reverses every row: column x goes to Width() - 1 - x, so a model meshed from
// it has every vertex (X, Y, Z) at (Width() × pitch - X, Y, Z) of the model
// meshed before. The placement is kept: the raster is then the model's height
// map, no longer the file's drawing.
void MirrorLeftRight(raster::Raster& raster);

// The same for the board masks, within their own frame.
void MirrorLeftRight(BoardMasks& masks);

}  // namespace stencil
