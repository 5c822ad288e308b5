// Times the masks, the mesher and the STL writer on a synthetic 100 × 100 mm
// board with its outline, and compares the STL writing with `cp` of the file
// it wrote. Not part of the build; compile it against a finished build:
//
//   g++ -std=c++20 -O2 -ffp-contract=off -Isrc tools/mesh_bench.cpp
//     build/libstencil.a build/libgerber.a -lpng -o build/mesh_bench
//   build/mesh_bench [dpi] [repetitions] [output.stl]
//
// Prints the median time of each stage, the peak resident memory and the
// peak per frame pixel.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "stencil/masks.h"
#include "stencil/mesh.h"
#include "stencil/stl.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void FillDisc(gerber::Raster& r, double cx, double cy, double radius) {
  for (int64_t y = static_cast<int64_t>(cy - radius); y <= static_cast<int64_t>(cy + radius); ++y) {
    const double dy = static_cast<double>(y) + 0.5 - cy;
    if (dy * dy > radius * radius) continue;
    const double dx = std::sqrt(radius * radius - dy * dy);
    r.FillSpan(y, static_cast<int64_t>(cx - dx + 0.5), static_cast<int64_t>(cx + dx + 0.5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double dpi = argc > 1 ? std::atof(argv[1]) : 1000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string out = argc > 3 ? argv[3] : "/tmp/mesh_bench.stl";
  const std::string copy = out + ".copy";

  stencil::Settings settings;
  settings.DPI = dpi;
  settings.PixelToMM = 25.4 / dpi;
  const double mmToPx = dpi / 25.4;

  // A 100 mm board; the frame adds 2 mm of extent padding and 5 mm + the wall
  // thickness of margin on every side, as the run does.
  const double boardMM = 100;
  const double marginMM = 2 + 5 + settings.WallThickness;
  const auto frame = static_cast<int64_t>((boardMM + 2 * marginMM) * mmToPx);
  const long baseKiB = PeakKiB();

  gerber::Raster outline = std::move(gerber::Raster::Create(frame, frame).value());
  gerber::Raster paste = std::move(gerber::Raster::Create(frame, frame).value());

  // Outline: a 0.15 mm stroke around the board.
  const auto b0 = static_cast<int64_t>(marginMM * mmToPx);
  const auto b1 = static_cast<int64_t>((marginMM + boardMM) * mmToPx);
  const auto stroke = std::max<int64_t>(1, static_cast<int64_t>(0.15 * mmToPx));
  outline.FillRect(b0, b0, b1, b0 + stroke);
  outline.FillRect(b0, b1 - stroke, b1, b1);
  outline.FillRect(b0, b0, b0 + stroke, b1);
  outline.FillRect(b1 - stroke, b0, b1, b1);

  // Paste openings: about 3000 pads, rectangles of chip and pin sizes and discs.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> pos(marginMM + 3, marginMM + boardMM - 3);
  const double rectSizes[][2] = {{0.5, 0.6}, {0.9, 0.8}, {0.6, 1.5}, {0.3, 1.2}, {1.2, 1.4}};
  int pads = 0;
  for (; pads < 2400; ++pads) {
    const auto& s = rectSizes[pads % 5];
    const double x = pos(rng) * mmToPx;
    const double y = pos(rng) * mmToPx;
    paste.FillRect(static_cast<int64_t>(x), static_cast<int64_t>(y),
                   static_cast<int64_t>(x + s[0] * mmToPx),
                   static_cast<int64_t>(y + s[1] * mmToPx));
  }
  for (int bga = 0; bga < 600; ++bga, ++pads) {  // a 24 × 25 grid at 0.8 mm pitch
    FillDisc(paste, (50 + 0.8 * (bga % 24)) * mmToPx, (50 + 0.8 * (bga / 24)) * mmToPx,
             0.175 * mmToPx);
  }

  std::vector<double> tMasks, tMesh, tStl, tCp;
  uint64_t triangles = 0;
  for (int rep = 0; rep < reps; ++rep) {
    unlink(out.c_str());
    unlink(copy.c_str());
    auto start = Clock::now();
    const stencil::WallMasks masks =
        stencil::ComputeWallMask(outline, settings.WallThickness, settings.PixelToMM);
    tMasks.push_back(Seconds(start));
    start = Clock::now();
    const stencil::Mesh mesh = stencil::GenerateMeshFromImages(paste, &masks, settings);
    tMesh.push_back(Seconds(start));
    triangles = mesh.TriangleCount();
    start = Clock::now();
    if (auto error = stencil::WriteSTL(out, mesh)) {
      std::fprintf(stderr, "%s\n", error->Message.c_str());
      return 1;
    }
    tStl.push_back(Seconds(start));
    start = Clock::now();
    if (std::system(("cp " + out + " " + copy).c_str()) != 0) return 1;
    tCp.push_back(Seconds(start));
  }
  unlink(copy.c_str());

  const double pixels = static_cast<double>(frame) * static_cast<double>(frame);
  const long peak = PeakKiB();
  std::printf("frame %lld x %lld px (%.1f Mpx), %d pads, %llu triangles, %.1f MB STL\n",
              static_cast<long long>(frame), static_cast<long long>(frame), pixels / 1e6, pads,
              static_cast<unsigned long long>(triangles), (84.0 + 50.0 * triangles) / 1e6);
  std::printf("median of %d: masks %.3f s, mesh %.3f s, STL %.3f s, total %.3f s\n", reps,
              Median(tMasks), Median(tMesh), Median(tStl),
              Median(tMasks) + Median(tMesh) + Median(tStl));
  std::printf("first run (fresh memory): masks %.3f s, mesh %.3f s, STL %.3f s, total %.3f s\n",
              tMasks[0], tMesh[0], tStl[0], tMasks[0] + tMesh[0] + tStl[0]);
  std::printf("cp of the STL %.3f s; STL / cp = %.2f\n", Median(tCp), Median(tStl) / Median(tCp));
  std::printf("peak RSS %.1f MiB (%.2f bytes per frame pixel; %.2f above the start-up %.1f MiB)\n",
              peak / 1024.0, peak * 1024.0 / pixels, (peak - baseKiB) * 1024.0 / pixels,
              baseKiB / 1024.0);
  return 0;
}
