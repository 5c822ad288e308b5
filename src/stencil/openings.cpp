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

  // `rows(y, out)` appends the open runs of row y, left to right. A pixel is
  // interior when the opening holds it and the `reach` pixels on each of its
  // four sides.
  using Rows = std::function<void(int64_t, std::vector<Run>&)>;

  Tracer(int64_t height, Rows rows, int64_t reach, Done done)
      : height_(height),
        rows_(std::move(rows)),
        reach_(reach),
        done_(std::move(done)),
        window_(static_cast<size_t>(2 * reach + 1)) {}

  void Trace() {
    const int64_t h = height_;
    for (int64_t y = 0; y <= h; ++y) {
      cur_.clear();
      if (y < h) {
        rows_(y, cur_);
      }
      if (!cur_.empty() || !prev_.empty()) {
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
    if (centre - reach_ < 0) {
      return;
    }
    const auto n = static_cast<size_t>(2 * reach_ + 1);
    const std::vector<Run>& middle = window_[static_cast<size_t>(centre) % n];
    for (const Run& m : middle) {
      const int64_t lo = m.X0 + reach_;
      const int64_t hi = m.X1 - reach_;
      if (lo >= hi) {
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

  int64_t height_;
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
void boardRuns(const raster::Raster& paste, const BoardMasks* masks, int64_t y,
               std::vector<Run>& out) {
  const int64_t w = paste.Width();
  const raster::RowBits* src = paste.Bits(y);
  const BoardMasks::Word* cells = nullptr;
  int64_t limit = w;  // no pixel at or beyond it is open
  if (masks != nullptr) {
    limit = y < masks->Height ? std::min(w, masks->Width) : 0;
    if (limit == 0) {
      return;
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
}

Tracer::Rows modelRows(const raster::Raster& paste, const BoardMasks* masks) {
  return [&paste, masks](int64_t y, std::vector<Run>& out) { boardRuns(paste, masks, y, out); };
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
    Tracer(paste.Height(), modelRows(paste, masks), 1, [&](const Region& r) {
      found.push_back(Found{r.FirstRow, r.FirstX, figures(r)});
    }).Trace();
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
    Tracer(paste.Height(), modelRows(paste, masks), 1, [&](const Region& r) {
      builder.Add(figures(r), {r.FirstRow, r.FirstX});
    }).Trace();
  }
  return builder.Report();
}

namespace {

// The rows of the drawing painted again at a finer pitch, one band at a
// time, their runs cut to the board of the model's masks.
class DrawnRows {
 public:
  DrawnRows(const gerber::GerberFile& paste, const raster::Bounds& area, double dpi,
            const BoardMasks* masks, int64_t width, int64_t height)
      : paste_(paste), area_(area), dpi_(dpi), masks_(masks), width_(width), height_(height) {
    // About 1 MiB of rows per band.
    band_ = std::max<int64_t>(64, (int64_t{8} << 20) / std::max<int64_t>(width, 1));
  }

  std::optional<gerber::Error> Failed;

  void operator()(int64_t y, std::vector<Run>& out) {
    if (Failed) {
      return;
    }
    if (!img_ || y < first_ || y >= first_ + img_->Height()) {
      paint(y);
      if (Failed) {
        return;
      }
    }
    const int64_t k = kDrawnFactor;
    const int64_t my = y / k;
    const BoardMasks::Word* cells = nullptr;
    if (masks_ != nullptr) {
      if (my >= masks_->Height) {
        return;
      }
      cells = masks_->Row(my);
    }
    const int64_t limit = std::min(width_, masks_ != nullptr ? masks_->Width * k : width_);
    const int64_t w = std::min(limit, img_->Width());
    const raster::RowBits* src = img_->Bits(y - first_);
    for (int64_t x = raster::NextWhite(src, 0, w); x < w;) {
      const int64_t end = raster::NextBlack(src, x, w);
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
      x = raster::NextWhite(src, end, w);
    }
  }

 private:
  // Paints the band of rows from y; its frame is the model's, cut to those
  // rows (with half a row more, so that truncation keeps the last).
  void paint(int64_t y) {
    img_.reset();
    const double pitch = 25.4 / (dpi_ * static_cast<double>(kDrawnFactor));
    const int64_t rows = std::min(band_, height_ - y);
    raster::Bounds band = area_;
    band.MaxY = area_.MaxY - static_cast<double>(y) * pitch;
    band.MinY = band.MaxY - (static_cast<double>(rows) + 0.5) * pitch;
    gerber::Expected<raster::Raster> painted =
        raster::Render(paste_, dpi_ * static_cast<double>(kDrawnFactor), band);
    if (!painted) {
      Failed = painted.error();
      return;
    }
    img_.emplace(std::move(painted).value());
    first_ = y;
  }

  const gerber::GerberFile& paste_;
  raster::Bounds area_;
  double dpi_;
  const BoardMasks* masks_;
  int64_t width_, height_;  // fine pixels
  int64_t band_ = 0;
  std::optional<raster::Raster> img_;
  int64_t first_ = 0;
};

}  // namespace

gerber::Expected<OpeningsReport> MeasureDrawnOpenings(const gerber::GerberFile& paste,
                                                      const raster::Bounds& area, double dpi,
                                                      const BoardMasks* masks, int64_t modelWidth,
                                                      int64_t modelHeight, double thicknessMM,
                                                      bool mirrored) {
  const int64_t k = kDrawnFactor;
  const double pitch = 25.4 / (dpi * static_cast<double>(k));
  ReportBuilder builder(pitch, thicknessMM, modelWidth * k, mirrored);
  if (modelWidth <= 0 || modelHeight <= 0) {
    return builder.Report();
  }
  DrawnRows rows(paste, area, dpi, masks, modelWidth * k, modelHeight * k);
  Tracer(
      modelHeight * k, [&rows](int64_t y, std::vector<Run>& out) { rows(y, out); }, k,
      [&](const Region& r) {
        builder.Add(figures(r), {r.FirstRow, r.FirstX});
      })
      .Trace();
  if (rows.Failed) {
    return *rows.Failed;
  }
  return builder.Report();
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
