#include "stencil/mirror.h"

#include <algorithm>
#include <vector>

namespace stencil {
namespace {

// Reverses each of the `height` rows of `width` cells of `frame` (a raster or
// the masks), through a row of bytes. A frame of no columns may still have
// billions of rows: nothing to turn.
template <typename Frame>
void reverseRows(Frame& frame, int64_t width, int64_t height) {
  if (width <= 0) {
    return;
  }
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int64_t y = 0; y < height; ++y) {
    frame.ReadRow(y, row.data());
    std::reverse(row.begin(), row.end());
    frame.WriteRow(y, row.data());
  }
}

}  // namespace

void MirrorLeftRight(raster::Raster& raster) {
  reverseRows(raster, raster.Width(), raster.Height());
}

void MirrorLeftRight(BoardMasks& masks) {
  reverseRows(masks, masks.Width, masks.Height);
}

}  // namespace stencil
