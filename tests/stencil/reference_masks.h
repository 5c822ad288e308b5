// The board and wall masks computed the slow, literal way: breadth-first
// growth with a 64-bit distance per pixel and queues of pixel indices, one
// boolean array per intermediate mask. Tests compare the compact method to it.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/raster.h"

namespace testing_support {

struct ReferenceMasks {
  std::vector<bool> IsWall;
  std::vector<bool> IsBoard;
};

// `gapPixels` and `thicknessPixels` are the growth limits in pixels (at least 1).
ReferenceMasks ReferenceWallMask(const raster::Raster& img, int64_t gapPixels,
                                 int64_t thicknessPixels);

}  // namespace testing_support
