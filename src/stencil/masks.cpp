#include "stencil/masks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "stencil/byte_lanes.h"

namespace stencil {
namespace {

using lanes::Broadcast;
using lanes::FindByte;
using lanes::Load;
using lanes::SkipByte;
using lanes::SkipByteLeft;
using lanes::Store;
using lanes::Word;

// The masks are computed in place in the result's byte array. During a growth
// every byte holds its city-block distance to the nearest seed, capped at the
// growth's limit + 1 (so regions beyond the limit are uniform), and never more
// than kMaxCap (so 1 can be added to eight lanes at once and they compare in
// seven bits). Between the steps a byte holds one of these states:
constexpr uint8_t kFilled = 0;   // flooded from the top-left pixel
constexpr uint8_t kBlocked = 1;  // within the gap-closing distance of the outline
constexpr uint8_t kFree = 2;     // neither (yet)
constexpr unsigned kMaxCap = 126;

// Stencil bytes up to this one are not outline.
constexpr uint8_t kLastNonOutlineByte =
    lanes::LastByteWhere([](uint8_t v) { return !IsOutlineByte(v); });

// What every byte becomes at the end of a growth, by what it is then.
struct Outcome {
  uint8_t Seed;
  uint8_t Reached;  // within the limit of a seed, not a seed
  uint8_t Far;
};

// Byte-by-byte loops run in blocks of this fixed size, which compilers turn
// into vector instructions.
constexpr int64_t kBlock = 16;

// row = min(row, other + 1), byte by byte. Every byte is at most kMaxCap, so
// the sum does not wrap.
void MinWithNeighbourRow(uint8_t* row, const uint8_t* other, int64_t w) {
  auto step = [](uint8_t r, uint8_t o) {
    const auto next = static_cast<uint8_t>(o + 1);
    return r < next ? r : next;
  };
  int64_t x = 0;
  for (; x + kBlock <= w; x += kBlock) {
    uint8_t r[kBlock];
    uint8_t o[kBlock];
    std::memcpy(r, row + x, kBlock);
    std::memcpy(o, other + x, kBlock);
    for (int64_t i = 0; i < kBlock; ++i) {
      r[i] = step(r[i], o[i]);
    }
    std::memcpy(row + x, r, kBlock);
  }
  for (; x < w; ++x) {
    row[x] = step(row[x], other[x]);
  }
}

// row[x] = min(row[x], row[x - 1] + 1) from left to right. Within a run of
// equal values nothing changes, so such runs are skipped a word at a time.
void SweepRight(uint8_t* row, int64_t w) {
  unsigned left = row[0];
  for (int64_t x = 1; x < w;) {
    const unsigned v = row[x];
    if (v == left) {
      const Word same = Broadcast(static_cast<uint8_t>(left));
      for (++x; x + 8 <= w && Load(row + x) == same;) {
        x += 8;
      }
      continue;
    }
    left = std::min(v, left + 1);
    row[x++] = static_cast<uint8_t>(left);
  }
}

// row[x] = min(row[x], row[x + 1] + 1) from right to left.
void SweepLeft(uint8_t* row, int64_t w) {
  unsigned right = row[w - 1];
  for (int64_t x = w - 2; x >= 0;) {
    const unsigned v = row[x];
    if (v == right) {
      const Word same = Broadcast(static_cast<uint8_t>(right));
      for (--x; x >= 7 && Load(row + x - 7) == same;) {
        x -= 8;
      }
      continue;
    }
    right = std::min(v, right + 1);
    row[x--] = static_cast<uint8_t>(right);
  }
}

// Rewrites one row of final distances as the outcome's states: 0 is a seed,
// up to `accept` reached, beyond it far. Returns whether any distance lay in
// (`newAbove`, `accept`], that is whether the growth reached new pixels.
bool Classify(uint8_t* row, int64_t w, unsigned accept, unsigned newAbove, Outcome o) {
  const Word seed = Broadcast(o.Seed);
  const Word reached = Broadcast(o.Reached);
  const Word far = Broadcast(o.Far);
  const Word acceptLanes = Broadcast(static_cast<uint8_t>(accept));
  const Word newAboveLanes = Broadcast(static_cast<uint8_t>(newAbove));
  Word grew = 0;
  // Rows are mostly long runs of equal words: remember the last word's result.
  Word lastIn = 0;
  Word lastOut = seed;
  int64_t x = 0;
  for (; x + 8 <= w; x += 8) {
    const Word v = Load(row + x);
    if (v != lastIn) {
      const Word isSeed = lanes::ZeroLanes(v);
      const Word within = lanes::AtLeast(acceptLanes, v);
      grew |= within & ~lanes::AtLeast(newAboveLanes, v);
      lastIn = v;
      lastOut = (seed & isSeed) | (reached & within & ~isSeed) | (far & ~within);
    }
    Store(row + x, lastOut);
  }
  for (; x < w; ++x) {
    const unsigned v = row[x];
    grew |= static_cast<Word>(v > newAbove && v <= accept);
    row[x] = v == 0 ? o.Seed : (v <= accept ? o.Reached : o.Far);
  }
  return grew != 0;
}

// The cap a growth by `limit` starts with: its initial non-seed value.
unsigned FirstCap(int64_t limit) {
  return static_cast<unsigned>(std::min<int64_t>(limit, kMaxCap - 1)) + 1;
}

// One row of a chamfer pass. A downward pass takes the pixel above and the one
// to the left, an upward pass the pixel below and the one to the right; one
// pass each way, in either order, leaves the exact city-block distance.
void PassDown(uint8_t* cells, int64_t w, int64_t y) {
  uint8_t* row = cells + y * w;
  if (y > 0) {
    MinWithNeighbourRow(row, row - w, w);
  }
  SweepRight(row, w);
}

void PassUp(uint8_t* cells, int64_t w, int64_t h, int64_t y) {
  uint8_t* row = cells + y * w;
  if (y < h - 1) {
    MinWithNeighbourRow(row, row + w, w);
  }
  SweepLeft(row, w);
}

// Grows seeds by `limit` steps of city-block distance and rewrites every byte
// by the outcome. `prepare(y, row, cap)` writes each row's initial values first:
// 0 at seeds, `cap` elsewhere. With `upPassDone` the values are in place
// already (non-seeds at FirstCap(limit)) and have had their first upward pass.
// `then(y)` runs on each row as soon as it holds its outcome; the rows come
// bottom-up unless `upPassDone`. Growth by a + b equals growth by a and then
// by b (a monotone path between two pixels stays inside the raster), so limits
// beyond kMaxCap are grown in rounds, each seeded by all pixels reached so far.
template <typename Prepare, typename Then>
void Grow(uint8_t* cells, int64_t w, int64_t h, int64_t limit, Prepare prepare, bool upPassDone,
          Outcome outcome, Then then) {
  auto rowAt = [&](int64_t y) { return cells + y * w; };
  if (limit >= w + h - 2) {  // the longest city-block distance in the raster
    bool anySeed = false;
    for (int64_t y = 0; y < h; ++y) {
      prepare(y, rowAt(y), kMaxCap);
      anySeed = anySeed || std::memchr(rowAt(y), 0, static_cast<size_t>(w)) != nullptr;
    }
    for (int64_t y = h - 1; y >= 0; --y) {
      Classify(rowAt(y), w, anySeed ? kMaxCap : 0, 0, outcome);
      then(y);
    }
    return;
  }
  // In the first round distances count from the seeds (0); in later rounds
  // the pixels reached before (1) seed the growth too, one step further out.
  unsigned offset = 0;
  int64_t remaining = limit;
  for (bool first = true;; first = false) {
    const int64_t step = std::min<int64_t>(remaining, kMaxCap - 1 - offset);
    const unsigned accept = static_cast<unsigned>(step) + offset;
    const bool last = step == remaining;
    const auto nextCap = static_cast<uint8_t>(std::min<int64_t>(remaining - step, kMaxCap - 2) + 2);
    const Outcome roundOutcome = last ? outcome : Outcome{0, 1, nextCap};
    bool grew = false;
    auto finishRow = [&](int64_t y) {
      grew |= Classify(rowAt(y), w, accept, offset, roundOutcome);
      if (last) {
        then(y);
      }
    };

    // Each row is final once the next row of the second pass has used it.
    if (first && upPassDone) {
      for (int64_t y = 0; y < h; ++y) {
        PassDown(cells, w, y);
        if (y > 0) {
          finishRow(y - 1);
        }
      }
      finishRow(h - 1);
    } else {
      for (int64_t y = 0; y < h; ++y) {
        if (first) {
          prepare(y, rowAt(y), accept + 1);
        }
        PassDown(cells, w, y);
      }
      for (int64_t y = h - 1; y >= 0; --y) {
        PassUp(cells, w, h, y);
        if (y < h - 1) {
          finishRow(y + 1);
        }
      }
      finishRow(0);
    }
    if (last) {
      return;
    }
    if (!grew) {  // nothing new this round: no later round reaches anything either
      for (int64_t y = h - 1; y >= 0; --y) {
        Classify(rowAt(y), w, 1, 1, outcome);
        then(y);
      }
      return;
    }
    remaining -= step;
    offset = 1;
  }
}

// Fills with kFilled the 4-connected region of kFree bytes holding pixel 0,
// if pixel 0 is kFree. Scanline flood: each stacked entry is the start index
// of a filled span whose rows above and below remain to be scanned. A filled
// span is a whole maximal run of free pixels, so it ends where its kFilled
// bytes end.
void FloodFromTopLeft(uint8_t* cells, int64_t w, int64_t h) {
  if (cells[0] != kFree) {
    return;
  }
  std::vector<int64_t> pending;
  auto fillSpanAt = [&](int64_t y, int64_t x) {
    uint8_t* row = cells + y * w;
    const int64_t start = SkipByteLeft(row, x, kFree);
    const int64_t end = SkipByte(row, x, w, kFree);
    std::memset(row + start, kFilled, static_cast<size_t>(end - start));
    pending.push_back(y * w + start);
    return end;
  };
  fillSpanAt(0, 0);
  while (!pending.empty()) {
    const int64_t first = pending.back();
    pending.pop_back();
    const int64_t y = first / w;
    const int64_t start = first % w;
    const int64_t end = SkipByte(cells + y * w, start, w, kFilled);
    for (const int64_t ny : {y + 1, y - 1}) {
      if (ny < 0 || ny >= h) {
        continue;
      }
      const uint8_t* next = cells + ny * w;
      for (int64_t x = FindByte(next, start, end, kFree); x < end;
           x = FindByte(next, x, end, kFree)) {
        x = fillSpanAt(ny, x);
      }
    }
  }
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

namespace {

// The masks of a w × h frame into `cells`, from the outline raster's bytes at
// `outline`, which may be `cells` itself: each outline byte is read before
// its cell is first written.
void computeMasks(uint8_t* cells, const uint8_t* outline, int64_t w, int64_t h, double thicknessMM,
                  double pixelToMM) {
  // No growth reaches further than the raster's width plus height.
  const int64_t gapPixels = PixelCount(kGapClosingMM / pixelToMM, w + h);
  const int64_t thicknessPixels = PixelCount(thicknessMM / pixelToMM, w + h);

  // The outline grown by the gap-closing distance blocks the flood.
  auto seedOutline = [&](int64_t y, uint8_t* row, unsigned cap) {
    const uint8_t* src = outline + y * w;
    const auto capByte = static_cast<uint8_t>(cap);
    auto seedOf = [capByte](uint8_t v) -> uint8_t {
      return v <= kLastNonOutlineByte ? capByte : 0;
    };
    int64_t x = 0;
    for (; x + kBlock <= w; x += kBlock) {
      uint8_t v[kBlock];
      std::memcpy(v, src + x, kBlock);
      for (int64_t i = 0; i < kBlock; ++i) {
        v[i] = seedOf(v[i]);
      }
      std::memcpy(row + x, v, kBlock);
    }
    for (; x < w; ++x) {
      row[x] = seedOf(src[x]);
    }
  };
  auto nothing = [](int64_t) {};
  Grow(cells, w, h, gapPixels, seedOutline, false, Outcome{kBlocked, kBlocked, kFree}, nothing);

  // The outside: the top-left pixel's region among the pixels not grown into.
  FloodFromTopLeft(cells, w, h);

  // The outside grown back; what it does not reach is the board, which seeds
  // the wall's growth. Its rows come out bottom-up, each one below the last,
  // so the wall's first (upward) pass follows them row by row.
  auto seedOutside = [&](int64_t, uint8_t* row, unsigned cap) {
    const auto capByte = static_cast<uint8_t>(cap);
    auto seedOf = [capByte](uint8_t v) -> uint8_t { return v == kFilled ? 0 : capByte; };
    int64_t x = 0;
    for (; x + kBlock <= w; x += kBlock) {
      uint8_t v[kBlock];
      std::memcpy(v, row + x, kBlock);
      for (int64_t i = 0; i < kBlock; ++i) {
        v[i] = seedOf(v[i]);
      }
      std::memcpy(row + x, v, kBlock);
    }
    for (; x < w; ++x) {
      row[x] = seedOf(row[x]);
    }
  };
  const auto wallCap = static_cast<uint8_t>(FirstCap(thicknessPixels));
  auto wallPassUp = [&](int64_t y) { PassUp(cells, w, h, y); };
  Grow(cells, w, h, gapPixels, seedOutside, false, Outcome{wallCap, wallCap, 0}, wallPassUp);

  // The board grown outward: what it reaches beyond itself is the wall.
  auto asSeeded = [](int64_t, uint8_t*, unsigned) {};
  Grow(cells, w, h, thicknessPixels, asSeeded, true,
       Outcome{BoardMasks::kBoard, BoardMasks::kWall, 0}, nothing);
}

BoardMasks masksOfFrame(int64_t w, int64_t h) {
  BoardMasks masks;
  masks.Width = w;
  masks.Height = h;
  return masks;
}

}  // namespace

namespace {

// The board bytes among row[0, w): eight at a time, the board bit of each
// byte summed in its own lane for up to 255 words, then the lanes added.
int64_t countBoardBytes(const uint8_t* row, int64_t w) {
  static_assert(BoardMasks::kBoard == 2);
  constexpr uint64_t kLow = 0x0101010101010101u;
  constexpr uint64_t kPairs = 0x00FF00FF00FF00FFu;
  int64_t count = 0;
  int64_t x = 0;
  while (x + 8 <= w) {
    uint64_t lanes = 0;
    for (int n = 0; n < 255 && x + 8 <= w; ++n, x += 8) {
      uint64_t word = 0;
      std::memcpy(&word, row + x, 8);
      lanes += (word >> 1) & kLow;
    }
    const uint64_t pairs = (lanes & kPairs) + ((lanes >> 8) & kPairs);
    count += static_cast<int64_t>((pairs * 0x0001000100010001u) >> 48);
  }
  for (; x < w; ++x) {
    count += (row[x] & BoardMasks::kBoard) != 0 ? 1 : 0;
  }
  return count;
}

}  // namespace

BoardMeasure MeasureBoard(const BoardMasks& masks) {
  BoardMeasure board;
  const int64_t w = masks.Width;
  board.MinX = w;
  for (int64_t y = 0; y < masks.Height; ++y) {
    const uint8_t* row = masks.Cells.data() + y * w;
    const int64_t count = countBoardBytes(row, w);
    if (count == 0) {
      continue;
    }
    board.Pixels += count;
    board.MinY = board.MaxY < 0 ? y : board.MinY;
    board.MaxY = y;
    int64_t first = 0;
    while ((row[first] & BoardMasks::kBoard) == 0) {
      ++first;
    }
    int64_t last = w - 1;
    while ((row[last] & BoardMasks::kBoard) == 0) {
      --last;
    }
    board.MinX = std::min(board.MinX, first);
    board.MaxX = std::max(board.MaxX, last);
  }
  if (board.Pixels == 0) {
    board.MinX = 0;
  }
  return board;
}

BoardMasks ComputeBoardMasks(const gerber::Raster& img, double thicknessMM) {
  BoardMasks masks = masksOfFrame(img.Width(), img.Height());
  masks.Placement = img.Placement();
  if (img.Empty()) {
    return masks;
  }
  masks.Cells.resize(static_cast<size_t>(masks.Width * masks.Height));
  computeMasks(masks.Cells.data(), img.Row(0), masks.Width, masks.Height, thicknessMM,
               masks.Placement.PitchMM);
  return masks;
}

BoardMasks ComputeBoardMasks(gerber::Raster&& img, double thicknessMM) {
  BoardMasks masks = masksOfFrame(img.Width(), img.Height());
  masks.Placement = img.Placement();
  if (img.Empty()) {
    return masks;
  }
  masks.Cells = std::move(img).TakeBytes();
  computeMasks(masks.Cells.data(), masks.Cells.data(), masks.Width, masks.Height, thicknessMM,
               masks.Placement.PitchMM);
  return masks;
}

}  // namespace stencil
