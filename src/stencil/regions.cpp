/*
 * Traces connected openings by cutting each row into runs of non-zero bytes and joining touching
 * runs in a union-find forest held in the run list itself. Rows are fed in ascending order, since
 * a row is compared only with the one added just before it. A run's index is its identity, and
 * Find turns it into its region's first run.
 */
#include "stencil/regions.h"

#include <algorithm>
#include <string>

#include "raster/raster.h"
#include "stencil/byte_lanes.h"

namespace stencil {

int64_t RegionRunBudget(uint64_t heldBytes) {
  const auto memory = static_cast<uint64_t>(raster::MemoryLimitBytes());
  // Clamping keeps the unsigned subtraction from wrapping: held bytes at or over the limit give a
  // budget of 0.
  const uint64_t left = memory - std::min(heldBytes, memory);
  return static_cast<int64_t>(left / 4 / sizeof(RegionRun));
}

int64_t Regions::Find(int64_t i) {
  int64_t root = i;
  while (runs_[static_cast<size_t>(root)].Parent != root) {
    root = runs_[static_cast<size_t>(root)].Parent;
  }
  // Second pass points the whole path at the root, so later lookups are short.
  while (runs_[static_cast<size_t>(i)].Parent != root) {
    const int64_t up = runs_[static_cast<size_t>(i)].Parent;
    runs_[static_cast<size_t>(i)].Parent = root;
    i = up;
  }
  return root;
}

void Regions::unite(int64_t a, int64_t b) {
  a = Find(a);
  b = Find(b);
  // The older run stays the root, so a region's root is its first run.
  if (a < b) {
    runs_[static_cast<size_t>(b)].Parent = a;
  } else if (b < a) {
    runs_[static_cast<size_t>(a)].Parent = b;
  }
}

gerber::Expected<bool> Regions::AddRow(int64_t y, const uint8_t* row, int64_t w) {
  const bool follows = y == lastRow_ + 1;
  // After a gap in y the previous range is empty, so nothing joins across it.
  previousBegin_ = follows ? rowBegin_ : static_cast<int64_t>(runs_.size());
  rowBegin_ = static_cast<int64_t>(runs_.size());
  lastRow_ = y;
  for (int64_t x = lanes::SkipByte(row, 0, w, 0); x < w; x = lanes::SkipByte(row, x, w, 0)) {
    int64_t end = x + 1;
    while (end < w && row[end] != 0) {
      ++end;
    }
    // On failure, this row's earlier runs stay stored but unjoined.
    if (static_cast<int64_t>(runs_.size()) >= maxRuns_) {
      return gerber::Error{"the paste layer has more than " + std::to_string(maxRuns_) +
                           " runs of openings, more than memory allows to trace"};
    }
    const auto id = static_cast<int64_t>(runs_.size());
    runs_.push_back(RegionRun{x, end, y, id});
    x = end;
  }
  // Runs of the two rows touch when their columns overlap or meet at a corner.
  int64_t p = previousBegin_;
  for (int64_t c = rowBegin_; c < static_cast<int64_t>(runs_.size()); ++c) {
    const RegionRun cur = runs_[static_cast<size_t>(c)];
    // Strict, because ends are exclusive: [2,5) above [5,8) meets at a corner and joins. p stays
    // on a touching run, which may also reach the next one.
    while (p < rowBegin_ && runs_[static_cast<size_t>(p)].X1 < cur.X0) {
      ++p;
    }
    for (int64_t q = p; q < rowBegin_ && runs_[static_cast<size_t>(q)].X0 <= cur.X1; ++q) {
      unite(q, c);
    }
  }
  return true;
}

}  // namespace stencil
