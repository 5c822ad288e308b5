// Planar geometry for painting Gerber objects into a bi-level raster: points,
// closed contours, discs, shapes built from them, 2-D affine maps and pixel
// windows. The scanline filler that turns a shape into pixels (raster/scan.h)
// follows the pixel rule below.
//
// Pixel rule. Coordinates given to the filler are floating-point pixel
// coordinates: x grows to the right, y grows downward (rows). Pixel (col, row)
// covers [col, col + 1) × [row, row + 1) and is painted when its centre
// (col + 0.5, row + 0.5) lies inside the shape. Boundaries are half-open: a
// centre exactly on a left or upper edge is inside, on a right or lower edge
// outside (precisely: along a row the inside is [x_enter, x_exit), and an edge
// counts for the rows whose centre y satisfies y_top <= y < y_bottom). Two
// shapes that share an edge therefore paint disjoint pixel sets whose union is
// the pixel set of their union, and a shape never paints a pixel twice.
//
// Shape semantics. Each contour is filled by the nonzero winding rule on its
// own (so cut-in holes work and the orientation does not matter); the solid
// part of a shape is the union of its solid contours and discs; the shape is
// the solid part minus the union of its hole contours and discs.
//
// Robustness. Vertices with a NaN coordinate are dropped (their neighbours are
// joined); infinite or huge coordinates are clamped to ±kCoordinateLimit. All
// float-to-integer conversions saturate. Work is clipped to the window before
// any loop runs: the cost is proportional to the vertex count plus the rows of
// the window the shape touches times the edges active there, plus the painted
// spans.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/raster.h"

namespace raster {

// An axis-parallel box: in millimetres for a file's extent (raster/extent.h),
// in pixels for a scan.
struct Bounds {
  double MinX = 0;
  double MinY = 0;
  double MaxX = 0;
  double MaxY = 0;
  bool operator==(const Bounds&) const = default;

  // Widens the box to hold (x, y): four independent strict comparisons, so
  // a NaN never replaces a value.
  void Include(double x, double y) {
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
  bool Empty() const { return !(MinX <= MaxX); }
};

}  // namespace raster

namespace raster::geom {

// Coordinates beyond this magnitude are clamped; differences of clamped
// values stay finite.
inline constexpr double kCoordinateLimit = 1e300;

struct Point {
  double X = 0;
  double Y = 0;
  bool operator==(const Point&) const = default;
};

// A closed polyline: the last vertex joins the first. Repeating the first
// vertex at the end is allowed and changes nothing.
using Contour = std::vector<Point>;

struct Disc {
  Point Center;
  double Radius = 0;
  bool operator==(const Disc&) const = default;
};

// The pieces of a shape: a union of contours (each nonzero-filled) and discs.
struct Pieces {
  std::vector<Contour> Contours;
  std::vector<Disc> Discs;
  bool Empty() const { return Contours.empty() && Discs.empty(); }
  void Append(const Pieces& other);
};

// Solid minus Hole.
struct Shape {
  Pieces Solid;
  Pieces Hole;
  bool Empty() const { return Solid.Empty(); }
};

// x' = A·x + B·y + C,  y' = D·x + E·y + F.
//
// Discs are mapped by their centre and a radius scaled by sqrt(|A·E − B·D|),
// which is exact for similarities (mirror, rotation, uniform scale,
// translation, a Y flip) — the only maps Gerber painting needs.
struct Affine {
  double A = 1, B = 0, C = 0;
  double D = 0, E = 1, F = 0;

  Point operator()(Point p) const { return {A * p.X + B * p.Y + C, D * p.X + E * p.Y + F}; }
  // First this map, then `next`.
  Affine Then(const Affine& next) const;
  double Determinant() const { return A * E - B * D; }
  // The length factor sqrt(|det|).
  double LengthScale() const;

  static Affine Translate(double dx, double dy) { return {1, 0, dx, 0, 1, dy}; }
  static Affine Scale(double s) { return {s, 0, 0, 0, s, 0}; }
  // Counter-clockwise in a Y-up plane; multiples of 90° are exact.
  static Affine Rotate(double degrees);
  static Affine Mirror(bool mirrorX, bool mirrorY);  // mirrorX: x → −x
  // The Gerber object transformation: mirror first, then rotate, then scale.
  static Affine ApertureTransform(bool mirrorX, bool mirrorY, double rotationDegrees, double scale);
  // File units (Y up) to raster pixels (Y down): column 0 at minX, row 0 at
  // maxY, `pixelsPerUnit` pixels per file unit.
  static Affine FileToPixel(double minX, double maxY, double pixelsPerUnit);
};

// cos and sin of an angle in degrees; exact (0, ±1) at multiples of 90°.
void CosSinDegrees(double degrees, double& cosOut, double& sinOut);

Contour Transform(const Contour& contour, const Affine& map);
Pieces Transform(const Pieces& region, const Affine& map);
Shape Transform(const Shape& shape, const Affine& map);

// A half-open rectangle of pixels: X0 <= col < X1, Y0 <= row < Y1.
struct Window {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  bool Empty() const { return X0 >= X1 || Y0 >= Y1; }
};

Window RasterWindow(const Raster& raster);
Window Intersect(const Window& a, const Window& b);

// The smallest integer n with n + 0.5 >= v, clamped to [lo, hi]; NaN gives hi.
int64_t FirstCenterAtOrAfter(double v, int64_t lo, int64_t hi);

}  // namespace raster::geom
