// The renderer: one millimetre frame for every file, every graphics object
// painted in file order (dark white, clear black).
//
// A pixel is painted when its centre lies inside the exact shape
// (gerber/geometry.h). Flashes are composed aperture images (standard
// apertures with their holes, macros with exposure off clearing only within
// the aperture), under the
// aperture transform in force; regions are filled; draws and arcs with a C
// aperture are capsules and annular sectors with round caps, with R and P
// apertures the convex sweep of the turned outline (a hexagon for a slanted
// rectangle), and with other apertures the image flashed every half pixel
// along the path. Holes play no part in draws.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "gerber/geom_shapes.h"
#include "gerber/model.h"
#include "gerber/paint.h"
#include "gerber/walk.h"

namespace gerber {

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

Affine apertureAffine(const ApertureTransform& tf) {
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
  // Flashes only, images that are not simple(): the spans of the last flash,
  // about its sub-pixel map (see flashImage).
  bool Cached = false;
  Affine CachedLocal;
  geom::SpanList CachedSpans;
};

// Whether an image is one layer of a few parts, which scans about as fast
// as its spans would be copied.
bool simple(const geom::ApertureImage& image) {
  if (image.Layers().size() != 1) {
    return false;
  }
  const geom::Shape& body = image.Layers().front().Body;
  return body.Solid.Contours.size() + body.Solid.Discs.size() + body.Hole.Contours.size() +
             body.Hole.Discs.size() <=
         4;
}

// The most pixels a cached flash's box may hold.
constexpr int64_t kMaxCachedFlashPixels = int64_t{1} << 22;

bool sameMap(const Affine& a, const Affine& b) {
  return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D && a.E == b.E && a.F == b.F;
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
  RenderSink(const GerberFile& file, Raster& img, const Bounds& b, double pxPerMM)
      : img_(img),
        unitMM_(UnitMillimetres(file.State)),
        // For millimetre files unitMM_ is 1 and this is pxPerMM exactly.
        pxPerUnit_(unitMM_ * pxPerMM),
        toPixel_(Affine::Scale(unitMM_).Then(Affine::FileToPixel(b.MinX, b.MaxY, pxPerMM))),
        sagitta_(geom::QuarterPixelSagitta(toPixel_)) {}

  double Sagitta() const { return sagitta_; }

  void Flash(const Aperture* ap, const ApertureTransform& tf, Point at, bool dark) override {
    if (ap == nullptr) {
      return;  // unknown D code: nothing painted, the position still moves
    }
    if (!finite(at)) {
      return;
    }
    Prepared& p = flashPrep(*ap, tf);
    const uint8_t value = dark ? Raster::kWhite : Raster::kBlack;
    if (p.Type == Prepared::Kind::Image) {
      flashImage(p, Affine::Translate(at.X, at.Y).Then(toPixel_), value);
    }
  }

  void Stroke(const Aperture* ap, const ApertureTransform& tf, Point a, Point b,
              bool dark) override {
    if (ap == nullptr || !finite(a) || !finite(b)) {
      return;
    }
    const Prepared& p = strokePrep(*ap, tf);
    const uint8_t value = dark ? Raster::kWhite : Raster::kBlack;
    switch (p.Type) {
      case Prepared::Kind::Disc:
        fill(geom::StrokeSegment(a, b, p.Diameter), value);
        return;
      case Prepared::Kind::Convex:
        fillContours({geom::SweepConvex(p.Outline, a, b)}, value);
        return;
      case Prepared::Kind::Image:
        stamp(p.Image, {a, b}, value);
        return;
      case Prepared::Kind::Nothing:
        return;
    }
  }

  void ArcStroke(const Aperture* ap, const ApertureTransform& tf, const geom::ResolvedArc& arc,
                 bool dark) override {
    if (ap == nullptr) {
      return;
    }
    const Prepared& p = strokePrep(*ap, tf);
    const uint8_t value = dark ? Raster::kWhite : Raster::kBlack;
    if (p.Type == Prepared::Kind::Nothing) {
      return;
    }
    if (p.Type == Prepared::Kind::Disc) {
      fill(geom::StrokeResolvedArc(arc, p.Diameter, sagitta_), value);
      return;
    }
    Contour path;
    if (arc.Kind == geom::ArcShape::Arc) {
      path = geom::FlattenArc(arc.Path, sagitta_);
    } else {
      path.push_back(arc.Path.Start);
      if (arc.Kind == geom::ArcShape::Line) {
        path.push_back(arc.Path.End);
      }
    }
    switch (p.Type) {
      case Prepared::Kind::Convex:
        if (path.size() == 1) {
          path.push_back(path.front());
        }
        fillContours(geom::SweepConvexAlong(p.Outline, path).Contours, value);
        return;
      case Prepared::Kind::Image:
        stamp(p.Image, path, value);
        return;
      default:
        return;
    }
  }

  void Region(const std::vector<Contour>& contours, bool dark) override {
    fillContours(contours, dark ? Raster::kWhite : Raster::kBlack);
  }

 private:
  using Key = std::pair<const Aperture*, const ApertureTransform*>;

  void fill(const geom::Shape& shape, uint8_t value) {
    geom::FillShape(img_, geom::Transform(shape, toPixel_), value);
  }

  void fillContours(const std::vector<Contour>& contours, uint8_t value) {
    std::vector<Contour> px;
    px.reserve(contours.size());
    for (const Contour& c : contours) {
      px.push_back(geom::Transform(c, toPixel_));
    }
    geom::FillPolygons(img_, px, value);
  }

  // Flashes p's image. Composing an image of many parts costs far more
  // than copying its spans, and flashes that share a sub-pixel map paint the
  // same pattern shifted (geom::ApertureImage::Flash), so the spans of the
  // last map are kept for the next flash of the same aperture (a pad repeated
  // along a row or a grid, or flashed again in place).
  void flashImage(Prepared& p, const Affine& map, uint8_t value) {
    const geom::ApertureImage& image = p.Image;
    if (simple(image)) {
      image.Flash(img_, map, value);
      return;
    }
    const geom::FlashSplit split = geom::SplitFlashMap(map);
    if (!p.Cached || !sameMap(p.CachedLocal, split.Local)) {
      // The whole image's box about the local map, if it is small enough to keep.
      constexpr int64_t kFar = int64_t{1} << 42;
      const geom::Window all{-kFar, -kFar, kFar, kFar};
      geom::Window box{0, 0, 0, 0};
      for (const geom::ApertureLayer& l : image.Layers()) {
        if (!l.Exposure) {
          continue;
        }
        const geom::Window b = geom::PixelBounds(geom::Transform(l.Body, split.Local), all);
        if (b.Empty()) {
          continue;
        }
        box = box.Empty() ? b
                          : geom::Window{std::min(box.X0, b.X0), std::min(box.Y0, b.Y0),
                                         std::max(box.X1, b.X1), std::max(box.Y1, b.Y1)};
      }
      const int64_t w = box.X1 - box.X0;
      const int64_t h = box.Y1 - box.Y0;
      const bool clipped =
          box.X0 <= all.X0 || box.Y0 <= all.Y0 || box.X1 >= all.X1 || box.Y1 >= all.Y1;
      if (box.Empty() || clipped || w > kMaxCachedFlashPixels || h > kMaxCachedFlashPixels / w) {
        p.Cached = false;
        image.Flash(img_, map, value);
        return;
      }
      p.CachedSpans.clear();
      image.Rasterize(split.Local, box, p.CachedSpans);
      p.CachedLocal = split.Local;
      p.Cached = true;
    }
    geom::Blit(img_, p.CachedSpans, split.Dx, split.Dy, value);
  }

  // Flashes the image every half pixel along the path.
  void stamp(const geom::ApertureImage& image, const Contour& path, uint8_t value) {
    for (const Point& at : geom::StampPositions(path, 0.5 / pxPerUnit_)) {
      image.Flash(img_, Affine::Translate(at.X, at.Y).Then(toPixel_), value);
    }
  }

  Prepared& flashPrep(const Aperture& ap, const ApertureTransform& tf) {
    std::unique_ptr<Prepared>& slot = flash_[Key{&ap, &tf}];
    if (slot) {
      return *slot;
    }
    slot = std::make_unique<Prepared>();
    Prepared& p = *slot;
    p.Image = walk::ComposeAperture(ap, tf, sagitta_);
    p.Type = p.Image.Empty() ? Prepared::Kind::Nothing : Prepared::Kind::Image;
    return p;
  }

  const Prepared& strokePrep(const Aperture& ap, const ApertureTransform& tf) {
    std::unique_ptr<Prepared>& slot = stroke_[Key{&ap, &tf}];
    if (slot) {
      return *slot;
    }
    slot = std::make_unique<Prepared>();
    Prepared& p = *slot;
    const std::vector<double>& m = ap.Modifiers;
    const bool standard = ap.Kind == ApertureKind::Standard;
    if (standard && ap.Type == "C" && !m.empty()) {
      p.Diameter = m[0] * std::fabs(tf.Scale);
      p.Type = p.Diameter > 0 ? Prepared::Kind::Disc : Prepared::Kind::Nothing;
      return p;
    }
    if (standard && ap.Type == "R" && m.size() >= 2) {
      p.Outline = geom::Transform(geom::RectangleContour(m[0], m[1]), apertureAffine(tf));
      p.Type = p.Outline.empty() ? Prepared::Kind::Nothing : Prepared::Kind::Convex;
      return p;
    }
    if (standard && ap.Type == "P" && m.size() >= 2 && m[1] >= 3 && m[1] <= 12) {
      const double rotation = m.size() > 2 && std::isfinite(m[2]) ? m[2] : 0.0;
      p.Outline = geom::Transform(
          geom::RegularPolygonContour(m[0], static_cast<int>(m[1]), rotation), apertureAffine(tf));
      p.Type = p.Outline.empty() ? Prepared::Kind::Nothing : Prepared::Kind::Convex;
      return p;
    }
    p.Image = walk::ComposeAperture(ap, tf, sagitta_);
    p.Type = p.Image.Empty() ? Prepared::Kind::Nothing : Prepared::Kind::Image;
    return p;
  }

  Raster& img_;
  double unitMM_;
  double pxPerUnit_;
  Affine toPixel_;
  double sagitta_;
  std::map<Key, std::unique_ptr<Prepared>> flash_;
  std::map<Key, std::unique_ptr<Prepared>> stroke_;
};

}  // namespace

Expected<Raster> GerberFile::Render(double dpi, const std::optional<Bounds>& bounds) const {
  const Bounds b = bounds ? *bounds : CalculateBounds();
  const double widthMM = b.MaxX - b.MinX;
  const double heightMM = b.MaxY - b.MinY;
  const double scale = dpi / 25.4;  // pixels per millimetre, for every file
  const double widthPx = widthMM * scale;
  const double heightPx = heightMM * scale;

  auto frameError = [&](const std::string& why) {
    return Error{"cannot render a frame of " + describeSize(widthPx) + " x " +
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
  const uint64_t objects = walk::CountObjects(*this);
  if (objects > walk::kMaxObjects && objects > Commands.size()) {
    return Error{"step and repeat and block apertures would replicate " + std::to_string(objects) +
                 " commands, more than the limit of " + std::to_string(walk::kMaxObjects)};
  }
  Expected<Raster> made = Raster::Create(imgWidth, imgHeight);
  if (!made) {
    return frameError("not enough memory");
  }
  // A new raster is all black: the background needs no fill.
  Raster& img = made.value();
  if (img.Empty()) {
    return made;
  }
  RenderSink sink(*this, img, b, scale);
  walk::Walk(*this, sink, sink.Sagitta(), false);
  return made;
}

}  // namespace gerber
