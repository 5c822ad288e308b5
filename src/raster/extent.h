// Extent: how far a file's drawing reaches, in millimetres — the frame the
// renderer paints in when none is given.
#pragma once

#include "gerber/model.h"

namespace gerber {

// A rectangle in millimetres, whatever the unit of the file it measures.
struct Bounds {
  double MinX = 0;
  double MinY = 0;
  double MaxX = 0;
  double MaxY = 0;
  bool operator==(const Bounds&) const = default;
};

// The extent in millimetres of every object position (flash points, draw and
// arc ends, the extreme points of arcs, region vertices, every copy of a step
// and repeat, the contents of flashed blocks), padded by 2 mm on every side,
// and widened where an aperture reaches beyond that (the box of its image
// about each position), so that nothing painted is cut off.
Bounds Extent(const GerberFile& file);

}  // namespace gerber
