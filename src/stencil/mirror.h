// MirrorLeftRight: the model mirrored left to right, for a stencil of the
// board's bottom side: printed sheet-down and turned over, it then shows the
// underside as it lies turned up.
#pragma once

#include <cstdint>

#include "stencil/mesh.h"

namespace stencil {

// Mirrors the runs of a mesh meshed from a frame `frameWidth` pixels wide about
// the frame's vertical centre line: column x goes to frameWidth - x, so every
// vertex (X, Y, Z) goes to (frameWidth × PitchMM - X, Y, Z), and the runs stay
// in row order, left to right. The boxes keep their faces' outward order.
void MirrorLeftRight(BoxModel& mesh, int64_t frameWidth);

}  // namespace stencil
