// Shapes of Gerber apertures and strokes, and aperture images composed of
// layers (raster/apertures.h builds them from aperture definitions).
//
// Builders work in the file's Y-up plane and its unit, about the aperture
// origin. To paint, map the result to pixels with an Affine: the aperture
// transformation (LM/LR/LS), then the flash position, then the pixel frame:
//
//   const Affine toPixel = Affine::ApertureTransform(mirrorX, mirrorY, rotation, scale)
//                              .Then(Affine::Translate(x, y))
//                              .Then(Affine::FileToPixel(minX, maxY, pixelsPerUnit));
//   image.Flash(raster, toPixel, dark ? Raster::kWhite : Raster::kBlack);
//
// Curves that become polygons take `maxSagitta`, the chord error allowed in
// the builder's unit (QuarterPixelSagitta(toPixel)); circles and round ends
// are exact discs and need none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "raster/arcs.h"
#include "raster/geometry.h"
#include "raster/raster.h"
#include "raster/scan.h"

namespace raster::geom {

// An axis-parallel rectangle centred on `center`; empty for a zero or
// negative size.
Contour RectangleContour(double width, double height, Point center = {});
// Vertex k at rotation + 360k/n degrees from +X on the circle of `diameter`.
Contour RegularPolygonContour(double diameter, int vertices, double rotationDegrees,
                              Point center = {});
// A polygon inscribed in the circle within `maxSagitta`.
Contour CircleContour(Point center, double radius, double maxSagitta);

Shape CircleShape(double diameter, Point center = {});
// A stadium along its longer axis: for width > height a (width − height) ×
// height rectangle capped by semicircles of diameter height.
Shape ObroundShape(double width, double height);

// A circular aperture of `diameter` swept from a to b: a capsule. Empty for a
// zero or negative diameter; a disc when a == b.
Shape StrokeSegment(Point a, Point b, double diameter);
// A circular aperture swept along an arc: the annular sector between
// radius ∓ diameter/2 (a pie slice where that reaches the centre) with round
// caps at both ends.
Shape StrokeArc(const ArcPath& arc, double diameter, double maxSagitta);
// A circular aperture drawn along whatever the resolved arc stands for: the
// arc, a straight segment, or a dot.
Shape StrokeResolvedArc(const ResolvedArc& arc, double diameter, double maxSagitta);
// A convex aperture (any vertex order) swept without turning from a to b:
// the convex hull of its two end positions (a hexagon for a rectangle drawn
// on a slant).
Contour SweepConvex(const Contour& aperture, Point a, Point b);
// The same along a polyline: one hull per segment.
Pieces SweepConvexAlong(const Contour& aperture, const Contour& path);

// Positions along a polyline, no farther apart than `spacing`, both ends and
// every vertex included: where to flash an aperture that cannot be swept.
// At most kMaxArcSegments positions per segment.
std::vector<Point> StampPositions(const Contour& path, double spacing);

// One layer of an aperture image: exposure on adds the shape, off erases it.
struct ApertureLayer {
  Shape Body;
  bool Exposure = true;
};

// An aperture as an ordered list of layers, composed only within itself: an
// erasing layer removes earlier layers of this image and nothing beneath the
// flash. Consecutive adding layers without holes are merged, so a macro made
// only of exposure-on primitives (and every standard aperture) paints in one
// scan straight onto the raster; otherwise the layers are composed in a
// scratch mask the size of the flash.
class ApertureImage {
 public:
  void Add(Shape body, bool exposure);
  bool Empty() const { return layers_.empty(); }
  const std::vector<ApertureLayer>& Layers() const { return layers_; }
  // A copy with every layer mapped.
  ApertureImage Transformed(const Affine& map) const;

  // The image's "on" pixels under `toPixel` (aperture units to pixels),
  // within `window`.
  void Rasterize(const Affine& toPixel, const Window& window, SpanList& out) const;

  // Paints the image's "on" pixels with `value` (dark: white, clear: black);
  // pixels of its holes and erased parts keep what they had.
  //
  // The integer part of the map's translation is split off first and the
  // image is scanned about the remaining fraction, so flashes that share the
  // map up to a whole-pixel shift paint the same pixel pattern, shifted.
  // Rasterize(SplitFlashMap(m).Local, window, spans) followed by Blit(raster,
  // spans, Dx, Dy, value) reproduces Flash(raster, m, value) exactly (for a
  // window holding the whole flash), for callers that cache span lists per
  // (aperture, local map).
  void Flash(Raster& raster, const Affine& toPixel, uint8_t value) const;

 private:
  std::vector<ApertureLayer> layers_;
};

// The whole-pixel shift split off a flash map, and the map that remains.
struct FlashSplit {
  Affine Local;
  int64_t Dx = 0, Dy = 0;
};
FlashSplit SplitFlashMap(const Affine& toPixel);

}  // namespace raster::geom
