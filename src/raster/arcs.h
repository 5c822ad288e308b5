// Circular arcs of Gerber draws and region contours: choosing the centre and
// sweep from the start point, end point and I/J offsets under single-quadrant
// (G74) or multi-quadrant (G75) mode, and turning the arc into a polyline.
//
// Everything here is in the file's own Y-up plane, where G03 is
// counter-clockwise and angles grow counter-clockwise. Map the points to
// pixels only after flattening: the Y flip of the pixel frame turns the
// orientation around.
#pragma once

#include <cstddef>
#include <optional>

#include "gerber/model.h"
#include "raster/geometry.h"

namespace raster::geom {

// Directions and quadrant modes are the model's (gerber::ArcDirection,
// gerber::QuadrantMode), as the reader records them for each arc.

// A resolved arc: from Start to End about Center. The radius runs linearly
// with the swept angle from StartRadius to EndRadius, which keeps the curve
// inside the ring between them when the file's end points are rounded.
struct ArcPath {
  Point Start, End, Center;
  double StartAngle = 0;  // radians, direction of Start − Center
  double Sweep = 0;       // radians, signed: positive counter-clockwise, |Sweep| <= 2π
  double StartRadius = 0;
  double EndRadius = 0;
};

enum class ArcShape : uint8_t {
  Arc,   // draw Path
  Line,  // I = J = 0: a straight segment from start to end
  Dot,   // single-quadrant arc with start = end: a zero-length draw at start
};

struct ResolvedArc {
  ArcShape Kind = ArcShape::Line;
  ArcPath Path;
  gerber::QuadrantMode Mode =
      gerber::QuadrantMode::Multi;  // the reading that was used: Single or Multi
  // |StartRadius − EndRadius| of the chosen centre, for warnings.
  double RadiusDeviation = 0;
  // Single-quadrant only: no candidate centre gave a sweep within a quadrant,
  // so the one with the least deviation was taken anyway.
  bool OutsideQuadrant = false;
};

// Extra sweep a single-quadrant candidate may have beyond 90° (rounded end
// points of low-resolution files). Kept far below 90°, so the mirror image of
// a valid centre across the chord (sweep 360° minus the valid one) never
// qualifies.
inline constexpr double kQuadrantSlackDegrees = 10;
// A single-quadrant candidate whose start and end radii differ by more than
// this share of the larger one is no reading of the arc (it may still be
// within a quadrant: an end point on the same ray as the start, say).
inline constexpr double kQuadrantMaxDeviation = 0.5;

// Multi-quadrant: centre = start + (i, j); sweep in (0°, 360°] in the given
// direction, a full circle when start == end. Single-quadrant: |i|, |j|; of the
// centres start + (±i, ±j) whose sweep is within a quadrant (and radius
// deviation within kQuadrantMaxDeviation), the one whose start and end radii
// differ least (ties: +i before −i, +j before −j); when none qualifies, the
// least deviation of all, flagged OutsideQuadrant. Unset: ResolveArcWithoutMode.
ResolvedArc ResolveArc(Point start, Point end, double i, double j, gerber::ArcDirection direction,
                       gerber::QuadrantMode mode);

// For files that never set a quadrant mode: whichever reading fits the end
// points better (smaller radius deviation; a single-quadrant reading within a
// quadrant wins ties). Start == end with an offset is read as a full circle.
ResolvedArc ResolveArcWithoutMode(Point start, Point end, double i, double j,
                                  gerber::ArcDirection direction);

// The point at fraction t ∈ [0, 1] of the sweep; exactly Start at 0 and End at 1.
Point ArcPoint(const ArcPath& arc, double t);

// Upper bound on the segments of one flattened arc. It keeps a sagitta of a
// quarter pixel for radii up to about 3.5e9 pixels on a full circle; larger
// arcs get coarser chords rather than unbounded memory.
inline constexpr size_t kMaxArcSegments = size_t{1} << 18;

// Segments needed for a chord error (sagitta) of at most `maxSagitta` (same
// unit as the arc), at least 8 per full turn, at most kMaxArcSegments.
size_t ArcSegmentCount(const ArcPath& arc, double maxSagitta);

// The arc as a polyline from Start to End, both included exactly.
Contour FlattenArc(const ArcPath& arc, double maxSagitta);

// Appends the flattened arc to a contour under construction, without
// repeating its first point when it equals the contour's last one.
void AppendArc(Contour& contour, const ArcPath& arc, double maxSagitta);

// Appends whatever the resolved arc stands for to a region contour: the
// flattened arc, the end point of a straight line, or nothing for a dot.
void AppendResolvedArc(Contour& contour, const ResolvedArc& arc, double maxSagitta);

// The largest chord error, in the map's source unit, that stays within a
// quarter of a pixel once mapped by `toPixel`.
double QuarterPixelSagitta(const Affine& toPixel);

}  // namespace raster::geom
