// What an FDM print makes of the openings, predicted from the drawing.
//
// A slicer prints a web (the sheet between two openings) narrower than its
// narrowest bead at that bead's width, centred on the web: the openings
// beside it lose the difference, half on each side. A web narrower than its
// smallest feature is not printed at all (the openings merge), and an
// opening narrower than that closes. Per pixel of an opening, at depth e
// from its own edge and distance d from another opening's edge, the widened
// web covers it when e + d < the bead. Every edge also gives up a sliver to
// the perimeters. Distances are between pixel centres, searched only as far
// as the widest bead reaches. The shares of the nozzle are calibrated with
// the print check (PrusaSlicer's Arachne; bench/nozzle_calibration.py).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "stencil/masks.h"

namespace stencil {

// Of the nozzle: the narrowest web printed (with kBeadExtraMM: the slicer's
// minimum bead is 85 % of the nozzle, and its webs come out a little wider);
// narrower webs and openings go; what every edge gives up.
inline constexpr double kMinBeadShare = 0.85;
inline constexpr double kBeadExtraMM = 0.02;
inline constexpr double kMinFeatureShare = 0.34;
inline constexpr double kEdgeShare = 0.015;
// An opening keeping less than this share of its area is taken as closed.
inline constexpr double kClosedShare = 0.05;

// The nozzle sizes a warning may suggest instead, largest first.
inline constexpr double kCommonNozzles[] = {0.8, 0.6, 0.5, 0.4, 0.3, 0.25, 0.2, 0.15};

enum class PrintFate { Printed, Merged, Closed };

// One opening (an 8-connected region of paste pixels on the board, in the
// order of their first pixels, as FindOpenings gives them).
struct OpeningSite {
  int64_t AreaPixels = 0;
  double CentreX = 0;  // the pixels' mean centre, in pixel units of the frame
  double CentreY = 0;
  double WebMM = -1;   // to the nearest other opening, edge to edge; -1: beyond the search
  double WidthMM = 0;  // its widest inscribed width, at most the search's reach
};

// What one nozzle makes of each opening.
struct NozzleForecast {
  double NozzleMM = 0;
  std::vector<double> Kept;  // the share of each opening's area the print keeps
  std::vector<PrintFate> Fate;
};

// A run of opening pixels, columns [X0, X1) of one row, and its opening.
struct OpeningRun {
  int64_t X0 = 0;
  int64_t X1 = 0;
  int64_t Opening = 0;
};

// The runs of open pixels of every row, on the board, labelled by opening:
// runs of adjacent rows that overlap or meet at a corner are one opening.
// Openings are numbered in the order of their first runs (row-major). More
// than `maxRuns` runs: TooMany, and nothing labelled.
struct LabelledRuns {
  std::vector<OpeningRun> Runs;
  std::vector<int64_t> RowStart;
  int64_t Openings = 0;
  bool TooMany = false;
};

LabelledRuns LabelOpeningRuns(const raster::Raster& paste, const BoardMasks* masks, size_t maxRuns);

struct PrintPrediction {
  double PitchMM = 0;
  bool TooMany = false;  // the openings' runs would take too much memory: nothing predicted
  std::vector<OpeningSite> Openings;
  std::vector<NozzleForecast> Nozzles;  // in the order asked for
  // With `keepRuns`: the openings' runs, row y's at [RowStart[y],
  // RowStart[y + 1]), and the spans of them the first nozzle's beads cover.
  std::vector<OpeningRun> Runs;
  std::vector<int64_t> RowStart;
  std::vector<OpeningRun> Covered;  // row y's at [CoveredRowStart[y], CoveredRowStart[y + 1])
  std::vector<int64_t> CoveredRowStart;
};

// What the distance work counts of each opening: its area and the sums of
// its pixels' centres; per opening and nozzle the pixels the beads cover
// (`Lost`, opening-major); its edge pixels, squared web (`Far`: no other
// opening within reach) and squared depth; and the covered spans, per block
// of rows with the blocks in row order.
struct PrintCounts {
  const std::vector<int64_t>& Area;
  const std::vector<double>& SumX;
  const std::vector<double>& SumY;
  const std::atomic<int64_t>* Lost;
  const std::atomic<int64_t>* Edges;
  const std::atomic<int64_t>* Web2;
  const std::atomic<int64_t>* Depth2;
  int64_t Far;
  const std::vector<std::vector<OpeningRun>>& Covered;
  const std::vector<std::vector<int64_t>>& CoveredRows;
};

// The last step of a prediction: each opening's site, and its fate and kept
// share for each nozzle, from the counts; with `keepRuns` the labelled runs
// (moved out of `l`) and the covered spans as the preview reads them.
void FinishPrediction(const PrintCounts& c, const std::vector<double>& nozzlesMM, double pitchMM,
                      bool keepRuns, LabelledRuns& l, PrintPrediction& out);

// The prediction for the openings of `paste` on the board of `masks` (null:
// the whole frame), pixels `pitchMM` wide, for each nozzle of `nozzlesMM`
// (each > 0; none: only the openings and, with keepRuns, their runs).
PrintPrediction PredictPrint(const raster::Raster& paste, const BoardMasks* masks, double pitchMM,
                             const std::vector<double>& nozzlesMM, bool keepRuns);

// The colour class of an opening in a forecast: 0 kept at 90 % or more, 1
// at 70–90 %, 2 below 70 %, 3 merged or closed.
int KeptClass(const NozzleForecast& forecast, size_t opening);

// The nozzles a run predicts for: `nozzleMM`, then the common ones below it.
std::vector<double> NozzlesToPredict(double nozzleMM);

// The one warning for a prediction made with NozzlesToPredict (nothing when
// every opening keeps 70 % or more, none merges and none closes): how many
// print below 70 %, merge or close with the first nozzle, the worst
// opening's place in the model (x mirrored in a frame `frameWidth` pixels
// wide for a mirrored model), and the largest other nozzle that keeps every
// opening at 90 % or more (else the smallest's worst share).
std::optional<std::string> PrintWarning(const PrintPrediction& prediction, int64_t frameWidth,
                                        bool mirrored);

}  // namespace stencil
