#include "stencil/masks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace stencil {
namespace {

// The masks are computed in place in the result's byte array. Between the
// steps each byte holds one of a few states; during a growth it holds a
// city-block distance, exact up to 254 and 255 meaning "255 or more".
constexpr uint8_t kSeed = 0;     // a seed of the growth under way (or a flooded pixel)
constexpr uint8_t kReached = 1;  // within the growth's limit of a seed, not a seed
constexpr uint8_t kBlocked = 2;  // the flood does not enter it
constexpr uint8_t kFar = 255;    // beyond every seed's reach (or free for the flood)

// Distance to the nearest seed through one forward and one backward sweep:
// forward takes the pixel above and the one to the left, backward the pixel
// below and the one to the right, which is exact for city-block distance.
// Every value only ever decreases, so 8 bits saturate by themselves at 255.
void DistanceSweeps(uint8_t* cells, int64_t w, int64_t h) {
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* row = cells + y * w;
    if (y > 0) {
      const uint8_t* above = row - w;
      // row > above implies above <= 254, so above + 1 cannot wrap.
      for (int64_t x = 0; x < w; ++x) {
        row[x] = row[x] > above[x] ? static_cast<uint8_t>(above[x] + 1) : row[x];
      }
    }
    unsigned left = row[0];
    for (int64_t x = 1; x < w; ++x) {
      left = std::min<unsigned>(row[x], left + 1);
      row[x] = static_cast<uint8_t>(left);
    }
  }
  for (int64_t y = h - 1; y >= 0; --y) {
    uint8_t* row = cells + y * w;
    if (y < h - 1) {
      const uint8_t* below = row + w;
      for (int64_t x = 0; x < w; ++x) {
        row[x] = row[x] > below[x] ? static_cast<uint8_t>(below[x] + 1) : row[x];
      }
    }
    unsigned right = row[w - 1];
    for (int64_t x = w - 2; x >= 0; --x) {
      right = std::min<unsigned>(row[x], right + 1);
      row[x] = static_cast<uint8_t>(right);
    }
  }
}

// Grows the seeds: on entry every byte is kSeed or kFar; afterwards seeds stay
// kSeed, every other pixel within city-block distance `limit` of a seed is
// kReached and the rest kFar. Growth by a + b equals growth by a, then by b
// (a monotone path between two pixels stays inside the raster), so limits
// beyond what 8 bits hold are grown in several rounds.
void Grow(uint8_t* cells, int64_t w, int64_t h, int64_t limit) {
  const auto n = static_cast<size_t>(w * h);
  if (std::memchr(cells, kSeed, n) == nullptr) {
    return;
  }
  if (limit >= w + h - 2) {  // the longest city-block distance in the raster
    for (size_t i = 0; i < n; ++i) {
      cells[i] = cells[i] == kSeed ? kSeed : kReached;
    }
    return;
  }
  // In the first round distances count from the seeds (0); in later rounds the
  // pixels already reached (1) seed the growth too, one step further out.
  unsigned offset = 0;
  int64_t remaining = limit;
  while (remaining > 0) {
    const int64_t step = std::min<int64_t>(remaining, 254 - offset);
    const auto accept = static_cast<unsigned>(step) + offset;
    DistanceSweeps(cells, w, h);
    bool grew = false;
    for (size_t i = 0; i < n; ++i) {
      const unsigned v = cells[i];
      grew |= v > offset && v <= accept;
      cells[i] = v == kSeed ? kSeed : (v <= accept ? kReached : kFar);
    }
    if (!grew) {
      return;
    }
    remaining -= step;
    offset = 1;
  }
}

// Marks as kSeed the 4-connected region of kFar pixels holding pixel 0, if
// pixel 0 is kFar. Scanline flood: each stacked entry is the start index of a
// filled span whose rows above and below remain to be scanned. A filled span
// is a whole maximal run of free pixels, so it ends where its kSeed bytes end.
void FloodFromTopLeft(uint8_t* cells, int64_t w, int64_t h) {
  if (cells[0] != kFar) {
    return;
  }
  std::vector<int64_t> pending;
  auto fillSpanAt = [&](int64_t y, int64_t x) {
    uint8_t* row = cells + y * w;
    int64_t start = x;
    while (start > 0 && row[start - 1] == kFar) {
      --start;
    }
    int64_t end = x + 1;
    while (end < w && row[end] == kFar) {
      ++end;
    }
    std::memset(row + start, kSeed, static_cast<size_t>(end - start));
    pending.push_back(y * w + start);
    return end;
  };
  fillSpanAt(0, 0);
  while (!pending.empty()) {
    const int64_t first = pending.back();
    pending.pop_back();
    const int64_t y = first / w;
    const int64_t start = first % w;
    const uint8_t* row = cells + y * w;
    int64_t end = start + 1;
    while (end < w && row[end] == kSeed) {
      ++end;
    }
    for (const int64_t ny : {y + 1, y - 1}) {
      if (ny < 0 || ny >= h) {
        continue;
      }
      const uint8_t* next = cells + ny * w;
      for (int64_t x = start; x < end;) {
        x = next[x] == kFar ? fillSpanAt(ny, x) : x + 1;
      }
    }
  }
}

// Replaces every byte v by table[v].
void Remap(std::vector<uint8_t>& cells, const uint8_t (&table)[256]) {
  for (uint8_t& c : cells) {
    c = table[c];
  }
}

void Remap(std::vector<uint8_t>& cells, uint8_t from0, uint8_t from1, uint8_t fromFar) {
  uint8_t table[256] = {};
  table[kSeed] = from0;
  table[kReached] = from1;
  table[kBlocked] = fromFar;  // kBlocked only occurs where the flood left it
  table[kFar] = fromFar;
  Remap(cells, table);
}

}  // namespace

int64_t PixelCount(double quotient, int64_t maxPixels) {
  maxPixels = std::max<int64_t>(maxPixels, 1);
  if (std::isnan(quotient)) {
    return maxPixels;
  }
  if (quotient < 1) {
    return 1;
  }
  if (quotient >= static_cast<double>(maxPixels)) {
    return maxPixels;
  }
  return static_cast<int64_t>(quotient);
}

WallMasks ComputeWallMask(const gerber::Raster& img, double thicknessMM, double pixelToMM) {
  WallMasks masks;
  masks.Width = img.Width();
  masks.Height = img.Height();
  const int64_t w = masks.Width;
  const int64_t h = masks.Height;
  if (img.Empty()) {
    return masks;
  }

  // No growth reaches further than the raster's width plus height.
  const int64_t gapPixels = PixelCount(kGapClosingMM / pixelToMM, w + h);
  const int64_t thicknessPixels = PixelCount(thicknessMM / pixelToMM, w + h);

  std::vector<uint8_t>& cells = masks.Cells;
  cells.resize(static_cast<size_t>(w * h));
  uint8_t* c = cells.data();

  // The outline, grown by the gap-closing distance.
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* src = img.Row(y);
    uint8_t* dst = c + y * w;
    for (int64_t x = 0; x < w; ++x) {
      dst[x] = IsOutlineByte(src[x]) ? kSeed : kFar;
    }
  }
  Grow(c, w, h, gapPixels);

  // The outside: the top-left pixel's region among the pixels not grown into.
  Remap(cells, kBlocked, kBlocked, kFar);
  FloodFromTopLeft(c, w, h);

  // The outside grown back; what it does not reach is the board.
  Remap(cells, kSeed, kFar, kFar);
  Grow(c, w, h, gapPixels);

  // The board grown outward: what it reaches beyond itself is the wall.
  Remap(cells, kFar, kFar, kSeed);
  Grow(c, w, h, thicknessPixels);
  Remap(cells, WallMasks::kBoard, WallMasks::kWall, 0);
  return masks;
}

}  // namespace stencil
