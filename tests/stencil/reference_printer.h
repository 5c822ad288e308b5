// The print prediction found the first, plain way (a search of the rows
// around every opening pixel). Tests compare PredictPrint to it.
#pragma once

#include <vector>

#include "raster/raster.h"
#include "stencil/masks.h"
#include "stencil/printer.h"

namespace testing_support {

stencil::PrintPrediction ReferencePredictPrint(const raster::Raster& paste,
                                               const stencil::BoardMasks* masks, double pitchMM,
                                               const std::vector<double>& nozzlesMM, bool keepRuns);

}  // namespace testing_support
