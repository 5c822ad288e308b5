// Extent: how far a file's drawing reaches, in millimetres — the frame the
// renderer paints in when none is given.
#pragma once

#include "gerber/model.h"
#include "raster/geometry.h"

namespace gerber {

// The extent (in millimetres, whatever the unit of the file) of every object position (flash
// points, draw and arc ends, the extreme points of arcs, region vertices, every copy of a step and
// repeat, the contents of flashed blocks), padded by 2 mm on every side, and widened where an
// aperture reaches beyond that (the box of its image about each position), so that nothing painted
// is cut off.
Bounds Extent(const GerberFile& file);

// The two boxes Extent unites: the object positions padded by 2 mm (the 10 ×
// 10 mm default when nothing is flashed or drawn), and the boxes of what the
// objects paint about their positions (Empty() when nothing paints).
struct ExtentParts {
  Bounds Padded;
  Bounds Painted;
};
ExtentParts MeasureExtent(const GerberFile& file);

}  // namespace gerber
