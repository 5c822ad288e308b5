// The intermediate PNG files: 8-bit RGB, not interlaced, default compression,
// streamed row by row from the raster into an already created file.
#pragma once

#include <optional>

#include "gerber/error.h"
#include "raster/raster.h"
#include "stencil/output_file.h"

namespace stencil {

// Refuses an empty raster before writing anything.
std::optional<gerber::Error> EncodePNG(OutputFile& file, const gerber::Raster& img);

}  // namespace stencil
