// Pixel arithmetic shared by the painters and the renderer, and the plain
// painting rules: discs of truncated integer radius, rectangles of truncated
// integer halves, and strokes stamped at whole pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "gerber/model.h"
#include "gerber/raster.h"

namespace gerber {

// v truncated toward zero to a signed 64-bit integer. Values beyond the type's
// range saturate at its limits (so do the infinities); NaN gives 0. Every
// float-to-pixel conversion goes through here, because a plain conversion of
// such values is undefined behaviour.
int64_t truncToPixel(double v);

// The largest d ≥ 0 with d² + dy² ≤ r², computed exactly for every 64-bit
// r and dy; -1 when there is none (r < 0 or |dy| > r).
int64_t discHalfWidth(int64_t r, int64_t dy);

namespace plain {

__extension__ using Wide = __int128;

// One painted primitive of an aperture, placed relative to the stamp point.
// A disc covers the pixels within `Radius` of its centre; a rectangle covers
// the half-open columns [cx - HalfW, cx + HalfW) and rows [cy - HalfH, cy + HalfH).
struct Shape {
  bool IsDisc = true;
  int64_t Radius = 0;
  Wide OffsetX = 0;  // centre offset in columns
  Wide OffsetY = 0;  // centre offset in rows (rows grow downward)
  Wide HalfW = 0;
  Wide HalfH = 0;

  // Rows covered, relative to the centre, inclusive.
  Wide TopRow() const { return IsDisc ? -Wide{Radius} : -HalfH; }
  Wide BottomRow() const { return IsDisc ? Wide{Radius} : HalfH - 1; }
  // The widest span, relative to the centre, inclusive.
  Wide MinColumn() const { return IsDisc ? -Wide{Radius} : -HalfW; }
  Wide MaxColumn() const { return IsDisc ? Wide{Radius} : HalfW - 1; }
};

// The primitives of one aperture under the plain rules; shapes that paint
// nothing are left out.
using Shapes = std::vector<Shape>;

// "C" (diameter), "R" or "O" (width, height; an obround as its bounding
// rectangle); nothing for other types or too few modifiers. `scale` is pixels
// per file unit.
Shapes StandardShapes(const Aperture& ap, double scale);

// Circles (code 1) and centre lines (code 21, only 90 and 270 degrees turn
// them, by exchanging width and height) of a macro body; exposure is not
// consulted and other codes paint nothing.
Shapes MacroShapes(const std::vector<MacroPrimitive>& primitives, double scale);

// Paints the shapes about pixel (x, y).
void Flash(Raster& img, int64_t x, int64_t y, const Shapes& shapes, uint8_t value);

// Stamps the shapes at every whole-pixel step from (x1, y1) to (x2, y2).
void Stroke(Raster& img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Shapes& shapes,
            uint8_t value);

}  // namespace plain

}  // namespace gerber
