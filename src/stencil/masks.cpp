#include "stencil/masks.h"

namespace stencil {

// Placeholder until the masks land.
WallMasks ComputeWallMask(const gerber::Raster& img, double, double) {
  WallMasks m;
  m.Width = img.Width();
  m.Height = img.Height();
  m.Cells.assign(static_cast<size_t>(m.Width * m.Height), WallMasks::kBoard);
  return m;
}

}  // namespace stencil
