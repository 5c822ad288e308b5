#include "stencil/printer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>

#include "raster/parallel.h"

namespace stencil {
namespace {

int64_t findRoot(std::vector<int64_t>& parent, int64_t i) {
  while (parent[static_cast<size_t>(i)] != i) {
    parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
    i = parent[static_cast<size_t>(i)];
  }
  return i;
}

}  // namespace

LabelledRuns LabelOpeningRuns(const raster::Raster& paste, const BoardMasks* masks,
                              size_t maxRuns) {
  LabelledRuns out;
  const int64_t w = paste.Width();
  const int64_t h = paste.Height();
  out.RowStart.assign(static_cast<size_t>(h) + 1, 0);
  std::vector<int64_t> parent;
  for (int64_t y = 0; y < h; ++y) {
    out.RowStart[static_cast<size_t>(y)] = static_cast<int64_t>(out.Runs.size());
    int64_t limit = w;
    const BoardMasks::Word* cells = nullptr;
    if (masks != nullptr) {
      limit = y < masks->Height ? std::min(w, masks->Width) : 0;
      if (limit > 0) {
        cells = masks->Row(y);
      }
    }
    const raster::RowBits* src = paste.Bits(y);
    auto add = [&](int64_t x0, int64_t x1) {
      const auto id = static_cast<int64_t>(out.Runs.size());
      out.Runs.push_back({x0, x1, id});
      parent.push_back(id);
    };
    for (int64_t x = limit > 0 ? raster::NextWhite(src, 0, limit) : limit; x < limit;) {
      const int64_t end = raster::NextBlack(src, x, limit);
      if (cells == nullptr) {
        add(x, end);
      } else {
        for (int64_t u = FindBoardCell(cells, x, end, true); u < end;
             u = FindBoardCell(cells, u, end, true)) {
          const int64_t v = FindBoardCell(cells, u, end, false);
          add(u, v);
          u = v;
        }
      }
      x = raster::NextWhite(src, end, limit);
    }
    if (out.Runs.size() > maxRuns) {
      out.TooMany = true;
      return out;
    }
    // Join with the row above; the root is the run that comes first.
    if (y > 0) {
      size_t p = static_cast<size_t>(out.RowStart[static_cast<size_t>(y - 1)]);
      const auto prevEnd = static_cast<size_t>(out.RowStart[static_cast<size_t>(y)]);
      for (size_t c = prevEnd; c < out.Runs.size(); ++c) {
        while (p < prevEnd && out.Runs[p].X1 < out.Runs[c].X0) {
          ++p;
        }
        for (size_t q = p; q < prevEnd && out.Runs[q].X0 <= out.Runs[c].X1; ++q) {
          const int64_t a = findRoot(parent, static_cast<int64_t>(q));
          const int64_t b = findRoot(parent, static_cast<int64_t>(c));
          if (a != b) {
            parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
          }
        }
      }
    }
  }
  out.RowStart[static_cast<size_t>(h)] = static_cast<int64_t>(out.Runs.size());
  std::vector<int64_t> number(out.Runs.size(), -1);
  for (size_t i = 0; i < out.Runs.size(); ++i) {
    const auto root = static_cast<size_t>(findRoot(parent, static_cast<int64_t>(i)));
    if (number[root] < 0) {
      number[root] = out.Openings++;
    }
    out.Runs[i].Opening = number[root];
  }
  return out;
}

namespace {

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The lower envelope of the parabolas (x - at[i])² + f[i], i < m (at
// increasing, m > 0), at each x of [x0, x1) into out[x - x0], read as `far`
// where it is at least that (no parabola nearer than `cap` columns).
void lowerEnvelopeWide(const int64_t* at, const int64_t* f, int64_t m, int64_t x0, int64_t x1,
                       int64_t cap, int64_t far, int64_t* out, int64_t* v, int64_t* z) {
  // z[k]: the first column at which parabola v[k] lies below v[k - 1]. The
  // first column x where parabola q lies below a is floor(N / 2dx) + 1 with
  // N = f[q] - f[a] + dx (at[q] + at[a]); taken apart so that nothing
  // overflows.
  int64_t top = 0;
  v[0] = 0;
  z[0] = std::numeric_limits<int64_t>::min();
  for (int64_t q = 1; q < m; ++q) {
    for (;;) {
      const int64_t a = v[top];
      const int64_t dx = at[q] - at[a];
      const int64_t df = f[q] - f[a];
      const int64_t sum = at[q] + at[a];
      const int64_t q1 = floorDiv(df, 2 * dx);
      const int64_t r1 = df - q1 * 2 * dx;
      const int64_t half = sum >> 1;  // floor(sum / 2)
      const int64_t s = q1 + half + (sum - 2 * half != 0 && r1 + dx >= 2 * dx ? 1 : 0) + 1;
      if (top > 0 && s <= z[top]) {
        --top;
        continue;
      }
      ++top;
      v[top] = q;
      z[top] = s;
      break;
    }
  }
  int64_t j = 0;
  for (int64_t x = x0; x < x1; ++x) {
    while (j < top && z[j + 1] <= x) {
      ++j;
    }
    const int64_t dx = x - at[v[j]];
    out[x - x0] = dx > cap || dx < -cap ? far : std::min(far, dx * dx + f[v[j]]);
  }
}

// The same envelope without a division: parabola q replaces the stack's
// top a when it crosses a no later than a crossed the one before (compared
// as fractions, multiplied out), and each x moves on to the next parabola
// while that one lies strictly below. Taken relative to at[0], the products
// stay within 64 bits while the columns span less than 2^19 and every f is
// at most `cap`², which is cap ≤ 2^20; wider ones go the way above.
void lowerEnvelope(const int64_t* at, const int64_t* f, int64_t m, int64_t x0, int64_t x1,
                   int64_t cap, int64_t far, int64_t* out, int64_t* v, int64_t* z) {
  const int64_t origin = at[0];
  if (at[m - 1] - origin >= (int64_t{1} << 19) || cap > (int64_t{1} << 20) ||
      x1 - origin > (int64_t{1} << 19) || origin - x0 > (int64_t{1} << 19)) {
    lowerEnvelopeWide(at, f, m, x0, x1, cap, far, out, v, z);
    return;
  }
  // num[k]: the crossing of v[k] with v[k - 1] lies at num[k] / 2dx, dx
  // their columns' distance.
  int64_t* num = z;
  int64_t top = 0;
  v[0] = 0;
  for (int64_t q = 1; q < m; ++q) {
    const int64_t aq = at[q] - origin;
    const int64_t fq = f[q];
    for (;;) {
      const int64_t a = v[top];
      const int64_t aa = at[a] - origin;
      const int64_t dx = aq - aa;
      const int64_t nq = fq - f[a] + dx * (aq + aa);
      if (top > 0) {
        const int64_t p = v[top - 1];
        const int64_t dxp = aa - (at[p] - origin);
        // q crosses a at nq / 2dx; a crossed p at num[top] / 2dxp.
        if (nq * dxp <= num[top] * dx) {
          --top;
          continue;
        }
      }
      ++top;
      v[top] = q;
      num[top] = nq;
      break;
    }
  }
  int64_t j = 0;
  for (int64_t x = x0; x < x1; ++x) {
    const int64_t dx = x - at[v[j]];
    int64_t best = dx * dx + f[v[j]];
    while (j < top) {
      const int64_t dn = x - at[v[j + 1]];
      const int64_t next = dn * dn + f[v[j + 1]];
      if (next >= best) {
        break;
      }
      best = next;
      ++j;
    }
    out[x - x0] = std::min(far, best);
  }
}

// Per column, what a sweep along the rows has passed: the row where the
// column's current streak of opening pixels began, the row and opening of
// the nearest opening pixel, and the row of the nearest of any other
// opening. One array per field, so that noting a run's columns goes by
// whole vectors, and in 32 bits where the rows and openings fit.
template <typename T>
struct ColumnSeen {
  using Value = T;
  std::vector<T> StreakFrom, Row1, Label1, Row2;

  void Resize(size_t columns) {
    for (auto* v : {&StreakFrom, &Row1, &Label1, &Row2}) {
      v->resize(columns);
    }
  }
  void Reset(T none) {
    std::fill(StreakFrom.begin(), StreakFrom.end(), 0);
    std::fill(Row1.begin(), Row1.end(), none);
    std::fill(Label1.begin(), Label1.end(), -1);
    std::fill(Row2.begin(), Row2.end(), none);
  }
};

// One block's working memory, reused by the blocks a thread runs after it.
struct Scratch {
  ColumnSeen<int32_t> Seen32;
  ColumnSeen<int64_t> Seen64;
  std::vector<int64_t> At, F, V, Z;     // an envelope's parabolas and stacks
  std::vector<int64_t> E, D;            // one run's squared distances
  std::vector<int64_t> EBelow, DBelow;  // the block's pixels' from the rows below
  std::vector<int64_t> Offset;          // of each run's first pixel in them
  std::vector<int64_t> Counts;
  std::vector<int64_t> Streaks;  // per run of a row: its columns' first and last streak start
};

// An opening's bounding box, columns [X0, X1) of rows [Y0, Y1).
struct Box {
  int64_t X0 = std::numeric_limits<int64_t>::max();
  int64_t X1 = 0;
  int64_t Y0 = std::numeric_limits<int64_t>::max();
  int64_t Y1 = 0;
};

// Per box, 1 when another box comes within `reach` pixels of it along both
// axes (then a pixel of the other may lie that near), found through a grid of
// cells; 1 for all when the boxes overlap too much for the grid to pay.
std::vector<char> openingsNearOthers(const std::vector<Box>& boxes, int64_t w, int64_t h,
                                     int64_t reach) {
  const size_t n = boxes.size();
  std::vector<char> near(n, 0);
  const int64_t cell = std::max<int64_t>(64, 2 * reach);
  const int64_t gw = (w + cell - 1) / cell;
  const int64_t gh = (h + cell - 1) / cell;
  const auto budget = static_cast<int64_t>(16 * n) + (int64_t{1} << 20);
  if (gh > budget / std::max<int64_t>(gw, 1)) {
    near.assign(n, 1);
    return near;
  }
  // Each box in the cells it covers, counted first, then listed per cell.
  std::vector<int64_t> start(static_cast<size_t>(gw * gh) + 1, 0);
  int64_t entries = 0;
  for (const Box& b : boxes) {
    const int64_t cells =
        ((b.X1 - 1) / cell - b.X0 / cell + 1) * ((b.Y1 - 1) / cell - b.Y0 / cell + 1);
    entries += cells;
    if (entries > budget) {
      near.assign(n, 1);
      return near;
    }
    for (int64_t cy = b.Y0 / cell; cy <= (b.Y1 - 1) / cell; ++cy) {
      for (int64_t cx = b.X0 / cell; cx <= (b.X1 - 1) / cell; ++cx) {
        ++start[static_cast<size_t>(cy * gw + cx) + 1];
      }
    }
  }
  for (size_t c = 1; c < start.size(); ++c) {
    start[c] += start[c - 1];
  }
  std::vector<int64_t> fill(start.begin(), start.end() - 1);
  std::vector<int64_t> listed(static_cast<size_t>(entries));
  for (size_t o = 0; o < n; ++o) {
    const Box& b = boxes[o];
    for (int64_t cy = b.Y0 / cell; cy <= (b.Y1 - 1) / cell; ++cy) {
      for (int64_t cx = b.X0 / cell; cx <= (b.X1 - 1) / cell; ++cx) {
        listed[static_cast<size_t>(fill[static_cast<size_t>(cy * gw + cx)]++)] =
            static_cast<int64_t>(o);
      }
    }
  }
  int64_t tests = 0;
  for (size_t o = 0; o < n && tests <= budget * 4; ++o) {
    if (near[o] != 0) {
      continue;
    }
    const Box& b = boxes[o];
    const int64_t cx0 = std::max<int64_t>(0, b.X0 - reach) / cell;
    const int64_t cx1 = std::min(w - 1, b.X1 - 1 + reach) / cell;
    const int64_t cy0 = std::max<int64_t>(0, b.Y0 - reach) / cell;
    const int64_t cy1 = std::min(h - 1, b.Y1 - 1 + reach) / cell;
    for (int64_t cy = cy0; cy <= cy1 && near[o] == 0; ++cy) {
      for (int64_t cx = cx0; cx <= cx1 && near[o] == 0; ++cx) {
        const auto c = static_cast<size_t>(cy * gw + cx);
        for (int64_t k = start[c]; k < start[c + 1]; ++k) {
          const auto p = static_cast<size_t>(listed[static_cast<size_t>(k)]);
          ++tests;
          const Box& q = boxes[p];
          if (p != o && q.X0 - (b.X1 - 1) <= reach && b.X0 - (q.X1 - 1) <= reach &&
              q.Y0 - (b.Y1 - 1) <= reach && b.Y0 - (q.Y1 - 1) <= reach) {
            near[o] = 1;
            near[p] = 1;
            break;
          }
        }
      }
    }
  }
  if (tests > budget * 4) {
    near.assign(n, 1);
  }
  return near;
}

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

void FinishPrediction(const PrintCounts& c, const std::vector<double>& nozzlesMM, double pitchMM,
                      bool keepRuns, LabelledRuns& l, PrintPrediction& out) {
  const std::vector<int64_t>& area = c.Area;
  const std::vector<double>& sumX = c.SumX;
  const std::vector<double>& sumY = c.SumY;
  const std::atomic<int64_t>* lost = c.Lost;
  const std::atomic<int64_t>* edges = c.Edges;
  const std::atomic<int64_t>* web2 = c.Web2;
  const std::atomic<int64_t>* depth2 = c.Depth2;
  const int64_t far = c.Far;
  const std::vector<std::vector<OpeningRun>>& covered = c.Covered;
  const std::vector<std::vector<int64_t>>& coveredRows = c.CoveredRows;
  const size_t n = area.size();
  const size_t nozzles = nozzlesMM.size();
  const auto h = static_cast<int64_t>(l.RowStart.size()) - 1;
  out.Openings.resize(n);
  for (size_t o = 0; o < n; ++o) {
    OpeningSite& s = out.Openings[o];
    s.AreaPixels = area[o];
    s.CentreX = sumX[o] / static_cast<double>(area[o]);
    s.CentreY = sumY[o] / static_cast<double>(area[o]);
    const int64_t w2 = web2[o].load(std::memory_order_relaxed);
    s.WebMM = w2 < far ? (std::sqrt(static_cast<double>(w2)) - 1) * pitchMM : -1;
    // Twice the deepest centre's depth to the edge, less half a pixel: within half a
    // pixel of the width for both odd and even widths.
    s.WidthMM = (2 * std::sqrt(static_cast<double>(depth2[o].load())) - 0.5) * pitchMM;
  }
  for (size_t k = 0; k < nozzles; ++k) {
    NozzleForecast f;
    f.NozzleMM = nozzlesMM[k];
    f.Kept.resize(n);
    f.Fate.resize(n);
    const double minFeature = kMinFeatureShare * nozzlesMM[k];
    const double sliver = kEdgeShare * nozzlesMM[k] / pitchMM;  // of an edge pixel
    for (size_t o = 0; o < n; ++o) {
      const OpeningSite& s = out.Openings[o];
      const double gone =
          static_cast<double>(lost[o * nozzles + k].load(std::memory_order_relaxed)) +
          sliver * static_cast<double>(edges[o].load(std::memory_order_relaxed));
      const double kept = std::max(0.0, 1 - gone / static_cast<double>(s.AreaPixels));
      if (s.WidthMM < minFeature || kept < kClosedShare) {
        f.Fate[o] = PrintFate::Closed;
        f.Kept[o] = 0;
      } else if (s.WebMM >= 0 && s.WebMM < minFeature) {
        f.Fate[o] = PrintFate::Merged;
        f.Kept[o] = kept;
      } else {
        f.Fate[o] = PrintFate::Printed;
        f.Kept[o] = kept;
      }
    }
    out.Nozzles.push_back(std::move(f));
  }
  if (keepRuns) {
    out.Runs = std::move(l.Runs);
    out.RowStart = std::move(l.RowStart);
    // The covered spans in row order: the blocks cover rows in order.
    out.Covered.clear();
    std::vector<int64_t> rowsOfCovered;
    for (size_t b = 0; b < covered.size(); ++b) {
      out.Covered.insert(out.Covered.end(), covered[b].begin(), covered[b].end());
      rowsOfCovered.insert(rowsOfCovered.end(), coveredRows[b].begin(), coveredRows[b].end());
    }
    // Indexed by row like the runs.
    out.CoveredRowStart.assign(static_cast<size_t>(h) + 1, 0);
    for (const int64_t y : rowsOfCovered) {
      ++out.CoveredRowStart[static_cast<size_t>(y) + 1];
    }
    for (int64_t y = 0; y < h; ++y) {
      out.CoveredRowStart[static_cast<size_t>(y) + 1] +=
          out.CoveredRowStart[static_cast<size_t>(y)];
    }
  }
}

PrintPrediction PredictPrint(const raster::Raster& paste, const BoardMasks* masks, double pitchMM,
                             const std::vector<double>& nozzlesMM, bool keepRuns) {
  PrintPrediction out;
  out.PitchMM = pitchMM;
  if (paste.Empty() || !(pitchMM > 0) || (nozzlesMM.empty() && !keepRuns)) {
    return out;
  }
  // A run takes about 48 bytes while it is labelled; an eighth of the memory
  // is the most the prediction takes beside the mesher.
  const auto maxRuns = static_cast<size_t>(raster::MemoryLimitBytes() / 8 / 48);
  LabelledRuns l = LabelOpeningRuns(paste, masks, maxRuns);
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
  std::vector<Box> boxes(n);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t i = l.RowStart[static_cast<size_t>(y)]; i < l.RowStart[static_cast<size_t>(y) + 1];
         ++i) {
      const OpeningRun& r = l.Runs[static_cast<size_t>(i)];
      const auto o = static_cast<size_t>(r.Opening);
      const int64_t len = r.X1 - r.X0;
      area[o] += len;
      sumX[o] += static_cast<double>(r.X0 + r.X1) * 0.5 * static_cast<double>(len);
      sumY[o] += (static_cast<double>(y) + 0.5) * static_cast<double>(len);
      Box& box = boxes[o];
      box.X0 = std::min(box.X0, r.X0);
      box.X1 = std::max(box.X1, r.X1);
      box.Y0 = std::min(box.Y0, y);
      box.Y1 = y + 1;
    }
  }

  const int64_t far = (reach + 1) * (reach + 1);
  // What the pixels' tests come to, worked out once per squared depth e2
  // (≤ far, as the envelopes give them) with the very same arithmetic: d
  // matters below nearEdge2, and nozzle k's beads cover squared distances
  // d2 of coverFrom[e2 * nozzles + k] + [0, coverWidth[…]), all of them
  // within [coverHull[2 e2], coverHull[2 e2 + 1]). Each test is monotonic in
  // d2 (and the first in e2), so a search finds where it turns.
  auto firstFalse = [](int64_t lo, int64_t hi, const auto& holds) {  // holds: a prefix of [lo, hi)
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (holds(mid)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  const int64_t nearEdge2 = firstFalse(
      0, far + 1, [&](int64_t e2) { return std::sqrt(static_cast<double>(e2)) < widest + 1; });
  const bool tabled = static_cast<uint64_t>(far + 1) * std::max<size_t>(nozzles, 1) <= (1u << 20);
  std::vector<int32_t> coverFrom;
  std::vector<int32_t> coverWidth;
  std::vector<int32_t> coverHull;  // all nozzles', per e2
  if (tabled) {
    coverHull.assign(2 * static_cast<size_t>(far + 1), 0);
    coverFrom.resize(static_cast<size_t>(far + 1) * nozzles);
    coverWidth.resize(coverFrom.size());
    for (int64_t e2 = 0; e2 < nearEdge2; ++e2) {
      const double e = std::sqrt(static_cast<double>(e2));
      for (size_t k = 0; k < nozzles; ++k) {
        const int64_t to = firstFalse(0, far, [&](int64_t d2) {
          return e + std::sqrt(static_cast<double>(d2)) - 1 < bead[k];
        });
        const int64_t from = firstFalse(0, far, [&](int64_t d2) {
          return !(std::sqrt(static_cast<double>(d2)) - e >= feature[k]);
        });
        const auto at = static_cast<size_t>(e2) * nozzles + k;
        coverFrom[at] = static_cast<int32_t>(from);
        coverWidth[at] = static_cast<int32_t>(std::max<int64_t>(0, to - from));
        if (to > from) {
          int32_t& lo = coverHull[2 * static_cast<size_t>(e2)];
          int32_t& hi = coverHull[2 * static_cast<size_t>(e2) + 1];
          lo = hi > lo ? std::min(lo, static_cast<int32_t>(from)) : static_cast<int32_t>(from);
          hi = std::max(hi, static_cast<int32_t>(to));
        }
      }
    }
  }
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

  // The openings another opening may lie within reach of (the others have
  // no d to look for).
  const std::vector<char> near =
      nozzles == 0 ? std::vector<char>{} : openingsNearOthers(boxes, paste.Width(), h, reach);

  // Blocks of whole rows holding about `target` opening pixels each (and at
  // least a few reaches of rows, which each block sweeps beyond its own),
  // never more than kMaxBlockPixels beyond one row: each keeps two distances
  // per pixel. The results do not depend on where blocks end.
  constexpr int64_t kMaxBlockPixels = int64_t{1} << 16;
  int64_t totalPixels = 0;
  for (const int64_t a : area) {
    totalPixels += a;
  }
  const int64_t target = std::clamp<int64_t>(totalPixels / 64, int64_t{1} << 13, kMaxBlockPixels);
  const int64_t cap = reach + 1;  // distances read no farther than this
  std::vector<int64_t> blockRows{0};
  if (nozzles > 0) {
    int64_t pixels = 0;
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t i = l.RowStart[static_cast<size_t>(y)];
           i < l.RowStart[static_cast<size_t>(y) + 1]; ++i) {
        pixels += l.Runs[static_cast<size_t>(i)].X1 - l.Runs[static_cast<size_t>(i)].X0;
      }
      if ((pixels >= target && y + 1 - blockRows.back() >= 4 * cap) || pixels >= kMaxBlockPixels) {
        blockRows.push_back(y + 1);
        pixels = 0;
      }
    }
    if (blockRows.back() < h) {
      blockRows.push_back(h);
    }
  }
  const auto blocks = static_cast<int64_t>(blockRows.size()) - 1;
  const int64_t w = paste.Width();
  int64_t longest = 0;
  for (const OpeningRun& r : l.Runs) {
    longest = std::max(longest, r.X1 - r.X0);
  }
  std::vector<std::vector<OpeningRun>> covered(static_cast<size_t>(blocks));
  std::vector<std::vector<int64_t>> coveredRows(static_cast<size_t>(blocks));
  std::mutex poolMutex;
  std::vector<std::unique_ptr<Scratch>> pool;
  // The rows a sweep notes (cap beyond the frame at most) and the openings fit in 32 bits.
  const bool narrow = h + 2 * cap + 2 < std::numeric_limits<int32_t>::max() &&
                      static_cast<int64_t>(n) < std::numeric_limits<int32_t>::max();

  raster::ParallelFor(blocks, [&](int64_t b) {
    std::unique_ptr<Scratch> mine;
    {
      const std::lock_guard<std::mutex> lock(poolMutex);
      if (!pool.empty()) {
        mine = std::move(pool.back());
        pool.pop_back();
      }
    }
    if (!mine) {
      mine = std::make_unique<Scratch>();
      // An envelope spans a run and its two pixels beside, or the columns
      // within reach of it.
      const auto cols = static_cast<size_t>(std::min(w, longest + 2 * reach)) + 2;
      if (narrow) {
        mine->Seen32.Resize(static_cast<size_t>(w));
      } else {
        mine->Seen64.Resize(static_cast<size_t>(w));
      }
      for (auto* v : {&mine->At, &mine->F, &mine->V, &mine->Z, &mine->E, &mine->D}) {
        v->resize(cols);
      }
      mine->Counts.resize(nozzles);
    }
    Scratch& s = *mine;
    const int64_t y0 = blockRows[static_cast<size_t>(b)];
    const int64_t y1 = blockRows[static_cast<size_t>(b) + 1];
    const int64_t firstRun = l.RowStart[static_cast<size_t>(y0)];
    const int64_t endRun = l.RowStart[static_cast<size_t>(y1)];
    s.Offset.resize(static_cast<size_t>(endRun - firstRun) + 1);
    s.Offset[0] = 0;
    for (int64_t i = firstRun; i < endRun; ++i) {
      const OpeningRun& r = l.Runs[static_cast<size_t>(i)];
      s.Offset[static_cast<size_t>(i - firstRun) + 1] =
          s.Offset[static_cast<size_t>(i - firstRun)] + r.X1 - r.X0;
    }
    const auto blockPixels = static_cast<size_t>(s.Offset.back());
    s.EBelow.resize(blockPixels);
    s.DBelow.resize(blockPixels);

    // One sweep along rows `from` … `to` (step dir = to > from ? 1 : -1): the
    // columns note the opening pixels passed; then for each run of the
    // block's rows, e (to the nearest pixel no opening's) and d (to the
    // nearest pixel of another opening), both among the rows passed, squared,
    // into s.E and s.D (d only when `wantD` says so for the run, else far).
    auto sweepWith = [&](auto& seen, int64_t from, int64_t to, const auto& atRun) {
      using T = typename std::remove_reference_t<decltype(seen)>::Value;
      const int64_t dir = to >= from ? 1 : -1;
      const int64_t none = from - dir * (cap + 1);  // a row no distance reaches from
      seen.Reset(static_cast<T>(none));
      T* const streakFrom = seen.StreakFrom.data();
      T* const row1 = seen.Row1.data();
      T* const label1 = seen.Label1.data();
      T* const row2 = seen.Row2.data();
      for (int64_t y = from;; y += dir) {
        const int64_t r0 = l.RowStart[static_cast<size_t>(y)];
        const int64_t r1 = l.RowStart[static_cast<size_t>(y) + 1];
        const auto row = static_cast<T>(y);
        const auto above = static_cast<T>(y - dir);
        const bool inBlock = y >= y0 && y < y1;
        if (inBlock && s.Streaks.size() < 2 * static_cast<size_t>(r1 - r0)) {
          s.Streaks.resize(2 * static_cast<size_t>(r1 - r0));
        }
        for (int64_t i = r0; i < r1; ++i) {
          const OpeningRun& r = l.Runs[static_cast<size_t>(i)];
          const auto label = static_cast<T>(r.Opening);
          T least = std::numeric_limits<T>::max();
          T most = std::numeric_limits<T>::min();
          for (int64_t x = r.X0; x < r.X1; ++x) {
            const T last = row1[x];
            const T streak = last != above ? row : streakFrom[x];
            streakFrom[x] = streak;
            row2[x] = label1[x] != label ? last : row2[x];
            label1[x] = label;
            row1[x] = row;
            least = std::min(least, streak);
            most = std::max(most, streak);
          }
          if (inBlock) {
            s.Streaks[2 * static_cast<size_t>(i - r0)] = least;
            s.Streaks[2 * static_cast<size_t>(i - r0) + 1] = most;
          }
        }
        if (inBlock) {
          for (int64_t i = r0; i < r1; ++i) {
            const OpeningRun& r = l.Runs[static_cast<size_t>(i)];
            const int64_t len = r.X1 - r.X0;
            // e: the pixels beside the run are no opening's; rows passed
            // beyond the streak's start are not either.
            // Each column's depth is min(cap, dir (y - StreakFrom) + 1).
            const int64_t first = s.Streaks[2 * static_cast<size_t>(i - r0)];
            const int64_t last = s.Streaks[2 * static_cast<size_t>(i - r0) + 1];
            const int64_t fromLeast = dir > 0 ? first : -last;
            const int64_t fromMost = dir > 0 ? last : -first;
            const int64_t gLeast = std::min(cap, dir * y - fromMost + 1);
            const int64_t gMost = std::min(cap, dir * y - fromLeast + 1);
            if (gLeast == gMost) {
              // The same depth along every column (at most cap, whose square
              // is far): only the run's ends may be nearer.
              int64_t* e = s.E.data();
              std::fill(e, e + len, gLeast * gLeast);
              const int64_t ends = std::min(len, gLeast - 1);
              for (int64_t k = 0; k < ends; ++k) {
                e[k] = std::min(e[k], (k + 1) * (k + 1));
                e[len - 1 - k] = std::min(e[len - 1 - k], (k + 1) * (k + 1));
              }
            } else {
              int64_t m = 0;
              s.At[0] = r.X0 - 1;
              s.F[0] = 0;
              for (int64_t x = r.X0; x < r.X1; ++x) {
                const int64_t g = std::min(cap, dir * (y - streakFrom[x]) + 1);
                ++m;
                s.At[static_cast<size_t>(m)] = x;
                s.F[static_cast<size_t>(m)] = g * g;
              }
              ++m;
              s.At[static_cast<size_t>(m)] = r.X1;
              s.F[static_cast<size_t>(m)] = 0;
              lowerEnvelope(s.At.data(), s.F.data(), m + 1, r.X0, r.X1, cap, far, s.E.data(),
                            s.V.data(), s.Z.data());
            }
            const bool wantD = atRun(i, y, false);
            int64_t m = 0;
            if (wantD) {
              // d: the nearest other opening's pixel in each column near the run.
              // Beside the run, a column is of no use behind a nearer one at
              // most as far along it: only the columns that come nearer
              // along it than all between them and the run are taken.
              auto along = [&](int64_t x) {
                return dir * (y - (label1[x] != r.Opening ? row1[x] : row2[x]));
              };
              const int64_t lo = std::max<int64_t>(0, r.X0 - reach);
              const int64_t hi = std::min(w, r.X1 + reach);
              int64_t least = reach + 1;
              for (int64_t x = r.X0 - 1; x >= lo && least > 0; --x) {
                const int64_t dy = along(x);
                if (dy < least) {
                  least = dy;
                  s.At[static_cast<size_t>(m)] = x;
                  s.F[static_cast<size_t>(m)] = dy * dy;
                  ++m;
                }
              }
              std::reverse(s.At.begin(), s.At.begin() + m);
              std::reverse(s.F.begin(), s.F.begin() + m);
              for (int64_t x = r.X0; x < r.X1; ++x) {
                const int64_t dy = along(x);
                if (dy <= reach) {
                  s.At[static_cast<size_t>(m)] = x;
                  s.F[static_cast<size_t>(m)] = dy * dy;
                  ++m;
                }
              }
              least = reach + 1;
              for (int64_t x = r.X1; x < hi && least > 0; ++x) {
                const int64_t dy = along(x);
                if (dy < least) {
                  least = dy;
                  s.At[static_cast<size_t>(m)] = x;
                  s.F[static_cast<size_t>(m)] = dy * dy;
                  ++m;
                }
              }
            }
            if (m > 0) {
              lowerEnvelope(s.At.data(), s.F.data(), m, r.X0, r.X1, cap, far, s.D.data(),
                            s.V.data(), s.Z.data());
            } else {
              std::fill(s.D.begin(), s.D.begin() + len, far);
            }
            atRun(i, y, true);
          }
        }
        if (y == to) {
          break;
        }
      }
    };

    auto sweep = [&](int64_t from, int64_t to, const auto& atRun) {
      if (narrow) {
        sweepWith(s.Seen32, from, to, atRun);
      } else {
        sweepWith(s.Seen64, from, to, atRun);
      }
    };

    // Up from the rows below the block: what lies at or below each pixel.
    sweep(std::min(h - 1, y1 - 1 + cap), y0, [&](int64_t i, int64_t /*y*/, bool done) {
      const OpeningRun& r = l.Runs[static_cast<size_t>(i)];
      if (!done) {
        return near[static_cast<size_t>(r.Opening)] != 0;
      }
      const auto at = static_cast<size_t>(s.Offset[static_cast<size_t>(i - firstRun)]);
      const auto len = static_cast<size_t>(r.X1 - r.X0);
      std::copy(s.E.begin(), s.E.begin() + static_cast<std::ptrdiff_t>(len),
                s.EBelow.begin() + static_cast<std::ptrdiff_t>(at));
      std::copy(s.D.begin(), s.D.begin() + static_cast<std::ptrdiff_t>(len),
                s.DBelow.begin() + static_cast<std::ptrdiff_t>(at));
      return true;
    });

    // Down from the rows above it: what lies at or above, and each pixel's
    // nearest of both.
    std::vector<OpeningRun>& spans = covered[static_cast<size_t>(b)];
    std::vector<int64_t>& spanRows = coveredRows[static_cast<size_t>(b)];
    sweep(std::max<int64_t>(0, y0 - cap), y1 - 1, [&](int64_t i, int64_t y, bool done) {
      const OpeningRun& run = l.Runs[static_cast<size_t>(i)];
      const auto at = static_cast<size_t>(s.Offset[static_cast<size_t>(i - firstRun)]);
      const int64_t len = run.X1 - run.X0;
      if (!done) {
        // e is known now: d matters only where it is within the widest
        // bead of the edge.
        if (near[static_cast<size_t>(run.Opening)] == 0) {
          return false;
        }
        for (int64_t k = 0; k < len; ++k) {
          const int64_t e2 =
              std::min(s.E[static_cast<size_t>(k)], s.EBelow[at + static_cast<size_t>(k)]);
          if (e2 < nearEdge2) {
            return true;
          }
        }
        return false;
      }
      const auto o = static_cast<size_t>(run.Opening);
      std::fill(s.Counts.begin(), s.Counts.end(), 0);
      int64_t best2 = far;
      int64_t deepest2 = 0;
      int64_t edgePixels = 0;
      int64_t spanFrom = -1;
      for (int64_t k = 0; k < len; ++k) {
        const int64_t x = run.X0 + k;
        const auto p = static_cast<size_t>(k);
        const int64_t e2 = std::min(s.E[p], s.EBelow[at + p]);
        deepest2 = std::max(deepest2, e2);
        edgePixels += e2 == 1 ? 1 : 0;
        bool isCovered = false;
        if (e2 < nearEdge2) {
          const int64_t d2 = std::min(s.D[p], s.DBelow[at + p]);
          best2 = std::min(best2, d2);
          if (tabled) {
            const auto e = static_cast<size_t>(e2);
            if (d2 >= coverHull[2 * e] && d2 < coverHull[2 * e + 1]) {
              const int32_t* from = coverFrom.data() + e * nozzles;
              const int32_t* width = coverWidth.data() + e * nozzles;
              int64_t* counts = s.Counts.data();
              for (size_t n = 0; n < nozzles; ++n) {
                counts[n] +=
                    static_cast<uint32_t>(d2 - from[n]) < static_cast<uint32_t>(width[n]) ? 1 : 0;
              }
              isCovered = static_cast<uint32_t>(d2 - from[0]) < static_cast<uint32_t>(width[0]);
            }
          } else if (d2 < far) {
            const double e = std::sqrt(static_cast<double>(e2));
            const double d = std::sqrt(static_cast<double>(d2));
            for (size_t n = 0; n < nozzles; ++n) {
              if (e + d - 1 < bead[n] && d - e >= feature[n]) {
                ++s.Counts[n];
                isCovered = isCovered || n == 0;
              }
            }
          }
        }
        if (keepRuns) {
          if (isCovered && spanFrom < 0) {
            spanFrom = x;
          } else if (!isCovered && spanFrom >= 0) {
            spans.push_back({spanFrom, x, run.Opening});
            spanRows.push_back(y);
            spanFrom = -1;
          }
        }
      }
      if (keepRuns && spanFrom >= 0) {
        spans.push_back({spanFrom, run.X1, run.Opening});
        spanRows.push_back(y);
      }
      for (size_t n = 0; n < nozzles; ++n) {
        if (s.Counts[n] > 0) {
          lost[o * nozzles + n].fetch_add(s.Counts[n], std::memory_order_relaxed);
        }
      }
      if (edgePixels > 0) {
        edges[o].fetch_add(edgePixels, std::memory_order_relaxed);
      }
      atomicMin(web2[o], best2);
      atomicMax(depth2[o], deepest2);
      return true;
    });
    const std::lock_guard<std::mutex> lock(poolMutex);
    pool.push_back(std::move(mine));
  });

  const PrintCounts counts{area,       sumX,         sumY, lost.get(), edges.get(),
                           web2.get(), depth2.get(), far,  covered,    coveredRows};
  FinishPrediction(counts, nozzlesMM, pitchMM, keepRuns, l, out);
  return out;
}

int KeptClass(const NozzleForecast& forecast, size_t opening) {
  if (forecast.Fate[opening] != PrintFate::Printed) {
    return 3;
  }
  const double kept = forecast.Kept[opening];
  return kept >= 0.9 ? 0 : kept >= 0.7 ? 1 : 2;
}

std::vector<double> NozzlesToPredict(double nozzleMM) {
  std::vector<double> out{nozzleMM};
  for (const double n : kCommonNozzles) {
    if (n < nozzleMM - 1e-9) {
      out.push_back(n);
    }
  }
  return out;
}

std::optional<std::string> PrintWarning(const PrintPrediction& prediction, int64_t frameWidth,
                                        bool mirrored) {
  if (prediction.Nozzles.empty() || prediction.Openings.empty()) {
    return std::nullopt;
  }
  const NozzleForecast& f = prediction.Nozzles[0];
  const size_t n = prediction.Openings.size();
  int64_t low = 0;
  int64_t merged = 0;
  int64_t closed = 0;
  size_t worst = n;
  for (size_t o = 0; o < n; ++o) {
    if (f.Fate[o] == PrintFate::Merged) {
      ++merged;
    } else if (f.Fate[o] == PrintFate::Closed) {
      ++closed;
    } else if (f.Kept[o] < 0.7) {
      ++low;
      if (worst == n || f.Kept[o] < f.Kept[worst]) {
        worst = o;
      }
    }
  }
  if (low == 0 && merged == 0 && closed == 0) {
    return std::nullopt;
  }
  char text[256];
  std::vector<std::string> parts;
  if (low > 0) {
    const OpeningSite& s = prediction.Openings[worst];
    double x = s.CentreX * prediction.PitchMM;
    if (mirrored) {
      x = static_cast<double>(frameWidth) * prediction.PitchMM - x;
    }
    std::snprintf(text, sizeof text,
                  "%lld of %zu openings will print at less than 70 %% of their area (webs under "
                  "%.2f mm; worst %.2f at x %.2f mm, y %.2f mm in the model)",
                  static_cast<long long>(low), n, kMinBeadShare * f.NozzleMM + kBeadExtraMM,
                  f.Kept[worst], x, s.CentreY * prediction.PitchMM);
    parts.emplace_back(text);
  }
  const char* const of = parts.empty() ? " of " : "";
  const std::string total = parts.empty() ? std::to_string(n) + " openings" : "";
  if (merged > 0) {
    std::snprintf(text, sizeof text, "%lld%s%s will merge with a neighbour (webs under %.2f mm)",
                  static_cast<long long>(merged), of, total.c_str(), kMinFeatureShare * f.NozzleMM);
    parts.emplace_back(text);
  }
  if (closed > 0) {
    std::snprintf(text, sizeof text, "%lld%s%s will close (narrower than %.2f mm)",
                  static_cast<long long>(closed), parts.empty() ? of : "",
                  parts.empty() ? total.c_str() : "", kMinFeatureShare * f.NozzleMM);
    parts.emplace_back(text);
  }
  std::snprintf(text, sizeof text, "Warning: with a %g mm nozzle, ", f.NozzleMM);
  std::string line = text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      line += i + 1 == parts.size() ? " and " : ", ";
    }
    line += parts[i];
  }
  // The largest other nozzle that keeps every opening at 90 % or more.
  for (size_t k = 1; k < prediction.Nozzles.size(); ++k) {
    const NozzleForecast& g = prediction.Nozzles[k];
    bool fine = true;
    for (size_t o = 0; o < n && fine; ++o) {
      fine = KeptClass(g, o) == 0;
    }
    if (fine) {
      std::snprintf(text, sizeof text, "; a %g mm nozzle keeps them all at 90 %% or more",
                    g.NozzleMM);
      return line + text;
    }
  }
  if (prediction.Nozzles.size() > 1) {
    const NozzleForecast& g = prediction.Nozzles.back();
    double least = 1;
    int64_t gone = 0;
    for (size_t o = 0; o < n; ++o) {
      if (g.Fate[o] == PrintFate::Printed) {
        least = std::min(least, g.Kept[o]);
      } else {
        ++gone;
      }
    }
    if (gone > 0) {
      std::snprintf(text, sizeof text, "; even a %g mm nozzle merges or closes %lld", g.NozzleMM,
                    static_cast<long long>(gone));
    } else {
      std::snprintf(text, sizeof text, "; a %g mm nozzle keeps them all at %.0f %% or more",
                    g.NozzleMM, std::floor(least * 100));
    }
    line += text;
  }
  return line;
}

}  // namespace stencil
