#include "raster/scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace raster::geom {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Makes infinite and huge coordinates finite, so that differences taken later cannot become
// infinity minus infinity. NaN is not handled here; callers test with Valid first.
double Clamp(double v) {
  return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

bool Valid(const Point& p) {
  return !std::isnan(p.X) && !std::isnan(p.Y);
}

}  // namespace

namespace {

// Nothing yet: any point replaces these.
constexpr Bounds kNoPixels{kInf, kInf, -kInf, -kInf};

void AddExtent(const std::vector<Contour>& contours, const std::vector<Disc>& discs, Bounds& e) {
  for (const Contour& c : contours) {
    for (const Point& p : c) {
      if (Valid(p)) {
        e.Include(Clamp(p.X), Clamp(p.Y));
      }
    }
  }
  for (const Disc& d : discs) {
    // Written as a negated comparison so that a NaN radius is skipped along with zero and negative
    // ones.
    if (!Valid(d.Center) || !(d.Radius > 0)) {
      continue;
    }
    const double r = Clamp(d.Radius);
    const double x = Clamp(d.Center.X), y = Clamp(d.Center.Y);
    e.Include(x - r, y - r);
    e.Include(x + r, y + r);
  }
}

// Gives the half-open range of pixels whose centres lie in the extent, cut to `clip`. With X from
// 1.2 to 3.5 the first centres at or after the ends are 1.5 and 3.5, giving columns 1 and 2.
Window ExtentWindow(const Bounds& e, const Window& clip) {
  if (e.Empty()) {
    return {};
  }
  Window w{FirstCenterAtOrAfter(e.MinX, clip.X0, clip.X1),
           FirstCenterAtOrAfter(e.MinY, clip.Y0, clip.Y1),
           FirstCenterAtOrAfter(e.MaxX, clip.X0, clip.X1),
           FirstCenterAtOrAfter(e.MaxY, clip.Y0, clip.Y1)};
  if (w.Empty()) {
    return {};
  }
  return w;
}

// Ends a bucket's list and also stands for "no vertex yet" in AddContour, so no real index may
// reach it.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// An edge waiting in the bucket of its first row: vertices A → B of the
// contour of Item.
struct PendingEdge {
  uint32_t Item;
  uint32_t A;
  uint32_t B;
  // Index in pending_ of the next edge starting in the same row, or kNone.
  uint32_t Next;
};

enum class Kind : uint8_t { Edge, DiscLeft, DiscRight };

// An edge or disc side crossing the current row.
struct ActiveEntry {
  double X;       // crossing of the current row's centre line
  double P0, P1;  // edge: top x, top y; disc: centre x, centre y
  double P2, P3;  // edge: bottom x − top x, bottom y − top y; disc: radius
  // First row no longer crossed; the entry is dropped on reaching it.
  int64_t RowEnd;
  uint32_t Item;
  // Winding step at the crossing: 1 when A to B runs toward larger Y, -1 otherwise. A disc's left
  // side adds 1 and its right side takes it back.
  int8_t Dir;
  Kind Type;
};

bool ByX(const ActiveEntry& l, const ActiveEntry& r) {
  return l.X < r.X;
}

using ActiveIt = std::vector<ActiveEntry>::iterator;

void SortByX(ActiveIt begin, ActiveIt end) {
  // Crossings move little from one row to the next, so insertion sort is
  // close to linear; fall back to a full sort when the order changed a lot.
  const auto n = static_cast<size_t>(end - begin);
  // Total shifts allowed for the whole call, not per entry: 10 entries get 144.
  size_t budget = 8 * n + 64;
  for (size_t i = 1; i < n; ++i) {
    if (!(begin[i].X < begin[i - 1].X)) {
      continue;
    }
    const ActiveEntry key = begin[i];
    size_t j = i;
    while (j > 0 && begin[j - 1].X > key.X) {
      begin[j] = begin[j - 1];
      --j;
      if (--budget == 0) {
        break;
      }
    }
    // The key goes back even when the budget ran out mid-shift; otherwise the full sort would see
    // one entry twice and lose another.
    begin[j] = key;
    if (budget == 0) {
      std::sort(begin, end, ByX);
      return;
    }
  }
}

// Half the chord of a circle of radius r at distance d from its centre.
double HalfChord(double r, double d) {
  // The factored form loses less precision than r² - d² when d is close to r. For r = 5, d = 3 it
  // gives 2 * 8 = 16, so half the chord is 4.
  const double h2 = (r - d) * (r + d);
  return h2 > 0 ? std::sqrt(h2) : 0.0;
}

// Good for one Run only, since the lists and the disc cursor are not reset. It keeps references to
// the contour and disc vectors and to the sink, so these must outlive it.
class Scanner {
 public:
  // The shape is solidContours ∪ solidDiscs minus holeContours ∪ holeDiscs.
  Scanner(const std::vector<Contour>& solidContours, const std::vector<Disc>& solidDiscs,
          const std::vector<Contour>& holeContours, const std::vector<Disc>& holeDiscs,
          const Window& window, SpanSink& sink)
      : solidContours_(solidContours),
        solidDiscs_(solidDiscs),
        holeContours_(holeContours),
        holeDiscs_(holeDiscs),
        window_(window),
        sink_(sink) {}

  void Run() {
    if (window_.Empty()) {
      return;
    }
    // Holes are left out of the extent: they can only remove pixels, so rows without solid parts
    // need no sweep.
    Bounds solid = kNoPixels;
    AddExtent(solidContours_, solidDiscs_, solid);
    const Window box = ExtentWindow(solid, window_);
    if (box.Empty()) {
      return;
    }
    // Rows outside the solid part paint nothing; edges right of the window
    // never start a visible span. Edges left of it still count for winding.
    rowLo_ = box.Y0;
    rowHi_ = box.Y1;
    xLimit_ = static_cast<double>(window_.X1);

    uint32_t item = 0;
    buckets_.assign(static_cast<size_t>(rowHi_ - rowLo_), kNone);
    size_t vertices = 0;
    for (const auto* list : {&solidContours_, &holeContours_}) {
      for (const Contour& c : *list) {
        vertices += c.size();
      }
    }
    // Each vertex starts at most one edge, so the vertex count is enough.
    pending_.reserve(std::min<size_t>(vertices, kNone));
    // Needs rowLo_, rowHi_, xLimit_ and the buckets set up above, as edges are clipped and filed
    // while being added.
    AddItems(solidContours_, solidDiscs_, false, item);
    AddItems(holeContours_, holeDiscs_, true, item);
    winding_.assign(item, 0);
    // Orders discs by first row so that Activate can take them with a single forward cursor.
    std::sort(discStarts_.begin(), discStarts_.end());
    Sweep();
  }

 private:
  // Every contour and disc gets an item number, even if it adds no edge, keeping contourOf_,
  // isHole_ and winding_ aligned on the same index.
  void AddItems(const std::vector<Contour>& contours, const std::vector<Disc>& discs, bool hole,
                uint32_t& item) {
    for (const Contour& c : contours) {
      contourOf_.push_back(&c);
      AddContour(c, item);
      isHole_.push_back(hole);
      ++item;
    }
    for (const Disc& d : discs) {
      contourOf_.push_back(nullptr);
      AddDisc(d, item);
      isHole_.push_back(hole);
      ++item;
    }
  }

  // Joins the valid vertices into a closed ring, bridging over NaN ones: with vertex 1 of 0 to 3
  // invalid, the edges are 0→2, 2→3 and 3→0. A single valid vertex makes no edge.
  void AddContour(const Contour& c, uint32_t item) {
    if (c.size() >= kNone) {
      return;  // more vertices than any memory holds
    }
    const auto n = static_cast<uint32_t>(c.size());
    uint32_t first = kNone, prev = kNone;
    for (uint32_t i = 0; i < n; ++i) {
      if (!Valid(c[i])) {
        continue;
      }
      if (first == kNone) {
        first = i;
      } else {
        AddEdge(c, prev, i, item);
      }
      prev = i;
    }
    if (first != kNone && prev != first) {
      AddEdge(c, prev, first, item);
    }
  }

  void AddEdge(const Contour& c, uint32_t ia, uint32_t ib, uint32_t item) {
    const Point* a = &c[ia];
    const Point* b = &c[ib];
    const double ya = Clamp(a->Y), yb = Clamp(b->Y);
    // A horizontal edge changes no winding along a row, and dropping it keeps the division in
    // CrossingX away from zero.
    if (ya == yb) {
      return;
    }
    // Rows are half-open, so a vertex exactly on a centre line counts for one of two stacked
    // edges, not both. An edge from Y 1.5 to 3.5 crosses rows 1 and 2; its successor from 3.5
    // begins at row 3.
    const int64_t start = FirstCenterAtOrAfter(std::min(ya, yb), rowLo_, rowHi_);
    const int64_t end = FirstCenterAtOrAfter(std::max(ya, yb), rowLo_, rowHi_);
    if (start >= end) {
      return;
    }
    if (std::min(Clamp(a->X), Clamp(b->X)) >= xLimit_) {
      return;
    }
    if (pending_.size() >= kNone - 1) {
      return;  // beyond any memory a raster could have
    }
    // Pushes the edge onto the front of its row's list; order within a bucket is irrelevant
    // because crossings are sorted later.
    uint32_t& head = buckets_[static_cast<size_t>(start - rowLo_)];
    pending_.push_back({item, ia, ib, head});
    head = static_cast<uint32_t>(pending_.size() - 1);
  }

  void AddDisc(const Disc& d, uint32_t item) {
    if (!Valid(d.Center) || !(d.Radius > 0)) {
      return;
    }
    const double r = Clamp(d.Radius);
    const double cx = Clamp(d.Center.X), cy = Clamp(d.Center.Y);
    if (cx - r >= xLimit_) {
      return;
    }
    const int64_t start = FirstCenterAtOrAfter(cy - r, rowLo_, rowHi_);
    const int64_t end = FirstCenterAtOrAfter(cy + r, rowLo_, rowHi_);
    if (start >= end) {
      return;
    }
    // Stored as the left side with X still unset; Activate derives the right side from it, and
    // CrossingX fills X for each row.
    discs_.push_back({0, cx, cy, r, 0, end, item, 1, Kind::DiscLeft});
    discStarts_.emplace_back(start, discs_.size() - 1);
  }

  // Must be called for each row in ascending order: the disc cursor matches only the exact start
  // row and would stall if one were skipped.
  void Activate(int64_t row) {
    for (uint32_t i = buckets_[static_cast<size_t>(row - rowLo_)]; i != kNone;
         i = pending_[i].Next) {
      const PendingEdge& e = pending_[i];
      const Contour& c = *contourOf_[e.Item];
      Point top{Clamp(c[e.A].X), Clamp(c[e.A].Y)};
      Point bottom{Clamp(c[e.B].X), Clamp(c[e.B].Y)};
      int8_t dir = 1;
      if (bottom.Y < top.Y) {
        std::swap(top, bottom);
        dir = -1;
      }
      // Worked out again from the same clamped Y as in AddEdge, so PendingEdge need not store it.
      const int64_t end = FirstCenterAtOrAfter(bottom.Y, rowLo_, rowHi_);
      active_.push_back(
          {0, top.X, top.Y, bottom.X - top.X, bottom.Y - top.Y, end, e.Item, dir, Kind::Edge});
    }
    while (nextDisc_ < discStarts_.size() && discStarts_[nextDisc_].first == row) {
      ActiveEntry left = discs_[discStarts_[nextDisc_].second];
      active_.push_back(left);
      left.Type = Kind::DiscRight;
      left.Dir = -1;
      active_.push_back(left);
      ++nextDisc_;
    }
  }

  void Sweep() {
    for (int64_t row = rowLo_; row < rowHi_; ++row) {
      // Expired entries go before new ones arrive; erase_if keeps the order of the rest, which
      // SortByX relies on for speed.
      std::erase_if(active_, [row](const ActiveEntry& a) { return a.RowEnd <= row; });
      const size_t carried = active_.size();
      Activate(row);
      if (active_.empty()) {
        continue;
      }
      const double yc = static_cast<double>(row) + 0.5;
      for (ActiveEntry& a : active_) {
        a.X = CrossingX(a, yc);
      }
      // Entries carried over are nearly in order; new ones are sorted on
      // their own and merged in.
      const auto mid = active_.begin() + static_cast<std::ptrdiff_t>(carried);
      SortByX(active_.begin(), mid);
      if (mid != active_.end()) {
        std::sort(mid, active_.end(), ByX);
        if (carried > 0) {
          std::inplace_merge(active_.begin(), mid, active_.end(), ByX);
        }
      }
      EmitRow(row);
    }
  }

  static double CrossingX(const ActiveEntry& a, double yc) {
    if (a.Type == Kind::Edge) {
      return a.P0 + (yc - a.P1) / a.P3 * a.P2;
    }
    const double h = HalfChord(a.P2, yc - a.P1);
    return a.Type == Kind::DiscLeft ? a.P0 - h : a.P0 + h;
  }

  void EmitRow(int64_t row) {
    // Counts of solid and hole items whose winding is non-zero at the current crossing. Solid
    // crossings at 2 and 10 with hole crossings at 4 and 6 paint 2 to 4 and 6 to 10.
    int64_t solid = 0, hole = 0;
    bool on = false;
    double start = 0;
    for (const ActiveEntry& a : active_) {
      int32_t& w = winding_[a.Item];
      const bool was = w != 0;
      w += a.Dir;
      const bool now = w != 0;
      if (was != now) {
        (isHole_[a.Item] ? hole : solid) += now ? 1 : -1;
      }
      const bool inside = solid > 0 && hole == 0;
      if (inside == on) {
        continue;
      }
      if (inside) {
        start = a.X;
      } else {
        Emit(row, start, a.X);
      }
      on = inside;
    }
    // Edges wholly right of the window were dropped, so a span can still be open here; it runs on
    // to the window's edge.
    if (on) {
      Emit(row, start, kInf);
    }
    // Those dropped edges can also leave windings non-zero. Only items on this row are reset,
    // which avoids clearing the whole array per row.
    for (const ActiveEntry& a : active_) {
      winding_[a.Item] = 0;
    }
  }

  // Converts crossings to columns and clips them to the window. A span holding no centre vanishes:
  // 2.6 to 3.4 gives column 3 for both ends. Spans sharing a crossing neither overlap nor leave a
  // gap.
  void Emit(int64_t row, double x0, double x1) {
    const int64_t c0 = FirstCenterAtOrAfter(x0, window_.X0, window_.X1);
    const int64_t c1 = FirstCenterAtOrAfter(x1, window_.X0, window_.X1);
    if (c0 < c1) {
      sink_.Span(row, c0, c1);
    }
  }

  const std::vector<Contour>& solidContours_;
  const std::vector<Disc>& solidDiscs_;
  const std::vector<Contour>& holeContours_;
  const std::vector<Disc>& holeDiscs_;
  Window window_;
  SpanSink& sink_;
  // Half-open range of rows swept: the window's rows cut to the solid extent.
  int64_t rowLo_ = 0, rowHi_ = 0;
  double xLimit_ = 0;
  // Per row from rowLo_, the head of its edge list in pending_, or kNone.
  std::vector<uint32_t> buckets_;
  std::vector<const Contour*> contourOf_;  // per item; null for discs
  std::vector<PendingEdge> pending_;
  std::vector<ActiveEntry> discs_;
  std::vector<std::pair<int64_t, size_t>> discStarts_;
  size_t nextDisc_ = 0;
  std::vector<ActiveEntry> active_;
  // Per item; all zero between rows.
  std::vector<int32_t> winding_;
  std::vector<bool> isHole_;
};

// The spans of a lone disc, computed as the scanner computes them (the same
// extent, rows and crossings, so the same pixels) without its per-row
// bookkeeping: the common round pad, flashed many times over.
void ScanDisc(const Disc& d, const Window& window, SpanSink& sink) {
  if (window.Empty() || !Valid(d.Center) || !(d.Radius > 0)) {
    return;
  }
  const double r = Clamp(d.Radius);
  const double cx = Clamp(d.Center.X), cy = Clamp(d.Center.Y);
  Bounds e = kNoPixels;
  e.Include(cx - r, cy - r);
  e.Include(cx + r, cy + r);
  const Window box = ExtentWindow(e, window);
  // Both tests mirror the ones in Run and AddDisc.
  if (box.Empty() || cx - r >= static_cast<double>(window.X1)) {
    return;
  }
  const int64_t end = FirstCenterAtOrAfter(cy + r, box.Y0, box.Y1);
  for (int64_t row = FirstCenterAtOrAfter(cy - r, box.Y0, box.Y1); row < end; ++row) {
    const double h = HalfChord(r, (static_cast<double>(row) + 0.5) - cy);
    const int64_t c0 = FirstCenterAtOrAfter(cx - h, window.X0, window.X1);
    const int64_t c1 = FirstCenterAtOrAfter(cx + h, window.X0, window.X1);
    if (c0 < c1) {
      sink.Span(row, c0, c1);
    }
  }
}

// The spans of a lone axis-aligned rectangle (four corners, edges along the
// axes), as the scanner finds them: its two vertical edges cross every row
// of its extent at their own x, so each row holds the same span. Nothing
// when the contour is not such a rectangle.
bool ScanRectangle(const Contour& c, const Window& window, SpanSink& sink) {
  if (c.size() != 4) {
    return false;
  }
  Point p[4];
  for (size_t i = 0; i < 4; ++i) {
    if (!Valid(c[i])) {
      return false;
    }
    p[i] = Point{Clamp(c[i].X), Clamp(c[i].Y)};
  }
  const bool across = p[0].Y == p[1].Y && p[1].X == p[2].X && p[2].Y == p[3].Y && p[3].X == p[0].X;
  const bool down = p[0].X == p[1].X && p[1].Y == p[2].Y && p[2].X == p[3].X && p[3].Y == p[0].Y;
  if (!across && !down) {
    return false;
  }
  const double x0 = std::min(p[0].X, p[2].X), x1 = std::max(p[0].X, p[2].X);
  const double y0 = std::min(p[0].Y, p[2].Y), y1 = std::max(p[0].Y, p[2].Y);
  if (!(x0 < x1) || !(y0 < y1)) {
    return false;
  }
  if (window.Empty()) {
    return true;
  }
  Bounds e = kNoPixels;
  e.Include(x0, y0);
  e.Include(x1, y1);
  const Window box = ExtentWindow(e, window);
  if (box.Empty() || x0 >= static_cast<double>(window.X1)) {
    return true;
  }
  const int64_t c0 = FirstCenterAtOrAfter(x0, window.X0, window.X1);
  const int64_t c1 = FirstCenterAtOrAfter(x1, window.X0, window.X1);
  if (c0 >= c1) {
    return true;
  }
  for (int64_t row = box.Y0; row < box.Y1; ++row) {
    sink.Span(row, c0, c1);
  }
  return true;
}

}  // namespace

// Holes are ignored, so the result can be larger than the area actually painted.
Window PixelBounds(const Shape& shape, const Window& clip) {
  Bounds e = kNoPixels;
  AddExtent(shape.Solid.Contours, shape.Solid.Discs, e);
  return ExtentWindow(e, clip);
}

void ScanShape(const Shape& shape, const Window& window, SpanSink& sink) {
  if (shape.Solid.Contours.empty() && shape.Solid.Discs.size() == 1 && shape.Hole.Empty()) {
    ScanDisc(shape.Solid.Discs.front(), window, sink);
    return;
  }
  if (shape.Solid.Contours.size() == 1 && shape.Solid.Discs.empty() && shape.Hole.Empty() &&
      ScanRectangle(shape.Solid.Contours.front(), window, sink)) {
    return;
  }
  Scanner(shape.Solid.Contours, shape.Solid.Discs, shape.Hole.Contours, shape.Hole.Discs, window,
          sink)
      .Run();
}

void FillShape(Raster& raster, const Shape& shape, uint8_t value) {
  RasterSpanSink sink(raster, value);
  ScanShape(shape, RasterWindow(raster), sink);
}

// Paints the union of the contours, each filled by the non-zero rule, so overlaps stay filled
// whatever their directions.
void FillPolygons(Raster& raster, const std::vector<Contour>& contours, uint8_t value) {
  static const std::vector<Contour> kNoContours;
  static const std::vector<Disc> kNoDiscs;
  RasterSpanSink sink(raster, value);
  Scanner(contours, kNoDiscs, kNoContours, kNoDiscs, RasterWindow(raster), sink).Run();
}

// Repeats spans already scanned, shifted by whole pixels, without scanning the shape again. The
// shifted spans are not clipped here.
void Blit(Raster& raster, const SpanList& spans, int64_t dx, int64_t dy, uint8_t value) {
  for (const PixelSpan& s : spans) {
    raster.FillSpan(s.Row + dy, s.X0 + dx, s.X1 + dx, value);
  }
}

int64_t TraceSegment(Raster& raster, Point a, Point b, uint8_t value) {
  const auto w = static_cast<double>(raster.Width());
  const auto h = static_cast<double>(raster.Height());
  if (!(std::isfinite(a.X) && std::isfinite(a.Y) && std::isfinite(b.X) && std::isfinite(b.Y)) ||
      raster.Empty()) {
    return 0;
  }
  // Clipped to the raster's rectangle (Liang-Barsky), so the walk never
  // leaves it and its length is bounded by the frame.
  const double dx = b.X - a.X;
  const double dy = b.Y - a.Y;
  double t0 = 0;
  double t1 = 1;
  auto clip = [&](double p, double q) {
    if (p == 0) {
      return q >= 0;
    }
    const double r = q / p;
    if (p < 0) {
      t0 = std::max(t0, r);
    } else {
      t1 = std::min(t1, r);
    }
    return t0 <= t1;
  };
  if (!(clip(-dx, a.X) && clip(dx, w - a.X) && clip(-dy, a.Y) && clip(dy, h - a.Y))) {
    return 0;
  }
  const Point p{a.X + t0 * dx, a.Y + t0 * dy};
  const Point q{a.X + t1 * dx, a.Y + t1 * dy};
  auto cell = [](double v, int64_t n) {
    return std::clamp(static_cast<int64_t>(std::floor(v)), int64_t{0}, n - 1);
  };
  int64_t x = cell(p.X, raster.Width());
  int64_t y = cell(p.Y, raster.Height());
  const int64_t xe = cell(q.X, raster.Width());
  const int64_t ye = cell(q.Y, raster.Height());
  const int64_t sx = xe > x ? 1 : -1;
  const int64_t sy = ye > y ? 1 : -1;
  // The parameter at which the segment crosses the next column and row
  // boundary, and how much it grows per column and row.
  const double inf = std::numeric_limits<double>::infinity();
  const double ex = q.X - p.X;
  const double ey = q.Y - p.Y;
  const double stepX = ex != 0 ? std::fabs(1 / ex) : inf;
  const double stepY = ey != 0 ? std::fabs(1 / ey) : inf;
  double nextX = ex != 0 ? (static_cast<double>(sx > 0 ? x + 1 : x) - p.X) / ex : inf;
  double nextY = ey != 0 ? (static_cast<double>(sy > 0 ? y + 1 : y) - p.Y) / ey : inf;
  const int64_t steps = std::abs(xe - x) + std::abs(ye - y);
  raster.SetPixel(x, y, value);
  for (int64_t k = 0; k < steps; ++k) {
    // The counts decide at the ends, so the path always reaches (xe, ye).
    if (y == ye || (x != xe && nextX < nextY)) {
      x += sx;
      nextX += stepX;
    } else {
      y += sy;
      nextY += stepY;
    }
    raster.SetPixel(x, y, value);
  }
  return steps + 1;
}

}  // namespace raster::geom
