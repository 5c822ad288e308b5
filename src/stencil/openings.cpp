#include "stencil/openings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "raster/parallel.h"
#include "raster/render.h"

namespace stencil {
namespace {

// The boundary of an opening is traced through the midpoints between its
// pixel centres and the centres beside it (marching squares over each 2 × 2
// block of pixels). A block cuts a straight piece of one pixel when one side
// of it is open, a diagonal piece of √2/2 when one corner or all but one is,
// and two diagonal pieces when two opposite corners are. Such a polygon is
// exact along the axes and the diagonals and at most 8.2 % long in between
// (5.5 % on a circle), where counting pixel edges would be 27 % long on a
// circle and 41 % on a diagonal edge.
constexpr double kHalfDiagonal = 0.70710678118654752440;

std::string plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A run of open pixels, columns [X0, X1) of one row, and its region.
struct Run {
  int64_t X0 = 0;
  int64_t X1 = 0;
  int64_t Region = 0;
};

// An opening while it is being traced. The sums of the pixels' centres are
// kept doubled, as whole numbers in doubles: exact, so the order in which
// runs and merged regions add up does not matter, while they stay below 2^53.
struct Region {
  int64_t Parent = 0;    // union-find link; a region in use after a row points to itself
  int64_t FirstRow = 0;  // its first pixel in row-major order: the openings' order
  int64_t FirstX = 0;
  int64_t Area = 0;
  double SumX2 = 0;  // Σ (X0 + X1) × length
  double SumY2 = 0;  // Σ (2 × row + 1) × length
  int64_t Straight = 0;
  int64_t Diagonal = 0;
  int64_t SeenRow = 0;    // the last row holding a run of it
  bool Interior = false;  // a pixel has all four side neighbours in it
};

// The boundary pieces of a 2 × 2 block by its pixels (top left, top right,
// bottom left, bottom right as bits 3, 2, 1, 0): straight pieces, diagonal ones.
struct Pieces {
  int8_t Straight;
  int8_t Diagonal;
};
constexpr std::array<Pieces, 16> kBlockPieces = [] {
  std::array<Pieces, 16> t{};
  for (int k = 0; k < 16; ++k) {
    const bool a = (k & 8) != 0;
    const bool d = (k & 1) != 0;
    const int n = ((k >> 3) & 1) + ((k >> 2) & 1) + ((k >> 1) & 1) + (k & 1);
    if (n == 1 || n == 3) {
      t[static_cast<size_t>(k)] = {0, 1};
    } else if (n == 2) {
      t[static_cast<size_t>(k)] = a == d ? Pieces{0, 2} : Pieces{1, 0};
    }
  }
  return t;
}();

// Traces the openings row by row: the runs of each row are joined to those
// of the row above by union-find over regions, and each pair of rows adds
// its 2 × 2 blocks' boundary pieces, found from the runs' ends alone. A
// region is handed to `done` once a row holds none of its runs. Held: the
// runs of three rows and the regions they touch.
class Tracer {
 public:
  using Done = std::function<void(const Region&)>;

  // `rows(y, out)` appends the open runs of row y, left to right, and gives
  // how many rows from y on (at least 1) hold those same runs. A pixel is
  // interior when the opening holds it and the `reach` pixels on each of its
  // four sides.
  using Rows = std::function<int64_t(int64_t, std::vector<Run>&)>;

  Tracer(Rows rows, int64_t reach, Done done)
      : rows_(std::move(rows)),
        reach_(reach),
        done_(std::move(done)),
        window_(static_cast<size_t>(2 * reach + 1)) {}

  // Traces rows [first, end), the rows around them closed. A tracer may
  // trace again: its buffers are kept.
  void Trace(int64_t first, int64_t end) {
    first_ = first;
    end_ = end;
    prev_.clear();
    for (std::vector<Run>& kept : window_) {
      kept.clear();
    }
    regions_.clear();
    free_.clear();
    merged_.clear();
    int64_t same = 0;  // rows from y on known to hold the runs of row y - 1
    for (int64_t y = first_; y <= end_; ++y) {
      cur_.clear();
      if (same > 0) {
        if (allInterior()) {
          skipRepeats(y, same);
          y += same - 1;
          same = 0;
          continue;
        }
        cur_.assign(prev_.begin(), prev_.end());
        --same;
      } else if (y < end_) {
        same = std::min(rows_(y, cur_), end_ - y) - 1;
      }
      if (!cur_.empty() && sameRuns()) {
        repeatRow(y);
      } else if (!cur_.empty() || !prev_.empty()) {
        label(y);
        for (Run& r : prev_) {
          r.Region = find(r.Region);
        }
        for (Run& r : cur_) {
          r.Region = find(r.Region);
        }
        countBoundary();
      }
      std::vector<Run>& kept = window_[static_cast<size_t>(y % (2 * reach_ + 1))];
      kept.assign(cur_.begin(), cur_.end());
      if (!cur_.empty()) {
        markInterior(y);
      }
      if (!cur_.empty() || !prev_.empty()) {
        finishRow(y);
      }
      std::swap(prev_, cur_);
    }
  }

 private:
  int64_t find(int64_t i) {
    while (regions_[static_cast<size_t>(i)].Parent != i) {
      Region& r = regions_[static_cast<size_t>(i)];
      r.Parent = regions_[static_cast<size_t>(r.Parent)].Parent;
      i = r.Parent;
    }
    return i;
  }

  // Joins the regions of roots a and b; the one with the earlier first pixel
  // stays the root.
  int64_t unite(int64_t a, int64_t b) {
    if (a == b) {
      return a;
    }
    Region& ra = regions_[static_cast<size_t>(a)];
    Region& rb = regions_[static_cast<size_t>(b)];
    const bool aFirst =
        ra.FirstRow < rb.FirstRow || (ra.FirstRow == rb.FirstRow && ra.FirstX < rb.FirstX);
    Region& keep = aFirst ? ra : rb;
    Region& gone = aFirst ? rb : ra;
    keep.Area += gone.Area;
    keep.SumX2 += gone.SumX2;
    keep.SumY2 += gone.SumY2;
    keep.Straight += gone.Straight;
    keep.Diagonal += gone.Diagonal;
    keep.Interior = keep.Interior || gone.Interior;
    const int64_t root = aFirst ? a : b;
    gone.Parent = root;
    merged_.push_back(aFirst ? b : a);
    return root;
  }

  int64_t newRegion(int64_t y, int64_t x) {
    int64_t id = 0;
    if (!free_.empty()) {
      id = free_.back();
      free_.pop_back();
    } else {
      id = static_cast<int64_t>(regions_.size());
      regions_.emplace_back();
    }
    Region& r = regions_[static_cast<size_t>(id)];
    r = Region{};
    r.Parent = id;
    r.FirstRow = y;
    r.FirstX = x;
    return id;
  }

  // Whether row y holds the runs of row y - 1.
  bool sameRuns() const {
    if (cur_.size() != prev_.size()) {
      return false;
    }
    for (size_t i = 0; i < cur_.size(); ++i) {
      if (cur_[i].X0 != prev_[i].X0 || cur_[i].X1 != prev_[i].X1) {
        return false;
      }
    }
    return true;
  }

  // label and countBoundary for a row that repeats the one above: runs a
  // pixel or more apart touch only the run above them, whose region (a root
  // since the last row) they join, and each run's blocks cut a straight
  // piece at either end.
  void repeatRow(int64_t y) {
    for (size_t i = 0; i < cur_.size(); ++i) {
      Run& c = cur_[i];
      c.Region = prev_[i].Region;
      Region& r = regions_[static_cast<size_t>(c.Region)];
      const int64_t length = c.X1 - c.X0;
      r.Area += length;
      r.SumX2 += static_cast<double>(c.X0 + c.X1) * static_cast<double>(length);
      r.SumY2 += static_cast<double>(2 * y + 1) * static_cast<double>(length);
      r.Straight += 2;
    }
  }

  // Whether every region of row y - 1 already has an interior pixel: rows
  // repeating it can then tell nothing new of that.
  bool allInterior() const {
    return std::all_of(prev_.begin(), prev_.end(), [this](const Run& r) {
      return regions_[static_cast<size_t>(r.Region)].Interior;
    });
  }

  // Rows [y, y + count) repeat row y - 1, all of whose regions are interior:
  // repeatRow for each at once (the sums are whole numbers, so adding them
  // together gives the same), the window given the rows, nothing finished.
  void skipRepeats(int64_t y, int64_t count) {
    const auto rows = static_cast<double>(count);
    const auto centres = static_cast<double>(count * (2 * y + count));  // Σ (2 × row + 1)
    for (const Run& c : prev_) {
      Region& r = regions_[static_cast<size_t>(c.Region)];
      const int64_t length = c.X1 - c.X0;
      r.Area += length * count;
      r.SumX2 += static_cast<double>(c.X0 + c.X1) * static_cast<double>(length) * rows;
      r.SumY2 += static_cast<double>(length) * centres;
      r.Straight += 2 * count;
      r.SeenRow = y + count - 1;
    }
    const int64_t n = 2 * reach_ + 1;
    for (int64_t row = std::max(y, y + count - n); row < y + count; ++row) {
      window_[static_cast<size_t>(row % n)].assign(prev_.begin(), prev_.end());
    }
  }

  // Runs of two rows touch when their columns overlap or meet at a corner.
  void label(int64_t y) {
    size_t p = 0;
    for (Run& c : cur_) {
      while (p < prev_.size() && prev_[p].X1 < c.X0) {
        ++p;
      }
      int64_t region = -1;
      for (size_t q = p; q < prev_.size() && prev_[q].X0 <= c.X1; ++q) {
        const int64_t r = find(prev_[q].Region);
        region = region < 0 ? r : unite(region, r);
      }
      if (region < 0) {
        region = newRegion(y, c.X0);
      }
      c.Region = region;
      Region& r = regions_[static_cast<size_t>(region)];
      const int64_t length = c.X1 - c.X0;
      r.Area += length;
      r.SumX2 += static_cast<double>(c.X0 + c.X1) * static_cast<double>(length);
      r.SumY2 += static_cast<double>(2 * y + 1) * static_cast<double>(length);
    }
  }

  // The blocks over rows y - 1 (above) and y (below). Between two run ends
  // of either row a stretch of columns is the same in each row: its blocks
  // are uniform, one straight piece each where one row is open and the
  // other not. The block across a run end is looked up.
  void countBoundary() {
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
    size_t i = 0;  // the run of each row at or after the column reached
    size_t j = 0;
    bool inA = false;  // the column reached is open above, below
    bool inC = false;
    int64_t s = 0;  // where the current stretch began
    while (i < prev_.size() || j < cur_.size()) {
      const int64_t ta = i < prev_.size() ? (inA ? prev_[i].X1 : prev_[i].X0) : kNone;
      const int64_t tc = j < cur_.size() ? (inC ? cur_[j].X1 : cur_[j].X0) : kNone;
      const int64_t t = std::min(ta, tc);
      const bool nA = t == ta ? !inA : inA;
      const bool nC = t == tc ? !inC : inC;
      if (inA != inC) {
        const int64_t owner = inA ? prev_[i].Region : cur_[j].Region;
        regions_[static_cast<size_t>(owner)].Straight += t - s - 1;
      }
      const Pieces pieces =
          kBlockPieces[(inA ? 8U : 0U) | (nA ? 4U : 0U) | (inC ? 2U : 0U) | (nC ? 1U : 0U)];
      Region& owner = regions_[static_cast<size_t>(inA || nA ? prev_[i].Region : cur_[j].Region)];
      owner.Straight += pieces.Straight;
      owner.Diagonal += pieces.Diagonal;
      if (inA && !nA) {
        ++i;
      }
      if (inC && !nC) {
        ++j;
      }
      inA = nA;
      inC = nC;
      s = t;
    }
  }

  // The rows from y - 2 × reach to y are complete: does a pixel of the middle
  // one have `reach` open pixels on its left and right in its run, and open
  // pixels straight above and below it through every row of the window? Its
  // column is then one vertical line down to row y, so the region is that of
  // the run of row y it reaches.
  void markInterior(int64_t y) {
    const int64_t centre = y - reach_;
    if (centre - reach_ < first_) {
      return;
    }
    const auto n = static_cast<size_t>(2 * reach_ + 1);
    const std::vector<Run>& middle = window_[static_cast<size_t>(centre) % n];
    for (const Run& m : middle) {
      const int64_t lo = m.X0 + reach_;
      const int64_t hi = m.X1 - reach_;
      if (lo >= hi || interiorBelow(lo, hi)) {
        continue;
      }
      span_.assign(1, Run{lo, hi, 0});
      for (int64_t r = centre - reach_; r <= y && !span_.empty(); ++r) {
        if (r != centre) {
          intersect(window_[static_cast<size_t>(r) % n]);
        }
      }
      if (span_.empty()) {
        continue;
      }
      const int64_t x = span_.front().X0;
      const auto run = std::upper_bound(cur_.begin(), cur_.end(), x,
                                        [](int64_t v, const Run& r) { return v < r.X1; });
      regions_[static_cast<size_t>(run->Region)].Interior = true;
    }
  }

  // Whether every run of row y meeting columns [lo, hi) already belongs to
  // an interior region: a pixel found there could tell nothing new.
  bool interiorBelow(int64_t lo, int64_t hi) const {
    auto run = std::upper_bound(cur_.begin(), cur_.end(), lo,
                                [](int64_t v, const Run& r) { return v < r.X1; });
    for (; run != cur_.end() && run->X0 < hi; ++run) {
      if (!regions_[static_cast<size_t>(run->Region)].Interior) {
        return false;
      }
    }
    return true;
  }

  // span_ ∩ runs, both sorted and disjoint.
  void intersect(const std::vector<Run>& runs) {
    scratch_.clear();
    size_t i = 0;
    size_t j = 0;
    while (i < span_.size() && j < runs.size()) {
      const int64_t a = std::max(span_[i].X0, runs[j].X0);
      const int64_t b = std::min(span_[i].X1, runs[j].X1);
      if (a < b) {
        scratch_.push_back(Run{a, b, 0});
      }
      if (span_[i].X1 < runs[j].X1) {
        ++i;
      } else {
        ++j;
      }
    }
    std::swap(span_, scratch_);
  }

  // Regions of row y - 1 with no run in row y are complete; the regions
  // merged away in this row are free again.
  void finishRow(int64_t y) {
    for (const Run& c : cur_) {
      regions_[static_cast<size_t>(c.Region)].SeenRow = y;
    }
    for (const Run& m : prev_) {
      Region& r = regions_[static_cast<size_t>(m.Region)];
      if (r.SeenRow != y) {
        r.SeenRow = y;
        done_(r);
        free_.push_back(m.Region);
      }
    }
    free_.insert(free_.end(), merged_.begin(), merged_.end());
    merged_.clear();
  }

  int64_t first_ = 0;
  int64_t end_ = 0;
  Rows rows_;
  int64_t reach_;
  Done done_;
  std::vector<Run> prev_, cur_;           // rows y - 1, y
  std::vector<std::vector<Run>> window_;  // rows y - 2 × reach to y, by row modulo their count
  std::vector<Run> span_, scratch_;
  std::vector<Region> regions_;
  std::vector<int64_t> free_;
  std::vector<int64_t> merged_;
};

// The runs of open paste pixels of row y on the board (`masks` null: the
// whole frame).
int64_t boardRuns(const raster::Raster& paste, const BoardMasks* masks, int64_t y,
                  std::vector<Run>& out) {
  const int64_t w = paste.Width();
  const raster::RowBits* src = paste.Bits(y);
  const BoardMasks::Word* cells = nullptr;
  int64_t limit = w;  // no pixel at or beyond it is open
  if (masks != nullptr) {
    limit = y < masks->Height ? std::min(w, masks->Width) : 0;
    if (limit == 0) {
      return 1;
    }
    cells = masks->Row(y);
  }
  for (int64_t x = raster::NextWhite(src, 0, limit); x < limit;) {
    const int64_t end = raster::NextBlack(src, x, limit);
    if (cells == nullptr) {
      out.push_back(Run{x, end, 0});
    } else {
      for (int64_t u = FindBoardCell(cells, x, end, true); u < end;
           u = FindBoardCell(cells, u, end, true)) {
        const int64_t v = FindBoardCell(cells, u, end, false);
        out.push_back(Run{u, v, 0});
        u = v;
      }
    }
    x = raster::NextWhite(src, end, limit);
  }
  return 1;
}

Tracer::Rows modelRows(const raster::Raster& paste, const BoardMasks* masks) {
  return
      [&paste, masks](int64_t y, std::vector<Run>& out) { return boardRuns(paste, masks, y, out); };
}

OpeningFigures figures(const Region& r) {
  OpeningFigures o;
  o.AreaPixels = r.Area;
  const auto area = static_cast<double>(r.Area);
  o.CentreX = r.SumX2 * 0.5 / area;
  o.CentreY = r.SumY2 * 0.5 / area;
  o.PerimeterPixels =
      static_cast<double>(r.Straight) + static_cast<double>(r.Diagonal) * kHalfDiagonal;
  o.Narrow = !r.Interior;
  return o;
}

// The report built one opening at a time; the worst is the first lowest
// ratio in the openings' order (`order` ascending along it).
class ReportBuilder {
 public:
  ReportBuilder(double pixelToMM, double thicknessMM, int64_t frameWidth, bool mirrored)
      : pixelToMM_(pixelToMM),
        thicknessMM_(thicknessMM),
        frameWidth_(frameWidth),
        mirrored_(mirrored) {}

  void Add(const OpeningFigures& o, std::pair<int64_t, int64_t> order) {
    ++report_.Count;
    report_.Narrow += o.Narrow ? 1 : 0;
    if (!(thicknessMM_ > 0)) {
      return;
    }
    const double ratio =
        static_cast<double>(o.AreaPixels) * pixelToMM_ / (o.PerimeterPixels * thicknessMM_);
    report_.LowRatio += ratio < kMinAreaRatio ? 1 : 0;
    if (first_ || ratio < report_.WorstRatio ||
        (ratio == report_.WorstRatio && order < worstOrder_)) {
      first_ = false;
      worstOrder_ = order;
      report_.WorstRatio = ratio;
      const double x = o.CentreX * pixelToMM_;
      report_.WorstXMM = mirrored_ ? static_cast<double>(frameWidth_) * pixelToMM_ - x : x;
      report_.WorstYMM = o.CentreY * pixelToMM_;
    }
  }

  // Adds the openings another builder (of the same frame) was given.
  void Merge(const ReportBuilder& other) {
    const OpeningsReport& o = other.report_;
    report_.Count += o.Count;
    report_.LowRatio += o.LowRatio;
    report_.Narrow += o.Narrow;
    if (!other.first_ &&
        (first_ || o.WorstRatio < report_.WorstRatio ||
         (o.WorstRatio == report_.WorstRatio && other.worstOrder_ < worstOrder_))) {
      first_ = false;
      worstOrder_ = other.worstOrder_;
      report_.WorstRatio = o.WorstRatio;
      report_.WorstXMM = o.WorstXMM;
      report_.WorstYMM = o.WorstYMM;
    }
  }

  const OpeningsReport& Report() const { return report_; }

 private:
  double pixelToMM_;
  double thicknessMM_;
  int64_t frameWidth_;
  bool mirrored_;
  OpeningsReport report_;
  bool first_ = true;
  std::pair<int64_t, int64_t> worstOrder_;
};

}  // namespace

gerber::Expected<std::vector<OpeningFigures>> FindOpenings(const raster::Raster& paste,
                                                           const BoardMasks* masks) {
  struct Found {
    int64_t Row, X;
    OpeningFigures Figures;
  };
  std::vector<Found> found;
  if (!paste.Empty()) {
    Tracer(modelRows(paste, masks), 1, [&](const Region& r) {
      found.push_back(Found{r.FirstRow, r.FirstX, figures(r)});
    }).Trace(0, paste.Height());
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.Row < b.Row || (a.Row == b.Row && a.X < b.X);
  });
  std::vector<OpeningFigures> result;
  result.reserve(found.size());
  for (const Found& f : found) {
    result.push_back(f.Figures);
  }
  return result;
}

gerber::Expected<OpeningsReport> MeasureOpenings(const raster::Raster& paste,
                                                 const BoardMasks* masks, double pixelToMM,
                                                 double thicknessMM, int64_t frameWidth,
                                                 bool mirrored) {
  ReportBuilder builder(pixelToMM, thicknessMM, frameWidth, mirrored);
  if (!paste.Empty()) {
    Tracer(modelRows(paste, masks), 1, [&](const Region& r) {
      builder.Add(figures(r), {r.FirstRow, r.FirstX});
    }).Trace(0, paste.Height());
  }
  return builder.Report();
}

namespace {

// Paints rows [y0, y1) of the finer frame over the columns of a window: a
// raster whose column 0 is the window's first.
// `spare` is the band painted before, whose memory the next may take.
using PaintBand =
    std::function<gerber::Expected<raster::Raster>(int64_t y0, int64_t y1, raster::Raster&& spare)>;

// The rows of a window of the drawing painted again at a finer pitch, one
// band at a time, their runs (in the frame's columns) cut to the window and
// to the board of the model's masks.
class DrawnRows {
 public:
  DrawnRows(const BoardMasks* masks, PaintBand paint) : masks_(masks), paint_(std::move(paint)) {}

  // Gives the rows of `window` from now on.
  void Start(const raster::geom::Window& window) {
    window_ = window;
    // About 1 MiB of rows per band.
    band_ = std::max<int64_t>(64, (int64_t{8} << 20) / std::max<int64_t>(window.X1 - window.X0, 1));
    if (img_) {
      spare_ = std::move(*img_);  // its memory kept for the next window
      img_.reset();
    }
    Failed.reset();
  }

  std::optional<gerber::Error> Failed;

  // The runs of row y, and how many rows from y on hold them: most rows of a
  // pad repeat the one above, and are given at once.
  int64_t operator()(int64_t y, std::vector<Run>& out) {
    if (Failed) {
      return 1;
    }
    if (!img_ || y < first_ || y >= first_ + img_->Height()) {
      raster::Raster spare = img_ ? std::move(*img_) : std::move(spare_);
      img_.reset();
      gerber::Expected<raster::Raster> painted =
          paint_(y, std::min(y + band_, window_.Y1), std::move(spare));
      if (!painted) {
        Failed = painted.error();
        return 1;
      }
      img_.emplace(std::move(painted).value());
      first_ = y;
      if (y >= first_ + img_->Height()) {
        return 1;
      }
    }
    const int64_t k = kDrawnFactor;
    const int64_t my = y / k;
    const BoardMasks::Word* cells = nullptr;
    int64_t limit = window_.X1;
    if (masks_ != nullptr) {
      if (my >= masks_->Height) {
        return 1;
      }
      cells = masks_->Row(my);
      limit = std::min(limit, masks_->Width * k);
    }
    const int64_t x0 = window_.X0;
    const int64_t w = std::min(limit - x0, img_->Width());
    const raster::RowBits* src = img_->Bits(y - first_);
    for (int64_t x = raster::NextWhite(src, 0, w); x < w;) {
      const int64_t end = raster::NextBlack(src, x, w) + x0;
      x += x0;
      if (cells == nullptr) {
        out.push_back(Run{x, end, 0});
      } else {
        const int64_t last = (end - 1) / k + 1;
        for (int64_t u = FindBoardCell(cells, x / k, last, true); u < last;
             u = FindBoardCell(cells, u, last, true)) {
          const int64_t v = FindBoardCell(cells, u, last, false);
          out.push_back(Run{std::max(x, u * k), std::min(end, v * k), 0});
          u = v;
        }
      }
      x = raster::NextWhite(src, end - x0, w);
    }
    // The rows below with the same pixels and the same board cells.
    const int64_t rows = first_ + img_->Height() - y;
    int64_t n = 1;
    while (n < rows && sameBits(img_->Bits(y + n - 1 - first_), img_->Bits(y + n - first_), w) &&
           sameCells(my, (y + n) / k, x0, w)) {
      ++n;
    }
    return n;
  }

 private:
  // Whether pixels [0, w) of two rows are the same.
  static bool sameBits(const raster::RowBits* a, const raster::RowBits* b, int64_t w) {
    if (w <= 0) {
      return true;
    }
    const int64_t full = w / raster::kRowBitsPerWord;
    for (int64_t i = 0; i < full; ++i) {
      if (a[i] != b[i]) {
        return false;
      }
    }
    const int64_t rest = w % raster::kRowBitsPerWord;
    if (rest == 0) {
      return true;
    }
    const raster::RowBits mask = (raster::RowBits{1} << rest) - 1;
    return ((a[full] ^ b[full]) & mask) == 0;
  }

  // Whether model rows a and b have the same board cells under finer
  // columns [x0, x0 + w) (whole words of them compared).
  bool sameCells(int64_t a, int64_t b, int64_t x0, int64_t w) const {
    if (masks_ == nullptr || a == b || w <= 0) {
      return true;
    }
    if (b >= masks_->Height) {
      return false;
    }
    const int64_t k = kDrawnFactor;
    const BoardMasks::Word* ra = masks_->Row(a);
    const BoardMasks::Word* rb = masks_->Row(b);
    const int64_t i1 = std::min((x0 + w - 1) / k / BoardMasks::kCellsPerWord, masks_->Stride - 1);
    for (int64_t i = x0 / k / BoardMasks::kCellsPerWord; i <= i1; ++i) {
      if (ra[i] != rb[i]) {
        return false;
      }
    }
    return true;
  }

  raster::geom::Window window_;
  const BoardMasks* masks_;
  PaintBand paint_;
  int64_t band_ = 0;
  std::optional<raster::Raster> img_;
  raster::Raster spare_;
  int64_t first_ = 0;
};

// Traces the openings of windows of the finer frame into `builder`, a window
// at a time; `paint(window, y0, y1)` paints rows [y0, y1) of a window.
class DrawnTracer {
 public:
  using Paint = std::function<gerber::Expected<raster::Raster>(
      const raster::geom::Window&, int64_t y0, int64_t y1, raster::Raster&& spare)>;
  DrawnTracer(const BoardMasks* masks, Paint paint, ReportBuilder& builder)
      : paint_(std::move(paint)),
        rows_(masks,
              [this](int64_t y0, int64_t y1, raster::Raster&& spare) {
                return paint_(window_, y0, y1, std::move(spare));
              }),
        tracer_([this](int64_t y, std::vector<Run>& out) { return rows_(y, out); }, kDrawnFactor,
                [&builder](const Region& r) {
                  builder.Add(figures(r), {r.FirstRow, r.FirstX});
                }) {}

  // Its parts call back into it: it stays where it was made.
  DrawnTracer(const DrawnTracer&) = delete;
  DrawnTracer& operator=(const DrawnTracer&) = delete;

  std::optional<gerber::Error> Trace(const raster::geom::Window& window) {
    window_ = window;
    rows_.Start(window);
    tracer_.Trace(window.Y0, window.Y1);
    return rows_.Failed;
  }

 private:
  Paint paint_;
  raster::geom::Window window_;
  DrawnRows rows_;
  Tracer tracer_;
};

// The most the objects of a file may hold once recorded to paint windows of
// it; a drawing of more objects is painted in bands of the whole frame.
constexpr int64_t kMaxRecordBytes = int64_t{256} << 20;

}  // namespace

gerber::Expected<OpeningsReport> MeasureDrawnOpenings(const gerber::GerberFile& paste,
                                                      const raster::Bounds& area, double dpi,
                                                      const BoardMasks* masks, int64_t modelWidth,
                                                      int64_t modelHeight, double thicknessMM,
                                                      bool mirrored) {
  const int64_t k = kDrawnFactor;
  const double fineDPI = dpi * static_cast<double>(k);
  const double pitch = 25.4 / fineDPI;
  auto builder = [&] { return ReportBuilder(pitch, thicknessMM, modelWidth * k, mirrored); };
  if (modelWidth <= 0 || modelHeight <= 0) {
    return builder().Report();
  }
  const raster::geom::Window frame{0, 0, modelWidth * k, modelHeight * k};

  // Only the pixels near dark objects can be open: each window holding them
  // is painted with the objects that reach it, and its openings traced alone.
  const int64_t maxBytes = std::min(kMaxRecordBytes, raster::MemoryLimitBytes() / 8);
  if (std::optional<raster::WindowPainter> painter =
          raster::WindowPainter::Record(paste, fineDPI, area, maxBytes)) {
    raster::geom::Window board = frame;
    if (masks != nullptr) {
      board.X1 = std::min(board.X1, masks->Width * k);
      board.Y1 = std::min(board.Y1, masks->Height * k);
    }
    std::vector<raster::geom::Window> windows;
    for (const raster::geom::Window& dark : painter->DarkAreas()) {
      const raster::geom::Window w = raster::geom::Intersect(dark, board);
      if (!w.Empty()) {
        windows.push_back(w);
      }
    }
    // The windows in blocks, each traced on its own; the blocks' reports are
    // summed in their order.
    const auto n = static_cast<int64_t>(windows.size());
    const int64_t blocks = raster::BlockCount(n, 16);
    std::vector<ReportBuilder> parts(static_cast<size_t>(blocks), builder());
    std::vector<std::optional<gerber::Error>> failed(static_cast<size_t>(blocks));
    raster::ParallelFor(blocks, [&](int64_t b) {
      raster::WindowPainter::Brush brush = painter->MakeBrush();
      DrawnTracer tracer(
          masks,
          [&](const raster::geom::Window& w, int64_t y0, int64_t y1, raster::Raster&& spare) {
            return painter->Paint(raster::geom::Window{w.X0, y0, w.X1, y1}, brush,
                                  std::move(spare));
          },
          parts[static_cast<size_t>(b)]);
      for (int64_t i = raster::BlockStart(n, blocks, b); i < raster::BlockStart(n, blocks, b + 1);
           ++i) {
        std::optional<gerber::Error>& err = failed[static_cast<size_t>(b)];
        err = tracer.Trace(windows[static_cast<size_t>(i)]);
        if (err) {
          return;
        }
      }
    });
    // A window that fails (past its painting budget, say) leaves the bands
    // to try.
    if (std::none_of(failed.begin(), failed.end(), [](const auto& e) { return e.has_value(); })) {
      ReportBuilder all = builder();
      for (const ReportBuilder& part : parts) {
        all.Merge(part);
      }
      return all.Report();
    }
  }

  // The whole frame in bands of rows, each painted from the whole file; a
  // band's frame is the model's cut to its rows (with half a row more, so
  // that truncation keeps the last).
  ReportBuilder bands = builder();
  std::optional<gerber::Error> failed =
      DrawnTracer(
          masks,
          [&](const raster::geom::Window& /*whole*/, int64_t y0, int64_t y1,
              raster::Raster&& /*spare*/) {
            raster::Bounds band = area;
            band.MaxY = area.MaxY - static_cast<double>(y0) * pitch;
            band.MinY = band.MaxY - (static_cast<double>(y1 - y0) + 0.5) * pitch;
            return raster::Render(paste, fineDPI, band);
          },
          bands)
          .Trace(frame);
  if (failed) {
    return *failed;
  }
  return bands.Report();
}

OpeningsReport SummarizeOpenings(const std::vector<OpeningFigures>& openings, double pixelToMM,
                                 double thicknessMM, int64_t frameWidth, bool mirrored) {
  ReportBuilder builder(pixelToMM, thicknessMM, frameWidth, mirrored);
  int64_t index = 0;
  for (const OpeningFigures& o : openings) {
    builder.Add(o, {index++, 0});
  }
  return builder.Report();
}

std::vector<std::string> PrintabilityWarnings(const OpeningsReport& report, double thicknessMM,
                                              double dpi, int64_t removedByOffset,
                                              double offsetMM) {
  std::vector<std::string> warnings;
  char text[256];
  if (report.LowRatio > 0) {
    std::snprintf(text, sizeof text,
                  " below %.2f at a %g mm sheet, where paste may not release (worst %.2f, at "
                  "x %.2f mm, y %.2f mm in the model)",
                  kMinAreaRatio, thicknessMM, report.WorstRatio, report.WorstXMM, report.WorstYMM);
    warnings.push_back("Warning: " + std::to_string(report.LowRatio) + " of " +
                       plural(report.Count, "opening", "openings") +
                       (report.LowRatio == 1 ? " has" : " have") + " an area ratio" + text);
  }
  if (report.Narrow > 0) {
    std::snprintf(text, sizeof text, " narrower than two pixels at %g DPI", dpi);
    warnings.push_back("Warning: " + plural(report.Narrow, "opening is", "openings are") + text);
  }
  if (removedByOffset > 0) {
    std::snprintf(text, sizeof text, "Warning: the opening offset of %g mm removed ", offsetMM);
    warnings.push_back(text + plural(removedByOffset, "opening", "openings"));
  }
  return warnings;
}

}  // namespace stencil
