#include "raster/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>

namespace gerber::geom {

namespace {

bool Positive(double v) {
  return v > 0 && std::isfinite(v);
}

Point Add(Point a, Point b) {
  return {a.X + b.X, a.Y + b.Y};
}

double Cross(Point o, Point a, Point b) {
  return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
}

// Andrew's monotone chain; drops NaN points and collinear ones.
Contour ConvexHull(Contour pts) {
  std::erase_if(pts, [](const Point& p) { return std::isnan(p.X) || std::isnan(p.Y); });
  std::sort(pts.begin(), pts.end(),
            [](const Point& l, const Point& r) { return l.X < r.X || (l.X == r.X && l.Y < r.Y); });
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  if (pts.size() < 3) {
    return pts;
  }
  Contour hull(2 * pts.size());
  size_t k = 0;
  for (const Point& p : pts) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) {
      --k;
    }
    hull[k++] = p;
  }
  const size_t lower = k + 1;
  for (size_t i = pts.size() - 1; i-- > 0;) {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) {
      --k;
    }
    hull[k++] = pts[i];
  }
  hull.resize(k - 1);
  return hull;
}

// Annular sector between radii rIn(t) and rOut(t) of `arc`, with rIn clamped
// at zero; one contour: outer side forward, inner side back.
Contour AnnularSector(const ArcPath& arc, double halfWidth, double maxSagitta) {
  ArcPath outer = arc;
  outer.StartRadius += halfWidth;
  outer.EndRadius += halfWidth;
  const size_t n = ArcSegmentCount(outer, maxSagitta);
  Contour c;
  c.reserve(2 * n + 2);
  auto at = [&](size_t k, double offset) {
    const double t = static_cast<double>(k) / static_cast<double>(n);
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

Contour Rotated(Contour c, double degrees) {
  if (degrees == 0) {
    return c;
  }
  const Affine r = Affine::Rotate(degrees);
  for (Point& p : c) {
    p = r(p);
  }
  return c;
}

Shape RotatedShape(Shape s, double degrees) {
  if (degrees == 0) {
    return s;
  }
  return Transform(s, Affine::Rotate(degrees));
}

class SpanCollector final : public SpanSink {
 public:
  explicit SpanCollector(SpanList& out) : out_(out) {}
  void Span(int64_t row, int64_t x0, int64_t x1) override { out_.push_back({row, x0, x1}); }

 private:
  SpanList& out_;
};

// Paints into a raster whose pixel (0, 0) is pixel (dx, dy) of the scan.
class OffsetSink final : public SpanSink {
 public:
  OffsetSink(Raster& raster, int64_t dx, int64_t dy, uint8_t value)
      : raster_(raster), dx_(dx), dy_(dy), value_(value) {}
  void Span(int64_t row, int64_t x0, int64_t x1) override {
    std::memset(raster_.Row(row - dy_) + (x0 - dx_), value_, static_cast<size_t>(x1 - x0));
  }

 private:
  Raster& raster_;
  int64_t dx_, dy_;
  uint8_t value_;
};

// Paints a scan made about a fractional origin at its whole-pixel shift.
class ShiftedRasterSink final : public SpanSink {
 public:
  ShiftedRasterSink(Raster& raster, int64_t dx, int64_t dy, uint8_t value)
      : raster_(raster), dx_(dx), dy_(dy), value_(value) {}
  void Span(int64_t row, int64_t x0, int64_t x1) override {
    std::memset(raster_.Row(row + dy_) + (x0 + dx_), value_, static_cast<size_t>(x1 - x0));
  }

 private:
  Raster& raster_;
  int64_t dx_, dy_;
  uint8_t value_;
};

constexpr int kMaxMoireRings = 1000;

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
  if (width == height) {
    return CircleShape(width);
  }
  const bool wide = width > height;
  const double d = wide ? height : width;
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
  if (!(len > 0) || !std::isfinite(len)) {
    return s;
  }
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
  return StrokeSegment(arc.Path.Start, arc.Path.Start, diameter);
}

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

Region SweepConvexAlong(const Contour& aperture, const Contour& path) {
  Region r;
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
    double steps = spacing > 0 ? std::ceil(len / spacing) : 1;
    if (!(steps >= 1)) {
      steps = 1;  // NaN or zero length
    }
    const size_t n = std::min(static_cast<size_t>(std::min(steps, 1e18)), kMaxArcSegments);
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
  if (!exposure && layers_.empty()) {
    return;  // nothing to erase yet
  }
  if (!layers_.empty()) {
    ApertureLayer& last = layers_.back();
    if (last.Exposure == exposure && last.Body.Hole.Empty() && body.Hole.Empty()) {
      // A piece equal to the one added just before it paints the same pixels
      // of the union again: it is left out (a macro repeating one primitive
      // would otherwise cost every copy at every flash).
      Region& solid = last.Body.Solid;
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
    bodies.push_back(Transform(l.Body, toPixel));
    if (!l.Exposure) {
      continue;
    }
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
  Expected<Raster> scratch = Raster::Create(box.X1 - box.X0, box.Y1 - box.Y0);
  if (!scratch) {
    throw std::bad_alloc();
  }
  Raster& mask = scratch.value();
  for (size_t i = 0; i < bodies.size(); ++i) {
    OffsetSink sink(mask, box.X0, box.Y0, layers[i].Exposure ? Raster::kWhite : Raster::kBlack);
    ScanShape(bodies[i], box, sink);
  }
  return std::move(scratch).value();
}

// Calls span(row, x0, x1) for every run of white pixels in the mask.
template <typename SpanFn>
void forEachMaskSpan(const Raster& mask, SpanFn span) {
  for (int64_t y = 0; y < mask.Height(); ++y) {
    const uint8_t* row = mask.Row(y);
    int64_t x = 0;
    while (x < mask.Width()) {
      while (x < mask.Width() && row[x] == Raster::kBlack) {
        ++x;
      }
      const int64_t start = x;
      while (x < mask.Width() && row[x] != Raster::kBlack) {
        ++x;
      }
      if (x > start) {
        span(y, start, x);
      }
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
  if (std::fabs(toPixel.C) < kMaxSplit && std::fabs(toPixel.F) < kMaxSplit) {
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
  const Window local{-split.Dx, -split.Dy, raster.Width() - split.Dx, raster.Height() - split.Dy};
  if (layers_.size() == 1) {
    ShiftedRasterSink sink(raster, split.Dx, split.Dy, value);
    ScanShape(Transform(layers_[0].Body, split.Local), local, sink);
    return;
  }
  // Painted straight from the mask: a list of its spans could take many
  // times the mask's memory (a span per pixel where parts alternate).
  Window box;
  const Raster mask = composeLayers(layers_, split.Local, local, box);
  forEachMaskSpan(mask, [&](int64_t y, int64_t x0, int64_t x1) {
    raster.FillSpan(y + box.Y0 + split.Dy, x0 + box.X0 + split.Dx, x1 + box.X0 + split.Dx, value);
  });
}

namespace {

// Adds a hole given by the parameters from `first` on: one value a round
// hole, two a rectangle.
void AddHole(Shape& s, const std::vector<double>& p, size_t first) {
  if (p.size() <= first || !Positive(p[first])) {
    return;
  }
  if (p.size() > first + 1 && Positive(p[first + 1])) {
    s.Hole.Contours.push_back(RectangleContour(p[first], p[first + 1]));
  } else {
    s.Hole.Discs.push_back({{0, 0}, p[first] / 2});
  }
}

bool AnyNegativeOrNaN(const std::vector<double>& p, size_t count) {
  for (size_t i = 0; i < count && i < p.size(); ++i) {
    if (!(p[i] >= 0) || !std::isfinite(p[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<ApertureImage> StandardAperture(std::string_view type, const std::vector<double>& p) {
  Shape s;
  size_t holeAt = 0;
  if (type == "C") {
    if (p.empty() || AnyNegativeOrNaN(p, 1)) {
      return std::nullopt;
    }
    s = CircleShape(p[0]);
    holeAt = 1;
  } else if (type == "R" || type == "O") {
    if (p.size() < 2 || AnyNegativeOrNaN(p, 2)) {
      return std::nullopt;
    }
    if (type == "R") {
      const Contour r = RectangleContour(p[0], p[1]);
      if (!r.empty()) {
        s.Solid.Contours.push_back(r);
      }
    } else {
      s = ObroundShape(p[0], p[1]);
    }
    holeAt = 2;
  } else if (type == "P") {
    if (p.size() < 2 || AnyNegativeOrNaN(p, 1) || !(p[1] >= 3 && p[1] <= 12)) {
      return std::nullopt;
    }
    const double rotation = p.size() > 2 && std::isfinite(p[2]) ? p[2] : 0.0;
    const Contour c = RegularPolygonContour(p[0], static_cast<int>(p[1]), rotation);
    if (!c.empty()) {
      s.Solid.Contours.push_back(c);
    }
    holeAt = 3;
  } else {
    return std::nullopt;
  }
  AddHole(s, p, holeAt);
  ApertureImage image;
  image.Add(std::move(s), true);
  return image;
}

namespace {

// Parameters padded with zeros to `count`, noting whether any were missing.
struct Params {
  std::vector<double> V;
  bool Missing = false;
  Params(const std::vector<double>& p, size_t count) : V(p) {
    if (V.size() < count) {
      Missing = true;
      V.resize(count, 0.0);
    }
  }
  double operator[](size_t i) const { return V[i]; }
};

PrimitiveStatus Done(const Params& p) {
  return p.Missing ? PrimitiveStatus::MissingParameters : PrimitiveStatus::Ok;
}

// One quarter of a thermal about (0, 0): the part of the annulus beyond both
// gap bars in the first quadrant; empty when the gap leaves nothing.
Contour ThermalQuarter(double outer, double inner, double halfGap, double maxSagitta) {
  if (!(halfGap * std::numbers::sqrt2 < outer)) {
    return {};
  }
  const double a0 = std::asin(std::min(1.0, halfGap / outer));
  ArcPath arc;
  arc.StartRadius = arc.EndRadius = outer;
  arc.StartAngle = a0;
  arc.Sweep = std::numbers::pi / 2 - 2 * a0;
  arc.Start = {outer * std::cos(a0), outer * std::sin(a0)};
  arc.End = {arc.Start.Y, arc.Start.X};
  Contour c = FlattenArc(arc, maxSagitta);
  if (inner > halfGap * std::numbers::sqrt2) {
    const double b0 = std::asin(std::min(1.0, halfGap / inner));
    ArcPath in;
    in.StartRadius = in.EndRadius = inner;
    in.StartAngle = std::numbers::pi / 2 - b0;
    in.Sweep = -(std::numbers::pi / 2 - 2 * b0);
    in.Start = {inner * std::sin(b0), inner * std::cos(b0)};
    in.End = {in.Start.Y, in.Start.X};
    AppendArc(c, in, maxSagitta);
  } else {
    c.push_back({halfGap, halfGap});
  }
  return c;
}

// A ring as one cut-in contour: the outer circle, then the inner one backwards.
Contour RingContour(Point center, double outer, double inner, double maxSagitta) {
  Contour c = CircleContour(center, outer, maxSagitta);
  if (c.empty()) {
    return c;
  }
  c.push_back(c.front());
  Contour in = CircleContour(center, inner, maxSagitta);
  if (in.empty()) {
    return c;
  }
  in.push_back(in.front());
  c.insert(c.end(), in.rbegin(), in.rend());
  return c;
}

}  // namespace

PrimitiveStatus AddMacroPrimitive(ApertureImage& image, int64_t code,
                                  const std::vector<double>& params, double maxSagitta) {
  auto on = [](double exposure) { return exposure != 0; };
  switch (code) {
    case 1: {  // circle: exposure, diameter, cx, cy [, rotation]
      Params p(params, 4);
      const double rot = params.size() > 4 ? params[4] : 0.0;
      image.Add(RotatedShape(CircleShape(p[1], {p[2], p[3]}), rot), on(p[0]));
      return Done(p);
    }
    case 2:
    case 20: {  // vector line: exposure, width, x1, y1, x2, y2, rotation
      Params p(params, 7);
      const Point a{p[2], p[3]}, b{p[4], p[5]};
      const double len = std::hypot(b.X - a.X, b.Y - a.Y);
      if (!Positive(p[1]) || !(len > 0) || !std::isfinite(len)) {
        return Done(p);
      }
      const double h = p[1] / 2;
      const Point n{-(b.Y - a.Y) / len * h, (b.X - a.X) / len * h};
      Shape s;
      s.Solid.Contours.push_back(
          Rotated({Add(a, n), Add(b, n), {b.X - n.X, b.Y - n.Y}, {a.X - n.X, a.Y - n.Y}}, p[6]));
      image.Add(std::move(s), on(p[0]));
      return Done(p);
    }
    case 21:
    case 22: {  // centre line / lower-left line: exposure, width, height, x, y, rotation
      Params p(params, 6);
      const Point c = code == 21 ? Point{p[3], p[4]} : Point{p[3] + p[1] / 2, p[4] + p[2] / 2};
      Shape s;
      const Contour r = RectangleContour(p[1], p[2], c);
      if (r.empty()) {
        return Done(p);
      }
      s.Solid.Contours.push_back(Rotated(r, p[5]));
      image.Add(std::move(s), on(p[0]));
      return Done(p);
    }
    case 4: {  // outline: exposure, n, x0, y0, ..., xn, yn, rotation
      if (params.size() < 2 || !(params[1] >= 1) || !(params[1] < 1e9)) {
        return PrimitiveStatus::BadParameters;
      }
      const size_t n = static_cast<size_t>(params[1]);
      const size_t available = (params.size() - 2) / 2;
      const size_t points = std::min(n + 1, available);
      const bool missing = params.size() < 2 * n + 5;
      const double rot = params.size() >= 2 * n + 5 ? params[2 * n + 4] : 0.0;
      Contour c;
      c.reserve(points);
      for (size_t k = 0; k < points; ++k) {
        c.push_back({params[2 + 2 * k], params[3 + 2 * k]});
      }
      if (c.size() >= 3) {
        Shape s;
        s.Solid.Contours.push_back(Rotated(std::move(c), rot));
        image.Add(std::move(s), on(params[0]));
      }
      return missing ? PrimitiveStatus::MissingParameters : PrimitiveStatus::Ok;
    }
    case 5: {  // polygon: exposure, n, cx, cy, diameter, rotation
      Params p(params, 6);
      if (!(p[1] >= 3 && p[1] <= 10000)) {
        return PrimitiveStatus::BadParameters;
      }
      Shape s;
      const Contour c = RegularPolygonContour(p[4], static_cast<int>(p[1]), 0.0, {p[2], p[3]});
      if (c.empty()) {
        return Done(p);
      }
      s.Solid.Contours.push_back(Rotated(c, p[5]));
      image.Add(std::move(s), on(p[0]));
      return Done(p);
    }
    case 6: {  // moiré: cx, cy, outer diameter, ring thickness, gap, rings, cross thickness,
               // cross length, rotation
      Params p(params, 9);
      const Point c{p[0], p[1]};
      Shape s;
      const double step = p[3] + p[4];
      // Real moirés have a handful of rings; the caps keep hostile values
      // from asking for billions of vertices.
      size_t vertices = 0;
      for (int k = 0; k < kMaxMoireRings && k < p[5] && vertices < kMaxArcSegments * 8; ++k) {
        const double outer = p[2] / 2 - k * step;
        if (!Positive(outer)) {
          break;
        }
        const double inner = outer - p[3];
        if (!(inner > 0)) {
          s.Solid.Discs.push_back({c, outer});
          break;
        }
        s.Solid.Contours.push_back(RingContour(c, outer, inner, maxSagitta));
        vertices += s.Solid.Contours.back().size();
        if (!(step > 0)) {
          break;
        }
      }
      for (const Contour& bar :
           {RectangleContour(p[7], p[6], c), RectangleContour(p[6], p[7], c)}) {
        if (!bar.empty()) {
          s.Solid.Contours.push_back(bar);
        }
      }
      image.Add(RotatedShape(std::move(s), p[8]), true);
      return Done(p);
    }
    case 7: {  // thermal: cx, cy, outer diameter, inner diameter, gap, rotation
      Params p(params, 6);
      const double outer = p[2] / 2, inner = p[3] / 2, halfGap = p[4] / 2;
      if (!Positive(outer) || !(inner >= 0) || !(inner < outer) || !(halfGap >= 0)) {
        return PrimitiveStatus::BadParameters;
      }
      const Contour quarter = ThermalQuarter(outer, inner, halfGap, maxSagitta);
      if (quarter.empty()) {
        return Done(p);
      }
      Shape s;
      for (int q = 0; q < 4; ++q) {
        const Affine place =
            Affine::Rotate(90.0 * q).Then(Affine::Translate(p[0], p[1])).Then(Affine::Rotate(p[5]));
        s.Solid.Contours.push_back(Transform(quarter, place));
      }
      image.Add(std::move(s), true);
      return Done(p);
    }
    default:
      return PrimitiveStatus::UnknownCode;
  }
}

}  // namespace gerber::geom
