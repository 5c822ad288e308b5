#include "stencil/mesh_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "stencil/byte_lanes.h"

namespace stencil {

std::array<Triangle, 12> BoxTriangles(double x, double y, double w, double h, double zHeight) {
  const double x0 = x;
  const double x1 = x + w;
  const double y0 = y;
  const double y1 = y + h;
  const double z0 = 0;
  const double z1 = zHeight;
  const Point3D p000{x0, y0, z0};
  const Point3D p100{x1, y0, z0};
  const Point3D p110{x1, y1, z0};
  const Point3D p010{x0, y1, z0};
  const Point3D p001{x0, y0, z1};
  const Point3D p101{x1, y0, z1};
  const Point3D p111{x1, y1, z1};
  const Point3D p011{x0, y1, z1};
  // Six faces, each the quad (a, b, c, d) split into (a, b, c) and (c, d, a),
  // counter-clockwise seen from outside: bottom, top, y0, x1, y1, x0.
  return {{
      {p000, p010, p110},
      {p110, p100, p000},
      {p101, p111, p011},
      {p011, p001, p101},
      {p000, p100, p101},
      {p101, p001, p000},
      {p100, p110, p111},
      {p111, p101, p100},
      {p110, p010, p011},
      {p011, p111, p110},
      {p010, p000, p001},
      {p001, p011, p010},
  }};
}

void AddBox(TriangleList& triangles, double x, double y, double w, double h, double zHeight) {
  for (const Triangle& t : BoxTriangles(x, y, w, h, zHeight)) {
    triangles.push_back(t);
  }
}

std::array<Triangle, 12> BoxModel::Triangles(const BoxRun& run) const {
  // Each position is its own product, so the right edge is
  // StartX × PitchMM + Length × PitchMM, not (StartX + Length) × PitchMM.
  return BoxTriangles(static_cast<double>(run.StartX) * PitchMM,
                      static_cast<double>(run.Row) * PitchMM,
                      static_cast<double>(run.Length) * PitchMM, PitchMM, run.Height);
}

namespace {

gerber::Expected<BoxModel> generateMesh(const gerber::Raster& stencilImg, const BoardMasks* masks,
                                        const Settings& settings) {
  BoxModel mesh;
  mesh.PitchMM = stencilImg.Placement().PitchMM;
  const int64_t width = stencilImg.Width();
  const int64_t height = stencilImg.Height();
  if (stencilImg.Empty()) {
    return mesh;
  }

  gerber::Expected<PixelCoder> coder = PixelCoder::Make(stencilImg, masks, settings);
  if (!coder) {
    return coder.error();
  }
  const PixelCoder& pixels = coder.value();
  constexpr uint8_t kNone = PixelCoder::kNone;

  std::vector<uint8_t> codes(static_cast<size_t>(width));
  uint8_t* code = codes.data();
  // Fills `codes` with the pixel codes of row y. Inlined into both passes:
  // as a call of its own the codes are not vectorized, five times slower.
  auto codeRow = [&](int64_t y) __attribute__((always_inline)) {
    pixels.Row(y, code);
  };
  // Calls visit(startX, length, code) for each run of equal nonzero code in
  // `codes`; none continues into the next row.
  auto forEachRun = [&](auto&& visit) {
    for (int64_t x = 0; x < width;) {
      const uint8_t c = code[x];
      const int64_t end = lanes::SkipByte(code, x + 1, width, c);
      if (c != kNone) {
        visit(x, end - x, c);
      }
      x = end;
    }
  };

  // A first pass counts the runs, so that a model too large for its file or
  // for memory is refused before anything is held, and the run list is
  // allocated once at its final size.
  uint64_t total = 0;
  for (int64_t y = 0; y < height; ++y) {
    codeRow(y);
    forEachRun([&](int64_t, int64_t, uint8_t) { ++total; });
  }
  if (total > kMaxBoxRuns) {
    return gerber::Error{"the model would have " + std::to_string(12 * total) +
                         " triangles, more than a binary STL file can count (at most " +
                         std::to_string(kMaxModelTriangles) + ")"};
  }
  const uint64_t bytes = total * sizeof(BoxRun);
  auto tooLarge = [&](const std::string& why) {
    return gerber::Error{"cannot hold the model's " + std::to_string(total) + " boxes (" +
                         std::to_string(bytes / (1024 * 1024)) + " MiB): " + why};
  };
  // The raster and the masks stay held while the runs are built.
  const auto held = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) +
                    (masks != nullptr ? masks->Cells.size() : 0);
  const int64_t memory = gerber::MemoryLimitBytes();
  if (!gerber::FitsInMemory(total, sizeof(BoxRun), held, memory)) {
    return tooLarge("with the rasters, more than the " + std::to_string(memory / (1024 * 1024)) +
                    " MiB of memory available");
  }
  try {
    mesh.Runs.reserve(static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    return tooLarge("not enough memory");
  } catch (const std::length_error&) {
    return tooLarge("not enough memory");
  }

  for (int64_t y = 0; y < height; ++y) {
    codeRow(y);
    forEachRun([&](int64_t x, int64_t length, uint8_t c) {
      mesh.Runs.push_back(BoxRun{x, length, y, pixels.CodeHeight(c)});
    });
  }
  return mesh;
}

}  // namespace

gerber::Expected<BoxModel> BuildBoxes(const gerber::Raster& stencilImg, const BoardMasks* masks,
                                      const Settings& settings) {
  try {
    return generateMesh(stencilImg, masks, settings);
  } catch (const std::bad_alloc&) {
    return gerber::Error{"not enough memory to build the model"};
  }
}

TriangleList ToTriangleList(const BoxModel& mesh) {
  TriangleList triangles;
  triangles.reserve(static_cast<size_t>(mesh.TriangleCount()));
  const double p = mesh.PitchMM;
  for (const BoxRun& run : mesh.Runs) {
    AddBox(triangles, static_cast<double>(run.StartX) * p, static_cast<double>(run.Row) * p,
           static_cast<double>(run.Length) * p, p, run.Height);
  }
  return triangles;
}

}  // namespace stencil
