// The renderer: one millimetre frame for every file, every graphics object
// painted in file order (dark white, clear black).
//
// A pixel is painted when its centre lies inside the exact shape
// (raster/geometry.h). Flashes are composed aperture images (standard
// apertures with their holes, macros with exposure off clearing only within
// the aperture), under the aperture transform in force; regions are filled;
// draws and arcs with a C aperture are capsules and annular sectors with round
// caps, with R and P apertures the convex sweep of the turned outline (a
// hexagon for a slanted rectangle), and with other apertures the image flashed
// every half pixel along the path. Holes play no part in draws.
#include "raster/render.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "raster/pixel.h"
#include "raster/shapes.h"
#include "raster/walk.h"

namespace raster {

namespace {

using geom::Affine;
using geom::Contour;
using geom::Point;

// A frame dimension as the error message names it: the pixel count when it is
// a number a raster could have, the product itself otherwise.
std::string describeSize(double pixels) {
  if (std::isfinite(pixels) && std::fabs(pixels) < 9.2e18) {
    return std::to_string(truncToPixel(pixels));
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, pixels);
  return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
}

// Why a frame dimension of `pixels` (before truncation) cannot be made, or
// nullptr when it can.
const char* dimensionProblem(double pixels) {
  if (std::isnan(pixels)) {
    return "the size is not a number";
  }
  if (!std::isfinite(pixels)) {
    return "the size is infinite";
  }
  if (pixels <= -1) {
    return "the size is negative";
  }
  if (pixels >= 9.2e18) {
    return "too many pixels";
  }
  return nullptr;
}

Affine apertureAffine(const gerber::ApertureTransform& tf) {
  return walk::ApertureAffine(tf);
}

// How one aperture under one transform is painted.
struct Prepared {
  enum class Kind : uint8_t {
    Nothing,
    Image,   // Image, in file units about the aperture origin, transformed
    Disc,    // strokes only: a circle of Diameter (file units)
    Convex,  // strokes only: the convex Outline (file units, transformed)
  };
  Kind Type = Kind::Nothing;
  geom::ApertureImage Image;
  double Diameter = 0;
  Contour Outline;
  // Image: the pieces' extent about the aperture origin (file units), and
  // the pixels of their bounding boxes, summed.
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  double PiecePixels = 0;
  double Pieces = 0;
};

// Adds the bounding box of a region's pieces to the extent and their areas
// (in pixels at `scale` pixels per unit, a pixel of margin each way) to `pixels`.
// Work in pixels (one painted pixel each) for what costs more than painting:
// a piece of an image beyond its pixels (mapping it, starting its scan); an
// edge on a row it crosses (placing and ordering its crossing); a flash along
// a stroke at the least. Measured: a piece about 100 ns, an edge-row about
// 6 ns, a stamp about 180 ns, a painted pixel 0.05 to 0.4 ns.
constexpr double kPiecePixels = 256;
constexpr double kEdgeRowPixels = 8;
constexpr double kStampPixels = 1024;

void addPieces(const geom::Pieces& r, double scale, Prepared& p) {
  auto add = [&](double x0, double y0, double x1, double y1) {
    if (!(x0 <= x1 && y0 <= y1)) {
      return;  // NaN: the scanner drops such vertices
    }
    p.MinX = p.Pieces == 0 ? x0 : std::min(p.MinX, x0);
    p.MinY = p.Pieces == 0 ? y0 : std::min(p.MinY, y0);
    p.MaxX = p.Pieces == 0 ? x1 : std::max(p.MaxX, x1);
    p.MaxY = p.Pieces == 0 ? y1 : std::max(p.MaxY, y1);
    p.PiecePixels += ((x1 - x0) * scale + 2) * ((y1 - y0) * scale + 2) + kPiecePixels;
    p.Pieces += 1;
  };
  for (const Contour& c : r.Contours) {
    if (c.empty()) {
      continue;
    }
    double x0 = c[0].X, y0 = c[0].Y, x1 = c[0].X, y1 = c[0].Y;
    for (const Point& q : c) {
      x0 = std::min(x0, q.X);
      y0 = std::min(y0, q.Y);
      x1 = std::max(x1, q.X);
      y1 = std::max(y1, q.Y);
    }
    add(x0, y0, x1, y1);
  }
  for (const geom::Disc& d : r.Discs) {
    add(d.Center.X - d.Radius, d.Center.Y - d.Radius, d.Center.X + d.Radius, d.Center.Y + d.Radius);
  }
}

// Sets an image's extent and piece area; layers composed in a scratch mask
// also pay for clearing and reading the mask.
void measureImage(Prepared& p, double scale) {
  for (const geom::ApertureLayer& l : p.Image.Layers()) {
    addPieces(l.Body.Solid, scale, p);
    addPieces(l.Body.Hole, scale, p);
  }
  if (p.Image.Layers().size() > 1) {
    const double box = ((p.MaxX - p.MinX) * scale + 2) * ((p.MaxY - p.MinY) * scale + 2);
    p.PiecePixels += 2 * box;
    p.Pieces += 2;
  }
}

// The pixels of a window, as a count of work.
double windowPixels(const geom::Window& w) {
  return w.Empty() ? 0.0 : static_cast<double>(w.X1 - w.X0) * static_cast<double>(w.Y1 - w.Y0);
}

// The scanner's work for a contour in pixels: its bounding box within the
// window, and every edge for each row it crosses there.
double contourWork(const Contour& c, const geom::Window& w) {
  if (c.empty()) {
    return 0;
  }
  double x0 = c[0].X, y0 = c[0].Y, x1 = c[0].X, y1 = c[0].Y;
  double edgeRows = 0;
  const Point* prev = &c.back();
  for (const Point& q : c) {
    x0 = std::min(x0, q.X);
    y0 = std::min(y0, q.Y);
    x1 = std::max(x1, q.X);
    y1 = std::max(y1, q.Y);
    const int64_t r0 = geom::FirstCenterAtOrAfter(std::min(prev->Y, q.Y), w.Y0, w.Y1);
    const int64_t r1 = geom::FirstCenterAtOrAfter(std::max(prev->Y, q.Y), w.Y0, w.Y1);
    edgeRows += static_cast<double>(r1 - r0) + 1;
    prev = &q;
  }
  const geom::Window box{geom::FirstCenterAtOrAfter(x0, w.X0, w.X1),
                         geom::FirstCenterAtOrAfter(y0, w.Y0, w.Y1),
                         geom::FirstCenterAtOrAfter(x1, w.X0, w.X1) + 1,
                         geom::FirstCenterAtOrAfter(y1, w.Y0, w.Y1) + 1};
  return windowPixels(geom::Intersect(box, w)) + kEdgeRowPixels * edgeRows;
}

// A position that is not a finite number (an overflowed coordinate, or NaN
// from incremental infinities) has no place in the frame: its object paints
// nothing, where its pixel would otherwise saturate or truncate to 0 and
// paint at the frame's edge.
bool finite(Point p) {
  return std::isfinite(p.X) && std::isfinite(p.Y);
}

// What an object may cover, in file units: a box, or anything (`Whole`)
// when a coordinate is infinite. NaN vertices paint nothing (the scanner
// drops them) and are left out.
struct Reach {
  Bounds Box{1, 1, 0, 0};  // empty
  bool Whole = false;

  void Add(Point p) {
    if (std::isnan(p.X) || std::isnan(p.Y)) {
      return;
    }
    if (!finite(p)) {
      Whole = true;
      return;
    }
    if (Box.Empty()) {
      Box = Bounds{p.X, p.Y, p.X, p.Y};
    } else {
      Box.Include(p.X, p.Y);
    }
  }
  void Shift(Point by) {
    Box = Bounds{Box.MinX + by.X, Box.MinY + by.Y, Box.MaxX + by.X, Box.MaxY + by.Y};
  }
  // Every point of this box plus every offset of `other`'s (a path and its
  // aperture's reach about the origin).
  Reach Plus(const Reach& other) const {
    Reach r;
    r.Whole = Whole || other.Whole;
    if (!Box.Empty() && !other.Box.Empty()) {
      r.Box = Bounds{Box.MinX + other.Box.MinX, Box.MinY + other.Box.MinY,
                     Box.MaxX + other.Box.MaxX, Box.MaxY + other.Box.MaxY};
    }
    return r;
  }
};

void addPiecesReach(const geom::Pieces& pieces, Reach& r) {
  for (const Contour& c : pieces.Contours) {
    for (const Point& q : c) {
      r.Add(q);
    }
  }
  for (const geom::Disc& d : pieces.Discs) {
    const double radius = std::fabs(d.Radius);
    if (!finite(d.Center) || !std::isfinite(radius)) {
      r.Whole = true;
      continue;
    }
    r.Add({d.Center.X - radius, d.Center.Y - radius});
    r.Add({d.Center.X + radius, d.Center.Y + radius});
  }
}

class RenderSink final : public walk::ObjectSink {
 public:
  RenderSink(const gerber::GerberFile& file, Raster& img, const Bounds& b, double pxPerMM,
             bool centreLines)
      : img_(&img),
        centreLines_(centreLines),
        unitMM_(gerber::UnitMillimetres(file.State)),
        // For millimetre files unitMM_ is 1 and this is pxPerMM exactly.
        pxPerUnit_(unitMM_ * pxPerMM),
        toPixel_(walk::ImageAffine(file.State.Image)
                     .Then(Affine::Scale(unitMM_))
                     .Then(Affine::FileToPixel(b.MinX, b.MaxY, pxPerMM))),
        sagitta_(geom::QuarterPixelSagitta(toPixel_)),
        frameToPixel_(toPixel_) {
    const double a = std::fabs(file.State.Image.ScaleA);
    const double c = std::fabs(file.State.Image.ScaleB);
    const double least = std::min(a, c);
    imageScale_ = least > 0 && std::isfinite(least) ? least : 1;
  }

  double Sagitta() const { return sagitta_; }

  // Painting stops once its work passes the budget (pixels, see charge()).
  void SetBudget(double pixels) { budget_ = pixels; }
  bool OverBudget() const { return spent_ > budget_; }
  bool Stopped() const override { return OverBudget(); }
  double Spent() const { return spent_; }

  void Share(const RenderSink& prepared) { shared_ = &prepared; }

  // Paints into `img` from now on, which holds the frame's pixels from
  // column x0 and row y0 on, with nothing spent; the apertures prepared so
  // far are kept.
  void Target(Raster& img, int64_t x0, int64_t y0) {
    img_ = &img;
    toPixel_ =
        frameToPixel_.Then(Affine::Translate(-static_cast<double>(x0), -static_cast<double>(y0)));
    window_ = geom::Window{0, 0, img.Width(), img.Height()};
    spent_ = 0;
  }

  // The boxes of the frame (of `frame`'s size) that hold every pixel an
  // object may paint: empty when it paints nothing, the whole frame when its
  // geometry is not finite. They ask the same aperture preparations the
  // painting does.
  geom::Window FlashBox(const gerber::Aperture* ap, const gerber::ApertureTransform& tf, Point at,
                        const geom::Window& frame) {
    if (ap == nullptr || !finite(at)) {
      return {};
    }
    const Prepared& p = flashPrep(*ap, tf);
    if (p.Type != Prepared::Kind::Image) {
      return {};
    }
    Reach r = reach(p);
    r.Shift(at);
    return pixelBox(r, frame);
  }

  geom::Window StrokeBox(const gerber::Aperture* ap, const gerber::ApertureTransform& tf, Point a,
                         Point b, const geom::Window& frame) {
    if (ap == nullptr || !finite(a) || !finite(b)) {
      return {};
    }
    const Prepared& p = strokePrep(*ap, tf);
    if (p.Type == Prepared::Kind::Nothing) {
      return {};
    }
    Reach path;
    path.Add(a);
    path.Add(b);
    return pixelBox(path.Plus(reach(p)), frame);
  }

  geom::Window ArcBox(const gerber::Aperture* ap, const gerber::ApertureTransform& tf,
                      const geom::ResolvedArc& arc, const geom::Window& frame) {
    if (ap == nullptr) {
      return {};
    }
    const Prepared& p = strokePrep(*ap, tf);
    if (p.Type == Prepared::Kind::Nothing) {
      return {};
    }
    Reach path;
    path.Add(arc.Path.Start);
    if (arc.Kind != geom::ArcShape::Dot) {
      path.Add(arc.Path.End);
    }
    if (arc.Kind == geom::ArcShape::Arc) {
      // The curve stays within its larger radius of the centre.
      const double radius =
          std::max(std::fabs(arc.Path.StartRadius), std::fabs(arc.Path.EndRadius));
      const Point c = arc.Path.Center;
      path.Add({c.X - radius, c.Y - radius});
      path.Add({c.X + radius, c.Y + radius});
      path.Whole = path.Whole || !std::isfinite(radius) || !finite(c);
    }
    return pixelBox(path.Plus(reach(p)), frame);
  }

  geom::Window RegionBox(const std::vector<Contour>& contours, const geom::Window& frame) {
    Reach r;
    for (const Contour& c : contours) {
      for (const Point& q : c) {
        r.Add(q);
      }
    }
    return pixelBox(r, frame);
  }

  void Flash(const gerber::Aperture* ap, const gerber::ApertureTransform& tf, Point at,
             bool dark) override {
    if (ap == nullptr) {
      return;  // unknown D code: nothing painted, the position still moves
    }
    if (!finite(at) || OverBudget()) {
      return;
    }
    const Prepared& p = flashPrep(*ap, tf);
    const uint8_t value = dark ? Raster::kWhite : Raster::kBlack;
    if (p.Type == Prepared::Kind::Image) {
      flashImage(p, at, value);
    }
  }

  void Stroke(const gerber::Aperture* ap, const gerber::ApertureTransform& tf, Point a, Point b,
              bool dark) override {
    if (ap == nullptr || !finite(a) || !finite(b) || OverBudget()) {
      return;
    }
    const Prepared& p = strokePrep(*ap, tf);
    const uint8_t value = dark ? Raster::kWhite : Raster::kBlack;
    if (dark && p.Type != Prepared::Kind::Nothing) {
      traceCentreLine({a, b}, false);
    }
    switch (p.Type) {
      case Prepared::Kind::Disc:
        fill(geom::StrokeSegment(a, b, p.Diameter), value);
        return;
      case Prepared::Kind::Convex:
        fillContours({geom::SweepConvex(p.Outline, a, b)}, value);
        return;
      case Prepared::Kind::Image:
        stamp(p, {a, b}, value);
        return;
      case Prepared::Kind::Nothing:
        return;
    }
  }

  void ArcStroke(const gerber::Aperture* ap, const gerber::ApertureTransform& tf,
                 const geom::ResolvedArc& arc, bool dark) override {
    if (ap == nullptr || OverBudget()) {
      return;
    }
    const Prepared& p = strokePrep(*ap, tf);
    const uint8_t value = dark ? Raster::kWhite : Raster::kBlack;
    if (p.Type == Prepared::Kind::Nothing) {
      return;
    }
    auto centrePath = [&] {
      Contour path;
      if (arc.Kind == geom::ArcShape::Arc) {
        path = geom::FlattenArc(arc.Path, sagitta_);
      } else {
        path.push_back(arc.Path.Start);
        if (arc.Kind == geom::ArcShape::Line) {
          path.push_back(arc.Path.End);
        }
      }
      return path;
    };
    if (dark && centreLines_) {
      traceCentreLine(centrePath(), false);
    }
    if (p.Type == Prepared::Kind::Disc) {
      fill(geom::StrokeResolvedArc(arc, p.Diameter, sagitta_), value);
      return;
    }
    Contour path = centrePath();
    switch (p.Type) {
      case Prepared::Kind::Convex:
        if (path.size() == 1) {
          path.push_back(path.front());
        }
        fillContours(geom::SweepConvexAlong(p.Outline, path).Contours, value);
        return;
      case Prepared::Kind::Image:
        stamp(p, path, value);
        return;
      default:
        return;
    }
  }

  void Region(const std::vector<Contour>& contours, bool dark) override {
    if (OverBudget()) {
      return;
    }
    if (dark) {
      for (const Contour& c : contours) {
        traceCentreLine(c, true);
      }
    }
    fillContours(contours, dark ? Raster::kWhite : Raster::kBlack);
  }

 private:
  // With centre lines on, paints the pixels the path (file units) passes
  // through, closed back to its start for a contour; charged per pixel.
  void traceCentreLine(const Contour& path, bool closed) {
    if (!centreLines_ || path.empty()) {
      return;
    }
    const size_t n = path.size();
    const size_t edges = closed ? n : n - 1;
    Point from = toPixel_(path[0]);
    if (edges == 0) {
      if (charge(1) && finite(from)) {
        geom::TraceSegment(*img_, from, from, Raster::kWhite);
      }
      return;
    }
    for (size_t i = 0; i < edges && !OverBudget(); ++i) {
      const Point to = toPixel_(path[(i + 1) % n]);
      if (finite(from) && finite(to)) {
        // The pixels a clipped segment may visit: its extent within the frame.
        const double span = std::min(std::fabs(to.X - from.X), static_cast<double>(img_->Width())) +
                            std::min(std::fabs(to.Y - from.Y), static_cast<double>(img_->Height()));
        if (charge(span + 2)) {
          geom::TraceSegment(*img_, from, to, Raster::kWhite);
        }
      }
      from = to;
    }
  }

  using Key = std::pair<const gerber::Aperture*, const gerber::ApertureTransform*>;

  // Counts painting work in pixels; past the budget nothing more is painted.
  bool charge(double pixels) {
    spent_ += pixels;
    return !OverBudget();
  }

  void fill(const geom::Shape& shape, uint8_t value) {
    const geom::Shape px = geom::Transform(shape, toPixel_);
    double work = 0;
    for (const geom::Pieces* r : {&px.Solid, &px.Hole}) {
      for (const Contour& c : r->Contours) {
        work += contourWork(c, window_);
      }
      for (const geom::Disc& d : r->Discs) {
        const geom::Pieces one{{}, {d}};
        work += windowPixels(geom::PixelBounds(geom::Shape{one, {}}, window_));
      }
    }
    if (charge(work)) {
      geom::FillShape(*img_, px, value);
    }
  }

  void fillContours(const std::vector<Contour>& contours, uint8_t value) {
    std::vector<Contour> px;
    px.reserve(contours.size());
    double work = 0;
    for (const Contour& c : contours) {
      px.push_back(geom::Transform(c, toPixel_));
      work += contourWork(px.back(), window_);
    }
    if (charge(work)) {
      geom::FillPolygons(*img_, px, value);
    }
  }

  // An image flashed at `at`, charged for its pieces within the frame, and
  // at least `least`.
  void flashImage(const Prepared& p, Point at, uint8_t value, double least = 0) {
    const Affine map = Affine::Translate(at.X, at.Y).Then(toPixel_);
    const Point a = map(Point{p.MinX, p.MinY});
    const Point b = map(Point{p.MaxX, p.MaxY});
    const geom::Window box = geom::Intersect(
        geom::Window{geom::FirstCenterAtOrAfter(std::min(a.X, b.X) - 1, window_.X0, window_.X1),
                     geom::FirstCenterAtOrAfter(std::min(a.Y, b.Y) - 1, window_.Y0, window_.Y1),
                     geom::FirstCenterAtOrAfter(std::max(a.X, b.X) + 1, window_.X0, window_.X1),
                     geom::FirstCenterAtOrAfter(std::max(a.Y, b.Y) + 1, window_.Y0, window_.Y1)},
        window_);
    if (box.Empty()) {
      charge(least);  // nothing of it reaches the frame
      return;
    }
    if (charge(std::max(least, std::min(p.PiecePixels, windowPixels(box) * p.Pieces)))) {
      p.Image.Flash(*img_, map, value);
    }
  }

  // Flashes the image every half pixel along the path.
  void stamp(const Prepared& p, const Contour& path, uint8_t value) {
    for (const Point& at : geom::StampPositions(path, 0.5 / (pxPerUnit_ * imageScale_))) {
      if (OverBudget()) {
        return;
      }
      flashImage(p, at, value, kStampPixels);
    }
  }

  const Prepared& flashPrep(const gerber::Aperture& ap, const gerber::ApertureTransform& tf) {
    if (shared_ != nullptr) {
      if (const auto it = shared_->flash_.find(Key{&ap, &tf}); it != shared_->flash_.end()) {
        return *it->second;
      }
    }
    std::unique_ptr<Prepared>& slot = flash_[Key{&ap, &tf}];
    if (slot) {
      return *slot;
    }
    slot = std::make_unique<Prepared>();
    Prepared& p = *slot;
    p.Image = walk::ComposeAperture(ap, tf, sagitta_);
    p.Type = p.Image.Empty() ? Prepared::Kind::Nothing : Prepared::Kind::Image;
    measureImage(p, pxPerUnit_);
    return p;
  }

  const Prepared& strokePrep(const gerber::Aperture& ap, const gerber::ApertureTransform& tf) {
    if (shared_ != nullptr) {
      if (const auto it = shared_->stroke_.find(Key{&ap, &tf}); it != shared_->stroke_.end()) {
        return *it->second;
      }
    }
    std::unique_ptr<Prepared>& slot = stroke_[Key{&ap, &tf}];
    if (slot) {
      return *slot;
    }
    slot = std::make_unique<Prepared>();
    Prepared& p = *slot;
    const std::vector<double>& m = ap.Modifiers;
    const bool standard = ap.Kind == gerber::ApertureKind::Standard;
    if (standard && ap.Template == "C" && !m.empty()) {
      p.Diameter = m[0] * std::fabs(tf.Scale);
      p.Type = p.Diameter > 0 ? Prepared::Kind::Disc : Prepared::Kind::Nothing;
      return p;
    }
    if (standard && ap.Template == "R" && m.size() >= 2) {
      p.Outline = geom::Transform(geom::RectangleContour(m[0], m[1]), apertureAffine(tf));
      p.Type = p.Outline.empty() ? Prepared::Kind::Nothing : Prepared::Kind::Convex;
      return p;
    }
    if (standard && ap.Template == "P" && m.size() >= 2 && m[1] >= 3 && m[1] <= 12) {
      const double rotation = m.size() > 2 && std::isfinite(m[2]) ? m[2] : 0.0;
      p.Outline = geom::Transform(
          geom::RegularPolygonContour(m[0], static_cast<int>(m[1]), rotation), apertureAffine(tf));
      p.Type = p.Outline.empty() ? Prepared::Kind::Nothing : Prepared::Kind::Convex;
      return p;
    }
    p.Image = walk::ComposeAperture(ap, tf, sagitta_);
    p.Type = p.Image.Empty() ? Prepared::Kind::Nothing : Prepared::Kind::Image;
    measureImage(p, pxPerUnit_);
    return p;
  }

  // The reach of a prepared aperture about its origin (file units).
  static Reach reach(const Prepared& p) {
    Reach r;
    switch (p.Type) {
      case Prepared::Kind::Image:
        for (const geom::ApertureLayer& l : p.Image.Layers()) {
          addPiecesReach(l.Body.Solid, r);
          addPiecesReach(l.Body.Hole, r);
        }
        break;
      case Prepared::Kind::Disc: {
        const double radius = p.Diameter / 2;
        r.Add({-radius, -radius});
        r.Add({radius, radius});
        r.Whole = r.Whole || !std::isfinite(radius);
        break;
      }
      case Prepared::Kind::Convex:
        for (const Point& q : p.Outline) {
          r.Add(q);
        }
        break;
      case Prepared::Kind::Nothing:
        break;
    }
    return r;
  }

  // The frame pixels whose centres may lie in the reach (file units), with a
  // pixel to spare each way, within `frame`.
  geom::Window pixelBox(const Reach& r, const geom::Window& frame) const {
    if (r.Whole) {
      return frame;
    }
    if (r.Box.Empty()) {
      return {};
    }
    const Bounds& b = r.Box;
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = x0;
    double x1 = -x0;
    double y1 = -x0;
    for (const Point& q : {Point{b.MinX, b.MinY}, Point{b.MaxX, b.MinY}, Point{b.MinX, b.MaxY},
                           Point{b.MaxX, b.MaxY}}) {
      const Point m = frameToPixel_(q);
      if (!finite(m)) {
        return frame;
      }
      x0 = std::min(x0, m.X);
      y0 = std::min(y0, m.Y);
      x1 = std::max(x1, m.X);
      y1 = std::max(y1, m.Y);
    }
    auto clamp = [](double v, int64_t lo, int64_t hi) {
      return static_cast<int64_t>(
          std::clamp(v, static_cast<double>(lo) - 2, static_cast<double>(hi) + 2));
    };
    return geom::Intersect(geom::Window{clamp(std::floor(x0), frame.X0, frame.X1) - 1,
                                        clamp(std::floor(y0), frame.Y0, frame.Y1) - 1,
                                        clamp(std::floor(x1), frame.X0, frame.X1) + 2,
                                        clamp(std::floor(y1), frame.Y0, frame.Y1) + 2},
                           frame);
  }

  Raster* img_;
  bool centreLines_ = false;
  double unitMM_;
  // The image parameters' length factor, at least the smaller scale.
  double imageScale_ = 1;
  double pxPerUnit_;
  Affine toPixel_;
  double sagitta_;
  Affine frameToPixel_;  // toPixel_ for the whole frame
  geom::Window window_{0, 0, img_->Width(), img_->Height()};
  double budget_ = std::numeric_limits<double>::infinity();
  double spent_ = 0;
  std::map<Key, std::unique_ptr<Prepared>> flash_;
  std::map<Key, std::unique_ptr<Prepared>> stroke_;
  // Apertures another sink has prepared, read first (by several threads at
  // once: that sink prepares no more while this one paints).
  const RenderSink* shared_ = nullptr;
};

}  // namespace

namespace {

// A negative image: every pixel whose centre lies in the file's extent `e`
// is inverted (frame `b`, `scale` pixels per millimetre).
void invertExtent(Raster& img, const Bounds& e, const Bounds& b, double scale) {
  const int64_t c0 = geom::FirstCenterAtOrAfter((e.MinX - b.MinX) * scale, 0, img.Width());
  const int64_t c1 = geom::FirstCenterAtOrAfter((e.MaxX - b.MinX) * scale, 0, img.Width());
  const int64_t r0 = geom::FirstCenterAtOrAfter((b.MaxY - e.MaxY) * scale, 0, img.Height());
  const int64_t r1 = geom::FirstCenterAtOrAfter((b.MaxY - e.MinY) * scale, 0, img.Height());
  for (int64_t y = r0; y < r1; ++y) {
    img.InvertSpan(y, c0, c1);
  }
}

}  // namespace

double PaintBudget(int64_t width, int64_t height, uint64_t commands) {
  return static_cast<double>(kPaintPixelsPerFramePixel) * static_cast<double>(width) *
             static_cast<double>(height) +
         static_cast<double>(kPaintPixelsPerCommand) * static_cast<double>(commands);
}

gerber::Expected<Raster> Render(const gerber::GerberFile& file, double dpi,
                                const std::optional<Bounds>& area, const RenderOptions& options) {
  const Bounds b = area ? *area : Extent(file);
  const double widthMM = b.MaxX - b.MinX;
  const double heightMM = b.MaxY - b.MinY;
  const double scale = dpi / 25.4;  // pixels per millimetre, for every file
  const double widthPx = widthMM * scale;
  const double heightPx = heightMM * scale;

  auto frameError = [&](const std::string& why) {
    return gerber::Error{"cannot render a frame of " + describeSize(widthPx) + " x " +
                         describeSize(heightPx) + " pixels: " + why};
  };
  if (const char* why = dimensionProblem(widthPx)) {
    return frameError(why);
  }
  if (const char* why = dimensionProblem(heightPx)) {
    return frameError(why);
  }
  const int64_t imgWidth = truncToPixel(widthPx);
  const int64_t imgHeight = truncToPixel(heightPx);
  if (auto why = Raster::SizeProblem(imgWidth, imgHeight)) {
    return frameError(*why);
  }
  const uint64_t objects = walk::CountObjects(file);
  if (objects > walk::kMaxObjects && objects > file.Commands.size()) {
    return gerber::Error{"step and repeat and block apertures would replicate " +
                         std::to_string(objects) + " commands, more than the limit of " +
                         std::to_string(walk::kMaxObjects)};
  }
  gerber::Expected<Raster> made = Raster::Create(imgWidth, imgHeight);
  if (!made) {
    return frameError("not enough memory");
  }
  // A new raster is all black: the background needs no fill.
  Raster& img = made.value();
  img.Place(Frame{25.4 / dpi, b.MinX, b.MaxY});
  if (img.Empty()) {
    return made;
  }
  try {
    RenderSink sink(file, img, b, scale, options.CentreLines);
    const double budget = PaintBudget(img.Width(), img.Height(), objects);
    sink.SetBudget(budget);
    walk::Walk(file, sink, sink.Sagitta(), false);
    if (sink.OverBudget()) {
      char limit[32];
      std::snprintf(limit, sizeof limit, "%.3g", budget);
      return gerber::Error{"painting needs more work than the budget of " + std::string(limit) +
                           " pixels (" + std::to_string(kPaintPixelsPerFramePixel) +
                           " per frame pixel and " + std::to_string(kPaintPixelsPerCommand) +
                           " per command, copies counted)"};
    }
  } catch (const std::bad_alloc&) {
    return frameError("not enough memory to paint it");
  }
  if (file.State.Image.Negative) {
    invertExtent(img, Extent(file), b, scale);
  }
  return made;
}

std::optional<std::pair<int64_t, int64_t>> FrameSize(const Bounds& area, double dpi) {
  const double scale = dpi / 25.4;
  const double widthPx = (area.MaxX - area.MinX) * scale;
  const double heightPx = (area.MaxY - area.MinY) * scale;
  if (dimensionProblem(widthPx) != nullptr || dimensionProblem(heightPx) != nullptr) {
    return std::nullopt;
  }
  const int64_t w = truncToPixel(widthPx);
  const int64_t h = truncToPixel(heightPx);
  if (Raster::SizeProblem(w, h)) {
    return std::nullopt;
  }
  return std::pair{w, h};
}

}  // namespace raster

namespace raster {

namespace {

// An object as the walk handed it over, and the frame pixels it may paint.
struct Recorded {
  enum class Kind : uint8_t { Flash, Stroke, Arc, Region };
  Kind Type = Kind::Flash;
  bool Dark = true;
  uint32_t Index = 0;  // arcs: into the arcs; regions: into the regions
  const gerber::Aperture* Ap = nullptr;
  const gerber::ApertureTransform* Tf = nullptr;  // the file's own, or the walk's identity
  Point A, B;
  geom::Window Box;
};

bool meets(const geom::Window& a, const geom::Window& b) {
  return a.X0 < b.X1 && b.X0 < a.X1 && a.Y0 < b.Y1 && b.Y0 < a.Y1;
}

// Boxes within a frame, listed in the cells of a grid that they cover, to
// find those near a window without visiting them all. A box covering many
// cells is listed once, and offered for every window.
class BoxGrid {
 public:
  BoxGrid() = default;
  BoxGrid(const std::vector<geom::Window>& boxes, const geom::Window& frame) : frame_(frame) {
    const double w = static_cast<double>(frame.X1 - frame.X0);
    const double h = static_cast<double>(frame.Y1 - frame.Y0);
    const double n = static_cast<double>(std::max<size_t>(boxes.size(), 1));
    // About one box per cell.
    cell_ = std::max<int64_t>(16, static_cast<int64_t>(std::ceil(std::sqrt(w * h / n))));
    cols_ = std::max<int64_t>(1, (frame.X1 - frame.X0 + cell_ - 1) / cell_);
    rows_ = std::max<int64_t>(1, (frame.Y1 - frame.Y0 + cell_ - 1) / cell_);
    start_.assign(static_cast<size_t>(cols_ * rows_ + 1), 0);
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < boxes.size(); ++i) {
        const geom::Window c = cells(boxes[i]);
        if (c.Empty()) {
          continue;
        }
        if ((c.X1 - c.X0) * (c.Y1 - c.Y0) > kWideCells) {
          if (pass == 0) {
            wide_.push_back(static_cast<uint32_t>(i));
          }
          continue;
        }
        for (int64_t y = c.Y0; y < c.Y1; ++y) {
          for (int64_t x = c.X0; x < c.X1; ++x) {
            const auto k = static_cast<size_t>(y * cols_ + x);
            if (pass == 0) {
              ++start_[k + 1];
            } else {
              items_[fill_[k]++] = static_cast<uint32_t>(i);
            }
          }
        }
      }
      if (pass == 0) {
        for (size_t k = 1; k < start_.size(); ++k) {
          start_[k] += start_[k - 1];
        }
        items_.resize(start_.back());
        fill_.assign(start_.begin(), start_.end() - 1);
      }
    }
    fill_.clear();
    fill_.shrink_to_fit();
  }

  // Calls f(i) for every box that may meet `w`, and some more than once.
  template <typename F>
  void ForEach(const geom::Window& w, F f) const {
    const geom::Window c = cells(w);
    for (int64_t y = c.Y0; y < c.Y1; ++y) {
      const auto row = static_cast<size_t>(y * cols_);
      for (size_t k = start_[row + static_cast<size_t>(c.X0)];
           k < start_[row + static_cast<size_t>(c.X1)]; ++k) {
        f(items_[k]);
      }
    }
    for (const uint32_t i : wide_) {
      f(i);
    }
  }

 private:
  static constexpr int64_t kWideCells = 64;

  // The cells a window covers, within the grid.
  geom::Window cells(const geom::Window& w) const {
    const geom::Window in = geom::Intersect(w, frame_);
    if (in.Empty()) {
      return {};
    }
    return {(in.X0 - frame_.X0) / cell_, (in.Y0 - frame_.Y0) / cell_,
            (in.X1 - 1 - frame_.X0) / cell_ + 1, (in.Y1 - 1 - frame_.Y0) / cell_ + 1};
  }

  geom::Window frame_;
  int64_t cell_ = 16;
  int64_t cols_ = 0;
  int64_t rows_ = 0;
  // The boxes of cell k (row-major): items_[start_[k], start_[k + 1]).
  std::vector<uint32_t> start_;
  std::vector<uint32_t> items_;
  std::vector<uint32_t> fill_;
  std::vector<uint32_t> wide_;
};

}  // namespace

struct WindowPainter::State {
  State(const gerber::GerberFile& file, const Bounds& area, double dpi, const geom::Window& frame)
      : File(&file),
        Area(area),
        DPI(dpi),
        Frame(frame),
        Sink(file, Blank, area, dpi / 25.4, false) {}

  const gerber::GerberFile* File;
  Bounds Area;
  double DPI;
  geom::Window Frame;
  Raster Blank;
  RenderSink Sink;  // the boxes' sink: it prepares every aperture the objects use
  std::vector<Recorded> Objects;
  std::vector<geom::ResolvedArc> Arcs;
  std::vector<std::vector<Contour>> Regions;
  BoxGrid Grid;

  void replay(const Recorded& o, RenderSink& sink) const {
    switch (o.Type) {
      case Recorded::Kind::Flash:
        sink.Flash(o.Ap, *o.Tf, o.A, o.Dark);
        return;
      case Recorded::Kind::Stroke:
        sink.Stroke(o.Ap, *o.Tf, o.A, o.B, o.Dark);
        return;
      case Recorded::Kind::Arc:
        sink.ArcStroke(o.Ap, *o.Tf, Arcs[o.Index], o.Dark);
        return;
      case Recorded::Kind::Region:
        sink.Region(Regions[o.Index], o.Dark);
        return;
    }
  }
};

struct WindowPainter::Brush::Tools {
  explicit Tools(const State& s) : Sink(*s.File, Blank, s.Area, s.DPI / 25.4, false) {
    Sink.Share(s.Sink);
  }
  Raster Blank;
  RenderSink Sink;
};

WindowPainter::Brush::Brush(std::unique_ptr<Tools> tools) : t_(std::move(tools)) {}
WindowPainter::Brush::Brush(Brush&&) noexcept = default;
WindowPainter::Brush& WindowPainter::Brush::operator=(Brush&&) noexcept = default;
WindowPainter::Brush::~Brush() = default;

WindowPainter::Brush WindowPainter::MakeBrush() const {
  return Brush(std::make_unique<Brush::Tools>(*s_));
}

namespace {

// Records every object that may paint, with its box, until the records pass
// `maxBytes`.
class RecordSink final : public walk::ObjectSink {
 public:
  struct Records {
    std::vector<Recorded>& Objects;
    std::vector<geom::ResolvedArc>& Arcs;
    std::vector<std::vector<Contour>>& Regions;
  };
  RecordSink(RenderSink& boxes, const geom::Window& frame, Records out, int64_t maxBytes)
      : boxes_(boxes), frame_(frame), out_(out), maxBytes_(static_cast<double>(maxBytes)) {}

  bool Full() const { return bytes_ > maxBytes_; }
  bool Stopped() const override { return Full(); }

  void Flash(const gerber::Aperture* ap, const gerber::ApertureTransform& tf, Point at,
             bool dark) override {
    add(Recorded::Kind::Flash, boxes_.FlashBox(ap, tf, at, frame_), ap, tf, at, at, dark);
  }
  void Stroke(const gerber::Aperture* ap, const gerber::ApertureTransform& tf, Point a, Point b,
              bool dark) override {
    add(Recorded::Kind::Stroke, boxes_.StrokeBox(ap, tf, a, b, frame_), ap, tf, a, b, dark);
  }
  void ArcStroke(const gerber::Aperture* ap, const gerber::ApertureTransform& tf,
                 const geom::ResolvedArc& arc, bool dark) override {
    if (add(Recorded::Kind::Arc, boxes_.ArcBox(ap, tf, arc, frame_), ap, tf, {}, {}, dark)) {
      out_.Objects.back().Index = static_cast<uint32_t>(out_.Arcs.size());
      out_.Arcs.push_back(arc);
      bytes_ += sizeof(geom::ResolvedArc);
    }
  }
  void Region(const std::vector<Contour>& contours, bool dark) override {
    static const gerber::ApertureTransform kNone{};
    if (add(Recorded::Kind::Region, boxes_.RegionBox(contours, frame_), nullptr, kNone, {}, {},
            dark)) {
      out_.Objects.back().Index = static_cast<uint32_t>(out_.Regions.size());
      out_.Regions.push_back(contours);
      for (const Contour& c : contours) {
        bytes_ += static_cast<double>(sizeof(Contour) + c.size() * sizeof(Point));
      }
    }
  }

 private:
  bool add(Recorded::Kind kind, const geom::Window& box, const gerber::Aperture* ap,
           const gerber::ApertureTransform& tf, Point a, Point b, bool dark) {
    if (box.Empty() || Full()) {
      return false;  // it paints nothing in the frame
    }
    out_.Objects.push_back(Recorded{kind, dark, 0, ap, &tf, a, b, box});
    bytes_ += sizeof(Recorded);
    return true;
  }

  RenderSink& boxes_;
  geom::Window frame_;
  Records out_;
  double maxBytes_;
  double bytes_ = 0;
};

}  // namespace

WindowPainter::WindowPainter(std::unique_ptr<State> state) : s_(std::move(state)) {}
WindowPainter::WindowPainter(WindowPainter&&) noexcept = default;
WindowPainter& WindowPainter::operator=(WindowPainter&&) noexcept = default;
WindowPainter::~WindowPainter() = default;

std::optional<WindowPainter> WindowPainter::Record(const gerber::GerberFile& file, double dpi,
                                                   const Bounds& area, int64_t maxBytes) {
  // Negative images invert the file's extent after painting: a window's
  // objects alone do not tell its pixels.
  if (file.State.Image.Negative) {
    return std::nullopt;
  }
  const double scale = dpi / 25.4;
  const double widthPx = (area.MaxX - area.MinX) * scale;
  const double heightPx = (area.MaxY - area.MinY) * scale;
  if (dimensionProblem(widthPx) != nullptr || dimensionProblem(heightPx) != nullptr) {
    return std::nullopt;
  }
  const geom::Window frame{0, 0, truncToPixel(widthPx), truncToPixel(heightPx)};
  const uint64_t objects = walk::CountObjects(file);
  if (objects > walk::kMaxObjects && objects > file.Commands.size()) {
    return std::nullopt;
  }
  try {
    auto s = std::make_unique<State>(file, area, dpi, frame);
    RecordSink sink(s->Sink, frame, {s->Objects, s->Arcs, s->Regions}, maxBytes);
    walk::Walk(file, sink, s->Sink.Sagitta(), false);
    if (sink.Full() || s->Objects.size() >= std::numeric_limits<uint32_t>::max()) {
      return std::nullopt;
    }
    std::vector<geom::Window> boxes;
    boxes.reserve(s->Objects.size());
    for (const Recorded& o : s->Objects) {
      boxes.push_back(o.Box);
    }
    s->Grid = BoxGrid(boxes, frame);
    return WindowPainter(std::move(s));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

geom::Window WindowPainter::Frame() const {
  return s_->Frame;
}

namespace {

// Whether two windows overlap or touch (diagonally included).
bool touch(const geom::Window& a, const geom::Window& b) {
  return a.X0 <= b.X1 && b.X0 <= a.X1 && a.Y0 <= b.Y1 && b.Y0 <= a.Y1;
}

geom::Window unite(const geom::Window& a, const geom::Window& b) {
  return {std::min(a.X0, b.X0), std::min(a.Y0, b.Y0), std::max(a.X1, b.X1), std::max(a.Y1, b.Y1)};
}

// One sweep down the boxes: each is united with the boxes made so far that
// it touches, among those still reaching its first row. Those are kept by
// their columns, which never touch one another's (any two reach the row the
// sweep is at), so the ones a box touches are found by a lookup. A box that
// grows upwards may come to touch one that no longer reached down: another
// sweep unites those.
std::vector<geom::Window> sweepUnite(std::vector<geom::Window> boxes) {
  std::sort(boxes.begin(), boxes.end(), [](const geom::Window& a, const geom::Window& b) {
    return a.Y0 < b.Y0 || (a.Y0 == b.Y0 && a.X0 < b.X0);
  });
  std::vector<geom::Window> done;
  std::map<int64_t, geom::Window> open;  // by first column
  for (const geom::Window& box : boxes) {
    geom::Window b = box;
    for (;;) {
      // The boxes whose columns touch b's: a run of the map ending before
      // the first starting past b.X1.
      auto it = open.upper_bound(b.X1);
      bool grew = false;
      while (it != open.begin()) {
        auto prev = std::prev(it);
        if (prev->second.X1 < b.X0) {
          break;
        }
        if (touch(prev->second, b)) {
          b = unite(b, prev->second);
          grew = true;
        } else {
          done.push_back(prev->second);  // above the sweep: nothing later reaches it
        }
        it = open.erase(prev);
      }
      if (!grew) {
        break;
      }
    }
    open.emplace(b.X0, b);
  }
  for (const auto& [x, b] : open) {
    done.push_back(b);
  }
  return done;
}

}  // namespace

std::vector<geom::Window> WindowPainter::DarkAreas() const {
  std::vector<geom::Window> boxes;
  for (const Recorded& o : s_->Objects) {
    if (o.Dark) {
      boxes.push_back(o.Box);
    }
  }
  // Boxes that overlap or touch are united into their bounding box, until
  // none do.
  for (;;) {
    const size_t before = boxes.size();
    boxes = sweepUnite(std::move(boxes));
    if (boxes.size() == before) {
      return boxes;
    }
  }
}

gerber::Expected<Raster> WindowPainter::Paint(const geom::Window& w, Brush& brush,
                                              Raster&& spare) const {
  const State& s = *s_;
  RenderSink& sink = brush.t_->Sink;
  std::vector<uint32_t> ids;
  s.Grid.ForEach(w, [&](uint32_t i) {
    if (meets(s.Objects[i].Box, w)) {
      ids.push_back(i);
    }
  });
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  gerber::Expected<Raster> made = Raster::Create(w.X1 - w.X0, w.Y1 - w.Y0, std::move(spare));
  if (!made) {
    return made;
  }
  Raster& img = made.value();
  const double pitch = 25.4 / s.DPI;
  img.Place(raster::Frame{pitch, s.Area.MinX + static_cast<double>(w.X0) * pitch,
                          s.Area.MaxY - static_cast<double>(w.Y0) * pitch});
  if (img.Empty()) {
    return made;
  }
  try {
    sink.Target(img, w.X0, w.Y0);
    const double budget = PaintBudget(img.Width(), img.Height(), ids.size());
    sink.SetBudget(budget);
    for (const uint32_t i : ids) {
      s.replay(s.Objects[i], sink);
      if (sink.OverBudget()) {
        break;
      }
    }
    sink.Target(brush.t_->Blank, 0, 0);
    if (sink.OverBudget()) {
      char limit[32];
      std::snprintf(limit, sizeof limit, "%.3g", budget);
      return gerber::Error{"painting a window needs more work than its budget of " +
                           std::string(limit) + " pixels"};
    }
  } catch (const std::bad_alloc&) {
    sink.Target(brush.t_->Blank, 0, 0);
    return gerber::Error{"not enough memory to paint a window of the frame"};
  }
  return made;
}

}  // namespace raster
