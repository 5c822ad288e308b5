/*
 * Turns evaluated aperture parameters into shapes and stores them as layers of an ApertureImage,
 * each with an exposure flag. A standard aperture becomes a new image with one layer, while a
 * macro is built up by calling AddMacroPrimitive once per primitive on the same image, each call
 * adding at most one layer. Primitives are placed first and rotated last, about the macro origin,
 * so rotation also moves an off-centre shape. Absent trailing parameters generally read as 0 and
 * show only in the returned status.
 */
#include "raster/apertures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace raster::geom {

namespace {

// Bounds the moiré loop, whose ring count comes straight from the parameters with no range check
// of its own.
constexpr int kMaxMoireRings = 1000;

// NaN fails the comparison and infinity fails isfinite, so both count as not positive.
bool Positive(double v) {
  return v > 0 && std::isfinite(v);
}

Contour Rotated(Contour c, double degrees) {
  // Skipping the transform leaves unrotated coordinates exactly as they were built.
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

}  // namespace

namespace {

// Adds a hole given by the parameters from `first` on: one value a round
// hole, two a rectangle.
void AddHole(Shape& s, const std::vector<double>& p, size_t first) {
  // A first value that is absent or not positive means no hole, even when a second follows; a bad
  // second value alone falls back to a round hole.
  if (p.size() <= first || !Positive(p[first])) {
    return;
  }
  if (p.size() > first + 1 && Positive(p[first + 1])) {
    s.Hole.Contours.push_back(RectangleContour(p[first], p[first + 1]));
  } else {
    s.Hole.Discs.push_back({{0, 0}, p[first] / 2});
  }
}

// The negated comparison catches NaN, and infinity counts as bad too. Indices past the end are
// skipped, so callers test the size themselves.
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
  // Index of the first hole parameter, which depends on how many values the template takes before
  // it.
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
    // The range test also rejects NaN and runs before the cast to int, which drops a fraction: 6.9
    // vertices become 6.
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
  // The layer is added even when the solid part is empty, so a zero size still yields an image
  // rather than nullopt.
  image.Add(std::move(s), true);
  return image;
}

namespace {

// Parameters padded with zeros to `count`, noting whether any were missing.
struct Params {
  std::vector<double> V;
  bool Missing = false;
  // Surplus values are kept and only a short list is padded, so every index below `count` can be
  // read without a check.
  Params(const std::vector<double>& p, size_t count) : V(p) {
    if (V.size() < count) {
      Missing = true;
      V.resize(count, 0.0);
    }
  }
  double operator[](size_t i) const { return V[i]; }
};

// Also used where a primitive added no layer, so Ok means that the parameters were complete, not
// that something was drawn.
PrimitiveStatus Done(const Params& p) {
  return p.Missing ? PrimitiveStatus::MissingParameters : PrimitiveStatus::Ok;
}

// One quarter of a thermal about (0, 0): the part of the annulus beyond both
// gap bars in the first quadrant; empty when the gap leaves nothing.
Contour ThermalQuarter(double outer, double inner, double halfGap, double maxSagitta) {
  // The bars' inner corner (halfGap, halfGap) lies halfGap·√2 from the centre; once that reaches
  // the outer circle nothing is left. With outer 5, a halfGap of 3 passes (4.24) and 4 does not
  // (5.66).
  if (!(halfGap * std::numbers::sqrt2 < outer)) {
    return {};
  }
  // Angle at which the outer circle leaves the horizontal bar. For outer 5 and halfGap 3 it is
  // 36.87°, so the arc runs from (4, 3) to (3, 4) and sweeps 16.26°.
  const double a0 = std::asin(std::min(1.0, halfGap / outer));
  ArcPath arc;
  arc.StartRadius = arc.EndRadius = outer;
  arc.StartAngle = a0;
  arc.Sweep = std::numbers::pi / 2 - 2 * a0;
  arc.Start = {outer * std::cos(a0), outer * std::sin(a0)};
  // Swapping the coordinates mirrors the start in the diagonal, which is where the symmetric
  // quarter ends.
  arc.End = {arc.Start.Y, arc.Start.X};
  Contour c = FlattenArc(arc, maxSagitta);
  // The inner circle shows only where it passes the bars' corner. It is then walked clockwise, so
  // the edge joining the two arcs runs straight along x = halfGap. Otherwise the corner itself
  // closes the outline: inner 4 with halfGap 3 ends at (3, 3).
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
  // Returning to the first point closes the outer circle before the cut inwards. The inner circle
  // is closed likewise, so the cut is walked once each way along the same line and encloses no
  // area.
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
      // Rotation is optional here: it is read from the raw list, so its absence does not count as
      // a missing parameter.
      const double rot = params.size() > 4 ? params[4] : 0.0;
      image.Add(RotatedShape(CircleShape(p[1], {p[2], p[3]}), rot), on(p[0]));
      return Done(p);
    }
    case 2:
    case 20: {  // vector line: exposure, width, x1, y1, x2, y2, rotation
      Params p(params, 7);
      const Point a{p[2], p[3]}, b{p[4], p[5]};
      const double len = std::hypot(b.X - a.X, b.Y - a.Y);
      // A line without width or length has no direction or area and adds no layer.
      if (!Positive(p[1]) || !(len > 0) || !std::isfinite(len)) {
        return Done(p);
      }
      const double h = p[1] / 2;
      // Normal to the line, scaled to half the width; the ends stay flush with a and b. From (0,
      // 0) to (10, 0) with width 2 it is (0, 1), giving corners at y = 1 and y = -1.
      const Point n{-(b.Y - a.Y) / len * h, (b.X - a.X) / len * h};
      Shape s;
      s.Solid.Contours.push_back(Rotated({{a.X + n.X, a.Y + n.Y},
                                          {b.X + n.X, b.Y + n.Y},
                                          {b.X - n.X, b.Y - n.Y},
                                          {a.X - n.X, a.Y - n.Y}},
                                         p[6]));
      image.Add(std::move(s), on(p[0]));
      return Done(p);
    }
    case 21:
    case 22: {  // centre line / lower-left line: exposure, width, height, x, y, rotation
      Params p(params, 6);
      // Code 22 gives the lower-left corner, moved here by half the size: x = 1 with width 4 has
      // its centre at 3.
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
      // Also rejects NaN, and the upper limit keeps the cast and the index sums below in range.
      if (params.size() < 2 || !(params[1] >= 1) || !(params[1] < 1e9)) {
        return PrimitiveStatus::BadParameters;
      }
      const size_t n = static_cast<size_t>(params[1]);
      // Whole coordinate pairs after the first two values. For n = 3 a full list has 11 values: 4
      // pairs, then the rotation at index 10. A shorter list uses just the pairs it has; no zero
      // points are made up.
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
      // A missing vertex count was padded to 0, so it ends here as BadParameters, not
      // MissingParameters.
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
      // Radius lost from one ring to the next: diameter 10, thickness 0.5 and gap 0.5 give outer
      // radii 5, 4, 3 and so on.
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
        // No room for an opening is left, so the innermost ring becomes a full disc and ends the
        // series.
        if (!(inner > 0)) {
          s.Solid.Discs.push_back({c, outer});
          break;
        }
        s.Solid.Contours.push_back(RingContour(c, outer, inner, maxSagitta));
        vertices += s.Solid.Contours.back().size();
        // Without a positive step the next ring would not be smaller, so one ring is enough.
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
      // This primitive has no exposure parameter, so its layer is always on.
      image.Add(RotatedShape(std::move(s), p[8]), true);
      return Done(p);
    }
    case 7: {  // thermal: cx, cy, outer diameter, inner diameter, gap, rotation
      Params p(params, 6);
      const double outer = p[2] / 2, inner = p[3] / 2, halfGap = p[4] / 2;
      // Padded zeros are tested too: a missing outer diameter is reported as BadParameters.
      if (!Positive(outer) || !(inner >= 0) || !(inner < outer) || !(halfGap >= 0)) {
        return PrimitiveStatus::BadParameters;
      }
      const Contour quarter = ThermalQuarter(outer, inner, halfGap, maxSagitta);
      if (quarter.empty()) {
        return Done(p);
      }
      Shape s;
      for (int q = 0; q < 4; ++q) {
        // The order matters: turn the quarter about its own centre, move it into place, then apply
        // the macro rotation about the origin.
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

}  // namespace raster::geom
