// Height-map meshing: every pixel gets a height (0, stencil or wall), each row
// is cut into runs of equal positive height, and each run is one box of twelve
// triangles. The mesh is kept as its runs; the triangles are produced on demand.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gerber/error.h"
#include "mesh/pixel_codes.h"
#include "raster/raster.h"
#include "stencil/masks.h"
#include "stencil/settings.h"

namespace mesh {

struct Point3D {
  double X = 0, Y = 0, Z = 0;
  bool operator==(const Point3D&) const = default;
};
using Triangle = std::array<Point3D, 3>;
using TriangleList = std::vector<Triangle>;

// The twelve triangles of the box [x, x + w] × [y, y + h] × [0, zHeight], in order.
std::array<Triangle, 12> BoxTriangles(double x, double y, double w, double h, double zHeight);

// Appends BoxTriangles(x, y, w, h, zHeight) to `triangles`.
void AddBox(TriangleList& triangles, double x, double y, double w, double h, double zHeight);

// One box: columns [StartX, StartX + Length) of pixel row Row, rising to Height mm.
struct BoxRun {
  int64_t StartX = 0;
  int64_t Length = 0;
  int64_t Row = 0;
  double Height = 0;
  bool operator==(const BoxRun&) const = default;
};

// A model's runs, in the memory of frame-sized arrays: the list is sized
// without clearing it, and its first touch is the filling on every thread (a
// clearing resize took 1 ms on one thread for a medium board's 2.8 MB).
using BoxRuns = std::vector<BoxRun, raster::FrameAllocator<BoxRun>>;

struct BoxModel {
  BoxRuns Runs;                  // in row order, left to right
  double PitchMM = 25.4 / 1000;  // the size of a pixel, the paste raster's

  uint64_t TriangleCount() const { return 12 * static_cast<uint64_t>(Runs.size()); }
  // The box of one run, as the triangle list holds it.
  std::array<Triangle, 12> Triangles(const BoxRun& run) const;
};

// The most triangles a model may have: the model file (binary STL) counts them
// in 32 bits.
inline constexpr uint64_t kMaxModelTriangles = 0xFFFFFFFFu;
// The most boxes a model may have, twelve triangles per box.
inline constexpr uint64_t kMaxBoxRuns = kMaxModelTriangles / 12;

// Heights: wall pixels WallHeight, dark board pixels StencilHeight, the rest
// nothing; a height not above 0 makes no material. Runs of equal height in a
// row become one box each. `masks` is null without an outline file; they are
// indexed in their own frame, and a pixel beyond it is off the board.
// Errors, given before the run list is allocated: a height in use or the
// frame's extent beyond a 32-bit float (the model file's numbers), more
// than kMaxBoxRuns boxes, or a run list larger than the memory available or
// than can be allocated.
gerber::Expected<BoxModel> BuildBoxes(const raster::Raster& stencilImg,
                                      const stencil::BoardMasks* masks,
                                      const stencil::Settings& settings);

// The literal triangle list of a mesh (for tests and small models).
TriangleList ToTriangleList(const BoxModel& mesh);

}  // namespace mesh
