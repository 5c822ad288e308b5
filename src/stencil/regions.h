// Connected regions of a bi-level image, found row by row as runs of set
// pixels joined by union-find. Pixels that touch at a side or a corner belong
// to one region (8-connected), as the stencil sheet around them leaves one hole.
#pragma once

#include <cstdint>
#include <vector>

#include "gerber/error.h"

namespace stencil {

struct RegionRun {
  int64_t X0 = 0;  // columns [X0, X1) of row Row
  int64_t X1 = 0;
  int64_t Row = 0;
  int64_t Parent = 0;  // union-find link; a region's root points to itself
};

class Regions {
 public:
  // At most `maxRuns` runs are held; beyond that AddRow fails.
  explicit Regions(int64_t maxRuns) : maxRuns_(maxRuns) {}

  // Adds the runs of nonzero bytes of row y (rows in increasing order, w bytes
  // each) and joins them with the runs of the previous row they touch. An error
  // when the runs would exceed the limit.
  gerber::Expected<bool> AddRow(int64_t y, const uint8_t* row, int64_t w);

  // The root run of run i's region.
  int64_t Find(int64_t i);

  const std::vector<RegionRun>& Runs() const { return runs_; }
  // Runs of the row added last: [LastRowBegin(), Runs().size()).
  int64_t LastRowBegin() const { return rowBegin_; }
  // Runs of the row added before it: [PreviousRowBegin(), LastRowBegin()).
  int64_t PreviousRowBegin() const { return previousBegin_; }

 private:
  void unite(int64_t a, int64_t b);

  int64_t maxRuns_;
  std::vector<RegionRun> runs_;
  int64_t previousBegin_ = 0;
  int64_t rowBegin_ = 0;
  int64_t lastRow_ = -2;
};

// The most runs a region search may hold beside `heldBytes` of frames: a
// quarter of the memory left.
int64_t RegionRunBudget(uint64_t heldBytes);

}  // namespace stencil
