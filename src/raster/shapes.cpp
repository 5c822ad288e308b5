/*
 * Turns aperture and stroke dimensions into contours and discs, and paints layered aperture images
 * through ScanShape. The builders return an empty result when a size is unusable, and
 * ApertureImage::Add skips empty bodies, so bad dimensions fade out without an error path. An
 * image holds its layers in order: with one layer the scan goes straight to the output, with more
 * the layers are first composed in a scratch mask whose white runs are then emitted. Flash first
 * splits the map into a fraction and a whole-pixel shift, scans in the fractional frame, and adds
 * the shift back when painting.
 */
#include "raster/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>

namespace raster::geom {

namespace {

// NaN fails the first comparison and infinity the second, so a builder guarded by this never
// divides or offsets by such a size.
bool Positive(double v) {
  return v > 0 && std::isfinite(v);
}

Point Add(Point a, Point b) {
  return {a.X + b.X, a.Y + b.Y};
}

// Twice the signed area of triangle o, a, b: positive when the path turns from +X towards +Y. For
// (0,0), (1,0), (0,1) it is 1; collinear points give 0.
double Cross(Point o, Point a, Point b) {
  return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
}

// Andrew's monotone chain; drops NaN points and collinear ones.
Contour ConvexHull(Contour pts) {
  // NaN has no consistent order under the comparison below, which std::sort requires, so these
  // points must go first.
  std::erase_if(pts, [](const Point& p) { return std::isnan(p.X) || std::isnan(p.Y); });
  std::sort(pts.begin(), pts.end(),
            [](const Point& l, const Point& r) { return l.X < r.X || (l.X == r.X && l.Y < r.Y); });
  // Sorting has made equal points neighbours, which is what std::unique needs. One or two
  // remaining points are returned as they are, so callers may get a degenerate hull.
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  if (pts.size() < 3) {
    return pts;
  }
  // The two passes push at most n and n - 1 points, so 2n slots are enough and the writes through
  // k need no check.
  Contour hull(2 * pts.size());
  size_t k = 0;
  for (const Point& p : pts) {
    // Zero counts as a turn to drop: for (0,0), (1,0), (2,0) the middle point is popped.
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) {
      --k;
    }
    hull[k++] = p;
  }
  // Keeps the second pass from popping the rightmost point, where the first chain ended.
  const size_t lower = k + 1;
  // The decrement runs before the body, so the pass starts at the second-last point (the last is
  // already on the hull) and ends at index 0.
  for (size_t i = pts.size() - 1; i-- > 0;) {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) {
      --k;
    }
    hull[k++] = pts[i];
  }
  // The second pass closed on the starting point again; that repeat is cut off.
  hull.resize(k - 1);
  return hull;
}

// Annular sector between radii rIn(t) and rOut(t) of `arc`, with rIn clamped
// at zero; one contour: outer side forward, inner side back.
Contour AnnularSector(const ArcPath& arc, double halfWidth, double maxSagitta) {
  // The step count comes from the outer edge, where the same angle step has the largest chord
  // error. The inner edge reuses it, giving n + 1 points on both sides.
  ArcPath outer = arc;
  outer.StartRadius += halfWidth;
  outer.EndRadius += halfWidth;
  const size_t n = ArcSegmentCount(outer, maxSagitta);
  Contour c;
  c.reserve(2 * n + 2);
  auto at = [&](size_t k, double offset) {
    const double t = static_cast<double>(k) / static_cast<double>(n);
    // Without the clamp a wide stroke on a small arc would get a negative radius and cross to the
    // far side of the centre. With radius 1 and half width 2 the inner points sit on the centre
    // instead.
    const double r =
        std::max(0.0, arc.StartRadius + (arc.EndRadius - arc.StartRadius) * t + offset);
    const double a = arc.StartAngle + arc.Sweep * t;
    return Point{arc.Center.X + r * std::cos(a), arc.Center.Y + r * std::sin(a)};
  };
  for (size_t k = 0; k <= n; ++k) {
    c.push_back(at(k, halfWidth));
  }
  for (size_t k = n + 1; k-- > 0;) {
    c.push_back(at(k, -halfWidth));
  }
  return c;
}

// Appends to a list owned by the caller, which must outlive the collector; earlier entries stay.
class SpanCollector final : public SpanSink {
 public:
  explicit SpanCollector(SpanList& out) : out_(out) {}
  void Span(int64_t row, int64_t x0, int64_t x1) override { out_.push_back({row, x0, x1}); }

 private:
  SpanList& out_;
};

// Shifts beyond this leave no fraction worth splitting off and could
// overflow window arithmetic.
constexpr double kMaxSplit = 4503599627370496.0 / 1024;  // 2^42

}  // namespace

Contour RectangleContour(double width, double height, Point center) {
  if (!Positive(width) || !Positive(height)) {
    return {};
  }
  const double hw = width / 2, hh = height / 2;
  return {{center.X - hw, center.Y - hh},
          {center.X + hw, center.Y - hh},
          {center.X + hw, center.Y + hh},
          {center.X - hw, center.Y + hh}};
}

// With diameter 2, four vertices and no rotation the points are (1,0), (0,1), (-1,0), (0,-1).
Contour RegularPolygonContour(double diameter, int vertices, double rotationDegrees, Point center) {
  if (!Positive(diameter) || vertices < 3) {
    return {};
  }
  const double r = diameter / 2;
  Contour c;
  c.reserve(static_cast<size_t>(vertices));
  for (int k = 0; k < vertices; ++k) {
    double cs = 1, sn = 0;
    CosSinDegrees(rotationDegrees + 360.0 * k / vertices, cs, sn);
    c.push_back({center.X + r * cs, center.Y + r * sn});
  }
  return c;
}

Contour CircleContour(Point center, double radius, double maxSagitta) {
  if (!Positive(radius)) {
    return {};
  }
  ArcPath full;
  full.Center = center;
  full.Start = full.End = {center.X + radius, center.Y};
  full.Sweep = 2 * std::numbers::pi;
  full.StartRadius = full.EndRadius = radius;
  Contour c = FlattenArc(full, maxSagitta);
  c.pop_back();  // the closing repeat of the start
  return c;
}

Shape CircleShape(double diameter, Point center) {
  Shape s;
  if (Positive(diameter)) {
    s.Solid.Discs.push_back({center, diameter / 2});
  }
  return s;
}

Shape ObroundShape(double width, double height) {
  Shape s;
  if (!Positive(width) || !Positive(height)) {
    return s;
  }
  // Equal sides would leave a rectangle of zero length between two coinciding discs; one disc
  // covers the same area.
  if (width == height) {
    return CircleShape(width);
  }
  const bool wide = width > height;
  const double d = wide ? height : width;
  // Distance from the origin to a cap centre. For 5 × 2 it is 1.5: a 3 × 2 rectangle with discs of
  // radius 1 at x = ±1.5 spans the full 5.
  const double offset = (wide ? width - height : height - width) / 2;
  const Point a = wide ? Point{-offset, 0} : Point{0, -offset};
  const Point b = wide ? Point{offset, 0} : Point{0, offset};
  s.Solid.Contours.push_back(wide ? RectangleContour(width - height, height)
                                  : RectangleContour(width, height - width));
  s.Solid.Discs.push_back({a, d / 2});
  s.Solid.Discs.push_back({b, d / 2});
  return s;
}

Shape StrokeSegment(Point a, Point b, double diameter) {
  Shape s;
  if (!Positive(diameter)) {
    return s;
  }
  const double h = diameter / 2;
  s.Solid.Discs.push_back({a, h});
  if (a == b) {
    return s;
  }
  s.Solid.Discs.push_back({b, h});
  const double len = std::hypot(b.X - a.X, b.Y - a.Y);
  // The length can overflow to infinity or be NaN, and dividing by it would spoil the normal; just
  // the two discs are kept then.
  if (!(len > 0) || !std::isfinite(len)) {
    return s;
  }
  // Normal to the segment, scaled to the half width. From (0,0) to (4,0) with diameter 2 it is
  // (0,1), so the body's corners lie at y = 1 and y = -1.
  const Point n{-(b.Y - a.Y) / len * h, (b.X - a.X) / len * h};
  s.Solid.Contours.push_back(
      {Add(a, n), Add(b, n), {b.X - n.X, b.Y - n.Y}, {a.X - n.X, a.Y - n.Y}});
  return s;
}

Shape StrokeArc(const ArcPath& arc, double diameter, double maxSagitta) {
  Shape s;
  if (!Positive(diameter)) {
    return s;
  }
  const double h = diameter / 2;
  s.Solid.Discs.push_back({arc.Start, h});
  s.Solid.Discs.push_back({arc.End, h});
  // With no sweep the sector would collapse to a radial line, so the caps alone form the stroke.
  if (arc.Sweep != 0) {
    s.Solid.Contours.push_back(AnnularSector(arc, h, maxSagitta));
  }
  return s;
}

Shape StrokeResolvedArc(const ResolvedArc& arc, double diameter, double maxSagitta) {
  switch (arc.Kind) {
    case ArcShape::Arc:
      return StrokeArc(arc.Path, diameter, maxSagitta);
    case ArcShape::Line:
      return StrokeSegment(arc.Path.Start, arc.Path.End, diameter);
    case ArcShape::Dot:
      break;
  }
  // Passing the same point twice makes StrokeSegment return a single disc.
  return StrokeSegment(arc.Path.Start, arc.Path.Start, diameter);
}

// A 2 × 2 square about the origin swept from (0,0) to (3,3) yields eight points; (1,1) and (2,2)
// fall inside, leaving a hexagon. The hull would fill in any notch of a concave aperture.
Contour SweepConvex(const Contour& aperture, Point a, Point b) {
  Contour pts;
  pts.reserve(2 * aperture.size());
  for (const Point& p : aperture) {
    pts.push_back(Add(p, a));
  }
  if (!(a == b)) {
    for (const Point& p : aperture) {
      pts.push_back(Add(p, b));
    }
  }
  return ConvexHull(std::move(pts));
}

Pieces SweepConvexAlong(const Contour& aperture, const Contour& path) {
  Pieces r;
  // A single point has no segment for the loop below, yet the resting aperture must still appear.
  // An empty path yields nothing.
  if (path.size() == 1) {
    r.Contours.push_back(SweepConvex(aperture, path[0], path[0]));
  }
  for (size_t i = 1; i < path.size(); ++i) {
    r.Contours.push_back(SweepConvex(aperture, path[i - 1], path[i]));
  }
  return r;
}

std::vector<Point> StampPositions(const Contour& path, double spacing) {
  std::vector<Point> out;
  if (path.empty()) {
    return out;
  }
  out.push_back(path[0]);
  for (size_t i = 1; i < path.size(); ++i) {
    const Point a = path[i - 1], b = path[i];
    const double len = std::hypot(b.X - a.X, b.Y - a.Y);
    // Rounding up keeps the gap within the spacing: length 10 at spacing 4 gives 3 steps of about
    // 3.33.
    double steps = spacing > 0 ? std::ceil(len / spacing) : 1;
    if (!(steps >= 1)) {
      steps = 1;  // NaN or zero length
    }
    // The inner limit comes before the cast because converting a double too large for size_t is
    // undefined. Where kMaxArcSegments takes effect, the gaps become wider than the spacing.
    const size_t n = std::min(static_cast<size_t>(std::min(steps, 1e18)), kMaxArcSegments);
    // Starts at 1 because the segment's start is already in the list. The end is pushed as given,
    // not interpolated, so vertices stay exact; a zero-length segment repeats its point.
    for (size_t k = 1; k < n; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(n);
      out.push_back({a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t});
    }
    out.push_back(b);
  }
  return out;
}

void ApertureImage::Add(Shape body, bool exposure) {
  if (body.Empty()) {
    return;
  }
  // Ensures that the first layer of a non-empty image is an exposing one. Rasterize and Flash rely
  // on this when they paint a single layer without looking at its exposure.
  if (!exposure && layers_.empty()) {
    return;  // nothing to erase yet
  }
  if (!layers_.empty()) {
    ApertureLayer& last = layers_.back();
    // Merging needs equal exposure, so the order of adding and erasing is kept, and no hole on
    // either side, since a hole must cut its own body alone.
    if (last.Exposure == exposure && last.Body.Hole.Empty() && body.Hole.Empty()) {
      // A piece equal to the one added just before it paints the same pixels
      // of the union again: it is left out (a macro repeating one primitive
      // would otherwise cost every copy at every flash).
      Pieces& solid = last.Body.Solid;
      for (Contour& c : body.Solid.Contours) {
        if (solid.Contours.empty() || solid.Contours.back() != c) {
          solid.Contours.push_back(std::move(c));
        }
      }
      for (const Disc& d : body.Solid.Discs) {
        if (solid.Discs.empty() || solid.Discs.back() != d) {
          solid.Discs.push_back(d);
        }
      }
      return;
    }
  }
  layers_.push_back({std::move(body), exposure});
}

ApertureImage ApertureImage::Transformed(const Affine& map) const {
  ApertureImage out;
  out.layers_.reserve(layers_.size());
  for (const ApertureLayer& l : layers_) {
    out.layers_.push_back({Transform(l.Body, map), l.Exposure});
  }
  return out;
}

namespace {

// The layers of a many-layer image composed in a scratch mask covering the
// window part of its exposure-on layers; `box` is the mask's place in the
// scan. An empty mask when nothing is exposed there. A mask that cannot be
// allocated throws std::bad_alloc: the flash is never silently dropped.
Raster composeLayers(const std::vector<ApertureLayer>& layers, const Affine& toPixel,
                     const Window& window, Window& box) {
  std::vector<Shape> bodies;
  bodies.reserve(layers.size());
  box = Window{0, 0, 0, 0};
  for (const ApertureLayer& l : layers) {
    // Stored before the exposure test so that bodies[i] keeps matching layers[i] in the painting
    // loop.
    bodies.push_back(Transform(l.Body, toPixel));
    if (!l.Exposure) {
      continue;
    }
    // Erasing layers do not widen the box: outside the exposed area they have nothing to remove.
    const Window b = PixelBounds(bodies.back(), window);
    if (b.Empty()) {
      continue;
    }
    box = box.Empty() ? b
                      : Window{std::min(box.X0, b.X0), std::min(box.Y0, b.Y0),
                               std::max(box.X1, b.X1), std::max(box.Y1, b.Y1)};
  }
  if (box.Empty()) {
    return Raster();
  }
  gerber::Expected<Raster> scratch = Raster::Create(box.X1 - box.X0, box.Y1 - box.Y0);
  if (!scratch) {
    throw std::bad_alloc();
  }
  Raster& mask = scratch.value();
  for (size_t i = 0; i < bodies.size(); ++i) {
    // The mask's pixel (0, 0) is pixel (X0, Y0) of the scan.
    RasterSpanSink sink(mask, layers[i].Exposure ? Raster::kWhite : Raster::kBlack, -box.X0,
                        -box.Y0);
    // Layers go in list order, so a later one overrides earlier ones. Scanning within the box
    // keeps the unchecked sink inside the mask: with X0 = 100, span [103, 107) lands on [3, 7).
    ScanShape(bodies[i], box, sink);
  }
  return std::move(scratch).value();
}

// Calls span(row, x0, x1) for every run of white pixels in the mask.
template <typename SpanFn>
void forEachMaskSpan(const Raster& mask, SpanFn span) {
  const int64_t w = mask.Width();
  for (int64_t y = 0; y < mask.Height(); ++y) {
    const RowBits* row = mask.Bits(y);
    // White pixels 2 to 4 and 7 in a row of width 8 give the spans [2, 5) and [7, 8).
    for (int64_t x = NextWhite(row, 0, w); x < w;) {
      const int64_t end = NextBlack(row, x, w);
      span(y, x, end);
      x = NextWhite(row, end, w);
    }
  }
}

}  // namespace

void ApertureImage::Rasterize(const Affine& toPixel, const Window& window, SpanList& out) const {
  SpanCollector collect(out);
  if (layers_.empty() || window.Empty()) {
    return;
  }
  if (layers_.size() == 1) {
    ScanShape(Transform(layers_[0].Body, toPixel), window, collect);
    return;
  }
  Window box;
  const Raster mask = composeLayers(layers_, toPixel, window, box);
  forEachMaskSpan(mask, [&](int64_t y, int64_t x0, int64_t x1) {
    out.push_back({y + box.Y0, x0 + box.X0, x1 + box.X0});
  });
}

FlashSplit SplitFlashMap(const Affine& toPixel) {
  FlashSplit s{toPixel, 0, 0};
  // A NaN or huge translation fails this test and stays whole in Local with a zero shift, which
  // avoids an out-of-range cast.
  if (std::fabs(toPixel.C) < kMaxSplit && std::fabs(toPixel.F) < kMaxSplit) {
    // Floor, not truncation, gives the same fraction on both sides of zero: 2.75 splits into 2 and
    // 0.75, -2.25 into -3 and 0.75.
    const double fx = std::floor(toPixel.C), fy = std::floor(toPixel.F);
    s.Dx = static_cast<int64_t>(fx);
    s.Dy = static_cast<int64_t>(fy);
    s.Local.C = toPixel.C - fx;
    s.Local.F = toPixel.F - fy;
  }
  return s;
}

void ApertureImage::Flash(Raster& raster, const Affine& toPixel, uint8_t value) const {
  if (layers_.empty() || raster.Empty()) {
    return;
  }
  const FlashSplit split = SplitFlashMap(toPixel);
  // The raster's bounds seen from the shifted frame. With width 100 and Dx 30 the window runs from
  // -30 to 70, so adding Dx back lands within 0 to 100.
  const Window local{-split.Dx, -split.Dy, raster.Width() - split.Dx, raster.Height() - split.Dy};
  if (layers_.size() == 1) {
    // Scanned about a fractional origin, painted at its whole-pixel shift.
    RasterSpanSink sink(raster, value, split.Dx, split.Dy);
    ScanShape(Transform(layers_[0].Body, split.Local), local, sink);
    return;
  }
  // Painted straight from the mask: a list of its spans could take many
  // times the mask's memory (a span per pixel where parts alternate).
  Window box;
  const Raster mask = composeLayers(layers_, split.Local, local, box);
  forEachMaskSpan(mask, [&](int64_t y, int64_t x0, int64_t x1) {
    // Two offsets lead from mask to raster: the box origin into the local frame, then the
    // whole-pixel shift.
    raster.FillSpan(y + box.Y0 + split.Dy, x0 + box.X0 + split.Dx, x1 + box.X0 + split.Dx, value);
  });
}

}  // namespace raster::geom
