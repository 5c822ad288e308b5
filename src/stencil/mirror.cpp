#include "stencil/mirror.h"

#include <algorithm>
#include <vector>

namespace stencil {

void MirrorLeftRight(gerber::Raster& raster) {
  // A frame of no columns may still have billions of rows: nothing to turn.
  if (raster.Empty()) {
    return;
  }
  const int64_t w = raster.Width();
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int64_t y = 0; y < raster.Height(); ++y) {
    raster.ReadRow(y, row.data());
    std::reverse(row.begin(), row.end());
    raster.WriteRow(y, row.data());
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
