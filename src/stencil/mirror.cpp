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
  std::vector<uint8_t> row(static_cast<size_t>(masks.Width));
  for (int64_t y = 0; y < masks.Height; ++y) {
    masks.ReadRow(y, row.data());
    std::reverse(row.begin(), row.end());
    masks.WriteRow(y, row.data());
  }
}

}  // namespace stencil
