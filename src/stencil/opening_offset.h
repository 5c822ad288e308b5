// OffsetOpenings: grows (positive) or shrinks (negative) every paste opening by
// a distance, as an exact Euclidean offset of the painted region at pixel
// centres, in time linear in the frame.
#pragma once

#include <cstdint>

#include "gerber/error.h"
#include "raster/raster.h"

namespace stencil {

struct OffsetOutcome {
  int64_t Vanished = 0;  // openings (8-connected white regions) a shrink removed
};

// Offsets the white regions of `paste` by `offsetMM` in place. A growth sets
// every pixel whose centre lies within the offset (OffsetThresholdSq) of a
// white centre; a shrink clears every pixel within it of a black centre or of
// the frame's edge. Openings that grow into each other merge. 0 leaves the
// raster as it is. The pixel size is the raster's. Uses a byte per pixel
// beside the raster. Errors: an offset that is not finite, not enough memory
// for those bytes, or more runs of openings than memory allows to trace (the
// raster is then unchanged).
gerber::Expected<OffsetOutcome> OffsetOpenings(raster::Raster& paste, double offsetMM);

}  // namespace stencil
