#include <cmath>
#include <numbers>

#include "gerber/model.h"
#include "gerber/walk.h"

namespace gerber {

namespace {

using geom::Point;

// Collects the extent of object positions in millimetres: flash points, draw
// ends, arc ends and the arc's extreme points, region vertices.
class ExtentSink final : public walk::ObjectSink {
 public:
  explicit ExtentSink(double unitMM) : unitMM_(unitMM) {}

  void Flash(const Aperture*, const ApertureTransform&, Point at, bool) override { Include(at); }
  void Stroke(const Aperture*, const ApertureTransform&, Point a, Point b, bool) override {
    Include(a);
    Include(b);
  }
  void ArcStroke(const Aperture*, const ApertureTransform&, const geom::ResolvedArc& arc,
                 bool) override {
    Include(arc.Path.Start);
    Include(arc.Path.End);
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
      Include(geom::ArcPoint(p, (k * kQuarter - p.StartAngle) / p.Sweep));
    }
  }
  void Region(const std::vector<geom::Contour>& contours, bool) override {
    for (const geom::Contour& c : contours) {
      for (const Point& pt : c) {
        Include(pt);
      }
    }
  }

  // Four independent strict comparisons per point, in millimetres.
  void Include(Point p) {
    const double x = p.X * unitMM_;
    const double y = p.Y * unitMM_;
    if (x < MinX) {
      MinX = x;
    }
    if (y < MinY) {
      MinY = y;
    }
    if (x > MaxX) {
      MaxX = x;
    }
    if (y > MaxY) {
      MaxY = y;
    }
  }

  double MinX = 1e9;
  double MinY = 1e9;
  double MaxX = -1e9;
  double MaxY = -1e9;

 private:
  double unitMM_;
};

}  // namespace

double UnitMillimetres(const GerberState& state) {
  return state.Units == "IN" ? 25.4 : 1.0;
}

Bounds GerberFile::CalculateBounds() const {
  constexpr double kPadding = 2;  // millimetres, whatever the file's unit
  const double unitMM = UnitMillimetres(State);
  ExtentSink sink(unitMM);
  // Region arcs only need flattening to a tenth of a micrometre here.
  walk::Walk(*this, sink, 1e-4 / unitMM, true);

  // Nothing flashed or drawn, judged by MinX alone: a 10 × 10 mm drawing at
  // the origin.
  if (sink.MinX == 1e9) {
    sink.MinX = sink.MinY = 0;
    sink.MaxX = sink.MaxY = 10;
  }
  return {sink.MinX - kPadding, sink.MinY - kPadding, sink.MaxX + kPadding, sink.MaxY + kPadding};
}

}  // namespace gerber
