// The print prediction by distance sweeps gives the plain search's figures
// bit for bit: every opening's web, width, kept share and fate per nozzle,
// and the covered spans the preview paints, whatever the thread count.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "raster/parallel.h"
#include "stencil/printer.h"
#include "stencil/reference_printer.h"
#include "stencil/shapes.h"
#include "support/raster_pixels.h"

namespace {

using raster::Raster;
using stencil::BoardMasks;
using stencil::PrintPrediction;
using testing_support::BlankRaster;
using testing_support::PaintByCentres;

void ExpectSame(const PrintPrediction& got, const PrintPrediction& want) {
  EXPECT_EQ(got.TooMany, want.TooMany);
  ASSERT_EQ(got.Openings.size(), want.Openings.size());
  for (size_t o = 0; o < got.Openings.size(); ++o) {
    EXPECT_EQ(got.Openings[o].AreaPixels, want.Openings[o].AreaPixels) << "opening " << o;
    EXPECT_EQ(got.Openings[o].CentreX, want.Openings[o].CentreX) << "opening " << o;
    EXPECT_EQ(got.Openings[o].CentreY, want.Openings[o].CentreY) << "opening " << o;
    EXPECT_EQ(got.Openings[o].WebMM, want.Openings[o].WebMM) << "opening " << o;
    EXPECT_EQ(got.Openings[o].WidthMM, want.Openings[o].WidthMM) << "opening " << o;
  }
  ASSERT_EQ(got.Nozzles.size(), want.Nozzles.size());
  for (size_t k = 0; k < got.Nozzles.size(); ++k) {
    EXPECT_EQ(got.Nozzles[k].Kept, want.Nozzles[k].Kept) << "nozzle " << k;
    EXPECT_EQ(got.Nozzles[k].Fate, want.Nozzles[k].Fate) << "nozzle " << k;
  }
  auto same = [](const std::vector<stencil::OpeningRun>& a,
                 const std::vector<stencil::OpeningRun>& b) {
    if (a.size() != b.size()) {
      return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].X0 != b[i].X0 || a[i].X1 != b[i].X1 || a[i].Opening != b[i].Opening) {
        return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(same(got.Runs, want.Runs));
  EXPECT_EQ(got.RowStart, want.RowStart);
  EXPECT_TRUE(same(got.Covered, want.Covered));
  EXPECT_EQ(got.CoveredRowStart, want.CoveredRowStart);
}

// At pitches from a few pixels per bead to dozens (the search's reach), with
// and without the runs kept, on one thread and several.
void ExpectSameAsReference(const Raster& img, const BoardMasks* masks, const std::string& name) {
  SCOPED_TRACE(name);
  for (const double pitch : {0.5, 0.12, 0.05, 0.0254, 0.0127}) {
    SCOPED_TRACE("pitch " + std::to_string(pitch));
    const std::vector<double> nozzles = stencil::NozzlesToPredict(0.4);
    const PrintPrediction want =
        testing_support::ReferencePredictPrint(img, masks, pitch, nozzles, true);
    for (const int threads : {1, 5}) {
      raster::SetThreadCount(threads);
      ExpectSame(stencil::PredictPrint(img, masks, pitch, nozzles, true), want);
    }
    raster::SetThreadCount(0);
    const PrintPrediction plain = stencil::PredictPrint(img, masks, pitch, {0.8}, false);
    ExpectSame(plain, testing_support::ReferencePredictPrint(img, masks, pitch, {0.8}, false));
  }
}

BoardMasks MasksWhere(int64_t w, int64_t h, const std::function<bool(int64_t, int64_t)>& onBoard) {
  BoardMasks masks = BoardMasks::Blank(w, h);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      masks.SetCell(x, y, onBoard(x, y) ? BoardMasks::kBoard : 0);
    }
  }
  return masks;
}

TEST(PrintPrediction, SameAsTheReference) {
  std::mt19937_64 rng(20260126);
  auto below = [&](int64_t n) { return std::uniform_int_distribution<int64_t>(0, n - 1)(rng); };
  auto coin = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

  // Random pixels, sparse to nearly solid: openings of every shape touching
  // each other and the frame's edges; with masks cutting them.
  for (int round = 0; round < 12; ++round) {
    const int64_t w = 1 + below(70);
    const int64_t h = 1 + below(50);
    const double density = std::array{0.1, 0.4, 0.6, 0.9}[round % 4];
    Raster img = BlankRaster(w, h);
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        if (coin(density)) {
          img.SetPixel(x, y);
        }
      }
    }
    ExpectSameAsReference(img, nullptr, "random " + std::to_string(round));
    BoardMasks masks = MasksWhere(std::max<int64_t>(1, w - below(6)), h,
                                  [&](int64_t x, int64_t y) { return (x / 5 + y / 7) % 3 != 0; });
    ExpectSameAsReference(img, &masks, "random masked " + std::to_string(round));
  }

  // Pads and discs of many sizes with gaps from touching to far apart, rows
  // of them like fine-pitch parts, a ring around a pad, the whole frame.
  for (int round = 0; round < 8; ++round) {
    Raster img = BlankRaster(160, 120);
    for (int pad = 0; pad < 14; ++pad) {
      const double cx = static_cast<double>(below(160));
      const double cy = static_cast<double>(below(120));
      const double rx = 1 + static_cast<double>(below(round < 4 ? 8 : 30));
      const double ry = 1 + static_cast<double>(below(round < 4 ? 8 : 30));
      const bool disc = coin(0.5);
      PaintByCentres(img, [&](double x, double y) {
        const double u = (x - cx) / rx;
        const double v = (y - cy) / ry;
        return disc ? u * u + v * v <= 1 : std::fabs(u) <= 1 && std::fabs(v) <= 1;
      });
    }
    ExpectSameAsReference(img, nullptr, "pads " + std::to_string(round));
  }
  Raster fine = BlankRaster(200, 40);
  PaintByCentres(fine, [](double x, double y) {
    const double gap = 1 + std::floor(x / 50);  // 1 to 4 pixels between pads
    const double period = 4 + gap;
    return y > 5 && y < 30 && std::fmod(x, period) < 4;
  });
  ExpectSameAsReference(fine, nullptr, "fine pitch");
  Raster ring = BlankRaster(90, 90);
  PaintByCentres(ring, [](double x, double y) {
    const double r = std::hypot(x - 45, y - 45);
    return r < 12 || (r > 15 && r < 40);
  });
  ExpectSameAsReference(ring, nullptr, "ring around a pad");
  Raster full = BlankRaster(37, 23);
  PaintByCentres(full, [](double, double) { return true; });
  ExpectSameAsReference(full, nullptr, "whole frame");
}

}  // namespace
