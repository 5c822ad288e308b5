// Solid meshing: the same height map the boxes are cut from (every pixel 0,
// stencil or wall high, row y at y × pixel size), written as one closed,
// oriented 2-manifold surface per connected piece of material: each flat face
// merged and cut into rectangles (rows of equal pixels merged downwards), each
// wall merged along its straight run, and a vertex wherever another face's
// corner lies on an edge, so no edge ends in the middle of another.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gerber/error.h"
#include "raster/raster.h"
#include "stencil/masks.h"
#include "stencil/settings.h"

namespace mesh {

// Where material touches only at a corner (two diagonal pixels of one level
// band, the other two lower), each touching corner is cut back by this many
// millimetres along both of its edges: a square gap turned 45° opens at the
// point, so the two pieces no longer share a vertex position and the surface
// stays 2-manifold once a reader merges vertices by position. 1 µm is far
// below any printer's resolution and far above a 32-bit float's spacing at
// the coordinates of any frame this tool can hold (0.06 µm at 1 m).
inline constexpr double kCornerGapMM = 0.001;

// One triangle with its unit outward normal, counter-clockwise seen from
// outside, in the model file's 32-bit floats.
struct Facet {
  std::array<float, 3> Normal{};
  std::array<std::array<float, 3>, 3> Corners{};
  bool operator==(const Facet&) const = default;
};

struct SolidMesh {
  std::vector<Facet> Facets;

  uint64_t TriangleCount() const { return Facets.size(); }
};

// The most triangles a solid model may have (a binary STL file's count).
inline constexpr uint64_t kMaxSolidFacets = 0xFFFFFFFFu;

// The solid of the same pixels and heights BuildBoxes cuts into
// boxes. Errors: those of the pixel codes (numbers beyond a 32-bit float),
// more than kMaxSolidFacets triangles, or not enough memory for them.
gerber::Expected<SolidMesh> GenerateSolidMesh(const raster::Raster& stencilImg,
                                              const stencil::BoardMasks* masks,
                                              const stencil::Settings& settings);

}  // namespace mesh
