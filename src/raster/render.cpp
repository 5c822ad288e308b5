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

class RenderSink final : public walk::ObjectSink {
 public:
  RenderSink(const gerber::GerberFile& file, Raster& img, const Bounds& b, double pxPerMM,
             bool centreLines)
      : img_(img),
        centreLines_(centreLines),
        unitMM_(gerber::UnitMillimetres(file.State)),
        // For millimetre files unitMM_ is 1 and this is pxPerMM exactly.
        pxPerUnit_(unitMM_ * pxPerMM),
        toPixel_(walk::ImageAffine(file.State.Image)
                     .Then(Affine::Scale(unitMM_))
                     .Then(Affine::FileToPixel(b.MinX, b.MaxY, pxPerMM))),
        sagitta_(geom::QuarterPixelSagitta(toPixel_)) {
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
        geom::TraceSegment(img_, from, from, Raster::kWhite);
      }
      return;
    }
    for (size_t i = 0; i < edges && !OverBudget(); ++i) {
      const Point to = toPixel_(path[(i + 1) % n]);
      if (finite(from) && finite(to)) {
        // The pixels a clipped segment may visit: its extent within the frame.
        const double span = std::min(std::fabs(to.X - from.X), static_cast<double>(img_.Width())) +
                            std::min(std::fabs(to.Y - from.Y), static_cast<double>(img_.Height()));
        if (charge(span + 2)) {
          geom::TraceSegment(img_, from, to, Raster::kWhite);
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
      geom::FillShape(img_, px, value);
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
      geom::FillPolygons(img_, px, value);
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
      p.Image.Flash(img_, map, value);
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

  Raster& img_;
  bool centreLines_ = false;
  double unitMM_;
  // The image parameters' length factor, at least the smaller scale.
  double imageScale_ = 1;
  double pxPerUnit_;
  Affine toPixel_;
  double sagitta_;
  geom::Window window_{0, 0, img_.Width(), img_.Height()};
  double budget_ = std::numeric_limits<double>::infinity();
  double spent_ = 0;
  std::map<Key, std::unique_ptr<Prepared>> flash_;
  std::map<Key, std::unique_ptr<Prepared>> stroke_;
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
