// The intermediate PNG files: 8-bit RGB, not interlaced, default compression,
// streamed row by row from the raster into an already created file.
#pragma once

#include <optional>

#include "gerber/error.h"
#include "output/output_file.h"
#include "raster/raster.h"

namespace output {

// Refuses an empty raster before writing anything.
std::optional<gerber::Error> EncodePNG(OutputFile& file, const raster::Raster& img);

}  // namespace output
