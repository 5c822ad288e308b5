#include "stencil/masks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "raster/parallel.h"

namespace stencil {
namespace {

using Word = BoardMasks::Word;
constexpr int64_t kLanes = BoardMasks::kCellsPerWord;
static_assert(kLanes == 32);  // cell x is lane x & 31 of word x >> 5

// The masks are computed in place in the result's cells, each growth in two
// passes over the rows, one each way, that rewrite every cell by what the
// growth found. A cell is a two-bit lane of a word; between the steps it
// holds one of these states:
constexpr uint8_t kFilled = 0;   // flooded from the top-left pixel
constexpr uint8_t kBlocked = 1;  // within the gap-closing distance of the outline
constexpr uint8_t kFree = 2;     // neither (yet)
// Within a growth, seeds are 0 cells; after its first pass a cell is 0, or
// kNearSeed within the limit of a seed on that pass's side, or kFarSeed.
constexpr uint8_t kNearSeed = 1;
constexpr uint8_t kFarSeed = 2;

// Lane arithmetic: every helper works lane by lane, without carries between
// lanes. "Flags" have the low bit of each lane that holds.
constexpr Word kLowBits = BoardMasks::Filled(1);

// Flags of the lanes equal to v.
constexpr Word equalLanes(Word w, uint8_t v) {
  const Word d = w ^ BoardMasks::Filled(v);
  return ~(d | (d >> 1)) & kLowBits;
}

// Flags of the lanes other than 0.
constexpr Word nonzeroLanes(Word w) {
  return (w | (w >> 1)) & kLowBits;
}

// Flags to whole lanes.
constexpr Word spread(Word flags) {
  return flags | (flags << 1);
}

// Lanes [a, b) of a word, 0 <= a < b <= 32.
constexpr Word laneMask(int64_t a, int64_t b) {
  const Word below = b >= kLanes ? ~Word{0} : (Word{1} << (2 * b)) - 1;
  return below & (~Word{0} << (2 * a));
}

// The first cell of row[from, to) whose flags(word) bit is set, or `to`;
// four words at a time over the long stretches without one.
template <typename Flags>
int64_t findLane(const Word* row, int64_t from, int64_t to, Flags flags) {
  if (from >= to) {
    return to;
  }
  int64_t i = from >> 5;
  const int64_t last = (to - 1) >> 5;
  Word f = flags(row[i]) & (~Word{0} << (2 * (from & 31)));
  while (f == 0) {
    ++i;
    while (i + 3 <= last &&
           (flags(row[i]) | flags(row[i + 1]) | flags(row[i + 2]) | flags(row[i + 3])) == 0) {
      i += 4;
    }
    if (i > last) {
      return to;
    }
    f = flags(row[i]);
  }
  return std::min(to, i * kLanes + __builtin_ctzll(f) / 2);
}

// The last cell before `to` whose flags(word) bit is set, or -1.
template <typename Flags>
int64_t findLaneLeft(const Word* row, int64_t to, Flags flags) {
  while (to > 0) {
    const int64_t i = (to - 1) >> 5;
    const Word f = flags(row[i]) & laneMask(0, to - i * kLanes);
    if (f != 0) {
      return i * kLanes + (63 - __builtin_clzll(f)) / 2;
    }
    to = i * kLanes;
  }
  return -1;
}

// Sets the cells of row[from, to) to v.
void fillLanes(Word* row, int64_t from, int64_t to, uint8_t v) {
  const Word value = BoardMasks::Filled(v);
  while (from < to) {
    const int64_t i = from >> 5;
    const int64_t end = std::min(to, (i + 1) * kLanes);
    const Word m = laneMask(from - i * kLanes, end - i * kLanes);
    row[i] = (row[i] & ~m) | (value & m);
    from = end;
  }
}

// Row bits of 32 pixels (bit k) to flags (lane k).
constexpr Word spreadBits(uint32_t bits) {
  Word v = bits;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFULL;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFULL;
  v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0FULL;
  v = (v | (v << 2)) & 0x3333333333333333ULL;
  v = (v | (v << 1)) & kLowBits;
  return v;
}

// What every cell becomes at the end of a growth, by what it is then.
struct Outcome {
  uint8_t Seed;
  uint8_t Reached;  // within the limit of a seed, not a seed
  uint8_t Far;
};

// One pass of a growth from the 0 cells by `limit` steps of city-block
// distance, row by row in either direction. The distance to the nearest seed
// is the smaller of two one-sided distances: to the seeds in rows at or above
// a pixel, and to those at or below it; the down pass finds the pixels within
// the limit by the first, the up pass by the second. Each carries the row's
// vertical distances h: per column, the rows since the last seed (0 at a
// seed), saturated at limit + 1, as runs of equal h (an outline gives few). A
// pixel is within the limit when some column x' has h(x') + |x - x'| <= limit:
// a run reaches limit - h beyond its ends. Every pass costs the same whatever
// the limit: a word per 32 pixels to find the seeds and rewrite the row, and
// a few steps per run.
class Pass {
 public:
  // No distance in a w × h raster exceeds w + h - 2, nor needs a larger limit.
  Pass(int64_t w, int64_t h, int64_t limit)
      : w_(w), limit_(std::min(limit, std::max<int64_t>(w + h - 2, 0))), cap_(limit_ + 1) {
    runs_.push_back(Run{w, cap_, 0});
  }

  // The limit, at most the frame's w + h - 2. The runs after a row depend on
  // the rows before it only through the `limit` rows nearest it: h saturates
  // at limit + 1, which every older row leaves it at.
  int64_t Limit() const { return limit_; }

  // Advances to the next row without rewriting it.
  void Advance(const Word* row) { advance(row); }

  // Advances to the next row and rewrites it: 0 cells (the seeds) become
  // `o.Seed`, the others `o.Reached` within the limit and `o.Far` beyond it;
  // with `nearCounts` a kNearSeed cell counts as within the limit.
  void Step(Word* row, Outcome o, bool nearCounts) {
    advance(row);
    // Reached from the left: up to the farthest reach of the runs so far.
    int64_t right = -1;  // exclusive end of the reach
    int64_t start = 0;
    for (const Run& r : runs_) {
      if (r.H <= limit_) {
        right = std::max(right, r.End + limit_ - r.H);
      }
      const int64_t reachedTo = std::clamp(right, start, r.End);
      if (reachedTo >= r.ReachedFrom) {
        mapSpan(row, start, r.End, o, true, nearCounts);
      } else {
        mapSpan(row, start, reachedTo, o, true, nearCounts);
        mapSpan(row, reachedTo, r.ReachedFrom, o, false, nearCounts);
        mapSpan(row, r.ReachedFrom, r.End, o, true, nearCounts);
      }
      start = r.End;
    }
  }

 private:
  // A run starts where the one before it ends (the first at 0).
  struct Run {
    int64_t End;  // exclusive
    int64_t H;
    int64_t ReachedFrom;  // reached from the right: [ReachedFrom, End)
  };

  void push(int64_t start, int64_t end, int64_t h) {
    if (start >= end) {
      return;
    }
    if (!next_.empty() && next_.back().H == h) {
      next_.back().End = end;
    } else {
      next_.push_back(Run{end, h, end});
    }
  }

  // The first 0 cell in row[from, to), or `to`.
  static int64_t findZero(const Word* row, int64_t from, int64_t to) {
    return findLane(row, from, to, [](Word w) { return equalLanes(w, 0); });
  }

  // The first cell other than 0 in row[from, to), or `to`.
  static int64_t skipZeros(const Word* row, int64_t from, int64_t to) {
    return findLane(row, from, to, nonzeroLanes);
  }

  // The runs of the row below (or above): h + 1, 0 at the row's seeds.
  void advance(const Word* row) {
    next_.clear();
    int64_t seed = findZero(row, 0, w_);
    int64_t seedEnd = seed < w_ ? skipZeros(row, seed, w_) : w_;
    int64_t runStart = 0;
    for (const Run& r : runs_) {
      const int64_t h = std::min(r.H + 1, cap_);
      int64_t x = runStart;
      runStart = r.End;
      for (; x < r.End;) {
        if (seed >= r.End) {
          push(x, r.End, h);
          break;
        }
        push(x, seed, h);
        const int64_t to = std::min(seedEnd, r.End);
        push(std::max(x, seed), to, 0);
        x = to;
        if (to == seedEnd) {
          seed = findZero(row, seedEnd, w_);
          seedEnd = seed < w_ ? skipZeros(row, seed, w_) : w_;
        }
      }
    }
    runs_.swap(next_);
    // Reached from the right: down to the farthest reach of the runs so far.
    int64_t left = w_;
    for (size_t i = runs_.size(); i-- > 0;) {
      Run& r = runs_[i];
      const int64_t start = i == 0 ? 0 : runs_[i - 1].End;
      if (r.H <= limit_) {
        left = std::min(left, start - (limit_ - r.H));
      }
      r.ReachedFrom = std::clamp(left, start, r.End);
    }
  }

  // Rewrites row[from, to) a word at a time; rows are mostly long runs of
  // equal words, so the last word's result is remembered.
  static void mapSpan(Word* row, int64_t from, int64_t to, Outcome o, bool reached,
                      bool nearCounts) {
    const Word seed = BoardMasks::Filled(o.Seed);
    const Word near = BoardMasks::Filled(o.Reached);
    const Word far = BoardMasks::Filled(o.Far);
    auto map = [&](Word v) {
      const Word isSeed = spread(equalLanes(v, 0));
      const Word within =
          reached ? ~Word{0} : (nearCounts ? spread(equalLanes(v, kNearSeed)) : Word{0});
      return (seed & isSeed) | (near & within & ~isSeed) | (far & ~within & ~isSeed);
    };
    Word lastIn = 0;
    Word lastOut = map(0);
    while (from < to) {
      const int64_t i = from >> 5;
      const int64_t end = std::min(to, (i + 1) * kLanes);
      const Word v = row[i];
      if (v != lastIn) {
        lastIn = v;
        lastOut = map(v);
      }
      if (end - from == kLanes) {
        row[i] = lastOut;
      } else {
        const Word m = laneMask(from - i * kLanes, end - i * kLanes);
        row[i] = (v & ~m) | (lastOut & m);
      }
      from = end;
    }
  }

  int64_t w_;
  int64_t limit_;
  int64_t cap_;
  std::vector<Run> runs_;
  std::vector<Run> next_;
};

// Fills with kFilled the 4-connected region of kFree cells holding pixel 0,
// if pixel 0 is kFree. Scanline flood: each stacked entry is the start index
// of a filled span whose rows above and below remain to be scanned. A filled
// span is a whole maximal run of free pixels, so it ends where its kFilled
// cells end.
void FloodFromTopLeft(Word* cells, int64_t stride, int64_t w, int64_t h) {
  if (BoardMasks::CellOf(cells, 0) != kFree) {
    return;
  }
  const auto isFree = [](Word v) { return equalLanes(v, kFree); };
  const auto notFree = [](Word v) { return ~equalLanes(v, kFree) & kLowBits; };
  std::vector<int64_t> pending;
  auto fillSpanAt = [&](int64_t y, int64_t x) {
    Word* row = cells + y * stride;
    const int64_t start = findLaneLeft(row, x, notFree) + 1;
    const int64_t end = findLane(row, x, w, notFree);
    fillLanes(row, start, end, kFilled);
    pending.push_back(y * w + start);
    return end;
  };
  fillSpanAt(0, 0);
  while (!pending.empty()) {
    const int64_t first = pending.back();
    pending.pop_back();
    const int64_t y = first / w;
    const int64_t start = first % w;
    const int64_t end = findLane(cells + y * stride, start, w, nonzeroLanes);
    for (const int64_t ny : {y + 1, y - 1}) {
      if (ny < 0 || ny >= h) {
        continue;
      }
      const Word* next = cells + ny * stride;
      for (int64_t x = findLane(next, start, end, isFree); x < end;
           x = findLane(next, x, end, isFree)) {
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

// One pass of a growth: its limit and what it makes of the cells.
struct Growth {
  int64_t Limit;
  Outcome Out;
  bool NearCounts;
};

// No bands of fewer rows: a pass costs a little per row whatever its length.
constexpr int64_t kMinBandRows = 64;

// The bands that a pass over h rows is cut into, whose warm-up is
// `warmUpRows` rows: up to one per free thread (one with a single thread),
// each at least four times its warm-up.
int64_t bandCount(int64_t h, int64_t warmUpRows, int64_t threads) {
  const int64_t rows = std::max(kMinBandRows, 4 * (warmUpRows + 1));
  return std::clamp<int64_t>(h / rows, 1, threads);
}

// Runs the passes of `growths` over the rows of the w × h frame at `cells`,
// down or up, together: on each row in turn, each rewrites the row before
// the next one reads it. With `seed` (other than nullptr), seed(y, row)
// first writes the first pass's input for row y into `row`; with `done`,
// done(y, row) is called once every pass has rewritten row y (on the
// thread of its band).
//
// When the frame is tall enough for its limit, a pass runs on several
// threads in bands of rows. A pass's runs at a band's first row follow from
// the `Limit()` rows before it alone, so each band first advances a fresh
// pass over those rows, reading only, all bands at once; then all bands
// rewrite their own rows at once. A band that starts within `Limit()` rows
// of the frame's first row starts fresh there, as the whole pass does. The
// cells are the same whatever the bands. Passes of which one runs in bands
// run one after the other; together they run on one thread.
template <typename Seed, typename Done>
void growRows(Word* cells, int64_t stride, int64_t w, int64_t h, bool down,
              const std::vector<Growth>& growths, const Seed& seed, const Done& done) {
  constexpr bool kSeeded = !std::is_same_v<Seed, std::nullptr_t>;
  constexpr bool kDone = !std::is_same_v<Done, std::nullptr_t>;
  std::vector<Pass> first;
  first.reserve(growths.size());
  const int64_t threads = raster::FreeThreads();
  int64_t bands = 1;
  for (const Growth& g : growths) {
    first.emplace_back(w, h, g.Limit);
    bands = std::max(bands, bandCount(h, first.back().Limit(), threads));
  }
  if (growths.size() > 1 && bands > 1) {
    first.clear();
    growRows(cells, stride, w, h, down, {growths[0]}, seed, nullptr);
    for (size_t j = 1; j + 1 < growths.size(); ++j) {
      growRows(cells, stride, w, h, down, {growths[j]}, nullptr, nullptr);
    }
    growRows(cells, stride, w, h, down, {growths.back()}, nullptr, done);
    return;
  }
  auto yOf = [&](int64_t k) { return down ? k : h - 1 - k; };
  // Rewrites the rows [from, to) in the passes' order.
  auto rewrite = [&](std::vector<Pass>& passes, int64_t from, int64_t to) {
    for (int64_t k = from; k < to; ++k) {
      const int64_t y = yOf(k);
      Word* row = cells + y * stride;
      if constexpr (kSeeded) {
        seed(y, row);
      }
      for (size_t j = 0; j < passes.size(); ++j) {
        passes[j].Step(row, growths[j].Out, growths[j].NearCounts);
      }
      if constexpr (kDone) {
        done(y, row);
      }
    }
  };
  if (bands == 1) {
    rewrite(first, 0, h);
    return;
  }
  // One pass in bands.
  const Growth& g = growths[0];
  const int64_t warmUp = first[0].Limit();
  std::vector<Pass> atStart;
  atStart.reserve(static_cast<size_t>(bands));
  atStart.push_back(std::move(first[0]));
  for (int64_t b = 1; b < bands; ++b) {
    atStart.emplace_back(w, h, g.Limit);
  }
  raster::ParallelFor(bands - 1, [&](int64_t task) {
    const int64_t start = raster::BlockStart(h, bands, task + 1);
    Pass& pass = atStart[static_cast<size_t>(task + 1)];
    std::vector<Word> scratch(kSeeded ? static_cast<size_t>(stride) : 0);
    for (int64_t k = std::max<int64_t>(start - warmUp, 0); k < start; ++k) {
      if constexpr (kSeeded) {
        seed(yOf(k), scratch.data());
        pass.Advance(scratch.data());
      } else {
        pass.Advance(cells + yOf(k) * stride);
      }
    }
  });
  raster::ParallelFor(bands, [&](int64_t b) {
    std::vector<Pass> mine;
    mine.push_back(std::move(atStart[static_cast<size_t>(b)]));
    rewrite(mine, raster::BlockStart(h, bands, b), raster::BlockStart(h, bands, b + 1));
  });
}

void growRows(Word* cells, int64_t stride, int64_t w, int64_t h, bool down,
              const std::vector<Growth>& growths) {
  growRows(cells, stride, w, h, down, growths, nullptr, nullptr);
}

// The set bits of v (a call of the library's without a popcount instruction).
int64_t popcount(Word v) {
  v = v - ((v >> 1) & kLowBits);
  v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int64_t>((v * 0x0101010101010101ULL) >> 56);
}

// The board cells among row[0, w): the high bit of each lane, 32 at a time.
int64_t countBoardCells(const Word* row, int64_t w) {
  static_assert(BoardMasks::kBoard == 2);
  int64_t count = 0;
  for (int64_t i = 0; i < BoardMasks::RowWords(w); ++i) {
    count += popcount(row[i] & ~kLowBits);
  }
  return count;
}

// The board pixels of one row of the masks: how many, the first and the last.
struct RowBoard {
  int64_t Count = 0;
  int64_t First = 0;
  int64_t Last = -1;
};

RowBoard measureRow(const Word* row, int64_t w) {
  RowBoard r;
  r.Count = countBoardCells(row, w);
  if (r.Count > 0) {
    const auto board = [](Word v) { return (v >> 1) & kLowBits; };
    r.First = findLane(row, 0, w, board);
    r.Last = findLaneLeft(row, w, board);
  }
  return r;
}

// The board of a frame w wide whose rows measured `rows`, joined in row
// order: integer counts and bounds, the same whatever measured them.
BoardMeasure joinRows(const std::vector<RowBoard>& rows, int64_t w) {
  BoardMeasure board;
  board.MinX = w;
  for (size_t y = 0; y < rows.size(); ++y) {
    const RowBoard& r = rows[y];
    if (r.Count == 0) {
      continue;
    }
    board.Pixels += r.Count;
    board.MinY = board.MaxY < 0 ? static_cast<int64_t>(y) : board.MinY;
    board.MaxY = static_cast<int64_t>(y);
    board.MinX = std::min(board.MinX, r.First);
    board.MaxX = std::max(board.MaxX, r.Last);
  }
  if (board.Pixels == 0) {
    board.MinX = 0;
  }
  return board;
}

// The masks of the outline raster's w × h frame into `cells` (rows of
// `stride` words), whose words are all written before they are read, and
// their board, measured as the last pass leaves each row.
BoardMeasure computeMasks(Word* cells, int64_t stride, const raster::Raster& outline, int64_t w,
                          int64_t h, double thicknessMM, double pixelToMM) {
  // No growth reaches further than the raster's width plus height.
  const int64_t gapPixels = PixelCount(kGapClosingMM / pixelToMM, w + h);
  const int64_t thicknessPixels = PixelCount(thicknessMM / pixelToMM, w + h);
  const Outcome firstPass{0, kNearSeed, kFarSeed};

  // The outline grown by the gap-closing distance blocks the flood. The
  // outline pixels (the white ones) are the seeds, 0; the others kFarSeed;
  // the lanes past the width 0.
  const Word lastWord = w % kLanes == 0 ? ~Word{0} : laneMask(0, w % kLanes);
  auto seedOutline = [&](int64_t y, Word* row) {
    const raster::RowBits* src = outline.Bits(y);
    for (int64_t i = 0; i < stride; ++i) {
      const auto bits = static_cast<uint32_t>(src[i / 2] >> (32 * (i % 2)));
      static_assert(kFarSeed == 2);
      row[i] = spreadBits(~bits) << 1;
    }
    row[stride - 1] &= lastWord;
  };
  // Each growth's passes in their own call: their rows of runs go when it ends.
  const Growth outlineDown{gapPixels, firstPass, false};
  const Growth outlineUp{gapPixels, Outcome{kBlocked, kBlocked, kFree}, true};
  growRows(
      cells, stride, w, h, true, {outlineDown}, [&](int64_t y, Word* dst) { seedOutline(y, dst); },
      nullptr);
  growRows(cells, stride, w, h, false, {outlineUp});

  // The outside: the top-left pixel's region among the pixels not grown into.
  FloodFromTopLeft(cells, stride, w, h);

  // The outside (kFilled, 0) grown back; what it does not reach is the board,
  // which seeds the wall's growth. The outside's up pass and the wall's first
  // pass run together, row by row; the wall's second pass runs down.
  const Growth outsideDown{gapPixels, firstPass, false};
  const Growth outsideUp{gapPixels, Outcome{kFarSeed, kFarSeed, 0}, true};  // the board: 0
  const Growth wallUp{thicknessPixels, firstPass, false};
  const Growth wallDown{thicknessPixels, Outcome{BoardMasks::kBoard, BoardMasks::kWall, 0}, true};
  growRows(cells, stride, w, h, true, {outsideDown});
  growRows(cells, stride, w, h, false, {outsideUp, wallUp});
  std::vector<RowBoard> rows(static_cast<size_t>(h));
  growRows(cells, stride, w, h, true, {wallDown}, nullptr,
           [&](int64_t y, const Word* row) { rows[static_cast<size_t>(y)] = measureRow(row, w); });
  return joinRows(rows, w);
}

BoardMasks masksOfFrame(int64_t w, int64_t h) {
  BoardMasks masks;
  masks.Width = w;
  masks.Height = h;
  masks.Stride = BoardMasks::RowWords(w);
  return masks;
}

}  // namespace

BoardMasks BoardMasks::Blank(int64_t width, int64_t height) {
  BoardMasks masks = masksOfFrame(width, height);
  masks.Cells.assign(static_cast<size_t>(masks.Stride * height), 0);
  return masks;
}

void BoardMasks::ReadRow(int64_t y, uint8_t* out) const {
  for (int64_t x = 0; x < Width; ++x) {
    out[x] = Cell(x, y);
  }
}

void BoardMasks::WriteRow(int64_t y, const uint8_t* in) {
  Word* row = Row(y);
  for (int64_t i = 0; i < Stride; ++i) {
    Word word = 0;
    for (int64_t k = 0; k < kCellsPerWord && i * kCellsPerWord + k < Width; ++k) {
      word |= Word{in[i * kCellsPerWord + k] & 3u} << (2 * k);
    }
    row[i] = word;
  }
}

int64_t FindBoardCell(const BoardMasks::Word* row, int64_t from, int64_t to, bool board) {
  if (board) {
    return findLane(row, from, to, [](Word v) { return (v >> 1) & kLowBits; });
  }
  return findLane(row, from, to, [](Word v) { return ~(v >> 1) & kLowBits; });
}

BoardMeasure MeasureBoard(const BoardMasks& masks) {
  const int64_t w = masks.Width;
  const int64_t h = masks.Height;
  // A frame of no columns has no board in any row, however many rows it has.
  if (w <= 0 || h <= 0) {
    return BoardMeasure{};
  }
  // Rows in blocks, measured side by side, then joined as the masks' last
  // pass joins them.
  const int64_t blocks = raster::BlockCount(h, std::max<int64_t>(1, (int64_t{1} << 20) / w));
  std::vector<RowBoard> rows(static_cast<size_t>(h));
  raster::ParallelFor(blocks, [&](int64_t b) {
    for (int64_t y = raster::BlockStart(h, blocks, b); y < raster::BlockStart(h, blocks, b + 1);
         ++y) {
      rows[static_cast<size_t>(y)] = measureRow(masks.Row(y), w);
    }
  });
  return joinRows(rows, w);
}

BoardMasks ComputeBoardMasks(const raster::Raster& img, double thicknessMM, BoardMeasure* board) {
  BoardMasks masks = masksOfFrame(img.Width(), img.Height());
  masks.Placement = img.Placement();
  if (img.Empty()) {
    if (board != nullptr) {
      *board = BoardMeasure{};
    }
    return masks;
  }
  // Left as allocated: the first growth writes every word before any is read.
  masks.Cells.resize(static_cast<size_t>(masks.Stride * masks.Height));
  const BoardMeasure measured = computeMasks(masks.Cells.data(), masks.Stride, img, masks.Width,
                                             masks.Height, thicknessMM, masks.Placement.PitchMM);
  if (board != nullptr) {
    *board = measured;
  }
  return masks;
}

BoardMasks ComputeBoardMasks(raster::Raster&& img, double thicknessMM, BoardMeasure* board) {
  const raster::Raster outline = std::move(img);
  return ComputeBoardMasks(outline, thicknessMM, board);
}

}  // namespace stencil
