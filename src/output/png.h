// The intermediate PNG files: 8-bit RGB, not interlaced, default compression,
// streamed row by row from the raster into an already created file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gerber/error.h"
#include "output/output_file.h"
#include "raster/raster.h"

namespace output {

// Refuses an empty raster before writing anything.
std::optional<gerber::Error> EncodePNG(OutputFile& file, const raster::Raster& img);

// A picture: Width × Height pixels of three bytes (red, green, blue), top
// row first.
struct RgbImage {
  int64_t Width = 0;
  int64_t Height = 0;
  std::vector<uint8_t> Pixels;
};

// The same encoding for a picture; refuses an empty one.
std::optional<gerber::Error> EncodePNG(OutputFile& file, const RgbImage& img);

}  // namespace output
