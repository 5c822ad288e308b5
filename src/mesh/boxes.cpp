#include "mesh/boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "raster/parallel.h"
#include "stencil/byte_lanes.h"

namespace mesh {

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

// Pixels per block of rows that one thread meshes at a time.
constexpr int64_t kBlockPixels = int64_t{1} << 18;

gerber::Expected<BoxModel> generateMesh(const raster::Raster& stencilImg,
                                        const stencil::BoardMasks* masks,
                                        const stencil::Settings& settings) {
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

  // Rows in blocks, each block's runs counted and then filled in on its own
  // thread; a block's runs go at the offset of the runs of the blocks above
  // it, so the list is the same whatever the threads.
  const int64_t blocks = raster::BlockCount(height, std::max<int64_t>(1, kBlockPixels / width));
  // Calls visit(startX, length, code) for each run of equal nonzero code in
  // rows [begin, end); none continues into the next row.
  auto forEachRun = [&](int64_t begin, int64_t end, uint8_t* code, auto&& visit) {
    for (int64_t y = begin; y < end; ++y) {
      pixels.Row(y, code);
      for (int64_t x = 0; x < width;) {
        const uint8_t c = code[x];
        const int64_t next = stencil::lanes::SkipByte(code, x + 1, width, c);
        if (c != kNone) {
          visit(y, x, next - x, c);
        }
        x = next;
      }
    }
  };
  auto inBlocks = [&](auto&& block) {
    raster::ParallelFor(blocks, [&](int64_t b) {
      std::vector<uint8_t> codes(static_cast<size_t>(width));
      block(b, raster::BlockStart(height, blocks, b), raster::BlockStart(height, blocks, b + 1),
            codes.data());
    });
  };

  // A first pass counts the runs, so that a model too large for its file or
  // for memory is refused before anything is held, and the run list is
  // allocated once at its final size.
  std::vector<uint64_t> firstRun(static_cast<size_t>(blocks) + 1, 0);
  inBlocks([&](int64_t b, int64_t begin, int64_t end, uint8_t* code) {
    uint64_t n = 0;
    forEachRun(begin, end, code, [&](int64_t, int64_t, int64_t, uint8_t) { ++n; });
    firstRun[static_cast<size_t>(b) + 1] = n;
  });
  for (size_t b = 1; b < firstRun.size(); ++b) {
    firstRun[b] += firstRun[b - 1];
  }
  const uint64_t total = firstRun.back();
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
  const uint64_t held = stencilImg.Bytes() + (masks != nullptr ? masks->Bytes() : 0);
  const int64_t memory = raster::MemoryLimitBytes();
  if (!raster::FitsInMemory(total, sizeof(BoxRun), held, memory)) {
    return tooLarge("with the rasters, more than the " + std::to_string(memory / (1024 * 1024)) +
                    " MiB of memory available");
  }
  try {
    mesh.Runs.resize(static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    return tooLarge("not enough memory");
  } catch (const std::length_error&) {
    return tooLarge("not enough memory");
  }

  inBlocks([&](int64_t b, int64_t begin, int64_t end, uint8_t* code) {
    BoxRun* out = mesh.Runs.data() + firstRun[static_cast<size_t>(b)];
    forEachRun(begin, end, code, [&](int64_t y, int64_t x, int64_t length, uint8_t c) {
      *out++ = BoxRun{x, length, y, pixels.CodeHeight(c)};
    });
  });
  return mesh;
}

}  // namespace

gerber::Expected<BoxModel> BuildBoxes(const raster::Raster& stencilImg,
                                      const stencil::BoardMasks* masks,
                                      const stencil::Settings& settings) {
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

}  // namespace mesh
