#include "raster/extent.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <utility>

#include "raster/walk.h"

namespace raster {

namespace {

using geom::Point;

// Nothing yet: any point replaces these.
constexpr Bounds kNothing{1e9, 1e9, -1e9, -1e9};

// The box of an image's exposure-on layers (what it can paint), if any, in
// file units.
std::optional<Bounds> imageBox(const geom::ApertureImage& image) {
  std::optional<Bounds> box;
  auto add = [&](double x0, double y0, double x1, double y1) {
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) {
      return;
    }
    if (!box) {
      box = Bounds{x0, y0, x1, y1};
      return;
    }
    box->Include(x0, y0);
    box->Include(x1, y1);
  };
  for (const geom::ApertureLayer& layer : image.Layers()) {
    if (!layer.Exposure) {
      continue;
    }
    for (const geom::Contour& c : layer.Body.Solid.Contours) {
      for (const Point& p : c) {
        add(p.X, p.Y, p.X, p.Y);
      }
    }
    for (const geom::Disc& d : layer.Body.Solid.Discs) {
      const double r = std::fabs(d.Radius);
      add(d.Center.X - r, d.Center.Y - r, d.Center.X + r, d.Center.Y + r);
    }
  }
  return box;
}

// Collects two extents in millimetres: of the object positions (flash points,
// draw ends, arc ends and the arc's extreme points, region vertices), and of
// what the objects paint (each position widened by the box of its aperture).
class ExtentSink final : public walk::ObjectSink {
 public:
  // `image` maps file units to the image (the image parameters); it keeps
  // the axes, so boxes stay boxes and arcs' axis points stay extreme.
  ExtentSink(double unitMM, const geom::Affine& image) : unitMM_(unitMM), image_(image) {}

  void Flash(const gerber::Aperture* ap, const gerber::ApertureTransform& tf, Point at,
             bool dark) override {
    const std::optional<Bounds>& bx = box(ap, tf);
    IncludeWith(at, bx);
    if (dark) {
      Dark(bx);
    }
  }
  void Stroke(const gerber::Aperture* ap, const gerber::ApertureTransform& tf, Point a, Point b,
              bool dark) override {
    const std::optional<Bounds>& bx = box(ap, tf);
    IncludeWith(a, bx);
    IncludeWith(b, bx);
    if (dark && bx) {
      Dark(bx);
      End(a);
      End(b);
    }
  }
  void ArcStroke(const gerber::Aperture* ap, const gerber::ApertureTransform& tf,
                 const geom::ResolvedArc& arc, bool dark) override {
    const std::optional<Bounds>& bx = box(ap, tf);
    IncludeWith(arc.Path.Start, bx);
    IncludeWith(arc.Path.End, bx);
    if (dark && bx) {
      Dark(bx);
      // A full circle closes on itself; its ends meet.
      End(arc.Path.Start);
      End(arc.Path.End);
    }
    if (arc.Kind != geom::ArcShape::Arc) {
      return;
    }
    // The points where the arc crosses the axes through its centre.
    const geom::ArcPath& p = arc.Path;
    if (!(std::fabs(p.Sweep) > 0) || !std::isfinite(p.StartAngle)) {
      return;
    }
    constexpr double kQuarter = std::numbers::pi / 2;
    const double lo = std::min(p.StartAngle, p.StartAngle + p.Sweep);
    const double hi = std::max(p.StartAngle, p.StartAngle + p.Sweep);
    for (double k = std::ceil(lo / kQuarter); k * kQuarter <= hi; k += 1) {
      IncludeWith(geom::ArcPoint(p, (k * kQuarter - p.StartAngle) / p.Sweep), bx);
    }
  }
  void Region(const std::vector<geom::Contour>& contours, bool dark) override {
    Bounds own = kNothing;
    for (const geom::Contour& c : contours) {
      for (const Point& pt : c) {
        IncludeWith(pt, std::nullopt);
        own.Include(pt.X, pt.Y);
      }
    }
    if (dark && !own.Empty()) {
      Dark(Bounds{0, 0, own.MaxX - own.MinX, own.MaxY - own.MinY});
      Regions = true;
    }
  }

  // A dark object whose aperture (or own) box is `bx`, in file units.
  void Dark(const std::optional<Bounds>& bx) {
    if (!bx) {
      return;
    }
    const Point lo = image_({bx->MinX, bx->MinY});
    const Point hi = image_({bx->MaxX, bx->MaxY});
    // Slivers below a micrometre paint nothing worth telling at any
    // resolution.
    const double side = std::min(std::fabs(hi.X - lo.X), std::fabs(hi.Y - lo.Y)) * unitMM_;
    if (!std::isfinite(side) || side < 1e-3) {
      return;
    }
    Smallest = DarkObjects == 0 ? side : std::min(Smallest, side);
    ++DarkObjects;
  }

  // An end of a dark line, met once more: ends within a micrometre meet.
  void End(Point p) {
    const Point q = image_(p);
    const double x = std::round(q.X * unitMM_ * 1e3);
    const double y = std::round(q.Y * unitMM_ * 1e3);
    if (std::isfinite(x) && std::isfinite(y)) {
      ++ends_[{x, y}];
      Lines = true;
    }
  }

  bool Closed() const {
    if (!Lines && !Regions) {
      return false;
    }
    return std::all_of(ends_.begin(), ends_.end(), [](const auto& e) { return e.second % 2 == 0; });
  }

  int64_t DarkObjects = 0;
  double Smallest = 0;
  bool Lines = false;
  bool Regions = false;

  void IncludeWith(Point p, const std::optional<Bounds>& bx) {
    const Point q = image_(p);
    Positions.Include(q.X * unitMM_, q.Y * unitMM_);
    if (!bx) {
      Painted.Include(q.X * unitMM_, q.Y * unitMM_);
      return;
    }
    const Point lo = image_({p.X + bx->MinX, p.Y + bx->MinY});
    const Point hi = image_({p.X + bx->MaxX, p.Y + bx->MaxY});
    Painted.Include(lo.X * unitMM_, lo.Y * unitMM_);
    Painted.Include(hi.X * unitMM_, hi.Y * unitMM_);
  }

  Bounds Positions = kNothing;
  Bounds Painted = kNothing;

 private:
  const std::optional<Bounds>& box(const gerber::Aperture* ap,
                                   const gerber::ApertureTransform& tf) {
    static const std::optional<Bounds> kNone;
    if (ap == nullptr) {
      return kNone;
    }
    auto [it, fresh] = boxes_.try_emplace({ap, &tf});
    if (fresh) {
      // Chord errors of a thousandth of the unit are far below the padding.
      it->second = imageBox(walk::ComposeAperture(*ap, tf, 1e-3));
    }
    return it->second;
  }

  double unitMM_;
  geom::Affine image_;
  std::map<std::pair<double, double>, int64_t> ends_;
  std::map<std::pair<const gerber::Aperture*, const gerber::ApertureTransform*>,
           std::optional<Bounds>>
      boxes_;
};

}  // namespace

ExtentParts MeasureExtent(const gerber::GerberFile& file) {
  constexpr double kPadding = 2;  // millimetres, whatever the file's unit
  const double unitMM = gerber::UnitMillimetres(file.State);
  ExtentSink sink(unitMM, walk::ImageAffine(file.State.Image));
  // Region arcs only need flattening to a tenth of a micrometre here.
  walk::Walk(file, sink, 1e-4 / unitMM, true);

  // Nothing flashed or drawn, judged by MinX alone: a 10 × 10 mm drawing at
  // the origin.
  const Bounds& pos = sink.Positions;
  if (pos.MinX == 1e9) {
    return {{-kPadding, -kPadding, 10 + kPadding, 10 + kPadding}, kNothing};
  }
  return {{pos.MinX - kPadding, pos.MinY - kPadding, pos.MaxX + kPadding, pos.MaxY + kPadding},
          sink.Painted,
          sink.DarkObjects,
          sink.Smallest,
          sink.Closed()};
}

Bounds Extent(const gerber::GerberFile& file) {
  // The padded positions, widened where an aperture reaches beyond them.
  const ExtentParts parts = MeasureExtent(file);
  const Bounds& pos = parts.Padded;
  const Bounds& paint = parts.Painted;
  if (paint.Empty()) {
    return pos;
  }
  return {std::min(pos.MinX, paint.MinX), std::min(pos.MinY, paint.MinY),
          std::max(pos.MaxX, paint.MaxX), std::max(pos.MaxY, paint.MaxY)};
}

}  // namespace raster
