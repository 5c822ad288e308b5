// The openings found the first, plain way: every run of the paste raster kept
// with its region, the boundary blocks counted pixel by pixel through rows of
// 0/1 bytes. Tests compare the streaming analysis to it.
#pragma once

#include <vector>

#include "gerber/error.h"
#include "raster/raster.h"
#include "stencil/masks.h"
#include "stencil/openings.h"

namespace testing_support {

gerber::Expected<std::vector<stencil::OpeningFigures>> ReferenceFindOpenings(
    const raster::Raster& paste, const stencil::BoardMasks* masks);

}  // namespace testing_support
