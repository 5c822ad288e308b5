// Extent: how far a file's drawing reaches, in millimetres — the frame the
// renderer paints in when none is given.
#pragma once

#include <cstdint>

#include "gerber/model.h"
#include "raster/geometry.h"

namespace raster {

// The extent (in millimetres, whatever the unit of the file) of every object position (flash
// points, draw and arc ends, the extreme points of arcs, region vertices, every copy of a step and
// repeat, the contents of flashed blocks), padded by 2 mm on every side, and widened where an
// aperture reaches beyond that (the box of its image about each position), so that nothing painted
// is cut off.
Bounds Extent(const gerber::GerberFile& file);

// The two boxes Extent unites: the object positions padded by 2 mm (the 10 ×
// 10 mm default when nothing is flashed or drawn), and the boxes of what the
// objects paint about their positions (Empty() when nothing paints). Also
// what tells a drawing lost to the resolution: the smallest side of a dark
// object's box (an aperture's for flashes and draws, a region's own), and
// whether the dark draws and arcs form closed lines (every end met by
// another, or a full circle) or there are dark regions.
struct ExtentParts {
  Bounds Padded;
  Bounds Painted;
  int64_t DarkObjects = 0;   // dark objects whose box is at least 1 µm each way
  double SmallestMM = 0;     // when DarkObjects > 0
  bool ClosedLines = false;  // some dark line or region, and no open end
};
ExtentParts MeasureExtent(const gerber::GerberFile& file);

}  // namespace raster
