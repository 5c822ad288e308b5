#include "stencil/mirror.h"

#include <algorithm>

namespace stencil {

void MirrorLeftRight(gerber::Raster& raster) {
  // A frame of no columns may still have billions of rows: nothing to turn.
  if (raster.Empty()) {
    return;
  }
  const int64_t w = raster.Width();
  for (int64_t y = 0; y < raster.Height(); ++y) {
    uint8_t* row = raster.Row(y);
    std::reverse(row, row + w);
  }
}

void MirrorLeftRight(BoardMasks& masks) {
  if (masks.Width <= 0) {
    return;
  }
  const auto w = static_cast<size_t>(masks.Width);
  for (size_t begin = 0; begin + w <= masks.Cells.size(); begin += w) {
    const auto first = masks.Cells.begin() + static_cast<std::ptrdiff_t>(begin);
    std::reverse(first, first + static_cast<std::ptrdiff_t>(w));
  }
}

}  // namespace stencil
