// Rasters seen as pixels for the tests' expectations: blank rasters, the set
// and count of painted pixels, differences and the painted box.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>

#include "raster/raster.h"

namespace testing_support {

using Pixel = std::pair<int64_t, int64_t>;  // column, row
using PixelSet = std::set<Pixel>;

// An unpainted raster of w x h pixels.
inline raster::Raster BlankRaster(int64_t w, int64_t h) {
  return raster::Raster::Create(w, h).value();
}

// `img` placed in a frame whose pixels are `pitchMM` wide, as the renderer
// places what it paints.
inline raster::Raster& WithPitch(raster::Raster& img, double pitchMM) {
  img.Place({pitchMM});
  return img;
}
inline raster::Raster WithPitch(raster::Raster&& img, double pitchMM) {
  img.Place({pitchMM});
  return std::move(img);
}

inline PixelSet WhitePixels(const raster::Raster& img) {
  PixelSet out;
  for (int64_t y = 0; y < img.Height(); ++y) {
    for (int64_t x = 0; x < img.Width(); ++x) {
      if (img.IsWhite(x, y)) {
        out.insert({x, y});
      }
    }
  }
  return out;
}

// Columns x0..x1 and rows y0..y1, inclusive.
inline PixelSet Block(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  PixelSet out;
  for (int64_t y = y0; y <= y1; ++y) {
    for (int64_t x = x0; x <= x1; ++x) {
      out.insert({x, y});
    }
  }
  return out;
}

inline int64_t CountWhite(const raster::Raster& img) {
  int64_t n = 0;
  for (int64_t y = 0; y < img.Height(); ++y) {
    for (int64_t x = 0; x < img.Width(); ++x) {
      n += img.IsWhite(x, y) ? 1 : 0;
    }
  }
  return n;
}

// Pixels that differ between two rasters of the same size.
inline int64_t DifferingPixels(const raster::Raster& a, const raster::Raster& b) {
  int64_t n = 0;
  for (int64_t y = 0; y < a.Height(); ++y) {
    for (int64_t x = 0; x < a.Width(); ++x) {
      n += a.IsWhite(x, y) != b.IsWhite(x, y) ? 1 : 0;
    }
  }
  return n;
}

// Columns X0..X1 and rows Y0..Y1 of the painted pixels, inclusive; X1 and Y1
// stay -1 when nothing is painted.
struct PixelBox {
  int64_t X0 = std::numeric_limits<int64_t>::max();
  int64_t Y0 = std::numeric_limits<int64_t>::max();
  int64_t X1 = -1;
  int64_t Y1 = -1;
};

inline PixelBox PaintedBox(const raster::Raster& img) {
  PixelBox b;
  for (int64_t y = 0; y < img.Height(); ++y) {
    for (int64_t x = 0; x < img.Width(); ++x) {
      if (img.IsWhite(x, y)) {
        b.X0 = std::min(b.X0, x);
        b.Y0 = std::min(b.Y0, y);
        b.X1 = std::max(b.X1, x);
        b.Y1 = std::max(b.Y1, y);
      }
    }
  }
  return b;
}

}  // namespace testing_support
