// Smooth meshing: the same height map as the boxes and the solid (every pixel
// 0, stencil or wall high, row y at y × pixel size), with the pixel staircase
// replaced by straight segments. Every boundary between areas of different
// height is traced through the midpoints of its pixel edges and cut into the
// longest straight runs that stay within the boundary's own strip of cells
// (between the pixel centres on either side), so a straight edge at any angle
// is one segment, an arc a polyline within half a pixel, no two boundaries
// cross and every pixel centre stays on its own side. The result is one
// closed, oriented 2-manifold per connected piece: flat faces triangulated
// between the contours, walls as quads along them; pixels that touch only at
// a corner become separate pieces.
#pragma once

#include "gerber/error.h"
#include "mesh/solid.h"
#include "raster/raster.h"
#include "stencil/masks.h"
#include "stencil/settings.h"

namespace mesh {

// Errors: those of the pixel codes (numbers beyond a 32-bit float), more than
// kMaxSolidFacets triangles, or not enough memory for them.
gerber::Expected<SolidMesh> GenerateSmoothMesh(const raster::Raster& stencilImg,
                                               const stencil::BoardMasks* masks,
                                               const stencil::Settings& settings);

}  // namespace mesh
