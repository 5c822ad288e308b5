// The print prediction found the first, plain way: for every opening pixel
// the rows around it searched for the nearest pixel no opening's and the
// nearest of another opening. Tests compare the fast prediction to it.
#include "stencil/reference_printer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include "raster/parallel.h"

namespace testing_support {
namespace {

using stencil::BoardMasks;
using stencil::kBeadExtraMM;
using stencil::kClosedShare;
using stencil::kEdgeShare;
using stencil::kMinBeadShare;
using stencil::kMinFeatureShare;
using stencil::NozzleForecast;
using stencil::OpeningRun;
using stencil::OpeningSite;
using stencil::PrintFate;
using stencil::PrintPrediction;

// Per row of the search window: the index of the first run whose end lies
// beyond the column reached, advanced as the columns grow.
class RowCursor {
 public:
  RowCursor(const stencil::LabelledRuns& l, int64_t y, int64_t h) {
    if (y >= 0 && y < h) {
      first_ = l.RowStart[static_cast<size_t>(y)];
      end_ = l.RowStart[static_cast<size_t>(y) + 1];
    }
    at_ = first_;
  }

  // Horizontal distance from column x to the nearest pixel that is no
  // opening's (0 when x is none's).
  int64_t ToMaterial(const std::vector<OpeningRun>& runs, int64_t x) {
    advance(runs, x);
    if (at_ < end_ && runs[static_cast<size_t>(at_)].X0 <= x) {
      const OpeningRun& r = runs[static_cast<size_t>(at_)];
      return std::min(x - r.X0 + 1, r.X1 - x);
    }
    return 0;
  }

  // Horizontal distance from column x to the nearest pixel of an opening
  // other than `self`, or more than `reach` when none is that near.
  int64_t ToOther(const std::vector<OpeningRun>& runs, int64_t x, int64_t self, int64_t reach) {
    advance(runs, x);
    int64_t best = reach + 1;
    for (int64_t i = at_; i < end_; ++i) {
      const OpeningRun& r = runs[static_cast<size_t>(i)];
      const int64_t d = std::max<int64_t>(0, r.X0 - x);
      if (d >= best) {
        break;
      }
      if (r.Opening != self) {
        best = d;
        break;
      }
    }
    for (int64_t i = at_ - 1; i >= first_; --i) {
      const OpeningRun& r = runs[static_cast<size_t>(i)];
      const int64_t d = x - (r.X1 - 1);
      if (d >= best) {
        break;
      }
      if (r.Opening != self) {
        best = d;
        break;
      }
    }
    return best;
  }

 private:
  void advance(const std::vector<OpeningRun>& runs, int64_t x) {
    while (at_ < end_ && runs[static_cast<size_t>(at_)].X1 <= x) {
      ++at_;
    }
  }

  int64_t first_ = 0;
  int64_t end_ = 0;
  int64_t at_ = 0;
};

void atomicMin(std::atomic<int64_t>& a, int64_t v) {
  int64_t cur = a.load(std::memory_order_relaxed);
  while (v < cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

void atomicMax(std::atomic<int64_t>& a, int64_t v) {
  int64_t cur = a.load(std::memory_order_relaxed);
  while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

}  // namespace

PrintPrediction ReferencePredictPrint(const raster::Raster& paste, const BoardMasks* masks,
                                      double pitchMM, const std::vector<double>& nozzlesMM,
                                      bool keepRuns) {
  PrintPrediction out;
  out.PitchMM = pitchMM;
  if (paste.Empty() || !(pitchMM > 0) || (nozzlesMM.empty() && !keepRuns)) {
    return out;
  }
  // A run takes about 48 bytes while it is labelled; an eighth of the memory
  // is the most the prediction takes beside the mesher.
  const auto maxRuns = static_cast<size_t>(raster::MemoryLimitBytes() / 8 / 48);
  stencil::LabelledRuns l = stencil::LabelOpeningRuns(paste, masks, maxRuns);
  if (l.TooMany) {
    out.TooMany = true;
    return out;
  }
  const auto n = static_cast<size_t>(l.Openings);
  const int64_t h = paste.Height();
  const size_t nozzles = nozzlesMM.size();

  // In pixels: a pixel is covered when e + d - 1 < bead (its centre within
  // half a bead of the web's middle) and the web there, d - e, is printed.
  std::vector<double> bead(nozzles);
  std::vector<double> feature(nozzles);
  double widest = 0;
  for (size_t i = 0; i < nozzles; ++i) {
    bead[i] = (kMinBeadShare * nozzlesMM[i] + kBeadExtraMM) / pitchMM;
    feature[i] = kMinFeatureShare * nozzlesMM[i] / pitchMM;
    widest = std::max(widest, bead[i]);
  }
  // No pixel farther than this from another opening can be covered.
  const auto reach = nozzles == 0 ? 0 : static_cast<int64_t>(std::ceil(std::min(widest, 1e6))) + 2;

  std::vector<int64_t> area(n, 0);
  std::vector<double> sumX(n, 0);
  std::vector<double> sumY(n, 0);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t i = l.RowStart[static_cast<size_t>(y)]; i < l.RowStart[static_cast<size_t>(y) + 1];
         ++i) {
      const OpeningRun& r = l.Runs[static_cast<size_t>(i)];
      const auto o = static_cast<size_t>(r.Opening);
      const int64_t len = r.X1 - r.X0;
      area[o] += len;
      sumX[o] += static_cast<double>(r.X0 + r.X1) * 0.5 * static_cast<double>(len);
      sumY[o] += (static_cast<double>(y) + 0.5) * static_cast<double>(len);
    }
  }

  const int64_t far = (reach + 1) * (reach + 1);
  std::unique_ptr<std::atomic<int64_t>[]> lost(new std::atomic<int64_t>[n * nozzles]);
  std::unique_ptr<std::atomic<int64_t>[]> edges(new std::atomic<int64_t>[n]);
  std::unique_ptr<std::atomic<int64_t>[]> web2(new std::atomic<int64_t>[n]);
  std::unique_ptr<std::atomic<int64_t>[]> depth2(new std::atomic<int64_t>[n]);
  for (size_t i = 0; i < n * nozzles; ++i) {
    lost[i].store(0, std::memory_order_relaxed);
  }
  for (size_t i = 0; i < n; ++i) {
    web2[i].store(far, std::memory_order_relaxed);
    edges[i].store(0, std::memory_order_relaxed);
    depth2[i].store(0, std::memory_order_relaxed);
  }

  const int64_t blocks = nozzles == 0 ? 0 : raster::BlockCount(h, 64);
  std::vector<std::vector<OpeningRun>> covered(static_cast<size_t>(blocks));
  std::vector<std::vector<int64_t>> coveredRows(static_cast<size_t>(blocks));
  raster::ParallelFor(blocks, [&](int64_t b) {
    const int64_t y0 = raster::BlockStart(h, blocks, b);
    const int64_t y1 = raster::BlockStart(h, blocks, b + 1);
    std::vector<int64_t> counts(nozzles);
    for (int64_t y = y0; y < y1; ++y) {
      const int64_t r0 = l.RowStart[static_cast<size_t>(y)];
      const int64_t r1 = l.RowStart[static_cast<size_t>(y) + 1];
      if (r0 == r1) {
        continue;
      }
      // Cursors for rows y - reach … y + reach.
      std::vector<RowCursor> rows;
      rows.reserve(static_cast<size_t>(2 * reach + 1));
      for (int64_t dy = -reach; dy <= reach; ++dy) {
        rows.emplace_back(l, y + dy, h);
      }
      auto row = [&](int64_t dy) -> RowCursor& { return rows[static_cast<size_t>(dy + reach)]; };
      for (int64_t i = r0; i < r1; ++i) {
        const OpeningRun& run = l.Runs[static_cast<size_t>(i)];
        const auto o = static_cast<size_t>(run.Opening);
        std::fill(counts.begin(), counts.end(), 0);
        int64_t best2 = far;
        int64_t deepest2 = 0;
        int64_t edgePixels = 0;
        int64_t spanFrom = -1;
        for (int64_t x = run.X0; x < run.X1; ++x) {
          // e: to the nearest pixel no opening's, rows outward while nearer.
          int64_t m = std::min(x - run.X0 + 1, run.X1 - x);
          int64_t e2 = std::min(m * m, far);
          for (int64_t dy = 1; dy <= reach && dy * dy < e2; ++dy) {
            for (const int64_t s : {dy, -dy}) {
              const int64_t hm = row(s).ToMaterial(l.Runs, x);
              e2 = std::min(e2, dy * dy + hm * hm);
            }
          }
          deepest2 = std::max(deepest2, e2);
          edgePixels += e2 == 1 ? 1 : 0;
          const double e = std::sqrt(static_cast<double>(e2));
          // d: to the nearest pixel of another opening.
          bool isCovered = false;
          if (e < widest + 1) {
            int64_t d2 = far;
            for (int64_t dy = 0; dy <= reach && dy * dy < d2; ++dy) {
              for (const int64_t s : {dy, -dy}) {
                const int64_t hd = row(s).ToOther(l.Runs, x, run.Opening, reach);
                if (hd <= reach) {
                  d2 = std::min(d2, dy * dy + hd * hd);
                }
                if (dy == 0) {
                  break;
                }
              }
            }
            best2 = std::min(best2, d2);
            if (d2 < far) {
              const double d = std::sqrt(static_cast<double>(d2));
              for (size_t k = 0; k < nozzles; ++k) {
                if (e + d - 1 < bead[k] && d - e >= feature[k]) {
                  ++counts[k];
                  isCovered = isCovered || k == 0;
                }
              }
            }
          }
          if (keepRuns) {
            if (isCovered && spanFrom < 0) {
              spanFrom = x;
            } else if (!isCovered && spanFrom >= 0) {
              covered[static_cast<size_t>(b)].push_back({spanFrom, x, run.Opening});
              coveredRows[static_cast<size_t>(b)].push_back(y);
              spanFrom = -1;
            }
          }
        }
        if (keepRuns && spanFrom >= 0) {
          covered[static_cast<size_t>(b)].push_back({spanFrom, run.X1, run.Opening});
          coveredRows[static_cast<size_t>(b)].push_back(y);
        }
        for (size_t k = 0; k < nozzles; ++k) {
          if (counts[k] > 0) {
            lost[o * nozzles + k].fetch_add(counts[k], std::memory_order_relaxed);
          }
        }
        if (edgePixels > 0) {
          edges[o].fetch_add(edgePixels, std::memory_order_relaxed);
        }
        atomicMin(web2[o], best2);
        atomicMax(depth2[o], deepest2);
      }
    }
  });

  const stencil::PrintCounts counts{area,       sumX,         sumY, lost.get(), edges.get(),
                                    web2.get(), depth2.get(), far,  covered,    coveredRows};
  stencil::FinishPrediction(counts, nozzlesMM, pitchMM, keepRuns, l, out);
  return out;
}

}  // namespace testing_support
