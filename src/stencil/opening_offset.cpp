/*
 * Grows or shrinks the white openings of a raster in place by thresholding squared distances to
 * the nearest seed pixel. The rows are first copied to bytes, and the distances are taken from
 * that copy, so spans already painted into the raster cannot spread further. Each error return
 * comes before the first painted span. A shrink also records the openings beforehand and
 * afterwards counts those with no white pixel left.
 */
#include "stencil/opening_offset.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "stencil/distance.h"
#include "stencil/regions.h"

namespace stencil {
namespace {

// The raster is bi-level: every byte but black is an opening.
constexpr bool isWhite(uint8_t v) {
  return v != raster::Raster::kBlack;
}

SeedBytes seedsWhere(bool white) {
  SeedBytes seeds{};
  for (unsigned v = 0; v < 256; ++v) {
    seeds[v] = isWhite(static_cast<uint8_t>(v)) == white;
  }
  return seeds;
}

}  // namespace

gerber::Expected<OffsetOutcome> OffsetOpenings(raster::Raster& paste, double offsetMM) {
  const double pixelToMM = paste.Placement().PitchMM;
  OffsetOutcome outcome;
  // Negating the comparison also rejects a NaN pitch.
  if (!std::isfinite(offsetMM) || !(pixelToMM > 0)) {
    return gerber::Error{"an opening offset must be a finite number of millimetres"};
  }
  const int64_t thresholdSq = OffsetThresholdSq(std::fabs(offsetMM) / pixelToMM);
  // A zero threshold would repaint only the seeds in their own colour.
  if (thresholdSq == 0 || paste.Empty()) {
    return outcome;
  }
  const int64_t w = paste.Width();
  const int64_t h = paste.Height();
  const bool grow = offsetMM > 0;

  if (w > kMaxDistanceWidth) {
    return gerber::Error{"cannot offset the openings of a frame " + std::to_string(w) +
                         " pixels wide (at most " + std::to_string(kMaxDistanceWidth) + ")"};
  }
  // The raster as bytes, kBlack or kWhite, which the distances are taken over.
  raster::FrameBytes pixels;
  try {
    pixels.resize(static_cast<size_t>(w * h));
  } catch (const std::bad_alloc&) {
    return gerber::Error{"not enough memory to offset the openings"};
  }
  for (int64_t y = 0; y < h; ++y) {
    paste.ReadRow(y, pixels.data() + y * w);
  }

  // For a shrink, the openings before it, to count those that vanish.
  Regions before(RegionRunBudget(static_cast<uint64_t>(w) * static_cast<uint64_t>(h)));
  if (!grow) {
    for (int64_t y = 0; y < h; ++y) {
      if (auto added = before.AddRow(y, pixels.data() + y * w, w); !added) {
        return added.error();
      }
    }
  }

  // A growth paints white what lies near white; a shrink paints black what
  // lies near black (or beyond the frame).
  const uint8_t paint = grow ? raster::Raster::kWhite : raster::Raster::kBlack;
  SquaredDistanceRows(pixels.data(), w, h, IntegerSqrt(thresholdSq), seedsWhere(grow), !grow,
                      [&](int64_t y, const int64_t* d2) {
                        if (d2 == nullptr) {
                          return;
                        }
                        // Neighbouring pixels within the threshold are painted as one span: with a
                        // threshold of 4, squared distances 9, 4, 1, 4, 9 paint columns [1, 4).
                        for (int64_t x = 0; x < w;) {
                          if (d2[x] > thresholdSq) {
                            ++x;
                            continue;
                          }
                          const int64_t start = x;
                          while (x < w && d2[x] <= thresholdSq) {
                            ++x;
                          }
                          paste.FillSpan(y, start, x, paint);
                        }
                      });

  if (!grow) {
    const std::vector<RegionRun>& runs = before.Runs();
    std::vector<bool> kept(runs.size(), false);
    for (size_t i = 0; i < runs.size(); ++i) {
      const RegionRun& r = runs[i];
      // A shrink only clears pixels, so white left inside an old run belongs to that run's
      // opening. One surviving pixel keeps the whole region, and an opening split in two has not
      // vanished.
      if (raster::NextWhite(paste.Bits(r.Row), r.X0, r.X1) < r.X1) {
        kept[static_cast<size_t>(before.Find(static_cast<int64_t>(i)))] = true;
      }
    }
    for (size_t i = 0; i < runs.size(); ++i) {
      // Only a region's root run is its own Find result, so an opening of many runs counts once.
      if (before.Find(static_cast<int64_t>(i)) == static_cast<int64_t>(i) && !kept[i]) {
        ++outcome.Vanished;
      }
    }
  }
  return outcome;
}

}  // namespace stencil
