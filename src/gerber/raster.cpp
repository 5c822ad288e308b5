/*
 * Allocates one-byte-per-pixel buffers and reads or fills them row by row. Creation checks the
 * size before allocating and hands out an all-black raster. Reads and fills then test coordinates
 * against that size, so callers may pass positions outside it.
 */
#include "gerber/raster.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace gerber {

namespace {

// Bytes of physical memory, or the largest value when the system does not say.
int64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) {
    return std::numeric_limits<int64_t>::max();
  }
  if (pages > std::numeric_limits<int64_t>::max() / pageSize) {
    return std::numeric_limits<int64_t>::max();
  }
  return static_cast<int64_t>(pages) * pageSize;
}

}  // namespace

std::optional<std::string> Raster::SizeProblem(int64_t width, int64_t height) {
  if (width < 0 || height < 0) {
    return "the size is negative";
  }
  if (width == 0 || height == 0) {
    return std::nullopt;
  }
  // Guard the product before computing it.
  constexpr int64_t kMaxPixels = std::numeric_limits<int64_t>::max() / 2;
  // Equivalent to width * height > kMaxPixels without forming the product; the zero case returned
  // above keeps the divisor nonzero.
  if (height > kMaxPixels / width) {
    return "too many pixels";
  }
  const int64_t memory = physicalMemory();
  if (width * height > memory) {
    return "more than the machine's " + std::to_string(memory / (1024 * 1024)) + " MiB of memory";
  }
  return std::nullopt;
}

Expected<Raster> Raster::Create(int64_t width, int64_t height) {
  auto sizeText = [&] {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
  };
  if (auto problem = SizeProblem(width, height)) {
    return Error{"cannot make a raster of " + sizeText() + ": " + *problem};
  }
  Raster r;
  r.width_ = width;
  r.height_ = height;
  const int64_t count = width * height;
  // An empty raster keeps no buffer; the range checks in the methods below return before touching
  // a row.
  if (count > 0) {
    r.pixels_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(count)]);
    if (!r.pixels_) {
      return Error{"cannot make a raster of " + sizeText() + ": not enough memory"};
    }
    std::memset(r.pixels_.get(), kBlack, static_cast<size_t>(count));
  }
  return r;
}

Color16 Raster::At(int64_t x, int64_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return {};
  }
  // Multiplying by 257 maps the byte range exactly onto 16 bits: 128 gives 32896 and 255 gives
  // 65535.
  const auto v = static_cast<uint16_t>(Row(y)[x] * 257);
  return {v, v, v, 65535};
}

void Raster::FillSpan(int64_t y, int64_t x0, int64_t x1, uint8_t value) {
  if (y < 0 || y >= height_) {
    return;
  }
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, width_);
  // A span wholly outside leaves x0 at or past x1, and a negative length cast to size_t would be
  // huge.
  if (x0 >= x1) {
    return;
  }
  std::memset(Row(y) + x0, value, static_cast<size_t>(x1 - x0));
}

void Raster::FillRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t value) {
  // Corners may come in either order, and the larger stays excluded: x from 5 to 2 fills columns 2
  // to 4.
  if (x0 > x1) {
    std::swap(x0, x1);
  }
  if (y0 > y1) {
    std::swap(y0, y1);
  }
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, width_);
  y0 = std::max<int64_t>(y0, 0);
  y1 = std::min<int64_t>(y1, height_);
  // Rows need no such test, since an empty row range ends the loop at once.
  if (x0 >= x1) {
    return;
  }
  for (int64_t y = y0; y < y1; ++y) {
    std::memset(Row(y) + x0, value, static_cast<size_t>(x1 - x0));
  }
}

}  // namespace gerber
