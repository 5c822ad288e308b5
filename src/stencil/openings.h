// AnalyzeOpenings: the paste openings of a stencil as printability figures
// (area ratio, narrow openings), and the warnings they call for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gerber/error.h"
#include "gerber/model.h"
#include "raster/geometry.h"
#include "raster/raster.h"
#include "stencil/masks.h"

namespace stencil {

// Below this area ratio (area ÷ (perimeter × sheet thickness)) paste tends to
// stay in the opening instead of releasing onto the pad.
inline constexpr double kMinAreaRatio = 0.66;

struct OpeningFigures {
  int64_t AreaPixels = 0;
  double PerimeterPixels = 0;  // the boundary's length through the pixel edges' midpoints
  double CentreX = 0;          // the pixels' mean centre, in pixel units of the frame
  double CentreY = 0;
  bool Narrow = false;  // no pixel has all four side neighbours in the opening
};

struct OpeningsReport {
  int64_t Count = 0;
  int64_t LowRatio = 0;   // openings with an area ratio below kMinAreaRatio
  double WorstRatio = 0;  // the lowest area ratio (when Count > 0)
  double WorstXMM = 0;    // the worst opening's centre in model millimetres
  double WorstYMM = 0;
  int64_t Narrow = 0;  // openings at most two pixels wide everywhere
};

// The openings: 8-connected regions of white paste pixels on the board
// (`masks` null: the whole frame), in the order of their first pixels (row by
// row, left to right). Found in one pass over the rows, holding a few rows'
// runs of openings besides the result.
gerber::Expected<std::vector<OpeningFigures>> FindOpenings(const raster::Raster& paste,
                                                           const BoardMasks* masks);

// The figures of the openings for a sheet `thicknessMM` thick. The location
// is in the model's coordinates: x = column × pixelToMM, y = row ×
// pixelToMM, x mirrored (frame width × pixelToMM − x) for a mirrored model.
OpeningsReport SummarizeOpenings(const std::vector<OpeningFigures>& openings, double pixelToMM,
                                 double thicknessMM, int64_t frameWidth, bool mirrored);

// SummarizeOpenings(FindOpenings(paste, masks), …) in the same pass, holding
// nothing per opening.
gerber::Expected<OpeningsReport> MeasureOpenings(const raster::Raster& paste,
                                                 const BoardMasks* masks, double pixelToMM,
                                                 double thicknessMM, int64_t frameWidth,
                                                 bool mirrored);

// How many times finer than the model the drawing is painted again to
// measure its openings: a pad a few model pixels wide then keeps its area
// and perimeter within a few percent, whatever the model's resolution.
inline constexpr int64_t kDrawnFactor = 8;
// The most pixels the finer painting may cover (about 0.5 GiB of rows in
// all, painted a band at a time). Models past it are fine enough (64 million
// pixels or more) for their own pixels to be measured.
inline constexpr double kMaxDrawnPixels = 4294967296.0;

// MeasureOpenings on the drawing rather than the model's pixels: `paste`
// painted again at kDrawnFactor × `dpi` over `area` (the model's frame, of
// `modelWidth` × `modelHeight` pixels), in bands of rows, on the board of
// `masks` (model pixels). An opening is narrow when no point of it holds a
// model pixel's width of it on all four sides. Locations in model
// millimetres as MeasureOpenings gives them.
gerber::Expected<OpeningsReport> MeasureDrawnOpenings(const gerber::GerberFile& paste,
                                                      const raster::Bounds& area, double dpi,
                                                      const BoardMasks* masks, int64_t modelWidth,
                                                      int64_t modelHeight, double thicknessMM,
                                                      bool mirrored);

// The warning texts for a report (empty when all is well): openings below the
// area ratio at `thicknessMM`, narrow openings at `dpi`, and `removedByOffset`
// openings an opening offset of `offsetMM` removed.
std::vector<std::string> PrintabilityWarnings(const OpeningsReport& report, double thicknessMM,
                                              double dpi, int64_t removedByOffset, double offsetMM);

}  // namespace stencil
